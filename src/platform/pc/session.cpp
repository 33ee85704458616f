// The session in memory and the keyboard script that is read into it.
#include "platform/pc/session.h"
#include "platform/files/printable.h"

#include <algorithm>
#include <charconv>

namespace luminax {

namespace {

// True only if the whole text is a number that fits T: "12x" fails because reading stops at the x,
// and "65536" fails for 16 bits. `value` may have been written even on failure, as with "12x", so
// callers must look at the result first.
template <typename T>
bool parse_number(std::string_view text, T& value, int base) {
    if (text.empty() || text[0] == '+' || text[0] == '-') {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    return ec == std::errc() && ptr == end;
}

}  // namespace

// Entries at `retrace` itself stay. Erasing keeps the rest in order, which is_missed relies on.
void Session::cut_after(std::uint64_t retrace) {
    std::erase_if(keys, [retrace](const KeyEvent& key) { return key.retrace > retrace; });
    std::erase_if(missed, [retrace](std::uint64_t r) { return r > retrace; });
}

// The binary search needs `missed` in ascending order.
bool Session::is_missed(std::uint64_t retrace) const {
    return std::binary_search(missed.begin(), missed.end(), retrace);
}

bool parse_decimal(std::string_view text, std::uint64_t& value) {
    return parse_number(text, value, 10);
}

bool parse_decimal(std::string_view text, std::uint16_t& value) {
    return parse_number(text, value, 10);
}

// The length test refuses "1" and "001", which would otherwise parse; "0x" fails because no prefix
// is accepted.
bool parse_key_byte(std::string_view text, std::uint8_t& value) {
    return text.size() == 2 && parse_number(text, value, 16);
}

std::string quoted(std::string_view text) {
    // Appended piece by piece: GCC 12 warns falsely about "'" + std::string at -O3.
    std::string out(1, '\'');
    out.append(shown_name(std::string(text))).push_back('\'');
    return out;
}

// Items gather in `parsed` and are appended only once all have passed, so an error leaves `keys`
// untouched. `last` starts from the final key already there, which keeps the joined list
// ascending.
std::string parse_key_script(std::string_view text, std::vector<KeyEvent>& keys) {
    std::vector<KeyEvent> parsed;
    std::uint64_t last = keys.empty() ? 0 : keys.back().retrace;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For the last item `comma` is npos and substr cuts the overlong count at the text's end.
        // An empty text or a trailing comma gives an empty item, which is refused below.
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t colon = item.find(':');
        KeyEvent key;
        if (colon == std::string_view::npos || !parse_decimal(item.substr(0, colon), key.retrace) ||
            !parse_key_byte(item.substr(colon + 1), key.byte)) {
            return quoted(item) + " is not RETRACE:HEX (for example 1:01)";
        }
        // Equal retraces are allowed: "1:01,1:81" passes, while "5:01,4:81" is refused at its
        // second item.
        if (key.retrace < last) {
            return quoted(item) + " comes after a later retrace (keys go in ascending order)";
        }
        last = key.retrace;
        parsed.push_back(key);
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    keys.insert(keys.end(), parsed.begin(), parsed.end());
    return {};
}

}  // namespace luminax
