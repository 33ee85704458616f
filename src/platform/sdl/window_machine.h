// The emulated PC behind the window. The intro runs on its own thread against it; the
// window's thread reads finished frames from a FrameMailbox and feeds in the keyboard.
//
// Video follows the retrace schedule on the host's monotonic clock. Each presentation (and
// any palette change or mode set that happens between presentations) is handed over as a
// whole frame, screen memory plus DAC, so the window can show it at its own rate.
//
// The keyboard port shows the bytes of the keys in the order they were sent, each for at
// least one read: a press and release that both arrive between two reads of the port are
// both seen, as the intro could see them from a real keyboard held for a moment.
//
// halt() stops the intro where it stands: from then on every call that would wait, present
// or touch DOS never returns, so the window's thread can clean up and end the run while the
// intro's thread stays parked. Nothing the intro does after halt() reaches a file.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/common/dac.h"
#include "platform/common/dos_host.h"
#include "platform/common/frame_observer.h"
#include "platform/sdl/frame_mailbox.h"
#include "platform/sdl/retrace_schedule.h"
#include "platform/sdl/scan_codes.h"

namespace luminax {

struct WindowRunStats {
    std::uint64_t presentations = 0;
    std::uint64_t retraces = 0;       // retraces elapsed when the run ended (or was halted)
    std::uint64_t late_frames = 0;    // waits that found their retrace already gone
    std::uint64_t retraces_lost = 0;  // the retraces those waits skipped
    std::uint64_t elapsed_ns = 0;     // since the schedule started
};

class WindowMachine : public DosHost {
public:
    // The bytes waiting for the port beyond this are dropped, oldest first.
    static constexpr std::size_t keyboard_buffer_bytes = 16;

    // The schedule starts now. `sink`, `clock` and `mailbox` must outlive the machine.
    WindowMachine(SongSink& sink, MonotonicClock& clock, FrameMailbox& mailbox);

    // Observers see presentations, retraces and the end on the intro's thread; add them
    // before the intro starts.
    void add_observer(FrameObserver& observer) { observers_.push_back(&observer); }

    // --- the intro's side ---
    void set_mode_13h() override;
    std::uint8_t* screen() override { return screen_.data(); }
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
    void end_of_run() override;

    // --- the window's side ---
    // Queues what the keyboard sent. An auto-repeat is dropped while older bytes still wait.
    void send_key_bytes(const ScanBytes& bytes, bool auto_repeat);
    // After this returns the intro is in no call of this machine except pure computation,
    // and will not start another that has any effect outside it.
    void halt();
    bool ended() const { return ended_.load(); }
    // The retrace under way on the emulated card.
    std::uint64_t current_retrace();
    WindowRunStats stats();

private:
    // Parks the calling (intro's) thread for good once the machine has been halted.
    void stay_if_halted(std::unique_lock<std::mutex>& lock);
    void publish(std::uint64_t presentation, std::uint64_t retrace);

    FrameMailbox& mailbox_;
    RetraceSchedule schedule_;
    std::vector<FrameObserver*> observers_;
    std::array<std::uint8_t, screen_bytes> screen_{};
    Dac dac_;
    bool unpublished_change_ = false;  // a palette change or mode set since the last hand-over
    std::uint64_t last_waited_retrace_ = 0;

    std::mutex gate_;  // held by every call with an effect outside the intro, and by halt()
    std::condition_variable never_;
    bool halted_ = false;
    WindowRunStats stats_;
    std::atomic<bool> ended_ = false;

    std::mutex keyboard_mutex_;
    std::deque<std::uint8_t> key_bytes_;
    std::uint8_t port_byte_ = 0;
};

}  // namespace luminax
