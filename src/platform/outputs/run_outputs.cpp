// The frame log and the shots: written as the run presents, checked once it is over.
#include "platform/outputs/run_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/outputs/frame_output.h"
#include "platform/outputs/run_signals.h"

namespace luminax {

namespace {

std::string shot_path(const std::string& folder, std::uint64_t presentation) {
    return (std::filesystem::path(folder) / ("frame-" + std::to_string(presentation) + ".png"))
        .string();
}

}  // namespace

bool RunOutputs::open(const RunOutputsConfig& config, std::string& error) {
    shots_.insert(config.shots.begin(), config.shots.end());
    shot_dir_ = config.shot_dir;
    if (!shots_.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(shot_dir_, ec);
        if (ec || !std::filesystem::is_directory(shot_dir_)) {
            error = "cannot make the shot folder " + shot_dir_ +
                    (ec ? ": " + ec.message() : std::string(": not a folder"));
            return false;
        }
        // Refused now rather than after the run.
        for (const std::uint64_t shot : shots_) {
            const std::string path = shot_path(shot_dir_, shot);
            if (const std::string refused = output_refusal(path); !refused.empty()) {
                error = "cannot write " + path + ": " + refused;
                return false;
            }
        }
    }
    log_path_ = config.frame_log;
    if (log_path_ == "-") {
        log_stream_ = stdout;
    } else if (!log_path_.empty()) {
        std::string why;
        if (!log_file_.create(log_path_, why)) {
            error = "cannot write the frame log: " + why;
            if (output_refusal(log_path_).find("regular") != std::string::npos) {
                error += " (use - for standard output)";
            }
            return false;
        }
        log_.reset(::fdopen(::fcntl(log_file_.fd(), F_DUPFD_CLOEXEC, 0), "w"));
        if (!log_) {
            error = "cannot write the frame log " + log_path_ + ": " + std::strerror(errno);
            log_file_.discard();
            return false;
        }
        log_stream_ = log_.get();
    }
    return true;
}

void RunOutputs::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                              const std::uint8_t* screen, const Palette6& palette) {
    if (log_stream_ != nullptr) {
        std::fprintf(log_stream_, "%s\n",
                     frame_log_line(presentation, retrace, screen_crc(screen)).c_str());
        line_ends_.push_back(std::ftell(log_stream_));
        // A reader gone from the pipe ends the run, cleaned up, as it would end other tools.
        if (log_stream_ == stdout && std::ferror(stdout) != 0 && errno == EPIPE) {
            end_run_now("luminax: the frame log's reader has gone (broken pipe)\n",
                        broken_pipe_status);
        }
    }
    if (shots_.erase(presentation) != 0) {
        std::string why;
        if (!write_screen_png(shot_path(shot_dir_, presentation), screen, palette, 1, 1, why) &&
            error_.empty()) {
            error_ = why;
        }
    }
}

void RunOutputs::on_rewind(std::uint64_t kept) {
    if (log_stream_ == nullptr || kept >= line_ends_.size()) {
        return;
    }
    const long end = kept == 0 ? pass_start_ : line_ends_[kept - 1];
    line_ends_.resize(kept);
    if (end < 0) {
        return;  // a log that cannot seek (a pipe) keeps what it has
    }
    std::fflush(log_stream_);
    if (::ftruncate(::fileno(log_stream_), end) != 0 && error_.empty()) {
        error_ = "cannot write the frame log " + log_path_ + ": " + std::strerror(errno);
    }
    std::fseek(log_stream_, end, SEEK_SET);
}

void RunOutputs::on_end(std::uint64_t retrace, const std::uint8_t* /*screen*/,
                        const Palette6& /*palette*/) {
    if (log_stream_ != nullptr) {
        std::fprintf(log_stream_, "%s\n", frame_log_end_line(retrace).c_str());
        pass_start_ = std::ftell(log_stream_);
        line_ends_.clear();
    }
}

bool RunOutputs::close(std::string& error) {
    if (log_stream_ == stdout) {
        log_stream_ = nullptr;
        if (std::fflush(stdout) != 0 && errno == EPIPE) {
            end_run_now("luminax: the frame log's reader has gone (broken pipe)\n",
                        broken_pipe_status);
        }
        if (std::ferror(stdout) != 0 && error_.empty()) {
            error_ = "cannot write the frame log to standard output";
        }
    } else if (log_) {
        log_stream_ = nullptr;
        const bool written = std::ferror(log_.get()) == 0 && std::fclose(log_.release()) == 0;
        std::string why;
        if (!written) {
            log_file_.discard();
            if (error_.empty()) {
                error_ = "cannot write the frame log " + log_path_;
            }
        } else if (!log_file_.commit(why) && error_.empty()) {
            error_ = "cannot write the frame log: " + why;
        }
    }
    if (error_.empty() && !shots_.empty()) {
        error_ = "no presentation " + std::to_string(*shots_.begin()) +
                 " in this run (shot not written)";
    }
    error = error_;
    return error_.empty();
}

}  // namespace luminax
