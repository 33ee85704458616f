// How every way of running meets SIGINT, SIGTERM and SIGHUP, and every other abnormal end
// (a reader gone from a pipe, the display lost): what the run has left on disk is removed,
// and the process ends as the signal would have ended it, or with the status given.
//
// One handler serves every mode; main installs it first of all. It runs the step the run has
// set first (the export's: kill the encoder), then removes the unfinished outputs
// (safe_output.h) and the files the DOS host created ("~.MID"), and then ends the process by
// the signal's default action. The window takes the
// signals on a thread of its own instead (SignalBlock, SignalWatcher), so that they close it
// like its close button, and lets one through to the handler only when closing takes too long.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace luminax {

// SIGINT, SIGTERM and SIGHUP.
sigset_t ending_signals();

// A clean-up step for the handler. It runs inside a signal handler: async-signal-safe only.
using SignalStep = void (*)(int signal_number);

// Installs the handler of the ending signals, once per process; later calls do nothing.
void install_run_signals();

// The step the handler runs before it removes the run's files; nullptr for none. It gets 0
// when the run ends by end_run_now rather than by a signal.
void set_first_signal_step(SignalStep step);

// Writing to a pipe whose reader has gone fails with EPIPE instead of ending the process.
void ignore_broken_pipes();

// Ends the run at once from any thread: writes `line` (may be nullptr) to stderr, cleans up as
// the signal handler does and exits with `status`. Async-signal-safe.
[[noreturn]] void end_run_now(const char* line, int status);

// The status of a run ended because its standard output or frame log lost its reader, as
// tools killed by SIGPIPE report it.
inline constexpr int broken_pipe_status = 141;

// Ends the process by `signal_number` with its default action, as a shell expects once
// everything is cleaned up. Returns 128 + signal_number should the process live on.
int end_by_signal(int signal_number);

// Blocks the ending signals in this thread and every thread started after it (SDL's, the
// intro's, the audio's), so that only the watcher takes them; unblocks when it goes.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous_{};
};

// Takes the ending signals on its own thread and calls `taken` for each (it must be quick and
// thread-safe). Should `taken` return false (the run cannot be told yet), the run not end
// within a short while, or a second signal come, the signal is let through to the handler,
// which cleans up and ends the process as the signal would. Construct it while a
// SignalBlock is in force.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<bool()> taken);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The first signal taken, 0 while none.
    int signal_taken() const { return signal_.load(); }

private:
    void watch();

    std::function<bool()> taken_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> signal_ = 0;
    std::thread thread_;
};

}  // namespace luminax
