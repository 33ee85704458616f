// What a run writes besides itself: the frame log, the PNG shots of chosen presentations and
// the session. Each is a file written safely (safe_output.h), refused before the run when it
// cannot be written; the frame log and the session may also be standard output ("-"), which
// then carries nothing else: the run's own messages go to stderr (message_stream).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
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
    View view = View::picture;  // what a shot shows; any other view needs watch_intro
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
bool write_session_file(const std::string& path, const Session& session, std::string& error);

class RunOutputs : public FrameObserver {
public:
    // Opens the frame log and makes the shot folder; false with `error` when it cannot, or
    // when a shot's name is taken by something that is not a regular file.
    bool open(const RunOutputsConfig& config, std::string& error);
    // Finishes the log and gives it its name; false with `error` when something could not be
    // written (nothing is then left at the log's name but what was there before).
    bool close(std::string& error);
    // Writes the session the config asked for (nothing when it asked for none); false with
    // `error` when it cannot be written (what was at its name is then as it was).
    bool write_session(const Session& session, std::string& error);
    // The intro whose surfaces a shot of a view other than the picture is drawn from; it must
    // outlive the run.
    void watch_intro(const IntroState& state) { intro_ = &state; }

    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override;
    // The log is cut back to the kept presentations of this pass (a seek back in the window).
    void on_rewind(std::uint64_t kept) override;
    void on_end(std::uint64_t retrace, const std::uint8_t* screen,
                const Palette6& palette) override;

private:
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
