// The frame log's CRC-32 (frame_log.h) without zlib, for a host that has none: the page takes
// it as its crc32_of (frame_crc_page.cpp); the native tests hold it against zlib's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace luminax {

// CRC-32 as zlib and PNG compute it (reflected polynomial EDB88320h, all ones in and out).
std::uint32_t portable_crc32(const std::uint8_t* data, std::size_t size);

}  // namespace luminax
