// The virtual-clock machine: retraces counted, ticks derived from them, keys from a schedule.
#include "platform/headless/headless_machine.h"

#include "platform/common/vga_timing.h"

namespace luminax {

// Counts retraces as its only clock and takes the keyboard byte and the tick word from that count.
// The constructor applies the keys due at retrace 0, because the port can be read before the first
// wait.
HeadlessMachine::HeadlessMachine(SongSink& sink, HeadlessConfig config)
    : DosHost(sink, config.drive, config.quiet), config_(std::move(config)), keys_(config_.keys) {
    apply_keys();
}

void HeadlessMachine::apply_keys() {
    keys_.play_until(retrace_, [this](std::uint8_t byte) { keyboard_ = byte; });
}

void HeadlessMachine::set_mode_13h() {
    vga_.set_mode_13h();
}

void HeadlessMachine::wait_retrace() {
    // The count moves first, then the keys, so observers are called with the new retrace's state
    // already in place.
    ++retrace_;
    apply_keys();
    for (FrameObserver* observer : observers_) {
        observer->on_retrace(retrace_, vga_.screen.data(), vga_.dac.entries());
    }
}

void HeadlessMachine::frame_presented() {
    ++presentations_;
    for (FrameObserver* observer : observers_) {
        observer->on_presented(presentations_, retrace_, vga_.screen.data(), vga_.dac.entries());
    }
}

std::uint16_t HeadlessMachine::tick_word() {
    // The cast wraps the sum: a base of 65,535 plus 2 ticks reads 1.
    return static_cast<std::uint16_t>(config_.tick_base + vga::ticks_at_retrace(retrace_));
}

void HeadlessMachine::end_of_run() {
    // Observers get on_end once, even if the end is signalled again.
    if (ended_) {
        return;
    }
    ended_ = true;
    for (FrameObserver* observer : observers_) {
        observer->on_end(retrace_, vga_.screen.data(), vga_.dac.entries());
    }
}

}  // namespace luminax
