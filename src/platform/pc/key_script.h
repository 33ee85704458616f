// The keyboard script of a reproducible run: "R:BB[,R:BB...]", the keyboard port holds byte BB
// (two hex digits) from retrace R on. The command line's --keys and the page's keys= both read it
// here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace luminax {

struct KeyEvent {
    std::uint64_t retrace = 0;  // from the start of this retrace on
    std::uint8_t byte = 0;      // the keyboard port holds this byte
};

// Appends the script's events to `keys`. The rules are a session file's: the retraces in
// order (at one retrace the last given wins), each byte two hex digits. Returns an empty
// string, or a message naming the item that breaks them; `keys` is then unchanged.
std::string parse_key_script(std::string_view text, std::vector<KeyEvent>& keys);

// `text` in single quotes, for messages.
std::string quoted(std::string_view text);

// A decimal number from 0 to 65535 with nothing around it, as --tick-base takes it.
bool parse_tick_base(std::string_view text, std::uint16_t& value);

}  // namespace luminax
