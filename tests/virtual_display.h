// An X server of a test's own: Xvfb on a display number it picks itself (-displayfd), taking
// clients once started, and the environment that points luminax at it and nowhere else.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "run_program.h"

namespace luminax::testing {

// The first of the tools the window's tests need (the server, the key presser, the camera)
// that is not installed; empty when all are.
inline std::string missing_window_tool() {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (find_program(tool).empty()) {
            return tool;
        }
    }
    return {};
}

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay() { stop(); }

    // Starts Xvfb with one screen of `screen` (WxHxDEPTH), its output in `log_file`, and
    // returns once it takes clients: the display's name (":N"), empty when it did not start.
    std::string start(const std::string& screen, const std::filesystem::path& log_file) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return {};
        }
        Launch x;
        x.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                  "tcp",  "-noreset"};
        x.keep_fd = fds[1];
        x.stderr_file = log_file;
        server_ = Process(x);
        ::close(fds[1]);
        // Xvfb writes its display number once it accepts clients, and closes the pipe when
        // it fails.
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + process_limit;
        while (std::chrono::steady_clock::now() < deadline && ::poll(&ready, 1, 200) >= 0) {
            char c = 0;
            if ((ready.revents & (POLLIN | POLLHUP)) != 0) {
                if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                    break;
                }
                number += c;
            }
        }
        ::close(fds[0]);
        name_ = number.empty() ? std::string() : ":" + number;
        return name_;
    }

    const std::string& name() const { return name_; }

    // Asks the server to end, and kills it when it does not.
    void stop() {
        if (server_.started()) {
            server_.signal(SIGTERM);
            if (!server_.wait_for(process_limit)) {
                server_.kill_and_reap();
            }
        }
    }
    // Ends the server at once, as a crash would.
    void kill_and_reap() { server_.kill_and_reap(); }
    void signal(int number) const { server_.signal(number); }

    // What a client of this display is started with: this display and no other (no Wayland,
    // no video driver chosen outside), no sound device. Under AddressSanitizer SDL draws into
    // a plain X11 image: Mesa's GL driver is unloaded at exit with allocations LeakSanitizer
    // can no longer name; the release build tests the default.
    std::map<std::string, std::optional<std::string>> client_environment() const {
#ifdef __SANITIZE_ADDRESS__
        const std::optional<std::string> software = "software";
        const std::optional<std::string> no_acceleration = "0";
#else
        const std::optional<std::string> software = std::nullopt;
        const std::optional<std::string> no_acceleration = std::nullopt;
#endif
        return {{"DISPLAY", name_},
                {"SDL_RENDER_DRIVER", software},
                {"SDL_FRAMEBUFFER_ACCELERATION", no_acceleration},
                {"WAYLAND_DISPLAY", std::nullopt},
                {"SDL_AUDIODRIVER", "dummy"},
                {"SDL_VIDEODRIVER", std::nullopt}};
    }

private:
    Process server_;
    std::string name_;
};

}  // namespace luminax::testing
