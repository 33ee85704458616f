// What the page's address asks for: index.html?headless[&keys=R:BB,...][&tick-base=N] runs the
// virtual clock as --headless does; without "headless" the page plays live.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/session.h"

namespace luminax {

struct PageQuery {
    bool headless = false;
    std::uint16_t tick_base = 0;
    std::vector<KeyEvent> keys;  // sorted by retrace
};

// Reads a query string (with or without its leading '?'; names and values percent-encoded,
// '+' for a space). Returns an empty string, or one line saying what is wrong: an unknown or
// repeated parameter, a missing or bad value, a broken escape. Without "headless" the other
// parameters are not read, since the live page has no use for them.
std::string parse_page_query(std::string_view query, PageQuery& result);

}  // namespace luminax
