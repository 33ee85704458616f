// What a live keyboard puts into the port at each retrace. A hand's press of Escape lasts 2 to
// 10 retraces, and the intro ends a scene each frame the port holds Escape's make code, so one
// press would cut every scene and pause it overlaps. Shaped, a press puts the make code (01h)
// into the port at the next retrace and the release (81h) one retrace later: it cuts exactly
// the scene or pause that runs. Held past the keyboard's typematic delay (half a second) the
// port holds the make code, as a PC keyboard's repeats keep it there, until the key comes up.
// Every other byte reaches the port as sent; with plain timing Escape does too. Pure: the
// caller says which retrace begins, so the page can shape its keys the same way.
#pragma once

#include <cstdint>
#include <optional>

namespace luminax {

inline constexpr std::uint8_t escape_make = 0x01;
inline constexpr std::uint8_t escape_break = 0x81;
// The keyboard's typematic delay, 500 ms, in whole retraces (35.04).
inline constexpr std::uint64_t typematic_delay_retraces = 35;

// Where a PC's live keys come from: asked once as each retrace past the session it follows
// begins, on the intro's thread.
class KeySource {
public:
    virtual ~KeySource() = default;
    // Retrace `retrace` begins: the byte the port takes now, if any.
    virtual std::optional<std::uint8_t> at_retrace(std::uint64_t retrace) = 0;
};

class KeyPress : public KeySource {
public:
    // `shaped`: Escape as above; otherwise every byte as sent (the PC's own timing).
    explicit KeyPress(bool shaped = true) : shaped_(shaped) {}

    // The keyboard sent `byte` (the last byte of a key's scan code; Escape's repeats send its
    // make code again).
    void sent(std::uint8_t byte);
    std::optional<std::uint8_t> at_retrace(std::uint64_t retrace) override;

private:
    bool shaped_ = true;
    std::optional<std::uint8_t> pending_;  // a byte to pass on as sent
    bool press_pending_ = false;           // Escape went down since the last retrace
    bool held_ = false;                    // Escape is down
    bool release_due_ = false;             // the early release goes out at the next retrace
    bool repeating_ = false;               // held past the delay: the port holds the make code
    std::uint64_t pressed_at_ = 0;         // the retrace the make code went out
};

}  // namespace luminax
