// ALSA's error handler, set through the library loaded at run time, so that the program
// needs no ALSA headers to build and runs on systems without the library.
#include "platform/audio/alsa_messages.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace luminax {

namespace {

std::atomic<bool> alsa_verbose{false};

extern "C" void on_alsa_message(const char* file, int line, const char* function, int error,
                                const char* format, ...) {
    if (!alsa_verbose.load(std::memory_order_relaxed)) {
        return;
    }
    std::fprintf(stderr, "luminax: alsa: %s:%d (%s): ", file != nullptr ? file : "?", line,
                 function != nullptr ? function : "?");
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    if (error != 0) {
        std::fprintf(stderr, " (error %d)", error);
    }
    std::fputc('\n', stderr);
}

using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

}  // namespace

void route_alsa_messages(bool verbose) {
    alsa_verbose.store(verbose, std::memory_order_relaxed);
    static const bool installed = [] {
        // Kept loaded for the process's life: SDL loads the same library and uses it later.
        void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        const auto set_handler =
            reinterpret_cast<SetErrorHandler>(::dlsym(library, "snd_lib_error_set_handler"));
        return set_handler != nullptr && set_handler(on_alsa_message) == 0;
    }();
    (void)installed;
}

}  // namespace luminax
