// The true-peak limiter every path of the song goes through (the window, the export, the
// page), and the true-peak meter it uses. Plain C++: the page builds it as WebAssembly.
#pragma once

#include <array>
#include <cstddef>

namespace luminax {

// The rate the song is rendered at everywhere.
inline constexpr int limiter_sample_rate_hz = 48000;

// The peaks between the samples, as a signal oversampled 4 times shows them (the true peak of
// a loudness meter). Each frame pushed gives the largest magnitude of both channels at that
// sample and the three points between the two samples before it; it lags the input by up to
// `lag_frames`.
class TruePeakDetector {
public:
    static constexpr int taps = 12;
    static constexpr int lag_frames = taps / 2;
    float push(float left, float right);
    void reset();

private:
    std::array<std::array<float, taps>, 2> history_{};
    int at_ = 0;
};

// A look-ahead peak limiter: the gain falls in time for every true peak above `ceiling`, so
// that none passes it, and recovers over a tenth of a second. The output lags the input by
// `delay_frames`.
class PeakLimiter {
public:
    static constexpr int attack_frames = 64;
    static constexpr int window_frames = attack_frames + TruePeakDetector::lag_frames + 2;
    static constexpr int delay_frames = window_frames - 1;

    explicit PeakLimiter(float ceiling);
    void process(float* interleaved, std::size_t frames);
    void reset();
    float ceiling() const { return ceiling_; }
    // The lowest gain applied since the last reset, 1 when it never acted.
    float lowest_gain() const { return lowest_gain_; }

private:
    float ceiling_;
    float release_step_;
    TruePeakDetector detector_;
    std::array<float, 2 * delay_frames> delayed_{};
    std::array<float, window_frames> wanted_{};  // the gain each frame wants
    std::array<float, attack_frames> held_{};    // the window's least, after the release
    double held_sum_ = attack_frames;
    float released_ = 1.0f;
    float lowest_gain_ = 1.0f;
    int at_ = 0;
    int held_at_ = 0;
    int delay_at_ = 0;
};

// The loudest the song's sound may come out of render(), as a true peak: -1.5 dBTP.
inline constexpr float song_ceiling = 0.8414f;

}  // namespace luminax
