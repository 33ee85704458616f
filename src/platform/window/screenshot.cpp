// F12's screenshot: written whole under a temporary name, then given the next free
// luminaxNNNN.png, never replacing a file that is there.
#include "platform/window/screenshot.h"

#include <optional>

#include "platform/files/printable.h"
#include "platform/outputs/frame_output.h"
#include "platform/outputs/numbered_names.h"
#include "platform/outputs/safe_output.h"

namespace luminax {

std::string screenshot_name(unsigned number) {
    return screenshot_names.name(number);
}

std::string save_screenshot(const Frame& frame, const std::string& folder, std::string& error,
                            bool native) {
    SafeOutput output;
    const std::optional<unsigned> number = create_numbered(output, screenshot_names, folder, error);
    if (!number || !encode_screen_png(output, frame.pixels.data(), frame.palette, native ? 1 : 5,
                                      native ? 1 : 6, error)) {
        return {};
    }
    // Another luminax may take a name meanwhile: the rename never replaces, and moves on.
    return commit_numbered(output, screenshot_names, folder, *number, error);
}

}  // namespace luminax
