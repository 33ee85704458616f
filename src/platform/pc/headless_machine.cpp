// The virtual-clock machine: retraces counted, ticks derived from them, keys from a schedule.
#include "platform/pc/headless_machine.h"

#include <algorithm>
#include <string>

#include "platform/pc/vga_timing.h"

namespace luminax {

namespace {

constexpr std::uint8_t escape_make_code = 0x01;

// A replay of a live run whose player failed: the song is refused the same way.
class RefusingSongSink : public SongSink {
public:
    bool start_song(std::vector<std::uint8_t> /*song*/, std::string& why) override {
        why = "the replayed run had no music";
        return false;
    }
};
RefusingSongSink refusing_sink;

}  // namespace

HeadlessMachine::HeadlessMachine(SongSink& sink, HeadlessConfig config)
    : DosHost(config.music_failed ? refusing_sink : sink, config.drive,
              config.quiet || config.music_failed),
      config_(std::move(config)),
      keys_(config_.keys) {
    apply_keys();
    if (config_.stop_after == 0u) {
        stopped_ = true;
        keyboard_ = escape_make_code;
    }
}

void HeadlessMachine::apply_keys() {
    if (stopped_) {
        return;
    }
    keys_.play_until(retrace_, [this](std::uint8_t byte) { keyboard_ = byte; });
}

void HeadlessMachine::set_mode_13h() {
    vga_.set_mode_13h();
}

void HeadlessMachine::wait_retrace() {
    if (stopped_) {
        return;
    }
    // A missed retrace is scanned out all the same; only the wait does not return it.
    do {
        ++retrace_;
        apply_keys();
        for (FrameObserver* observer : observers_) {
            observer->on_retrace(retrace_, vga_.screen.data(), vga_.dac.entries());
        }
    } while (std::binary_search(config_.missed.begin(), config_.missed.end(), retrace_));
}

void HeadlessMachine::frame_presented() {
    if (stopped_) {
        return;
    }
    ++presentations_;
    for (FrameObserver* observer : observers_) {
        observer->on_presented(presentations_, retrace_, vga_.screen.data(), vga_.dac.entries());
    }
    if (config_.stop_after && presentations_ >= *config_.stop_after) {
        stopped_ = true;
        keyboard_ = escape_make_code;  // held down until the intro has run out
    }
}

std::uint16_t HeadlessMachine::tick_word() {
    return static_cast<std::uint16_t>(config_.tick_base + vga::ticks_at_retrace(retrace_));
}

void HeadlessMachine::end_of_run() {
    if (ended_ || stopped_) {
        return;
    }
    ended_ = true;
    for (FrameObserver* observer : observers_) {
        observer->on_end(retrace_, vga_.screen.data(), vga_.dac.entries());
    }
}

}  // namespace luminax
