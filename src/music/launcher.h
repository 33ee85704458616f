// The music launcher: the prompt, the song written to "~.MID", the resident player started.
#pragma once

#include <array>
#include <cstdint>

#include "state/intro_state.h"

namespace luminax {

inline constexpr const char* song_file_name = "~.MID";
inline constexpr const char* player_path = "C:\\ULTRASND\\PLAYMIDI.EXE";

// Length 10, "-TSR ~.MID", and a zero byte where a DOS tail would have its carriage return.
extern const std::array<std::uint8_t, 12> player_tail;

// The load-and-execute block: the intro's own environment, the tail, no file control blocks.
ExecBlock make_exec_block(IntroState& state);

// Shows the prompt, writes the song, starts the player; sets music_error on any failure.
// Leaves text_target naming work.
void launch_music(IntroState& state);

// "GUS" "error!" on white for 200 frames (Escape ends it early).
void show_music_error_card(IntroState& state);

}  // namespace luminax
