// The frame log's CRC-32, computed by zlib.
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "platform/outputs/frame_log.h"

namespace luminax {

// Feeds zlib in pieces, because its length is a uInt and a size_t can be larger; empty data gives
// 0.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (size > 0) {
        const std::size_t part = std::min<std::size_t>(size, UINT_MAX);
        crc = ::crc32(crc, data, static_cast<uInt>(part));
        data += part;
        size -= part;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace luminax
