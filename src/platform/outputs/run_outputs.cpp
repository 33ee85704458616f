// The frame log and the shots: written as the run presents, checked once it is over.
#include "platform/outputs/run_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/files/owned_names.h"
#include "platform/files/printable.h"
#include "platform/outputs/frame_output.h"
#include "platform/outputs/run_signals.h"

namespace luminax {

namespace {

std::atomic<bool> standard_output_claimed{false};

[[noreturn]] void end_on_standard_output_error(int error) {
    if (error == EPIPE) {
        end_run_now("luminax: standard output's reader has gone (broken pipe)\n",
                    broken_pipe_status);
    }
    char line[160];
    std::snprintf(line, sizeof line, "luminax: cannot write to standard output: %s\n",
                  error != 0 ? std::strerror(error) : "write error");
    end_run_now(line, 1);
}

std::string shot_path(const std::string& folder, std::uint64_t presentation) {
    return (std::filesystem::path(folder) / ("frame-" + std::to_string(presentation) + ".png"))
        .string();
}

}  // namespace

void claim_standard_output() {
    standard_output_claimed.store(true);
}

std::FILE* message_stream() {
    return standard_output_claimed.load() ? stderr : stdout;
}

void check_standard_output() {
    const int earlier = errno;  // a write that failed just before says why here
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        end_on_standard_output_error(errno != 0 ? errno : earlier);
    }
}

bool write_session_file(const std::string& path, const Session& session, std::string& error,
                        Existing existing) {
    const std::string text = session_text(session);
    if (path == "-") {
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
            end_on_standard_output_error(errno);
        }
        check_standard_output();
        return true;
    }
    SafeOutput output;
    std::string why;
    if (!output.create(path, why, existing) ||
        !write_whole(output, text.data(), text.size(), why) || !output.commit(why)) {
        error = "cannot write the session: " + why;
        return false;
    }
    return true;
}

RunOutputs::~RunOutputs() {
    if (kept_on_early_end_) {
        set_last_save(nullptr);
    }
    // A run that never came to close (refused after this opened) leaves no empty shot folder.
    remove_made_folders();
}

void RunOutputs::keep_on_early_end(RunHandle run) {
    {
        const std::lock_guard<std::recursive_timed_mutex> lock(session_mutex_);
        run_ = std::move(run);
    }
    kept_on_early_end_ = true;
    set_last_save([this](bool everything) { return save_early(everything); });
}

// The last save: the run stopped, the session written, and with `everything` the frame log
// closed as well (after the run has stopped, or a second, whatever it is stuck in: the log
// takes no line once closed). What was kept, for the user.
std::string RunOutputs::save_early(bool everything) {
    // Once the front end has saved, the run may be gone already: it is not asked again.
    if (!session_written_.load() || (everything && !log_closed_.load())) {
        save_what_is_left(everything);
    }
    std::string said;
    if (session_kept_.load()) {
        said = "the session " + shown_name(session_path_);
    }
    if (log_kept_.load()) {
        said += (said.empty() ? "" : " and ") + ("the frame log " + shown_name(log_path_));
    }
    return said;
}

void RunOutputs::save_what_is_left(bool everything) {
    if (run_.stop) {
        run_.stop();
    }
    if (everything && run_.stopped) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!run_.stopped() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    constexpr std::chrono::seconds patience{2};
    std::string error;
    if (std::unique_lock<std::recursive_timed_mutex> lock(session_mutex_, patience); lock) {
        // Standard output is left alone: it may be what ends the run.
        if (!session_written_ && !session_path_.empty() && session_path_ != "-" && run_.session &&
            !write_session_once(run_.session(), error)) {
            std::fprintf(stderr, "luminax: %s\n", error.c_str());
        }
    }
    std::unique_lock<std::timed_mutex> log_lock(log_mutex_, std::defer_lock);
    if (everything && log_lock.try_lock_for(patience) && !log_closed_ && !close_log(error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
    }
}

bool RunOutputs::write_session(const Session& session, std::string& error) {
    const std::lock_guard<std::recursive_timed_mutex> lock(session_mutex_);
    if (session_written_) {
        return true;
    }
    return write_session_once(session, error);
}

bool RunOutputs::write_session_once(const Session& session, std::string& error) {
    session_written_ = true;
    if (session_path_.empty()) {
        return true;
    }
    if (session_path_ == "-") {
        return write_session_file("-", session, error);
    }
    const std::string text = session_text(session);
    std::string why;
    if (!write_whole(session_file_, text.data(), text.size(), why) || !session_file_.commit(why)) {
        error = "cannot write the session: " + why;
        return false;
    }
    session_kept_ = true;
    return true;
}

void RunOutputs::remove_made_folders() {
    // The deepest first; each only while it is still ours and empty.
    for (auto entry = made_folders_.rbegin(); entry != made_folders_.rend(); ++entry) {
        remove_owned_name(*entry);
    }
    made_folders_.clear();
}

bool RunOutputs::open(const RunOutputsConfig& config, std::string& error) {
    existing_ = config.existing;
    log_from_ = config.log_from;
    log_to_ = config.log_to;
    if (!open_outputs(config, error)) {
        // A refused run leaves nothing it made.
        session_file_.discard();
        remove_made_folders();
        return false;
    }
    return true;
}

bool RunOutputs::open_outputs(const RunOutputsConfig& config, std::string& error) {
    const bool replace = config.existing == Existing::replace;
    // Every file is refused before anything is made, with the same words as --record's.
    for (const std::string& path : {config.session, config.frame_log}) {
        if (!replace && !path.empty() && path != "-") {
            if (const std::string refused = existing_refusal(path); !refused.empty()) {
                error = refused;
                return false;
            }
        }
    }
    shots_.insert(config.shots.begin(), config.shots.end());
    shot_dir_ = config.shot_dir;
    view_ = config.view;
    if (!shots_.empty()) {
        for (const std::uint64_t shot : shots_) {
            const std::string path = shot_path(shot_dir_, shot);
            if (const std::string refused = existing_refusal(path); !replace && !refused.empty()) {
                error = refused;
                return false;
            }
        }
        std::string why;
        if (!make_output_folder(shot_dir_, why, &made_folders_)) {
            error = "cannot make the shot folder " + shown_name(shot_dir_) + ": " + why;
            return false;
        }
        // Refused now rather than after the run.
        for (const std::uint64_t shot : shots_) {
            const std::string path = shot_path(shot_dir_, shot);
            if (const std::string refused = output_refusal(path); !refused.empty()) {
                error = "cannot write " + shown_name(path) + ": " + refused;
                return false;
            }
        }
    }
    // The session is refused now, and its unfinished file made, rather than lost after the run.
    session_path_ = config.session;
    if (session_path_ == "-") {
        claim_standard_output();
    } else if (!session_path_.empty()) {
        std::string why;
        if (!session_file_.create(session_path_, why, config.existing)) {
            error = "cannot write the session: " + why;
            return false;
        }
    }
    log_path_ = config.frame_log;
    if (log_path_ == "-") {
        claim_standard_output();
        log_stream_ = stdout;
    } else if (!log_path_.empty()) {
        std::string why;
        if (!log_file_.create(log_path_, why, config.existing)) {
            error = "cannot write the frame log: " + why;
            if (why.find("regular") != std::string::npos ||
                why.find("/proc") != std::string::npos) {
                error += " (use - for standard output)";
            }
            return false;
        }
        log_ = stream_on_copy(log_file_.fd(), "w");
        if (!log_) {
            error =
                "cannot write the frame log " + shown_name(log_path_) + ": " + std::strerror(errno);
            log_file_.discard();
            return false;
        }
        log_stream_ = log_.get();
    }
    return true;
}

void RunOutputs::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                              const std::uint8_t* screen, const Palette6& palette) {
    const std::lock_guard<std::timed_mutex> lock(log_mutex_);
    const bool in_range = retrace >= log_from_ && (!log_to_ || retrace < *log_to_);
    if (log_stream_ != nullptr && in_range) {
        std::fprintf(log_stream_, "%s\n",
                     frame_log_line(presentation, retrace, screen_crc(screen)).c_str());
        if (log_stream_ == stdout) {
            // Each line reaches its reader at once, and a reader gone ends the run within the
            // frame, cleaned up, as it would end other tools.
            check_standard_output();
        } else if (std::ferror(log_stream_) != 0 && error_.empty()) {
            error_ =
                "cannot write the frame log " + shown_name(log_path_) + ": " + std::strerror(errno);
        }
    }
    if (log_stream_ != nullptr && log_stream_ != stdout) {
        line_ends_.push_back(std::ftell(log_stream_));
    }
    if (shots_.erase(presentation) != 0) {
        std::string why;
        const std::string path = shot_path(shot_dir_, presentation);
        bool written = false;
        if (view_ == View::picture) {
            written = write_screen_png(path, screen, palette, 1, 1, why, existing_);
        } else if (intro_ == nullptr) {
            why = "cannot write " + shown_name(path) + ": no " + view_name(view_) + " view here";
        } else {
            const std::vector<std::uint8_t> rgb =
                draw_view(view_, view_sources(*intro_, screen, palette));
            written = write_rgb_png(path, rgb.data(), view_width(view_), view_height(view_), why,
                                    existing_);
        }
        if (!written && error_.empty()) {
            error_ = why;
        }
    }
}

void RunOutputs::on_rewind(std::uint64_t kept) {
    const std::lock_guard<std::timed_mutex> lock(log_mutex_);
    // Standard output cannot be taken back: it keeps what it has.
    if (log_stream_ == nullptr || log_stream_ == stdout || kept >= line_ends_.size()) {
        return;
    }
    // Below line_ends_.size(), so it fits a size_t on every machine.
    const auto kept_lines = static_cast<std::size_t>(kept);
    const long end = kept_lines == 0 ? pass_start_ : line_ends_[kept_lines - 1];
    line_ends_.resize(kept_lines);
    if (end < 0) {
        return;
    }
    std::fflush(log_stream_);
    if (::ftruncate(::fileno(log_stream_), end) != 0 && error_.empty()) {
        error_ =
            "cannot write the frame log " + shown_name(log_path_) + ": " + std::strerror(errno);
    }
    std::fseek(log_stream_, end, SEEK_SET);
}

void RunOutputs::on_end(std::uint64_t retrace, const std::uint8_t* /*screen*/,
                        const Palette6& /*palette*/) {
    const std::lock_guard<std::timed_mutex> lock(log_mutex_);
    if (log_stream_ != nullptr) {
        const std::uint64_t end = log_to_ ? std::min(retrace, *log_to_) : retrace;
        std::fprintf(log_stream_, "%s\n", frame_log_end_line(end).c_str());
        if (log_stream_ == stdout) {
            check_standard_output();
        } else {
            pass_start_ = std::ftell(log_stream_);
        }
        line_ends_.clear();
    }
}

bool RunOutputs::close(std::string& error) {
    const std::lock_guard<std::timed_mutex> lock(log_mutex_);
    error.clear();
    // The run is over: the shot folders it made are the user's now.
    for (const int entry : made_folders_) {
        disown_name(entry);
    }
    made_folders_.clear();
    return log_closed_ || close_log(error);
}

bool RunOutputs::close_log(std::string& error) {
    log_closed_ = true;
    if (log_stream_ == stdout) {
        log_stream_ = nullptr;
        check_standard_output();
    } else if (log_) {
        log_stream_ = nullptr;
        errno = 0;
        const bool clean = std::ferror(log_.get()) == 0;
        const bool closed = std::fclose(log_.release()) == 0;
        const int reason = errno;
        std::string why;
        if (!clean || !closed) {
            const std::string left = log_file_.discard();
            if (error_.empty()) {
                error_ = "cannot write the frame log " + shown_name(log_path_) +
                         (reason != 0 ? ": " + std::string(std::strerror(reason)) : "");
            }
            if (!left.empty()) {
                error_ += "; " + left;
            }
        } else if (log_file_.commit(why)) {
            log_kept_ = true;
        } else if (error_.empty()) {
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
