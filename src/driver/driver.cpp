// The intro driver: the program's only sequence.
//
// Start-up obtains the four blocks and builds what every scene needs (ball texture, striped
// backdrop, palette); the music is launched before the clock starts, so an error card takes
// none of the scenes' time; then the title cards, the three phases and the closing card run
// in a fixed order. Escape ends only the scene or pause that is running, tested at the end
// of a frame or after a retrace, so every step shows at least once and the closing card, the
// deletion of "~.MID" and the end of the run are never skipped.
#include "driver/driver.h"

#include "display/display.h"
#include "drawing/ball.h"
#include "drawing/text.h"
#include "music/launcher.h"
#include "scenes/scenes.h"
#include "state/pacing.h"

namespace luminax {

namespace {

// The original kept its image (ending at offset 23,174 of its segment) plus 1,000 bytes.
constexpr std::uint16_t image_end_offset = 23174;
constexpr auto kept_paragraphs = static_cast<std::uint16_t>((image_end_offset + 1000) / 16 + 1);

struct Card {
    const char* text;
    std::uint16_t row;
    std::uint16_t column;
    std::uint8_t colour;
};

constexpr Card title_cards[] = {
    {"ZANTOR", 45, 50, 175},    // band 5, level 15
    {"QUELLIX", 85, 30, 31},    // band 0, level 31
    {"presents", 125, 5, 110},  // band 3, level 14
};
constexpr Card closing_card = {"RESET", 90, 60, 85};  // band 2, level 21

bool obtain_memory(IntroState& state) {
    Machine& machine = *state.machine;
    machine.shrink_program_block(kept_paragraphs);
    state.prefix_segment = machine.prefix_segment();
    state.texture = machine.obtain_block(texture_paragraphs);
    state.background.bytes = machine.obtain_block(surface_paragraphs);
    state.work.bytes = machine.obtain_block(surface_paragraphs);
    state.light.bytes = machine.obtain_block(surface_paragraphs);
    return state.texture != nullptr && state.background.bytes != nullptr &&
           state.work.bytes != nullptr && state.light.bytes != nullptr;
}

void show_title_cards(IntroState& state) {
    copy_background_to_work(state);  // once: the cards pile up in work
    for (const Card& card : title_cards) {
        draw_big_text(state, card.row, card.column, card.text, card.colour);
        present_letterbox(state);
        wait_frames(state, 80);
    }
}

}  // namespace

void make_stripes(IntroState& state) {
    fill_surface(state, SurfaceId::background, 160);  // band 5, level 0
    Surface& background = state.background;
    // Runs of 12 every 29 offsets; since 320 = 11 x 29 + 1 they run diagonally.
    std::uint16_t start = 0;
    for (int remaining = 64000; remaining >= 29; remaining -= 29) {
        for (int i = 0; i < 12; ++i) {
            background[static_cast<std::uint16_t>(start + i)] = 224;  // band 7, level 0
        }
        start = static_cast<std::uint16_t>(start + 29);
    }
}

void run_intro(IntroState& state) {
    Machine& machine = *state.machine;
    if (!obtain_memory(state)) {
        machine.end_of_run();  // never draw into a block that was not obtained
        return;
    }
    set_mode_13h(state);
    make_ball_texture(state);
    make_stripes(state);
    load_palette(state);

    launch_music(state);
    if (state.music_error) {
        show_music_error_card(state);
    }

    state.clock_start = machine.tick_word();
    show_title_cards(state);
    start_opening_phase(state);
    run_swarm_scene(state);
    start_credits_phase(state);

    draw_big_text(state, closing_card.row, closing_card.column, closing_card.text,
                  closing_card.colour);
    present_letterbox(state);
    machine.delete_file(song_file_name);
    wait_frames(state, 90);
    machine.end_of_run();
}

}  // namespace luminax
