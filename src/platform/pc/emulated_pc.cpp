// The emulated PC: one machine for every front end, told apart by its clock and its session.
#include "platform/pc/emulated_pc.h"

#include <cstring>
#include <string>

#include "platform/pc/vga_timing.h"

namespace luminax {

namespace {

// Runs the intro's hardware and DOS calls against a VGA card, a DosHost and a retrace clock, and
// reports the outcome to the observers. Waits drive everything: each one picks the retrace it ends
// in, applies the keys due by then, and only then shows every retrace passed to the observers.
// Ticks and song start are read from that same retrace count. Once the machine is halted, the
// guards at the head of the calls drop the work, so the intro runs on without visible effect.
constexpr std::uint8_t escape_make_code = 0x01;

}  // namespace

// Initialisation follows the order of the members in the class: dos_ keeps a reference to
// refused_, and keys_ points into given_, so both must be declared before their users. given_
// copies the session before start() can clear it.
EmulatedPc::EmulatedPc(RetraceClock& clock, SongSink& sink, PcSetup setup)
    : setup_(std::move(setup)),
      refused_(false, "the replayed run had no music"),
      dos_(setup_.session.music_failed ? refused_ : sink, setup_.drive,
           setup_.quiet || setup_.session.music_failed),
      clock_(clock),
      given_(setup_.session),
      keys_(&given_.keys) {
    start();
}

namespace {

PcSetup following_all(PcSetup setup) {
    setup.follow_until = std::numeric_limits<std::uint64_t>::max();
    return setup;
}

}  // namespace

// clock_ binds to *own_clock_, so own_clock_ must be declared ahead of it.
EmulatedPc::EmulatedPc(SongSink& sink, PcSetup setup)
    : setup_(following_all(std::move(setup))),
      refused_(false, "the replayed run had no music"),
      dos_(setup_.session.music_failed ? refused_ : sink, setup_.drive,
           setup_.quiet || setup_.session.music_failed),
      own_clock_(std::make_unique<VirtualClock>()),
      clock_(*own_clock_),
      given_(setup_.session),
      keys_(&given_.keys) {
    start();
}

void EmulatedPc::start() {
    if (setup_.record) {
        // The recording starts empty and is refilled as the run goes; the keys still play from
        // given_, which keeps the full tape.
        setup_.session.keys.clear();
        setup_.session.missed.clear();
    }
    keys_.play_until(0, [this](std::uint8_t byte) { set_port(0, byte); });
    // An absent stop does not equal 0. Zero needs its own test because frame_presented() first
    // compares after one presentation.
    if (setup_.session.stop == 0u) {
        halt();
    }
}

void EmulatedPc::set_port(std::uint64_t retrace, std::uint8_t byte) {
    // Only a change of the port is recorded: bytes 1Eh, 1Eh, 9Eh give two events.
    if (setup_.record && byte != port_) {
        const std::lock_guard<std::mutex> lock(session_mutex_);
        setup_.session.keys.push_back(KeyEvent{retrace, byte});
    }
    port_ = byte;
}

void EmulatedPc::set_mode_13h() {
    if (!halted()) {
        vga_.set_mode_13h();
        unshown_change_ = true;
    }
}

void EmulatedPc::dac_write_index(std::uint8_t index) {
    if (!halted()) {
        vga_.dac.write_index(index);
    }
}

void EmulatedPc::dac_write_data(std::uint8_t value) {
    if (!halted()) {
        vga_.dac.write_data(value);
        unshown_change_ = true;
    }
}

void EmulatedPc::wait_retrace() {
    if (halted()) {
        return;
    }
    // With follow_until 100, a wait begun in retrace 99 still follows the tape, and one begun in
    // 100 asks the clock.
    const bool following = retrace_ < setup_.follow_until;
    std::uint64_t next = retrace_ + 1;
    if (following) {
        // From retrace 10 with 11 and 12 missed, next becomes 13: one late frame, two retraces
        // lost, and observers still get 11, 12 and 13.
        while (given_.is_missed(next)) {
            ++next;
        }
        clock_.wait_for_retrace(retrace_, next);
    } else {
        next = clock_.next_retrace(retrace_);
    }
    // halt() may come from another thread during the wait; without this second test the retraces
    // would still be counted and observed.
    if (halted()) {
        return;
    }
    if (retrace_ != 0 && next > retrace_ + 1) {
        ++stats_.late_frames;
        stats_.retraces_lost += next - retrace_ - 1;
        if (setup_.record) {
            const std::lock_guard<std::mutex> lock(session_mutex_);
            for (std::uint64_t missed = retrace_ + 1; missed < next; ++missed) {
                setup_.session.missed.push_back(missed);
            }
        }
    }
    // A key sent since the last wait came before the script's keys of the retraces since.
    if (!following && setup_.live_keys != nullptr) {
        if (const std::optional<std::uint8_t> key = setup_.live_keys->at_retrace(next)) {
            set_port(next, *key);
        }
    }
    keys_.play_until(next, [this, next](std::uint8_t byte) { set_port(next, byte); });
    // A missed retrace is scanned out all the same; only the wait does not return it.
    while (retrace_ < next) {
        ++retrace_;
        for (FrameObserver* observer : observers_) {
            observer->on_retrace(retrace_, vga_.screen.data(), vga_.dac.entries());
        }
    }
    // The card shows a new palette at once; a host that shows frames shows it from here on.
    if (unshown_change_) {
        unshown_change_ = false;
        for (FrameObserver* observer : observers_) {
            observer->on_palette_shown(retrace_, vga_.screen.data(), vga_.dac.entries());
        }
    }
}

void EmulatedPc::frame_presented() {
    if (halted()) {
        return;
    }
    const std::uint64_t presentation = ++stats_.presentations;
    // The observers get the current palette with this frame, so the next wait need not report it
    // again.
    unshown_change_ = false;
    for (FrameObserver* observer : observers_) {
        observer->on_presented(presentation, retrace_, vga_.screen.data(), vga_.dac.entries());
    }
    // Tested after the observers, so the last presentation of the session is still seen.
    if (setup_.session.stop && presentation >= *setup_.session.stop) {
        halt();  // where the session was quit
    }
}

std::uint16_t EmulatedPc::tick_word() {
    return static_cast<std::uint16_t>(setup_.session.tick_base + vga::ticks_at_retrace(retrace_));
}

std::uint8_t EmulatedPc::keyboard_port() {
    return halted() ? escape_make_code : port_;  // held down until the intro has run out
}

FileHandle EmulatedPc::create_file(const char* name) {
    return halted() ? no_file : dos_.create_file(name);
}

bool EmulatedPc::write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    return !halted() && dos_.write_file(handle, data, size);
}

bool EmulatedPc::load_and_execute(const char* path, const ExecBlock& block) {
    if (halted()) {
        return false;
    }
    const bool loaded = dos_.load_and_execute(path, block);
    if (std::strcmp(path, resident_player_path) == 0) {
        // DosHost returns true even when the player ran and failed, so the return code must be
        // checked too.
        const bool started = loaded && child_return_code() == player_stayed_resident;
        music_failed_ = !started;
        if (started) {
            song_start_ = retrace_;
        }
        if (setup_.record) {
            const std::lock_guard<std::mutex> lock(session_mutex_);
            setup_.session.music_failed = !started;
        }
    }
    clock_.rest();  // the player's wait for its synthesizer is not a frame's work
    return loaded;
}

void EmulatedPc::end_of_run() {
    if (halted() || ended()) {
        return;
    }
    for (FrameObserver* observer : observers_) {
        observer->on_end(retrace_, vga_.screen.data(), vga_.dac.entries());
    }
    // Set last, so a thread that sees ended() knows on_end has been delivered.
    ended_.store(true);
}

Session EmulatedPc::session() const {
    const std::lock_guard<std::mutex> lock(session_mutex_);
    Session session = setup_.session;
    if (setup_.record && halted() && !ended()) {
        // A run halted after 40 presentations gets stop 40, and its replay halts there.
        session.stop = stats_.presentations;
    }
    return session;
}

PcStats EmulatedPc::stats() const {
    PcStats stats = stats_;
    stats.retrace = retrace_;
    return stats;
}

}  // namespace luminax
