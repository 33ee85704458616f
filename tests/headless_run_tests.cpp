// The real program on the headless machine: reproducible frame logs, the timing of the
// virtual clock, keys, and command lines that must change nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/emulated_pc.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/session_file.h"
#include "platform/pc/vga_timing.h"
#include "platform/study/marked_session.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

// A fresh folder that the program runs in, removed afterwards.
class RunFolder : public ::testing::Test {
protected:
    // Runs luminax with `args` in the folder; returns its exit status.
    int run(const std::string& args) {
        // Each run replaces `stderr_text`, so a test has to check one run's messages before it
        // starts the next.
        const testing::Finished finished = testing::run_luminax(testing::words_of(args), dir);
        stderr_text = finished.err;
        return finished.code;
    }
    std::vector<std::string> files() const { return folder.names(); }

    // Declared before `dir`, whose initialiser calls folder.path(): members are initialised in
    // declaration order, so swapping the two would read a folder not yet constructed.
    testing::TempFolder folder;
    const fs::path dir = folder.path();
    std::string stderr_text;
};

// Splits at newlines and drops them. A final newline adds no empty line, but an empty line in the
// middle is kept: "a\n\nb\n" gives "a", "", "b". Empty text gives no lines at all, and back() must
// not be called on that result.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Without a closing newline `end` is npos and the count is huge; substr cuts it to what is
        // left of the text.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

using HeadlessRun = RunFolder;

// The golden runs: frame logs made once and committed. Any change to any frame of these runs,
// even one that every mode shares, shows here.
TEST_F(HeadlessRun, MatchesTheCommittedFrameLogs) {
    struct Case {
        const char* args;
        const char* fixture;
    };
    for (const Case& c :
         {Case{"--headless --frame-log run.log -y", "headless-default.log"},
          Case{"--headless --keys 1:01 --frame-log run.log -y", "headless-escape-held.log"}}) {
        ASSERT_EQ(run(c.args), 0) << c.args << ": " << stderr_text;
        const std::string expected =
            read_file(fs::path(LUMINAX_SOURCE_DIR) / "tests" / "fixtures" / c.fixture);
        ASSERT_FALSE(expected.empty()) << c.fixture;
        EXPECT_TRUE(read_file(dir / "run.log") == expected)
            << c.args << " differs from tests/fixtures/" << c.fixture;
    }
}

TEST_F(HeadlessRun, WholeRunIsTheSameEveryTimeAndHitsItsCheckpoints) {
    ASSERT_EQ(run("--headless --frame-log a.log"), 0) << stderr_text;
    ASSERT_EQ(run("--headless --frame-log b.log"), 0) << stderr_text;
    // The intro reads only differences of the 16-bit tick word, so any start value gives the
    // same run.
    ASSERT_EQ(run("--headless --tick-base 65500 --frame-log c.log"), 0) << stderr_text;
    const std::string a = read_file(dir / "a.log");
    EXPECT_EQ(a, read_file(dir / "b.log"));
    EXPECT_EQ(a, read_file(dir / "c.log"));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.log", "b.log", "c.log"}))
        << "nothing else is left behind";

    std::map<int, int> retrace_of;
    const auto lines = lines_of(a);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end 6002");
    for (const std::string& line : lines) {
        int k = 0, n = 0;
        // A log line such as "5 245 ..." yields both numbers; the "end" line yields none and stays
        // out of the map.
        if (std::sscanf(line.c_str(), "%d %d", &k, &n) == 2)
            retrace_of[k] = n;
    }
    // Counts distinct presentation numbers. It has to come before the checkpoint loop, where
    // operator[] would add an entry for a number that is missing.
    EXPECT_EQ(retrace_of.size(), 5672u);
    // Each retrace here is its presentation number plus 240 (5 + 240 = 245, 5672 + 240 = 5912), so
    // a single retrace gained or lost between two checkpoints shows at the later one. A missing
    // presentation reads as retrace 0 and fails.
    const std::pair<int, int> checkpoints[] = {{5, 245},     {686, 926},   {2033, 2273},
                                               {2706, 2946}, {4039, 4279}, {5672, 5912}};
    for (const auto& [presentation, retrace] : checkpoints) {
        EXPECT_EQ(retrace_of[presentation], retrace) << "presentation " << presentation;
    }
}

TEST_F(HeadlessRun, EscapeHeldRunsEveryStepOnce) {
    // Byte 01 arrives at retrace 1 and no release follows, so the port goes on showing Escape as
    // held.
    ASSERT_EQ(run("--headless --keys 1:01 --frame-log f.log --shot 8"), 0) << stderr_text;
    const auto lines = lines_of(read_file(dir / "f.log"));
    // Eight presentations and the "end" line.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.back(), "end 12");
    EXPECT_TRUE(fs::exists(dir / "frame-8.png"));
}

TEST_F(HeadlessRun, EscapeReleasedIsNoLongerSeen) {
    // Escape pressed and released before the first retrace: 81h stays in the port.
    ASSERT_EQ(run("--headless --keys 1:01,1:81 --frame-log f.log"), 0) << stderr_text;
    // The same end as a run without keys, against 12 when Escape stays held.
    EXPECT_EQ(lines_of(read_file(dir / "f.log")).back(), "end 6002");
}

// Each command line also names a good frame log, so the empty folder shows that the arguments are
// rejected before the log is created. The bad values are a key byte that is not hexadecimal, a
// shot below the first presentation, a tick base beyond 16 bits and an unknown option.
TEST_F(HeadlessRun, BadCommandLinesWriteNothing) {
    for (const char* args :
         {"--headless --keys 1:zz --frame-log f.log", "--headless --frame-log f.log --shot 0",
          "--headless --frame-log f.log --tick-base 70000",
          "--headless --frame-log f.log --unknown"}) {
        // Status 2 stands for a command line or session that is refused; an output or folder that
        // cannot be used gives 1.
        EXPECT_EQ(run(args), 2) << args;
        EXPECT_NE(stderr_text.find("luminax: "), std::string::npos) << args;
        EXPECT_TRUE(files().empty()) << args;
    }
}

// The song goes into the file named, or to stdout for "-", byte for byte; nothing else is
// written and nothing runs.
TEST_F(HeadlessRun, ExportSongWritesTheSongToAFileOrToStdout) {
    const std::string song = read_file(LUMINAX_SONG_FILE);
    // Keeps the comparisons below from passing on two empty strings.
    ASSERT_GT(song.size(), 1000u);
    testing::Finished finished = testing::run_luminax({"--export-song", "s.mid"}, dir);
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_EQ(finished.out, "s.mid\n");
    EXPECT_EQ(read_file(dir / "s.mid"), song);
    // Removed so that the folder must be empty after the export to stdout.
    fs::remove(dir / "s.mid");

    finished = testing::run_luminax({"--export-song", "-"}, dir);
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_EQ(finished.out, song);
    EXPECT_EQ(finished.err, "");
    EXPECT_TRUE(files().empty()) << "no file named '-'";
}

TEST_F(HeadlessRun, UnwritableOutputsAreReported) {
    EXPECT_EQ(run("--headless --frame-log no/such/folder/f.log"), 1);
    EXPECT_NE(stderr_text.find("frame log"), std::string::npos) << stderr_text;
    EXPECT_EQ(run("--headless --keys 1:01 --shot 9 --shot-dir shots"), 1)
        << "the run has only 8 presentations";
    EXPECT_NE(stderr_text.find("9"), std::string::npos) << stderr_text;
    // A --dos-dir that is not a folder: nothing runs.
    EXPECT_EQ(run("--headless --frame-log f.log --dos-dir no/such/folder"), 1);
    EXPECT_EQ(stderr_text,
              "luminax: --dos-dir: cannot open the folder no/such/folder: No such file or "
              "directory\n");
    EXPECT_FALSE(fs::exists(dir / "f.log"));
}

TEST_F(HeadlessRun, ASessionThatIsNoSessionIsRefusedInOneLine) {
    // The three texts fail at different points: a good header with a bad second line, a header
    // with a version that is not read, and a first line taken from a frame log.
    const struct {
        const char* what;
        const char* text;
        const char* said;
    } cases[] = {
        {"malformed", "luminax-session 1\nkey 5\n", "line 2: 'key 5' is not a session line"},
        {"newer", "luminax-session 7\n", "a session of version 7; this luminax reads version 1"},
        {"not a session", "1 1 fceb566c\n", "line 1: not a luminax session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.file("bad.session", c.text);
        EXPECT_EQ(run("--headless --replay bad.session --frame-log f.log"), 2);
        EXPECT_NE(stderr_text.find(c.said), std::string::npos) << stderr_text;
        EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
        EXPECT_FALSE(fs::exists(dir / "f.log")) << "nothing runs";
    }
    // A session file that is missing counts as a refused command line too, hence 2.
    EXPECT_EQ(run("--headless --replay missing.session"), 2);
    EXPECT_NE(stderr_text.find("missing.session"), std::string::npos) << stderr_text;
}

TEST(EmulatedPc, RetracesAndTicksFollowTheVirtualClock) {
    SilentSongSink sink;
    PcSetup setup;
    // Six ticks below the wrap, so the run also covers the 16-bit overflow: after 103 ticks the
    // word is 65,633 - 65,536 = 97.
    setup.session.tick_base = 65530;
    setup.session.keys = {{3, 0x01}, {3, 0x1c}, {5, 0x9c}};
    EmulatedPc machine(sink, setup);
    EXPECT_EQ(machine.tick_word(), 65530);
    EXPECT_EQ(machine.keyboard_port(), 0);
    std::vector<std::uint16_t> ticks;
    std::vector<std::uint8_t> port;
    // Index i holds the state after retrace i + 1, so ticks[2] and port[2] belong to retrace 3.
    for (int n = 1; n <= 400; ++n) {
        machine.wait_retrace();
        ticks.push_back(machine.tick_word());
        port.push_back(machine.keyboard_port());
    }
    // 1,193,182 / 65,536 ticks a second against 25,175,000 / 359,200 retraces: the first
    // tick falls in retrace 4, and 400 retraces hold 103 ticks.
    EXPECT_EQ(ticks[2], 65530);
    // About 0.2598 ticks pass in a retrace: 0.78 after three, 1.04 after four, 103.9 after 400 and
    // 1559.2 after 6002, each rounded down.
    EXPECT_EQ(ticks[3], 65531);
    EXPECT_EQ(ticks[399], static_cast<std::uint16_t>(65530 + 103));
    EXPECT_EQ(vga::ticks_at_retrace(6002), 1559u);
    EXPECT_EQ(port[1], 0x00);
    EXPECT_EQ(port[2], 0x1c) << "at one retrace the last byte wins";
    EXPECT_EQ(port[4], 0x9c);
    // With no later key the last byte stays in the port; reading it does not clear it.
    EXPECT_EQ(port[399], 0x9c);
}

// A clip's mark is for --record: a headless replay of a marked session is the run without it,
// and a bad mark ends the run before it starts, with the file's line named.
TEST_F(HeadlessRun, AMarkedSessionReplaysAsItsSessionAndABadMarkIsRefused) {
    Session session;
    session.keys = {{200, 0x01}, {201, 0x81}};
    folder.file("plain.session", session_text(session));
    folder.file("marked.session",
                session_text(SessionFile{session, clip_mark({180, 230}, View::light)}));
    ASSERT_EQ(run("--headless --replay plain.session --frame-log plain.log"), 0) << stderr_text;
    ASSERT_EQ(run("--headless --replay marked.session --frame-log marked.log"), 0) << stderr_text;
    EXPECT_EQ(read_file(dir / "marked.log"), read_file(dir / "plain.log"));

    folder.file("bad.session", session_text(session) + "clip 230 180 light\n");
    EXPECT_EQ(run("--headless --replay bad.session --frame-log bad.log"), 2);
    EXPECT_EQ(stderr_text,
              "luminax: the session bad.session, line 6: the clip's end 180 is not after its "
              "start 230\n");
    EXPECT_FALSE(fs::exists(dir / "bad.log"));
}

}  // namespace
}  // namespace luminax
