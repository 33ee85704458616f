// The temporary song file in real runs of the program: a normal run leaves nothing behind; a
// folder or a file that refuses the song, or a symbolic link at its name, brings the error
// card and touches nothing of the user's; an interrupted run still removes the file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "drawing/text.h"
#include "platform/common/frame_output.h"
#include "run_program.h"
#include "temp_folder.h"
#include "test_machine.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

using TempDir = testing::TempFolder;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Starts luminax (or `binary`) in `dir` with `args`, as the nobody user when `as_nobody` is
// set. Its output goes to `output`.
testing::Process start_luminax(const fs::path& dir, const std::vector<std::string>& args,
                               const fs::path& output, bool as_nobody = false,
                               const std::string& binary = LUMINAX_BINARY) {
    testing::Launch launch;
    launch.argv = {binary};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.folder = dir;
    launch.stdout_file = output;
    launch.stderr_file = output;
    launch.as_nobody = as_nobody;
    return testing::Process(launch);
}

struct FrameLine {
    std::uint64_t presentation = 0;
    std::uint64_t retrace = 0;
    std::string crc;
};

struct RunResult {
    int status = 0;
    std::vector<FrameLine> frames;
    std::uint64_t end_retrace = 0;
    std::string output;
};

// A headless run of the whole intro in `dir`, with its frame log.
RunResult run_headless(const fs::path& dir, bool as_nobody = false,
                       const std::string& binary = LUMINAX_BINARY) {
    const TempDir logs;
    // The nobody user must be able to write the log.
    fs::permissions(logs.path(), fs::perms::all);
    const fs::path log = logs / "frames.log";
    testing::Process child = start_luminax(dir, {"--headless", "--frame-log", log.string()},
                                           logs / "output.txt", as_nobody, binary);
    RunResult run;
    run.status = child.wait().value_or(-1);
    run.output = testing::read_file(logs / "output.txt");
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (line.rfind("end ", 0) == 0) {
            std::string end;
            words >> end >> run.end_retrace;
        } else {
            FrameLine frame;
            words >> frame.presentation >> frame.retrace >> frame.crc;
            run.frames.push_back(frame);
        }
    }
    return run;
}

bool exited_with_zero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The normal run, for comparison: it is the same in every folder.
const RunResult& normal_run() {
    static const RunResult run = [] {
        const TempDir dir;
        return run_headless(dir.path());
    }();
    return run;
}

// The screen checksum of the error card: "GUS" "error!" on colour 30, letterboxed.
std::string error_card_crc() {
    testing::IntroFixture f;
    fill_surface(f.s(), SurfaceId::work, 30);
    draw_big_text(f.s(), 50, 99, "GUS", 170);
    draw_big_text(f.s(), 110, 60, "error!", 170);
    present_letterbox(f.s());
    char text[16];
    std::snprintf(text, sizeof text, "%08x", screen_crc(f.machine.screen_memory.data()));
    return text;
}

// The prompt as in a normal run, then the error card, held 200 retraces before the first
// title card of a normal run, and the whole run longer by the card.
void expect_error_card(const RunResult& run) {
    const RunResult& normal = normal_run();
    ASSERT_TRUE(exited_with_zero(run.status)) << run.output;
    ASSERT_GE(normal.frames.size(), 3u);
    ASSERT_GE(run.frames.size(), 3u) << run.output;
    EXPECT_EQ(run.frames[0].crc, normal.frames[0].crc) << "the prompt";
    EXPECT_EQ(run.frames[1].crc, error_card_crc()) << "the error card";
    EXPECT_NE(normal.frames[1].crc, error_card_crc()) << "no card in a normal run";
    EXPECT_EQ(run.frames[2].crc, normal.frames[1].crc) << "the first title card";
    EXPECT_EQ(run.frames[2].retrace - run.frames[1].retrace, 201u);
    EXPECT_EQ(normal.frames[1].retrace - normal.frames[0].retrace, 1u);
    // The scenes are timed by the clock, which starts after the card: the end comes about
    // 200 retraces later.
    EXPECT_GE(run.end_retrace, normal.end_retrace + 195) << normal.end_retrace;
    EXPECT_LE(run.end_retrace, normal.end_retrace + 205) << normal.end_retrace;
}

TEST(MusicRun, ANormalRunPlaysWithoutTheCardAndLeavesNothingBehind) {
    const TempDir dir;
    const RunResult run = run_headless(dir.path());
    ASSERT_TRUE(exited_with_zero(run.status)) << run.output;
    EXPECT_TRUE(names_in(dir.path()).empty());
    ASSERT_GE(run.frames.size(), 2u);
    EXPECT_NE(run.frames[1].crc, error_card_crc());
    EXPECT_EQ(run.frames[1].retrace, 2u);
    EXPECT_GT(run.end_retrace, 6000u) << "the whole intro ran";
}

TEST(MusicRun, AFolderThatRefusesTheFileBringsTheErrorCard) {
    const TempDir dir;
    // Root may write into any folder, so the run is made as nobody there.
    const bool as_nobody = ::geteuid() == 0;
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    if (!as_nobody && ::access(dir.path().c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user may write into a read-only folder";
    }
    std::optional<testing::BinaryForNobody> copy;
    if (as_nobody) {
        copy.emplace();
        if (copy->path().empty())
            GTEST_SKIP() << copy->why();
    }
    const RunResult run =
        run_headless(dir.path(), as_nobody, as_nobody ? copy->path() : LUMINAX_BINARY);
    expect_error_card(run);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// A file without write permission stands for a read-only file, for root as well.
TEST(MusicRun, AReadOnlySongFileStaysAndBringsTheErrorCard) {
    const TempDir dir;
    const fs::path file = dir / "~.MID";
    std::ofstream(file) << "the user's own file";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult run = run_headless(dir.path());
    expect_error_card(run);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"~.MID"});
    EXPECT_EQ(testing::read_file(file), "the user's own file");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST(MusicRun, ASymbolicLinkAtTheNameIsNotFollowed) {
    struct Case {
        const char* what;
        std::optional<std::string> target_content;  // none: the link dangles
    };
    for (const Case& c : {Case{"a link to a file", "precious"}, Case{"a dangling link", {}}}) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        const TempDir outside;
        const fs::path target = outside / "target";
        if (c.target_content) {
            std::ofstream(target) << *c.target_content;
        }
        fs::create_symlink(target, dir / "~.MID");

        const RunResult run = run_headless(dir.path());
        expect_error_card(run);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"~.MID"});
        EXPECT_TRUE(fs::is_symlink(dir / "~.MID"));
        EXPECT_EQ(fs::read_symlink(dir / "~.MID"), target);
        if (c.target_content) {
            EXPECT_EQ(testing::read_file(target), *c.target_content);
            EXPECT_EQ(names_in(outside.path()), std::set<std::string>{"target"});
        } else {
            EXPECT_TRUE(names_in(outside.path()).empty()) << "the link's target was created";
        }
    }
}

TEST(MusicRun, ARunEndedBySigtermRemovesTheSongFile) {
    // Also when the folder was renamed under the run: the file is found through the folder
    // itself, not through a path that no longer leads there.
    for (const bool renamed : {false, true}) {
        const TempDir parent;
        const TempDir logs;
        const fs::path first = parent / "run";
        const fs::path last = renamed ? parent / "moved" : first;
        fs::create_directory(first);
        const fs::path song = first / "~.MID";
        testing::Process child = start_luminax(first, {"--headless"}, logs / "output.txt");
        const auto give_up = std::chrono::steady_clock::now() + testing::process_limit;
        struct stat info {};
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < give_up) {
            seen = ::lstat(song.c_str(), &info) == 0;
            if (!seen && !child.running()) {
                FAIL() << "the run ended before its song file was seen: "
                       << testing::read_file(logs / "output.txt");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(seen);
        child.signal(SIGSTOP);
        // Stopped while the file is there, or the run would have nothing left to remove.
        const bool still_there = ::lstat(song.c_str(), &info) == 0;
        if (renamed) {
            fs::rename(first, last);
        }
        child.signal(SIGTERM);
        child.signal(SIGCONT);
        const int status = child.wait().value_or(-1);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << "status " << status << ": " << testing::read_file(logs / "output.txt");
        EXPECT_TRUE(still_there) << "the run removed its song file before the signal came";
        EXPECT_TRUE(names_in(last).empty()) << (renamed ? "renamed" : "in place");
    }
}

}  // namespace
}  // namespace luminax
