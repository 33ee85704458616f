// What leaves the emulated screen: frame-log lines (frame_log.h), PNG pictures of screen
// memory and of the x-ray views (study/views.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/outputs/frame_log.h"
#include "platform/outputs/safe_output.h"
#include "platform/pc/dac.h"

namespace luminax {

// Writes screen memory as a paletted PNG in which every pixel is an exact block of
// scale_x x scale_y pixels (1 x 1 for 320 x 200, 5 x 6 for 1600 x 1200), safely
// (safe_output.h). Returns false and fills `error` when the file cannot be written; nothing
// is then left at `path` but what was there.
bool write_screen_png(const std::string& path, const std::uint8_t* screen, const Palette6& palette,
                      int scale_x, int scale_y, std::string& error);

// As write_screen_png, into `output` (created, not yet committed).
bool encode_screen_png(SafeOutput& output, const std::uint8_t* screen, const Palette6& palette,
                       int scale_x, int scale_y, std::string& error);

// Writes `width` x `height` rgb24 pixels (rows top down) as an RGB PNG, safely, as
// write_screen_png does.
bool write_rgb_png(const std::string& path, const std::uint8_t* rgb, int width, int height,
                   std::string& error);

}  // namespace luminax
