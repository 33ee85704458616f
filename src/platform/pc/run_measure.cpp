// The run on the virtual clock in memory, and the scenes told from the intro's state.
#include "platform/pc/run_measure.h"

#include <memory>

#include "driver/driver.h"
#include "scenes/scenes.h"

namespace luminax {

namespace {

// Runs the intro on an emulated PC and notes where it ends, where the song starts and at which
// retrace each scene first shows. measure attaches a SceneTracker to the machine, and the tracker
// asks scene_of after each presentation which scene the intro's state stands for. The resulting
// array of starts, in which 0 means not shown, is what scene_at and scene_start_beside search.
bool swarm_has_begun(const SwarmState& swarm) {
    // A fresh state is the reference, so the test follows the initial values of SwarmState; one
    // changed field is enough.
    const SwarmState untouched;
    return swarm.amplitude != untouched.amplitude || swarm.phase != untouched.phase ||
           swarm.amplitude_countdown != untouched.amplitude_countdown ||
           swarm.phase_countdown != untouched.phase_countdown;
}

}  // namespace

Scene scene_of(const IntroState& state, std::uint64_t presentation) {
    if (presentation == 1 || (presentation == 2 && state.music_error)) {
        return Scene::prompt;  // the prompt, and the error card when the music failed
    }
    // Tested before the swarm, so a swarm state that is still changed does not hide the credits.
    if (state.blob_scene_limit == credits_until_ticks) {
        return Scene::credits;
    }
    if (swarm_has_begun(state.swarm)) {
        // Tested before the four tiles, so the lit swarm wins once both limits are reached.
        if (state.elapsed_ticks >= lit_swarm_from_ticks) {
            return Scene::lit_swarm;
        }
        return state.elapsed_ticks >= four_tiles_from_ticks ? Scene::four_tiles : Scene::swarm;
    }
    return state.text_target == SurfaceId::background ? Scene::opening : Scene::titles;
}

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

std::optional<Scene> scene_at(const std::array<std::uint64_t, scene_count>& starts,
                              std::uint64_t retrace) {
    std::optional<Scene> on_show;
    std::uint64_t latest = 0;
    for (int i = 0; i < scene_count; ++i) {
        const std::uint64_t start = starts[static_cast<std::size_t>(i)];
        // Starts need not rise in enum order: with prompt 1, titles 100 and opening 40, retrace
        // 120 gives titles. On a tie the later enum value wins, so a closing card that shares the
        // credits' start reads as closing.
        if (start != 0 && start <= retrace && start >= latest) {
            latest = start;
            on_show = static_cast<Scene>(i);
        }
    }
    return on_show;
}

std::optional<std::uint64_t> scene_start_beside(
    const std::array<std::uint64_t, scene_count>& starts, std::uint64_t retrace, bool forward) {
    std::optional<std::uint64_t> found;
    // Backwards: the scene before the one on show, so the start of the one on show is skipped.
    const std::optional<Scene> on_show = scene_at(starts, retrace);
    // With no scene on show this stays 0, and since no start is below 0 the backward search finds
    // nothing.
    const std::uint64_t own_start =
        on_show ? starts[static_cast<std::size_t>(*on_show)] : std::uint64_t{0};
    for (const std::uint64_t start : starts) {
        if (start == 0) {
            continue;
        }
        // With starts 1, 40 and 100 at retrace 60, forward gives 100; backward gives 1, because 40
        // belongs to the scene on show.
        if (forward && start > retrace && (!found || start < *found)) {
            found = start;
        } else if (!forward && start < own_start && (!found || start > *found)) {
            found = start;
        }
    }
    return found;
}

void SceneTracker::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                                const std::uint8_t* /*screen*/, const Palette6& /*palette*/) {
    const auto index = static_cast<std::size_t>(scene_of(state_, presentation));
    // Only the first presentation of a scene sets its start; a later return to the scene leaves
    // it.
    if (starts_[index] == 0) {
        starts_[index] = retrace;
    }
    last_retrace_ = retrace;
}

void SceneTracker::on_end(std::uint64_t /*retrace*/, const std::uint8_t* /*screen*/,
                          const Palette6& /*palette*/) {
    // The closing card was the last presentation, so its start is that presentation's retrace, not
    // the one the run ended in.
    starts_[static_cast<std::size_t>(Scene::closing)] = last_retrace_;
}

RunMeasure measure(const PcSetup& setup, SongSink& sink) {
    auto state = std::make_unique<IntroState>();
    EmulatedPc machine(sink, setup);
    SceneTracker tracker(*state);
    // The observer and the state's machine pointer must both be in place before run_intro, or the
    // first presentations would go unrecorded.
    machine.add_observer(tracker);
    state->machine = &machine;
    run_intro(*state);
    RunMeasure result;
    result.end_retrace = machine.retrace();
    result.presentations = machine.presentations();
    result.ended = machine.ended();
    result.song_start = machine.song_start();
    result.scene_starts = tracker.starts();
    return result;
}

RunMeasure measure(const Session& session) {
    SilentSongSink silence;
    PcSetup setup;
    setup.session = session;
    setup.quiet = true;
    return measure(setup, silence);
}

}  // namespace luminax
