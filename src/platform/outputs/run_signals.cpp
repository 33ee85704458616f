// The one handler of the ending signals, and the window's watcher that takes them first.
#include "platform/outputs/run_signals.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/outputs/safe_output.h"
#include "platform/pc/dos_host.h"

namespace luminax {

namespace {

std::atomic<SignalStep> first_step{nullptr};
static_assert(std::atomic<SignalStep>::is_always_lock_free);

// Stops what still writes, then removes the unfinished outputs and the DOS host's files.
void clean_up_everything(int signal_number) {
    if (const SignalStep step = first_step.load()) {
        step(signal_number);
    }
    remove_unfinished_outputs_on_signal();
    remove_created_files_on_signal();
}

extern "C" void on_ending_signal(int signal_number) {
    clean_up_everything(signal_number);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void let_through(int signal_number) {
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
}

}  // namespace

sigset_t ending_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

void install_run_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        // A second ending signal waits until the first has cleaned up.
        action.sa_mask = ending_signals();
        action.sa_flags = SA_RESETHAND;
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(number, &action, nullptr);
        }
    });
}

void set_first_signal_step(SignalStep step) {
    first_step.store(step);
}

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

void end_run_now(const char* line, int status) {
    // The signals wait, so that the clean-up runs once and whole.
    const sigset_t signals = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (line != nullptr) {
        [[maybe_unused]] const ssize_t wrote = ::write(STDERR_FILENO, line, std::strlen(line));
    }
    clean_up_everything(0);
    ::_exit(status);
}

int end_by_signal(int signal_number) {
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    return 128 + signal_number;
}

SignalBlock::SignalBlock() {
    const sigset_t signals = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

SignalBlock::~SignalBlock() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

SignalWatcher::SignalWatcher(std::function<bool()> taken) : taken_(std::move(taken)) {
    thread_ = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
    stop_.store(true);
    thread_.join();
}

void SignalWatcher::watch() {
    constexpr std::chrono::seconds patience{3};
    const sigset_t signals = ending_signals();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (!stop_.load()) {
        const timespec poll{0, 100'000'000};
        const int taken = ::sigtimedwait(&signals, nullptr, &poll);
        if (taken > 0) {
            if (signal_.exchange(taken) != 0) {
                let_through(taken);
            }
            deadline = std::chrono::steady_clock::now() + patience;
            if (!taken_()) {
                let_through(taken);
            }
        }
        if (deadline && std::chrono::steady_clock::now() > *deadline) {
            let_through(signal_.load());
        }
    }
}

}  // namespace luminax
