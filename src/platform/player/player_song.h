// The song that follows the player. Every run's PC gets the first run's answer again (a
// replaying sink), so a seek or a loop goes as the first run did; the live song is loaded
// once, sounds only while the picture plays, and is moved to the song time of a seek's target.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/replaying_song_sink.h"
#include "platform/pc/resident_player.h"

namespace luminax {

class PlayerSong : public SongSink {
public:
    // `first`: the first run's song player. `known`: a replayed session's answer. `may_play`
    // tells, on the intro's thread, whether the picture plays live now (not paused, halted
    // or on the way to a seek's target); `at_target`: whether the run is at or past it.
    PlayerSong(SongSink& first, std::optional<bool> known, std::function<bool()> may_play,
               std::function<bool()> at_target);

    // The live song that pauses, seeks and mutes with the picture; none: silence.
    void set_live(LiveSongSink* live) { live_ = live; }
    LiveSongSink* live() const { return live_; }

    // --- the intro's thread ---
    bool start_song(std::vector<std::uint8_t> song, std::string& why) override;
    // A run begins: its player has not started the song yet.
    void begin_run() { started_ = false; }
    // The run went live at `retrace`; the song started at `song_start` (none: not yet).
    void went_live(std::uint64_t retrace, std::optional<std::uint64_t> song_start);
    // Pauses or plays the live song as the picture does now.
    void update();
    // Where the live song is, in MIDI ticks; -1 when none plays.
    int tick() const { return live_ != nullptr ? live_.load()->song_tick() : -1; }

    // --- any thread ---
    // Why the song did not start, once its start has failed (none: it started, or not yet).
    std::optional<std::string> failure() const;

private:
    void tell_failure(const std::string& why);

    ReplayingSongSink replaying_;
    std::function<bool()> may_play_;
    std::function<bool()> at_target_;
    std::atomic<LiveSongSink*> live_ = nullptr;  // the front end asks whether there is one
    bool loaded_ = false;                        // the live song has the song
    bool playing_ = false;                       // the live song sounds
    bool started_ = false;                       // this run's player started the song
    std::string failure_;                        // written once, before the flag
    std::atomic<bool> failed_ = false;
};

}  // namespace luminax
