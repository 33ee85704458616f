// F12's folder, and the current folder when that one refuses.
#include "platform/window/screenshot_saver.h"

#include <filesystem>

#include "platform/overlay/on_screen_message.h"
#include "platform/window/screenshot.h"

namespace luminax {

ScreenshotSaver::Saved ScreenshotSaver::save(const Frame& frame, bool native) {
    Saved saved;
    std::string why;
    saved.path = save_screenshot(frame, folder_, why, native);
    const bool moved = saved.path.empty() && folder_ != ".";
    // Appended piece by piece: GCC 12 warns falsely about chained + on strings at -O3.
    if (moved) {
        folder_.assign(1, '.');  // the current folder
        saved.error.append("screenshot: ")
            .append(why)
            .append("; this one and the next go to the current folder");
        saved.path = save_screenshot(frame, folder_, why, native);
    }
    const std::string name = std::filesystem::path(saved.path).filename().string();
    if (saved.path.empty()) {
        saved.error.append(saved.error.empty() ? "screenshot: " : "; there too: ").append(why);
        saved.screen = screenshot_failed_message;
    } else {
        saved.screen = moved ? screenshot_moved_message(name) : screenshot_message(name);
    }
    return saved;
}

}  // namespace luminax
