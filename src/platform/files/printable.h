// Text from outside (a line of a file, a name on the command line) made safe to show in one
// line on a terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace luminax {

// How many bytes of outside text a message shows: of a line read from a file, and of a name
// or value given on the command line (a path is never longer than this).
inline constexpr std::size_t shown_text_bytes = 80;
inline constexpr std::size_t shown_name_bytes = 4096;

// `text` with every control byte (and DEL) written as \xNN, backslashes as \\, cut after
// `limit` bytes of the original with "..." and the whole length added.
std::string printable(const std::string& text, std::size_t limit = shown_text_bytes);

// A file's name or a command-line value as a message shows it: control bytes escaped, so
// that no name can move the cursor or recolour the terminal.
inline std::string shown_name(const std::string& name) {
    return printable(name, shown_name_bytes);
}

// An output's name printed on a line of its own when it is written, to `stream`: as
// shown_name on a terminal, byte for byte into a pipe or a file, where a script reads it.
std::string printed_name(std::FILE* stream, const std::string& name);

}  // namespace luminax
