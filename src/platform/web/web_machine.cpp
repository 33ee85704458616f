// The browser's machine: the retrace schedule on performance.now(), pause, step and seek,
// the session it records, and the hand-over of finished pictures to the page.
#include "platform/web/web_machine.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/pc/resident_player.h"
#include "platform/pc/vga_timing.h"
#include "platform/pc/virtual_run.h"

namespace luminax {

namespace {

// Runs the intro retrace by retrace: wait_retrace picks the next one from recorded input, by plain
// counting or from the clock, and frame_presented numbers what is shown there. Comparing retrace_
// with follow_until_ decides where input comes from, and with virtual_until_ whether the run is
// out of sight. Live input goes into session_, which a backward seek cuts and the next run
// follows. Meanwhile restart_ turns the old run's waits and presentations into no-ops until
// begin_run clears it.
constexpr std::uint8_t escape_make_code = 0x01;
constexpr std::int64_t pause_poll_ns = 10'000'000;

}  // namespace

std::int64_t BrowserClock::now_ns() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

void BrowserClock::sleep_until_ns(std::int64_t deadline_ns) {
    // Timers fire late, never early, but whole milliseconds can still end just short of a
    // deadline between two of them: check and sleep again.
    for (;;) {
        const std::int64_t left = deadline_ns - now_ns();
        if (left <= 0) {
            return;
        }
        // Rounds up to whole milliseconds: 1,200,000 ns left sleeps 2 ms, and 1 ns still sleeps 1
        // ms rather than 0.
        emscripten_sleep(static_cast<unsigned>((left + 999'999) / 1'000'000));
    }
}

WebMachine::WebMachine(SongSink& sink, MonotonicClock& clock, FrameHandler on_frame,
                       SeekHandler on_seek)
    : DosHost(sink), clock_(clock), on_frame_(on_frame), on_seek_(on_seek) {
    begin_run();
}

void WebMachine::begin_run() {
    // What this run shows again, the observers have seen already.
    std::uint64_t kept = 0;
    // Presentations before the target are kept: with pictures at retraces 5, 9 and 14 and
    // virtual_until_ 10, kept is 2, and observers that saw three rewind to two.
    while (kept < presented_at_.size() && presented_at_[kept] < virtual_until_) {
        ++kept;
    }
    if (logged_ > kept) {
        logged_ = kept;
        for (FrameObserver* observer : observers_) {
            observer->on_rewind(kept);
        }
    }
    presented_at_.clear();
    release_blocks();
    vga_ = VgaCard{};
    unpublished_change_ = false;
    retrace_ = 0;
    presentations_ = 0;
    restart_ = false;
    ended_ = false;
    input_.emplace(session_);
    port_ = follow_until_ > 0 ? input_->port() : 0;
    song_started_.reset();
    anchor_retrace_ = 0;
    anchor_ns_ = clock_.now_ns();
    woke_ns_ = 0;
}

void WebMachine::replay(const Session& session) {
    session_ = session;
    session_.stop.reset();
    presented_at_.clear();  // nothing of the run before is kept
    music_failed_ = session.music_failed;
    replaying_ = true;
    follow_until_ = std::numeric_limits<std::uint64_t>::max();
    virtual_until_ = 0;
    restart_ = true;
}

void WebMachine::publish(std::uint64_t presentation, std::uint64_t retrace) {
    const Palette8 colours = expand_palette(vga_.dac.entries());
    std::uint8_t* out = picture_.data();
    for (const std::uint8_t index : vga_.screen) {
        out[0] = colours[index * 3u];
        out[1] = colours[index * 3u + 1];
        out[2] = colours[index * 3u + 2];
        out[3] = 255;
        out += 4;
    }
    unpublished_change_ = false;
    if (on_frame_ != nullptr) {
        on_frame_(presentation, retrace);
    }
}

void WebMachine::set_mode_13h() {
    vga_.set_mode_13h();
    unpublished_change_ = true;
}

void WebMachine::dac_write_data(std::uint8_t value) {
    vga_.dac.write_data(value);
    unpublished_change_ = true;
}

std::uint16_t WebMachine::tick_word() {
    // Wraps at 16 bits: a base of 65530 plus 10 ticks reads as 4.
    return static_cast<std::uint16_t>(session_.tick_base + vga::ticks_at_retrace(retrace_));
}

std::uint8_t WebMachine::keyboard_port() {
    // A run that a backward seek abandons runs out at once, as with Escape held.
    return restart_ ? escape_make_code : port_;
}

void WebMachine::key_sent(std::uint8_t byte) {
    if (!replaying_) {
        pending_ = byte;
    }
}

void WebMachine::key_tapped(std::uint8_t make, std::uint8_t release) {
    if (!replaying_) {
        pending_ = make;
        tap_release_ = release;
    }
}

void WebMachine::step() {
    if (paused_) {
        ++steps_;
    }
}

void WebMachine::seek(std::uint64_t retrace) {
    if (retrace <= retrace_) {
        // Backwards: the path up to the target stays, the run starts again.
        if (!replaying_) {
            // Input after the target is dropped, since live input takes over there; a replay keeps
            // its session whole.
            session_.cut_after(retrace);
            follow_until_ = retrace;
        }
        restart_ = true;
    }
    // Both directions run out of sight up to here; a backward seek does so in the next run.
    virtual_until_ = retrace;
}

Session WebMachine::session() const {
    Session session = session_;
    if (!ended_ && !replaying_) {
        session.stop = presentations_;
    }
    return session;
}

void WebMachine::set_port(std::uint64_t retrace, std::uint8_t byte) {
    // Only changes are recorded, so a repeated byte adds no key to the session.
    if (byte != port_) {
        port_ = byte;
        session_.keys.push_back(SessionKey{retrace, byte});
    }
}

void WebMachine::latch_keys(std::uint64_t retrace) {
    // An earlier tap's release goes in before a new byte, so the new byte is what the port keeps.
    // A tap latched at retrace 100 queues its release here for 101.
    if (release_next_) {
        set_port(retrace, *release_next_);
        release_next_.reset();
    }
    if (pending_) {
        set_port(retrace, *pending_);
        pending_.reset();
    }
    if (tap_release_) {
        release_next_ = tap_release_;
        tap_release_.reset();
    }
}

std::uint64_t WebMachine::next_live_retrace() {
    const std::int64_t now = clock_.now_ns();
    const std::uint64_t current =
        anchor_retrace_ + vga::retraces_started_by(
                              now > anchor_ns_ ? static_cast<std::uint64_t>(now - anchor_ns_) : 0);
    // At least one past the last retrace, even if the clock reads early. With retrace_ at 50 and
    // 53 already started, next is 54, and 51 to 53 are recorded as missed.
    const std::uint64_t next = std::max(retrace_ + 1, current + 1);
    clock_.sleep_until_ns(anchor_ns_ +
                          static_cast<std::int64_t>(vga::retrace_start_ns(next - anchor_retrace_)));
    for (std::uint64_t missed = retrace_ + 1; missed < next; ++missed) {
        session_.missed.push_back(missed);
    }
    // Latched after the sleep, so that bytes sent during it still count for this retrace.
    latch_keys(next);
    return next;
}

void WebMachine::go_live() {
    anchor_retrace_ = retrace_;
    anchor_ns_ = clock_.now_ns();
    publish(presentations_, retrace_);
    if (on_seek_ != nullptr) {
        std::optional<std::uint64_t> song_ns;
        if (song_started_) {
            // The song's position is retrace time since its launch, not clock time, because the
            // retraces just passed ran without waiting.
            song_ns = vga::retrace_start_ns(retrace_) - vga::retrace_start_ns(*song_started_);
        }
        on_seek_(retrace_, song_ns);
    }
}

void WebMachine::wait_retrace() {
    if (restart_) {
        return;
    }
    if (!is_virtual()) {
        bool waited = false;
        // The page's calls arrive while the clock sleeps; unpausing, a step or a seek ends the
        // loop.
        while (paused_ && steps_ == 0 && !seeking()) {
            clock_.sleep_until_ns(clock_.now_ns() + pause_poll_ns);
            waited = true;
        }
        if (restart_) {
            return;
        }
        if (waited) {
            // The clock stood still while paused; it goes on from here.
            anchor_retrace_ = retrace_;
            anchor_ns_ = clock_.now_ns();
            woke_ns_ = 0;
        }
    }
    if (woke_ns_ != 0) {
        const auto busy = static_cast<std::uint64_t>(clock_.now_ns() - woke_ns_);
        stats_.longest_frame_ns = std::max(stats_.longest_frame_ns, busy);
    }
    // Taken before retrace_ moves, because reaching the target changes the answer, and that change
    // is what calls go_live below.
    const bool was_virtual = is_virtual();
    const bool step = !was_virtual && paused_ && steps_ > 0;
    if (step) {
        --steps_;
    }
    std::uint64_t next = 0;
    // A run that follows recorded input takes its retraces from there and sleeps to each one's
    // start, unless it is virtual or stepped.
    if (retrace_ < follow_until_) {
        next = input_->advance(retrace_);
        port_ = input_->port();
        if (!was_virtual && !step) {
            clock_.sleep_until_ns(anchor_ns_ + static_cast<std::int64_t>(
                                                   vga::retrace_start_ns(next - anchor_retrace_)));
        }
    } else if (was_virtual || step) {
        // One retrace on, without asking the clock. A virtual wait leaves pending keys untouched
        // for a later live one.
        next = retrace_ + 1;
        if (step) {
            latch_keys(next);
        }
    } else {
        next = next_live_retrace();
    }
    if (step) {
        // A pause lifted before the next wait skips the polling above, so the schedule must
        // already start from the stepped retrace.
        anchor_retrace_ = next;
        anchor_ns_ = clock_.now_ns();
    }
    // Going from 50 to 54 is one late frame and three lost retraces; the first wait of a run is
    // not counted.
    if (!was_virtual && retrace_ != 0 && next > retrace_ + 1) {
        ++stats_.late_frames;
        stats_.retraces_lost += next - retrace_ - 1;
    }
    retrace_ = next;
    woke_ns_ = was_virtual ? 0 : clock_.now_ns();
    if (was_virtual) {
        if (!is_virtual()) {
            go_live();
        }
        return;
    }
    // The card shows a new palette at once; the page shows it from this retrace on.
    if (unpublished_change_) {
        publish(0, retrace_);
    }
}

void WebMachine::frame_presented() {
    if (restart_) {
        return;
    }
    const std::uint64_t presentation = ++presentations_;
    presented_at_.push_back(retrace_);
    // After a rewind to 2, presentations 1 and 2 come round again and are counted but not
    // reported.
    if (presentation > logged_) {
        logged_ = presentation;
        for (FrameObserver* observer : observers_) {
            observer->on_presented(presentation, retrace_, vga_.screen.data(), vga_.dac.entries());
        }
    }
    if (!is_virtual()) {
        ++stats_.presentations;
        // Numbered by the retrace it waited for, as in the headless machine's log.
        publish(presentation, retrace_);
    }
}

bool WebMachine::load_and_execute(const char* path, const ExecBlock& block) {
    if (restart_) {
        return false;
    }
    const bool player = std::strcmp(path, resident_player_path) == 0;
    // Once the outcome is known, from a launch or a replayed session, the player is not launched
    // again.
    if (!player || !music_failed_) {
        // The first launch is the real one.
        const bool started = DosHost::load_and_execute(path, block);
        return_code_ = DosHost::child_return_code();
        if (player) {
            // Only the low byte decides: with a successful launch, 0x0300 counts as started and
            // 0x0301 as failed.
            const bool failed = !started || (return_code_ & 0xff) != 0;
            music_failed_ = failed;
            session_.music_failed = failed;
            if (!failed) {
                song_started_ = retrace_;
            }
        }
        woke_ns_ = 0;
        return started;
    }
    // Every later run is told what the first one was.
    return_code_ = *music_failed_ ? MemoryDosHost::player_failed : MemoryDosHost::player_started;
    if (!*music_failed_) {
        song_started_ = retrace_;
    }
    return true;
}

std::uint16_t WebMachine::child_return_code() {
    return return_code_;
}

void WebMachine::end_of_run() {
    if (restart_ || ended_) {
        return;
    }
    if (is_virtual()) {
        // Pulls the target back to the last retrace, so the run counts as live and seeking() turns
        // false.
        virtual_until_ = retrace_;
        go_live();  // a seek past the end shows the end
    }
    stats_.retraces = retrace_;
    for (FrameObserver* observer : observers_) {
        observer->on_end(retrace_, vga_.screen.data(), vga_.dac.entries());
    }
    ended_ = true;
}

// begin_run leaves stats_ alone, so its counts add up over restarts, while retraces is the present
// run's position.
WebRunStats WebMachine::stats() {
    WebRunStats stats = stats_;
    if (!ended_) {
        stats.retraces = retrace_;
    }
    return stats;
}

}  // namespace luminax
