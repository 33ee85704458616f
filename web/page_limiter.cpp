// The song's limiter for the page's audio worklet, built as a WebAssembly module of its own:
// one limiter and one block of interleaved stereo frames that the worklet fills and reads.
// It sits with the page rather than in src/platform/web/, which may not reach the synthesizer.
#include "platform/audio/peak_limiter.h"

namespace {

constexpr int block_frames = 1024;
luminax::PeakLimiter limiter(luminax::song_ceiling);
float block[2 * block_frames];

}  // namespace

extern "C" {

float* luminax_limiter_block() {
    return block;
}

int luminax_limiter_block_frames() {
    return block_frames;
}

// Limits the first `frames` frames of the block in place (they come out delayed by the
// limiter's look-ahead).
void luminax_limiter_process(int frames) {
    limiter.process(block, static_cast<std::size_t>(frames < block_frames ? frames : block_frames));
}

void luminax_limiter_reset() {
    limiter.reset();
}

int luminax_limiter_delay_frames() {
    return luminax::PeakLimiter::delay_frames;
}
}
