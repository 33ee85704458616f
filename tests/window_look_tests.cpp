// The window's look on a virtual X display: the picture keeps its place on the screen while
// the intro plays, while it is paused with the timeline and while a message shows; the bar
// keeps its left end in every scene and while the pointer hovers it, and the label above the
// pointer names what lies under it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "temp_folder.h"
#include "virtual_display.h"

namespace luminax {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::Launch;
using testing::Process;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb zantor_red{134, 0, 0};  // the first title card's words
constexpr Rgb white{255, 255, 255};
constexpr Rgb track_grey{80, 80, 80};
constexpr Rgb done_grey{200, 200, 200};
constexpr Rgb mark{230, 170, 40};

constexpr int window_w = 960;
constexpr int window_h = 720;

// The window's pixels, row by row.
class Capture {
public:
    explicit Capture(std::vector<Rgb> pixels) : pixels_(std::move(pixels)) {}
    bool whole() const { return pixels_.size() == std::size_t{window_w} * window_h; }
    Rgb at(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y) * window_w + static_cast<std::size_t>(x)];
    }
    // How many pixels of `colour` lie in rows [y0, y1).
    int count(Rgb colour, int y0 = 0, int y1 = window_h) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(y1, window_h) && whole(); ++y) {
            for (int x = 0; x < window_w; ++x) {
                n += at(x, y) == colour ? 1 : 0;
            }
        }
        return n;
    }
    // The smallest rectangle (x0, y0, x1, y1) holding every pixel of `colour`.
    std::vector<int> box_of(Rgb colour) const {
        std::vector<int> box{window_w, window_h, -1, -1};
        for (int y = 0; y < window_h && whole(); ++y) {
            for (int x = 0; x < window_w; ++x) {
                if (at(x, y) == colour) {
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
                           std::max(box[3], y)};
                }
            }
        }
        return box;
    }
    // The row of the timeline's track (the one with most of its grey in the bottom tenth) and
    // the track's left end there: the first pixel that is the track's, the part played or a
    // scene's mark. None when no track shows.
    std::optional<std::pair<int, int>> track_start() const {
        int best_row = -1;
        int best = 0;
        for (int y = window_h * 9 / 10; y < window_h; ++y) {
            const int n = count(track_grey, y, y + 1) + count(done_grey, y, y + 1);
            if (n > best) {
                best = n;
                best_row = y;
            }
        }
        if (best_row < 0) {
            return std::nullopt;
        }
        for (int x = 0; x < window_w; ++x) {
            const Rgb p = at(x, best_row);
            if (p == track_grey || p == done_grey || p == mark) {
                return std::pair{best_row, x};
            }
        }
        return std::nullopt;
    }

private:
    std::vector<Rgb> pixels_;
};

class WindowLook : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = testing::missing_window_tool(); !tool.empty()) {
            GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
        }
        display_ = xvfb_.start("1280x1024x24", folder.path() / "xvfb.log");
        ASSERT_FALSE(display_.empty()) << testing::read_file(folder.path() / "xvfb.log");
    }

    void TearDown() override {
        luminax_.kill_and_reap();
        xvfb_.stop();
    }

    std::map<std::string, std::optional<std::string>> environment() const {
        const char* given = std::getenv("LSAN_OPTIONS");
        auto environment = xvfb_.client_environment();
        environment["LSAN_OPTIONS"] =
            std::string(given != nullptr ? given : "") + (given != nullptr ? ":" : "") +
            "print_suppressions=0:suppressions=" LUMINAX_SOURCE_DIR "/tests/window_leaks.supp";
        return environment;
    }

    void start_luminax(const std::vector<std::string>& options) {
        Launch s;
        s.argv = {LUMINAX_BINARY};
        s.argv.insert(s.argv.end(), options.begin(), options.end());
        s.environment_changes = environment();
        s.folder = folder.path();
        s.stdout_file = folder.path() / "stdout.txt";
        s.stderr_file = folder.path() / "stderr.txt";
        luminax_ = Process(s);
    }

    std::string tool_output(const std::vector<std::string>& argv) const {
        const std::filesystem::path out = folder.path() / "tool.out";
        Launch s;
        s.argv = argv;
        s.environment_changes = environment();
        s.stdout_file = out;
        Process tool(s);
        tool.wait();
        return testing::read_file(out);
    }
    void xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        tool_output(argv);
    }

    std::string wait_for_window() const {
        const auto deadline = Clock::now() + testing::process_limit;
        while (Clock::now() < deadline) {
            const std::string found =
                tool_output({"xdotool", "search", "--onlyvisible", "--name", "^Luminax( - .*)?$"});
            if (!found.empty()) {
                return std::to_string(std::stoul(found));
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    Capture capture(const std::string& window) const {
        const std::string raw = tool_output({"import", "-window", window, "-depth", "8", "rgb:-"});
        std::vector<Rgb> pixels;
        for (std::size_t i = 0; i + 2 < raw.size(); i += 3) {
            pixels.push_back({static_cast<std::uint8_t>(raw[i]),
                              static_cast<std::uint8_t>(raw[i + 1]),
                              static_cast<std::uint8_t>(raw[i + 2])});
        }
        return Capture(std::move(pixels));
    }

    // Captures the window again and again until `seen` holds of a capture, or the limit.
    template <typename Predicate>
    Capture capture_until(const std::string& window, Predicate seen) const {
        const auto deadline = Clock::now() + testing::process_limit;
        Capture pixels = capture(window);
        while (!(pixels.whole() && seen(pixels)) && Clock::now() < deadline) {
            pixels = capture(window);
        }
        return pixels;
    }

    // (The player tells its pauses and seeks on stderr under --verbose.)
    // Waits until the program's stderr holds `times` lines with `text`.
    bool wait_for_told(const std::string& text, int times = 1) {
        const auto deadline = Clock::now() + testing::process_limit;
        while (Clock::now() < deadline && luminax_.running()) {
            const std::string err = testing::read_file(folder.path() / "stderr.txt");
            int found = 0;
            for (std::size_t at = err.find(text); at != std::string::npos;
                 at = err.find(text, at + 1)) {
                ++found;
            }
            if (found >= times) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    testing::TempFolder folder;
    std::string display_;
    testing::VirtualDisplay xvfb_;
    Process luminax_;
};

// A 960 x 720 window has no black band: the timeline and the messages go over the picture's
// edges, where the title card is black, and the picture stays where it is.
TEST_F(WindowLook, ThePictureKeepsItsPlacePlayingPausedAndWithAMessage) {
    start_luminax({"--mute", "--verbose", "--window", "960x720"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << testing::read_file(folder.path() / "stderr.txt");
    const auto title_card = [](const Capture& p) { return p.count(zantor_red) > 500; };
    const Capture playing = capture_until(window, title_card);
    ASSERT_TRUE(title_card(playing));
    const std::vector<int> place = playing.box_of(zantor_red);
    EXPECT_EQ(playing.count(mark), 0) << "no timeline while playing";

    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "space"});
    ASSERT_TRUE(wait_for_told("paused at retrace"));
    const Capture paused =
        capture_until(window, [](const Capture& p) { return p.count(mark) > 0; });
    EXPECT_GT(paused.count(mark), 0) << "the timeline shows while paused";
    EXPECT_EQ(paused.box_of(zantor_red), place) << "paused, with the timeline";

    xdotool({"key", "9"});  // "volume: no sound to set (--mute)", at the top
    const Capture message =
        capture_until(window, [](const Capture& p) { return p.count(white, 0, 40) > 100; });
    EXPECT_GT(message.count(white, 0, 40), 100) << "no message seen";
    EXPECT_EQ(message.box_of(zantor_red), place) << "with a message";
    xdotool({"key", "q"});
    ASSERT_TRUE(luminax_.wait_for(testing::process_limit));
}

TEST_F(WindowLook, TheBarKeepsItsLeftEndInEverySceneAndUnderThePointer) {
    start_luminax({"--mute", "--verbose", "--window", "960x720"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << testing::read_file(folder.path() / "stderr.txt");
    capture_until(window, [](const Capture& p) { return p.count(zantor_red) > 500; });
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "space"});
    ASSERT_TRUE(wait_for_told("paused at retrace"));
    // 5 s on, in the opening: the knob is off the track's left end, which it would hide.
    xdotool({"key", "Right"});
    ASSERT_TRUE(wait_for_told("seeked at retrace"));
    std::this_thread::sleep_for(300ms);
    const Capture opening =
        capture_until(window, [](const Capture& p) { return p.track_start().has_value(); });
    const std::optional<std::pair<int, int>> start = opening.track_start();
    ASSERT_TRUE(start);
    const int row = start->first;
    // Above the bar nothing is white but the label that the pointer brings.
    const int above = row - 60;
    const int white_above = opening.count(white, above, row - 8);

    // The pointer three quarters along the bar: the label over it, the bar where it was.
    xdotool(
        {"mousemove", "--window", window, std::to_string(window_w * 3 / 4), std::to_string(row)});
    const Capture hovered = capture_until(window, [&](const Capture& p) {
        return p.count(white, above, row - 8) > white_above + 50;
    });
    EXPECT_GT(hovered.count(white, above, row - 8), white_above + 50) << "no label at the pointer";
    EXPECT_EQ(hovered.track_start(), start) << "while hovered";
    xdotool({"mousemove", "--window", window, "480", "300"});
    const Capture left = capture_until(
        window, [&](const Capture& p) { return p.count(white, above, row - 8) <= white_above; });
    EXPECT_LE(left.count(white, above, row - 8), white_above) << "the label stayed";

    // In each later scene (Page Down, still paused) the bar starts where it did.
    for (int scene = 0; scene < 3; ++scene) {
        xdotool({"key", "Next"});
        ASSERT_TRUE(wait_for_told("seeked at retrace", scene + 2));
        std::this_thread::sleep_for(300ms);
        const Capture later =
            capture_until(window, [](const Capture& p) { return p.track_start().has_value(); });
        EXPECT_EQ(later.track_start(), start) << "after " << scene + 1 << " Page Down";
    }
    xdotool({"key", "q"});
    ASSERT_TRUE(luminax_.wait_for(testing::process_limit));
}

// ? shows the keys' help over the picture's top left, below the message's rows, and hides it
// again; F1 does the same; the picture stays where it is.
TEST_F(WindowLook, QuestionMarkAndF1ShowTheKeysHelpAndHideItAgain) {
    start_luminax({"--mute", "--verbose", "--window", "960x720"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << testing::read_file(folder.path() / "stderr.txt");
    const auto title_card = [](const Capture& p) { return p.count(zantor_red) > 500; };
    ASSERT_TRUE(title_card(capture_until(window, title_card)));
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "space"});
    ASSERT_TRUE(wait_for_told("paused at retrace"));
    // Below the message's rows and above the timeline's.
    const auto help_dots = [](const Capture& p) { return p.count(white, 48, 600); };
    const Capture paused = capture_until(window, [](const Capture& p) { return p.whole(); });
    const int without = help_dots(paused);
    const std::vector<int> place = paused.box_of(zantor_red);

    for (const char* key : {"question", "F1"}) {
        xdotool({"key", key});
        const Capture shown =
            capture_until(window, [&](const Capture& p) { return help_dots(p) > without + 5000; });
        EXPECT_GT(help_dots(shown), without + 5000) << key << ": no help seen";
        // The words' right part, beside the panel, is where it was.
        const std::vector<int> beside = shown.box_of(zantor_red);
        ASSERT_EQ(beside.size(), place.size());
        EXPECT_EQ(std::vector<int>(beside.begin() + 1, beside.end()),
                  std::vector<int>(place.begin() + 1, place.end()))
            << key;
        xdotool({"key", key});
        const Capture hidden =
            capture_until(window, [&](const Capture& p) { return help_dots(p) <= without; });
        EXPECT_EQ(help_dots(hidden), without) << key << ": the help stays";
    }
    xdotool({"key", "q"});
    ASSERT_TRUE(luminax_.wait_for(testing::process_limit));
}

}  // namespace
}  // namespace luminax
