// F12's screenshot: the next free luminaxNNNN.png, claimed before it is written.
#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/common/frame_output.h"

namespace luminax {

std::string screenshot_name(unsigned number) {
    char name[32];
    std::snprintf(name, sizeof name, "luminax%04u.png", number);
    return name;
}

std::string save_screenshot(const Frame& frame, const std::string& folder, std::string& error) {
    constexpr unsigned last_number = 99999;
    for (unsigned number = 1; number <= last_number; ++number) {
        const std::string path = (std::filesystem::path(folder) / screenshot_name(number)).string();
        // Creating the file first claims the name, even against another luminax doing the same.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            error = "cannot write " + path + ": " + std::strerror(errno);
            return {};
        }
        ::close(fd);
        if (!write_screen_png(path, frame.pixels.data(), frame.palette, 5, 6, error)) {
            return {};
        }
        return path;
    }
    error = "no free screenshot name left in " + folder;
    return {};
}

}  // namespace luminax
