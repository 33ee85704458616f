// The progress bar: its line, its estimate of the time left, and the thread that redraws it.
#include "platform/export/export_progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace luminax {

namespace {

constexpr int bar_cells = 30;

// Rounds up, so 61.2 s reads "1:02"; from 3600 s on, hours lead and minutes are padded: 3725 s
// reads "1:02:05".
std::string clock_text(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace

std::string progress_line(std::uint64_t done, std::uint64_t total, std::optional<double> left_s) {
    done = std::min(done, total);
    // An empty job counts as complete, which also avoids dividing by zero.
    const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    // Truncated, so a share of 0.35 fills 10 of the 30 cells.
    const int filled = static_cast<int>(share * bar_cells);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(bar_cells - filled), '.');
    const std::string left = left_s ? clock_text(std::max(*left_s, 0.0)) : std::string("--:--");
    char line[128];
    std::snprintf(line, sizeof line, "recording [%s] %3d%%  %s left", bar.c_str(),
                  static_cast<int>(share * 100.0), left.c_str());
    return line;
}

std::optional<double> TimeLeft::update(std::uint64_t done, std::uint64_t total, double elapsed_s) {
    done = std::min(done, total);
    if (done == total) {
        shown_s_ = 0.0;
        return shown_s_;
    }
    if (done == 0 || elapsed_s < hidden_s) {
        return std::nullopt;
    }
    // Average pace so far: 200 of 1000 done in 10 s gives 10 * 800 / 200 = 40 s.
    double left_s = elapsed_s * static_cast<double>(total - done) / static_cast<double>(done);
    const bool steady = static_cast<double>(done) >= steady_share * static_cast<double>(total);
    // The cap applies per call: after 60 s was shown, the next value is at most 66 s, while a fall
    // shows at once.
    if (steady && shown_s_) {
        left_s = std::min(left_s, *shown_s_ * most_rise);
    }
    shown_s_ = left_s;
    return shown_s_;
}

ProgressBar::ProgressBar(std::uint64_t total, const std::atomic<std::uint64_t>& done)
    : total_(total), done_(done) {
    // Started in the body, once every member run() uses is initialized; the counter behind done_
    // must outlive the thread.
    thread_ = std::thread([this] { run(); });
}

void ProgressBar::stop() {
    {
        // Setting the flag under the mutex keeps run() from missing the wake-up between testing it
        // and going to sleep.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    // After the first join the thread is no longer joinable, so a repeated call leaves the
    // terminal line alone.
    if (thread_.joinable()) {
        thread_.join();
        std::fprintf(stderr, "\r\033[K");
    }
}

void ProgressBar::run() {
    const auto begin = std::chrono::steady_clock::now();
    TimeLeft time_left;
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex, letting stop() in, and a stop ends the loop without sitting out
    // the 250 ms.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopped_; })) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
        const std::uint64_t done = done_.load();
        const std::string line =
            progress_line(done, total_, time_left.update(done, total_, elapsed.count()));
        // Erasing to the line's end removes leftovers of a longer previous text.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
    }
}

}  // namespace luminax
