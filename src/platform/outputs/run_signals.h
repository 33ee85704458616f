// How every way of running meets SIGINT, SIGTERM and SIGHUP, and every other abnormal end
// (a reader gone from a pipe, the display lost): what the run has left on disk is removed,
// and the process ends as the signal would have ended it, or with the status given.
//
// main installs this first of all: the ending signals are blocked in every thread, and one
// watcher thread takes them with sigwait. It runs the step the run has set first (the
// export's: kill the encoder), then removes the names the run still owns (owned_names.h:
// unfinished outputs, the DOS drive's "~.MID"), and ends the process by the signal's default
// action. A signal that comes while that clean-up runs waits until it is done; one more ends
// the process at once, cleaned up or not.
//
// The window takes the first signal itself (SignalWatcher), so that it closes like its close
// button and saves its session and frame log; a second signal waits for that too, and only a
// third ends the process at once. Whenever the process ends before the run saved what it has
// (closing took too long, a third signal, standard output's reader gone), the run's last save
// keeps it first: the whole of it when there is time, else the session alone.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <string>

namespace luminax {

// SIGINT, SIGTERM and SIGHUP.
sigset_t ending_signals();

// A clean-up step for the handler. It runs inside a signal handler: async-signal-safe only.
using SignalStep = void (*)(int signal_number);

// Blocks the ending signals and starts their watcher, once per process; later calls do
// nothing. Threads started before the first call still get the signals.
void install_run_signals();

// The step the clean-up runs before it removes the run's files; nullptr for none. It gets 0
// when the run ends by end_run_now rather than by a signal.
void set_first_signal_step(SignalStep step);

// What the run keeps when the process has to end before the run saved it. `everything` true:
// stop the run and write all it has; false: only what is quick, the session in memory. It
// returns what it kept, for the user ("the session run.session and the frame log f.log"). It
// runs on the thread that ends the process, never in a signal handler.
using LastSave = std::function<std::string(bool everything)>;

// Sets the run's last save (nullptr: none), after one running now has ended. The watcher runs
// it (everything, when the run has not ended in time; the session alone, on a third signal), and
// so does end_run_now (the session alone).
void set_last_save(LastSave save);

// Writing to a pipe whose reader has gone fails with EPIPE instead of ending the process.
void ignore_broken_pipes();

// Ends the run at once from any thread: writes `line` (may be nullptr) to stderr, keeps the
// session (the quick part of the last save), cleans up as for a signal and exits with
// `status`. Not for a signal handler.
[[noreturn]] void end_run_now(const char* line, int status);

// The status of a run ended because its standard output or frame log lost its reader, as
// tools killed by SIGPIPE report it.
inline constexpr int broken_pipe_status = 141;

// Ends the process by `signal_number` with its default action, as a shell expects once
// everything is cleaned up (the signal is unblocked in the calling thread for that). Returns
// 128 + signal_number should the process live on.
int end_by_signal(int signal_number);

// Blocks the ending signals in this thread and every thread started after it, for code that
// runs before install_run_signals (a test); restores the mask when it goes.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous_{};
};

// While it lives, the watcher hands the first ending signal to `taken` (quick and
// thread-safe), which tells the run to end. Should `taken` return false (the run cannot be
// told yet), the watcher cleans up and ends the process as the signal would. Should the run
// not end within a short while, the watcher runs the last save, says what it kept, cleans up
// and ends the process; a second signal waits for the run's own save, a third ends the
// process at once once the session is kept.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<bool()> taken);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The first signal taken, 0 while none.
    int signal_taken() const { return signal_.load(); }

    // For the watcher: true when `taken` accepted the signal.
    bool take(int signal_number);

private:
    std::function<bool()> taken_;
    std::atomic<int> signal_ = 0;
};

}  // namespace luminax
