// ALSA's error handler, set through the library loaded at run time, so that the program
// needs no ALSA headers to build and runs on systems without the library.
#include "platform/audio/alsa_messages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/outputs/library_messages.h"

namespace luminax {

namespace {

extern "C" void on_alsa_message(const char* file, int line, const char* function, int error,
                                const char* format, ...) {
    if (!library_messages_shown()) {
        return;
    }
    char said[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(said, sizeof said, format, arguments);
    va_end(arguments);
    char text[768];
    std::snprintf(text, sizeof text, "%s:%d (%s): %s", file != nullptr ? file : "?", line,
                  function != nullptr ? function : "?", said);
    if (error != 0) {
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, " (error %d)", error);
    }
    library_message("alsa", text);
}

using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandler = int (*)(ErrorHandler);

}  // namespace

void route_alsa_messages() {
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
