// The web page's query, as the page hands over its decoded parameters: what a headless run is
// asked for, and every bad query refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/web/page_query.h"

namespace luminax {
namespace {

using Parameters = std::vector<PageParameter>;

// Labels a failed expectation with the query that caused it, for example "&headless=&keys=1:01".
// Values are cut to 60 characters, so a long key script cannot flood the output.
std::string show(const Parameters& parameters) {
    std::string text;
    for (const PageParameter& p : parameters) {
        text.append("&").append(p.name).append("=").append(p.value.substr(0, 60));
    }
    return text;
}

// The rows rest on two rules: a parameter left out keeps its default (tick base 0, no keys), and
// keys are read only when headless is given, wherever it stands in the list. That is why
// "nonsense" passes in the second row, and why keys placed before headless still arrive.
TEST(PageQuery, ReadsHeadlessKeysAndTickBase) {
    struct Case {
        Parameters parameters;
        bool headless;
        std::uint16_t tick_base;
        std::vector<std::pair<std::uint64_t, std::uint8_t>> keys;
    };
    const Case cases[] = {
        {{}, false, 0, {}},
        {{{"x", "1"}, {"keys", "nonsense"}}, false, 0, {}},  // the live page reads nothing else
        {{{"headless", ""}}, true, 0, {}},
        {{{"headless", ""}, {"tick-base", "65535"}}, true, 65535, {}},
        // at one retrace the last byte given wins, as in a session
        {{{"headless", ""}, {"keys", "1:1c,300:01,300:81"}},
         true,
         0,
         {{1, 0x1c}, {300, 0x01}, {300, 0x81}}},
        {{{"keys", "1:01,2:ff"}, {"headless", ""}, {"tick-base", "7"}},
         true,
         7,
         {{1, 0x01}, {2, 0xff}}},
        {{{"headless", ""}, {"keys", "5:E0"}}, true, 0, {{5, 0xe0}}},
    };
    for (const Case& c : cases) {
        PageQuery q;
        // An empty string means the query was accepted; anything else is the message of the
        // refusal.
        EXPECT_EQ(parse_page_parameters(c.parameters, q), "") << show(c.parameters);
        EXPECT_EQ(q.headless, c.headless) << show(c.parameters);
        EXPECT_EQ(q.tick_base, c.tick_base) << show(c.parameters);
        // The events are copied into pairs so that one comparison covers count, order and bytes.
        // Two events at retrace 300 must stay two entries, 01 before 81.
        std::vector<std::pair<std::uint64_t, std::uint8_t>> keys;
        for (const KeyEvent& k : q.keys) {
            keys.emplace_back(k.retrace, k.byte);
        }
        EXPECT_EQ(keys, c.keys) << show(c.parameters);
    }
}

TEST(PageQuery, RefusesWhatItCannotRun) {
    // Puts headless in front of the parameter under test. Without it a bad keys value would be
    // passed over unread, and the row would test nothing.
    const auto headless_with = [](PageParameter p) {
        return Parameters{{"headless", ""}, std::move(p)};
    };
    // The whole message is compared, so a change of wording in the parser must be made here as
    // well.
    const std::pair<Parameters, const char*> bad[] = {
        {headless_with({"keys", "1:zz"}), "keys: '1:zz' is not RETRACE:HEX (for example 1:01)"},
        {headless_with({"keys", "1:100"}), "keys: '1:100' is not RETRACE:HEX (for example 1:01)"},
        {headless_with({"keys", "1:01,,2:01"}), "keys: '' is not RETRACE:HEX (for example 1:01)"},
        {headless_with({"keys", "1:2:3"}), "keys: '1:2:3' is not RETRACE:HEX (for example 1:01)"},
        {headless_with({"keys", "-1:01"}), "keys: '-1:01' is not RETRACE:HEX (for example 1:01)"},
        // the session file's rules: two hex digits, retraces in order
        {headless_with({"keys", "1:1"}), "keys: '1:1' is not RETRACE:HEX (for example 1:01)"},
        {headless_with({"keys", "5:01,7:81,2:81"}),
         "keys: '2:81' comes after a later retrace (keys go in ascending order)"},
        {headless_with({"keys", ""}), "keys needs a value"},
        {headless_with({"tick-base", "65536"}),
         "tick-base: '65536' is not a number from 0 to 65535"},
        {headless_with({"tick-base", " 5"}), "tick-base: ' 5' is not a number from 0 to 65535"},
        {headless_with({"tick-base", "0x10"}), "tick-base: '0x10' is not a number from 0 to 65535"},
        {{{"headless", ""}, {"tick-base", "1"}, {"tick-base", "2"}}, "'tick-base' is given twice"},
        {{{"headless", "yes"}}, "headless takes no value"},
        {headless_with({"tickbase", "1"}),
         "unknown parameter 'tickbase' (known: headless, keys, tick-base)"},
        {headless_with({"view", "light"}),
         "unknown parameter 'view' (known: headless, keys, tick-base)"},
        {{{"view", ""}}, "view: '' is not picture, work, background, light, palette or all"},
        {{{"view", "Light"}},
         "view: 'Light' is not picture, work, background, light, palette or all"},
        {{{"view", "light"}, {"view", "all"}}, "'view' is given twice"},
    };
    for (const auto& [parameters, message] : bad) {
        PageQuery q;
        EXPECT_EQ(parse_page_parameters(parameters, q), message) << show(parameters);
        // A refused script leaves no keys behind, not even its good part: "5:01,7:81,2:81" has two
        // valid events before the one that is out of order.
        EXPECT_TRUE(q.keys.empty()) << show(parameters);
    }
}

// The view belongs to the live page; beside headless it is refused as unknown. With no view given
// the field stays empty, so a caller can tell that from a view that was asked for.
TEST(PageQuery, ViewNamesTheViewTheLivePageStartsWith) {
    struct Case {
        Parameters parameters;
        std::optional<View> view;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"view", "light"}}, View::light},
        {{{"plain-keys", ""}, {"view", "all"}}, View::all},  // the live page's own beside it
        {{{"view", "picture"}}, View::picture},
    };
    for (const Case& c : cases) {
        PageQuery q;
        EXPECT_EQ(parse_page_parameters(c.parameters, q), "") << show(c.parameters);
        EXPECT_EQ(q.view, c.view) << show(c.parameters);
    }
}

TEST(PageQuery, TakesAScriptOfAHundredThousandKeys) {
    std::string script;
    for (int r = 1; r <= 100'000; ++r) {
        // The comma goes before each item but the first, since an empty item is refused.
        if (r > 1) {
            script.push_back(',');
        }
        script.append(std::to_string(r)).append(r % 2 == 0 ? ":9e" : ":1e");
    }
    PageQuery q;
    ASSERT_EQ(parse_page_parameters({{"headless", ""}, {"keys", script}}, q), "");
    // These two checks are ASSERTs because back() on an empty vector is undefined. The last
    // retrace, 100000, is even, hence the final byte 9e.
    ASSERT_EQ(q.keys.size(), 100'000u);
    EXPECT_EQ(q.keys.back().retrace, 100'000u);
    EXPECT_EQ(q.keys.back().byte, 0x9e);
}

}  // namespace
}  // namespace luminax
