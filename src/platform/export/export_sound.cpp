// The sound's chunks written to the encoder as they are, in this machine's byte order.
#include "platform/export/export_sound.h"

#include "platform/files/descriptors.h"

namespace luminax {

int write_sound(int fd, const SoundChunks& next, std::size_t chunk_frames) {
    for (std::span<const float> chunk; !(chunk = next(chunk_frames)).empty();) {
        if (const int error = write_all(fd, chunk.data(), chunk.size_bytes()); error != 0) {
            return error;
        }
    }
    return 0;
}

}  // namespace luminax
