// Each run's presentations sorted for the outputs and the screens.
#include "platform/player/player_feed.h"

#include <algorithm>
#include <limits>

namespace luminax {

// Splits one stream of presentations by two separate tests: screens get those at or after the
// target retrace, outputs those numbered above logged_. A run replayed up to a seek's target is
// thus hidden from the screens, while outputs still receive any part of it they have not had.
// begin_run() must precede the run's presentations, since it reads the previous run's retraces
// before clearing them.
void PlayerFeed::begin_run(std::uint64_t target) {
    // What this run shows again, the outputs have seen already.
    const auto kept = static_cast<std::uint64_t>(
        std::count_if(presented_at_.begin(), presented_at_.end(),
                      [target](std::uint64_t retrace) { return retrace < target; }));
    if (logged_ > kept) {
        // With presentations at retraces 10, 12, 15 and 20 all logged and a target of 15, kept is
        // 2: the outputs rewind to two, and the new run's third is the next they get.
        logged_ = kept;
        for (FrameObserver* output : outputs_) {
            output->on_rewind(kept);
        }
    }
    presented_at_.clear();
    target_ = target;
    live_from_ = std::numeric_limits<std::uint64_t>::max();
}

void PlayerFeed::went_live(std::uint64_t presentations, std::uint64_t retrace,
                           const std::uint8_t* screen, const Palette6& palette) {
    live_from_ = retrace;
    for (FrameObserver* s : screens_) {
        s->on_presented(presentations, retrace, screen, palette);
    }
}

void PlayerFeed::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                              const std::uint8_t* screen, const Palette6& palette) {
    presented_at_.push_back(retrace);
    if (retrace >= target_) {
        ++shown_live_;
        shown_(retrace);
        for (FrameObserver* s : screens_) {
            s->on_presented(presentation, retrace, screen, palette);
        }
    }
    if (presentation > logged_) {
        logged_ = presentation;
        for (FrameObserver* output : outputs_) {
            output->on_presented(presentation, retrace, screen, palette);
        }
    }
}

void PlayerFeed::on_palette_shown(std::uint64_t retrace, const std::uint8_t* screen,
                                  const Palette6& palette) {
    // The picture at a seek's target was handed over whole already.
    if (retrace >= target_ && retrace != live_from_) {
        for (FrameObserver* s : screens_) {
            s->on_presented(0, retrace, screen, palette);
        }
    }
}

void PlayerFeed::on_end(std::uint64_t retrace, const std::uint8_t* screen,
                        const Palette6& palette) {
    // The order matters: the callback runs while ended() is still false, and whoever sees it true
    // knows the outputs have had their end.
    ending_(retrace);
    for (FrameObserver* output : outputs_) {
        output->on_end(retrace, screen, palette);
    }
    ended_.store(true);
    for (FrameObserver* s : screens_) {
        s->on_end(retrace, screen, palette);
    }
}

}  // namespace luminax
