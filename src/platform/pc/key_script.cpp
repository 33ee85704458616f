// Reading the keyboard script and the tick base of a reproducible run.
#include "platform/pc/key_script.h"

#include <charconv>

namespace luminax {

namespace {

template <typename T>
bool parse_number(std::string_view text, T& value, int base = 10) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string quoted(std::string_view text) {
    // Appended piece by piece: GCC 12 warns falsely about "'" + std::string at -O3.
    std::string out(1, '\'');
    out.append(text).push_back('\'');
    return out;
}

std::string parse_key_script(std::string_view text, std::vector<KeyEvent>& keys) {
    std::vector<KeyEvent> parsed;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t colon = item.find(':');
        KeyEvent key;
        unsigned byte = 0;
        if (colon == std::string_view::npos ||
            item.find(':', colon + 1) != std::string_view::npos ||
            !parse_number(item.substr(0, colon), key.retrace) || item.size() - colon - 1 != 2 ||
            !parse_number(item.substr(colon + 1), byte, 16)) {
            return quoted(item) + " is not RETRACE:HEX (for example 1:01)";
        }
        // In order, as in a session file; at one retrace the last given wins.
        if (!parsed.empty() && key.retrace < parsed.back().retrace) {
            return quoted(item) + " comes after a later retrace (give the keys in order)";
        }
        key.byte = static_cast<std::uint8_t>(byte);
        parsed.push_back(key);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    keys.insert(keys.end(), parsed.begin(), parsed.end());
    return {};
}

bool parse_tick_base(std::string_view text, std::uint16_t& value) {
    return parse_number(text, value);
}

}  // namespace luminax
