// Outputs written safely: a file appears at its name only whole, nothing that was there is
// removed or written through, swapped names are caught, long names work, clashes are found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/owned_names.h"
#include "platform/outputs/frame_output.h"
#include "platform/outputs/library_messages.h"
#include "platform/outputs/safe_output.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

// Writes the whole text to the output, failing with the reason on error. ASSERT_TRUE is fatal only
// inside this helper: it returns from here, and the calling test goes on to its own checks, which
// then fail in turn.
void write_text(SafeOutput& output, const std::string& text) {
    std::string why;
    ASSERT_TRUE(write_whole(output, text.data(), text.size(), why)) << why;
}

// The hidden names in the folder (what an output leaves while it is unfinished).
std::vector<std::string> hidden_names(const TempFolder& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : folder.names()) {
        // The index needs a name of at least one byte, which each entry of a folder has. Names
        // starting with a dot count as hidden, so a test that uses this helper must give its own
        // visible files names without one.
        if (name[0] == '.') {
            hidden.push_back(name);
        }
    }
    return hidden;
}

// Follows one output from create to commit and looks at the folder at both stages. Before commit
// the target is missing and exactly one hidden name stands in for it. Afterwards the target is the
// folder's sole entry.
TEST(SafeOutput, TheFileTakesItsNameOnlyOnCommitWithTheModeOfAnyNewFile) {
    TempFolder folder;
    const std::string target = (folder / "out.mkv").string();
    {
        // The inner block ends the output's life before the folder is read again, so the checks
        // below also show that destroying a committed output neither removes the file nor leaves a
        // hidden name.
        SafeOutput output;
        std::string why;
        ASSERT_TRUE(output.create(target, why)) << why;
        write_text(output, "video");
        EXPECT_FALSE(fs::exists(target));
        const std::vector<std::string> hidden = hidden_names(folder);
        ASSERT_EQ(hidden.size(), 1u);
        // A search with rfind limited to position 0 is a "starts with" test. The hidden name is a
        // dot, the target's own name, another dot and a suffix that is not checked here.
        EXPECT_EQ(hidden[0].rfind(".out.mkv.", 0), 0u) << hidden[0];
        ASSERT_TRUE(output.commit(why)) << why;
    }
    EXPECT_EQ(read_file(target), "video");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.mkv"});
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(target).permissions()), 0666 & ~mask);
}

TEST(SafeOutput, AFailureLeavesWhatWasThereUntouched) {
    TempFolder folder;
    const std::string target = folder.file("old.mid", "old song");
    {
        // Create succeeds although the name is taken, as replacing a file is allowed. The old song
        // must survive until a commit, and here the block ends without one, so the destructor has
        // to remove the hidden name.
        SafeOutput output;
        std::string why;
        ASSERT_TRUE(output.create(target, why)) << why;
        write_text(output, "half a song");
        // Dropped without commit, as any failed write is.
    }
    EXPECT_EQ(read_file(target), "old song");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"old.mid"});

    // Replaced whole on success.
    SafeOutput output;
    std::string why;
    ASSERT_TRUE(output.create(target, why)) << why;
    write_text(output, "new");
    ASSERT_TRUE(output.commit(why)) << why;
    EXPECT_EQ(read_file(target), "new");
}

// An output whose name is a link goes to the file at the link's end. The checks cover both halves:
// the link is still a link, and the new text is read from the real file.
TEST(SafeOutput, ALinkAtTheNameStaysAndTheFileItLeadsToIsReplaced) {
    TempFolder folder;
    const std::string real = folder.file("elsewhere/real.log", "old");
    fs::create_symlink(real, folder / "link.log");
    // This link leads to a name that does not exist. It is refused further down instead of
    // creating the missing file through it.
    fs::create_symlink(folder / "nowhere", folder / "dangling.log");
    SafeOutput output;
    std::string why;
    ASSERT_TRUE(output.create((folder / "link.log").string(), why)) << why;
    write_text(output, "new");
    ASSERT_TRUE(output.commit(why)) << why;
    EXPECT_TRUE(fs::is_symlink(folder / "link.log"));
    EXPECT_EQ(read_file(real), "new");
    // The link's folder holds the same three names as before the output, so no hidden name was
    // left beside the link.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"dangling.log", "elsewhere", "link.log"}));
    EXPECT_EQ(fs::directory_iterator(folder / "elsewhere")->path().filename(), "real.log");

    // The same object is used again after its commit. A refused create has to leave the link in
    // place and give its reason in the same string.
    EXPECT_FALSE(output.create((folder / "dangling.log").string(), why));
    EXPECT_NE(why.find("symbolic link to nothing"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.log"));

    // Another user's link (planted in a shared folder, say) is not followed.
    if (::geteuid() == 0) {
        fs::create_symlink(real, folder / "theirs.log");
        // lchown changes the owner of the link itself, where chown would follow it and change the
        // real file. Giving a file away needs root, hence the condition around this part.
        ASSERT_EQ(::lchown((folder / "theirs.log").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(output.create((folder / "theirs.log").string(), why));
        EXPECT_NE(why.find("symbolic link of another user"), std::string::npos) << why;
        EXPECT_EQ(read_file(real), "new");
        EXPECT_TRUE(fs::is_symlink(folder / "theirs.log"));
    }
}

TEST(SafeOutput, RefusesWhatIsNotARegularFileAndLeavesItAlone) {
    TempFolder folder;
    fs::create_directory(folder / "dir");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink("dir", folder / "link-to-dir");
    fs::create_symlink("fifo", folder / "link-to-fifo");
    // Making a device node needs root, so the device case is added, and later checked, only then.
    // The other cases run for any user.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Our own node of the null device, in the scratch folder.
        ASSERT_EQ(::mknod((folder / "dev").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    struct Case {
        std::string name;
        std::string says;
    };
    // The links to a folder and to a FIFO expect the same words as the things they lead to, so the
    // refusal has to judge the end of the link. The last case has no folder to write into at all.
    std::vector<Case> cases = {
        {"dir", "is a folder"},
        {"dir/", "is a folder"},
        {".", "is a folder"},
        {"link-to-dir", "is a folder"},
        {"fifo", "is a FIFO"},
        {"link-to-fifo", "is a FIFO"},
        {"missing/a.mid", "does not exist"},
    };
    if (root) {
        cases.push_back({"dev", "is a device"});
    }
    // The names are taken once, after everything is set up. Each refused case is compared with
    // this list, so a hidden name left by one case would fail at that case.
    const std::vector<std::string> before = folder.names();
    for (const Case& c : cases) {
        SafeOutput output;
        std::string why;
        const std::string path = (folder / c.name).string();
        EXPECT_FALSE(output.create(path, why)) << c.name;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        // A refusal is meant to fit on one line, so the reason may not contain a line break.
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_EQ(folder.names(), before) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
    if (root) {
        EXPECT_TRUE(fs::is_character_file(folder / "dev"));
    }
}

// The name is free when the output is created and becomes a folder only afterwards, so the check
// has to be made again at commit. The failed commit also removes the hidden name itself: the
// output is still alive when the folder is listed.
TEST(SafeOutput, ATargetThatBecameAFolderMeanwhileIsNotReplaced) {
    TempFolder folder;
    SafeOutput output;
    std::string why;
    ASSERT_TRUE(output.create((folder / "out.png").string(), why)) << why;
    write_text(output, "picture");
    fs::create_directory(folder / "out.png");
    EXPECT_FALSE(output.commit(why));
    EXPECT_NE(why.find("is a folder"), std::string::npos) << why;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.png"});
    EXPECT_TRUE(fs::is_directory(folder / "out.png"));
}

// Puts something else at the hidden name between create and commit. The output must still arrive
// at its target, which works only if writing and committing do not depend on what the hidden name
// now leads to.
TEST(SafeOutput, AHiddenNameSwappedMeanwhileNeitherRedirectsNorLosesTheOutput) {
    TempFolder folder;
    const std::string victim = folder.file("elsewhere/victim", "precious");
    struct Case {
        const char* name;
        bool symlink;  // a link to the victim's folder, or a plain file, is put at the name
    };
    for (const Case c : {Case{"link", true}, Case{"file", false}}) {
        SafeOutput output;
        std::string why;
        ASSERT_TRUE(output.create((folder / "x.mp4").string(), why)) << why;
        const std::vector<std::string> hidden = hidden_names(folder);
        ASSERT_EQ(hidden.size(), 1u);
        const fs::path temp = folder / hidden[0];
        // Renaming moves the entry but leaves any descriptor opened on it valid, so the output can
        // go on while its old name is free for the replacement.
        fs::rename(temp, folder / "aside");
        if (c.symlink) {
            fs::create_symlink(folder / "elsewhere", temp);
        } else {
            std::ofstream(temp) << "theirs";
        }
        write_text(output, "video");
        ASSERT_TRUE(output.commit(why)) << c.name << ": " << why;
        EXPECT_EQ(read_file(folder / "x.mp4"), "video") << c.name;
        // Ours, moved away, is empty now and left; theirs is not ours to remove.
        EXPECT_TRUE(fs::is_empty(folder / "aside")) << c.name;
        // symlink_status looks at the name itself without following it, so a link counts as
        // present in its own right, whatever it leads to.
        EXPECT_TRUE(fs::exists(fs::symlink_status(temp))) << c.name;
        EXPECT_EQ(read_file(victim), "precious") << c.name;
        EXPECT_EQ(fs::directory_iterator(folder / "elsewhere")->path().filename(), "victim");
        // The three names are cleared so that the next case again finds exactly one hidden name.
        // Removing a link removes the link alone, and the victim's folder stays.
        fs::remove(temp);
        fs::remove(folder / "aside");
        fs::remove(folder / "x.mp4");
    }
}

TEST(SafeOutput, LongNamesWorkAndTheirTemporaryNamesStayApart) {
    TempFolder folder;
    // Two-byte characters up to the limit: the shortened stem never splits one.
    std::string accented;
    // The loop stops once another two-byte character and the four-byte ending would not fit. With
    // NAME_MAX at 255 it ends at 250 bytes, or 125 characters, and the ending makes 254.
    while (accented.size() + 2 + 4 <= NAME_MAX) {
        accented += "\xc3\xa9";
    }
    accented += ".mid";
    for (const std::string& name :
         {std::string("a"), std::string(200, 'b') + ".mkv", std::string(250, 'c') + ".mkv",
          std::string(NAME_MAX - 4, 'd') + ".mkv", accented}) {
        ASSERT_LE(name.size(), static_cast<std::size_t>(NAME_MAX));
        // Two outputs for one target are open together. Their hidden names must differ, and
        // finishing one must not disturb the other.
        SafeOutput first;
        SafeOutput second;
        std::string why;
        ASSERT_TRUE(first.create((folder / name).string(), why)) << name.size() << ": " << why;
        ASSERT_TRUE(second.create((folder / name).string(), why)) << name.size() << ": " << why;
        const std::vector<std::string> hidden = hidden_names(folder);
        ASSERT_EQ(hidden.size(), 2u) << name.size();
        for (const std::string& temp : hidden) {
            EXPECT_LE(temp.size(), static_cast<std::size_t>(NAME_MAX));
            // Compares the bytes after the leading dot with the start of the real name, up to 20
            // of them. For the name "a" that is one byte. Longer names may be shortened, but not
            // within these first bytes.
            EXPECT_EQ(temp.compare(1, std::min<std::size_t>(20, name.size()), name, 0,
                                   std::min<std::size_t>(20, name.size())),
                      0)
                << temp;
        }
        write_text(first, "first");
        ASSERT_TRUE(first.commit(why)) << why;
        // The second output is dropped after the first has taken the name, and the checks that
        // follow show that discarding removes only its own hidden name.
        second.discard();
        EXPECT_EQ(read_file(folder / name), "first") << name.size();
        EXPECT_EQ(folder.names(), std::vector<std::string>{name});
        fs::remove(folder / name);
    }
    // The shortened stem ends on a whole character.
    const std::string temp = temporary_name(accented, "XXXXXX");
    EXPECT_LE(temp.size(), static_cast<std::size_t>(NAME_MAX));
    // The eight bytes taken off are the leading dot, the dot before the suffix and the six X's.
    // What is left is the stem, and an even size means that no two-byte character was cut. At 255
    // bytes in all the stem could have 247, an odd number, so one more byte has to go.
    const std::string stem = temp.substr(1, temp.size() - 8);
    EXPECT_EQ(stem.size() % 2, 0u) << stem.size();
}

// commit_as_new refuses a taken name and says so in a flag, apart from the reason. The refusal
// keeps the written data, so a caller can try the next number without writing again, as is done
// here with 0002.
TEST(SafeOutput, ANewNameNeverReplacesOneTaken) {
    TempFolder folder;
    folder.file("luminax0001.png", "theirs");
    SafeOutput output;
    std::string why;
    // Create does not mind the taken name, because a plain commit would replace the file. Only
    // commit_as_new treats it as an obstacle.
    ASSERT_TRUE(output.create((folder / "luminax0001.png").string(), why)) << why;
    write_text(output, "ours");
    bool taken = false;
    EXPECT_FALSE(output.commit_as_new("luminax0001.png", taken, why));
    EXPECT_TRUE(taken) << why;
    ASSERT_TRUE(output.commit_as_new("luminax0002.png", taken, why)) << why;
    EXPECT_EQ(read_file(folder / "luminax0001.png"), "theirs");
    EXPECT_EQ(read_file(folder / "luminax0002.png"), "ours");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"luminax0001.png", "luminax0002.png"}));
}

// remove_owned_names is called while both outputs are still unfinished, as at the end of a program
// that stops early. It has to tell a name that still holds its own entry from one where something
// else was put.
TEST(SafeOutput, TheFinalCleanUpRemovesOnlyWhatIsStillOurs) {
    TempFolder folder;
    SafeOutput ours;
    SafeOutput swapped;
    std::string why;
    ASSERT_TRUE(ours.create((folder / "a.mkv").string(), why)) << why;
    ASSERT_TRUE(swapped.create((folder / "b.mkv").string(), why)) << why;
    std::string swapped_temp;
    for (const std::string& name : hidden_names(folder)) {
        if (name.rfind(".b.mkv.", 0) == 0) {
            swapped_temp = name;
        }
    }
    // The test stops here if the name was not found, because joining an empty name to the folder
    // gives the folder itself, and the rename would then act on that.
    ASSERT_FALSE(swapped_temp.empty());
    fs::rename(folder / swapped_temp, folder / "aside");
    folder.file(swapped_temp, "theirs");
    remove_owned_names();
    // The hidden name of a.mkv is gone. The other two stay: the foreign file at the old name, and
    // the moved entry, which is no longer at the name it was registered under.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{swapped_temp, "aside"}));
    EXPECT_EQ(read_file(folder / swapped_temp), "theirs");
    EXPECT_TRUE(fs::is_empty(folder / "aside"));
}

// The replacement is a new file, which would by itself get the mode of the umask and the owner of
// the process. Mode 0600 and, for root, a foreign owner show that both are carried over from the
// old file.
TEST(SafeOutput, AReplacedFileKeepsItsModeAndOwner) {
    TempFolder folder;
    const std::string path = folder.file("private.log", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    SafeOutput output;
    std::string why;
    ASSERT_TRUE(output.create(path, why)) << why;
    write_text(output, "new");
    ASSERT_TRUE(output.commit(why)) << why;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(read_file(path), "new");
    // The mask drops the file type bits from st_mode and keeps the permission bits together with
    // set-user-id, set-group-id and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
}

TEST(SafeOutput, APathIsRefusedBeforeAnythingIsWrittenWithItsReason) {
    TempFolder folder;
    folder.file("plain", "a file");
    fs::create_directory(folder / "open");
    struct Case {
        std::string path;
        std::string says;
    };
    std::vector<Case> cases = {
        {(folder / std::string(NAME_MAX + 1, 'n')).string(), "is longer than 255 bytes"},
        {(folder / "missing" / "a.txt").string(), "missing does not exist"},
        {(folder / "plain" / "a.txt").string(), "plain is not a folder"},
        {"/proc/self/fd/1", "link of the process table"},
        {"/dev/stdout", "link of the process table"},
        {"", "no file name given"},
    };
    if (::geteuid() == 0) {
        // A folder anyone may change: even root's own link there may have been swapped.
        fs::permissions(folder / "open", fs::perms::all);
        // The link is root's own and leads to a regular file, so neither its owner nor its target
        // is a reason to refuse. Only the folder it stands in is.
        fs::create_symlink(folder / "plain", folder / "open" / "mine");
        cases.push_back({(folder / "open" / "mine").string(), "other users can change"});
    }
    const std::vector<std::string> before = folder.names();
    for (const Case& c : cases) {
        // output_refusal gives the reason from the path alone, without an output object. The
        // create below must refuse the same path, and the folder must look the same after both.
        EXPECT_NE(output_refusal(c.path).find(c.says), std::string::npos)
            << c.path.substr(0, 60) << ": " << output_refusal(c.path);
        SafeOutput output;
        std::string why;
        EXPECT_FALSE(output.create(c.path, why)) << c.path.substr(0, 60);
        EXPECT_EQ(folder.names(), before);
    }
    EXPECT_EQ(read_file(folder / "plain"), "a file");
}

// A name from the command line is shown with its control bytes escaped: it can neither move
// the cursor nor recolour the terminal.
TEST(SafeOutput, ARefusalShowsTheNameWithoutItsControlBytes) {
    TempFolder folder;
    // Both names contain a slash after the control byte, so the path lies in a folder that does
    // not exist. The refusal has to mention that folder, which brings the control byte into the
    // message.
    for (const std::string name : {"a\x1b[31mb/x.txt", "new\nline/x.txt"}) {
        const std::string path = (folder / name).string();
        SafeOutput output;
        std::string why;
        EXPECT_FALSE(output.create(path, why));
        for (const std::string& said : {why, output_refusal(path)}) {
            EXPECT_EQ(said.find_first_of("\x1b\n"), std::string::npos) << said;
            EXPECT_NE(said.find("\\x"), std::string::npos) << said;
        }
    }
}

TEST(OutputClash, FindsTwoNamesForOneFile) {
    TempFolder folder;
    // The cases use relative names, which mean the scratch folder's files only while the process
    // works inside that folder.
    const testing::InFolder inside(folder.path());
    folder.file("a.mkv", "video");
    fs::create_symlink("a.mkv", folder / "link.mkv");
    // A hard link is a second name for the same inode. No comparison of path texts, even with
    // links resolved, can find this clash. It takes the identity of the file itself.
    fs::create_hard_link(folder / "a.mkv", folder / "hard.mkv");
    fs::create_directory(folder / "sub");
    struct Case {
        std::string first;
        std::string second;
        bool clash;
    };
    const std::vector<Case> cases = {
        {"a.mkv", "a.mkv", true},
        {"a.mkv", "./a.mkv", true},
        {"a.mkv", "sub/../a.mkv", true},
        {"a.mkv", (folder / "a.mkv").string(), true},
        {"a.mkv", "link.mkv", true},
        {"a.mkv", "hard.mkv", true},
        {"new.log", "./sub/../new.log", true},  // neither exists yet
        {"a.mkv", "b.mkv", false},
        {"a.mkv", "sub/a.mkv", false},
        {"a.mkv", "A.mkv", false},
    };
    for (const Case& c : cases) {
        // Each entry pairs the words to show with the path to compare. The expected message is
        // built from those words, so the user sees the option along with the name.
        const std::string said =
            output_clash({{"--record " + c.first, c.first}, {"--frame-log " + c.second, c.second}});
        if (c.clash) {
            EXPECT_EQ(said, "--record " + c.first + " and --frame-log " + c.second +
                                " are the same file");
        } else {
            EXPECT_EQ(said, "") << c.first << " " << c.second;
        }
    }
}

TEST(PngOutput, AWriteFailureIsOneLineOfOursAndLibpngSpeaksOnlyWhenAsked) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make a full device node of its own";
    }
    TempFolder folder;
    // Our own node of the always-full device, in the scratch folder.
    ASSERT_EQ(::mknod((folder / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)), 0);
    // Noise, so that the compressed picture is larger than the stream's buffer and libpng's
    // own write meets the full device.
    std::vector<std::uint8_t> screen(320 * 200);
    std::uint32_t noise = 1;
    for (std::uint8_t& pixel : screen) {
        // A fixed generator gives the same noise on each run. Unsigned arithmetic wraps at 2^32,
        // and the top byte becomes the pixel: from 1 the first step gives 1015568748, whose top
        // byte is 60.
        noise = noise * 1664525u + 1013904223u;
        pixel = static_cast<std::uint8_t>(noise >> 24);
    }
    const Palette6 palette{};
    // The library's own words only with --verbose --verbose.
    for (const int verbose : {0, 1, 2}) {
        SafeOutput output;
        std::string why;
        ASSERT_TRUE(output.create((folder / "shot.png").string(), why)) << why;
        // The picture's file is swapped for the full device under the descriptor.
        const int full = ::open((folder / "full").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        // dup3 makes the output's descriptor number refer to the full device and closes what it
        // had open, so the output writes there without noticing. The flag is given again because a
        // duplicated descriptor does not inherit close-on-exec.
        ASSERT_EQ(::dup3(full, output.fd(), O_CLOEXEC), output.fd());
        ::close(full);
        set_verbosity(verbose);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(encode_screen_png(output, screen.data(), palette, 1, 1, why));
        const std::string said = ::testing::internal::GetCapturedStderr();
        // The verbosity is set back before the checks, so that it does not carry over into later
        // tests in the same process.
        set_verbosity(0);
        EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
        // The reason in why is the same kind of message at each verbosity, while the error stream
        // stays empty below 2. A caller therefore decides alone whether and how the failure is
        // shown.
        EXPECT_EQ(said, verbose == 2 ? "luminax: libpng: Write Error\n" : "") << verbose << said;
        output.discard();
        EXPECT_FALSE(fs::exists(folder / "shot.png"));
    }
}

}  // namespace
}  // namespace luminax
