// The headless machine: the DOS PC with a virtual clock, so every run is reproducible.
//
// Drawing takes no time; every wait_retrace moves to the start of the next retrace (retrace
// n at n x 359,200 / 25,175,000 s). The tick word between retrace n and n + 1 is
// tick_base + ticks_at_retrace(n), modulo 65,536. The keyboard port holds the byte of the
// latest scheduled key event at or before the current retrace (00h before any). A replayed
// session also names the retraces that its live run missed (no wait returns them) and where
// it was quit: from there on the intro runs out unseen, as the window's does when it closes
// (Escape held, waits at once, nothing observed).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc/dos_host.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/key_schedule.h"
#include "platform/pc/vga.h"

namespace luminax {

struct HeadlessConfig {
    std::uint16_t tick_base = 0;
    std::vector<ScheduledKey> keys;  // in order of retrace; at one retrace the last wins
    // The drive of DOS's current directory; nullptr for a fresh one in memory. Must outlive
    // the machine.
    DosDrive* drive = nullptr;
    // The causes of the error card are not told on stderr (a second run of the same program,
    // whose first run has told them already).
    bool quiet = false;
    std::vector<std::uint64_t> missed = {};  // ascending: retraces that no wait returns
    bool music_failed = false;               // the player refuses the song, as it did live
    // A replayed run that was quit: after this many presentations nothing more is seen.
    std::optional<std::uint64_t> stop_after = std::nullopt;
};

class HeadlessMachine : public DosHost {
public:
    HeadlessMachine(SongSink& sink, HeadlessConfig config);

    void add_observer(FrameObserver& observer) { observers_.push_back(&observer); }

    void set_mode_13h() override;
    std::uint8_t* screen() override { return vga_.screen.data(); }
    void wait_retrace() override;
    void frame_presented() override;
    void dac_write_index(std::uint8_t index) override { vga_.dac.write_index(index); }
    void dac_write_data(std::uint8_t value) override { vga_.dac.write_data(value); }
    std::uint16_t tick_word() override;
    std::uint8_t keyboard_port() override { return keyboard_; }
    void end_of_run() override;

    std::uint64_t retrace() const { return retrace_; }
    std::uint64_t presentations() const { return presentations_; }
    bool ended() const { return ended_; }
    // The run was stopped where its session was quit.
    bool stopped() const { return stopped_; }

private:
    void apply_keys();

    HeadlessConfig config_;
    KeySchedule keys_;
    VgaCard vga_;
    std::uint64_t retrace_ = 0;
    std::uint64_t presentations_ = 0;
    std::uint8_t keyboard_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    std::vector<FrameObserver*> observers_;
};

}  // namespace luminax
