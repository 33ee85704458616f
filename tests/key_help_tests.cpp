// The keys' help: every action a key has is told once and no key is named twice, the help a
// front end gives keeps to what it acts on, its lines keep the keys in a column, and the
// overlay draws it in the state panel's place, within a narrow view too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/overlay/overlay_image.h"
#include "platform/player/player_keys.h"

namespace luminax {
namespace {

// Every key of a PC keyboard, as KeyboardEvent.code names it.
std::vector<std::string> every_key_code() {
    std::vector<std::string> codes;
    for (char c = 'A'; c <= 'Z'; ++c) {
        codes.push_back(std::string("Key") + c);
    }
    for (char c = '0'; c <= '9'; ++c) {
        codes.push_back(std::string("Digit") + c);
        codes.push_back(std::string("Numpad") + c);
    }
    for (const char* f : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}) {
        codes.push_back(std::string("F") + f);
    }
    for (const char* code :
         {"Escape",         "Minus",        "Equal",         "Backspace",   "Tab",
          "BracketLeft",    "BracketRight", "Enter",         "Semicolon",   "Quote",
          "Backquote",      "Backslash",    "Comma",         "Period",      "Slash",
          "Space",          "CapsLock",     "NumLock",       "ScrollLock",  "NumpadMultiply",
          "NumpadSubtract", "NumpadAdd",    "NumpadDecimal", "NumpadEnter", "NumpadDivide",
          "IntlBackslash",  "ShiftLeft",    "ShiftRight",    "ControlLeft", "ControlRight",
          "AltLeft",        "AltRight",     "MetaLeft",      "MetaRight",   "ContextMenu",
          "Home",           "End",          "PageUp",        "PageDown",    "Insert",
          "Delete",         "ArrowUp",      "ArrowDown",     "ArrowLeft",   "ArrowRight",
          "PrintScreen",    "Pause"}) {
        codes.emplace_back(code);
    }
    return codes;
}

// The actions some key does, with any of the modifiers.
std::set<PlayerAction> actions_with_a_key() {
    std::set<PlayerAction> actions;
    for (const std::string& code : every_key_code()) {
        for (const KeyModifiers modifiers :
             {KeyModifiers{}, KeyModifiers{true, false}, KeyModifiers{false, true}}) {
            const PlayerAction action = player_action(code, modifiers);
            if (action != PlayerAction::none) {
                actions.insert(action);
            }
        }
    }
    return actions;
}

// The key names of a help entry's keys: "F, F11, Alt+Enter or keypad Enter" names four,
// "Left/Right" two, "/" one.
std::vector<std::string> key_names(std::string_view keys) {
    std::vector<std::string> names;
    const auto add = [&](std::string_view name) {
        const std::size_t slash = name.find('/');
        if (name.size() > 1 && slash != std::string_view::npos) {
            names.emplace_back(name.substr(0, slash));
            names.emplace_back(name.substr(slash + 1));
        } else {
            names.emplace_back(name);
        }
    };
    for (;;) {
        const std::size_t comma = keys.find(", ");
        const std::size_t or_at = keys.find(" or ");
        const std::size_t cut = std::min(comma, or_at);
        if (cut == std::string_view::npos) {
            add(keys);
            return names;
        }
        add(keys.substr(0, cut));
        keys.remove_prefix(cut + (cut == comma ? 2 : 4));
    }
}

bool acts_on_all(PlayerAction) {
    return true;
}

// As the page: no quitting and no screenshots (the browser has its own).
bool acts_as_the_page(PlayerAction action) {
    return action != PlayerAction::quit && action != PlayerAction::screenshot &&
           action != PlayerAction::native_screenshot;
}

bool acts_on_faster_only(PlayerAction action) {
    return action == PlayerAction::faster;
}

TEST(KeyHelp, EveryActionAKeyHasIsToldOnceAndNoKeyTwice) {
    std::map<PlayerAction, int> told;
    std::map<std::string, int> named;
    for (const KeyHelp& entry : key_help()) {
        EXPECT_FALSE(entry.does.empty()) << entry.keys;
        for (const PlayerAction action : entry.actions) {
            if (action != PlayerAction::none) {
                ++told[action];
            }
        }
        for (const std::string& name : key_names(entry.keys)) {
            ++named[name];
        }
    }
    const std::set<PlayerAction> keyed = actions_with_a_key();
    EXPECT_GE(keyed.size(), 20u) << "the key names above are the table's";
    for (const PlayerAction action : keyed) {
        EXPECT_EQ(told[action], 1) << "action " << static_cast<int>(action);
    }
    for (const auto& [action, times] : told) {
        EXPECT_TRUE(keyed.count(action) == 1)
            << "told but no key does it: action " << static_cast<int>(action);
    }
    for (const auto& [name, times] : named) {
        EXPECT_EQ(times, 1) << name;
    }
    EXPECT_EQ(named.count("?"), 1u);
    EXPECT_EQ(named.count("Esc"), 1u) << "the intro's key is told too";
}

TEST(KeyHelp, TheHelpKeyIsQuestionMarkAndF1AndTogglesOnce) {
    struct Case {
        const char* code;
        KeyModifiers modifiers;
        bool repeat;
        PlayerAction expected;
    };
    const Case cases[] = {
        {"Slash", {true, false}, false, PlayerAction::toggle_help},
        {"Slash", {true, false}, true, PlayerAction::none},
        {"Slash", {}, false, PlayerAction::none},  // the slash alone is the intro's
        {"F1", {}, false, PlayerAction::toggle_help},
        {"F1", {}, true, PlayerAction::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(player_action(c.code, c.modifiers, c.repeat), c.expected)
            << c.code << (c.modifiers.shift ? " with shift" : "") << (c.repeat ? " repeated" : "");
    }
    EXPECT_TRUE(is_player_key("Slash", {true, false}));
    EXPECT_FALSE(is_player_key("Slash", {}));
}

TEST(KeyHelp, AFrontEndsHelpKeepsWhatItActsOnAndTheIntrosKeys) {
    const auto keys_of = [](bool (*acts_on)(PlayerAction)) {
        std::set<std::string> keys;
        for (const KeyHelp& entry : key_help_for(acts_on)) {
            keys.emplace(entry.keys);
        }
        return keys;
    };
    const std::set<std::string> all = keys_of(acts_on_all);
    EXPECT_EQ(all.size(), key_help().size());

    const std::set<std::string> page = keys_of(acts_as_the_page);
    for (const char* gone : {"Q or Ctrl+Q", "F12", "Shift+F12"}) {
        EXPECT_EQ(page.count(gone), 0u) << gone;
    }
    EXPECT_EQ(page.size(), all.size() - 3);
    EXPECT_EQ(page.count("Esc"), 1u);

    // An entry of two actions stays while either is acted on; the intro's keys always do.
    EXPECT_EQ(keys_of(acts_on_faster_only), (std::set<std::string>{"[/]", "Esc"}));
}

TEST(KeyHelp, LinesKeepTheKeysInAColumnAndLongKeysOnALineOfTheirOwn) {
    const std::vector<std::string> lines = key_help_lines(acts_on_all);
    const auto at = [&](std::string_view start) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.starts_with(start); });
    };
    ASSERT_NE(at("Home"), lines.end());
    EXPECT_EQ(*at("Home"), "Home        from the start");
    EXPECT_EQ(*at("Space or P"), "Space or P  pause and play");
    const auto fullscreen = at("F, F11, Alt+Enter or keypad Enter");
    ASSERT_NE(fullscreen, lines.end());
    EXPECT_EQ(*fullscreen, "F, F11, Alt+Enter or keypad Enter");
    ASSERT_NE(fullscreen + 1, lines.end());
    EXPECT_EQ(*(fullscreen + 1), "            fullscreen");
    // What the keys do starts in the one column on every line.
    for (const std::string& line : lines) {
        if (line.size() > 12 && line[11] == ' ') {
            EXPECT_NE(line[12], ' ') << line;
        }
    }
    EXPECT_EQ(key_help_lines(acts_on_faster_only),
              (std::vector<std::string>{"[/]         slower/faster (1/8 to 2)",
                                        "Esc         the intro's: ends a scene"}));
}

std::size_t white_pixels(const OverlayPiece& piece) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < piece.rgba.size(); i += 4) {
        count += piece.rgba[i] == 255 && piece.rgba[i + 1] == 255 && piece.rgba[i + 2] == 255;
    }
    return count;
}

TEST(KeyHelp, TheOverlayDrawsItInTheStatePanelsPlaceWithinANarrowViewToo) {
    OverlayScene scene;
    scene.output = {1600, 1200};
    scene.picture = {0, 0, 1600, 1200};
    scene.panel = {"retrace 2270", "tick word 65535"};
    const std::vector<OverlayPiece> state = draw_overlay(scene);
    ASSERT_EQ(state.size(), 1u);

    scene.help = key_help_lines(acts_on_all);
    const std::vector<OverlayPiece> help = draw_overlay(scene);
    ASSERT_EQ(help.size(), 1u) << "the help in the panel's place, not beside it";
    EXPECT_EQ(help[0].place.x, state[0].place.x);
    EXPECT_EQ(help[0].place.y, state[0].place.y);
    EXPECT_GT(help[0].place.h, state[0].place.h * 5);
    EXPECT_GT(white_pixels(help[0]), white_pixels(state[0]) * 5);

    // Phones held upright, too narrow for the usual characters: the help takes smaller ones
    // and shows whole; a view too small even for the smallest keeps it within the view.
    std::size_t longest = 0;
    for (const std::string& line : scene.help) {
        longest = std::max(longest, line.size());
    }
    const int lines = static_cast<int>(scene.help.size());
    struct Case {
        PixelSize output;
        int scale;  // dots a character's dot; 0: not whole
    };
    for (const Case c : {Case{{720, 1480}, 2}, Case{{480, 700}, 1}, Case{{200, 150}, 0}}) {
        scene.output = c.output;
        scene.picture = fit_picture(c.output, Aspect::four_three);
        const std::vector<OverlayPiece> narrow = draw_overlay(scene);
        ASSERT_EQ(narrow.size(), 1u);
        const PixelRect& place = narrow[0].place;
        const std::string size = std::to_string(c.output.w) + "x" + std::to_string(c.output.h);
        EXPECT_GE(place.x, 0) << size;
        EXPECT_GE(place.y, 0) << size;
        EXPECT_LE(place.x + place.w, c.output.w) << size;
        EXPECT_LE(place.y + place.h, c.output.h) << size;
        if (c.scale > 0) {
            // Every line, with a quarter of a character's padding around them.
            EXPECT_EQ(place.w, (static_cast<int>(longest) * 8 + 4) * c.scale) << size;
            EXPECT_EQ(place.h, (10 * lines + 2) * c.scale) << size;
        }
        EXPECT_GT(white_pixels(narrow[0]), 0u) << size;
    }
}

}  // namespace
}  // namespace luminax
