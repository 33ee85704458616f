// The one table of the player's keys, and the one of their help.
#include "platform/player/player_keys.h"

#include <algorithm>

namespace luminax {

namespace {

// Maps a key's code and modifiers to a player action, and separately turns a help table into lines
// or a paragraph. Both player_action() and is_player_key() go through action_of(), so what a key
// does and whether it is kept from the intro cannot disagree. The help table is not derived from
// the bindings, so a changed key has to be edited in both. Nothing here keeps state between calls.
struct KeyBinding {
    std::string_view code;
    PlayerAction action;
};

// Searched from the top, so the first entry with a code wins. Enter and Slash are absent because
// they belong to the player only with a modifier; action_of() settles them before the search.
constexpr KeyBinding bindings[] = {
    {"Space", PlayerAction::toggle_pause},
    {"KeyP", PlayerAction::toggle_pause},
    {"Period", PlayerAction::step},
    {"Comma", PlayerAction::step_back},
    {"ArrowLeft", PlayerAction::seek_back_short},
    {"ArrowRight", PlayerAction::seek_ahead_short},
    {"ArrowDown", PlayerAction::seek_back_long},
    {"ArrowUp", PlayerAction::seek_ahead_long},
    {"Home", PlayerAction::restart},
    {"PageUp", PlayerAction::previous_scene},
    {"PageDown", PlayerAction::next_scene},
    {"KeyQ", PlayerAction::quit},
    {"Digit9", PlayerAction::volume_down},
    {"Digit0", PlayerAction::volume_up},
    {"KeyM", PlayerAction::toggle_mute},
    {"KeyF", PlayerAction::toggle_fullscreen},
    {"F11", PlayerAction::toggle_fullscreen},
    {"NumpadEnter", PlayerAction::toggle_fullscreen},
    {"F12", PlayerAction::screenshot},
    {"BracketLeft", PlayerAction::slower},
    {"BracketRight", PlayerAction::faster},
    {"Backspace", PlayerAction::speed_of_one},
    {"KeyX", PlayerAction::next_view},
    {"KeyI", PlayerAction::toggle_state},
    {"KeyL", PlayerAction::loop_mark},
    {"KeyC", PlayerAction::save_clip},
    {"F1", PlayerAction::toggle_help},
};

using enum PlayerAction;

// Written to read as a list's lines and as the clauses of one paragraph.
constexpr KeyHelp help[] = {
    {"Space or P", "pause and play", {toggle_pause}},
    {".", "one retrace on (paused)", {step}},
    {",", "one retrace back (paused)", {step_back}},
    {"Left/Right", "seek 5 s back/ahead", {seek_back_short, seek_ahead_short}},
    {"Down/Up", "seek 60 s back/ahead", {seek_back_long, seek_ahead_long}},
    {"PgUp/PgDn", "scene start/next scene", {previous_scene, next_scene}},
    {"Home", "from the start", {restart}},
    {"Q or Ctrl+Q", "quit", {quit}},
    {"9/0", "volume down/up", {volume_down, volume_up}},
    {"M", "mute", {toggle_mute}},
    {"F, F11, Alt+Enter or keypad Enter", "fullscreen", {toggle_fullscreen}},
    {"F12", "screenshot, 1600x1200", {screenshot}},
    {"Shift+F12", "screenshot, 320x200", {native_screenshot}},
    {"[/]", "slower/faster (1/8 to 2)", {slower, faster}},
    {"Backspace", "speed 1", {speed_of_one}},
    {"X", "the next view", {next_view}},
    {"I", "the intro's numbers", {toggle_state}},
    {"L", "loop: set A, B, clear", {loop_mark}},
    {"C", "save the loop as a clip", {save_clip}},
    {"? or F1", "the keys' help", {toggle_help}},
    {"Esc", "the intro's: ends a scene", {}},
};

// Keys longer than this go on a line of their own, above what they do.
constexpr std::size_t keys_column_chars = 11;

PlayerAction action_of(std::string_view code, KeyModifiers modifiers) {
    // Alt+Enter's Enter is the player's; Enter alone is the intro's.
    if (code == "Enter") {
        return modifiers.alt ? PlayerAction::toggle_fullscreen : PlayerAction::none;
    }
    // `?` is where a US layout has it; the slash alone is the intro's.
    if (code == "Slash") {
        return modifiers.shift ? PlayerAction::toggle_help : PlayerAction::none;
    }
    for (const KeyBinding& binding : bindings) {
        if (binding.code == code) {
            // Shift changes the action for this one binding. For the rest of the table modifiers
            // are ignored, so Shift+KeyM still mutes.
            if (binding.action == PlayerAction::screenshot && modifiers.shift) {
                return PlayerAction::native_screenshot;
            }
            return binding.action;
        }
    }
    return PlayerAction::none;
}

// An action added to the enum does not repeat unless it is listed here.
bool repeats(PlayerAction action) {
    switch (action) {
        case PlayerAction::step:
        case PlayerAction::step_back:
        case PlayerAction::previous_scene:
        case PlayerAction::next_scene:
        case PlayerAction::seek_back_short:
        case PlayerAction::seek_ahead_short:
        case PlayerAction::seek_back_long:
        case PlayerAction::seek_ahead_long:
        case PlayerAction::volume_down:
        case PlayerAction::volume_up:
        case PlayerAction::slower:
        case PlayerAction::faster:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Holding Space gives toggle_pause for the press and none for its repeats, while a held ArrowLeft
// goes on giving seek_back_short.
PlayerAction player_action(std::string_view code, KeyModifiers modifiers, bool repeat) {
    const PlayerAction action = action_of(code, modifiers);
    return !repeat || repeats(action) ? action : PlayerAction::none;
}

// Takes no repeat flag on purpose of use: a repeat for which player_action() returns none still
// belongs to the player and must not fall through to the intro.
bool is_player_key(std::string_view code, KeyModifiers modifiers) {
    // The Alt of Alt+Enter, like Ctrl and Shift, reaches the intro as any modifier does.
    return action_of(code, modifiers) != PlayerAction::none;
}

// The span views a constant table with static storage, so callers may keep it.
std::span<const KeyHelp> key_help() {
    return help;
}

// An entry with two actions stays whole if either is accepted: a front end that only seeks back
// still lists "Left/Right". acts_on must not be null, and it is never asked about none, the filler
// in one-action entries.
std::vector<KeyHelp> key_help_for(bool (*acts_on)(PlayerAction)) {
    std::vector<KeyHelp> kept;
    for (const KeyHelp& entry : help) {
        // An empty action list is filled with none, so the first slot is enough to tell an intro
        // key such as Esc.
        const bool intro_key = entry.actions[0] == PlayerAction::none;
        if (intro_key || std::any_of(entry.actions.begin(), entry.actions.end(),
                                     [&](PlayerAction a) { return a != none && acts_on(a); })) {
            kept.push_back(entry);
        }
    }
    return kept;
}

std::vector<std::string> key_help_lines(bool (*acts_on)(PlayerAction)) {
    std::vector<std::string> lines;
    // One wider than the column, so that even keys of exactly 11 characters, such as "Q or
    // Ctrl+Q", keep a space before their description.
    const std::string indent(keys_column_chars + 1, ' ');
    for (const KeyHelp& entry : key_help_for(acts_on)) {
        if (entry.keys.size() > keys_column_chars) {
            lines.emplace_back(entry.keys);
            lines.push_back(indent + std::string(entry.does));
        } else {
            std::string line(entry.keys);
            // Pads to the indent's width: "Space or P" has 10 characters and gets two spaces. Keys
            // reaching this branch are at most 11 long, so the resize never cuts them.
            line.resize(indent.size(), ' ');
            lines.push_back(line + std::string(entry.does));
        }
    }
    return lines;
}

// Uses the whole table, with no filter for what a front end acts on. The separator goes before
// each entry except the first, so none is left hanging ahead of the full stop.
std::string key_help_paragraph() {
    std::string text;
    for (const KeyHelp& entry : help) {
        text += text.empty() ? "" : "; ";
        text += entry.keys;
        text += ' ';
        text += entry.does;
    }
    return text + '.';
}

}  // namespace luminax
