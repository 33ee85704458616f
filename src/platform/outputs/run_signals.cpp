// The one watcher of the ending signals, the clean-up it runs, and the window's way of
// taking a signal first.
#include "platform/outputs/run_signals.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/files/lock_free.h"
#include "platform/files/owned_names.h"

namespace luminax {

namespace {

std::atomic<SignalStep> first_step{nullptr};
static_assert(never_locks<SignalStep>);

// Set by whoever cleans up first; anybody else who comes to clean up waits for the end.
std::atomic<bool> cleaning{false};

std::mutex taker_mutex;
SignalWatcher* taker = nullptr;  // the window, while it can close itself
pthread_t watcher_thread{};

// Stops what still writes, then removes what the run has left unfinished. Runs once: a
// second caller (another thread, another signal) waits here until the process ends.
void clean_up_everything(int signal_number) {
    if (cleaning.exchange(true)) {
        for (;;) {
            ::pause();
        }
    }
    if (const SignalStep step = first_step.load()) {
        step(signal_number);
    }
    remove_owned_names();
}

// Set once the clean-up of an ending signal has started.
std::atomic<bool> ending{false};

// The run's last save, held while it runs so that it is never taken away in the middle.
std::timed_mutex last_save_mutex;
LastSave last_save;
thread_local bool in_last_save = false;

// How long the quick last save of a signal that ends the process at once may wait for a save
// that is running (it writes the session first, which takes milliseconds).
constexpr std::chrono::seconds quick_save_patience{2};

std::string run_last_save_within(bool everything, std::chrono::milliseconds patience) {
    if (in_last_save) {
        return {};
    }
    std::unique_lock<std::timed_mutex> lock(last_save_mutex, std::defer_lock);
    if (!lock.try_lock_for(patience) || !last_save) {
        return {};
    }
    in_last_save = true;
    std::string kept = last_save(everything);
    in_last_save = false;
    return kept;
}

void say(const std::string& line) {
    [[maybe_unused]] const ssize_t wrote = ::write(STDERR_FILENO, line.data(), line.size());
}

// The clean-up runs on a thread of its own and ends the process, so that the watcher goes on
// counting: the next signal waits for the clean-up, the one after it ends the process at once.
// `late`: the run was told and did not end in time, and keeps what it has first.
void start_ending(int signal_number, bool late) {
    ending.store(true);
    std::thread([signal_number, late] {
        const std::string kept = run_last_save_within(true, std::chrono::hours(1));
        if (late) {
            say("luminax: the run did not end within 3 s of the signal (the display may not "
                "answer)" +
                (kept.empty() ? std::string("; nothing to keep") : "; kept " + kept) + "\n");
        }
        clean_up_everything(signal_number);
        end_by_signal(signal_number);
        ::_exit(128 + signal_number);
    }).detach();
}

// Asked a third time: the user will not wait, but keeps the session.
[[noreturn]] void end_at_once(int signal_number) {
    run_last_save_within(false, quick_save_patience);
    remove_owned_names();
    end_by_signal(signal_number);
    ::_exit(128 + signal_number);
}

// Only a thread that a library started with the signals open can get here: the signal goes
// on to the watcher, which takes it with sigwait.
extern "C" void pass_to_watcher(int signal_number) {
    const int saved_errno = errno;
    ::pthread_kill(watcher_thread, signal_number);
    errno = saved_errno;
}

// Asks the window to close; false when there is none that can be told.
bool handed_to_taker(int signal_number) {
    const std::lock_guard<std::mutex> lock(taker_mutex);
    return taker != nullptr && taker->take(signal_number);
}

[[noreturn]] void watch() {
    constexpr std::chrono::seconds patience{3};
    const sigset_t signals = ending_signals();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int first = 0;
    int while_ending = 0;
    int while_closing = 0;
    for (;;) {
        int taken = 0;
        if (deadline) {
            const timespec poll{0, 100'000'000};
            taken = ::sigtimedwait(&signals, nullptr, &poll);
        } else if (::sigwait(&signals, &taken) != 0) {
            taken = -1;
        }
        if (taken > 0 && ending.load()) {
            if (++while_ending >= 2) {
                end_at_once(taken);
            }
            continue;
        }
        if (taken > 0) {
            // The first signal asks the window to close, which saves what the run has; a
            // second waits for that as well, a third ends at once. Any signal when nothing
            // can be told ends the run cleaned up.
            if (first == 0 && handed_to_taker(taken)) {
                first = taken;
                deadline = std::chrono::steady_clock::now() + patience;
                continue;
            }
            if (first != 0) {
                if (++while_closing >= 2) {
                    end_at_once(taken);
                }
                continue;
            }
            start_ending(taken, false);
            deadline.reset();
            continue;
        }
        if (deadline && std::chrono::steady_clock::now() > *deadline) {
            start_ending(first, true);
            deadline.reset();
        }
    }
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
        // Blocked here, and so in every thread started after this one; only the watcher
        // takes them. A handler (never SIG_IGN, never reset) keeps each one from being lost.
        const sigset_t signals = ending_signals();
        ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread watcher(watch);
        watcher_thread = watcher.native_handle();
        watcher.detach();
        struct sigaction action {};
        action.sa_handler = pass_to_watcher;
        action.sa_mask = signals;
        action.sa_flags = SA_RESTART;
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(number, &action, nullptr);
        }
    });
}

void set_last_save(LastSave save) {
    const std::lock_guard<std::timed_mutex> lock(last_save_mutex);
    last_save = std::move(save);
}

void set_first_signal_step(SignalStep step) {
    first_step.store(step);
}

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

void end_run_now(const char* line, int status) {
    const sigset_t signals = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (line != nullptr) {
        [[maybe_unused]] const ssize_t wrote = ::write(STDERR_FILENO, line, std::strlen(line));
    }
    run_last_save_within(false, quick_save_patience);
    clean_up_everything(0);
    ::_exit(status);
}

int end_by_signal(int signal_number) {
    ::signal(signal_number, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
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
    install_run_signals();
    const std::lock_guard<std::mutex> lock(taker_mutex);
    taker = this;
}

SignalWatcher::~SignalWatcher() {
    const std::lock_guard<std::mutex> lock(taker_mutex);
    if (taker == this) {
        taker = nullptr;
    }
}

bool SignalWatcher::take(int signal_number) {
    if (!taken_()) {
        return false;
    }
    signal_.store(signal_number);
    return true;
}

}  // namespace luminax
