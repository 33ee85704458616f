// The exit codes of the resident MIDI player, one cause each: the DOS program
// (platform/dos/player.cpp) and the native stand-in (platform/pc/resident_player.cpp) give the
// same code for the same cause. The intro reads only whether the code is 0.
#pragma once

#include <cstdint>

namespace luminax {

inline constexpr std::uint8_t player_ok = 0;                // resident and playing; -U: removed
inline constexpr std::uint8_t player_bad_arguments = 1;     // not "-TSR FILE" or "-U"
inline constexpr std::uint8_t player_no_file = 2;           // the file cannot be opened or read
inline constexpr std::uint8_t player_not_a_song = 3;        // not a song the player plays
inline constexpr std::uint8_t player_cut_short = 4;         // a part runs past the file's end
inline constexpr std::uint8_t player_too_large = 5;         // more than the player holds
inline constexpr std::uint8_t player_no_device = 6;         // nothing to play on (no MPU-401)
inline constexpr std::uint8_t player_resident_already = 7;  // DOS: a copy is resident
inline constexpr std::uint8_t player_none_resident = 8;     // DOS: -U with no copy to remove

}  // namespace luminax
