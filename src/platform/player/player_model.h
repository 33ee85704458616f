// The player's rules as plain arithmetic on retraces, with no thread and no clock of its own:
// every input is an event with the retrace on show and the host's time in nanoseconds, every
// output a decision. The threaded player (player.h) and the front ends ask it; its tests run it
// on tables of cases.
//
// Seeks are held within the run: from --from to --to, and to the last retrace before the end
// at most (a seek to the end shows the closing card). Page Up goes back to the start of the
// scene on show when more than two seconds of it have gone by, else to the start of the one
// before, as video players do. At the retrace --to names the run ends, or with --loop starts
// again at --from; the intro's thread applies that rule, so the end falls on that retrace
// exactly. The timeline shows while paused, for a second after a seek and for two seconds
// after the pointer moves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc/playback_speed.h"
#include "platform/pc/run_measure.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

// The seeks' sizes: 5 s (arrows, the wheel) and 60 s, in whole retraces.
inline constexpr std::int64_t short_seek_retraces =
    static_cast<std::int64_t>(vga::retraces_started_by(5'000'000'000));
inline constexpr std::int64_t long_seek_retraces =
    static_cast<std::int64_t>(vga::retraces_started_by(60'000'000'000));
inline constexpr std::int64_t wheel_seek_retraces = short_seek_retraces;
// Page Up goes to the start of the scene on show once this far into it.
inline constexpr std::uint64_t scene_restart_after_ns = 2'000'000'000;
// How long the timeline stays after a seek, and after the pointer moved.
inline constexpr std::int64_t timeline_after_seek_ns = 1'000'000'000;
inline constexpr std::int64_t timeline_after_pointer_ns = 2'000'000'000;
// The volume's step (9 and 0).
inline constexpr int volume_step = 5;

// What the command line asks of the run.
struct PlayerRules {
    std::uint64_t from = 0;           // the retrace the run is shown from
    std::optional<std::uint64_t> to;  // the run ends (or loops) on reaching this retrace
    bool loop = false;                // start again at the end until halted
    int volume = 100;                 // 0 to 100
};

// What a front end draws as the timeline.
struct TimelineState {
    std::uint64_t position = 0;  // the retrace on show
    std::uint64_t total = 0;     // the retrace the run ends in, with the input so far
    std::array<std::uint64_t, scene_count> scene_starts{};
    std::optional<std::uint64_t> loop_a = std::nullopt;  // the A-B loop's marks (L)
    std::optional<std::uint64_t> loop_b = std::nullopt;
    PlaybackSpeed speed = normal_speed;  // how fast the retraces come ([ and ])
    friend bool operator==(const TimelineState&, const TimelineState&) = default;
};

// What the intro's thread does as retrace `retrace` begins.
enum class AtRetrace { go_on, end, loop };

class PlayerModel {
public:
    explicit PlayerModel(PlayerRules rules);

    const PlayerRules& rules() const { return rules_; }
    // The run with the input so far, as measured: its end and where its scenes begin.
    void set_run(std::uint64_t end_retrace, const std::array<std::uint64_t, scene_count>& starts);
    std::uint64_t end_retrace() const { return end_retrace_; }

    // --- seeks: each returns the retrace to go to, held within the run, and shows the
    // timeline a second from `now_ns` ---
    std::uint64_t held(std::uint64_t retrace) const;
    std::uint64_t seek_to(std::uint64_t retrace, std::int64_t now_ns);
    std::uint64_t seek_by(std::uint64_t position, std::int64_t retraces, std::int64_t now_ns);
    // Page Down (`forward`): the next scene's start; Page Up: see above. None: it stays.
    std::optional<std::uint64_t> seek_to_scene(std::uint64_t position, bool forward,
                                               std::int64_t now_ns);
    // One shown retrace back while paused; none while playing or at the start. A retrace in
    // `missed` (the path's, ascending) was never shown: a seek to it would land where the run
    // is, so the step goes on back past it.
    std::optional<std::uint64_t> step_back(std::uint64_t position, bool paused, std::int64_t now_ns,
                                           const std::vector<std::uint64_t>& missed = {});
    // Home: --from.
    std::uint64_t restart(std::int64_t now_ns) { return seek_to(rules_.from, now_ns); }

    // --- the intro's thread: --to and --loop ---
    AtRetrace at_retrace(std::uint64_t retrace) const;

    // --- volume and mute ---
    // Each returns the level to set: 0 while muted. A change of volume ends a mute.
    int change_volume(int by);
    int toggle_mute();
    int volume() const { return volume_; }
    bool muted() const { return muted_; }
    int level() const { return muted_ ? 0 : volume_; }

    // --- the timeline's stay ---
    void pointer_moved(std::int64_t now_ns);
    bool timeline_shown(bool paused, std::int64_t now_ns) const;
    // Nanoseconds until a shown timeline goes away by itself; -1 when it does not (hidden, or
    // paused).
    std::int64_t timeline_ns_left(bool paused, std::int64_t now_ns) const;
    TimelineState timeline(std::uint64_t position) const;

private:
    void show_timeline_until(std::int64_t until_ns);

    PlayerRules rules_;
    std::uint64_t end_retrace_ = 0;
    std::array<std::uint64_t, scene_count> scene_starts_{};
    int volume_ = 100;
    bool muted_ = false;
    std::int64_t timeline_until_ns_ = 0;
    bool timeline_ever_ = false;  // timeline_until_ns_ has been set
};

}  // namespace luminax
