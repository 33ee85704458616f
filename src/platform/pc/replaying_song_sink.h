// The music's answer of a run, given again to every later run of the same input. A run that is
// followed again (a seek, a loop, the export's second run, a replayed session) must see the
// player start or fail exactly as the first did, without a second SoundFont load or device:
// the first song goes to the sink that really plays it, every later one gets the same answer
// and the same reason. A replayed session whose music failed knows the answer from the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/resident_player.h"

namespace luminax {

class ReplayingSongSink : public SongSink {
public:
    // The first song goes to `first`, which must outlive this sink.
    explicit ReplayingSongSink(SongSink& first) : first_(&first) {}
    // The answer is known: `started`, or not with reason `why`.
    ReplayingSongSink(bool started, std::string why);

    bool start_song(std::vector<std::uint8_t> song, std::string& why) override;

    // The answer once given (or known); none before.
    std::optional<bool> answer() const { return answer_; }
    // A later run handed over another song than the first.
    bool differed() const { return differed_; }

private:
    SongSink* first_ = nullptr;
    std::optional<bool> answer_;
    std::string why_;
    std::vector<std::uint8_t> song_;
    bool differed_ = false;
};

}  // namespace luminax
