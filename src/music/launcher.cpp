// Music: the launcher. The intro plays no music itself; it hands its song to a resident
// player and never talks to it again. Every failure on the way ends in the same place: the
// music_error flag, which makes the driver show the error card and go on in silence.
#include "music/launcher.h"

#include "display/display.h"
#include "drawing/text.h"
#include "music/song.h"
#include "scenes/effects.h"
#include "state/pacing.h"

namespace luminax {

const std::array<std::uint8_t, 12> player_tail = {
    10, '-', 'T', 'S', 'R', ' ', '~', '.', 'M', 'I', 'D', 0,
};

namespace {
constexpr std::uint8_t prompt_colour = 143;       // band 4, level 15
constexpr std::uint8_t error_card_colour = 170;   // band 5, level 10
constexpr std::uint8_t error_card_backdrop = 30;  // band 0, level 30
constexpr std::size_t environment_word = 0x2c;
}  // namespace

ExecBlock make_exec_block(IntroState& state) {
    const std::uint8_t* prefix = state.machine->program_prefix();
    ExecBlock block;
    block.environment_segment =
        static_cast<std::uint16_t>(prefix[environment_word] | prefix[environment_word + 1] << 8);
    block.command_tail = player_tail.data();
    block.first_fcb = nullptr;
    block.second_fcb = nullptr;
    return block;
}

void launch_music(IntroState& state) {
    Machine& machine = *state.machine;
    fill_surface(state, SurfaceId::work, 0);
    state.text_target = SurfaceId::work;
    draw_big_text(state, 45, 20, "Prepare", prompt_colour);
    draw_big_text(state, 85, 120, "to", prompt_colour);
    draw_big_text(state, 125, 40, "Music!", prompt_colour);
    feedback_blur(state);
    present_letterbox(state);

    const FileHandle file = machine.create_file(song_file_name);
    if (file == no_file) {
        state.music_error = true;
        return;
    }
    const auto song = embedded_song();
    if (!machine.write_file(file, song.data(), song.size())) {
        state.music_error = true;  // the file stays open and incomplete, as on DOS
        return;
    }
    if (!machine.close_file(file)) {
        state.music_error = true;
        return;
    }
    const ExecBlock block = make_exec_block(state);
    if (!machine.load_and_execute(player_path, block)) {
        state.music_error = true;
    }
    // Asked even after a failed load; a zero exit code does not clear the flag.
    if ((machine.child_return_code() & 0xff) != 0) {
        state.music_error = true;
    }
}

void show_music_error_card(IntroState& state) {
    fill_surface(state, SurfaceId::work, error_card_backdrop);
    draw_big_text(state, 50, 99, "GUS", error_card_colour);
    draw_big_text(state, 110, 60, "error!", error_card_colour);
    present_letterbox(state);
    wait_frames(state, 200);
}

}  // namespace luminax
