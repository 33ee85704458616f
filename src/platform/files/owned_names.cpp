// The process's owned names in fixed storage, taken by compare-and-swap.
#include "platform/files/owned_names.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files/lock_free.h"

namespace luminax {

namespace {

// An entry is free, being filled or emptied by its owner, live, or taken by the final
// clean-up (which keeps it until the process ends).
enum EntryState : int { entry_free, entry_busy, entry_live, entry_taken };

struct OwnedName {
    std::atomic<int> state{entry_free};
    int folder_fd = -1;
    int object_fd = -1;
    OwnedKind kind = OwnedKind::file;
    char name[NAME_MAX + 1] = {};
};
static_assert(never_locks<int>);

constexpr int max_owned = 16;
OwnedName owned[max_owned];

// True while the name in the folder is still our object (never following a link).
bool still_ours(const OwnedName& entry) {
    struct stat ours {};
    struct stat there {};
    return ::fstat(entry.object_fd, &ours) == 0 &&
           ::fstatat(entry.folder_fd, entry.name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           ours.st_dev == there.st_dev && ours.st_ino == there.st_ino;
}

// False when the name is not ours, or is ours and stays (the folder refused).
bool remove_if_ours(const OwnedName& entry) {
    if (!still_ours(entry)) {
        struct stat there {};
        return ::fstatat(entry.folder_fd, entry.name, &there, AT_SYMLINK_NOFOLLOW) != 0 &&
               errno == ENOENT;
    }
    return ::unlinkat(entry.folder_fd, entry.name,
                      entry.kind == OwnedKind::folder ? AT_REMOVEDIR : 0) == 0 ||
           errno == ENOENT;
}

void close_entry(OwnedName& entry) {
    ::close(entry.folder_fd);
    ::close(entry.object_fd);
    entry.folder_fd = -1;
    entry.object_fd = -1;
}

void remove_at_exit() {
    remove_owned_names();
}

}  // namespace

int own_name(int folder_fd, const char* name, int object_fd, OwnedKind kind) {
    const std::size_t size = std::strlen(name);
    if (size > NAME_MAX) {
        return -1;
    }
    // However the process ends through exit() (a lost display included), what is ours goes.
    static std::once_flag at_exit;
    std::call_once(at_exit, [] { std::atexit(remove_at_exit); });
    for (int i = 0; i < max_owned; ++i) {
        int expected = entry_free;
        if (!owned[i].state.compare_exchange_strong(expected, entry_busy)) {
            continue;
        }
        OwnedName& entry = owned[i];
        entry.folder_fd = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
        entry.object_fd = ::fcntl(object_fd, F_DUPFD_CLOEXEC, 0);
        if (entry.folder_fd < 0 || entry.object_fd < 0) {
            close_entry(entry);
            entry.state.store(entry_free);
            return -1;
        }
        entry.kind = kind;
        std::memcpy(entry.name, name, size + 1);
        entry.state.store(entry_live);
        return i;
    }
    return -1;
}

void disown_name(int index) {
    if (index < 0 || index >= max_owned) {
        return;
    }
    int expected = entry_live;
    if (owned[index].state.compare_exchange_strong(expected, entry_busy)) {
        close_entry(owned[index]);
        owned[index].state.store(entry_free);
    }
}

bool remove_owned_name(int index) {
    if (index < 0 || index >= max_owned) {
        return true;
    }
    int expected = entry_live;
    if (!owned[index].state.compare_exchange_strong(expected, entry_busy)) {
        return true;  // the final clean-up has it
    }
    const bool removed = remove_if_ours(owned[index]);
    close_entry(owned[index]);
    owned[index].state.store(entry_free);
    return removed;
}

void remove_owned_names() {
    const int saved_errno = errno;
    // Files first, so that the folders they were in are empty when their turn comes.
    for (const OwnedKind kind : {OwnedKind::file, OwnedKind::folder}) {
        for (OwnedName& entry : owned) {
            if (entry.state.load() != entry_live || entry.kind != kind) {
                continue;
            }
            int expected = entry_live;
            if (entry.state.compare_exchange_strong(expected, entry_taken)) {
                remove_if_ours(entry);
            }
        }
    }
    errno = saved_errno;
}

}  // namespace luminax
