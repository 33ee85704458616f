// The intro run on the virtual clock in memory, following a session's input: no disk, no
// sound, no outputs. It tells how long the run is and where its scenes begin, and it is how
// the window reaches any retrace exactly (a whole run takes about a tenth of a second).
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/dos_host.h"
#include "platform/pc/session_file.h"
#include "state/intro_state.h"

namespace luminax {

enum class Scene { prompt, titles, opening, swarm, four_tiles, lit_swarm, credits, closing };
inline constexpr int scene_count = 8;
const char* scene_name(Scene scene);

// Which scene a presentation belongs to, told from the intro's state after it. The closing
// card is the run's last presentation and is marked once the run has ended.
class SceneTracker {
public:
    void presented(const IntroState& state, std::uint64_t presentation, std::uint64_t retrace);
    void ended();
    // The retrace of each scene's first presentation; 0 for a scene the run did not show.
    const std::array<std::uint64_t, scene_count>& starts() const { return starts_; }

private:
    std::array<std::uint64_t, scene_count> starts_{};
    std::uint64_t last_retrace_ = 0;
};

struct VirtualRunResult {
    std::uint64_t end_retrace = 0;  // the retrace the run ended in
    std::uint64_t presentations = 0;
    std::array<std::uint64_t, scene_count> scene_starts{};
};

// DOS services for runs that nobody sees: the song goes to the host's own drive in memory,
// and the player "starts" or fails as the session says, without a sound.
class MemoryDosHost : public DosHost {
public:
    explicit MemoryDosHost(bool music_failed);
    bool load_and_execute(const char* path, const ExecBlock& block) override;
    std::uint16_t child_return_code() override { return return_code_; }

    // The player's return code when it starts, and when it fails.
    static constexpr std::uint16_t player_started = 0x0300;
    static constexpr std::uint16_t player_failed = 4;

private:
    bool music_failed_ = false;
    std::uint16_t return_code_ = 0;
};

// The whole run with `session`'s input and nothing more after its last key.
VirtualRunResult run_virtually(const Session& session);

}  // namespace luminax
