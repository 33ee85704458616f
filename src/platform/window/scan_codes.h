// What a PC keyboard sends for a key: its scan code set 1 bytes.
//
// SDL scancodes name physical key positions (USB HID usages), as set 1 codes do, so the
// mapping is one table and does not depend on the keyboard layout. A key press sends its
// make code, auto-repeat sends it again, a release sends the make code with bit 7 set. Keys
// of the 101-key layout's extended block send E0h first; Print Screen and Pause send the
// longer sequences of an unshifted key. Keys that no PC keyboard has send nothing.
#pragma once

#include <SDL_scancode.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace luminax {

struct ScanBytes {
    std::array<std::uint8_t, 6> bytes{};
    std::size_t size = 0;

    bool empty() const { return size == 0; }
    friend bool operator==(const ScanBytes&, const ScanBytes&) = default;
};

// The make code of `key` (one byte, or E0h and one byte), 0 when the key has none.
// Print Screen gives E037h and Pause E11Dh here; their full sequences come from below.
std::uint16_t set1_make_code(SDL_Scancode key);

ScanBytes scan_bytes_on_press(SDL_Scancode key);
ScanBytes scan_bytes_on_repeat(SDL_Scancode key);
ScanBytes scan_bytes_on_release(SDL_Scancode key);

}  // namespace luminax
