// The real program's outputs under attack: targets that are not regular files, outputs that
// name one file, long names, readers gone from a pipe, and a second user swapping names in a
// world-writable folder during an export. Only the tests' own scratch files and device nodes
// are used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;
using testing::Finished;
using testing::read_file;
using testing::run_luminax;
using testing::TempFolder;

// Escape held from the first retrace: a run of 8 presentations.
const std::vector<std::string> short_run = {"--keys", "1:01"};

// Takes the first list by value and returns it extended, so the shared lists, such as short_run,
// are never changed and calls can be nested.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Counts line breaks, so a last line without one is not counted. A result of 1 therefore also
// means that the message was properly ended.
std::size_t lines_in(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a folder holds, with each entry's type, to see that nothing in it changed.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> found;
    // By default the recursive iterator does not enter folders through links, so a link to a
    // folder is listed as one entry and its target's contents are not repeated.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The type is that of the entry itself, so a link replaced by a regular file of the same
        // name changes the listing. Contents are not part of it, and tests that care about them
        // read the files as well.
        const fs::file_status status = entry.symlink_status();
        found.push_back(fs::relative(entry.path(), folder).string() + " " +
                        std::to_string(static_cast<int>(status.type())));
    }
    // Folder iteration has no defined order. Sorting makes two listings comparable with ==.
    std::sort(found.begin(), found.end());
    return found;
}

// The ways of writing an output, each with the name it writes to.
struct Writer {
    const char* what;
    std::vector<std::string> args;  // "OUT" stands for the output's name
    // For most writers this is the argument itself. For the shots the argument is a folder and the
    // picture lies inside it, and the tests tell the two kinds apart by comparing this field with
    // "OUT".
    std::string output;             // where the output goes, relative to the run's folder
};

std::vector<std::string> args_for(const Writer& writer, const std::string& name) {
    std::vector<std::string> args;
    for (const std::string& arg : writer.args) {
        // Only an argument that is exactly OUT is replaced. The option names and the other values
        // pass through as they are.
        args.push_back(arg == "OUT" ? name : arg);
    }
    return args;
}

const std::vector<Writer>& writers() {
    // The table is built at the first call and then kept, so the returned reference stays valid
    // for the whole run of the tests.
    static const std::vector<Writer> all = {
        {"--export-song", {"--export-song", "OUT"}, "OUT"},
        {"--frame-log", with({"--headless", "--frame-log", "OUT"}, short_run), "OUT"},
        {"--shot", with({"--headless", "--shot", "1", "--shot-dir", "OUT"}, short_run),
         "OUT/frame-1.png"},
        {"--shot --view light",
         with({"--headless", "--shot", "1", "--view", "light", "--shot-dir", "OUT"}, short_run),
         "OUT/frame-1.png"},
        {"--state-log", with({"--headless", "--state-log", "OUT"}, short_run), "OUT"},
        // -y: these tests are about what stands at the name, which the export then replaces.
        {"--record",
         with({"--record", "OUT", "-y", "--record-size", "320x200", "--quiet"}, short_run), "OUT"},
    };
    return all;
}

// Crosses each way of writing with each kind of target. The target is made first and the folder
// listed next, so the listing after the run shows whether the refusal came before anything was
// created or replaced.
TEST(SafeRun, WhatIsNotARegularFileIsRefusedUpFrontAndLeftAlone) {
    const bool root = ::geteuid() == 0;
    for (const Writer& writer : writers()) {
        struct Target {
            const char* what;
            // The makers are lambdas without captures, which convert to a plain function pointer.
            // An ASSERT inside one leaves only that lambda.
            void (*make)(const fs::path& at);
            bool needs_root;
        };
        const std::vector<Target> targets = {
            {"a folder", [](const fs::path& at) { fs::create_directory(at); }, false},
            {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
            {"a link to a folder",
             [](const fs::path& at) {
                 fs::create_directory(at.string() + "-folder");
                 // The link holds a relative name, which is resolved from the folder the link
                 // stands in. For out.mkv the folder is out.mkv-folder, right beside it.
                 fs::create_symlink(at.filename().string() + "-folder", at);
             },
             false},
            // Our own node of the null device, in the scratch folder.
            {"a device",
             [](const fs::path& at) {
                 ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
             },
             true},
        };
        for (const Target& target : targets) {
            if (target.needs_root && !root) {
                continue;
            }
            const TempFolder folder;
            // The shot goes into a folder: the target is the picture in it.
            const std::string output_dir = writer.output == "OUT" ? "" : "shots";
            // This is the argument the program gets: the output's name, or for a shot the folder
            // that will hold it. The place where the obstacle is put is worked out separately
            // below.
            const std::string name = writer.output == "OUT" ? "out.mkv" : "shots";
            if (!output_dir.empty()) {
                fs::create_directory(folder / output_dir);
            }
            const fs::path at =
                writer.output == "OUT" ? folder / name : folder / "shots/frame-1.png";
            target.make(at);
            const std::vector<std::string> before = listing(folder.path());
            // Nothing reads from the FIFO, and a plain open for writing would wait for a reader. A
            // run that did not look at the type first could hang here.
            const Finished run = run_luminax(args_for(writer, name), folder.path());
            const std::string label = std::string(writer.what) + " onto " + target.what;
            // Status 1 is a failure of the output. A command line that is wrong in itself, as in
            // the clash tests below, ends with 2.
            EXPECT_EQ(run.code, 1) << label << ": " << run.err;
            EXPECT_EQ(lines_in(run.err), 1u) << label << ": " << run.err;
            EXPECT_EQ(run.err.rfind("luminax: ", 0), 0u) << label << ": " << run.err;
            EXPECT_EQ(listing(folder.path()), before) << label;
        }
    }
}

TEST(SafeRun, AFailedWriteLeavesTheFileThatWasThere) {
    // A folder the run may not write into: root runs the program as nobody for that.
    const bool root = ::geteuid() == 0;
    std::optional<testing::BinaryForNobody> copy;
    if (root) {
        // Root is not held back by permission bits, so the run has to be made as another user. The
        // copy is needed only for that, and an empty path means it could not be made.
        copy.emplace();
        if (copy->path().empty()) {
            GTEST_SKIP() << copy->why();
        }
    }
    for (const Writer& writer : writers()) {
        const TempFolder folder;
        // The error text goes to a second folder, because the first is about to become read-only.
        const TempFolder output;
        const std::string name = writer.output == "OUT" ? "old.mkv" : "shots";
        const fs::path at = writer.output == "OUT" ? folder / name : folder / "shots/frame-1.png";
        fs::create_directories(at.parent_path());
        std::ofstream(at) << "the user's";
        // Read and search permission for everybody and write permission for nobody, mode 0555. The
        // old file can still be found and read, but no new name can be made beside it.
        const auto read_only = fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(folder.path(), read_only);
        // For a plain output this is the same folder again. For a shot it is the inner folder,
        // which needs its own change because permissions are not inherited from the one above.
        fs::permissions(at.parent_path(), read_only);
        testing::Launch launch;
        launch.argv =
            with({root ? copy->path() : std::string(LUMINAX_BINARY)}, args_for(writer, name));
        launch.as_nobody = root;
        launch.folder = folder.path();
        launch.stderr_file = output / "stderr";
        const std::optional<int> status = testing::Process(launch).wait();
        const std::string said = read_file(output / "stderr");
        // The permissions are given back before the first ASSERT. A fatal failure returns from the
        // test at once, and a read-only folder could not be emptied by its clean-up.
        fs::permissions(at.parent_path(), fs::perms::owner_all);
        fs::permissions(folder.path(), fs::perms::owner_all);
        ASSERT_TRUE(status);
        EXPECT_EQ(testing::exit_code_of(*status), 1) << writer.what << ": " << said;
        EXPECT_EQ(lines_in(said), 1u) << writer.what << ": " << said;
        EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
        // The file still has its old text, so the refused run neither emptied it nor wrote part of
        // its output into it.
        EXPECT_EQ(read_file(at), "the user's") << writer.what;
    }
}

// Two options that would write to one file are an error of the command line and are found before
// any output is made. The cases reach the same file by equal text, by a detour through a folder,
// by a link, by a hard link and by names the program forms itself.
TEST(SafeRun, OutputsThatNameOneFileOrTheIntrosOwnAreRefused) {
    const TempFolder folder;
    folder.file("log.txt", "the user's");
    fs::create_symlink("log.txt", folder / "link.mkv");
    fs::create_hard_link(folder / "log.txt", folder / "hard.mkv");
    const std::vector<std::vector<std::string>> cases = {
        {"--record", "a.mkv", "--frame-log", "a.mkv"},
        {"--record", "a.mkv", "--frame-log", "./a.mkv"},
        {"--record", "a.mkv", "--frame-log", (folder / "sub/../a.mkv").string()},
        {"--record", "link.mkv", "--frame-log", "log.txt"},
        {"--record", "hard.mkv", "--frame-log", "log.txt"},
        {"--headless", "--shot", "1", "--shot-dir", ".", "--frame-log", "frame-1.png"},
        {"--headless", "--dos-dir", ".", "--frame-log", "~.MID"},
        {"--headless", "--dos-dir", "sub", "--frame-log", "./sub/../sub/~.MID"},
    };
    // The folder has to be there before the runs, since some of the cases pass through it or use
    // it as the intro's folder.
    fs::create_directory(folder / "sub");
    const std::vector<std::string> before = listing(folder.path());
    for (const std::vector<std::string>& args : cases) {
        std::string joined;
        for (const std::string& arg : args) {
            joined += arg + " ";
        }
        // No short_run is added here, because a run refused for its arguments never gets as far as
        // presenting a frame.
        const Finished run = run_luminax(args, folder.path());
        EXPECT_EQ(run.code, 2) << joined << ": " << run.err;
        EXPECT_EQ(lines_in(run.err), 1u) << joined << ": " << run.err;
        EXPECT_NE(run.err.find("are the same file"), std::string::npos) << joined << run.err;
        EXPECT_NE(run.err.find(" (see luminax --help)\n"), std::string::npos) << run.err;
        // Most of the names in the cases do not exist yet, so an output that was opened before the
        // comparison would show up in the listing.
        EXPECT_EQ(listing(folder.path()), before) << joined;
    }
    EXPECT_EQ(read_file(folder / "log.txt"), "the user's");
    // Without --dos-dir the intro's file is in memory, and the name is free.
    const Finished free =
        run_luminax(with({"--headless", "--frame-log", "~.MID"}, short_run), folder.path());
    EXPECT_EQ(free.code, 0) << free.err;
    EXPECT_TRUE(fs::is_regular_file(folder / "~.MID"));
}

TEST(SafeRun, ALinkAtAnOutputsNameStaysALink) {
    // As /dev/stdout is a link: the file it leads to gets the output, the link's folder
    // gets nothing.
    for (const Writer& writer : writers()) {
        // The shots take a folder as their argument, and this test is about a link at the name of
        // the file itself.
        if (writer.output != "OUT") {
            continue;
        }
        const TempFolder folder;
        const TempFolder elsewhere;
        // The real file lies in a folder of its own, so a hidden name left on either side of the
        // link would show in one of the two name lists.
        const std::string real = elsewhere.file("real.mkv", "old");
        fs::create_symlink(real, folder / "link.mkv");
        const Finished run = run_luminax(args_for(writer, "link.mkv"), folder.path());
        EXPECT_EQ(run.code, 0) << writer.what << ": " << run.err;
        EXPECT_TRUE(fs::is_symlink(folder / "link.mkv")) << writer.what;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"link.mkv"}) << writer.what;
        EXPECT_EQ(elsewhere.names(), std::vector<std::string>{"real.mkv"}) << writer.what;
        // The old text has three bytes, so a larger size shows that an output arrived at the far
        // end of the link.
        EXPECT_GT(fs::file_size(real), 3u) << writer.what;

        // Another user's link, planted at the name, is refused and leads nowhere.
        if (::geteuid() == 0) {
            fs::create_symlink(real, folder / "planted.mkv");
            ASSERT_EQ(
                ::lchown((folder / "planted.mkv").c_str(), testing::nobody_id, testing::nobody_id),
                0);
            // By now the real file holds the output of the run above. That content is the
            // reference, so a change made through the planted link would be seen.
            const std::string before = read_file(real);
            const Finished refused = run_luminax(args_for(writer, "planted.mkv"), folder.path());
            EXPECT_EQ(refused.code, 1) << writer.what << ": " << refused.err;
            EXPECT_EQ(lines_in(refused.err), 1u) << writer.what << ": " << refused.err;
            EXPECT_EQ(read_file(real), before) << writer.what;
            EXPECT_TRUE(fs::is_symlink(folder / "planted.mkv")) << writer.what;
        }
    }
}

TEST(SafeRun, LongNamesWork) {
    const TempFolder folder;
    // Four bytes are kept free for the ending, so the full name has exactly NAME_MAX bytes. The
    // hidden name, which adds dots and a suffix, cannot simply be built around it and must shorten
    // it.
    const std::string longest(NAME_MAX - 4, 'n');
    for (const Writer& writer : writers()) {
        if (writer.output != "OUT") {
            continue;
        }
        const std::string name = longest + (writer.args[0] == "--record" ? ".mkv" : ".txt");
        const Finished run = run_luminax(args_for(writer, name), folder.path());
        EXPECT_EQ(run.code, 0) << writer.what << ": " << run.err;
        EXPECT_GT(fs::file_size(folder / name), 0u) << writer.what;
        // Once the output is removed the folder has to be empty, which catches a leftover hidden
        // name and gives the next writer a clean start.
        fs::remove(folder / name);
        EXPECT_TRUE(fs::is_empty(folder.path())) << writer.what;
    }
}

// Runs luminax with its standard output on a pipe whose reader has already gone.
Finished run_with_stdout_closed(const std::vector<std::string>& args, const fs::path& folder) {
    const TempFolder output;
    int ends[2] = {-1, -1};
    // The close-on-exec flag keeps both ends out of the started program. If it inherited the
    // reading end, the pipe would still have a reader and no write would fail. EXPECT is used
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    testing::Launch launch;
    launch.argv = with({LUMINAX_BINARY}, args);
    launch.folder = folder;
    // Opened again through its link, as the helper opens files: the same pipe.
    launch.stdout_file = "/proc/self/fd/" + std::to_string(ends[1]);
    launch.stderr_file = output / "stderr";
    ::close(ends[0]);
    // The writing end must still be open here, because the path given for standard output names it
    // by its descriptor number. It is closed only once the program has been started.
    testing::Process process(launch);
    ::close(ends[1]);
    const std::optional<int> status = process.wait();
    Finished finished;
    // When no status could be had, the code becomes -1, which matches no expected exit code, so
    // the caller's check fails.
    finished.code = status ? testing::exit_code_of(*status) : -1;
    finished.err = read_file(output / "stderr");
    return finished;
}

// The first case has no keys to end it, so the broken pipe has to stop the run. The second loses
// its log while a video is unfinished, which must go too. In the third the song is already
// complete when the pipe breaks, so it stays.
TEST(SafeRun, AReaderGoneFromThePipeEndsTheRunWithOneLineAndCleansUp) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> kept;  // what the run leaves, being complete
    };
    const std::vector<Case> cases = {
        {{"--headless", "--frame-log", "-"}, {}},
        {with({"--record", "a.mkv", "--record-size", "320x200", "--quiet", "--frame-log", "-"},
              short_run),
         {}},
        {{"--export-song", "song.mid"}, {"song.mid"}},
    };
    for (const Case& c : cases) {
        const TempFolder folder;
        const Finished run = run_with_stdout_closed(c.args, folder.path());
        const std::string label = c.args[0] + " " + c.args[1];
        // 141 is 128 + 13, the status a shell reports for a program ended by SIGPIPE.
        EXPECT_EQ(run.code, 141) << label << ": " << run.err;
        EXPECT_EQ(lines_in(run.err), 1u) << label << ": " << run.err;
        EXPECT_NE(run.err.find("broken pipe"), std::string::npos) << label << ": " << run.err;
        // No "~.MID", no unfinished video, log or picture.
        EXPECT_EQ(folder.names(), c.kept) << label;
    }
}

TEST(SafeRun, ASecondUserSwappingNamesDuringAnExportChangesNothingOutsideTheOutput) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the export as one user and the attack as another";
    }
    for (const std::string name : {"x.mp4", "x.mkv"}) {
        // Root's file elsewhere, which the attack aims at.
        const TempFolder elsewhere;
        const std::string victim = elsewhere.file("victim", "root's own file");
        // The listing and the file's size and times are taken before either process starts.
        // Together they show a new name, a changed type or a write, even one that puts the same
        // bytes back.
        const std::vector<std::string> elsewhere_before = listing(elsewhere.path());
        struct stat victim_before {};
        ASSERT_EQ(::stat(victim.c_str(), &victim_before), 0);

        // World-writable, without the sticky bit: anyone may rename anything in it.
        const TempFolder shared;
        fs::permissions(shared.path(), fs::perms::all);
        // Both logs are kept out of the shared folder, so that its name list at the end holds only
        // what the attack and the export left.
        const TempFolder attack_log;
        // As nobody: moves the unfinished video's hidden folder aside and puts a link to the
        // victim's folder at its name, once.
        testing::Launch attack;
        // After the script, sh takes the next arguments as $0, $1 and $2: the shared folder, the
        // victim's folder and the video's name. The loop looks for a real folder matching .x.mp4.*
        // for example, moves it to .aside, puts a link at its name, prints that name and stops.
        attack.argv = {"sh",
                       "-c",
                       "cd \"$0\" || exit 3\n"
                       "while :; do\n"
                       "  for f in .\"$2\".*; do\n"
                       "    if [ -d \"$f\" ] && [ ! -L \"$f\" ] && mv \"$f\" .aside; then\n"
                       "      ln -s \"$1\" \"$f\" && echo \"$f\" && exit 0\n"
                       "    fi\n"
                       "  done\n"
                       "done",
                       shared.path().string(),
                       elsewhere.path().string(),
                       name};
        attack.as_nobody = true;
        attack.stdout_file = attack_log / "swapped";
        // The attacker is started first, so that it is already looking when the export makes its
        // hidden folder.
        testing::Process attacker(attack);

        testing::Launch launch;
        launch.argv = with(
            {LUMINAX_BINARY, "--record", name, "--record-size", "320x200", "--quiet"}, short_run);
        launch.folder = shared.path();
        launch.stderr_file = attack_log / "stderr";
        testing::Process exporter(launch);
        const std::optional<int> status = exporter.wait();
        ASSERT_TRUE(status);
        // The script loops without end if it never finds its target, so it is not waited for but
        // ended. Its log is read only afterwards, when nothing can be added to it.
        attacker.kill_and_reap();
        const std::string swapped = read_file(attack_log / "swapped");
        const std::string said = read_file(attack_log / "stderr");
        // Without a swap the checks below would say nothing about an attack, so a run in which
        // none happened counts as a failure and not as a pass.
        ASSERT_FALSE(swapped.empty()) << name << ": the attack never found the unfinished file";

        // The video is written where it was asked for, through the descriptors the run
        // holds, and the run says what it had to leave: its own folder, moved and empty.
        EXPECT_EQ(testing::exit_code_of(*status), 0) << name << ": " << said;
        EXPECT_EQ(lines_in(said), 1u) << said;
        EXPECT_NE(said.find("left the hidden folder"), std::string::npos) << said;
        // The video must have real content. An empty file at the right name would otherwise
        // satisfy the other checks on the folder.
        EXPECT_GT(fs::file_size(shared / name), 1000u) << name;
        // The script prints the name with echo, which adds a line break. Taking off the last byte
        // gives the name of the link.
        const std::string link = swapped.substr(0, swapped.size() - 1);
        // These three names are all that is left: the moved folder, the attacker's link, which is
        // not the program's to remove, and the finished video.
        EXPECT_EQ(shared.names(), (std::vector<std::string>{".aside", link, name}));
        EXPECT_TRUE(fs::is_symlink(shared / link));
        EXPECT_TRUE(fs::is_empty(shared / ".aside"));
        // The victim is as it was, byte for byte and in time.
        struct stat victim_after {};
        ASSERT_EQ(::stat(victim.c_str(), &victim_after), 0);
        EXPECT_EQ(read_file(victim), "root's own file") << name;
        EXPECT_EQ(victim_after.st_size, victim_before.st_size);
        // Seconds and nanoseconds are compared separately, so even a rewrite within the same
        // second shows.
        EXPECT_EQ(victim_after.st_mtim.tv_sec, victim_before.st_mtim.tv_sec);
        EXPECT_EQ(victim_after.st_mtim.tv_nsec, victim_before.st_mtim.tv_nsec);
        EXPECT_EQ(listing(elsewhere.path()), elsewhere_before);
    }
}

// The broken font has 24 bytes, given as a length because the text contains zero bytes. Its size
// field says 16, the bytes after the first eight, so the outer frame is consistent while the sound
// data is absent.
TEST(SafeRun, AFailureSaysTheProgramsOwnLineAndLibrariesSpeakOnlyWithVerboseTwice) {
    const TempFolder folder;
    // Looks like a SoundFont to the loader, and is not one: its library complains.
    std::ofstream(folder / "bad.sf2", std::ios::binary)
        << std::string("RIFF\x10\0\0\0sfbkLIST\x04\0\0\0INFO", 24);
    // The same arguments serve three runs in one folder. From the second on a.mkv is already
    // there, so -y is needed to replace it.
    const std::vector<std::string> args = with({"--record", "a.mkv", "-y", "--record-size",
                                                "320x200", "--quiet", "--soundfont", "bad.sf2"},
                                               short_run);
    const Finished quiet = run_luminax(args, folder.path());
    // A font that cannot be used costs the music but not the video. The run still succeeds and
    // says what is missing in its one line.
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(lines_in(quiet.err), 1u) << quiet.err;
    EXPECT_EQ(quiet.err.rfind("luminax: no music: ", 0), 0u) << quiet.err;

    // --verbose tells more of our own; the libraries' own words need it twice.
    const Finished verbose = run_luminax(with(args, {"--verbose"}), folder.path());
    const Finished chatty = run_luminax(with(args, {"--verbose", "--verbose"}), folder.path());
    // The second --verbose must add lines, or the checks on the library's words would compare two
    // equal outputs.
    EXPECT_GT(lines_in(chatty.err), lines_in(verbose.err)) << verbose.err << chatty.err;
    for (const Finished* run : {&verbose, &chatty}) {
        std::istringstream lines(run->err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("luminax: ", 0), 0u) << line;
            // Comparing the addresses tells which of the two runs is being read. The prefix is
            // required of both, and the absence of the library's words only of the first.
            if (run == &verbose) {
                EXPECT_EQ(line.find("fluidsynth: "), std::string::npos) << line;
            }
        }
    }
    EXPECT_NE(chatty.err.find("luminax: fluidsynth: "), std::string::npos) << chatty.err;
}

// The session file goes through the same comparison as the other outputs: equal names, a detour
// through ./ and standard output given twice. The refusal comes before same.txt is opened, so its
// text survives.
TEST(SafeRun, TheSessionIsAnOutputLikeEveryOther) {
    const TempFolder folder;
    folder.file("same.txt", "the user's");
    const std::vector<std::string> before = listing(folder.path());
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--save-session", "same.txt", "--frame-log", "same.txt"}, "are the same file"},
        {{"--save-session", "./same.txt", "--frame-log", "same.txt"}, "are the same file"},
        {{"--save-session", "-", "--frame-log", "-"}, "are both standard output"},
    };
    for (const Case& c : cases) {
        const Finished run = run_luminax(with(with(c.args, {"--mute"}), short_run), folder.path());
        EXPECT_EQ(run.code, 2) << c.args[1] << ": " << run.err;
        EXPECT_EQ(lines_in(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(listing(folder.path()), before);
    }
    EXPECT_EQ(read_file(folder / "same.txt"), "the user's");
}

TEST(SafeRun, StandardOutputCarriesTheOutputAloneAndItsErrorsAreSaid) {
    const TempFolder folder;
    // The frame log alone on stdout; the statistics go to stderr.
    const Finished run =
        run_luminax(with({"--headless", "--frame-log", "-", "--stats"}, short_run), folder.path());
    EXPECT_EQ(run.code, 0) << run.err;
    // The lambda is called on the spot, which lets the list of lines be const although it is
    // filled in a loop.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> found;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            found.push_back(line);
        }
        return found;
    }();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        const std::vector<std::string> words = testing::words_of(line);
        // A frame line has three words, the last of them eight characters long. The closing line
        // has two and starts with "end". Anything else, such as a line of the statistics, would
        // fail the check below.
        const bool frame = words.size() == 3 && words[2].size() == 8;
        const bool end = words.size() == 2 && words[0] == "end";
        EXPECT_TRUE(frame || end) << "not a frame-log line on stdout: " << line;
    }
    EXPECT_NE(run.err.find("frames presented:"), std::string::npos) << run.err;

    // A full disk and a closed stdout fail with one line and status 1.
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        const char* says;
    };
    // In the closed case sh gets the program's path as $0, closes its own standard output with >&-
    // and then becomes the program. The /dev/full set below for all cases is thereby gone before
    // the program starts.
    const std::vector<Case> cases = {
        {"full", {LUMINAX_BINARY, "--headless", "--frame-log", "-"}, "No space left"},
        {"closed",
         {"sh", "-c", "exec \"$0\" --headless --frame-log - >&-", LUMINAX_BINARY},
         "cannot write to standard output"},
        {"song on a full disk", {LUMINAX_BINARY, "--export-song", "-"}, "No space left"},
    };
    for (const Case& c : cases) {
        testing::Launch launch;
        launch.argv = c.argv;
        launch.folder = folder.path();
        // Each write to this device fails with "No space left on device", which plays the full
        // disk without filling one.
        launch.stdout_file = "/dev/full";
        launch.stderr_file = folder / "stderr";
        testing::Process process(launch);
        const std::optional<int> status = process.wait();
        ASSERT_TRUE(status) << c.what;
        const std::string said = read_file(folder / "stderr");
        EXPECT_EQ(testing::exit_code_of(*status), 1) << c.what << ": " << said;
        EXPECT_EQ(lines_in(said), 1u) << c.what << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
        // The error text was written into the run's own folder. It is removed first, so that an
        // empty folder means the program itself left nothing.
        fs::remove(folder / "stderr");
        EXPECT_TRUE(fs::is_empty(folder.path())) << c.what;
    }
}

TEST(SafeRun, AReplayOfWhatIsNotASessionFileSaysWhy) {
    const TempFolder folder;
    fs::create_directory(folder / "adir");
    // The first line is the header, so the file is taken for a session and the fault lies in its
    // second line. That line holds an escape byte and a bell, which the message must not pass on
    // to the terminal.
    folder.file("escapes.session", "luminax-session 1\nkey 1 \x1b[31mred\x07\n");
    // The key's name is 1 << 20, or 1048576, bytes long. The message may quote only a part of it,
    // and the limit of 400 bytes below checks that.
    folder.file("long.session", "luminax-session 1\nkey 1 " + std::string(1 << 20, 'x') + "\n");
    struct Case {
        const char* file;
        const char* says;
    };
    for (const Case c : {Case{"adir", "it is a folder"}, Case{"escapes.session", "\\x1b[31mred"},
                         Case{"long.session", "bytes)"}}) {
        const Finished run = run_luminax({"--headless", "--replay", c.file}, folder.path());
        EXPECT_EQ(run.code, 2) << c.file << ": " << run.err;
        EXPECT_EQ(lines_in(run.err), 1u) << c.file;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.file << ": " << run.err;
        EXPECT_LT(run.err.size(), 400u) << c.file;
        // The last byte is left out because it is the line break that ends the message. The rest
        // must hold no control byte.
        for (const char byte : run.err.substr(0, run.err.size() - 1)) {
            // The cast matters where char is signed: a byte of a UTF-8 character would be negative
            // there and would wrongly count as less than 0x20.
            EXPECT_GE(static_cast<unsigned char>(byte), 0x20u) << c.file << ": " << run.err;
        }
    }
}

TEST(SafeRun, ASecondSignalDuringTheCleanUpWaitsForIt) {
    // The export is interrupted twice, a few milliseconds apart: each time the clean-up runs
    // whole, and nothing is left, neither the unfinished video nor the intro's ~.MID.
    struct Case {
        int first;
        int second;
        int gap_ms;
    };
    std::vector<Case> cases;
    // The right moment within the clean-up is not known in advance, so the second signal is tried
    // at each gap from 1 to 9 milliseconds.
    for (int gap_ms = 1; gap_ms <= 9; ++gap_ms) {
        cases.push_back({SIGINT, SIGINT, gap_ms});
    }
    cases.push_back({SIGTERM, SIGTERM, 2});
    // With no gap both signals can be pending together. SIGINT has the lower number, 2 against 15,
    // and can then be taken first although it was sent second, so the check below accepts either.
    cases.push_back({SIGTERM, SIGINT, 0});
    for (const Case& c : cases) {
        const TempFolder folder;
        testing::Launch launch;
        launch.argv = {LUMINAX_BINARY, "--record",  "x.mkv", "--record-size",
                       "320x200",      "--dos-dir", ".",     "--quiet"};
        launch.folder = folder.path();
        // The error text is kept elsewhere, because the export's folder has to be entirely empty
        // at the end.
        const TempFolder logs;
        launch.stderr_file = logs / "stderr";
        testing::Process run(launch);
        const auto deadline = std::chrono::steady_clock::now() + testing::process_limit;
        // Waits until the unfinished video has some bytes, so that there is something to clean up.
        // The loop also ends if the program stops or the time limit passes, and so cannot hang.
        while (testing::unfinished_size(folder.path(), "x.mkv") == 0 && run.running() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A signal sent to a program that has already ended would test nothing, so that is
        // reported as a failure of its own.
        ASSERT_TRUE(run.running()) << "the export ended before it could be interrupted";
        run.signal(c.first);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
        // The second signal is sent without looking whether the first has already ended the
        // program. Both outcomes are allowed, as long as the folder is empty afterwards.
        run.signal(c.second);
        const std::optional<int> status = run.wait();
        ASSERT_TRUE(status);
        const std::string said = read_file(logs / "stderr");
        // Two signals that arrive together are taken in the order of their numbers.
        EXPECT_TRUE(WIFSIGNALED(*status) &&
                    (WTERMSIG(*status) == c.first || WTERMSIG(*status) == c.second))
            << c.gap_ms << " ms: status " << *status << ": " << said;
        EXPECT_EQ(folder.names(), std::vector<std::string>{}) << c.gap_ms << " ms: " << said;
    }
}

}  // namespace
}  // namespace luminax
