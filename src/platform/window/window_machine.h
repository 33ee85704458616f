// The emulated PC behind the window, and the player's controls over it. The intro runs on its
// own thread against it; the window's thread reads finished frames from a FrameMailbox, feeds
// in the keyboard and asks for pauses, steps and seeks.
//
// Video follows the retrace schedule on the host's monotonic clock. Each presentation (and
// any palette change or mode set between presentations) is handed over as a whole frame,
// screen memory plus DAC, so the window can show it at its own rate. The tick word follows
// the retraces the intro has waited for, as on the virtual clock, so that everything the run
// gets from outside is in its Session: the keys, latched at the retrace after they were sent
// (the port holds the last byte sent, so a press and release between two retraces leave only
// the release), and the retraces that a slow frame missed.
//
// A seek to retrace R runs the intro on the virtual clock with the same input up to R, out of
// sight (backwards: from a fresh start), then goes on live from R. Runs after the first keep
// the song file and the player in memory, with the first run's outcome, so they go exactly as
// it did; the song itself is moved to the same song time.
//
// halt() ends the intro from the window's thread without touching the intro itself: from then
// on the machine holds Escape down in the keyboard port and lets every retrace wait return at
// once, so the intro's own rule ends each scene after one frame and each pause after one
// retrace, and run_intro reaches its end within a few frames of computing. Nothing of that
// reaches the window, the observers or the disk: presentations are dropped, a create fails,
// the player does not start. A retrace wait that is under way finishes first (at most one
// frame). A backward seek ends the running intro the same way before it starts again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/pc/dos_host.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/session.h"
#include "platform/pc/session_file.h"
#include "platform/pc/vga.h"
#include "platform/window/frame_mailbox.h"
#include "platform/window/scan_codes.h"
#include "state/intro_state.h"

namespace luminax {

struct WindowRunStats {
    std::uint64_t presentations = 0;
    std::uint64_t retraces = 0;       // retraces elapsed when the run ended
    std::uint64_t late_frames = 0;    // waits that found the retrace after their last one gone
    std::uint64_t retraces_lost = 0;  // the retraces those waits skipped
    std::uint64_t elapsed_ns = 0;     // from the start of the schedule to the end of the run
};

// What the machine starts with besides its clock.
struct WindowMachineSetup {
    std::uint16_t tick_base = 0;  // the BIOS tick word at retrace 0 (--tick-base)
    std::vector<KeyEvent> keys;   // bytes the keyboard port takes at given retraces (--keys)
    DosDrive* drive = nullptr;    // DOS's current directory; nullptr: a fresh one in memory
};

class WindowMachine : public DosHost {
public:
    // The schedule starts now. `sink`, `clock`, `mailbox` and the setup's drive must outlive
    // the machine. `frame_ready` is called on the intro's thread after each hand-over to the
    // mailbox and when the run ends; it must be quick and thread-safe.
    WindowMachine(SongSink& sink, MonotonicClock& clock, FrameMailbox& mailbox,
                  std::function<void()> frame_ready = {}, WindowMachineSetup setup = {});

    // Observers see presentations, retraces and the end on the intro's thread; add them
    // before the intro starts.
    void add_observer(FrameObserver& observer) { observers_.push_back(&observer); }
    // The live song that pauses, seeks and mutes with the picture; none: silence.
    void set_song_control(LiveSongSink* song) { song_ = song; }
    // Pauses, resumes, seeks and passes told on stderr as they take effect (--verbose).
    void set_verbose(bool verbose) { verbose_ = verbose; }
    // Plays `session` instead of the keyboard: its keys, misses and music outcome.
    void replay(const Session& session);

    // --- the intro's side ---
    void set_mode_13h() override;
    std::uint8_t* screen() override { return vga_.screen.data(); }
    void wait_retrace() override;
    void frame_presented() override;
    void dac_write_index(std::uint8_t index) override;
    void dac_write_data(std::uint8_t value) override;
    std::uint16_t tick_word() override;
    std::uint8_t keyboard_port() override;
    FileHandle create_file(const char* name) override;
    bool write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) override;
    bool close_file(FileHandle handle) override;
    void delete_file(const char* name) override;
    bool load_and_execute(const char* path, const ExecBlock& block) override;
    std::uint16_t child_return_code() override;
    // Records the end and returns, so run_intro returns.
    void end_of_run() override;

    // --- the intro thread's loop ---
    // Makes the machine new for the next run_intro: after a backward seek (its target), or
    // for another pass (--loop) from the start with a fresh session.
    void begin_run(const IntroState* state);
    // The last run_intro was ended for a seek back; run it again.
    bool restart_pending() const;
    void begin_next_pass();

    // --- the window's side ---
    // The keyboard sent `bytes`; the port holds the last of them from the next retrace on.
    // Scripted keys play in beside it: whichever came last is in the port.
    void key_sent(const ScanBytes& bytes);
    void halt();
    bool is_halted() const { return halted_.load(); }
    bool ended() const { return ended_.load(); }
    void set_paused(bool paused);
    bool paused() const;
    // One more retrace while paused.
    void step();
    // Goes to retrace `retrace` (0: the start) exactly.
    void seek(std::uint64_t retrace);
    // The retrace on show (the last one begun, while live); safe from any thread.
    std::uint64_t position() const { return shown_retrace_.load(); }
    // The input so far, the path from the start to where the run is.
    Session session() const;
    // Asked once the intro's thread has ended; a halted run counts up to now.
    WindowRunStats stats();

private:
    bool halted() const { return halted_.load() || abandoning_; }
    bool is_virtual() const { return retrace_ < virtual_until_; }
    bool memory_dos() const { return music_failed_.has_value(); }
    void publish(std::uint64_t presentation, std::uint64_t retrace);
    std::uint64_t next_live_retrace();
    // The port takes the last byte sent, if any, from `retrace` on; the session notes it.
    void latch_key(std::uint64_t retrace);
    // The scripted keys due by `retrace` go into the port (and the session).
    void play_script(std::uint64_t retrace);
    void set_port(std::uint64_t retrace, std::uint8_t byte);
    void go_live();
    // True when it waited (paused): the clock then goes on from now.
    bool take_requests(std::unique_lock<std::mutex>& lock);
    void update_song();
    std::int64_t retrace_time_ns(std::uint64_t retrace) const;
    void tell(const char* what);

    FrameMailbox& mailbox_;
    MonotonicClock& clock_;
    std::function<void()> frame_ready_;
    std::vector<KeyEvent> script_;  // --keys, played in beside the keyboard
    KeyCursor keys_;
    std::vector<FrameObserver*> observers_;
    LiveSongSink* song_ = nullptr;
    VgaCard vga_;
    bool unpublished_change_ = false;  // a palette change or mode set since the last hand-over
    WindowRunStats stats_;
    std::int64_t start_ns_ = 0;

    // The run (intro thread). Retrace `anchor_retrace_` began at `anchor_ns_`.
    std::uint64_t retrace_ = 0;
    std::uint64_t presentations_ = 0;
    std::uint64_t logged_ = 0;  // presentations the observers have already seen
    std::vector<std::uint64_t> presented_at_;
    std::uint64_t anchor_retrace_ = 0;
    std::int64_t anchor_ns_ = 0;
    std::uint64_t virtual_until_ = 0;  // retraces before it run at once, unseen
    std::uint64_t follow_until_ = 0;   // retraces up to it take their input from the session
    bool replaying_ = false;
    KeyCursor input_;  // the session followed
    std::uint8_t port_ = 0;
    bool abandoning_ = false;
    bool step_now_ = false;             // the next wait is a step: its retrace begins at once
    std::optional<bool> music_failed_;  // known once the first run launched its player
    std::optional<std::uint64_t> song_started_;  // the retrace this run started the song at
    std::uint16_t return_code_ = 0;
    bool song_playing_ = false;
    bool song_loaded_ = false;  // the player has the song
    const IntroState* state_ = nullptr;
    bool verbose_ = false;
    std::uint64_t pass_ = 1;

    // Shared with the window's thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Session session_;
    bool paused_ = false;
    int steps_ = 0;
    std::optional<std::uint64_t> seek_;
    bool restart_ = false;
    std::atomic<bool> halted_ = false;
    std::atomic<bool> ended_ = false;
    std::atomic<int> pending_key_ = -1;
    std::atomic<std::uint64_t> shown_retrace_ = 0;
};

}  // namespace luminax
