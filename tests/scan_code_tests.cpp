// What the emulated keyboard sends for a key, and what the intro then reads from its port.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "fake_clock.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/retrace_clock.h"
#include "platform/window/host_keys.h"
#include "platform/window/scan_codes.h"

namespace luminax {
namespace {

std::vector<std::uint8_t> bytes_of(const ScanBytes& sent) {
    return {sent.bytes.begin(), sent.bytes.begin() + static_cast<std::ptrdiff_t>(sent.size)};
}

using Bytes = std::vector<std::uint8_t>;

TEST(ScanCodes, KeysSendTheirSetOneBytes) {
    struct Case {
        SDL_Scancode key;
        Bytes press;
        Bytes release;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
        {SDL_SCANCODE_A, {0x1e}, {0x9e}},
        {SDL_SCANCODE_SPACE, {0x39}, {0xb9}},
        {SDL_SCANCODE_RETURN, {0x1c}, {0x9c}},
        {SDL_SCANCODE_F12, {0x58}, {0xd8}},
        {SDL_SCANCODE_KP_7, {0x47}, {0xc7}},
        // the extended block: E0h first
        {SDL_SCANCODE_KP_ENTER, {0xe0, 0x1c}, {0xe0, 0x9c}},
        {SDL_SCANCODE_RCTRL, {0xe0, 0x1d}, {0xe0, 0x9d}},
        {SDL_SCANCODE_HOME, {0xe0, 0x47}, {0xe0, 0xc7}},
        {SDL_SCANCODE_PRINTSCREEN, {0xe0, 0x2a, 0xe0, 0x37}, {0xe0, 0xb7, 0xe0, 0xaa}},
        {SDL_SCANCODE_PAUSE, {0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5}, {}},
        // no PC keyboard has it
        {SDL_SCANCODE_KP_HEXADECIMAL, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes_of(scan_bytes_on_press(c.key)), c.press) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(bytes_of(scan_bytes_on_release(c.key)), c.release) << SDL_GetScancodeName(c.key);
    }
}

TEST(ScanCodes, AutoRepeatSendsTheMakeCodeAgain) {
    EXPECT_EQ(bytes_of(scan_bytes_on_repeat(SDL_SCANCODE_ESCAPE)), Bytes{0x01});
    EXPECT_EQ(bytes_of(scan_bytes_on_repeat(SDL_SCANCODE_UP)), (Bytes{0xe0, 0x48}));
    EXPECT_EQ(bytes_of(scan_bytes_on_repeat(SDL_SCANCODE_PRINTSCREEN)), (Bytes{0xe0, 0x37}));
    EXPECT_TRUE(scan_bytes_on_repeat(SDL_SCANCODE_PAUSE).empty());
}

// The intro reads only the last byte a key sent: its Escape test must be true after an
// Escape press or repeat and after nothing else.
TEST(ScanCodes, OnlyEscapeLeavesItsMakeCodeInThePort) {
    std::map<std::uint8_t, SDL_Scancode> single_byte_owner;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const auto key = static_cast<SDL_Scancode>(k);
        const ScanBytes press = scan_bytes_on_press(key);
        if (press.empty()) {
            continue;
        }
        const ScanBytes release = scan_bytes_on_release(key);
        const ScanBytes repeat = scan_bytes_on_repeat(key);
        const std::uint8_t last = press.bytes[press.size - 1];
        SCOPED_TRACE(SDL_GetScancodeName(key));
        EXPECT_EQ(last == 0x01, key == SDL_SCANCODE_ESCAPE);
        if (!release.empty()) {
            EXPECT_NE(release.bytes[release.size - 1], 0x01);
        }
        if (!repeat.empty()) {
            EXPECT_EQ(repeat.bytes[repeat.size - 1] == 0x01, key == SDL_SCANCODE_ESCAPE);
        }
        // A make code has bit 7 clear; its release is the same code with bit 7 set.
        if (press.size <= 2 && key != SDL_SCANCODE_PAUSE) {
            EXPECT_LT(last, 0x80);
            EXPECT_EQ(release.bytes[release.size - 1], last | 0x80);
            EXPECT_EQ(release.size, press.size);
        }
        // Two keys share a one-byte code only where PC keyboards have one key for both.
        if (press.size == 1) {
            const auto [at, fresh] = single_byte_owner.emplace(last, key);
            if (!fresh) {
                EXPECT_TRUE(last == 0x2b)
                    << "shares " << int{last} << " with " << SDL_GetScancodeName(at->second);
            }
        }
    }
    EXPECT_GT(single_byte_owner.size(), 90u);
}

// --- the keys the window keeps for itself ---

SDL_KeyboardEvent key_event(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE,
                            Uint8 repeat = 0) {
    SDL_KeyboardEvent key{};
    key.type = type;
    key.repeat = repeat;
    key.keysym.scancode = code;
    key.keysym.mod = mod;
    return key;
}

TEST(HostKeys, ThePlayersKeys) {
    struct Case {
        const char* what;
        SDL_KeyboardEvent key;
        HostAction expected;
    };
    const Case cases[] = {
        {"F11", key_event(SDL_KEYDOWN, SDL_SCANCODE_F11), HostAction::toggle_fullscreen},
        {"keypad Enter", key_event(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER),
         HostAction::toggle_fullscreen},
        {"left Alt+Enter", key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT),
         HostAction::toggle_fullscreen},
        {"right Alt+Enter", key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_RALT),
         HostAction::toggle_fullscreen},
        {"Enter alone", key_event(SDL_KEYDOWN, SDL_SCANCODE_RETURN), HostAction::none},
        {"F12", key_event(SDL_KEYDOWN, SDL_SCANCODE_F12), HostAction::screenshot},
        {"F12 held", key_event(SDL_KEYDOWN, SDL_SCANCODE_F12, KMOD_NONE, 1), HostAction::none},
        {"F11 released", key_event(SDL_KEYUP, SDL_SCANCODE_F11), HostAction::none},
        {"Escape", key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), HostAction::none},
        {"F", key_event(SDL_KEYDOWN, SDL_SCANCODE_F), HostAction::toggle_fullscreen},
        {"Shift+F12", key_event(SDL_KEYDOWN, SDL_SCANCODE_F12, KMOD_LSHIFT),
         HostAction::native_screenshot},
        {"Space", key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE), HostAction::toggle_pause},
        {"P", key_event(SDL_KEYDOWN, SDL_SCANCODE_P), HostAction::toggle_pause},
        {"Space held", key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE, KMOD_NONE, 1), HostAction::none},
        {".", key_event(SDL_KEYDOWN, SDL_SCANCODE_PERIOD), HostAction::step},
        {". held steps on", key_event(SDL_KEYDOWN, SDL_SCANCODE_PERIOD, KMOD_NONE, 1),
         HostAction::step},
        {"Left", key_event(SDL_KEYDOWN, SDL_SCANCODE_LEFT), HostAction::seek_back_short},
        {"Right held seeks on", key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, KMOD_NONE, 1),
         HostAction::seek_ahead_short},
        {"Down", key_event(SDL_KEYDOWN, SDL_SCANCODE_DOWN), HostAction::seek_back_long},
        {"Up", key_event(SDL_KEYDOWN, SDL_SCANCODE_UP), HostAction::seek_ahead_long},
        {"Home", key_event(SDL_KEYDOWN, SDL_SCANCODE_HOME), HostAction::restart},
        {"Page Up", key_event(SDL_KEYDOWN, SDL_SCANCODE_PAGEUP), HostAction::previous_scene},
        {"Page Down held goes on", key_event(SDL_KEYDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, 1),
         HostAction::next_scene},
        {",", key_event(SDL_KEYDOWN, SDL_SCANCODE_COMMA), HostAction::step_back},
        {"Q", key_event(SDL_KEYDOWN, SDL_SCANCODE_Q), HostAction::quit},
        {"Ctrl+Q", key_event(SDL_KEYDOWN, SDL_SCANCODE_Q, KMOD_LCTRL), HostAction::quit},
        {"9", key_event(SDL_KEYDOWN, SDL_SCANCODE_9), HostAction::volume_down},
        {"0", key_event(SDL_KEYDOWN, SDL_SCANCODE_0), HostAction::volume_up},
        {"M", key_event(SDL_KEYDOWN, SDL_SCANCODE_M), HostAction::toggle_mute},
        {"M held", key_event(SDL_KEYDOWN, SDL_SCANCODE_M, KMOD_NONE, 1), HostAction::none},
        {"A", key_event(SDL_KEYDOWN, SDL_SCANCODE_A), HostAction::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_action(c.key), c.expected) << c.what;
    }
}

// The player's keys never reach the intro, press or release; the rest, Escape first, do.
TEST(HostKeys, OnlyTheKeysLeftOverReachTheIntro) {
    const auto keysym = [](SDL_Scancode code, Uint16 mod = KMOD_NONE) {
        SDL_Keysym key{};
        key.scancode = code;
        key.mod = mod;
        return key;
    };
    EXPECT_TRUE(is_host_key(keysym(SDL_SCANCODE_SPACE)));
    EXPECT_TRUE(is_host_key(keysym(SDL_SCANCODE_RETURN, KMOD_LALT)));
    EXPECT_FALSE(is_host_key(keysym(SDL_SCANCODE_RETURN)));
    EXPECT_FALSE(is_host_key(keysym(SDL_SCANCODE_ESCAPE)));
    EXPECT_FALSE(is_host_key(keysym(SDL_SCANCODE_LALT)));
}

// --- the port as the intro sees it ---

class KeyboardPort : public ::testing::Test {
protected:
    // The port takes what was sent at the start of the next retrace, where the session can
    // say when it came.
    void press(SDL_Scancode key) { send(scan_bytes_on_press(key)); }
    void repeat(SDL_Scancode key) { send(scan_bytes_on_repeat(key)); }
    void release(SDL_Scancode key) { send(scan_bytes_on_release(key)); }
    // The window sends the last byte of what a key makes: the port holds only that.
    void send(const ScanBytes& bytes) {
        if (!bytes.empty()) {
            keyboard.sent(bytes.bytes[bytes.size - 1]);
        }
    }
    std::uint8_t port_after_retrace() {
        machine.wait_retrace();
        return machine.keyboard_port();
    }

    PcSetup recording() {
        PcSetup setup;
        setup.record = true;
        setup.live_keys = &keyboard;
        return setup;
    }
    SilentSongSink sink;
    testing::FakeClock clock;
    RealTimeClock schedule{clock};
    KeyPress keyboard{false};  // the keyboard's bytes as sent
    EmulatedPc machine{schedule, sink, recording()};
};

TEST_F(KeyboardPort, HoldsTheLastByteSentFromTheNextRetraceOn) {
    EXPECT_EQ(machine.keyboard_port(), 0x00);
    press(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(machine.keyboard_port(), 0x00) << "not before the retrace";
    EXPECT_EQ(port_after_retrace(), 0x01);
    EXPECT_EQ(port_after_retrace(), 0x01) << "reading does not consume the byte";
    repeat(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(port_after_retrace(), 0x01);
    release(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(port_after_retrace(), 0x81);
    // Each change is in the session at the retrace the intro first saw it.
    const std::vector<KeyEvent> expected = {{1, 0x01}, {4, 0x81}};
    EXPECT_EQ(machine.session().keys, expected);
}

TEST_F(KeyboardPort, AQuickTapBetweenTwoRetracesLeavesOnlyTheRelease) {
    press(SDL_SCANCODE_ESCAPE);
    release(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(port_after_retrace(), 0x81);
}

TEST_F(KeyboardPort, AnotherKeyWhileEscapeIsHeldEndsTheEscapeState) {
    press(SDL_SCANCODE_ESCAPE);
    press(SDL_SCANCODE_A);
    EXPECT_EQ(port_after_retrace(), 0x1e);
    release(SDL_SCANCODE_A);
    EXPECT_EQ(port_after_retrace(), 0x9e);
    // The keyboard repeats only the key pressed last, so Escape is not seen again until it
    // is pressed again; keys no PC has send nothing and change nothing.
    press(SDL_SCANCODE_ESCAPE);
    press(SDL_SCANCODE_KP_HEXADECIMAL);
    EXPECT_EQ(port_after_retrace(), 0x01);
}

}  // namespace
}  // namespace luminax
