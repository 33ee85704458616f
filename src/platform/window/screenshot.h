// F12: the frame on show as a 1600 x 1200 paletted PNG (each pixel an exact 5 x 6 block, the
// 4:3 shape), Shift+F12 as the native 320 x 200, under the next free name luminax0001.png,
// luminax0002.png, ... in a folder.
#pragma once

#include <string>

#include "platform/window/frame_mailbox.h"

namespace luminax {

// The file name with number `number`, at least four digits.
std::string screenshot_name(unsigned number);

// Writes `frame` under the first free name in `folder`, never over an existing file. Returns
// the path written, or an empty string with the reason in `error`.
std::string save_screenshot(const Frame& frame, const std::string& folder, std::string& error,
                            bool native = false);

}  // namespace luminax
