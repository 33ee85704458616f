// The frame log's CRC-32 for the page alone. The native builds take zlib's; the page has no
// zlib (Debian's emscripten ships none, and its port would be fetched at build time), so this
// one, portable_crc.cpp's, is compiled into the browser build only. The native tests hold that
// CRC against zlib's, and the page's frame logs against the native golden logs.
#include "platform/outputs/frame_log.h"
#include "platform/outputs/portable_crc.h"

namespace luminax {

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    return portable_crc32(data, size);
}

}  // namespace luminax
