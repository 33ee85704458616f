// The first run's music answer, replayed.
#include "platform/pc/replaying_song_sink.h"

#include <utility>

namespace luminax {

// first_ stays null here, so start_song only repeats this answer.
ReplayingSongSink::ReplayingSongSink(bool started, std::string why)
    : answer_(started), why_(std::move(why)) {}

bool ReplayingSongSink::start_song(std::vector<std::uint8_t> song, std::string& why) {
    if (!answer_ && first_ != nullptr) {
        // Copied before the move below, to compare later songs with.
        song_ = song;
        answer_ = first_->start_song(std::move(song), why);
        why_ = why;
        return *answer_;
    }
    // song_ stays empty when the answer came with the constructor, so no song counts as differing
    // then.
    if (!song_.empty() && song != song_) {
        differed_ = true;
    }
    why = why_;
    return answer_.value_or(false);
}

}  // namespace luminax
