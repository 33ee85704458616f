// The emulated PC behind the browser page, and the page's player. The intro runs on the
// page's own thread as an asynchronous loop: each retrace wait yields to the browser until the
// retrace is due, so input, drawing and sound go on between frames.
//
// Video follows an absolute retrace schedule on performance.now(), anchored anew where a
// pause, a step or a seek leaves it. Each presentation (and a palette change or mode set seen
// at a retrace) becomes a finished RGBA picture that the page shows on its next animation
// frame, at the display's own rate. The tick word follows the retrace, as on the virtual
// clock, so that the session the page records replays exactly.
//
// Seeks are exact: forward, the run goes on out of sight, one retrace a wait, to the target;
// backward, the run starts again from the start and follows the input recorded so far.
//
// The keyboard port holds the last byte the keyboard sent, as port 60h does; bytes sent
// between two retraces reach it at the next one. A tap (make, then release) puts the make code
// there at the next retrace and the release one retrace later.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc/dos_host.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/retrace_schedule.h"
#include "platform/pc/session_file.h"
#include "platform/pc/vga.h"

namespace luminax {

// performance.now(), and sleeps that hand the thread back to the browser.
class BrowserClock : public MonotonicClock {
public:
    std::int64_t now_ns() override;
    void sleep_until_ns(std::int64_t deadline_ns) override;
};

struct WebRunStats {
    std::uint64_t presentations = 0;
    std::uint64_t retraces = 0;          // retraces elapsed (when the run ended, or now)
    std::uint64_t late_frames = 0;       // waits that found the retrace after their last one gone
    std::uint64_t retraces_lost = 0;     // the retraces those waits skipped
    std::uint64_t longest_frame_ns = 0;  // the longest time from a retrace to the next wait
};

// Called after each hand-over: `presentation` is 0 for a palette change or mode set.
using FrameHandler = void (*)(std::uint64_t presentation, std::uint64_t retrace);
// Called when the run goes live at `retrace` after a seek; `song_ns` is the song's position
// then (none: the song has not started).
using SeekHandler = void (*)(std::uint64_t retrace, std::optional<std::uint64_t> song_ns);

class WebMachine : public DosHost {
public:
    // The schedule starts now; `sink` and `clock` must outlive the machine.
    WebMachine(SongSink& sink, MonotonicClock& clock, FrameHandler on_frame,
               SeekHandler on_seek = nullptr);

    void set_mode_13h() override;
    std::uint8_t* screen() override { return vga_.screen.data(); }
    void wait_retrace() override;
    void frame_presented() override;
    void dac_write_index(std::uint8_t index) override { vga_.dac.write_index(index); }
    void dac_write_data(std::uint8_t value) override;
    std::uint16_t tick_word() override;
    std::uint8_t keyboard_port() override;
    // The player waits for the page's synthesizer; that wait is not a frame's work. A run
    // after a backward seek is told what the first launch told.
    bool load_and_execute(const char* path, const ExecBlock& block) override;
    std::uint16_t child_return_code() override;
    void end_of_run() override;

    // --- the page's side ---
    // Sees each presentation once, in order (a backward seek rewinds it first), live or not.
    void add_observer(FrameObserver& observer) { observers_.push_back(&observer); }
    // Before each run of the intro: back to retrace 0.
    void begin_run();
    // A backward seek wants the intro to run again from the start.
    bool restart_pending() const { return restart_; }
    // Plays `session` from the start (its keys, missed retraces and tick base); the page's
    // keys are not taken meanwhile.
    void replay(const Session& session);

    void key_sent(std::uint8_t byte);
    void key_tapped(std::uint8_t make, std::uint8_t release);
    void set_paused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    void step();  // one retrace more, while paused
    void seek(std::uint64_t retrace);
    bool seeking() const { return virtual_until_ > retrace_ || restart_; }
    // The retrace on show.
    std::uint64_t position() const { return retrace_; }
    // The input so far; a run quit before its end stops after the presentations shown.
    Session session() const;

    // 320 x 200 RGBA pixels of the last hand-over.
    const std::uint8_t* picture() const { return picture_.data(); }
    bool ended() const { return ended_; }
    WebRunStats stats();

private:
    bool is_virtual() const { return retrace_ < virtual_until_; }
    void publish(std::uint64_t presentation, std::uint64_t retrace);
    void go_live();
    std::uint64_t next_live_retrace();
    void latch_keys(std::uint64_t retrace);
    void set_port(std::uint64_t retrace, std::uint8_t byte);

    MonotonicClock& clock_;
    FrameHandler on_frame_;
    SeekHandler on_seek_;
    VgaCard vga_;
    std::array<std::uint8_t, screen_bytes * 4> picture_{};
    bool unpublished_change_ = false;

    Session session_;  // what the run got so far
    std::optional<SessionInput> input_;
    std::uint64_t follow_until_ = 0;  // retraces up to here take their input from session_
    bool replaying_ = false;
    std::uint64_t retrace_ = 0;
    std::uint64_t presentations_ = 0;
    std::uint64_t virtual_until_ = 0;
    bool restart_ = false;
    bool paused_ = false;
    int steps_ = 0;
    std::int64_t anchor_ns_ = 0;
    std::uint64_t anchor_retrace_ = 0;
    std::uint8_t port_ = 0;
    std::optional<std::uint8_t> pending_;       // sent since the last retrace
    std::optional<std::uint8_t> tap_release_;   // for the retrace after the next
    std::optional<std::uint8_t> release_next_;  // for the next retrace
    std::optional<bool> music_failed_;          // as the first launch told
    std::optional<std::uint64_t> song_started_;
    std::uint16_t return_code_ = 0;
    std::vector<FrameObserver*> observers_;
    std::vector<std::uint64_t> presented_at_;  // this run's presentations' retraces
    std::uint64_t logged_ = 0;                 // presentations the observers have seen

    std::int64_t woke_ns_ = 0;  // when the last retrace wait returned
    WebRunStats stats_;
    bool ended_ = false;
};

}  // namespace luminax
