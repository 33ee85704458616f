// What a run writes besides itself: the frame log, the PNG shots of chosen presentations and
// the session. Each is a file written safely (safe_output.h), refused before the run when it
// cannot be written; the frame log and the session may also be standard output ("-"), which
// then carries nothing else: the run's own messages go to stderr (message_stream).
//
// The outputs may be saved from another thread than the run's, once, when the process has to
// end before its front end saved them (run_signals.h's last save): each is written at most
// once, and a frame log once closed takes no more lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files/descriptors.h"
#include "platform/outputs/safe_output.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/session_file.h"
#include "platform/study/views.h"
#include "state/intro_state.h"

namespace luminax {

struct RunOutputsConfig {
    std::string frame_log;  // one line "K N CRC" a presentation; empty: no log; "-": stdout
    std::vector<std::uint64_t> shots;  // presentations saved as shot_dir/frame-K.png
    std::string shot_dir = ".";
    std::string session;  // the session, written when the run is over; empty: none; "-": stdout
    // The intro's numbers a presentation (state_log.h), for the runs that make one (--headless).
    std::string state_log{};
    View view = View::picture;             // what a shot shows; any other view needs watch_intro
    Existing existing = Existing::refuse;  // --force: replace the files at these names
    // The log holds the presentations from retrace log_from on and before log_to, and ends
    // at log_to when the run goes past it (an export of a range).
    std::uint64_t log_from = 0;
    std::optional<std::uint64_t> log_to;
};

// The run as the outputs' last save needs it, should the process end before the front end
// has saved: how to stop it, whether it has stopped, and its session as it is now. Each is
// called from whichever thread ends the process.
struct RunHandle {
    std::function<void()> stop;
    std::function<bool()> stopped;
    std::function<Session()> session;
};

// Says that an output (frame log, session, song) is standard output, so that nothing else is
// written there from now on.
void claim_standard_output();

// Where the run's own messages go (statistics, the names of files written, the volume):
// stdout, or stderr once standard output carries an output.
std::FILE* message_stream();

// Checks what was written to standard output: EPIPE ends the run at once, cleaned up, with
// broken_pipe_status; any other failure ends it with one line and status 1.
void check_standard_output();

// Writes `session` to `path` safely ("-": standard output); false with the reason.
bool write_session_file(const std::string& path, const Session& session, std::string& error,
                        Existing existing = Existing::refuse);

class RunOutputs : public FrameObserver {
public:
    RunOutputs() = default;
    ~RunOutputs() override;
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Opens the frame log and makes the shot folder; false with `error` when it cannot, or
    // when a shot's name is taken by something that is not a regular file.
    bool open(const RunOutputsConfig& config, std::string& error);
    // Finishes the log and gives it its name; false with `error` when something could not be
    // written (nothing is then left at the log's name but what was there before, or a
    // finished log beside it, as the error says). Once only: later calls do nothing.
    bool close(std::string& error);
    // Writes the session the config asked for (nothing when it asked for none); false with
    // `error` when it cannot be written (what was at its name is then as it was). Once only.
    bool write_session(const Session& session, std::string& error);
    // The intro whose surfaces a shot of a view other than the picture is drawn from; it must
    // outlive the run.
    void watch_intro(const IntroState& state) { intro_ = &state; }

    // From now until this goes, an early end of the process keeps the run's outputs: the
    // session first (the user's own input, quick to write), and when there is time the frame
    // log too, once `run` has stopped or a short wait has passed.
    void keep_on_early_end(RunHandle run);

    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    // The log is cut back to the kept presentations of this pass (a seek back in the window).
    void on_rewind(std::uint64_t kept) override;
    void on_end(std::uint64_t retrace, const std::uint8_t* screen,
                const Palette6& palette) override;

private:
    bool open_outputs(const RunOutputsConfig& config, std::string& error);
    std::string save_early(bool everything);
    void save_what_is_left(bool everything);
    bool close_log(std::string& error);
    bool write_session_once(const Session& session, std::string& error);
    void remove_made_folders();

    // log_mutex_ guards the log, the shots and error_; session_mutex_ the session.
    // The last save waits for them a short while only: a slow reader of standard output may
    // hold one; the session's is taken again by a last save that the session's own write to
    // standard output started.
    std::timed_mutex log_mutex_;
    std::recursive_timed_mutex session_mutex_;
    std::atomic<bool> log_closed_ = false;
    std::atomic<bool> session_written_ = false;
    std::atomic<bool> log_kept_ = false;  // at its name, whole
    std::atomic<bool> session_kept_ = false;
    RunHandle run_;
    bool kept_on_early_end_ = false;
    std::vector<int> made_folders_;  // the shot folders this run made, in owned_names.h
    std::uint64_t log_from_ = 0;
    std::optional<std::uint64_t> log_to_;
    Existing existing_ = Existing::refuse;
    UniqueFile log_;
    std::FILE* log_stream_ = nullptr;  // log_, or stdout
    SafeOutput log_file_;
    SafeOutput session_file_;
    std::string session_path_;
    std::string log_path_;
    long pass_start_ = 0;          // where this pass's lines begin (--loop writes each pass)
    std::vector<long> line_ends_;  // where each presentation's line of this pass ends
    std::set<std::uint64_t> shots_;
    std::string shot_dir_;
    View view_ = View::picture;
    const IntroState* intro_ = nullptr;
    std::string error_;
};

}  // namespace luminax
