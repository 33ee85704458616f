// How every way of running meets SIGINT, SIGTERM and SIGHUP: what the run has left on disk
// is removed, and the process ends as the signal would have ended it.
//
// One handler serves every mode. It runs the step the run has set first (the export's: kill
// the encoder, remove the unfinished video), then removes the files the DOS host created
// ("~.MID"), and then ends the process by the signal's default action. The window takes the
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

// The step the handler runs before it removes the DOS host's files; nullptr for none.
void set_first_signal_step(SignalStep step);

// Writing to a pipe whose reader has gone fails with EPIPE instead of ending the process.
void ignore_broken_pipes();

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
// thread-safe). Should the run not end within a short while, or a second signal come, the
// signal is let through to the handler, which cleans up and ends the process as the signal
// would. Construct it while a SignalBlock is in force.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void()> taken);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The first signal taken, 0 while none.
    int signal_taken() const { return signal_.load(); }

private:
    void watch();

    std::function<void()> taken_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> signal_ = 0;
    std::thread thread_;
};

}  // namespace luminax
