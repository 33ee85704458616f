/*
 * Builds the text line that shows how far a recording has come, and returns it without printing.
 * The bar and the percentage come from the same share, while the time left assumes that the rest
 * goes at the average pace so far.
 */
#include "app/export_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace luminax {

namespace {

constexpr int bar_cells = 30;

std::string clock_text(double seconds) {
    // Rounds up, so that 0:00 appears only when nothing is left: 61.2 seconds become 62 and print
    // as 1:02.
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

std::string progress_line(std::uint64_t done, std::uint64_t total, double elapsed_s) {
    // Keeps the share at 1 or below; otherwise the count of dots would go negative and the
    // unsigned `total - done` would wrap.
    done = std::min(done, total);
    const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    const int filled = static_cast<int>(share * bar_cells);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(bar_cells - filled), '.');
    // Also keeps the division below from dividing by zero.
    const std::string left =
        done == 0 || elapsed_s <= 0.0
            ? std::string("--:--")
            : clock_text(elapsed_s * static_cast<double>(total - done) / static_cast<double>(done));
    char line[128];
    std::snprintf(line, sizeof line, "recording [%s] %3d%%  %s left", bar.c_str(),
                  static_cast<int>(share * 100.0), left.c_str());
    return line;
}

}  // namespace luminax
