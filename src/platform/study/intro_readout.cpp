// The intro's numbers at a presentation, and their state-log line.
#include "platform/study/intro_readout.h"

#include <cinttypes>
#include <cstdio>

#include "numbers/wave.h"
#include "scenes/scroller.h"

namespace luminax {

namespace {

// The index of the credit record `line` points at; none for a cursor outside the list.
std::optional<int> credit_index(const std::uint8_t* line) {
    // Steps from record to record with next_credit_line, so only a pointer to the start of a
    // record matches; one into the middle of a record gives none too.
    int index = 0;
    for (const std::uint8_t* record = credit_lines.data();
         record < credit_lines.data() + credit_lines.size(); record = next_credit_line(record)) {
        if (record == line) {
            return index;
        }
        ++index;
    }
    return std::nullopt;
}

// The scene as one word: its name with '-' for a space.
std::string scene_word(Scene scene) {
    std::string word = scene_name(scene);
    for (char& c : word) {
        // Spaces separate the log's columns, so one left inside the name would shift every column
        // after it.
        c = c == ' ' ? '-' : c;
    }
    return word;
}

// The dash holds the column's place, so a line has the same number of fields in every scene.
std::string number_or_dash(bool shown, long long value) {
    return shown ? std::to_string(value) : std::string("-");
}

}  // namespace

IntroReadout read_intro(const IntroState& state, std::uint64_t presentation, std::uint64_t retrace,
                        std::uint16_t tick_word) {
    IntroReadout r;
    r.presentation = presentation;
    r.retrace = retrace;
    r.tick_word = tick_word;
    r.elapsed_ticks = state.elapsed_ticks;
    r.scene = scene_of(state, presentation);
    r.swarm_amplitude = state.swarm.amplitude;
    r.swarm_angle = state.swarm.phase;
    // Taking 64 off gives the texture's top row, which can lie above the screen: a wave row of 100
    // gives 36, one of 20 gives -44.
    r.ball1_row = static_cast<std::int16_t>(wave_row(state, state.blob.ball1_angle) - 64);
    r.ball1_column = state.blob.ball1_column;
    r.ball2_row = state.blob.ball2_row;
    r.ball2_column = state.blob.ball2_column;
    r.scroll_position = state.scroller.position;
    // A null first_line leaves credit_line empty, which the log shows as a dash and the state
    // panel leaves out.
    if (state.scroller.first_line != nullptr) {
        r.credit_line = credit_index(state.scroller.first_line);
    }
    r.random_seed = state.random_seed;
    return r;
}

// lit_swarm is in this list and in that of shows_balls, so its log line fills both groups of
// columns.
bool shows_swarm(Scene scene) {
    return scene == Scene::swarm || scene == Scene::four_tiles || scene == Scene::lit_swarm;
}

bool shows_balls(Scene scene) {
    return scene == Scene::opening || scene == Scene::lit_swarm || scene == Scene::credits;
}

bool shows_scroller(Scene scene) {
    return scene == Scene::credits || scene == Scene::closing;
}

// The names follow the order in which state_log_line writes its 14 fields; a column added in one
// place must be added in the other.
std::string state_log_header() {
    return "# K N tick clock scene amplitude angle ball1_row ball1_column ball2_row "
           "ball2_column scroll line seed";
}

std::string state_log_line(const IntroReadout& r) {
    const bool swarm = shows_swarm(r.scene);
    const bool balls = shows_balls(r.scene);
    const bool scroller = shows_scroller(r.scene);
    char seed[16];
    // Padded to eight hex digits, so a seed of 0x1A2B is written as 00001A2B.
    std::snprintf(seed, sizeof seed, "%08" PRIX32, r.random_seed);
    std::string line = std::to_string(r.presentation) + " " + std::to_string(r.retrace) + " " +
                       std::to_string(r.tick_word) + " " + std::to_string(r.elapsed_ticks) + " " +
                       scene_word(r.scene);
    // In the closing scene, for example, the swarm's and balls' six fields are dashes and the
    // scroll position is a number. Arguments are evaluated before number_or_dash can ignore them,
    // so an empty credit_line is read through value_or.
    for (const std::string& field :
         {number_or_dash(swarm, r.swarm_amplitude), number_or_dash(swarm, r.swarm_angle),
          number_or_dash(balls, r.ball1_row), number_or_dash(balls, r.ball1_column),
          number_or_dash(balls, r.ball2_row), number_or_dash(balls, r.ball2_column),
          number_or_dash(scroller, r.scroll_position),
          number_or_dash(scroller && r.credit_line.has_value(), r.credit_line.value_or(0)),
          std::string(seed)}) {
        line += " " + field;
    }
    return line;
}

}  // namespace luminax
