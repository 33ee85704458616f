// C's clips from the window: the range of the session so far exported on a thread of its own
// by the code of --record, under the next free luminax-clip-NNNN.mp4 in a folder, at the
// export's usual size and quality, with the song unless the window plays none.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/study/clip_maker.h"

namespace luminax {

struct ClipSettings {
    std::string folder = ".";  // where the clips go: the screenshots' folder
    std::string soundfont;     // empty for the usual search
    bool mute = false;         // a silent sound track
};

class ClipSaver : public ClipMaker {
public:
    explicit ClipSaver(ClipSettings settings) : settings_(std::move(settings)) {}
    // finish().
    ~ClipSaver() override { finish(); }
    ClipSaver(const ClipSaver&) = delete;
    ClipSaver& operator=(const ClipSaver&) = delete;

    bool start(const Session& session, ClipRange range, View view) override;
    std::optional<ClipOutcome> take_outcome() override;
    void finish() override;
    // A clip is being made.
    bool busy() const { return busy_.load(); }
    // Waits until the clip being made (if any) is done.
    void wait();

private:
    ClipSettings settings_;
    std::thread worker_;
    std::atomic<bool> busy_ = false;
    std::mutex mutex_;
    std::optional<ClipOutcome> outcome_;
};

}  // namespace luminax
