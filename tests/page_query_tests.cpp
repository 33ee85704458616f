// The web page's query: what a headless run is asked for, and every bad query refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/page_query.h"

namespace luminax {
namespace {

TEST(PageQuery, ReadsHeadlessKeysAndTickBase) {
    struct Case {
        const char* query;
        bool headless;
        std::uint16_t tick_base;
        std::vector<std::pair<std::uint64_t, std::uint8_t>> keys;
    };
    const Case cases[] = {
        {"", false, 0, {}},
        {"?x=1&keys=nonsense", false, 0, {}},  // the live page reads nothing else
        {"?headless", true, 0, {}},
        {"headless=&tick-base=65535", true, 65535, {}},
        {"?headless&keys=1:1c,300:01,300:81", true, 0, {{1, 0x1c}, {300, 0x01}, {300, 0x81}}},
        {"?keys=1%3A01%2C2%3Aff&headless&tick-base=7", true, 7, {{1, 0x01}, {2, 0xff}}},
        {"?headless&&keys=5:E0&", true, 0, {{5, 0xe0}}},
    };
    for (const Case& c : cases) {
        PageQuery q;
        EXPECT_EQ(parse_page_query(c.query, q), "") << c.query;
        EXPECT_EQ(q.headless, c.headless) << c.query;
        EXPECT_EQ(q.tick_base, c.tick_base) << c.query;
        std::vector<std::pair<std::uint64_t, std::uint8_t>> keys;
        for (const KeyEvent& k : q.keys) {
            keys.emplace_back(k.retrace, k.byte);
        }
        EXPECT_EQ(keys, c.keys) << c.query;
    }
}

TEST(PageQuery, RefusesWhatItCannotRun) {
    const std::pair<const char*, const char*> bad[] = {
        {"?headless&keys=1:zz", "keys: '1:zz' is not RETRACE:HEX (for example 1:01)"},
        {"?headless&keys=1:100", "keys: '1:100' is not RETRACE:HEX (for example 1:01)"},
        {"?headless&keys=1:1", "keys: '1:1' is not RETRACE:HEX (for example 1:01)"},
        {"?headless&keys=5:01,2:81",
         "keys: '2:81' comes after a later retrace (keys go in ascending order)"},
        {"?headless&keys=1:01,,2:01", "keys: '' is not RETRACE:HEX (for example 1:01)"},
        {"?headless&keys=1:2:3", "keys: '1:2:3' is not RETRACE:HEX (for example 1:01)"},
        {"?headless&keys=1:1", "keys: '1:1' is not RETRACE:HEX (for example 1:01)"},
        {"?headless&keys=300:01,1:1c",
         "keys: '1:1c' comes after a later retrace (keys go in ascending order)"},
        {"?headless&keys=-1:01", "keys: '-1:01' is not RETRACE:HEX (for example 1:01)"},
        {"?headless&keys=", "keys needs a value"},
        {"?headless&keys", "keys needs a value"},
        {"?headless&tick-base=65536", "tick-base: '65536' is not a number from 0 to 65535"},
        {"?headless&tick-base=+5", "tick-base: ' 5' is not a number from 0 to 65535"},
        {"?headless&tick-base=0x10", "tick-base: '0x10' is not a number from 0 to 65535"},
        {"?headless&tick-base=1&tick-base=2", "'tick-base' is given twice"},
        {"?headless=yes", "headless takes no value"},
        {"?headless&tickbase=1", "unknown parameter 'tickbase' (known: headless, keys, tick-base)"},
        {"?headless&keys=1%3", "'keys=1%3' has a broken %-escape"},
        {"?headless&keys=1%zz01", "'keys=1%zz01' has a broken %-escape"},
    };
    for (const auto& [query, message] : bad) {
        PageQuery q;
        EXPECT_EQ(parse_page_query(query, q), message) << query;
    }
}

}  // namespace
}  // namespace luminax
