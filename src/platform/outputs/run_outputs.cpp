// The frame log and the shots: written as the run presents, checked once it is over.
#include "platform/outputs/run_outputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/files/printable.h"
#include "platform/outputs/frame_output.h"
#include "platform/outputs/run_signals.h"

namespace luminax {

namespace {

// Takes a run's outputs from their opening to their close: open refuses what cannot be written and
// makes the unfinished files, on_presented, on_rewind and on_end keep the frame log in step with
// the run and write the shots as they come up, and close gives the log its name and reports the
// first failure kept in error_. A failing file leaves the run going, while a failing standard
// output ends the process on the spot. This flag is shared by the whole process and, once set,
// sends messages to stderr.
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

// The number is not padded: folder "shots" and presentation 42 give "shots/frame-42.png".
std::string shot_path(const std::string& folder, std::uint64_t presentation) {
    return (std::filesystem::path(folder) / ("frame-" + std::to_string(presentation) + ".png"))
        .string();
}

}  // namespace

void claim_standard_output() {
    standard_output_claimed.store(true);
}

// The choice is made at each call, so a stream fetched before the claim would still be stdout; ask
// again rather than keep it.
std::FILE* message_stream() {
    return standard_output_claimed.load() ? stderr : stdout;
}

void check_standard_output() {
    const int earlier = errno;  // a write that failed just before says why here
    errno = 0;
    // The stream's error flag stays set after a failed write, so a flush that succeeds with
    // nothing left to send is not proof enough. In that case errno is still 0 and the earlier
    // value gives the reason.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        end_on_standard_output_error(errno != 0 ? errno : earlier);
    }
}

bool write_session_file(const std::string& path, const Session& session, std::string& error) {
    const std::string text = session_text(session);
    // On this path the function never returns false: a failure ends the process instead.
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
    // The steps stop at the first that fails, which leaves its reason in `why`; the commit comes
    // last, so the name is only given to a file holding the whole text.
    if (!output.create(path, why) || !write_whole(output, text.data(), text.size(), why) ||
        !output.commit(why)) {
        error = "cannot write the session: " + why;
        return false;
    }
    return true;
}

bool RunOutputs::write_session(const Session& session, std::string& error) {
    if (session_path_.empty()) {
        return true;
    }
    if (session_path_ == "-") {
        return write_session_file("-", session, error);
    }
    const std::string text = session_text(session);
    std::string why;
    // The file was created in open, so only the text and the commit are left to do here.
    if (!write_whole(session_file_, text.data(), text.size(), why) || !session_file_.commit(why)) {
        error = "cannot write the session: " + why;
        return false;
    }
    return true;
}

bool RunOutputs::open(const RunOutputsConfig& config, std::string& error) {
    // A set, so a presentation asked for twice is written once, and the first one left is the
    // smallest.
    shots_.insert(config.shots.begin(), config.shots.end());
    shot_dir_ = config.shot_dir;
    view_ = config.view;
    if (!shots_.empty()) {
        std::string why;
        if (!make_output_folder(shot_dir_, why)) {
            error = "cannot make the shot folder " + shot_dir_ + ": " + why;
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
        if (!session_file_.create(session_path_, why)) {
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
        if (!log_file_.create(log_path_, why)) {
            error = "cannot write the frame log: " + why;
            // The hint hangs on the wording of the reason: other words there would drop it without
            // any error.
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
    if (log_stream_ != nullptr) {
        std::fprintf(log_stream_, "%s\n",
                     frame_log_line(presentation, retrace, screen_crc(screen)).c_str());
        // The stream itself tells the two cases apart: only a file gets entries in line_ends_, as
        // standard output is never cut back.
        if (log_stream_ == stdout) {
            // Each line reaches its reader at once, and a reader gone ends the run within the
            // frame, cleaned up, as it would end other tools.
            check_standard_output();
        } else if (std::ferror(log_stream_) != 0 && error_.empty()) {
            error_ =
                "cannot write the frame log " + shown_name(log_path_) + ": " + std::strerror(errno);
        } else {
            line_ends_.push_back(std::ftell(log_stream_));
        }
    }
    // Erasing marks the shot as done, even when writing it fails: a presentation shown again after
    // a rewind or in a later pass is not written again, and what stays in the set is what close
    // reports as missing.
    if (shots_.erase(presentation) != 0) {
        std::string why;
        const std::string path = shot_path(shot_dir_, presentation);
        bool written = false;
        if (view_ == View::picture) {
            written = write_screen_png(path, screen, palette, 1, 1, why);
        } else if (intro_ == nullptr) {
            why = "cannot write " + shown_name(path) + ": no " + view_name(view_) + " view here";
        } else {
            const std::vector<std::uint8_t> rgb =
                draw_view(view_, view_sources(*intro_, screen, palette));
            written = write_rgb_png(path, rgb.data(), view_width(view_), view_height(view_), why);
        }
        // Only the first failure is kept; later ones are often its consequences, and the run goes
        // on either way.
        if (!written && error_.empty()) {
            error_ = why;
        }
    }
}

void RunOutputs::on_rewind(std::uint64_t kept) {
    // Standard output cannot be taken back: it keeps what it has.
    if (log_stream_ == nullptr || log_stream_ == stdout || kept >= line_ends_.size()) {
        return;
    }
    // With line ends 12, 24 and 36, keeping 2 cuts the file at 24; keeping 0 cuts it where this
    // pass began, so earlier passes stay.
    const long end = kept == 0 ? pass_start_ : line_ends_[kept - 1];
    line_ends_.resize(kept);
    // ftell gives -1 when it fails, and there is then no known place to cut.
    if (end < 0) {
        return;
    }
    // Buffered lines must reach the file before the cut, or a later flush would write them back
    // after it.
    std::fflush(log_stream_);
    if (::ftruncate(::fileno(log_stream_), end) != 0 && error_.empty()) {
        error_ =
            "cannot write the frame log " + shown_name(log_path_) + ": " + std::strerror(errno);
    }
    // Truncating does not move the write position; without this the next line would land past the
    // new end and leave a gap of zero bytes.
    std::fseek(log_stream_, end, SEEK_SET);
}

void RunOutputs::on_end(std::uint64_t retrace, const std::uint8_t* /*screen*/,
                        const Palette6& /*palette*/) {
    if (log_stream_ != nullptr) {
        std::fprintf(log_stream_, "%s\n", frame_log_end_line(retrace).c_str());
        if (log_stream_ == stdout) {
            check_standard_output();
        } else {
            // The next pass begins after this end line, so a rewind in it cannot reach the lines
            // of this one.
            pass_start_ = std::ftell(log_stream_);
        }
        line_ends_.clear();
    }
}

bool RunOutputs::close(std::string& error) {
    if (log_stream_ == stdout) {
        log_stream_ = nullptr;
        check_standard_output();
    } else if (log_) {
        log_stream_ = nullptr;
        // Cleared so that a reason of 0 below means the failure came from an earlier write whose
        // cause is no longer known.
        errno = 0;
        const bool clean = std::ferror(log_.get()) == 0;
        // Closing flushes the last buffered lines, so it has to succeed before the commit. The
        // stream is released first because its result is needed and it must not be closed twice.
        const bool closed = std::fclose(log_.release()) == 0;
        // Saved at once, as the discard below may change errno.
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
        } else if (!log_file_.commit(why) && error_.empty()) {
            error_ = "cannot write the frame log: " + why;
        }
    }
    // Asked for 10 and 500 in a run of 300 presentations, 10 has been erased and 500 is named. An
    // earlier error takes precedence.
    if (error_.empty() && !shots_.empty()) {
        error_ = "no presentation " + std::to_string(*shots_.begin()) +
                 " in this run (shot not written)";
    }
    error = error_;
    return error_.empty();
}

}  // namespace luminax
