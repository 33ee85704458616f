// The emulated PC behind the browser page. The intro runs on the page's own thread as an
// asynchronous loop: each retrace wait yields to the browser until the retrace is due, so
// input, drawing and sound go on between frames.
//
// Video follows the same absolute retrace schedule as the window, on performance.now(). Each
// presentation (and a palette change or mode set seen at a retrace) becomes a finished RGBA
// picture that the page shows on its next animation frame, at the display's own rate.
//
// The keyboard port holds the last byte the keyboard sent, as port 60h does.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/dos_host.h"
#include "platform/pc/retrace_schedule.h"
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

class WebMachine : public DosHost {
public:
    // The schedule starts now; `sink` and `clock` must outlive the machine.
    WebMachine(SongSink& sink, MonotonicClock& clock, FrameHandler on_frame);

    void set_mode_13h() override;
    std::uint8_t* screen() override { return vga_.screen.data(); }
    void wait_retrace() override;
    void frame_presented() override;
    void dac_write_index(std::uint8_t index) override { vga_.dac.write_index(index); }
    void dac_write_data(std::uint8_t value) override;
    std::uint16_t tick_word() override { return schedule_.tick_word(); }
    std::uint8_t keyboard_port() override { return port_byte_; }
    // The player waits for the page's synthesizer; that wait is not a frame's work.
    bool load_and_execute(const char* path, const ExecBlock& block) override;
    void end_of_run() override;

    // --- the page's side ---
    void key_sent(std::uint8_t byte) { port_byte_ = byte; }
    // 320 x 200 RGBA pixels of the last hand-over.
    const std::uint8_t* picture() const { return picture_.data(); }
    bool ended() const { return ended_; }
    WebRunStats stats();

private:
    void publish(std::uint64_t presentation, std::uint64_t retrace);

    MonotonicClock& clock_;
    RetraceSchedule schedule_;
    FrameHandler on_frame_;
    VgaCard vga_;
    std::array<std::uint8_t, screen_bytes * 4> picture_{};
    bool unpublished_change_ = false;
    std::uint64_t last_waited_retrace_ = 0;
    std::int64_t woke_ns_ = 0;  // when the last retrace wait returned
    WebRunStats stats_;
    std::uint8_t port_byte_ = 0;
    bool ended_ = false;
};

}  // namespace luminax
