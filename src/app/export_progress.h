// The progress bar of an export, on stderr when that is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace luminax {

// "recording [#######.............]  35%  1:02 left": the share of `total` that is `done`
// and, after `elapsed_s` seconds at the pace so far, the time still to go ("--:--" until
// there is a pace to go by). `done` beyond `total` counts as all.
std::string progress_line(std::uint64_t done, std::uint64_t total, double elapsed_s);

}  // namespace luminax
