// Reading the page's query parameters.
#include "platform/web/page_query.h"

#include <charconv>
#include <string_view>

namespace luminax {

namespace {

// The rules that the key script leaves open and the session file sets: two hex digits a
// byte, retraces in order. `text` is a script that the key script's reader took.
std::string check_session_rules(std::string_view text) {
    std::uint64_t last = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma - start);
        const std::size_t colon = item.find(':');
        std::uint64_t retrace = 0;
        std::from_chars(item.data(), item.data() + colon, retrace);
        if (item.size() - colon - 1 != 2) {
            return quoted(item) + " needs two hex digits (for example 1:01)";
        }
        if (retrace < last) {
            return quoted(item) + " comes after retrace " + std::to_string(last) +
                   " (keys go in the order of their retraces)";
        }
        last = retrace;
        if (comma == std::string_view::npos) {
            return {};
        }
        start = comma + 1;
    }
}

}  // namespace

std::string parse_page_parameters(const std::vector<PageParameter>& parameters, PageQuery& result) {
    result = PageQuery{};
    for (const PageParameter& p : parameters) {
        if (p.name == "headless") {
            result.headless = true;
        }
    }
    if (!result.headless) {
        return {};
    }

    bool seen_headless = false;
    bool seen_keys = false;
    bool seen_tick_base = false;
    for (const PageParameter& p : parameters) {
        bool* seen = p.name == "headless"    ? &seen_headless
                     : p.name == "keys"      ? &seen_keys
                     : p.name == "tick-base" ? &seen_tick_base
                                             : nullptr;
        if (seen == nullptr) {
            return "unknown parameter " + quoted(p.name) + " (known: headless, keys, tick-base)";
        }
        if (*seen) {
            return quoted(p.name) + " is given twice";
        }
        *seen = true;
        if (p.name == "headless") {
            if (!p.value.empty()) {
                return "headless takes no value";
            }
        } else if (p.value.empty()) {
            return p.name + " needs a value";
        } else if (p.name == "keys") {
            std::string error = parse_key_script(p.value, result.keys);
            if (error.empty()) {
                error = check_session_rules(p.value);
            }
            if (!error.empty()) {
                result.keys.clear();
                return "keys: " + error;
            }
        } else if (!parse_tick_base(p.value, result.tick_base)) {
            return "tick-base: " + quoted(p.value) + " is not a number from 0 to 65535";
        }
    }
    return {};
}

}  // namespace luminax
