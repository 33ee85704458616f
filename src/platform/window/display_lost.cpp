// The X connection's fatal IO error, taken over from Xlib through the library SDL loaded.
#include "platform/window/display_lost.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/outputs/run_signals.h"

namespace luminax {

namespace {

using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler handler);

// Xlib calls this from whichever thread met the error, with the connection unusable; it must
// not return (Xlib would exit), and must not touch the display again.
void (*save_on_loss)() = nullptr;
std::mutex handling;  // held for good: a second thread that meets the loss waits for the end

// The threads that met the loss while another one handled it. Three threads at most use the
// connection: the window's, the intro's and the signal watcher's.
std::array<std::atomic<std::thread::id>, 4> stopped{};
std::atomic<std::size_t> stopped_count = 0;

extern "C" int on_display_lost(void* /*display*/) {
    if (!handling.try_lock()) {
        const std::size_t slot = stopped_count.fetch_add(1);
        if (slot < stopped.size()) {
            stopped[slot].store(std::this_thread::get_id());
        }
        handling.lock();  // never given back: the process ends first
    }
    if (save_on_loss != nullptr) {
        save_on_loss();
    }
    end_run_now("luminax: the connection to the display was lost\n", 1);
}

}  // namespace

bool stopped_by_lost_display(std::thread::id thread) {
    const std::size_t count = std::min(stopped_count.load(), stopped.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (stopped[i].load() == thread) {
            return true;
        }
    }
    return false;
}

void end_run_when_display_lost(void (*save)()) {
    save_on_loss = save;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return;
    }
    // The Xlib already in the process (SDL's), not a second copy.
    void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return;
    }
    const auto set_handler =
        reinterpret_cast<SetIoErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler"));
    if (set_handler != nullptr) {
        set_handler(on_display_lost);
    }
    // The handle stays open: the library must outlive the handler it holds.
}

}  // namespace luminax
