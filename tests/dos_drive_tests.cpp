// DOS's current directory: the drive in memory answers create, write, close and delete as DOS
// would, failures included; the drive on a folder only ever makes a new file, leaves
// whatever else has the name alone and deletes only what it made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/dos_drive.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// Eight bytes, so that a test can write them in two halves of four. They are the start of a
// Standard MIDI File: the chunk name, then its length, 6, as a big-endian number. The tests here
// only compare them, so any eight bytes would serve.
const std::vector<std::uint8_t> some_bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6};

// Reads `name` back through the drive itself, with room for 1000 bytes. A refused or too large
// read is recorded by EXPECT and does not stop the test, so the caller still gets whatever `bytes`
// holds; an empty result alone is therefore no sign of success.
std::vector<std::uint8_t> read_back(DosDrive& drive, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    EXPECT_EQ(drive.read_file(name, 1000, bytes, why), DosDrive::Read::whole) << why;
    return bytes;
}

TEST(MemoryDrive, CreatesWritesClosesReadsAndDeletesAsDos) {
    const std::unique_ptr<DosDrive> drive = make_memory_drive();
    std::string why;
    const FileHandle handle = drive->create_file("~.MID", why);
    EXPECT_EQ(handle, 5) << "the first handle after DOS's five standard ones";
    ASSERT_TRUE(drive->write_file(handle, some_bytes.data(), 4, why)) << why;
    // The second write must go on where the first ended: bytes 0 to 3, then 4 to 7. A drive that
    // started over at each write would leave only the last four.
    ASSERT_TRUE(drive->write_file(handle, some_bytes.data() + 4, 4, why)) << why;
    ASSERT_TRUE(drive->close_file(handle, why)) << why;
    EXPECT_EQ(read_back(*drive, "~.MID"), some_bytes);
    EXPECT_EQ(read_back(*drive, "~.mid"), some_bytes) << "DOS names are case-blind";

    // A second create cuts the file to zero length, as DOS's 3Ch does.
    const FileHandle again = drive->create_file("~.MID", why);
    ASSERT_NE(again, no_file) << why;
    // Read while `again` is still open and nothing has been written to it, so the old eight bytes
    // must go at the create itself, not at the close.
    EXPECT_TRUE(read_back(*drive, "~.MID").empty());
    ASSERT_TRUE(drive->close_file(again, why));

    drive->delete_file("~.MID");
    std::vector<std::uint8_t> bytes;
    // Called directly, because read_back expects a whole read and would fail the test on this
    // refusal.
    EXPECT_EQ(drive->read_file("~.MID", 1000, bytes, why), DosDrive::Read::refused);
    EXPECT_NE(why.find("cannot be opened"), std::string::npos) << why;
    drive->delete_file("~.MID");  // a second delete finds nothing and says nothing
}

TEST(MemoryDrive, ReportsTheFailuresDosReports) {
    const std::unique_ptr<DosDrive> drive = make_memory_drive();
    std::string why;
    // Each name is something other than a plain file name in the current directory: empty, a path
    // with either slash, a drive letter, a wildcard, or one of the two dot entries.
    for (const char* name : {"", "SUB/~.MID", "C:~.MID", "A\\B.MID", "*.MID", "..", "."}) {
        // Emptied before each call so that the text left by the previous failure cannot satisfy
        // the search below.
        why.clear();
        EXPECT_EQ(drive->create_file(name, why), no_file) << name;
        EXPECT_NE(why.find("cannot create"), std::string::npos) << name << ": " << why;
    }

    why.clear();
    // No create has succeeded on this drive yet, so 9 cannot be an open handle.
    EXPECT_FALSE(drive->write_file(9, some_bytes.data(), some_bytes.size(), why));
    EXPECT_NE(why.find("not open"), std::string::npos) << why;
    why.clear();
    EXPECT_FALSE(drive->close_file(9, why));
    EXPECT_NE(why.find("not open"), std::string::npos) << why;

    // A closed handle is gone: writing or closing it again fails.
    const FileHandle handle = drive->create_file("A.MID", why);
    ASSERT_TRUE(drive->close_file(handle, why));
    EXPECT_FALSE(drive->write_file(handle, some_bytes.data(), 1, why));
    EXPECT_FALSE(drive->close_file(handle, why));

    // Fifteen files may be open at once; the sixteenth create fails until one is closed.
    std::vector<FileHandle> open;
    // A.MID is closed by now, so all the handles are free. Given out from 5 upwards, lowest first,
    // fifteen files take 5 to 19, which fills DOS's usual table of twenty.
    for (int i = 0; i < 15; ++i) {
        std::string name = "F";
        name.append(std::to_string(i)).append(".MID");
        open.push_back(drive->create_file(name.c_str(), why));
        ASSERT_NE(open.back(), no_file) << i << ": " << why;
    }
    why.clear();
    EXPECT_EQ(drive->create_file("MORE.MID", why), no_file);
    EXPECT_NE(why.find("too many open files"), std::string::npos) << why;
    // One from the middle is closed, by that count handle 8, so that reusing the lowest free
    // number can be told from reusing the last one given.
    ASSERT_TRUE(drive->close_file(open[3], why));
    EXPECT_EQ(drive->create_file("MORE.MID", why), open[3]) << "the lowest free handle again";

    // The player's limit on what it reads.
    for (const FileHandle h : open) {
        // open[3] now stands for MORE.MID, which took over its number, so this loop closes that
        // file too and leaves no handle in use.
        drive->close_file(h, why);
    }
    const FileHandle big = drive->create_file("BIG.MID", why);
    // One byte more than the 1000 that read_file is allowed below.
    const std::vector<std::uint8_t> large(1001, 7);
    ASSERT_TRUE(drive->write_file(big, large.data(), large.size(), why));
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(drive->read_file("BIG.MID", 1000, bytes, why), DosDrive::Read::too_large);
    EXPECT_NE(why.find("larger than 1000"), std::string::npos) << why;
}

// What stood at the name before the run, and how to tell it is still there as it was.
struct ExistingEntry {
    const char* what;
    // Puts the entry at `at`, the very path the drive will try to create. `outside` is a second
    // folder for the targets of links; entries that are not links ignore it.
    std::function<void(const fs::path& at, const fs::path& outside)> make;
};

// Describes an entry as one line of text, so that two snapshots can be compared: type, permission
// bits in decimal, then a link's target or a regular file's contents. Mode 0400 shows as 256. The
// status is the link's own, not its target's, so a dangling link can be described too. A FIFO is
// never opened, since reading one with no writer would block.
std::string snapshot(const fs::path& at) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(at, error);
    std::string text = std::to_string(static_cast<int>(status.type()));
    text.append(" ").append(std::to_string(static_cast<int>(status.permissions())));
    if (status.type() == fs::file_type::symlink) {
        text.append(" -> ").append(fs::read_symlink(at).string());
    } else if (status.type() == fs::file_type::regular) {
        text.append(" ").append(testing::read_file(at));
    }
    return text;
}

TEST(FolderDrive, LeavesWhateverHasTheNameAloneAndSaysWhy) {
    const ExistingEntry entries[] = {
        {"the user's own file",
         [](const fs::path& at, const fs::path&) { std::ofstream(at) << "the user's own"; }},
        {"a read-only file",
         [](const fs::path& at, const fs::path&) {
             std::ofstream(at) << "read-only";
             // The temporary stream above closes at the end of its statement, so the text is in
             // the file before the mode is cut down.
             fs::permissions(at, fs::perms::owner_read);
         }},
        {"a link to a file",
         [](const fs::path& at, const fs::path& outside) {
             std::ofstream(outside / "target") << "precious";
             fs::create_symlink(outside / "target", at);
         }},
        {"a dangling link",
         [](const fs::path& at, const fs::path& outside) {
             // The hardest case: an ordinary creating open follows the link and makes `nothing` in
             // the other folder. The comparison of outside.names() at the end of the loop would
             // show it.
             fs::create_symlink(outside / "nothing", at);
         }},
        {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    };
    for (const ExistingEntry& entry : entries) {
        SCOPED_TRACE(entry.what);
        const testing::TempFolder folder;
        const testing::TempFolder outside;
        const fs::path at = folder / "~.MID";
        entry.make(at, outside.path());
        const std::string before = snapshot(at);
        // Listed after make, so that a link's own target counts as having been there before.
        const std::vector<std::string> outside_before = outside.names();
        {
            std::string why;
            // The drive lives only in this inner block. Its destructor has run before the
            // snapshots are compared, so its clean-up is tested along with delete_file.
            const std::unique_ptr<DosDrive> drive = open_folder_drive(folder.path().string(), why);
            ASSERT_TRUE(drive) << why;
            EXPECT_EQ(drive->create_file("~.MID", why), no_file);
            std::string expected = "cannot create ";
            expected.append(at.string()).append(": File exists");
            // rfind from position 0 matches only at the start, so the message must begin with
            // `expected` but may go on after it.
            EXPECT_EQ(why.rfind(expected, 0), 0u) << why;
            // This drive's create failed, so it has made nothing and the request must change
            // nothing.
            drive->delete_file("~.MID");
        }
        EXPECT_EQ(snapshot(at), before);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"~.MID"});
        EXPECT_EQ(outside.names(), outside_before) << "nothing made through the link";
    }
}

TEST(FolderDrive, DeletesOnlyTheFileItMade) {
    const testing::TempFolder folder;
    const fs::path at = folder / "~.MID";
    std::string why;

    // Deleted at the intro's request.
    auto drive = open_folder_drive(folder.path().string() + "/", why);
    ASSERT_TRUE(drive) << why;
    FileHandle handle = drive->create_file("~.MID", why);
    ASSERT_NE(handle, no_file) << why;
    ASSERT_TRUE(drive->write_file(handle, some_bytes.data(), some_bytes.size(), why));
    ASSERT_TRUE(drive->close_file(handle, why));
    EXPECT_EQ(read_back(*drive, "~.MID"), some_bytes);
    EXPECT_EQ(drive->describe("~.MID"), at.string()) << "named without a doubled slash";
    drive->delete_file("~.MID");
    EXPECT_TRUE(folder.names().empty());

    // Deleted when the drive goes without having been asked.
    handle = drive->create_file("~.MID", why);
    ASSERT_NE(handle, no_file) << why;
    ASSERT_TRUE(drive->close_file(handle, why));
    // Destroys the drive with the song still in the folder; the destructor has to remove it.
    drive.reset();
    EXPECT_TRUE(folder.names().empty());

    // A file put in its place since is somebody else's and stays.
    drive = open_folder_drive(folder.path().string(), why);
    handle = drive->create_file("~.MID", why);
    ASSERT_TRUE(drive->close_file(handle, why));
    fs::remove(at);
    // Same name, different file: the drive has to recognise its own file by more than the name. It
    // gets two chances to go wrong, the request and then the destructor.
    std::ofstream(at) << "new";
    drive->delete_file("~.MID");
    drive.reset();
    EXPECT_EQ(testing::read_file(at), "new");
}

// Moved away during the run (in a shared folder another user may rename it), the song cannot
// be found again to be removed: one line says so, and nothing at its name is touched.
TEST(FolderDrive, ASongMovedAwayIsSaidInOneLine) {
    // Run once with the name left empty after the move and once with somebody else's file put
    // there; the message must be the same.
    for (const bool replaced : {false, true}) {
        const testing::TempFolder folder;
        std::string why;
        auto drive = open_folder_drive(folder.path().string(), why);
        ASSERT_TRUE(drive) << why;
        const FileHandle handle = drive->create_file("~.MID", why);
        ASSERT_NE(handle, no_file) << why;
        ASSERT_TRUE(drive->close_file(handle, why));
        fs::rename(folder / "~.MID", folder / "theirs.mid");
        if (replaced) {
            std::ofstream(folder / "~.MID") << "theirs";
        }
        ::testing::internal::CaptureStderr();
        drive->delete_file("~.MID");
        // Destroyed while stderr is still captured, so the count of one line also shows that the
        // destructor does not repeat what delete_file said.
        drive.reset();
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("luminax: the song file " + (folder / "~.MID").string() +
                                 " was moved away during the run",
                             0),
                  0u)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(fs::exists(folder / "theirs.mid"));
        // With nothing put in its place the name must stay empty, and with a replacement that file
        // must still be there.
        EXPECT_EQ(fs::exists(folder / "~.MID"), replaced);
    }
    // Removed as asked: nothing is said.
    const testing::TempFolder folder;
    std::string why;
    auto drive = open_folder_drive(folder.path().string(), why);
    ASSERT_TRUE(drive) << why;
    ASSERT_TRUE(drive->close_file(drive->create_file("~.MID", why), why));
    ::testing::internal::CaptureStderr();
    drive->delete_file("~.MID");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(FolderDrive, TwoRunsOnOneFolderKeepTheFirstOnesFile) {
    const testing::TempFolder folder;
    std::string why;
    const auto first = open_folder_drive(folder.path().string(), why);
    // Both drives are opened before either makes a file, so the clash can only come to light when
    // the second one creates.
    const auto second = open_folder_drive(folder.path().string(), why);
    const FileHandle handle = first->create_file("~.MID", why);
    ASSERT_NE(handle, no_file) << why;
    ASSERT_TRUE(first->write_file(handle, some_bytes.data(), some_bytes.size(), why));
    ASSERT_TRUE(first->close_file(handle, why));

    why.clear();
    EXPECT_EQ(second->create_file("~.MID", why), no_file);
    EXPECT_NE(why.find("File exists"), std::string::npos) << why;
    // The second drive knows the name but made no file under it, so the first drive's song must
    // survive this.
    second->delete_file("~.MID");
    EXPECT_EQ(read_back(*first, "~.MID"), some_bytes) << "the first run's song is whole";
}

TEST(FolderDrive, AFolderThatRefusesTheFileOrIsNotThereIsSaid) {
    std::string why;
    EXPECT_FALSE(open_folder_drive("/no/such/folder", why));
    EXPECT_NE(why.find("/no/such/folder"), std::string::npos) << why;

    const testing::TempFolder folder;
    // Mode 0500: the folder can be listed and entered, but no file can be made in it.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // The system is asked instead of testing for root by number, since what matters is whether the
    // mode really stops this user. If it does not, the create below would succeed.
    if (::access(folder.path().c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user may write into a read-only folder";
    }
    const auto drive = open_folder_drive(folder.path().string(), why);
    // Opening succeeds even on a folder that cannot be written to; the refusal comes from
    // create_file.
    ASSERT_TRUE(drive) << why;
    EXPECT_EQ(drive->create_file("~.MID", why), no_file);
    std::string expected = "cannot create ";
    expected.append((folder / "~.MID").string()).append(": Permission denied");
    // Compared whole, unlike the File exists message above: nothing may follow the system's reason
    // here.
    EXPECT_EQ(why, expected);
}

}  // namespace
}  // namespace luminax
