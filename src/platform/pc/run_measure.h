// A run measured on the virtual clock, out of sight: where it ends, where the song starts and
// where each scene begins. A whole run takes about a tenth of a second, so the player measures
// the input it has whenever it changes (for its timeline and its seeks), and the video export
// measures the run before it lays out the sound.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/pc/emulated_pc.h"
#include "state/intro_state.h"

namespace luminax {

enum class Scene { prompt, titles, opening, swarm, four_tiles, lit_swarm, credits, closing };
inline constexpr int scene_count = 8;
const char* scene_name(Scene scene);
// The scene of presentation `presentation`, told from the intro's state right after it; the
// closing card reads as the credits (only the run's end tells it apart).
Scene scene_of(const IntroState& state, std::uint64_t presentation);

// Which scene a presentation belongs to, told from the intro's state after it. The closing
// card is the run's last presentation and is marked once the run has ended.
class SceneTracker : public FrameObserver {
public:
    explicit SceneTracker(const IntroState& state) : state_(state) {}
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    void on_end(std::uint64_t retrace, const std::uint8_t* screen,
                const Palette6& palette) override;
    // The retrace of each scene's first presentation; 0 for a scene the run did not show.
    const std::array<std::uint64_t, scene_count>& starts() const { return starts_; }

private:
    const IntroState& state_;
    std::array<std::uint64_t, scene_count> starts_{};
    std::uint64_t last_retrace_ = 0;
};

// The scene on show at `retrace`: the last one begun by then (none before the first).
std::optional<Scene> scene_at(const std::array<std::uint64_t, scene_count>& starts,
                              std::uint64_t retrace);
// The start of the next scene after `retrace` (`forward`), or of the scene before the one on
// show; none past the last or before the first.
std::optional<std::uint64_t> scene_start_beside(
    const std::array<std::uint64_t, scene_count>& starts, std::uint64_t retrace, bool forward);

struct RunMeasure {
    std::uint64_t end_retrace = 0;  // the retrace the run ended in (or was quit in)
    std::uint64_t presentations = 0;
    bool ended = false;                       // it came to its end (not quit)
    std::optional<std::uint64_t> song_start;  // the retrace the player started the song at
    std::array<std::uint64_t, scene_count> scene_starts{};
};

// The whole run with `session`'s input, in memory and silent; the player starts or fails as
// the session says.
RunMeasure measure(const Session& session);
// The same with `setup`'s drive and a player that plays into `sink`, which tells whether the
// song starts.
RunMeasure measure(const PcSetup& setup, SongSink& sink);

}  // namespace luminax
