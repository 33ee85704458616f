// The frame log's lines and the CRC-32 they carry (zlib's; the page's own build carries the
// same function, frame_crc_page.cpp), so that every host writes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace luminax {

// CRC-32 as zlib and PNG compute it (reflected polynomial EDB88320h, all ones in and out).
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size);

// CRC-32 of the 64,000 screen bytes.
std::uint32_t screen_crc(const std::uint8_t* screen);

// One frame-log line "K N CRC" (CRC as 8 lowercase hex digits), without newline.
std::string frame_log_line(std::uint64_t presentation, std::uint64_t retrace, std::uint32_t crc);

// The log's last line "end N", without newline: the retrace at which the run ended.
std::string frame_log_end_line(std::uint64_t retrace);

}  // namespace luminax
