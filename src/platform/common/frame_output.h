// What leaves the emulated screen: frame-log lines (frame_log.h) and PNG pictures of screen
// memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/common/dac.h"
#include "platform/common/frame_log.h"

namespace luminax {

// Writes screen memory as a paletted PNG in which every pixel is an exact block of
// scale_x x scale_y pixels (1 x 1 for 320 x 200, 5 x 6 for 1600 x 1200). Returns false and
// fills `error` when the file cannot be written; a partial file is removed.
bool write_screen_png(const std::string& path, const std::uint8_t* screen, const Palette6& palette,
                      int scale_x, int scale_y, std::string& error);

}  // namespace luminax
