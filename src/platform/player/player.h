// The player: the intro on the emulated PC's real-time clock, with pause, step, seek, loop,
// volume and the timeline's state, for any front end (it knows no window library). The intro
// runs on a thread of its own in run(); every other method is for the front end's thread.
// Its rules are the model's (player_model.h); this class only holds the threads to them.
//
// A seek to retrace R ends the running intro (the PC is halted, so it runs out unseen) and
// starts it again on a fresh PC that follows the input so far up to where the run was (or up
// to R, backwards), runs out of sight to R on the virtual clock and goes on live from there: a
// whole run takes about a tenth of a second. Runs after the first keep the song file in
// memory and the player's first answer (player_song.h), so they go exactly as it did; the
// song is moved to the same song time. The outputs see every presentation once, in order
// (player_feed.h).
//
// Pausing holds the clock at the retrace on show; a step lets one retrace begin at once; both
// take the keyboard's bytes as a live retrace does. Every wait sleeps in short slices, so a
// halt or a seek takes effect within a few milliseconds whatever the clock or the session
// holds. --to and --loop are applied on the intro's thread as the retrace they name begins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/emulated_pc.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/key_press.h"
#include "platform/pc/playback_speed.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/run_measure.h"
#include "platform/pc/session.h"
#include "platform/player/player_feed.h"
#include "platform/player/player_keys.h"
#include "platform/player/player_model.h"
#include "platform/player/player_song.h"
#include "platform/study/study_controls.h"

namespace luminax {

struct PlayerSetup {
    PcSetup pc;                       // the tick base, the scripted keys (--keys), DOS's drive
    std::optional<Session> replay;    // follow this session instead of the keyboard
    std::uint64_t from = 0;           // the retrace the run is shown from
    std::optional<std::uint64_t> to;  // the run ends (or loops) on reaching this retrace
    bool loop = false;                // start again at the end until halted
    // At the end (or --to) the run holds its last frame, paused, until a seek or a resume
    // plays again or it is halted (--keep-open). Not with shares_thread.
    bool keep_open = false;
    bool plain_keys = false;  // live keys as sent, Escape unshaped (key_press.h)
    int volume = 100;         // 0 to 100
    // How fast the retraces come on the host's clock; the intro sees the same run.
    PlaybackSpeed speed = normal_speed;
    // Pauses, resumes, seeks and passes told on stderr as they take effect (--verbose).
    bool verbose = false;
    // The front end runs on the intro's thread (the page, whose waits hand the thread back to
    // the browser): a pause waits in short sleeps on the host's clock, not on another thread.
    bool shares_thread = false;
};

struct PassStats {
    std::uint64_t presentations = 0;  // shown live in the pass
    std::uint64_t retraces = 0;       // the retrace the pass ended in (or is in)
};

struct PlayerStats {
    std::uint64_t presentations = 0;  // shown live, every pass
    std::uint64_t retraces = 0;       // where the last pass ended (or is)
    std::uint64_t late_frames = 0;    // live waits that found the retrace after their last gone
    std::uint64_t retraces_lost = 0;  // the retraces those waits skipped
    std::uint64_t elapsed_ns = 0;     // from the player's start to the end of the run
    std::vector<PassStats> passes;    // each pass, the last one so far
};

class Player {
public:
    // The clock starts now. `clock` and `sink` (the first run's song player) must outlive the
    // player.
    Player(MonotonicClock& clock, SongSink& sink, PlayerSetup setup);
    ~Player();

    // Outputs and screens (player_feed.h), called on the intro's thread; add them before run().
    void add_output(FrameObserver& output) { feed_.add_output(output); }
    void add_screen(FrameObserver& screen) { feed_.add_screen(screen); }
    // The live song that pauses, seeks and mutes with the picture; none: silence.
    void set_song(LiveSongSink* song);

    // --- the intro's thread ---
    // Runs the intro, its seeks and passes, until it ends (the last pass), reaches --to
    // without --loop, or is halted. Called again after the end, it goes on from a seek asked
    // since (or from --from).
    void run();

    // --- the front end's thread ---
    // The keyboard sent `byte`: the port takes it, shaped (key_press.h), from the next live
    // retrace on (not while replaying).
    void key_sent(std::uint8_t byte);
    void halt();
    bool halted() const { return halted_.load(); }
    bool ended() const { return feed_.ended(); }
    // The run stopped at --to (without --loop).
    bool reached_the_end() const { return reached_to_.load(); }
    void set_paused(bool paused);
    void toggle_pause() { set_paused(!paused()); }
    bool paused() const;
    // One more retrace while paused; pauses when playing.
    void step();
    // Goes to retrace `retrace` exactly, as asked.
    void seek(std::uint64_t retrace);
    // The model's seeks (player_model.h), held within the run; each shows the timeline a
    // while and returns the retrace it goes to (none: it stays).
    std::uint64_t seek_to(std::uint64_t retrace);
    std::uint64_t seek_by(std::int64_t retraces);
    std::optional<std::uint64_t> seek_to_scene(bool forward);
    std::optional<std::uint64_t> step_back();
    // The volume by `by` percent (0 to 100), and mute; each returns the new level as words.
    std::string change_volume(int by);
    std::string toggle_mute();
    int volume() const { return model_.volume(); }
    bool muted() const { return model_.muted(); }
    // There is a song whose volume can be set.
    bool has_sound() const { return song_.live() != nullptr && !session().music_failed; }
    // Why the song did not start, once its start has failed (none: it started, or not yet).
    std::optional<std::string> sound_failure() const { return song_.failure(); }
    // The retrace on show (the last one begun, while live).
    std::uint64_t position() const { return shown_retrace_.load(); }
    // The input so far: the path from the start to where the run is.
    Session session() const;
    // Asked once the intro's thread has ended; a halted run counts up to now.
    PlayerStats stats() const;
    // The longest time from a live wait's return to the next wait, rests left out.
    std::uint64_t longest_busy_ns() const { return real_->longest_busy_ns(); }
    // The run (with the input so far) measured: its end, the song's and the scenes' starts.
    const RunMeasure& marks();

    // --- the study keys (study_controls.h) ---
    // The retraces come at `speed` from the one under way on, the song at the same tempo.
    void set_speed(PlaybackSpeed speed);
    PlaybackSpeed speed() const;
    // [, ] or Backspace (slower, faster, speed_of_one): the step below (held at 1/8), the step
    // above (held at 2) or 1, set as set_speed sets it; returns the speed now. Any other action
    // leaves the speed as it is.
    PlaybackSpeed step_speed(PlayerAction action);
    // L at the position on show; as retrace B begins, the intro's thread goes back to A.
    LoopPress press_loop();
    AbLoop loop() const;
    // The intro's state in the run under way, for the screens' on_presented on the intro's
    // thread (the views and the state panel); nullptr between runs.
    const IntroState* intro() const { return intro_; }

    // The pointer moved over the picture: the timeline shows for two seconds.
    void pointer_moved() { model_.pointer_moved(host_clock_.now_ns()); }
    // The timeline to draw now, or nullptr: while paused, for a second after a seek and for
    // two seconds after the pointer moved.
    const TimelineState* timeline();
    // What the timeline shows (the position, the run, the loop's marks and the speed), shown
    // or not.
    TimelineState timeline_state();
    // The timeline came or went, or its position moved, since the last call.
    bool timeline_changed();
    // How long the front end may sleep so that a timeline goes away on time.
    int wake_within_ms(int longest) const;

private:
    class Sleeper;
    class Clock;
    class LiveKeys;

    // The wait begun after `retrace`; `due`: the retrace the path so far says it ends in.
    std::uint64_t next_retrace(std::uint64_t retrace, std::optional<std::uint64_t> due);
    // Takes seeks, pauses and steps; true when the next wait is a step.
    bool take_requests(std::uint64_t retrace);
    void restart_for(std::uint64_t target, std::uint64_t retrace);
    // --to reached: a pass of --loop begins, or the run stops here.
    void at_the_end(std::uint64_t retrace);
    // --keep-open: holds the end until a seek or a resume (true: the run goes on from it) or
    // a halt.
    bool hold_the_end();
    void go_live(std::uint64_t retrace);
    // The A-B loop's rule as retrace `retrace` begins live: true when the run goes back to A.
    bool loops_back(std::uint64_t retrace);
    void ending(std::uint64_t retrace);
    // A pass ended in `retrace`: its figures go to the statistics.
    void count_pass(std::uint64_t retrace);
    bool song_may_play() const;
    void tell(const char* what, std::uint64_t retrace);
    bool interrupted() const { return halted_.load() || seek_asked_.load(); }
    std::unique_ptr<EmulatedPc> make_pc();
    void measure_input();
    std::string apply_volume();

    MonotonicClock& host_clock_;
    PlayerSetup setup_;
    std::unique_ptr<Sleeper> sleeper_;
    std::unique_ptr<RealTimeClock> real_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<LiveKeys> live_keys_;
    PlayerSong song_;
    PlayerFeed feed_;
    std::int64_t start_ns_ = 0;

    // The run (intro thread).
    Session follow_;                    // the input followed up to follow_until_
    std::uint64_t follow_until_ = 0;    // retraces up to it come from follow_
    std::uint64_t target_ = 0;          // retraces before it run at once, unseen
    std::optional<bool> music_failed_;  // known once the first run started its player
    bool new_pass_ = false;             // --to with --loop: the run starts again at --from
    bool keys_open_ = false;            // the retrace begun takes what the keyboard sent
    // A seek's target is going live: its retrace begins on the PC once go_live returns.
    bool going_live_ = false;
    PlayerStats stats_;
    std::uint64_t presented_before_pass_ = 0;

    // Shared with the front end's thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<EmulatedPc> pc_;
    bool paused_ = false;
    int steps_ = 0;
    std::optional<std::uint64_t> seek_;
    std::atomic<bool> seek_asked_ = false;  // seek_ is set: a wait under way ends
    bool restart_ = false;
    std::atomic<bool> halted_ = false;
    std::atomic<bool> reached_to_ = false;
    KeyPress keys_;  // the live keyboard, shaped
    std::atomic<std::uint64_t> shown_retrace_ = 0;
    PlaybackSpeed speed_ = normal_speed;
    bool speed_changed_ = false;  // the intro's thread has yet to give the clock speed_
    AbLoop loop_;
    std::uint64_t loop_previous_ = 0;  // the live retrace before (the intro's thread)
    const IntroState* intro_ = nullptr;

    // The front end's thread only.
    PlayerModel model_;
    bool measured_ = false;
    Session measured_session_;
    RunMeasure marks_;
    TimelineState view_;
    bool was_wanted_ = false;
    std::uint64_t was_at_ = 0;
};

}  // namespace luminax
