// The names this process has made on disk and not finished with (an output's hidden folder
// and the file in it, the intro's "~.MID" on a folder drive), kept in fixed storage so that
// the clean-up of an abnormal end can remove them without allocating or locking.
//
// Each entry keeps its own descriptors of the folder and of what it made, so the name is
// judged by identity: it is removed only while it still leads to our inode, and that inode
// cannot be reused by something put at the name after ours went.
#pragma once

namespace luminax {

enum class OwnedKind { file, folder };

// Records `name` in the folder `folder_fd`, which is the object open as `object_fd` (both
// descriptors are copied; the caller keeps its own). -1 when the name is too long, the
// storage full, or a descriptor cannot be copied.
int own_name(int folder_fd, const char* name, int object_fd, OwnedKind kind);

// Forgets the entry without touching the name (it was committed, or renamed on purpose).
void disown_name(int entry);

// Removes the name now when it still leads to our object, and forgets the entry. True when
// nothing of ours is left at the name (removed, or gone already); false when the name leads
// elsewhere (left alone) or the removal failed (a folder that became read-only).
bool remove_owned_name(int entry);

// Removes every recorded name still ours, files before folders. Safe in a signal handler and
// from any thread at the end of the process; what it takes is never handed back.
void remove_owned_names();

}  // namespace luminax
