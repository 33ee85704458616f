// The progress bar of an export, on stderr when that is a terminal, with a steady estimate of
// the time left.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace luminax {

// "recording [#######.............]  35%  1:02 left": the share of `total` that is `done` and
// the time still to go, rounded up to the second ("--:--" while there is none to show).
// `done` beyond `total` counts as all.
std::string progress_line(std::uint64_t done, std::uint64_t total, std::optional<double> left_s);

// The time left, from the pace averaged over all the work done so far. The first frames come
// at the pipe's pace rather than the encoder's, so nothing is shown for the first
// `hidden_s`; after the first 5% an estimate never rises by more than 10% over the one shown
// before, so a slow stretch moves it gently.
class TimeLeft {
public:
    static constexpr double hidden_s = 2.0;
    static constexpr double steady_share = 0.05;
    static constexpr double most_rise = 1.10;

    // The estimate when `done` of `total` are done `elapsed_s` after the start; nothing while
    // hidden or before any work is done. Calls come with `elapsed_s` rising.
    std::optional<double> update(std::uint64_t done, std::uint64_t total, double elapsed_s);

private:
    std::optional<double> shown_s_;
};

// Redraws the bar on stderr a few times a second, from a thread of its own, until stopped;
// stopping clears the line.
class ProgressBar {
public:
    ProgressBar(std::uint64_t total, const std::atomic<std::uint64_t>& done);
    ~ProgressBar() { stop(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    // Safe to call again.
    void stop();

private:
    void run();

    std::uint64_t total_ = 0;
    const std::atomic<std::uint64_t>& done_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace luminax
