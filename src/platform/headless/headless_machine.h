// The headless machine: the DOS PC with a virtual clock, so every run is reproducible.
//
// Drawing takes no time; every wait_retrace moves to the start of the next retrace (retrace
// n at n x 359,200 / 25,175,000 s). The tick word between retrace n and n + 1 is
// tick_base + ticks_at_retrace(n), modulo 65,536. The keyboard port holds the byte of the
// latest scheduled key event at or before the current retrace (00h before any).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/common/dos_host.h"
#include "platform/common/frame_observer.h"
#include "platform/common/vga.h"

namespace luminax {

struct ScheduledKey {
    std::uint64_t retrace = 0;  // the port holds `byte` from the start of this retrace on
    std::uint8_t byte = 0;
};

struct HeadlessConfig {
    std::uint16_t tick_base = 0;
    std::vector<ScheduledKey> keys;  // in order of retrace; at one retrace the last wins
    // The player's failure is not told on stderr (a second run of the same program, whose
    // first run has told it already).
    bool quiet_player = false;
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

private:
    void apply_keys();

    HeadlessConfig config_;
    std::size_t next_key_ = 0;
    VgaCard vga_;
    std::uint64_t retrace_ = 0;
    std::uint64_t presentations_ = 0;
    std::uint8_t keyboard_ = 0;
    bool ended_ = false;
    std::vector<FrameObserver*> observers_;
};

}  // namespace luminax
