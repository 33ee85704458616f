// The live song kept in step with the player's runs.
#include "platform/player/player_song.h"

#include <cstdio>
#include <utility>

#include "platform/pc/vga_timing.h"

namespace luminax {

// Answers each run's song start through replaying_ and steers the live song beside it. start_song
// hands the song over or rewinds it, went_live moves it to the time the run has reached, and
// update pauses or resumes it. playing_ holds the last state asked for, so set_paused is called
// only on a change. begin_run has to clear started_ before each run, or update could let the song
// sound before that run has started it.
PlayerSong::PlayerSong(SongSink& first, std::optional<bool> known, std::function<bool()> may_play,
                       std::function<bool()> at_target)
    : replaying_(known ? ReplayingSongSink(*known, "the replayed run had no music")
                       : ReplayingSongSink(first)),
      may_play_(std::move(may_play)),
      at_target_(std::move(at_target)) {}

bool PlayerSong::start_song(std::vector<std::uint8_t> song, std::string& why) {
    // Read before replaying_.start_song, which may settle the answer.
    const bool first = !replaying_.answer();
    // A replay: the live song had not been handed the song yet.
    const bool load = !first && live_ != nullptr && !loaded_;
    // Copied only when it is to be loaded below, because the next line moves the song away.
    std::vector<std::uint8_t> kept = load ? song : std::vector<std::uint8_t>();
    const bool started = replaying_.start_song(std::move(song), why);
    if (first) {
        if (started && live_ != nullptr) {
            loaded_ = true;
            playing_ = true;
        }
        if (!started) {
            tell_failure(why);
        }
    } else {
        if (load) {
            std::string failed;
            loaded_ = true;
            if (!live_.load()->start_song(std::move(kept), failed)) {
                std::fprintf(stderr, "luminax: no music: %s\n", failed.c_str());
                tell_failure(failed);
                live_ = nullptr;
            } else {
                playing_ = true;
            }
        }
        // Short of a seek's target the position is left alone, since went_live sets it on arrival.
        if (live_ != nullptr && at_target_()) {
            live_.load()->seek_to(0);
        }
    }
    started_ = started;
    update();  // on the way to a seek's target the song waits there
    return started;
}

void PlayerSong::went_live(std::uint64_t retrace, std::optional<std::uint64_t> song_start) {
    if (live_ != nullptr && started_ && song_start) {
        live_.load()->seek_to(vga::retrace_start_ns(retrace) - vga::retrace_start_ns(*song_start));
    }
    update();
}

void PlayerSong::update() {
    if (live_ == nullptr) {
        return;
    }
    const bool play = started_ && may_play_();
    if (play != playing_) {
        live_.load()->set_paused(!play);
        playing_ = play;
    }
}

void PlayerSong::tell_failure(const std::string& why) {
    if (!failed_.load()) {
        // The string is complete before the flag goes up, so failure() can read it without a lock;
        // later failures are dropped to keep it unchanged.
        failure_ = why;
        failed_.store(true);
    }
}

std::optional<std::string> PlayerSong::failure() const {
    if (!failed_.load()) {
        return std::nullopt;
    }
    return failure_;
}

}  // namespace luminax
