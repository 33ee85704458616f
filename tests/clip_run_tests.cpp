// C's clips as the window makes them, without the window: the range of a session exported in the
// background is the --record of the same range and session, frame for frame, under the next free
// luminax-clip-NNNN.mp4; one clip at a time; a clip that cannot be written says why. A session
// with the clip marked (the page's C) records the same clip, unless the command line says
// otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/export/clip_saver.h"
#include "platform/pc/session_file.h"
#include "platform/pc/vga_timing.h"
#include "platform/study/marked_session.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Escape pressed at retrace 200 and let go at 201: the title cards end early.
Session escape_session() {
    Session session;
    session.keys = {{200, 0x01}, {201, 0x81}};
    return session;
}

// --from and --to's seconds for retrace `retrace`, close enough to name it exactly.
std::string seconds_of(std::uint64_t retrace) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f",
                  static_cast<double>(retrace) * vga::dots_per_frame / vga::dot_clock_hz);
    return text;
}

class ClipRun : public ::testing::Test {
protected:
    // The pictures of a video as rgb24, decoded by ffmpeg.
    std::string decoded(const fs::path& file) {
        return testing::decoded_pictures(file.string(), dir);
    }
    // What came of the clip, waiting for it as long as a loaded machine may need.
    static std::optional<ClipOutcome> outcome_of(ClipSaver& saver) {
        const auto limit = std::chrono::steady_clock::now() + testing::process_limit;
        while (std::chrono::steady_clock::now() < limit) {
            if (std::optional<ClipOutcome> outcome = saver.take_outcome()) {
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    testing::TempFolder folder;
    const fs::path dir = folder.path();
};

TEST_F(ClipRun, IsTheRecordOfTheSameRangeAndSessionUnderTheNextFreeName) {
    { std::ofstream(dir / "luminax-clip-0001.mp4") << "a user's clip"; }
    const ClipRange range{180, 230};
    for (const View view : {View::picture, View::light}) {
        SCOPED_TRACE(view_name(view));
        ClipSaver saver({dir.string(), "", true});
        ASSERT_TRUE(saver.start(escape_session(), range, view));
        const std::optional<ClipOutcome> outcome = outcome_of(saver);
        ASSERT_TRUE(outcome.has_value());
        ASSERT_TRUE(outcome->written) << outcome->text;
        const fs::path clip =
            dir / (view == View::picture ? "luminax-clip-0002.mp4" : "luminax-clip-0003.mp4");
        EXPECT_EQ(outcome->text, clip.string());

        { std::ofstream(dir / "escape.session") << session_text(escape_session()); }
        const testing::Finished record = testing::run_luminax(
            {"--record", "record.mp4", "-y", "--mute", "--replay", "escape.session", "--view",
             view_name(view), "--from", seconds_of(range.from), "--to", seconds_of(range.to)},
            dir);
        ASSERT_EQ(record.code, 0) << record.err;
        const std::string want = decoded(dir / "record.mp4");
        EXPECT_EQ(want.size(), (range.to - range.from) * 1600u * 1200 * 3);
        EXPECT_TRUE(decoded(clip) == want) << "the clip's pictures differ from the record's";
    }
    EXPECT_EQ(read_file(dir / "luminax-clip-0001.mp4"), "a user's clip");
}

TEST_F(ClipRun, OneClipIsMadeAtATime) {
    ClipSaver saver({dir.string(), "", true});
    ASSERT_TRUE(saver.start(escape_session(), {100, 140}, View::picture));
    EXPECT_TRUE(saver.busy());
    EXPECT_FALSE(saver.start(escape_session(), {100, 140}, View::picture));
    EXPECT_EQ(saver.take_outcome(), std::nullopt) << "nothing to tell while it is being made";
    const std::optional<ClipOutcome> outcome = outcome_of(saver);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->written) << outcome->text;
    EXPECT_EQ(saver.take_outcome(), std::nullopt) << "told once";
    // Done: the next one may start.
    ASSERT_TRUE(saver.start(escape_session(), {100, 140}, View::picture));
    saver.wait();
    EXPECT_TRUE(fs::exists(dir / "luminax-clip-0002.mp4"));
}

TEST_F(ClipRun, AClipThatCannotBeWrittenSaysWhyAndLeavesNothing) {
    ClipSaver saver({(dir / "missing").string(), "", true});
    ASSERT_TRUE(saver.start(escape_session(), {100, 140}, View::picture));
    const std::optional<ClipOutcome> outcome = outcome_of(saver);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->written);
    EXPECT_NE(outcome->text.find("missing"), std::string::npos) << outcome->text;
    EXPECT_TRUE(fs::is_empty(dir));
}

// The page's C downloads the session with the clip marked; --record of it alone makes the
// clip the window's C makes of the same range and view.
TEST_F(ClipRun, AMarkedSessionRecordsTheClipTheWindowMakes) {
    const ClipRange range{180, 230};
    ClipSaver saver({dir.string(), "", true});
    ASSERT_TRUE(saver.start(escape_session(), range, View::light));
    const std::optional<ClipOutcome> outcome = outcome_of(saver);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->written) << outcome->text;
    {
        std::ofstream(dir / "marked.session")
            << session_text(SessionFile{escape_session(), clip_mark(range, View::light)});
    }
    const testing::Finished record = testing::run_luminax(
        {"--replay", "marked.session", "--record", "marked.mp4", "--mute"}, dir);
    ASSERT_EQ(record.code, 0) << record.err;
    const std::string want = decoded(outcome->text);
    EXPECT_EQ(want.size(), (range.to - range.from) * 1600u * 1200 * 3);
    EXPECT_TRUE(decoded(dir / "marked.mp4") == want)
        << "the marked session's pictures differ from the clip's";
}

// --from/--to and --view on the command line win over the mark.
TEST_F(ClipRun, TheCommandLineWinsOverAMarkedSession) {
    { std::ofstream(dir / "escape.session") << session_text(escape_session()); }
    {
        std::ofstream(dir / "marked.session")
            << session_text(SessionFile{escape_session(), clip_mark({180, 230}, View::light)});
    }
    const std::vector<std::string> small = {"-y", "--mute", "--record-size", "320x200"};
    const auto record = [&](std::vector<std::string> args) {
        args.insert(args.end(), small.begin(), small.end());
        const testing::Finished finished = testing::run_luminax(args, dir);
        EXPECT_EQ(finished.code, 0) << finished.err;
    };
    const std::string from = seconds_of(300);
    const std::string to = seconds_of(320);
    record({"--record", "marked.mkv", "--replay", "marked.session", "--view", "work", "--from",
            from, "--to", to});
    record({"--record", "plain.mkv", "--replay", "escape.session", "--view", "work", "--from", from,
            "--to", to});
    const std::string want = decoded(dir / "plain.mkv");
    EXPECT_EQ(want.size(), 20u * 320 * 200 * 3);
    EXPECT_TRUE(decoded(dir / "marked.mkv") == want)
        << "the marked session's pictures differ from the command line's range and view";
    // Either bound alone replaces the marked range: --to alone records from the start.
    record({"--record", "to.mkv", "--replay", "marked.session", "--to", to});
    EXPECT_EQ(decoded(dir / "to.mkv").size(), 320u * 320 * 200 * 3);
}

}  // namespace
}  // namespace luminax
