// C's clips as the window makes them, without the window: the range of a session exported in the
// background is the --record of the same range and session, frame for frame, under the next free
// luminax-clip-NNNN.mp4; one clip at a time; a clip that cannot be written says why.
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

// The page's C downloads the session with the clip marked; --record of it alone makes that
// clip, the --record of the same range and view; --from/--to and --view given win.
TEST_F(ClipRun, AMarkedSessionRecordsTheMarkedClipUnlessTheCommandLineSaysOtherwise) {
    const ClipRange range{180, 230};
    { std::ofstream(dir / "escape.session") << session_text(escape_session()); }
    {
        std::ofstream(dir / "marked.session")
            << session_text(SessionFile{escape_session(), clip_mark(range, View::light)});
    }
    struct Case {
        const char* what;
        std::vector<std::string> marked_options;
        View view;
        ClipRange range;
    };
    const Case cases[] = {
        {"the mark alone", {}, View::light, range},
        {"--view and --from/--to given",
         {"--view", "work", "--from", seconds_of(300), "--to", seconds_of(320)},
         View::work,
         {300, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> marked = {"--record",      "marked.mkv", "-y",
                                           "--mute",        "--replay",   "marked.session",
                                           "--record-size", "320x200"};
        marked.insert(marked.end(), c.marked_options.begin(), c.marked_options.end());
        const testing::Finished got = testing::run_luminax(marked, dir);
        ASSERT_EQ(got.code, 0) << got.err;
        const testing::Finished want = testing::run_luminax(
            {"--record", "plain.mkv", "-y", "--mute", "--replay", "escape.session", "--record-size",
             "320x200", "--view", view_name(c.view), "--from", seconds_of(c.range.from), "--to",
             seconds_of(c.range.to)},
            dir);
        ASSERT_EQ(want.code, 0) << want.err;
        const std::string pictures = decoded(dir / "plain.mkv");
        EXPECT_EQ(pictures.size(), (c.range.to - c.range.from) * 320u * 200 * 3);
        EXPECT_TRUE(decoded(dir / "marked.mkv") == pictures)
            << "the marked session's pictures differ from the record's";
    }
}

}  // namespace
}  // namespace luminax
