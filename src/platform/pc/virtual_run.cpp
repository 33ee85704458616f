// The run in memory on the virtual clock, and the scenes told from the intro's state.
#include "platform/pc/virtual_run.h"

#include <cstring>
#include <memory>

#include "driver/driver.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/vga.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

namespace {

// The ticks at which the swarm turns to four tiles and to the lit swarm.
constexpr std::uint16_t four_tiles_tick = 590;
constexpr std::uint16_t lit_swarm_tick = 765;
// Compared with the state's blob_scene_limit to recognise the credits; unlike the two values
// above, it is not compared with the elapsed ticks.
constexpr std::uint16_t credits_limit = 1535;

// Shared by all MemoryDosHost objects. It cannot be a member of that class, since the DosHost
// constructor takes it before the members of a derived class exist.
SilentSongSink memory_sink;

// Compares with a freshly made SwarmState, so a change in any one of the four fields counts as
// begun. This relies on the run starting from those same defaults.
bool swarm_has_begun(const SwarmState& swarm) {
    const SwarmState untouched;
    return swarm.amplitude != untouched.amplitude || swarm.phase != untouched.phase ||
           swarm.amplitude_countdown != untouched.amplitude_countdown ||
           swarm.phase_countdown != untouched.phase_countdown;
}

// The order of the tests decides: the credits win over a swarm whose fields have changed. Once the
// swarm has begun, tick 589 gives swarm, 590 four tiles and 765 lit swarm. The closing scene is
// never returned; SceneTracker::ended marks it.
Scene scene_of(const IntroState& state, std::uint64_t presentation) {
    if (presentation == 1 || (presentation == 2 && state.music_error)) {
        return Scene::prompt;  // the prompt, and the error card when the music failed
    }
    if (state.blob_scene_limit == credits_limit) {
        return Scene::credits;
    }
    if (swarm_has_begun(state.swarm)) {
        if (state.elapsed_ticks >= lit_swarm_tick) {
            return Scene::lit_swarm;
        }
        return state.elapsed_ticks >= four_tiles_tick ? Scene::four_tiles : Scene::swarm;
    }
    return state.text_target == SurfaceId::background ? Scene::opening : Scene::titles;
}

// A machine whose time is just a retrace number, moved on by wait_retrace without any real
// waiting. It keeps references to the session and the tracker, so both must outlive it, and
// set_state must come before the first presentation.
class VirtualMachine : public MemoryDosHost {
public:
    VirtualMachine(const Session& session, SceneTracker& tracker)
        : MemoryDosHost(session.music_failed),
          session_(session),
          input_(session),
          tracker_(tracker) {}

    void set_state(const IntroState* state) { state_ = state; }
    void set_mode_13h() override { vga_.set_mode_13h(); }
    std::uint8_t* screen() override { return vga_.screen.data(); }
    void wait_retrace() override { retrace_ = input_.advance(retrace_); }
    // Counted before the call, so the first presentation is number 1, as scene_of expects.
    void frame_presented() override { tracker_.presented(*state_, ++presentations_, retrace_); }
    void dac_write_index(std::uint8_t index) override { vga_.dac.write_index(index); }
    void dac_write_data(std::uint8_t value) override { vga_.dac.write_data(value); }
    std::uint16_t tick_word() override {
        // The cast wraps the sum to 16 bits: with a base of 65535, retrace 4 is one tick on and
        // reads 0.
        return static_cast<std::uint16_t>(session_.tick_base + vga::ticks_at_retrace(retrace_));
    }
    std::uint8_t keyboard_port() override { return input_.port(); }
    void end_of_run() override {
        if (!ended_) {
            ended_ = true;
            tracker_.ended();
        }
    }

    std::uint64_t retrace() const { return retrace_; }
    std::uint64_t presentations() const { return presentations_; }

private:
    const Session& session_;
    SessionInput input_;
    SceneTracker& tracker_;
    const IntroState* state_ = nullptr;
    VgaCard vga_;
    std::uint64_t retrace_ = 0;
    std::uint64_t presentations_ = 0;
    bool ended_ = false;
};

}  // namespace

const char* scene_name(Scene scene) {
    switch (scene) {
        case Scene::prompt:
            return "prompt";
        case Scene::titles:
            return "titles";
        case Scene::opening:
            return "opening";
        case Scene::swarm:
            return "swarm";
        case Scene::four_tiles:
            return "four tiles";
        case Scene::lit_swarm:
            return "lit swarm";
        case Scene::credits:
            return "credits";
        case Scene::closing:
            return "closing";
    }
    return "?";
}

void SceneTracker::presented(const IntroState& state, std::uint64_t presentation,
                             std::uint64_t retrace) {
    const auto index = static_cast<std::size_t>(scene_of(state, presentation));
    // Zero means not shown yet, so only a scene's first presentation sets its entry.
    if (starts_[index] == 0) {
        starts_[index] = retrace;
    }
    last_retrace_ = retrace;
}

// Reuses the retrace of the last presentation, which has also been counted for the scene that
// scene_of gave it. Without any presentation the entry stays 0.
void SceneTracker::ended() {
    starts_[static_cast<std::size_t>(Scene::closing)] = last_retrace_;
}

MemoryDosHost::MemoryDosHost(bool music_failed)
    : DosHost(memory_sink, nullptr, true), music_failed_(music_failed) {}

// A failing player still counts as executed: the result is true and the failure shows only in
// child_return_code. Any other path gives false and leaves the return code as it was.
bool MemoryDosHost::load_and_execute(const char* path, const ExecBlock& /*block*/) {
    if (std::strcmp(path, resident_player_path) != 0) {
        return false;
    }
    return_code_ = music_failed_ ? player_failed : player_started;
    return true;
}

VirtualRunResult run_virtually(const Session& session) {
    SceneTracker tracker;
    VirtualMachine machine(session, tracker);
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    // Must precede run_intro, because frame_presented dereferences this pointer.
    machine.set_state(state.get());
    run_intro(*state);
    VirtualRunResult result;
    result.end_retrace = machine.retrace();
    result.presentations = machine.presentations();
    result.scene_starts = tracker.starts();
    return result;
}

}  // namespace luminax
