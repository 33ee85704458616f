// A look-ahead limiter on true peaks, and the meter of those peaks.
#include "platform/audio/peak_limiter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace luminax {

namespace {

// The interpolation filter of TruePeakDetector: for each of the three points between two
// samples, a Hann-windowed sinc over the twelve samples around it, summing to one.
struct TruePeakTaps {
    std::array<std::array<float, TruePeakDetector::taps>, 3> phase{};
    TruePeakTaps() {
        constexpr int half = TruePeakDetector::taps / 2;
        for (int p = 0; p < 3; ++p) {
            double sum = 0;
            std::array<double, TruePeakDetector::taps> h{};
            for (int i = 0; i < TruePeakDetector::taps; ++i) {
                // Sample i back from the newest, seen from the point p + 1 quarters past the
                // sample `half` back.
                const double d = (half - i) + (p + 1) / 4.0 - 1.0;
                const double x = std::numbers::pi * d;
                const double window = 0.5 * (1 + std::cos(std::numbers::pi * d / (half + 0.5)));
                h[static_cast<std::size_t>(i)] = (d == 0 ? 1.0 : std::sin(x) / x) * window;
                sum += h[static_cast<std::size_t>(i)];
            }
            for (int i = 0; i < TruePeakDetector::taps; ++i) {
                phase[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] =
                    static_cast<float>(h[static_cast<std::size_t>(i)] / sum);
            }
        }
    }
};

const TruePeakTaps true_peak_taps;

}  // namespace

float TruePeakDetector::push(float left, float right) {
    at_ = (at_ + 1) % taps;
    history_[0][static_cast<std::size_t>(at_)] = left;
    history_[1][static_cast<std::size_t>(at_)] = right;
    float peak = std::max(std::fabs(left), std::fabs(right));
    for (const auto& channel : history_) {
        for (const auto& h : true_peak_taps.phase) {
            float y = 0;
            for (int i = 0; i < taps; ++i) {
                y += h[static_cast<std::size_t>(i)] *
                     channel[static_cast<std::size_t>((at_ - i + taps) % taps)];
            }
            peak = std::max(peak, std::fabs(y));
        }
    }
    return peak;
}

void TruePeakDetector::reset() {
    history_ = {};
    at_ = 0;
}

PeakLimiter::PeakLimiter(float ceiling)
    : ceiling_(ceiling),
      release_step_(static_cast<float>(
          1.0 - std::exp(-1.0 / (0.1 * static_cast<double>(limiter_sample_rate_hz))))) {
    reset();
}

void PeakLimiter::reset() {
    detector_.reset();
    delayed_.fill(0.0f);
    wanted_.fill(1.0f);
    held_.fill(1.0f);
    held_sum_ = attack_frames;
    released_ = 1.0f;
    lowest_gain_ = 1.0f;
    at_ = 0;
    held_at_ = 0;
    delay_at_ = 0;
}

// Each frame wants the gain that brings its true peak to the ceiling. The least of that over
// the window ahead, eased back up after it by the release, is averaged over the attack: every
// value in the average comes from a window that holds the frame going out, so its gain is at
// most what it wants, and the gain moves without steps.
void PeakLimiter::process(float* interleaved, std::size_t frames) {
    for (std::size_t f = 0; f < frames; ++f) {
        float* frame = interleaved + 2 * f;
        const float peak = detector_.push(frame[0], frame[1]);
        wanted_[static_cast<std::size_t>(at_)] = peak > ceiling_ ? ceiling_ / peak : 1.0f;
        const float least = *std::min_element(wanted_.begin(), wanted_.end());
        released_ = std::min(least, released_ + (1.0f - released_) * release_step_);
        held_sum_ += released_ - held_[static_cast<std::size_t>(held_at_)];
        held_[static_cast<std::size_t>(held_at_)] = released_;
        held_at_ = (held_at_ + 1) % attack_frames;
        const auto gain = static_cast<float>(held_sum_ / attack_frames);
        lowest_gain_ = std::min(lowest_gain_, gain);

        // The window ends with this frame and starts with the one that goes out now.
        const std::size_t slot = 2 * static_cast<std::size_t>(delay_at_);
        const float left = delayed_[slot];
        const float right = delayed_[slot + 1];
        delayed_[slot] = frame[0];
        delayed_[slot + 1] = frame[1];
        frame[0] = left * gain;
        frame[1] = right * gain;
        delay_at_ = (delay_at_ + 1) % delay_frames;
        at_ = (at_ + 1) % window_frames;
    }
}

}  // namespace luminax
