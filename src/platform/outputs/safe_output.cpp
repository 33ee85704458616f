// Outputs resolved on descriptors, written in a hidden folder of our own and renamed into
// place once complete, with their unfinished names where the clean-up can remove them.
#include "platform/outputs/safe_output.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>

#include "platform/files/owned_names.h"
#include "platform/files/printable.h"

namespace luminax {

namespace fs = std::filesystem;

namespace {

// As many links as the kernel follows in one path.
constexpr int max_links = 40;

// Gives six characters for a hidden folder's name. They need not be beyond guessing a clash:
// create makes the folder with mkdirat, which fails on a name in use, and then asks for another
// six.
std::string random_letters() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Two processes that read the same clock value still start apart, since their process
        // numbers differ.
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(::getpid()) << 20);
        for (unsigned char& byte : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            // The top byte is taken because the low bits of such a multiply-and-add sequence
            // repeat after a short while.
            byte = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string text;
    for (const unsigned char byte : bytes) {
        // The array's closing zero is left out of the count, so the remainder runs from 0 to 61: a
        // byte of 200 gives 200 - 3 * 62 = 14, the letter O.
        text += letters[byte % (sizeof letters - 1)];
    }
    return text;
}

// Empty for a regular file, else the reason it cannot be an output. The callers fill `info`
// without following links, so a symbolic link or a socket ends at the last test.
std::string refusal_of(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        return "it is a folder";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "it is a device, not a regular file";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "it is a FIFO, not a regular file";
    }
    if (!S_ISREG(info.st_mode)) {
        return "it is not a regular file";
    }
    return {};
}

// What was put at an output's name while the run wrote, as "another user's folder".
std::string what_is_there(const struct stat& info) {
    const char* kind = S_ISDIR(info.st_mode)                            ? "folder"
                       : S_ISLNK(info.st_mode)                          ? "symbolic link"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "device"
                       : S_ISFIFO(info.st_mode)                         ? "FIFO"
                       : S_ISSOCK(info.st_mode)                         ? "socket"
                                                                        : "file";
    // The owner is told apart because it matters to the user whether the run's own account or
    // somebody else took the name.
    return (info.st_uid == ::geteuid() ? std::string("a ") : std::string("another user's ")) + kind;
}

// Renames without ever replacing. A file system that does not know the flag (EINVAL) gets a
// hard link, which never replaces either, and the old name goes. 0 or the errno.
int rename_without_replacing(int from_folder, const char* from, int to_folder, const char* to) {
    // The kernel tests and renames in one step, so a file that appears at the last moment gives
    // EEXIST and is not lost, as it could be with a look followed by a plain rename.
    if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EEXIST leaves here too; the callers test for it to look again or to try another name.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // The link has to exist before the old name goes: in between the file has both names, and a
    // failure here leaves it under the old one.
    if (::linkat(from_folder, from, to_folder, to, 0) != 0) {
        return errno;
    }
    ::unlinkat(from_folder, from, 0);
    return 0;
}

// Shortens `text` to at most `size` bytes, never inside a UTF-8 character.
std::string cut_at(const std::string& text, std::size_t size) {
    std::size_t keep = std::min(text.size(), size);
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte. "aé" is 61 C3 A9: at size 2 the byte after the cut is A9, keep drops to 1, and
    // "a" is left. When nothing is cut, keep equals the size and there is no byte to look at.
    while (keep > 0 && keep < text.size() &&
           (static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80) {
        --keep;
    }
    return text.substr(0, keep);
}

bool trusted_owner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// Whether a link owned by `link_owner` in the folder `folder` can be followed: nobody but us
// or root can have put it there or can change it.
bool link_is_trusted(uid_t link_owner, const struct stat& folder) {
    if (!trusted_owner(link_owner)) {
        return false;
    }
    // Write permission for the group counts as much as for everyone: the members are not looked
    // up.
    const bool others_write = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!others_write) {
        // The folder's owner could replace the link or open the folder to others later, so that
        // owner must pass the same test as the link's.
        return trusted_owner(folder.st_uid);
    }
    // In a sticky folder nobody else may rename or remove the link, as the kernel's rule
    // for such folders says: it is followed when it is ours or the folder owner's.
    return (folder.st_mode & S_ISVTX) != 0 &&
           (link_owner == ::geteuid() || link_owner == folder.st_uid);
}

// Splits at slashes, dropping empty parts and "." but keeping "..", which cannot be worked out
// from the text once links are involved. "/a//./b/../c" gives a, b, "..", c; the leading slash is
// lost, so callers look at it themselves.
std::deque<std::string> components_of(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash find gives npos, which min turns into the end of the text; start
        // then becomes size + 1 and the loop ends.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) {
            std::string part = path.substr(start, slash - start);
            if (part != ".") {
                parts.push_back(std::move(part));
            }
        }
        start = slash + 1;
    }
    return parts;
}

// The path must not be empty, since back() is taken from it; resolve_output_path tests that first.
bool names_a_folder(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return path.back() == '/' || name.empty() || name == "." || name == "..";
}

// Works on the text alone and serves the messages: "out.mid" gives ".", which shown() later leaves
// out again.
std::string folder_of(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

// Walks the path one name at a time, each opened relative to the descriptor of the folder before
// it, so that a folder renamed or swapped later cannot lead the output elsewhere. On success
// `resolved` holds the last folder and the last name, with links already followed; the name may be
// missing or be of any kind, which the callers judge. On failure `why` has the reason.
bool resolve_output_path(const std::string& path, ResolvedPath& resolved, std::string& why) {
    if (path.empty()) {
        why = "no file name given";
        return false;
    }
    if (names_a_folder(path)) {
        why = "it is a folder";
        return false;
    }
    // O_PATH needs no read permission on the folder, so one that may only be passed through still
    // works. Should this open fail, the loop is skipped and the end of the function reports it.
    UniqueFd current(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::deque<std::string> todo = components_of(path);
    // The path so far as the messages show it: empty at a relative start, otherwise ending in a
    // slash, so that a name can be added directly.
    std::string walked = path[0] == '/' ? "/" : "";
    int links = 0;
    bool end_from_link = false;  // the last name came from a link that was the last name
    while (current && !todo.empty()) {
        const std::string part = todo.front();
        todo.pop_front();
        const bool last = todo.empty();
        const std::string here = walked.empty() ? "." : walked;
        if (part.size() > NAME_MAX) {
            why = "the name " + shown_name(part.substr(0, 40)) + "... is longer than " +
                  std::to_string(NAME_MAX) + " bytes";
            return false;
        }
        // A ".." further up is opened like any other name, and the kernel gives the real parent of
        // the folder reached, even after a link.
        if (part == ".." && last) {
            why = "it is a folder";
            return false;
        }
        // With O_PATH and O_NOFOLLOW together a symbolic link is opened itself instead of failing,
        // so the checks below and the reading of its target concern one and the same link.
        UniqueFd next(::openat(current.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int error = errno;
            // This comes before the next test, which would accept the missing name and create a
            // file wherever the dangling link points.
            if (error == ENOENT && last && end_from_link) {
                why = "it is a symbolic link to nothing";
                return false;
            }
            // A missing last name is the usual case of a new output; a missing name before it is
            // an error.
            if (error == ENOENT && last) {
                resolved.folder = std::move(current);
                resolved.name = part;
                return true;
            }
            why = error == ENOENT
                      ? "the folder " + shown_name(walked + part) + " does not exist"
                      : "cannot open " + shown_name(walked + part) + ": " + std::strerror(error);
            return false;
        }
        struct stat info {};
        if (::fstat(next.get(), &info) != 0) {
            why = "cannot look at " + shown_name(walked + part) + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat folder {};
            struct statfs kind {};
            if (::fstat(current.get(), &folder) != 0 || ::fstatfs(current.get(), &kind) != 0) {
                why = "cannot look at the folder " + shown_name(here) + ": " + std::strerror(errno);
                return false;
            }
            // Links in /proc, such as /proc/self/fd/1, lead straight to an open object, and their
            // text need not be a path that can be walked.
            if (kind.f_type == PROC_SUPER_MAGIC) {
                why = shown_name(walked + part) +
                      " is a link of the process table (/proc), not followed";
                return false;
            }
            if (!link_is_trusted(info.st_uid, folder)) {
                why = shown_name(walked + part) +
                      (trusted_owner(info.st_uid)
                           ? " is a symbolic link in a folder that other users can change"
                           : " is a symbolic link of another user") +
                      ", which is not followed";
                return false;
            }
            // The count covers the whole walk, so links that lead to each other end here: forty
            // are followed, the next is refused.
            if (++links > max_links) {
                why = "too many symbolic links in " + shown_name(path);
                return false;
            }
            char target[PATH_MAX];
            // The empty name reads the link that the descriptor holds, not whatever has its name
            // by now. readlinkat writes no closing zero, so the string is built from the size.
            const ssize_t size = ::readlinkat(next.get(), "", target, sizeof target - 1);
            if (size <= 0) {
                why = "cannot read the symbolic link " + shown_name(walked + part);
                return false;
            }
            const std::string to(target, static_cast<std::size_t>(size));
            std::deque<std::string> more = components_of(to);
            // A last link to "/", "." or a path ending in a slash or ".." can only mean a folder.
            // For a link in the middle of the path such a target is fine.
            if (last && (to.back() == '/' || more.empty() || more.back() == "..")) {
                why = "it is a folder";
                return false;
            }
            // Once set it stays set, so a chain of links whose final target is missing is refused
            // as well.
            end_from_link = end_from_link || last;
            // The target's names go before what is left of the path. For "a/l/x" with l leading to
            // "b/c", the list becomes b, c, x.
            todo.insert(todo.begin(), more.begin(), more.end());
            // A relative target goes on from the folder that holds the link, so `current` is left
            // as it is; an absolute one starts again at the root.
            if (to[0] == '/') {
                current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                walked = "/";
            }
            continue;
        }
        if (last) {
            resolved.folder = std::move(current);
            resolved.name = part;
            return true;
        }
        // Reached for names before the last, where links have been dealt with already.
        if (!S_ISDIR(info.st_mode)) {
            why = shown_name(walked + part) + " is not a folder";
            return false;
        }
        current = std::move(next);
        walked += part + "/";
    }
    why = "cannot open the folder of " + shown_name(path) + ": " + std::strerror(errno);
    return false;
}

// Makes each missing folder of the path in turn: for "a/b" it resolves and makes "a", then "a/b".
// Each prefix is walked anew by resolve_output_path, so its rules for links hold here too. Entries
// for the folders made here go to `made`; after a failure, those made before it stay, with their
// entries.
bool make_output_folder(const std::string& path, std::string& why, std::vector<int>* made) {
    std::string prefix = path.empty() || path[0] != '/' ? "" : "/";
    for (const std::string& part : components_of(path)) {
        prefix += part;
        ResolvedPath resolved;
        // A ".." is neither made nor resolved alone, as it would be refused as a folder; it just
        // joins the prefix for the names after it.
        if (part != ".." && !resolve_output_path(prefix, resolved, why)) {
            return false;
        }
        if (part != ".." && ::mkdirat(resolved.folder.get(), resolved.name.c_str(), 0777) != 0) {
            // An existing name is no error yet, be it a folder or a file: the next name, or the
            // check after the loop, finds out which.
            if (errno != EEXIST) {
                why = "cannot make the folder " + shown_name(prefix) + ": " + std::strerror(errno);
                return false;
            }
        } else if (part != ".." && made != nullptr) {
            const UniqueFd folder(::openat(resolved.folder.get(), resolved.name.c_str(),
                                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Without an entry the folder is still used, but it is not reported to the caller as
            // one to remove.
            const int entry = folder ? own_name(resolved.folder.get(), resolved.name.c_str(),
                                                folder.get(), OwnedKind::folder)
                                     : -1;
            if (entry >= 0) {
                made->push_back(entry);
            }
        }
        prefix += "/";
    }
    // Whatever is at the name now must be a folder that the path leads to.
    ResolvedPath resolved;
    struct stat info {};
    // The "x" need not exist. It makes the folder itself a name before the last, so the walk goes
    // through it, following a link there, and refuses it if it is a file.
    if (!resolve_output_path(prefix + "x", resolved, why) ||
        ::fstat(resolved.folder.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (why.empty()) {
            why = shown_name(path) + " is not a folder";
        }
        return false;
    }
    return true;
}

std::string output_refusal(const std::string& path) {
    ResolvedPath resolved;
    std::string why;
    if (!resolve_output_path(path, resolved, why)) {
        return why;
    }
    struct stat info {};
    // Links were followed while resolving, so one found here appeared since, and refusal_of turns
    // it down. A name with nothing at it is free to use.
    if (::fstatat(resolved.folder.get(), resolved.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    return refusal_of(info);
}

// Takes pairs of a label for the message and a path, and compares each with all before it. Empty
// when no two meet.
std::string output_clash(const std::vector<std::pair<std::string, std::string>>& outputs) {
    // Each output as its folder's identity and its name, and the file's identity when there
    // is one; names that cannot be resolved are compared as written, made absolute.
    struct Seen {
        dev_t folder_device = 0;
        ino_t folder_inode = 0;
        std::string name;
        bool file = false;
        dev_t device = 0;
        ino_t inode = 0;
        fs::path lexical;
    };
    std::vector<Seen> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        Seen one;
        std::error_code ec;
        one.lexical = fs::absolute(outputs[i].second, ec).lexically_normal();
        ResolvedPath resolved;
        std::string why;
        struct stat info {};
        // When this fails the name stays empty and the place test is skipped, which leaves the
        // comparison of the written paths.
        if (resolve_output_path(outputs[i].second, resolved, why) &&
            ::fstat(resolved.folder.get(), &info) == 0) {
            one.folder_device = info.st_dev;
            one.folder_inode = info.st_ino;
            one.name = resolved.name;
            if (::fstatat(resolved.folder.get(), resolved.name.c_str(), &info,
                          AT_SYMLINK_NOFOLLOW) == 0) {
                one.file = true;
                one.device = info.st_dev;
                one.inode = info.st_ino;
            }
        }
        // Each turn adds one entry, so seen[j] belongs to outputs[j].
        for (std::size_t j = 0; j < seen.size(); ++j) {
            const Seen& other = seen[j];
            // Finds two spellings of a file that does not exist yet, such as "out.mid" and
            // "sub/../out.mid", or one folder reached through a link.
            const bool same_place = !one.name.empty() && one.name == other.name &&
                                    one.folder_device == other.folder_device &&
                                    one.folder_inode == other.folder_inode;
            // Finds hard links: different names or folders, but one file underneath.
            const bool same_file =
                one.file && other.file && one.device == other.device && one.inode == other.inode;
            if (same_place || same_file || one.lexical == other.lexical) {
                return outputs[j].first + " and " + outputs[i].first + " are the same file";
            }
        }
        seen.push_back(std::move(one));
    }
    return {};
}

// "out.mid" with "a1B2c3" gives ".out.mid.a1B2c3". With a limit of 255 and six letters, 255 - 2 -
// 6 = 247 bytes of the name can stay.
std::string temporary_name(const std::string& name, const std::string& unique) {
    // "." + stem + "." + unique; the stem is shortened (never inside a UTF-8 character) when
    // the whole would pass the limit, and the random end keeps the names apart.
    return "." + cut_at(name, NAME_MAX - 2 - unique.size()) + "." + unique;
}

std::string kept_name(const std::string& name, int number) {
    const std::size_t dot = name.rfind('.');
    // A dot at the start does not begin an extension: "song.mid" with 1 gives "song-1.mid", but
    // ".song" gives ".song-1".
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string extension = has_extension ? name.substr(dot) : "";
    const std::string end = "-" + std::to_string(number) + extension;
    // An extension this long leaves no room for a stem, so the name is cut as a whole. The eight
    // bytes kept free hold the dash and the number, which kept_aside lets run to 99.
    if (end.size() >= NAME_MAX) {
        return cut_at(name, NAME_MAX - 8) + "-" + std::to_string(number);
    }
    // The stem alone is shortened, so the file keeps its extension and its type can still be told.
    return cut_at(has_extension ? name.substr(0, dot) : name, NAME_MAX - end.size()) + end;
}

// Speaks up for an existing regular file alone. A path that cannot be resolved, or a folder or
// device there, gives an empty answer here; output_refusal has the words for those.
std::string existing_refusal(const std::string& path) {
    ResolvedPath resolved;
    std::string why;
    struct stat info {};
    if (!resolve_output_path(path, resolved, why) ||
        ::fstatat(resolved.folder.get(), resolved.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return {};
    }
    // The same words as ffmpeg's own question, for every output.
    return shown_name(path) + " exists; --force (or -y) replaces it";
}

// Opens an unfinished file under its final name inside a new hidden folder beside the target.
// Being beside it keeps both on one file system, which a rename needs. On failure `why` is set and
// the object holds no file.
bool SafeOutput::create(const std::string& path, std::string& why, Existing existing) {
    // An object used again first removes what an earlier, uncommitted output left.
    discard();
    ResolvedPath resolved;
    if (!resolve_output_path(path, resolved, why)) {
        why = "cannot write " + shown_name(path) + ": " + why;
        return false;
    }
    const std::string folder_shown = shown_name(folder_of(path));
    // A descriptor that can also be flushed to disk, where the folder may be read.
    UniqueFd folder(::openat(resolved.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be written but not read still serves for creating and renaming; its
    // descriptor just cannot be flushed.
    if (!folder) {
        folder = std::move(resolved.folder);
    }
    const Existing replace = existing;
    struct stat there {};
    // An early answer, before the run does its work. The name can still be taken later, so
    // renamed_into_place looks again.
    if (::fstatat(folder.get(), resolved.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const std::string refused = refusal_of(there); !refused.empty()) {
            why = "cannot write " + shown_name(path) + ": " + refused;
            return false;
        }
        if (replace == Existing::refuse) {
            why = shown_name(path) + " exists; --force (or -y) replaces it";
            return false;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden_name = temporary_name(resolved.name, random_letters());
        // mkdirat makes a new folder or fails, without following a link at the name, and mode 0700
        // keeps other users out from the start.
        if (::mkdirat(folder.get(), hidden_name.c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            why = "cannot write " + shown_name(path) + ": cannot create a file in " + folder_shown +
                  ": " + std::strerror(errno);
            return false;
        }
        UniqueFd hidden(::openat(folder.get(), hidden_name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        // Only we can have made a folder of ours with that mode. Another one at the name
        // (ours was moved at once) is left alone, and another name is tried.
        if (!hidden || ::fstat(hidden.get(), &info) != 0 || info.st_uid != ::geteuid() ||
            (info.st_mode & 07777) != 0700) {
            std::fprintf(stderr,
                         "luminax: left the hidden folder %s behind (it was moved at once, and "
                         "what has its name now is not ours)\n",
                         (fs::path(folder_shown) / hidden_name).c_str());
            continue;
        }
        // The folder is recorded before the file is created in it, so that the clean-up knows of
        // it if the run ends in between.
        const int folder_entry =
            own_name(folder.get(), hidden_name.c_str(), hidden.get(), OwnedKind::folder);
        if (folder_entry < 0) {
            ::unlinkat(folder.get(), hidden_name.c_str(), AT_REMOVEDIR);
            why = "cannot write " + shown_name(path) + ": too many files open for writing";
            return false;
        }
        // The mode, less the umask, is what a new output ends up with; a replaced file's bits are
        // put on later.
        UniqueFd file(::openat(hidden.get(), resolved.name.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        const int file_entry =
            file ? own_name(hidden.get(), resolved.name.c_str(), file.get(), OwnedKind::file) : -1;
        // The members are filled before the file is known to be good, because remove_hidden_folder
        // in the failure branch works on them.
        path_ = path;
        existing_ = replace;
        folder_shown_ = folder_shown;
        name_ = resolved.name;
        hidden_name_ = hidden_name;
        folder_ = std::move(folder);
        hidden_ = std::move(hidden);
        folder_entry_ = folder_entry;
        if (file_entry < 0) {
            // EMFILE stands in when the file was opened but got no entry. The file must then be
            // unlinked by hand, as no entry can remove it, and before the folder, which has to be
            // empty to go.
            const int error = file ? EMFILE : errno;
            if (file) {
                ::unlinkat(hidden_.get(), name_.c_str(), 0);
            }
            why = "cannot write " + shown_name(path) + ": cannot create a file in " + folder_shown +
                  ": " + std::strerror(error);
            remove_hidden_folder();
            return false;
        }
        file_ = std::move(file);
        file_entry_ = file_entry;
        return true;
    }
    why = "cannot write " + shown_name(path) + ": no free temporary name in " + folder_shown;
    return false;
}

bool SafeOutput::commit(std::string& why) {
    return renamed_into_place(name_, existing_ == Existing::replace, why);
}

// Gives the file a name chosen by the caller and replaces nothing. When `taken` comes back true
// the file is still open and unfinished, so the caller can try again with another name; after any
// other failure it has been discarded.
bool SafeOutput::commit_as_new(const std::string& name, bool& taken, std::string& why) {
    taken = false;
    if (!file_) {
        why = "nothing was written";
        return false;
    }
    const int error =
        rename_without_replacing(hidden_.get(), name_.c_str(), folder_.get(), name.c_str());
    if (error == EEXIST) {
        taken = true;
        return false;
    }
    if (error != 0) {
        why = "cannot write " + shown(name) + ": " + std::strerror(error);
        if (const std::string left = discard(); !left.empty()) {
            why += "; " + left;
        }
        return false;
    }
    return now_named(name, shown(name), why);
}

// Shows a name beside the output as the user wrote the path: for "out.mid" the bare name, for
// "./out.mid" with its "./", for "a/out.mid" with "a/".
std::string SafeOutput::shown(const std::string& name) const {
    return folder_shown_ == "." && path_.rfind("./", 0) != 0
               ? name
               : (fs::path(folder_shown_) / name).string();
}

// The file has just been renamed from the hidden folder to `name`: the name must lead to what
// we wrote (another user may have put a file there at once), and lasts a crash once the
// folder is on disk too. On success this object is empty again.
bool SafeOutput::now_named(const std::string& name, const std::string& target, std::string& why) {
    // The entry goes first, as the hidden name it stands for is gone and the clean-up has nothing
    // more to do with the file.
    disown_name(file_entry_);
    file_entry_ = -1;
    struct stat ours {};
    struct stat there {};
    // Device and inode together identify a file, so equal pairs mean that the name leads to the
    // file behind our descriptor.
    const bool ours_there =
        ::fstat(file_.get(), &ours) == 0 &&
        ::fstatat(folder_.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ours.st_dev == there.st_dev && ours.st_ino == there.st_ino;
    if (!ours_there) {
        why = target + " was taken by another file as it was written; the output is not there";
        // With the file's entry given up, this closes the descriptors and removes the hidden
        // folder, and leaves the other file alone.
        if (const std::string left = discard(); !left.empty()) {
            why += "; " + left;
        }
        return false;
    }
    ::fsync(folder_.get());
    file_.reset();
    // Written all the same; the user hears what was left, should the hidden folder stay.
    if (const std::string left = remove_hidden_folder(); !left.empty()) {
        // Goes to stderr rather than `why`, since the call still succeeds.
        std::fprintf(stderr, "luminax: %s\n", left.c_str());
    }
    return true;
}

// The finished file could not take its name: it takes the next free one beside it, and `why`
// says where (or that it could not be kept). Always false: the output is not where asked.
bool SafeOutput::kept_aside(const std::string& reason, std::string& why) {
    // For "out.mid" the names tried are "out-1.mid", "out-2.mid" and so on to "out-99.mid".
    for (int number = 1; number <= 99; ++number) {
        const std::string name = kept_name(name_, number);
        const int error =
            rename_without_replacing(hidden_.get(), name_.c_str(), folder_.get(), name.c_str());
        if (error == EEXIST) {
            continue;
        }
        if (error != 0) {
            break;
        }
        std::string lost;
        // now_named has emptied the object either way, so nothing is left to discard on these two
        // returns.
        if (!now_named(name, shown(name), lost)) {
            why = reason + "; " + lost;
            return false;
        }
        why = reason + "; the finished file is kept as " + shown_name(shown(name));
        return false;
    }
    why = reason + "; no free name beside it to keep the finished file under";
    // The finished data is given up here, after no other name could be had.
    if (const std::string left = discard(); !left.empty()) {
        why += "; " + left;
    }
    return false;
}

// On success the file has its name and this object is empty again.
bool SafeOutput::renamed_into_place(const std::string& name, bool replace, std::string& why) {
    why.clear();
    if (!file_) {
        why = "nothing was written";
        return false;
    }
    const std::string target = shown(name);
    // Written data can still fail to reach the disk (full, quota): only fsync tells.
    if (::fsync(file_.get()) != 0) {
        why = "cannot write " + shown_name(target) + ": " + std::strerror(errno);
        if (const std::string left = discard(); !left.empty()) {
            why += "; " + left;
        }
        return false;
    }
    // What is at the name is looked at again each time it changes under us; only a regular
    // file that may be replaced is ever renamed over.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The look does not follow links, so a link put at the name is seen as a link and not
        // written through.
        struct stat existing {};
        if (::fstatat(folder_.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error =
                rename_without_replacing(hidden_.get(), name_.c_str(), folder_.get(), name.c_str());
            // Something took the name between the look and the rename; the next turn judges what
            // it is.
            if (error == EEXIST) {
                continue;
            }
            if (error != 0) {
                return kept_aside(
                    "cannot write " + shown_name(target) + ": " + std::strerror(error), why);
            }
            return now_named(name, target, why);
        }
        // Covers a folder, link or device at the name, and also a regular file when replacing was
        // not asked for. The work is kept under another name instead of lost.
        if (!S_ISREG(existing.st_mode) || !replace) {
            return kept_aside("cannot write " + shown_name(target) + ": " +
                                  what_is_there(existing) + " took its name during the run",
                              why);
        }
        // The file replaced passes on its owner, then its permission bits (a change of
        // owner clears set-id bits; they are never put back, nor the sticky bit).
        [[maybe_unused]] const int owned = ::fchown(file_.get(), existing.st_uid, existing.st_gid);
        // Done on the descriptor before the rename, so the output does not appear under its name
        // with other permissions first.
        [[maybe_unused]] const int moded = ::fchmod(file_.get(), existing.st_mode & 0777);
        // The rename swaps the files in one step: a reader opens the old file or the whole new
        // one.
        if (::renameat(hidden_.get(), name_.c_str(), folder_.get(), name.c_str()) == 0) {
            return now_named(name, target, why);
        }
        const int error = errno;
        // The file is still ours to finish, perhaps under another name, so it should not keep the
        // owner of a file it did not replace.
        [[maybe_unused]] const int back = ::fchown(file_.get(), ::geteuid(), ::getegid());
        // These errors say that a folder took the name since the look, so it is looked at again.
        // Others, such as a lack of permission, would come back on each turn.
        if (error != EISDIR && error != ENOTDIR && error != ENOTEMPTY && error != EEXIST) {
            return kept_aside("cannot write " + shown_name(target) + ": " + std::strerror(error),
                              why);
        }
    }
    return kept_aside("cannot write " + shown_name(target) + ": its name kept changing", why);
}

// Removes the hidden folder, which must be empty by now, and lets go of the descriptors. Returns a
// message if the folder stayed, else nothing. The members are cleared in both cases, so a second
// call does nothing.
std::string SafeOutput::remove_hidden_folder() {
    std::string left;
    if (folder_entry_ >= 0 && !remove_owned_name(folder_entry_)) {
        // Saved at once, since the calls below can change errno.
        const int error = errno;
        struct stat ours {};
        struct stat there {};
        // Tells why the removal failed: if the name is gone or leads to another folder than our
        // descriptor does, the folder was moved; otherwise the saved error is the reason.
        const bool moved =
            ::fstat(hidden_.get(), &ours) != 0 ||
            ::fstatat(folder_.get(), hidden_name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            ours.st_dev != there.st_dev || ours.st_ino != there.st_ino;
        left = "left the hidden folder " + shown(hidden_name_) + " behind (" +
               (moved ? std::string("it was moved, and what has its name now is not ours")
                      : std::string(std::strerror(error))) +
               ")";
    }
    folder_entry_ = -1;
    hidden_.reset();
    folder_.reset();
    hidden_name_.clear();
    return left;
}

// Drops an unfinished output, and can be called at any time: with no file and no folder entry it
// returns at once. The file goes before the folder, which cannot be removed while it holds
// anything.
std::string SafeOutput::discard() {
    if (!file_ && folder_entry_ < 0) {
        return {};
    }
    std::string left;
    if (file_entry_ >= 0 && !remove_owned_name(file_entry_)) {
        left = "left the unfinished " + shown(hidden_name_ + "/" + name_) + " behind (" +
               std::strerror(errno) + ")";
    }
    file_entry_ = -1;
    file_.reset();
    // When both stay, the file's message is the one kept: a folder with the file still in it
    // cannot go either.
    if (std::string folder_left = remove_hidden_folder(); !folder_left.empty() && left.empty()) {
        left = std::move(folder_left);
    }
    return left;
}

// A failure leaves the output open and unfinished; discarding it is up to the caller.
bool write_whole(SafeOutput& output, const void* data, std::size_t size, std::string& why) {
    if (const int error = write_all(output.fd(), data, size); error != 0) {
        why = "cannot write " + shown_name(output.path()) + ": " + std::strerror(error);
        return false;
    }
    return true;
}

}  // namespace luminax
