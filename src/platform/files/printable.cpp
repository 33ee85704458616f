// Outside text made printable.
#include "platform/files/printable.h"

#include <unistd.h>

#include <cstdio>

namespace luminax {

std::string printable(const std::string& text, std::size_t limit) {
    std::string shown;
    const std::size_t keep = text.size() > limit ? limit : text.size();
    for (std::size_t i = 0; i < keep; ++i) {
        // Taken as unsigned, bytes from 80h up pass unchanged; a signed char would make them
        // negative, below 0x20, and escape all UTF-8 text.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else if (byte == '\\') {
            // Doubled, so that a backslash in the text cannot be mistaken for the start of an
            // escape.
            shown += "\\\\";
        } else {
            shown += static_cast<char>(byte);
        }
    }
    // The cut counts input bytes, so escapes can make the result longer than `limit`.
    if (keep < text.size()) {
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return shown;
}

std::string printed_name(std::FILE* stream, const std::string& name) {
    return ::isatty(::fileno(stream)) != 0 ? shown_name(name) : name;
}

}  // namespace luminax
