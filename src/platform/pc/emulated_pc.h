// The emulated PC: the VGA card and its DAC, the BIOS tick word, the keyboard port and DOS's
// services, behind the seam every front end runs the intro through.
//
// What differs between front ends is only configuration: the retrace clock (virtual: each
// wait is the next retrace; real time: the host's clock) and the session the machine follows.
// The tick word between retrace n and n + 1 is tick_base + ticks_at_retrace(n), modulo 65,536,
// whichever clock runs. The keyboard port holds the byte of the latest key event of the
// session at or before the current retrace (00h before any). The machine follows its session's
// missed retraces; past `follow_until` its clock decides each wait and its live key source is
// read as each retrace begins, and a recording machine notes each live key and every retrace a
// wait skipped in its session, so that the session always tells how the run went.
//
// halt() ends the intro from outside without touching the intro itself: from then on Escape
// is held down in the port and every wait returns at once, so the intro's own rule ends each
// scene after one frame and each pause after one retrace, and run_intro reaches its end within
// a few frames of computing. Nothing of that is seen: presentations, retraces and the end are
// not observed, a file cannot be created, the player does not start. A session that was quit
// after K presentations halts the machine there (at once for K = 0).
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/pc/dos_host.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/key_press.h"
#include "platform/pc/replaying_song_sink.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/session.h"
#include "platform/pc/vga.h"

namespace luminax {

struct PcSetup {
    Session session;  // the input tape: tick base, keys, missed retraces, music, stop
    // The drive of DOS's current directory; nullptr for a fresh one in memory. Must outlive
    // the machine.
    DosDrive* drive = nullptr;
    // The causes of the error card are not told on stderr (a run whose twin told them).
    bool quiet = false;
    // Live keys and the retraces the clock skipped are added to the session.
    bool record = false;
    // The session's missed retraces are followed up to this retrace; after it the clock tells
    // which retrace each wait ends in and `live_keys` (if any) what the keyboard sends: a
    // player's run beyond the path so far. The session's keys are played all along. A machine
    // on its own virtual clock follows the whole session. `live_keys` must outlive the machine.
    std::uint64_t follow_until = 0;
    KeySource* live_keys = nullptr;
};

struct PcStats {
    std::uint64_t presentations = 0;
    std::uint64_t retrace = 0;        // the retrace the run is in (or ended in)
    std::uint64_t late_frames = 0;    // waits that found the retrace after their last one gone
    std::uint64_t retraces_lost = 0;  // the retraces those waits skipped
};

class EmulatedPc final : public Machine {
public:
    // `clock` and `sink` must outlive the machine. A session whose music failed refuses the
    // song again, whatever `sink` would say.
    EmulatedPc(RetraceClock& clock, SongSink& sink, PcSetup setup);
    // On the virtual clock, following its whole session: headless runs, the export,
    // measurements.
    EmulatedPc(SongSink& sink, PcSetup setup);

    // Observers see the run on the intro's thread; add them before it starts.
    void add_observer(FrameObserver& observer) { observers_.push_back(&observer); }

    const std::uint8_t* program_prefix() override { return dos_.program_prefix(); }
    std::uint16_t prefix_segment() override { return dos_.prefix_segment(); }
    void shrink_program_block(std::uint16_t paragraphs) override {
        dos_.shrink_program_block(paragraphs);
    }
    std::uint8_t* obtain_block(std::uint16_t paragraphs) override {
        return dos_.obtain_block(paragraphs);
    }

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
    bool close_file(FileHandle handle) override { return dos_.close_file(handle); }
    void delete_file(const char* name) override { dos_.delete_file(name); }
    bool load_and_execute(const char* path, const ExecBlock& block) override;
    std::uint16_t child_return_code() override { return dos_.child_return_code(); }
    void end_of_run() override;

    // --- the host's side (any thread) ---
    void halt() { halted_.store(true); }
    bool halted() const { return halted_.load(); }
    bool ended() const { return ended_.load(); }
    // The input so far.
    Session session() const;

    // --- the intro thread's side ---
    std::uint64_t retrace() const { return retrace_; }
    std::uint64_t presentations() const { return stats_.presentations; }
    PcStats stats() const;
    // The retrace the resident player started the song at, if it did.
    std::optional<std::uint64_t> song_start() const { return song_start_; }
    // Whether the player failed, once the intro has started it.
    std::optional<bool> music_failed() const { return music_failed_; }
    const VgaCard& vga() const { return vga_; }

private:
    void start();
    void set_port(std::uint64_t retrace, std::uint8_t byte);

    PcSetup setup_;
    ReplayingSongSink refused_;  // a replayed run whose player failed: refused the same way
    DosHost dos_;
    std::unique_ptr<RetraceClock> own_clock_;
    RetraceClock& clock_;
    const Session given_;  // the tape as given: its keys play beside live ones
    KeyCursor keys_;
    VgaCard vga_;
    std::uint64_t retrace_ = 0;
    std::uint8_t port_ = 0;
    bool unshown_change_ = false;  // a palette change or mode set since the last presentation
    PcStats stats_;
    std::optional<std::uint64_t> song_start_;
    std::optional<bool> music_failed_;
    std::vector<FrameObserver*> observers_;
    mutable std::mutex session_mutex_;  // the session grows while the host may copy it
    std::atomic<bool> halted_ = false;
    std::atomic<bool> ended_ = false;
};

}  // namespace luminax
