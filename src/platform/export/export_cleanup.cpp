// The export's part of the signal clean-up: the encoder it kills, kept where a signal
// handler can reach it.
#include "platform/export/export_cleanup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files/lock_free.h"
#include "platform/outputs/run_signals.h"

namespace luminax {

namespace {

std::atomic<pid_t> encoder_pid{0};
static_assert(never_locks<pid_t>);

void say(const char* text) {
    const std::size_t size = std::strlen(text);
    [[maybe_unused]] const ssize_t wrote = ::write(STDERR_FILENO, text, size);
}

void clean_up_export(int signal_number) {
    const int saved_errno = errno;
    const pid_t pid = encoder_pid.exchange(0);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        // Reaped here unless another thread is waiting for it already; either way it is gone
        // once this returns or fails.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // The unfinished video is removed next, by the handler (safe_output.h).
    if (signal_number != 0) {
        say("\nluminax: export interrupted; the unfinished video is removed\n");
    }
    errno = saved_errno;
}

}  // namespace

void install_export_cleanup_on_signals() {
    set_first_signal_step(clean_up_export);
    install_run_signals();
}

void guard_encoder(pid_t pid) {
    encoder_pid.store(pid);
}

}  // namespace luminax
