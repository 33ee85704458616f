// Reading the page's query string.
#include "platform/web/page_query.h"

#include <optional>

#include "platform/pc/session.h"

namespace luminax {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding as a browser's form encoding does it; nothing when an escape is broken.
std::optional<std::string> decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

struct Parameter {
    std::string name;
    std::optional<std::string> value;  // none for "name" without '='
};

}  // namespace

std::string parse_page_query(std::string_view query, PageQuery& result) {
    result = PageQuery{};
    if (!query.empty() && query.front() == '?') {
        query.remove_prefix(1);
    }
    std::vector<Parameter> parameters;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view item = query.substr(start, end - start);
        start = end + 1;
        if (item.empty()) {
            continue;
        }
        const std::size_t equals = item.find('=');
        const auto name = decode(item.substr(0, equals));
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = decode(item.substr(equals + 1));
            if (!value) {
                return quoted(item) + " has a broken %-escape";
            }
        }
        if (!name) {
            return quoted(item) + " has a broken %-escape";
        }
        parameters.push_back({*name, value});
    }

    for (const Parameter& p : parameters) {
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
    for (const Parameter& p : parameters) {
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
            if (p.value && !p.value->empty()) {
                return "headless takes no value";
            }
        } else if (!p.value || p.value->empty()) {
            return p.name + " needs a value";
        } else if (p.name == "keys") {
            const std::string error = parse_key_script(*p.value, result.keys);
            if (!error.empty()) {
                return "keys: " + error;
            }
        } else if (!parse_tick_base(*p.value, result.tick_base)) {
            return "tick-base: " + quoted(*p.value) + " is not a number from 0 to 65535";
        }
    }
    return {};
}

}  // namespace luminax
