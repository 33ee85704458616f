// The clock, the Escape test and the counted pause. They read the machine directly (tick word,
// keyboard port, retrace wait), as the original polled the BIOS data area, port 60h and 3DAh.
#include "state/pacing.h"

namespace luminax {

namespace {

constexpr std::uint8_t escape_make_code = 0x01;

}  // namespace

void update_clock(IntroState& state) {
    state.elapsed_ticks =
        static_cast<std::uint16_t>(state.machine->tick_word() - state.clock_start);
}

bool escape_pressed(IntroState& state) {
    return state.machine->keyboard_port() == escape_make_code;
}

void wait_frames(IntroState& state, std::uint16_t retraces) {
    do {
        state.machine->wait_retrace();  // the display's retrace wait is the machine's own
        if (escape_pressed(state)) {
            return;
        }
    } while (--retraces != 0);
}

}  // namespace luminax
