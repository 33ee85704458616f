// What leaves the emulated screen: frame-log lines and PNG pictures of screen memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/common/dac.h"

namespace luminax {

// CRC-32 (zlib's) of the 64,000 screen bytes.
std::uint32_t screen_crc(const std::uint8_t* screen);

// One frame-log line "K N CRC" (CRC as 8 lowercase hex digits), without newline.
std::string frame_log_line(std::uint64_t presentation, std::uint64_t retrace, std::uint32_t crc);

// Writes screen memory as a paletted PNG in which every pixel is an exact block of
// scale_x x scale_y pixels (1 x 1 for 320 x 200, 5 x 6 for 1600 x 1200). Returns false and
// fills `error` when the file cannot be written; a partial file is removed.
bool write_screen_png(const std::string& path, const std::uint8_t* screen, const Palette6& palette,
                      int scale_x, int scale_y, std::string& error);

}  // namespace luminax
