// The export's part of the signal clean-up: the encoder and the unfinished file it kills and
// removes, kept where a signal handler can reach them.
#include "platform/export/export_cleanup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/common/run_signals.h"

namespace luminax {

namespace {

std::atomic<pid_t> encoder_pid{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

char unfinished_path[PATH_MAX] = {};
dev_t unfinished_device = 0;
ino_t unfinished_inode = 0;
std::atomic<int> unfinished_live{0};

void say(const char* text) {
    const std::size_t size = std::strlen(text);
    [[maybe_unused]] const ssize_t wrote = ::write(STDERR_FILENO, text, size);
}

void clean_up_export(int /*signal_number*/) {
    const int saved_errno = errno;
    const pid_t pid = encoder_pid.exchange(0);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        // Reaped here unless another thread is waiting for it already; either way it is gone
        // once this returns or fails.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    bool removed = false;
    if (unfinished_live.exchange(0) != 0) {
        struct stat info {};
        if (::lstat(unfinished_path, &info) == 0 && info.st_dev == unfinished_device &&
            info.st_ino == unfinished_inode) {
            removed = ::unlink(unfinished_path) == 0;
        }
    }
    say(removed ? "\nluminax: export interrupted; the unfinished video was removed\n"
                : "\nluminax: export interrupted\n");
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

bool guard_unfinished_file(const char* path, dev_t device, ino_t inode) {
    unfinished_live.store(0);
    if (path == nullptr || path[0] == '\0') {
        return true;
    }
    if (std::strlen(path) >= sizeof unfinished_path) {
        return false;
    }
    std::strcpy(unfinished_path, path);
    unfinished_device = device;
    unfinished_inode = inode;
    unfinished_live.store(1);
    return true;
}

void release_unfinished_file() {
    unfinished_live.store(0);
}

}  // namespace luminax
