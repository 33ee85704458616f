// The one switch and the one printer of the libraries' own messages.
#include "platform/outputs/library_messages.h"

#include <atomic>
#include <cstdio>

namespace luminax {

namespace {
std::atomic<int> verbosity{0};
}  // namespace

void set_verbosity(int count) {
    verbosity.store(count, std::memory_order_relaxed);
}

bool library_messages_shown() {
    return verbosity.load(std::memory_order_relaxed) >= 2;
}

void library_message(const char* library, const char* text) {
    if (library_messages_shown()) {
        std::fprintf(stderr, "luminax: %s: %s\n", library, text != nullptr ? text : "");
    }
}

}  // namespace luminax
