// Where F12's pictures go: the folder of --screenshot-dir (the current one by default). A
// folder that cannot take a picture is said once, on the screen and on stderr, and that
// picture and the later ones go to the current folder instead, so that none is lost.
#pragma once

#include <string>

#include "platform/window/frame_mailbox.h"

namespace luminax {

class ScreenshotSaver {
public:
    explicit ScreenshotSaver(std::string folder) : folder_(std::move(folder)) {}

    struct Saved {
        std::string path;    // the picture written, empty when none was
        std::string screen;  // what the screen says, as it says a success
        std::string error;   // a line for stderr (without "luminax: "), empty when all went well
    };
    // The frame on show (the native 320 x 200 picture when `native`).
    Saved save(const Frame& frame, bool native);

private:
    std::string folder_;
};

}  // namespace luminax
