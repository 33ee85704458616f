// The emulated PC behind the window. The intro runs on its own thread against it; the
// window's thread reads finished frames from a FrameMailbox and feeds in the keyboard.
//
// Video follows the retrace schedule on the host's monotonic clock. Each presentation (and
// any palette change or mode set that happens between presentations) is handed over as a
// whole frame, screen memory plus DAC, so the window can show it at its own rate.
//
// The keyboard port holds the last byte the keyboard sent, as port 60h does: a press and
// release that both happen between two reads leave only the release to be seen.
//
// halt() ends the intro from the window's thread without touching the intro itself: from then
// on the machine holds Escape down in the keyboard port and lets every retrace wait return at
// once, so the intro's own rule ends each scene after one frame and each pause after one
// retrace, and run_intro reaches its end within a few frames of computing. Nothing of that
// reaches the window, the observers or the disk: presentations are dropped, a create fails,
// the player does not start. A retrace wait that is under way finishes first (at most one
// frame).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/common/dos_host.h"
#include "platform/common/frame_observer.h"
#include "platform/common/key_schedule.h"
#include "platform/common/retrace_schedule.h"
#include "platform/common/vga.h"
#include "platform/sdl/frame_mailbox.h"
#include "platform/sdl/scan_codes.h"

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
    std::uint16_t tick_base = 0;     // the BIOS tick word at retrace 0 (--tick-base)
    std::vector<ScheduledKey> keys;  // bytes the keyboard port takes at given retraces (--keys)
    DosDrive* drive = nullptr;       // DOS's current directory; nullptr: a fresh one in memory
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
    // Records the end and returns, so run_intro returns.
    void end_of_run() override;

    // --- the window's side ---
    // The keyboard sent `bytes`; the port now holds the last of them. Scripted keys play in
    // beside it: whichever came last is in the port.
    void key_sent(const ScanBytes& bytes);
    void halt() { halted_.store(true); }
    bool ended() const { return ended_.load(); }
    // Asked once the intro's thread has ended; a halted run counts up to now.
    WindowRunStats stats();

private:
    bool halted() const { return halted_.load(); }
    void publish(std::uint64_t presentation, std::uint64_t retrace);

    FrameMailbox& mailbox_;
    RetraceSchedule schedule_;
    std::function<void()> frame_ready_;
    KeySchedule keys_;
    std::vector<FrameObserver*> observers_;
    VgaCard vga_;
    bool unpublished_change_ = false;  // a palette change or mode set since the last hand-over
    std::uint64_t last_waited_retrace_ = 0;
    WindowRunStats stats_;
    std::atomic<bool> halted_ = false;
    std::atomic<bool> ended_ = false;
    std::atomic<std::uint8_t> port_byte_ = 0;
};

}  // namespace luminax
