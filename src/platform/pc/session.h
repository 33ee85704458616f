// A session: everything the intro got from outside during one run (the tick base, each
// keyboard byte with its retrace, each missed retrace, whether the music started, and where it
// was quit). It is the emulated PC's input tape: a run that follows it goes exactly as the
// recorded one did. The command line's --keys and the page's keys= are read straight into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace luminax {

struct KeyEvent {
    std::uint64_t retrace = 0;  // the keyboard port holds `byte` from the start of this retrace
    std::uint8_t byte = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct Session {
    std::uint16_t tick_base = 0;
    bool music_failed = false;          // the player did not start: the error card showed
    std::vector<KeyEvent> keys;         // ascending by retrace; at one retrace the last wins
    std::vector<std::uint64_t> missed;  // retraces no wait returned, ascending, each once
    // The run was quit after this many presentations; none: it ran to its end.
    std::optional<std::uint64_t> stop;
    friend bool operator==(const Session&, const Session&) = default;

    // Drops everything after `retrace`: the path up to it stays.
    void cut_after(std::uint64_t retrace);
    bool is_missed(std::uint64_t retrace) const;
};

// Follows a list of key events retrace by retrace.
class KeyCursor {
public:
    explicit KeyCursor(const std::vector<KeyEvent>* keys = nullptr) : keys_(keys) {}

    // Calls `send(byte)` for each key due by `retrace` that was not sent yet, in order.
    template <typename Send>
    void play_until(std::uint64_t retrace, Send send) {
        while (keys_ != nullptr && next_ < keys_->size() && (*keys_)[next_].retrace <= retrace) {
            send((*keys_)[next_++].byte);
        }
    }

private:
    const std::vector<KeyEvent>* keys_ = nullptr;
    std::size_t next_ = 0;
};

// The keyboard script "R:BB[,R:BB...]": the port holds byte BB (exactly two hex digits) from
// retrace R on, retraces in ascending order as in a session file. Appends to `keys` and
// returns an empty string, or returns one line naming the item at fault and leaves `keys` as
// it was.
std::string parse_key_script(std::string_view text, std::vector<KeyEvent>& keys);

// A decimal number with nothing around it (no sign, no spaces), as every count here is given.
bool parse_decimal(std::string_view text, std::uint64_t& value);
bool parse_decimal(std::string_view text, std::uint16_t& value);
// A key's byte: exactly two hex digits, either case.
bool parse_key_byte(std::string_view text, std::uint8_t& value);

// A decimal number from 0 to 65535 with nothing around it, as --tick-base takes it.
inline bool parse_tick_base(std::string_view text, std::uint16_t& value) {
    return parse_decimal(text, value);
}

// `text` in single quotes, for messages.
std::string quoted(std::string_view text);

}  // namespace luminax
