// Text from outside (a line of a file, a name on the command line) made safe to show in one
// line on a terminal.
#pragma once

#include <cstddef>
#include <string>

namespace luminax {

// How many bytes of outside text a message shows.
inline constexpr std::size_t shown_text_bytes = 80;

// `text` with every control byte (and DEL) written as \xNN, backslashes as \\, cut after
// shown_text_bytes bytes of the original with "..." and the whole length added.
std::string printable(const std::string& text);

}  // namespace luminax
