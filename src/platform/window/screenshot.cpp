// F12's screenshot: written whole under a temporary name, then given the next free
// luminaxNNNN.png, never replacing a file that is there.
#include "platform/window/screenshot.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/files/printable.h"
#include "platform/outputs/frame_output.h"
#include "platform/outputs/safe_output.h"

namespace luminax {

std::string screenshot_name(unsigned number) {
    char name[32];
    std::snprintf(name, sizeof name, "luminax%04u.png", number);
    return name;
}

std::string save_screenshot(const Frame& frame, const std::string& folder, std::string& error,
                            bool native) {
    constexpr unsigned last_number = 99999;
    const auto path_of = [&folder](unsigned number) {
        return (std::filesystem::path(folder) / screenshot_name(number)).string();
    };
    unsigned number = 1;
    struct stat info {};
    while (number <= last_number && ::lstat(path_of(number).c_str(), &info) == 0) {
        ++number;
    }
    SafeOutput output;
    if (number > last_number || !output.create(path_of(number), error) ||
        !encode_screen_png(output, frame.pixels.data(), frame.palette, native ? 1 : 5,
                           native ? 1 : 6, error)) {
        if (number > last_number) {
            error = "no free screenshot name left in " + shown_name(folder);
        }
        return {};
    }
    // Another luminax may take a name meanwhile: the rename never replaces, and moves on.
    for (; number <= last_number; ++number) {
        bool taken = false;
        if (output.commit_as_new(screenshot_name(number), taken, error)) {
            return path_of(number);
        }
        if (!taken) {
            return {};
        }
    }
    error = "no free screenshot name left in " + shown_name(folder);
    return {};
}

}  // namespace luminax
