// What the page's address asks for: index.html?headless[&keys=R:BB,...][&tick-base=N] runs the
// virtual clock as --headless does; without "headless" the page plays live, and view=NAME
// starts it with that view, as --view does (a headless page writes only the frame log, which
// always logs the screen: it takes no view). The page splits and decodes the query itself
// (URLSearchParams) and hands over its parameters one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/session.h"
#include "platform/study/views.h"

namespace luminax {

struct PageParameter {
    std::string name;
    std::string value;  // empty for "name" and "name="
};

struct PageQuery {
    bool headless = false;
    std::uint16_t tick_base = 0;
    std::vector<KeyEvent> keys;  // by retrace, as given
    std::optional<View> view;    // none: the picture
};

// Reads the decoded parameters in the order of the query. Returns an empty string, or one
// line saying what is wrong: an unknown or repeated parameter, a missing or bad value. keys=
// follows the session file's rules: retraces in ascending order, each byte two hex digits.
// Without "headless" only view is read: the live page's other parameters are the page's own.
std::string parse_page_parameters(const std::vector<PageParameter>& parameters, PageQuery& result);

}  // namespace luminax
