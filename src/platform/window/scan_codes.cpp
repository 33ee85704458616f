// The set 1 table from SDL scancodes, and the byte sequences of press, repeat and release.
#include "platform/window/scan_codes.h"

#include <initializer_list>

namespace luminax {

namespace {

// Turns an SDL key into the bytes a PC keyboard would send for it. The pairs of key and code are
// spread at compile time into an array indexed by scancode, and the press, repeat and release
// functions all start with a lookup there. Ordinary keys then share one helper that adds the
// prefix and the release bit, while Print Screen and Pause are caught before it because their
// sequences do not follow its rule. Nothing here changes at run time, so calls may come in any
// order.
constexpr std::uint16_t extended = 0xe000;
constexpr std::uint16_t print_screen_code = extended | 0x37;
// The high byte is E1h, so this value fails the extended test in code_bytes, which would send a
// bare 1Dh, the code of left Ctrl. Each caller therefore handles Pause before reaching that
// helper.
constexpr std::uint16_t pause_code = 0xe11d;

// One row of the mapping. The high byte of the code is the prefix, zero for a key that sends a
// single byte: 0x1c is Return, 0xe01c the keypad's Enter.
struct KeyCode {
    SDL_Scancode key;
    std::uint16_t code;
};

// clang-format off
constexpr KeyCode key_codes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0a},
    {SDL_SCANCODE_0, 0x0b}, {SDL_SCANCODE_MINUS, 0x0c}, {SDL_SCANCODE_EQUALS, 0x0d},
    {SDL_SCANCODE_BACKSPACE, 0x0e}, {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1a}, {SDL_SCANCODE_RIGHTBRACKET, 0x1b},
    {SDL_SCANCODE_RETURN, 0x1c}, {SDL_SCANCODE_LCTRL, 0x1d},
    {SDL_SCANCODE_A, 0x1e}, {SDL_SCANCODE_S, 0x1f}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2a}, {SDL_SCANCODE_BACKSLASH, 0x2b},
    // The ISO key left of Enter sits where the ANSI backslash is and sends the same code.
    {SDL_SCANCODE_NONUSHASH, 0x2b},
    {SDL_SCANCODE_Z, 0x2c}, {SDL_SCANCODE_X, 0x2d}, {SDL_SCANCODE_C, 0x2e},
    {SDL_SCANCODE_V, 0x2f}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3a},
    {SDL_SCANCODE_F1, 0x3b}, {SDL_SCANCODE_F2, 0x3c}, {SDL_SCANCODE_F3, 0x3d},
    {SDL_SCANCODE_F4, 0x3e}, {SDL_SCANCODE_F5, 0x3f}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4a},
    {SDL_SCANCODE_KP_4, 0x4b}, {SDL_SCANCODE_KP_5, 0x4c}, {SDL_SCANCODE_KP_6, 0x4d},
    {SDL_SCANCODE_KP_PLUS, 0x4e},
    {SDL_SCANCODE_KP_1, 0x4f}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67}, {SDL_SCANCODE_F17, 0x68}, {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6a}, {SDL_SCANCODE_F20, 0x6b}, {SDL_SCANCODE_F21, 0x6c},
    {SDL_SCANCODE_F22, 0x6d}, {SDL_SCANCODE_F23, 0x6e}, {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7b},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7d}, {SDL_SCANCODE_KP_COMMA, 0x7e},

    // the extended block
    {SDL_SCANCODE_KP_ENTER, extended | 0x1c}, {SDL_SCANCODE_RCTRL, extended | 0x1d},
    {SDL_SCANCODE_KP_DIVIDE, extended | 0x35}, {SDL_SCANCODE_RALT, extended | 0x38},
    {SDL_SCANCODE_HOME, extended | 0x47}, {SDL_SCANCODE_UP, extended | 0x48},
    {SDL_SCANCODE_PAGEUP, extended | 0x49}, {SDL_SCANCODE_LEFT, extended | 0x4b},
    {SDL_SCANCODE_RIGHT, extended | 0x4d}, {SDL_SCANCODE_END, extended | 0x4f},
    {SDL_SCANCODE_DOWN, extended | 0x50}, {SDL_SCANCODE_PAGEDOWN, extended | 0x51},
    {SDL_SCANCODE_INSERT, extended | 0x52}, {SDL_SCANCODE_DELETE, extended | 0x53},
    {SDL_SCANCODE_LGUI, extended | 0x5b}, {SDL_SCANCODE_RGUI, extended | 0x5c},
    {SDL_SCANCODE_APPLICATION, extended | 0x5d}, {SDL_SCANCODE_POWER, extended | 0x5e},
    {SDL_SCANCODE_SLEEP, extended | 0x5f},
    {SDL_SCANCODE_PRINTSCREEN, print_screen_code}, {SDL_SCANCODE_PAUSE, pause_code},

    // the multimedia keys of later keyboards
    {SDL_SCANCODE_AUDIOPREV, extended | 0x10}, {SDL_SCANCODE_AUDIONEXT, extended | 0x19},
    {SDL_SCANCODE_AUDIOMUTE, extended | 0x20}, {SDL_SCANCODE_CALCULATOR, extended | 0x21},
    {SDL_SCANCODE_AUDIOPLAY, extended | 0x22}, {SDL_SCANCODE_AUDIOSTOP, extended | 0x24},
    {SDL_SCANCODE_VOLUMEDOWN, extended | 0x2e}, {SDL_SCANCODE_VOLUMEUP, extended | 0x30},
    {SDL_SCANCODE_AC_HOME, extended | 0x32}, {SDL_SCANCODE_AC_SEARCH, extended | 0x65},
    {SDL_SCANCODE_AC_BOOKMARKS, extended | 0x66}, {SDL_SCANCODE_AC_REFRESH, extended | 0x67},
    {SDL_SCANCODE_AC_STOP, extended | 0x68}, {SDL_SCANCODE_AC_FORWARD, extended | 0x69},
    {SDL_SCANCODE_AC_BACK, extended | 0x6a}, {SDL_SCANCODE_COMPUTER, extended | 0x6b},
    {SDL_SCANCODE_MAIL, extended | 0x6c}, {SDL_SCANCODE_MEDIASELECT, extended | 0x6d},
};
// clang-format on

struct CodeTable {
    // Zero stands for "no code", so the zero fill makes each key absent from the list silent.
    std::uint16_t codes[SDL_NUM_SCANCODES] = {};
};

// Runs during compilation, where an index outside the array is a compile error and not a stray
// write.
constexpr CodeTable make_code_table() {
    CodeTable table;
    for (const KeyCode& entry : key_codes) {
        // Should a key be listed twice, the later row wins. Two keys may share a code, as the two
        // with 0x2b do.
        table.codes[entry.key] = entry.code;
    }
    return table;
}

constexpr CodeTable code_table = make_code_table();

// Packs up to six bytes, the capacity of ScanBytes, and counts them in size. There is no bounds
// check, so a longer sequence needs a larger array first.
ScanBytes sequence(std::initializer_list<std::uint8_t> bytes) {
    ScanBytes out;
    for (const std::uint8_t b : bytes) {
        out.bytes[out.size++] = b;
    }
    return out;
}

// Builds the bytes of an ordinary key; release_bit is 0 for a press and 0x80 for a release. Right
// Ctrl, 0xe01d, gives E0 1D when pressed and E0 9D when released.
ScanBytes code_bytes(std::uint16_t code, std::uint8_t release_bit) {
    // The low bytes in the table are all below 0x80, so bit 7 is free to tell a release from a
    // press.
    const auto low = static_cast<std::uint8_t>((code & 0xff) | release_bit);
    if ((code & 0xff00) == extended) {
        return sequence({0xe0, low});
    }
    return sequence({low});
}

}  // namespace

std::uint16_t set1_make_code(SDL_Scancode key) {
    // The range is checked before indexing, so a value outside SDL's scancodes reads as a key
    // without a code.
    if (key < 0 || key >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return code_table.codes[key];
}

ScanBytes scan_bytes_on_press(SDL_Scancode key) {
    const std::uint16_t code = set1_make_code(key);
    switch (code) {
        case 0:
            return {};
        // Print Screen is sent as if preceded by a fake left Shift press.
        case print_screen_code:
            // The make code E0 37 comes last, after the prefixed Shift code 2A.
            return sequence({0xe0, 0x2a, 0xe0, 0x37});
        // Pause is Ctrl and NumLock pressed and released at once.
        case pause_code:
            // 9D and C5 are 1D and 45 with bit 7 set. This is the longest sequence and fills
            // ScanBytes exactly.
            return sequence({0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5});
        default:
            return code_bytes(code, 0);
    }
}

// Differs from a press for just two keys; the rest, including those without a code, are passed on
// to scan_bytes_on_press.
ScanBytes scan_bytes_on_repeat(SDL_Scancode key) {
    switch (set1_make_code(key)) {
        case print_screen_code:
            // The fake Shift is already down from the press, so just the make code is sent again.
            return sequence({0xe0, 0x37});
        case pause_code:
            return {};  // Pause does not repeat
        default:
            return scan_bytes_on_press(key);
    }
}

// Looks the key up again instead of remembering its press, so a release gives its bytes even if no
// press was asked for.
ScanBytes scan_bytes_on_release(SDL_Scancode key) {
    const std::uint16_t code = set1_make_code(key);
    switch (code) {
        case 0:
            return {};
        case print_screen_code:
            // Undoes the press in reverse order: B7 is 37 with bit 7 set, then AA is 2A with bit 7
            // set for the fake Shift.
            return sequence({0xe0, 0xb7, 0xe0, 0xaa});
        case pause_code:
            return {};  // its press already sent the releases
        default:
            return code_bytes(code, 0x80);
    }
}

}  // namespace luminax
