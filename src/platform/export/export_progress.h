// The progress bar of an export, on stderr when that is a terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace luminax {

// "recording [#######.............]  35%  1:02 left": the share of `total` that is `done`
// and, after `elapsed_s` seconds at the pace so far, the time still to go ("--:--" until
// there is a pace to go by). `done` beyond `total` counts as all.
std::string progress_line(std::uint64_t done, std::uint64_t total, double elapsed_s);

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
