// The feed from each run's PC to the player's outputs and screens. Outputs (the frame log,
// shots) see each presentation of the path once, in order, and the end: a run that goes back
// rewinds them to the presentations before its target. Screens see what is shown live:
// presentations, palette changes at a retrace (presentation 0) and the picture at a seek's
// target. Everything here runs on the intro's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/pc/frame_observer.h"

namespace luminax {

class PlayerFeed : public FrameObserver {
public:
    // `shown` hears each retrace shown live; `ending` hears the end before the outputs do.
    PlayerFeed(std::function<void(std::uint64_t)> shown, std::function<void(std::uint64_t)> ending)
        : shown_(std::move(shown)), ending_(std::move(ending)) {}

    void add_output(FrameObserver& output) { outputs_.push_back(&output); }
    void add_screen(FrameObserver& screen) { screens_.push_back(&screen); }

    // A run begins that shows retraces from `target` on; the outputs keep what happened before.
    void begin_run(std::uint64_t target);
    // A pass of --loop begins: the outputs see the run from its first presentation again.
    void begin_pass() {
        logged_ = 0;
        presented_at_.clear();
    }
    // The run went live at `retrace`: the screens get the picture there.
    void went_live(std::uint64_t presentations, std::uint64_t retrace, const std::uint8_t* screen,
                   const Palette6& palette);
    // Presentations the outputs have seen this pass.
    std::uint64_t logged() const { return logged_; }
    // Presentations shown live, every pass.
    std::uint64_t shown_live() const { return shown_live_; }
    bool ended() const { return ended_.load(); }
    void clear_end() { ended_.store(false); }

    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    void on_palette_shown(std::uint64_t retrace, const std::uint8_t* screen,
                          const Palette6& palette) override;
    void on_end(std::uint64_t retrace, const std::uint8_t* screen,
                const Palette6& palette) override;

private:
    std::function<void(std::uint64_t)> shown_;
    std::function<void(std::uint64_t)> ending_;
    std::vector<FrameObserver*> outputs_;
    std::vector<FrameObserver*> screens_;
    std::uint64_t target_ = 0;                 // retraces before it run at once, unseen
    std::uint64_t live_from_ = 0;              // the retrace the run went live at
    std::uint64_t logged_ = 0;                 // presentations the outputs have seen this pass
    std::vector<std::uint64_t> presented_at_;  // this run's presentations' retraces
    std::uint64_t shown_live_ = 0;
    std::atomic<bool> ended_ = false;
};

}  // namespace luminax
