// The frame log and the shots: written as the run presents, checked once it is over.
#include "platform/common/run_outputs.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/common/frame_output.h"

namespace luminax {

bool RunOutputs::open(const RunOutputsConfig& config, std::string& error) {
    shots_.insert(config.shots.begin(), config.shots.end());
    shot_dir_ = config.shot_dir;
    if (!shots_.empty()) {
        // With an error code passed in, a failure comes back as a message instead of an exception.
        std::error_code ec;
        std::filesystem::create_directories(shot_dir_, ec);
        if (ec || !std::filesystem::is_directory(shot_dir_)) {
            error = "cannot make the shot folder " + shot_dir_ +
                    (ec ? ": " + ec.message() : std::string(": not a folder"));
            return false;
        }
    }
    if (!config.frame_log.empty()) {
        log_path_ = config.frame_log;
        log_.reset(std::fopen(log_path_.c_str(), "w"));
        if (!log_) {
            error = "cannot write the frame log " + log_path_ + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void RunOutputs::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                              const std::uint8_t* screen, const Palette6& palette) {
    if (log_) {
        std::fprintf(log_.get(), "%s\n",
                     frame_log_line(presentation, retrace, screen_crc(screen)).c_str());
        // The offset after each line is kept so that on_rewind can cut the log there: entry 0 is
        // the end of the first line of the current pass.
        line_ends_.push_back(std::ftell(log_.get()));
    }
    // Erasing both asks for the shot and ticks it off, so a number presented again after a rewind
    // is not written twice, and what is left at the end was never presented.
    if (shots_.erase(presentation) != 0) {
        const std::string path =
            (std::filesystem::path(shot_dir_) / ("frame-" + std::to_string(presentation) + ".png"))
                .string();
        std::string why;
        // The write stands first in the condition so that it happens even after an earlier error;
        // only the first error is kept.
        if (!write_screen_png(path, screen, palette, 1, 1, why) && error_.empty()) {
            error_ = why;
        }
    }
}

// Cuts the current pass back to its first `kept` lines. With lines ending at 30, 60 and 90,
// keeping 1 cuts at 30, and keeping 0 cuts at the start of the pass.
void RunOutputs::on_rewind(std::uint64_t kept) {
    if (!log_ || kept >= line_ends_.size()) {
        return;
    }
    const long end = kept == 0 ? pass_start_ : line_ends_[kept - 1];
    line_ends_.resize(kept);
    if (end < 0) {
        return;  // a log that cannot seek (a pipe) keeps what it has
    }
    // Buffered lines must reach the file before the cut, or they would be written after it. The
    // seek below then moves the stream back to the new end, so that the next line leaves no gap.
    std::fflush(log_.get());
    if (::ftruncate(::fileno(log_.get()), end) != 0 && error_.empty()) {
        error_ = "cannot write the frame log " + log_path_ + ": " + std::strerror(errno);
    }
    std::fseek(log_.get(), end, SEEK_SET);
}

void RunOutputs::on_end(std::uint64_t retrace, const std::uint8_t* /*screen*/,
                        const Palette6& /*palette*/) {
    if (log_) {
        std::fprintf(log_.get(), "%s\n", frame_log_end_line(retrace).c_str());
        // The next pass starts after the end line, so a later rewind cannot cut into a finished
        // pass.
        pass_start_ = std::ftell(log_.get());
        line_ends_.clear();
    }
}

bool RunOutputs::close(std::string& error) {
    if (log_) {
        // Closing flushes the last lines, so its result counts as a write too. The release keeps
        // the pointer from closing the file a second time.
        const bool ok = std::ferror(log_.get()) == 0 && std::fclose(log_.release()) == 0;
        if (!ok && error_.empty()) {
            error_ = "cannot write the frame log " + log_path_;
        }
    }
    // A shot never reached is reported only when nothing else went wrong.
    if (error_.empty() && !shots_.empty()) {
        error_ = "no presentation " + std::to_string(*shots_.begin()) +
                 " in this run (shot not written)";
    }
    error = error_;
    return error_.empty();
}

}  // namespace luminax
