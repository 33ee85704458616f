// Outputs against another user who changes names while we write: links anywhere in the path,
// a link and a file exchanged at the name, the hidden name swapped at commit and clean-up,
// the DOS drive's song swapped before the player reads it back. Each race runs many trials
// against a process of the user nobody; the suite runs as root, and skips these otherwise.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/owned_names.h"
#include "platform/outputs/safe_output.h"
#include "platform/pc/dos_drive.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

constexpr int trials = 100;
// On a busy machine the other user's process may not run for a while: trials go on until it
// has won a race once, up to this many.
constexpr int max_trials = 2000;

// A loop run as nobody in a child process until the object goes.
class Attacker {
public:
    explicit Attacker(const std::function<void()>& step) {
        const pid_t test = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(testing::nobody_id) != 0 ||
                ::setuid(testing::nobody_id) != 0) {
                ::_exit(testing::cannot_drop_privileges);
            }
            // Never outlives the test, however it ends (set after the change of user, which
            // clears it).
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != test) {
                ::_exit(0);
            }
            for (;;) {
                step();
            }
        }
    }
    ~Attacker() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Attacker(const Attacker&) = delete;
    Attacker& operator=(const Attacker&) = delete;

    // Stops the loop wherever it is, until resume, so that the scene can be looked at whole.
    void pause() const {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        ::waitpid(pid_, &status, WUNTRACED);
    }
    void resume() const { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_ = -1;
};

// In the attacker: writes `text` to a new file `theirs` and renames it over `target`; false
// when the file could not be made.
bool rename_theirs_over(const std::string& theirs, const std::string& text,
                        const fs::path& target) {
    const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    [[maybe_unused]] const ssize_t wrote = ::write(fd, text.data(), text.size());
    ::close(fd);
    ::rename(theirs.c_str(), target.c_str());
    return true;
}

// A folder anyone may change (0777, not sticky: anyone may rename anything in it), and a
// folder only root may write, with root's file in it.
struct Scene {
    TempFolder shared;
    TempFolder vault;
    std::string important;
    Scene() {
        fs::permissions(shared.path(), fs::perms::all);
        fs::permissions(vault.path(), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        important = vault.file("important.txt", "root's own file");
    }
    // A file or folder of nobody's in the shared folder.
    void give_to_nobody(const fs::path& path) const {
        ASSERT_EQ(::lchown(path.c_str(), testing::nobody_id, testing::nobody_id), 0) << path;
    }
};

// As with --force: these races are about what leads to the name, not about what is there.
bool write_output(const std::string& path, const std::string& text, std::string& why) {
    SafeOutput output;
    return output.create(path, why, Existing::replace) &&
           write_whole(output, text.data(), text.size(), why) && output.commit(why);
}

#define SKIP_UNLESS_ROOT()                                                             \
    if (::geteuid() != 0) {                                                            \
        GTEST_SKIP() << "needs root, to write as one user while nobody changes names"; \
    }

TEST(OutputRace, ALinkOfAnotherUserAnywhereInThePathIsNeverFollowed) {
    SKIP_UNLESS_ROOT();
    Scene scene;
    // nobody's folder and nobody's link to the vault, exchanged again and again at "sub"; a
    // link of root's own, in a folder only root writes, leads into the shared folder.
    const fs::path sub = scene.shared / "sub";
    const fs::path real = scene.shared / "real";
    const fs::path link = scene.shared / "link";
    fs::create_directory(real);
    scene.give_to_nobody(real);
    fs::create_symlink(scene.vault.path(), link);
    scene.give_to_nobody(link);
    fs::rename(real, sub);
    const TempFolder mine;
    fs::create_symlink(sub, mine / "chain");
    Attacker attacker(
        [&] { ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE); });
    int written = 0;
    int refused = 0;
    for (int trial = 0; trial < trials || (refused == 0 && trial < max_trials); ++trial) {
        for (const fs::path& path : {sub / "important.txt", mine / "chain" / "important.txt"}) {
            std::string why;
            if (write_output(path.string(), "written by the run", why)) {
                ++written;
            } else {
                ++refused;
                EXPECT_NE(why.find("not followed"), std::string::npos) << why;
            }
        }
    }
    EXPECT_EQ(read_file(scene.important), "root's own file");
    EXPECT_EQ(scene.vault.names(), std::vector<std::string>{"important.txt"});
    EXPECT_GT(refused, 0) << "the link was never there when the run looked";
    std::printf("%d trials: %d written into nobody's own folder, %d refused\n", 2 * trials, written,
                refused);
}

TEST(OutputRace, AShotFolderIsMadeOnlyWhereThePathLeadsWithoutAnotherUsersLink) {
    SKIP_UNLESS_ROOT();
    Scene scene;
    const fs::path link = scene.shared / "sub";
    fs::create_symlink(scene.vault.path(), link);
    scene.give_to_nobody(link);
    std::string why;
    EXPECT_FALSE(make_output_folder((link / "shots" / "deeper").string(), why));
    EXPECT_NE(why.find("symbolic link of another user"), std::string::npos) << why;
    EXPECT_EQ(scene.vault.names(), std::vector<std::string>{"important.txt"});
    // Our own path is made whole, folder by folder.
    ASSERT_TRUE(make_output_folder((scene.shared / "a" / "b" / "c").string(), why)) << why;
    EXPECT_TRUE(fs::is_directory(scene.shared / "a" / "b" / "c"));
    EXPECT_TRUE(make_output_folder((scene.shared / "a" / "b" / "c").string(), why)) << why;
    scene.shared.file("plain", "a file");
    EXPECT_FALSE(make_output_folder((scene.shared / "plain" / "x").string(), why));
}

TEST(OutputRace, ALinkExchangedWithAFileAtTheNameNeverLeadsTheOutputAway) {
    SKIP_UNLESS_ROOT();
    Scene scene;
    // At out.txt: nobody's file and nobody's link to root's file, exchanged again and again.
    const fs::path out = scene.shared / "out.txt";
    const fs::path other = scene.shared / "other";
    scene.shared.file("out.txt", "nobody's");
    scene.give_to_nobody(out);
    fs::create_symlink(scene.important, other);
    scene.give_to_nobody(other);
    Attacker attacker(
        [&] { ::renameat2(AT_FDCWD, out.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE); });
    int written = 0;
    for (int trial = 0; trial < trials; ++trial) {
        std::string why;
        written += write_output(out.string(), "written by the run", why) ? 1 : 0;
    }
    EXPECT_EQ(read_file(scene.important), "root's own file");
    EXPECT_EQ(scene.vault.names(), std::vector<std::string>{"important.txt"});
    std::printf("%d trials: %d written at the name, %d refused\n", trials, written,
                trials - written);
}

TEST(OutputRace, AHiddenNameSwappedAtCommitOrCleanUpNeverCostsTheOutputOrTheirFile) {
    SKIP_UNLESS_ROOT();
    Scene scene;
    // nobody exchanges whatever hidden folder of ours is there with a folder of theirs that
    // holds a bait file of the output's name.
    const fs::path bait_folder = scene.shared / "bait";
    fs::create_directory(bait_folder);
    const std::string bait = (bait_folder / "out.txt").string();
    scene.shared.file("bait/out.txt", "nobody's bait");
    scene.give_to_nobody(bait_folder);
    scene.give_to_nobody(bait);
    const std::string shared = scene.shared.path().string();
    auto attacker = std::make_unique<Attacker>([&] {
        for (const auto& entry : fs::directory_iterator(shared)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".out.txt.", 0) == 0) {
                ::renameat2(AT_FDCWD, entry.path().c_str(), AT_FDCWD, bait_folder.c_str(),
                            RENAME_EXCHANGE);
            }
        }
    });
    // Our hidden folders that nobody moved: they stay, empty, where nobody put them.
    const auto moved = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(shared)) {
            struct stat info {};
            count += ::lstat(entry.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                             info.st_uid == 0
                         ? 1
                         : 0;
        }
        return count;
    };
    int committed = 0;
    int taken = 0;
    int trial = 0;
    for (; trial < trials || (moved() == 0 && trial < max_trials); ++trial) {
        const std::string text = "run " + std::to_string(trial);
        {
            SafeOutput output;
            std::string why;
            ASSERT_TRUE(output.create((scene.shared / "out.txt").string(), why, Existing::replace))
                << why;
            ASSERT_TRUE(write_whole(output, text.data(), text.size(), why)) << why;
            struct stat ours {};
            ASSERT_EQ(::fstat(output.fd(), &ours), 0);
            if (output.commit(why)) {
                ++committed;
                // Success means the name led to what we wrote (nobody never touches it).
                struct stat there {};
                ASSERT_EQ(::lstat((scene.shared / "out.txt").c_str(), &there), 0);
                EXPECT_EQ(there.st_ino, ours.st_ino) << "trial " << trial;
                EXPECT_EQ(read_file(scene.shared / "out.txt"), text) << "trial " << trial;
            } else {
                ++taken;
                EXPECT_NE(why.find("taken"), std::string::npos) << why;
            }
        }
        // The clean-up of an output that never gets its name, as at an error or a signal.
        {
            SafeOutput output;
            std::string why;
            ASSERT_TRUE(output.create((scene.shared / "out.txt").string(), why, Existing::replace))
                << why;
            output.discard();
        }
    }
    attacker.reset();
    // Our folders that nobody moved are left where nobody put them; nothing of theirs went:
    // the bait is still in nobody's folder, wherever that is now.
    int baits = 0;
    for (const std::string& name : scene.shared.names()) {
        const fs::path inside = scene.shared / name / "out.txt";
        baits += fs::is_regular_file(inside) && read_file(inside) == "nobody's bait" ? 1 : 0;
    }
    EXPECT_EQ(baits, 1);
    EXPECT_GT(moved(), 0) << "nobody never got to the hidden name: the trials showed nothing";
    EXPECT_EQ(committed + taken, trial);
    EXPECT_EQ(taken, 0) << "only the hidden name was touched: every commit must succeed";
    std::printf("%d trials: %d committed, %d said taken, %d hidden folders moved; the bait held\n",
                trial, committed, taken, moved());
}

TEST(OutputRace, TheNameTakenRightAfterTheRenameIsSaidAndFails) {
    SKIP_UNLESS_ROOT();
    Scene scene;
    // nobody renames a file of theirs over out.txt whenever a new one appears there.
    const fs::path out = scene.shared / "out.txt";
    const std::string shared = scene.shared.path().string();
    Attacker attacker([&] {
        static ino_t placed = 0;
        struct stat info {};
        if (::lstat(out.c_str(), &info) == 0 && info.st_ino != placed) {
            if (rename_theirs_over(shared + "/theirs", "nobody's", out) &&
                ::lstat(out.c_str(), &info) == 0) {
                placed = info.st_ino;
            }
        }
    });
    int committed = 0;
    int taken = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SafeOutput output;
        std::string why;
        ASSERT_TRUE(output.create(out.string(), why, Existing::replace)) << why;
        ASSERT_TRUE(write_whole(output, "root's", 6, why)) << why;
        struct stat ours {};
        ASSERT_EQ(::fstat(output.fd(), &ours), 0);
        if (output.commit(why)) {
            ++committed;
        } else {
            ++taken;
            EXPECT_NE(why.find("was taken by another file"), std::string::npos) << why;
        }
    }
    // Either way, nothing of ours is left under a hidden name.
    for (const std::string& name : scene.shared.names()) {
        EXPECT_NE(name[0], '.') << name;
    }
    std::printf("%d trials: %d committed before nobody's rename, %d said taken\n", trials,
                committed, taken);
}

// Whether a name beginning with `prefix` is in `folder` (for the other user, who waits for
// an output's hidden folder: the run is writing).
bool has_name_starting(const std::string& folder, const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(OutputRace, WhatAnotherUserPutsAtTheNameDuringTheRunIsNeverReplacedNorCostsTheOutput) {
    SKIP_UNLESS_ROOT();
    // While an output is written, nobody puts a file of theirs at out.txt (by a hard link,
    // which never replaces, keeping their own name as a receipt), a folder or a link. Without
    // --force none of it is replaced; with it only a plain file is; either way the finished
    // output is kept, at its name or beside it.
    struct Case {
        const char* what;
        int kind;  // 0: a file, 1: a folder, 2: a symbolic link
        Existing existing;
        bool sticky;
    };
    const std::vector<Case> cases = {
        {"a file, sticky folder", 0, Existing::refuse, true},
        {"a file, 0777 folder", 0, Existing::refuse, false},
        {"a folder, forced", 1, Existing::replace, true},
        {"a link, forced", 2, Existing::replace, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder shared;
        fs::permissions(shared.path(),
                        fs::perms::all | (c.sticky ? fs::perms::sticky_bit : fs::perms::none));
        const std::string folder = shared.path().string();
        const fs::path out = shared / "out.txt";
        const int kind = c.kind;
        auto attacker = std::make_unique<Attacker>([&] {
            static unsigned count = 0;
            if (!has_name_starting(folder, ".out.txt.")) {
                return;
            }
            // Now and then late, so that the run is sometimes first.
            ::usleep(count % 4 * 500);
            if (kind == 1) {
                ::mkdir(out.c_str(), 0755);
            } else if (kind == 2) {
                ::symlink("/etc/passwd", out.c_str());
            } else {
                // A receipt is named "nobody-N" only once its file is at the name.
                const std::string pending = folder + "/pending-" + std::to_string(++count);
                if (rename_theirs_over(pending + ".new", "nobody's", pending)) {
                    if (::link(pending.c_str(), out.c_str()) == 0) {
                        ::rename(pending.c_str(),
                                 (folder + "/nobody-" + std::to_string(count)).c_str());
                    } else {
                        ::unlink(pending.c_str());
                    }
                }
            }
        });
        // A fresh name for the next trial (root may remove anything in the folder).
        const auto clear = [&] {
            std::error_code ignored;
            fs::remove_all(out, ignored);
            fs::remove(shared / "out-1.txt", ignored);
            for (const std::string& name : shared.names()) {
                if (name.rfind("nobody-", 0) == 0 || name.rfind("pending-", 0) == 0) {
                    fs::remove(shared / name, ignored);
                }
            }
        };
        int committed = 0;
        int kept_aside = 0;
        int trial = 0;
        for (; trial < trials || (kept_aside == 0 && trial < max_trials); ++trial) {
            const std::string text = "run " + std::to_string(trial);
            SafeOutput output;
            std::string why;
            if (!output.create(out.string(), why, c.existing)) {
                // nobody was late from the trial before: what they put there is refused up
                // front, as it must be.
                struct stat theirs {};
                EXPECT_EQ(::lstat(out.c_str(), &theirs), 0) << why;
                attacker->pause();
                clear();
                attacker->resume();
                continue;
            }
            ASSERT_TRUE(write_whole(output, text.data(), text.size(), why)) << why;
            struct stat there {};
            const bool done = output.commit(why);
            attacker->pause();
            if (done) {
                ++committed;
                EXPECT_EQ(read_file(out), text) << "trial " << trial;
                ASSERT_EQ(::lstat(out.c_str(), &there), 0);
                EXPECT_EQ(there.st_uid, 0u) << "trial " << trial;
            } else {
                ++kept_aside;
                EXPECT_NE(why.find("another user's"), std::string::npos) << why;
                EXPECT_NE(why.find("kept as " + (shared / "out-1.txt").string()), std::string::npos)
                    << why;
                EXPECT_EQ(read_file(shared / "out-1.txt"), text) << "trial " << trial;
                ASSERT_EQ(::lstat(out.c_str(), &there), 0) << "trial " << trial;
                EXPECT_EQ(there.st_uid, testing::nobody_id) << "trial " << trial;
            }
            // Every file nobody put at the name is still there: none was renamed over.
            for (const std::string& name : shared.names()) {
                struct stat info {};
                if (name.rfind("nobody-", 0) == 0 && ::lstat((shared / name).c_str(), &info) == 0 &&
                    info.st_nlink == 1) {
                    ADD_FAILURE() << "trial " << trial
                                  << ": nobody's file at the name was replaced";
                    fs::remove(shared / name);
                }
            }
            clear();
            attacker->resume();
        }
        attacker.reset();
        EXPECT_GT(kept_aside, 0) << "nobody never got to the name: the trials showed nothing";
        for (const std::string& name : shared.names()) {
            EXPECT_NE(name[0], '.') << "left: " << name;
        }
        std::printf("%s: %d trials: %d committed, %d kept beside nobody's %s\n", c.what, trial,
                    committed, kept_aside,
                    kind == 0   ? "file"
                    : kind == 1 ? "folder"
                                : "link");
    }
}

TEST(OutputRace, ThePlayerReadsBackTheSongTheRunWroteWhateverHasTheNameNow) {
    SKIP_UNLESS_ROOT();
    Scene scene;
    const fs::path song = scene.shared / "~.MID";
    const std::string shared = scene.shared.path().string();
    // nobody puts a file of theirs at ~.MID whenever there is one of root's.
    Attacker attacker([&] {
        struct stat info {};
        if (::lstat(song.c_str(), &info) == 0 && info.st_uid == 0) {
            rename_theirs_over(shared + "/theirs.mid", "nobody's song", song);
        }
    });
    const std::vector<std::uint8_t> ours = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    int swapped = 0;
    int tried = 0;
    for (int trial = 0; trial < trials || (swapped == 0 && trial < max_trials); ++trial) {
        std::string why;
        std::unique_ptr<DosDrive> drive = open_folder_drive(shared, why);
        ASSERT_TRUE(drive) << why;
        ++tried;
        const FileHandle handle = drive->create_file("~.MID", why);
        if (handle == no_file) {
            // nobody's file was there first: the drive left it alone, as it must. The scene
            // takes it away, or every later trial would meet it too and show nothing.
            struct stat info {};
            if (::lstat(song.c_str(), &info) == 0 && info.st_uid != 0) {
                ::unlink(song.c_str());
            }
            continue;
        }
        ASSERT_TRUE(drive->write_file(handle, ours.data(), ours.size(), why)) << why;
        ASSERT_TRUE(drive->close_file(handle, why)) << why;
        // Time for nobody to put their file at the name, as a slow player's start would give.
        ::usleep(2000);
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(drive->read_file("~.MID", 1000, bytes, why), DosDrive::Read::whole) << why;
        EXPECT_EQ(bytes, ours) << "trial " << trial;
        struct stat info {};
        swapped += ::lstat(song.c_str(), &info) == 0 && info.st_uid != 0 ? 1 : 0;
        drive->delete_file("~.MID");
        drive.reset();
        // Whatever nobody put there is theirs, and stays.
        if (::lstat(song.c_str(), &info) == 0) {
            EXPECT_NE(info.st_uid, 0u) << "trial " << trial << ": root's song was left";
            ::unlink(song.c_str());
        }
    }
    EXPECT_GT(swapped, 0) << "nobody never got to the name: the trials showed nothing";
    std::printf("%d trials: the name was nobody's at read-back in %d\n", tried, swapped);
}

}  // namespace
}  // namespace luminax
