// The window mode: the real program on a virtual X display, driven by key presses and close
// requests as a user would, and watched through screen captures, its frame log and its exit
// status. The PC and the player behind it have their own tests (emulated_pc, player).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "fake_clock.h"
#include "folder_kinds.h"
#include "platform/outputs/frame_output.h"
#include "platform/overlay/timeline.h"
#include "platform/overlay/view_geometry.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/retrace_clock.h"
#include "platform/pc/run_measure.h"
#include "platform/pc/session_file.h"
#include "platform/pc/vga_timing.h"
#include "platform/window/frame_mailbox.h"
#include "platform/window/scan_codes.h"
#include "run_program.h"
#include "temp_folder.h"
#include "virtual_display.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// --- small fixtures ---

using TempDir = testing::TempFolder;
using testing::find_program;
using testing::InFolder;
using testing::Launch;
using testing::Process;

using testing::FakeClock;

// The frame log a run would write, kept in memory.
class LogLines : public FrameObserver {
public:
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6&) override {
        lines.push_back(frame_log_line(presentation, retrace, screen_crc(screen)));
    }
    void on_end(std::uint64_t retrace, const std::uint8_t*, const Palette6&) override {
        lines.push_back("end " + std::to_string(retrace));
    }
    std::vector<std::string> lines;
};

// --- the program on a virtual display ---

// "... at retrace R (presentation K, song tick T)" as the player tells it.
struct Told {
    std::uint64_t retrace = 0;
    std::uint64_t presentation = 0;
    long tick = 0;
};
Told told(const std::string& line) {
    Told t;
    unsigned long long r = 0, k = 0;
    const std::size_t at = line.find("at retrace ");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "at retrace %llu (presentation %llu, song tick %ld", &r, &k,
                    &t.tick) == 3) {
        t.retrace = r;
        t.presentation = k;
    }
    return t;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct LogEntry {
    std::uint64_t presentation = 0;
    std::uint64_t retrace = 0;
    std::string crc;
};

std::vector<LogEntry> presentations_in(const std::vector<std::string>& log) {
    std::vector<LogEntry> entries;
    for (const std::string& line : log) {
        std::stringstream in(line);
        LogEntry e;
        if (in >> e.presentation >> e.retrace >> e.crc) {
            entries.push_back(e);
        }
    }
    return entries;
}

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Palette values through (v << 2) | (v >> 4).
constexpr Rgb white{255, 255, 255};       // (63, 63, 63)
constexpr Rgb zantor_red{134, 0, 0};      // (33, 0, 0)
constexpr Rgb presents_green{0, 113, 0};  // (0, 28, 0)
constexpr Rgb error_text_red{93, 0, 0};   // (23, 0, 0)
// The timeline's scene marks, the host's own colour.
constexpr Rgb mark{230, 170, 40};

constexpr int screen_w = 1280;
constexpr int screen_h = 1024;

// A close request as a window manager sends it for the close button: WM_DELETE_WINDOW.
// libX11 is opened at run time so that the test program needs no X library to build.
bool request_close(const std::string& display_name, unsigned long window) {
    struct Library {
        void* handle = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        ~Library() {
            if (handle != nullptr) {
                ::dlclose(handle);
            }
        }
    } x11;
    if (x11.handle == nullptr) {
        return false;
    }
    using OpenDisplay = void* (*)(const char*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    using SendEvent = int (*)(void*, unsigned long, int, long, void*);
    using Flush = int (*)(void*);
    using CloseDisplay = int (*)(void*);
    const auto open_display = reinterpret_cast<OpenDisplay>(::dlsym(x11.handle, "XOpenDisplay"));
    const auto intern_atom = reinterpret_cast<InternAtom>(::dlsym(x11.handle, "XInternAtom"));
    const auto send_event = reinterpret_cast<SendEvent>(::dlsym(x11.handle, "XSendEvent"));
    const auto flush = reinterpret_cast<Flush>(::dlsym(x11.handle, "XFlush"));
    const auto close_display = reinterpret_cast<CloseDisplay>(::dlsym(x11.handle, "XCloseDisplay"));
    if (!open_display || !intern_atom || !send_event || !flush || !close_display) {
        return false;
    }
    void* display = open_display(display_name.c_str());
    if (display == nullptr) {
        return false;
    }
    // XClientMessageEvent, laid out as Xlib declares it; XEvent is 24 longs.
    struct ClientMessage {
        int type;
        unsigned long serial;
        int send_event;
        void* display;
        unsigned long window;
        unsigned long message_type;
        int format;
        long data[5];
    };
    union Event {
        ClientMessage client;
        long pad[24];
    } event{};
    constexpr int client_message_type = 33;
    event.client.type = client_message_type;
    event.client.window = window;
    event.client.message_type = intern_atom(display, "WM_PROTOCOLS", 0);
    event.client.format = 32;
    event.client.data[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", 0));
    event.client.data[1] = 0;  // CurrentTime
    const bool sent = send_event(display, window, 0, 0, &event) != 0;
    flush(display);
    close_display(display);
    return sent;
}

// Under LeakSanitizer, what the system's libraries keep is not luminax's leak. The one list
// of the suite is read from a copy that every user can read: a run as nobody cannot reach a
// clone that lies under a private folder.
std::string leak_options() {
    static const testing::TempFolder readable;
    static const std::string suppressions = [] {
        std::error_code ignored;
        fs::permissions(readable.path(),
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ignored);
        const fs::path copy = readable / "lsan.supp";
        fs::copy_file(LUMINAX_SOURCE_DIR "/tests/lsan.supp", copy,
                      fs::copy_options::overwrite_existing, ignored);
        fs::permissions(copy,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ignored);
        return copy.string();
    }();
    const char* given = std::getenv("LSAN_OPTIONS");
    return std::string(given != nullptr ? given : "") + (given != nullptr ? ":" : "") +
           "print_suppressions=0:suppressions=" + suppressions;
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string tool = testing::missing_window_tool(); !tool.empty()) {
            GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
        }
        display = xvfb_.start(std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24",
                              folder.path() / "xvfb.log");
        ASSERT_FALSE(display.empty())
            << "Xvfb did not start: " << testing::read_file(folder.path() / "xvfb.log");
    }

    void TearDown() override {
        luminax_.kill_and_reap();
        xvfb_.stop();
    }

    std::map<std::string, std::optional<std::string>> child_environment() const {
        auto environment = xvfb_.client_environment();
        environment["LSAN_OPTIONS"] = leak_options();
        return environment;
    }

    void start_luminax(std::vector<std::string> options,
                       const std::map<std::string, std::optional<std::string>>& changes = {}) {
        Launch s;
        s.argv = {LUMINAX_BINARY};
        s.argv.insert(s.argv.end(), options.begin(), options.end());
        s.environment_changes = child_environment();
        for (const auto& [name, value] : changes) {
            s.environment_changes[name] = value;
        }
        s.folder = folder.path();
        s.stdout_file = folder.path() / "stdout.txt";
        s.stderr_file = folder.path() / "stderr.txt";
        luminax_ = Process(s);
    }

    struct Finished {
        int code = -1;
        std::string out;
        std::string err;
    };
    // A whole window run of `binary` with `options` in `where`, its output into `logs`;
    // for runs that end by themselves (Escape held, or a short intro).
    Finished run_window(
        const fs::path& where, const std::vector<std::string>& options, const fs::path& logs,
        bool as_nobody = false, const std::string& binary = LUMINAX_BINARY,
        const std::map<std::string, std::optional<std::string>>& changes = {}) const {
        Launch s;
        s.argv = {binary};
        s.argv.insert(s.argv.end(), options.begin(), options.end());
        s.environment_changes = child_environment();
        for (const auto& [name, value] : changes) {
            s.environment_changes[name] = value;
        }
        s.folder = where;
        s.stdout_file = logs / "stdout.txt";
        s.stderr_file = logs / "stderr.txt";
        s.as_nobody = as_nobody;
        Process process(s);
        const std::optional<int> status = process.wait();
        Finished finished;
        finished.code = status ? testing::exit_code_of(*status) : -1;
        finished.out = testing::read_file(logs / "stdout.txt");
        finished.err = testing::read_file(logs / "stderr.txt");
        return finished;
    }

    // Runs a tool on the display and returns its standard output.
    std::string tool_output(const std::vector<std::string>& argv) const {
        const fs::path out = folder.path() / "tool.out";
        Launch s;
        s.argv = argv;
        s.environment_changes = child_environment();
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

    // The id of the program's window once it is mapped, 0 when none came.
    unsigned long wait_for_window(std::chrono::seconds timeout = testing::process_limit) const {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            const std::string found =
                tool_output({"xdotool", "search", "--onlyvisible", "--name", "^Luminax( - .*)?$"});
            if (!found.empty()) {
                return std::stoul(found);
            }
            std::this_thread::sleep_for(100ms);
        }
        return 0;
    }

    // The whole screen, or one window ("root" is the screen), row by row.
    std::vector<Rgb> capture_screen(const std::string& window = "root") const {
        const std::string raw = tool_output({"import", "-window", window, "-depth", "8", "rgb:-"});
        std::vector<Rgb> pixels;
        for (std::size_t i = 0; i + 2 < raw.size(); i += 3) {
            pixels.push_back({static_cast<std::uint8_t>(raw[i]),
                              static_cast<std::uint8_t>(raw[i + 1]),
                              static_cast<std::uint8_t>(raw[i + 2])});
        }
        return pixels;
    }

    static std::size_t count(const std::vector<Rgb>& pixels, Rgb colour) {
        return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), colour));
    }

    // Captures the screen until `seen` holds of a capture; the last capture.
    template <typename Predicate>
    std::vector<Rgb> capture_until(Predicate seen,
                                   std::chrono::seconds timeout = testing::process_limit) const {
        const auto deadline = Clock::now() + timeout;
        std::vector<Rgb> pixels;
        while (Clock::now() < deadline) {
            pixels = capture_screen();
            if (seen(pixels)) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return pixels;
    }

    // The window's own pixels, captured again and again (no rest between: a message shows
    // for two seconds) until `seen` holds or the limit passes; the last capture.
    template <typename Predicate>
    std::vector<Rgb> capture_window_until(const std::string& id, Predicate seen) const {
        const auto deadline = Clock::now() + testing::process_limit;
        std::vector<Rgb> pixels = capture_screen(id);
        while (!seen(pixels) && Clock::now() < deadline) {
            pixels = capture_screen(id);
        }
        return pixels;
    }

    void tap_escape() const { xdotool({"keydown", "Escape", "sleep", "0.06", "keyup", "Escape"}); }

    // Waits until the program's stderr holds `count` lines with `text` (the player tells its
    // pauses and seeks under --verbose); those lines, or fewer when the limit passed.
    // Focuses `window` and, once the first title card is on show, pauses the run (which must
    // be --verbose to say where). Where it paused, or none when it did not say so.
    std::optional<Told> pause_on_title_card(unsigned long window) {
        xdotool({"windowfocus", "--sync", std::to_string(window)});
        capture_until([](const std::vector<Rgb>& p) { return count(p, zantor_red) > 500; });
        xdotool({"key", "space"});
        const std::vector<std::string> paused = wait_for_told("paused at retrace");
        if (paused.size() != 1) {
            return std::nullopt;
        }
        return told(paused[0]);
    }

    std::vector<std::string> wait_for_told(const std::string& text, std::size_t count = 1) {
        const auto deadline = Clock::now() + testing::process_limit;
        std::vector<std::string> found;
        while (Clock::now() < deadline) {
            found.clear();
            for (const std::string& line :
                 lines_of(testing::read_file(folder.path() / "stderr.txt"))) {
                if (line.find(text) != std::string::npos) {
                    found.push_back(line);
                }
            }
            if (found.size() >= count || !luminax_.running()) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return found;
    }

    // Runs luminax headless in the folder; its exit status.
    int run_headless(const std::vector<std::string>& options) const {
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), options.begin(), options.end());
        return testing::run_luminax(args, folder.path()).code;
    }

    TempDir folder;
    std::string display;
    testing::VirtualDisplay xvfb_;
    Process luminax_;
};

TEST_F(WindowRun, ShowsTheTitleCardsAndEscapeCutsEveryScene) {
    start_luminax({"--frame-log", "frames.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");

    // The third title card shows all three texts at once.
    const std::vector<Rgb> titles = capture_until([](const std::vector<Rgb>& p) {
        return count(p, zantor_red) > 500 && count(p, white) > 500 &&
               count(p, presents_green) > 500;
    });
    EXPECT_GT(count(titles, presents_green), 500u) << "no title cards seen";
    EXPECT_EQ(titles.size(), std::size_t{screen_w} * screen_h);
    EXPECT_EQ(titles.front(), (Rgb{0, 0, 0})) << "the corner of the screen is outside the picture";

    xdotool({"windowfocus", "--sync", std::to_string(window)});
    std::optional<int> status;
    const auto deadline = Clock::now() + testing::process_limit;
    while (!status && Clock::now() < deadline) {
        tap_escape();
        status = luminax_.wait_for(60ms);
    }
    ASSERT_TRUE(status) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "\n"
        << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_FALSE(fs::exists(folder.path() / "~.MID"));
    EXPECT_EQ(testing::read_file(folder.path() / "stderr.txt"), "") << "the music played";

    // A whole run ends after some 6,000 retraces; cut short it is a fraction of that.
    const std::vector<std::string> log = lines_of(testing::read_file(folder.path() / "frames.txt"));
    ASSERT_FALSE(log.empty());
    std::uint64_t end = 0;
    ASSERT_EQ(std::sscanf(log.back().c_str(), "end %" SCNu64, &end), 1) << log.back();
    EXPECT_LT(end, 4000u);
    EXPECT_GT(presentations_in(log).size(), 4u);
}

// The window's row of the table of folders: Escape held from the start (--keys plays into
// the live intro), so that each run ends by itself within seconds. By default every folder
// gives the same pictures and stays as it was; with --dos-dir only a writable one takes the
// song, and the others bring the card with its reason on stderr.
// A hand's 100 ms press of Escape reaches the intro as one retrace of its make code, so it
// cuts one scene and the run goes on; held for two seconds it runs through to the end.
TEST_F(WindowRun, APressOfEscapeCutsOneSceneAndAHeldOneRunsThrough) {
    start_luminax({"--mute", "--save-session", "s.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    xdotool({"windowfocus", "--sync", std::to_string(window)});
    capture_until([](const std::vector<Rgb>& p) { return count(p, zantor_red) > 500; });
    xdotool({"keydown", "Escape", "sleep", "0.1", "keyup", "Escape", "sleep", "0.5"});
    EXPECT_FALSE(luminax_.wait_for(10ms)) << "the run goes on";
    xdotool({"keydown", "Escape", "sleep", "2", "keyup", "Escape"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "held, Escape runs through to the end";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    Session session;
    std::string error;
    ASSERT_TRUE(read_session_file((folder.path() / "s.txt").string(), session, error)) << error;
    ASSERT_GE(session.keys.size(), 3u);
    EXPECT_EQ(session.keys[0].byte, 0x01);
    EXPECT_EQ(session.keys[1], (KeyEvent{session.keys[0].retrace + 1, 0x81}))
        << "the press is one retrace long";
    EXPECT_EQ(session.keys[2].byte, 0x01) << "the held press";
    EXPECT_FALSE(session.stop) << "the run came to its end";
}

TEST_F(WindowRun, EveryKindOfFolderGivesTheSameRunAndStaysAsItWas) {
    const std::vector<std::string> plain =
        testing::crcs_of_log(testing::fixture_log("headless-escape-held.log"));
    std::optional<testing::BinaryForNobody> copy;
    for (const bool dos_dir : {false, true}) {
        for (const testing::FolderKind& kind : testing::folder_kinds()) {
            SCOPED_TRACE(std::string(dos_dir ? "--dos-dir on: " : "in a folder: ") + kind.name);
            const TempDir here;
            const TempDir logs;
            const TempDir outside;
            fs::permissions(here.path(), fs::perms::all);
            fs::permissions(logs.path(), fs::perms::all);
            kind.make(here.path(), outside.path());
            const std::string before = testing::folder_snapshot(here.path());
            const std::string outside_before = testing::folder_snapshot(outside.path());
            const bool as_nobody = kind.read_only_folder && ::geteuid() == 0;
            if (as_nobody && !copy) {
                copy.emplace();
            }
            const std::string binary = as_nobody ? copy->path() : LUMINAX_BINARY;
            if (binary.empty()) {
                ADD_FAILURE() << "cannot run as nobody: " << copy->why();
                continue;
            }
            std::vector<std::string> options = {"--keys", "1:01", "--frame-log",
                                                (logs / "frames.log").string()};
            if (dos_dir) {
                options.insert(options.end(), {"--dos-dir", here.path().string()});
            }
            const Finished run = run_window(logs.path(), options, logs.path(), as_nobody, binary);
            EXPECT_EQ(run.code, 0) << run.err;
            const std::vector<std::string> crcs =
                testing::crcs_of_log(testing::read_file(logs / "frames.log"));
            const bool refused = dos_dir && *kind.refusal != '\0';
            if (refused) {
                ASSERT_EQ(crcs.size(), plain.size() + 1) << run.err;
                EXPECT_EQ(crcs[1], testing::error_card_crc());
                const std::string line = "luminax: no music: cannot create " +
                                         (here / "~.MID").string() + ": " + kind.refusal;
                EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            } else {
                EXPECT_EQ(crcs, plain);
                EXPECT_EQ(run.err, "");
            }
            EXPECT_EQ(testing::folder_snapshot(here.path()), before);
            EXPECT_EQ(testing::folder_snapshot(outside.path()), outside_before);
        }
    }
}

// --keys, --tick-base and --shot mean in the window what they mean headless: the same bytes
// at the same retraces of the live intro give the same pictures, and presentation K is saved
// as it was shown.
TEST_F(WindowRun, KeysTickBaseAndShotsPlayIntoTheLiveIntro) {
    const TempDir window_out;
    const TempDir headless_out;
    // Escape held from the first retrace, so no frame's picture depends on how late it was.
    const std::vector<std::string> options = {"--keys",      "1:01",      "--tick-base", "65500",
                                              "--shot",      "2,8",       "--shot-dir",  "shots",
                                              "--frame-log", "frames.log"};
    const Finished window = run_window(window_out.path(), options, window_out.path());
    ASSERT_EQ(window.code, 0) << window.err;
    std::vector<std::string> headless_options = options;
    headless_options.insert(headless_options.begin(), "--headless");
    const testing::Finished headless = testing::run_luminax(headless_options, headless_out.path());
    ASSERT_EQ(headless.code, 0) << headless.err;

    const std::vector<std::string> window_crcs =
        testing::crcs_of_log(testing::read_file(window_out / "frames.log"));
    EXPECT_EQ(window_crcs, testing::crcs_of_log(testing::read_file(headless_out / "frames.log")));
    EXPECT_EQ(window_crcs.size(), 8u);
    for (const char* shot : {"shots/frame-2.png", "shots/frame-8.png"}) {
        const std::string png = testing::read_file(window_out / shot);
        EXPECT_GT(png.size(), 100u) << shot;
        EXPECT_EQ(png, testing::read_file(headless_out / shot)) << shot;
    }
}

// Without an audio device one line says so, whatever the audio library has to say about it,
// and the intro goes on after its error card. An ALSA without any configuration stands for a
// machine without a sound card on every host.
TEST_F(WindowRun, WithoutAnAudioDeviceOneLineSaysSo) {
    const TempDir logs;
    const std::string empty_config = logs.file("empty-alsa.conf", "");
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        std::vector<std::string> options = {"--keys", "1:01", "--frame-log", "frames.log", "-y"};
        if (verbose) {
            options.push_back("--verbose");
        }
        const Finished run =
            run_window(logs.path(), options, logs.path(), false, LUMINAX_BINARY,
                       {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", empty_config}});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(testing::lines_containing(run.err, "luminax: no music: no audio device: "), 1)
            << run.err;
        if (!verbose) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
        const std::vector<std::string> crcs =
            testing::crcs_of_log(testing::read_file(logs / "frames.log"));
        ASSERT_GE(crcs.size(), 3u) << run.err;
        EXPECT_EQ(crcs[1], testing::error_card_crc());
    }
}

// The screen says so too, above the error card's black top rows, while the card is on show.
TEST_F(WindowRun, WithoutAnAudioDeviceTheScreenSaysSo) {
    const std::string empty_config = folder.file("empty-alsa.conf", "");
    start_luminax({"--window", "960x720"},
                  {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CONFIG_PATH", empty_config}});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::string id = std::to_string(window);
    const std::vector<Rgb> pixels = capture_window_until(
        id, [](const std::vector<Rgb>& p) { return count(p, error_text_red) > 500; });
    ASSERT_GT(count(pixels, error_text_red), 500u) << "the error card";
    std::size_t white_on_top = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(pixels.size(), std::size_t{960} * 24); ++i) {
        white_on_top += pixels[i] == white ? 1 : 0;
    }
    EXPECT_GE(white_on_top, 100u) << "no message seen";
    xdotool({"windowfocus", "--sync", id, "key", "q"});
    ASSERT_TRUE(luminax_.wait_for(testing::process_limit));
}

// How soon the run ends after the close request is a matter for a benchmark; here it must end,
// cleanly.
TEST_F(WindowRun, ClosingTheWindowEndsTheRunAndCleansUp) {
    start_luminax({"--dos-dir", "."});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const auto made = Clock::now() + testing::process_limit;
    while (!fs::exists(folder.path() / "~.MID") && Clock::now() < made) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(folder.path() / "~.MID")) << "the song file is there while it plays";

    ASSERT_TRUE(request_close(display, window));
    const std::optional<int> status = luminax_.wait();
    ASSERT_TRUE(status) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "\n"
        << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_FALSE(fs::exists(folder.path() / "~.MID"));
    EXPECT_EQ(tool_output({"xdotool", "search", "--name", "^Luminax( - .*)?$"}), "");
}

TEST_F(WindowRun, SignalsEndTheRunAtOnceAndCleanUp) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        start_luminax({"--dos-dir", "."});
        ASSERT_NE(wait_for_window(), 0u);
        const auto made = Clock::now() + testing::process_limit;
        while (!fs::exists(folder.path() / "~.MID") && Clock::now() < made) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(fs::exists(folder.path() / "~.MID"));
        std::this_thread::sleep_for(300ms);
        luminax_.signal(signal_number);
        const std::optional<int> status = luminax_.wait();
        ASSERT_TRUE(status) << "the signal did not end the run";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number)
            << "status " << *status;
        EXPECT_FALSE(fs::exists(folder.path() / "~.MID"));
    }
}

// A lost display ends the run with status 1, but what the run has is kept: the frame log so
// far and the session, which replays headless to the same frames.
TEST_F(WindowRun, ALostDisplaySavesTheSessionAndFrameLogAndCleansUp) {
    start_luminax({"--mute", "--frame-log", "frames.txt", "--save-session", "run.session"});
    ASSERT_NE(wait_for_window(), 0u) << testing::read_file(folder.path() / "stderr.txt");
    // The unfinished frame log is there while the run goes; the display goes once it has
    // a line.
    const auto deadline = Clock::now() + testing::process_limit;
    bool presented = false;
    while (!presented && Clock::now() < deadline) {
        presented = testing::unfinished_size(folder.path(), "frames.txt") > 0;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(presented);
    xvfb_.kill_and_reap();
    const std::optional<int> status = luminax_.wait();
    ASSERT_TRUE(status);
    const std::string said = testing::read_file(folder.path() / "stderr.txt");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    EXPECT_EQ(lines_of(said),
              std::vector<std::string>{"luminax: the connection to the display was lost"});
    // Neither a hidden file nor "~.MID" is left; the log and the session are.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"frames.txt", "run.session", "stderr.txt",
                                                        "stdout.txt", "tool.out", "xvfb.log"}));
    const std::string session = testing::read_file(folder.path() / "run.session");
    EXPECT_NE(session.find("\nstop "), std::string::npos) << "quit where the display went";
    ASSERT_EQ(run_headless({"--replay", "run.session", "--frame-log", "replay.txt"}), 0);
    const std::vector<std::string> log = lines_of(testing::read_file(folder.path() / "frames.txt"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log, lines_of(testing::read_file(folder.path() / "replay.txt")));
}

TEST_F(WindowRun, FrameLogShowsOneRetracePerPresentation) {
    start_luminax({"--mute", "--frame-log", "frames.txt", "--stats"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    // The log is written in blocks, under a hidden name until the run ends: once the first
    // 4 KB (some 200 presentations, past the title cards and into the opening) are on disk,
    // there is enough to judge.
    const auto unfinished_log_size = [this] {
        return testing::unfinished_size(folder.path(), "frames.txt");
    };
    const auto deadline = Clock::now() + testing::process_limit;
    while (unfinished_log_size() < 4096 && Clock::now() < deadline && luminax_.running()) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(request_close(display, window));
    const std::optional<int> status = luminax_.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "\n"
        << testing::read_file(folder.path() / "stderr.txt");

    const std::vector<LogEntry> window_log =
        presentations_in(lines_of(testing::read_file(folder.path() / "frames.txt")));
    ASSERT_GT(window_log.size(), 60u);
    // From the opening scene on, a frame a retrace, except where a frame missed its retrace:
    // the retraces lost that the statistics count are exactly the gaps in the log. (How
    // seldom that happens is the benchmarks' business; a busy machine may miss some.)
    std::uint64_t gaps = 0;
    for (std::size_t i = 6; i < window_log.size(); ++i) {
        ASSERT_GT(window_log[i].retrace, window_log[i - 1].retrace) << "presentation " << i + 1;
        gaps += window_log[i].retrace - window_log[i - 1].retrace - 1;
    }

    // The pictures are those of the headless machine, and the music prompt and title cards
    // (shown before any scene's motion) come at the same retraces when none was late.
    Launch s;
    s.argv = {LUMINAX_BINARY, "--headless", "--frame-log", "headless.txt"};
    s.environment_changes = child_environment();
    s.folder = folder.path();
    const std::optional<int> headless = Process(s).wait();
    ASSERT_TRUE(headless && WIFEXITED(*headless) && WEXITSTATUS(*headless) == 0);
    const std::vector<LogEntry> headless_log =
        presentations_in(lines_of(testing::read_file(folder.path() / "headless.txt")));
    ASSERT_GE(headless_log.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(window_log[i].crc, headless_log[i].crc) << "presentation " << i + 1;
    }

    const std::string stats = testing::read_file(folder.path() / "stdout.txt");
    for (const char* item : {"frames presented:", "retraces elapsed:", "missed their retrace:",
                             "display rate:", "intro thread CPU time:"}) {
        EXPECT_NE(stats.find(item), std::string::npos) << item << " in\n" << stats;
    }
    EXPECT_NE(stats.find("frames presented:       " + std::to_string(window_log.size()) + "\n"),
              std::string::npos)
        << stats;
    unsigned long long late = 0, lost = 0;
    const std::size_t missed = stats.find("missed their retrace:");
    ASSERT_NE(missed, std::string::npos) << stats;
    ASSERT_EQ(std::sscanf(stats.c_str() + missed, "missed their retrace: %llu (%llu", &late, &lost),
              2)
        << stats;
    EXPECT_LE(gaps, lost) << "a gap in the log that no missed retrace explains\n" << stats;
}

TEST_F(WindowRun, F12SavesTheFrameOnShowAsANumberedPicture) {
    start_luminax({"--mute"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    // Once the music prompt is on show there is a frame to save.
    capture_until([](const std::vector<Rgb>& p) { return count(p, Rgb{0, 0, 0}) < p.size(); });
    xdotool({"windowfocus", "--sync", std::to_string(window)});
    for (const char* name : {"luminax0001.png", "luminax0002.png"}) {
        xdotool({"key", "F12"});
        const auto deadline = Clock::now() + testing::process_limit;
        while (!fs::exists(folder.path() / name) && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(fs::exists(folder.path() / name)) << name;
    }
    ASSERT_TRUE(request_close(display, window));
    ASSERT_TRUE(luminax_.wait());
    EXPECT_EQ(lines_of(testing::read_file(folder.path() / "stdout.txt")),
              (std::vector<std::string>{"./luminax0001.png", "./luminax0002.png"}));
    const std::string png = testing::read_file(folder.path() / "luminax0001.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x06\x40\0\0\x04\xb0", 8)) << "1600 x 1200";
}

// --screenshot-dir: the pictures go there; a folder that refuses is said once, on the screen
// and on stderr, and the pictures go to the current folder instead.
TEST_F(WindowRun, F12SavesIntoTheScreenshotFolderOrSaysOnceWhyNot) {
    folder.file("plain");
    fs::create_directory(folder.path() / "shots");
    for (const char* dir : {"shots", "plain/shots"}) {
        SCOPED_TRACE(dir);
        const bool refused = std::string(dir) == "plain/shots";
        start_luminax({"--mute", "--window", "960x720", "--screenshot-dir", dir});
        const unsigned long window = wait_for_window();
        ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
        const std::string id = std::to_string(window);
        const auto white_on_top = [](const std::vector<Rgb>& p) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < std::min<std::size_t>(p.size(), std::size_t{960} * 24);
                 ++i) {
                n += p[i] == white ? 1 : 0;
            }
            return n;
        };
        capture_window_until(id,
                             [](const std::vector<Rgb>& p) { return count(p, zantor_red) > 500; });
        xdotool({"windowfocus", "--sync", id});
        const fs::path into = refused ? folder.path() : folder.path() / dir;
        for (const char* name : {"luminax0001.png", "luminax0002.png"}) {
            xdotool({"key", "F12"});
            const auto deadline = Clock::now() + testing::process_limit;
            while (!fs::exists(into / name) && Clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            EXPECT_TRUE(fs::exists(into / name)) << name;
        }
        const std::vector<Rgb> pixels = capture_window_until(
            id, [&](const std::vector<Rgb>& p) { return white_on_top(p) >= 100; });
        EXPECT_GE(white_on_top(pixels), 100u) << "no message seen";
        xdotool({"key", "q"});
        ASSERT_TRUE(luminax_.wait_for(testing::process_limit));
        const std::string err = testing::read_file(folder.path() / "stderr.txt");
        EXPECT_EQ(testing::lines_containing(err, "go to the current folder"), refused ? 1 : 0)
            << err;
    }
}

TEST_F(WindowRun, WithoutASoundFontTheErrorCardShowsAndTheIntroGoesOn) {
    start_luminax({"--soundfont", (folder.path() / "none.sf2").string()});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    const std::vector<Rgb> card = capture_until([](const std::vector<Rgb>& p) {
        return count(p, error_text_red) > 500 && count(p, white) > 100'000;
    });
    EXPECT_GT(count(card, error_text_red), 500u) << "no \"GUS\" \"error!\" card seen";
    // After the card's 200 frames the title cards follow.
    const std::vector<Rgb> titles =
        capture_until([](const std::vector<Rgb>& p) { return count(p, zantor_red) > 500; });
    EXPECT_GT(count(titles, zantor_red), 500u);
    ASSERT_TRUE(request_close(display, window));
    const std::optional<int> status = luminax_.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << "\n"
        << testing::read_file(folder.path() / "stderr.txt");
    const std::vector<std::string> said =
        lines_of(testing::read_file(folder.path() / "stderr.txt"));
    ASSERT_EQ(said.size(), 1u) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_EQ(said[0].rfind("luminax: no music: ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find("none.sf2"), std::string::npos) << said[0];
}

// Where the picture lands in a 960 x 720 window: the intro's own picture rows 25 to 174 (the
// rest of its screen is black) as the first and last rows that are not black.
// --- the player ---

std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WindowRun, APauseStopsTheRetracesAndTheSongAndAStepShowsOneRetraceMore) {
    start_luminax({"--verbose", "--save-session", "s.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::optional<Told> paused = pause_on_title_card(window);
    ASSERT_TRUE(paused) << testing::read_file(folder.path() / "stderr.txt");
    const Told at = *paused;
    xdotool({"key", "period"});
    const std::vector<std::string> stepped = wait_for_told("paused at retrace", 2);
    ASSERT_EQ(stepped.size(), 2u);
    const Told after_step = told(stepped[1]);
    EXPECT_EQ(after_step.retrace, at.retrace + 1) << "a step is one retrace";
    EXPECT_EQ(after_step.tick, at.tick) << "the song stays where it was paused";
    xdotool({"key", "space"});
    const std::vector<std::string> resumed = wait_for_told("resumed at retrace");
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(told(resumed[0]).retrace, at.retrace + 1) << "resumed where it stood";
    EXPECT_EQ(told(resumed[0]).tick, at.tick);
    // The run goes on from there: the last title card comes.
    EXPECT_GT(count(capture_until(
                        [](const std::vector<Rgb>& p) { return count(p, presents_green) > 500; }),
                    presents_green),
              500u);
    xdotool({"key", "q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "Q quits";
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    // No retrace went by while paused: none is missed around it.
    for (const std::string& line : lines_of(testing::read_file(folder.path() / "s.txt"))) {
        unsigned long long missed = 0;
        if (std::sscanf(line.c_str(), "miss %llu", &missed) == 1) {
            EXPECT_FALSE(missed >= at.retrace && missed <= at.retrace + 3) << line;
        }
    }
}

// Page Down goes to the start of the next scene exactly, and "," one retrace back, paused.
TEST_F(WindowRun, PageDownGoesToTheNextSceneAndCommaStepsBack) {
    start_luminax({"--verbose", "--mute", "--save-session", "s.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    ASSERT_TRUE(pause_on_title_card(window));
    xdotool({"key", "Next"});
    const std::vector<std::string> to_scene = wait_for_told("seeked at retrace");
    ASSERT_EQ(to_scene.size(), 1u) << testing::read_file(folder.path() / "stderr.txt");
    const std::uint64_t scene_start = told(to_scene[0]).retrace;
    xdotool({"key", "comma"});
    const std::vector<std::string> back = wait_for_told("seeked at retrace", 2);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(told(back[1]).retrace, scene_start - 1);
    xdotool({"key", "q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status));
    Session session;
    std::string error;
    ASSERT_TRUE(read_session_file((folder.path() / "s.txt").string(), session, error)) << error;
    session.stop.reset();
    const auto starts = measure(session).scene_starts;
    EXPECT_NE(std::find(starts.begin(), starts.end(), scene_start), starts.end())
        << "retrace " << scene_start << " begins a scene";
}

// Rows 0 to 89 of a 960 x 720 window are black while a title card is on show; a message
// takes the top 24 of them, in white, for two seconds. The frames are the intro's alone: the
// run replayed headless gives the live run's frame log.
TEST_F(WindowRun, AMessageShowsAboveThePictureForTwoSecondsAndNeverInAFrame) {
    start_luminax(
        {"--mute", "--window", "960x720", "--frame-log", "live.txt", "--save-session", "s.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::string id = std::to_string(window);
    const auto white_on_top = [](const std::vector<Rgb>& p) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(p.size(), std::size_t{960} * 24); ++i) {
            n += p[i] == white ? 1 : 0;
        }
        return n;
    };
    std::vector<Rgb> pixels = capture_window_until(
        id, [](const std::vector<Rgb>& p) { return count(p, zantor_red) > 500; });
    ASSERT_GT(count(pixels, zantor_red), 500u);
    EXPECT_EQ(white_on_top(pixels), 0u);
    xdotool({"windowfocus", "--sync", id});
    xdotool({"key", "9"});  // the volume down: "volume: no sound to set (--mute)"
    const auto pressed = Clock::now();
    pixels =
        capture_window_until(id, [&](const std::vector<Rgb>& p) { return white_on_top(p) >= 100; });
    EXPECT_GE(white_on_top(pixels), 100u) << "no message seen";
    pixels =
        capture_window_until(id, [&](const std::vector<Rgb>& p) { return white_on_top(p) == 0; });
    EXPECT_EQ(white_on_top(pixels), 0u) << "the message stayed";
    const double shown_s = std::chrono::duration<double>(Clock::now() - pressed).count();
    EXPECT_GE(shown_s, 1.9);
    xdotool({"key", "q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(lines_of(testing::read_file(folder.path() / "stdout.txt")),
              (std::vector<std::string>{"volume: no sound to set (--mute)"}));
    ASSERT_EQ(run_headless({"--replay", "s.txt", "--frame-log", "replayed.txt"}), 0);
    EXPECT_EQ(testing::read_file(folder.path() / "replayed.txt"),
              testing::read_file(folder.path() / "live.txt"));
}

TEST_F(WindowRun, SeeksAndEscapeAreSavedAndReplayedHeadlessLineForLine) {
    start_luminax({"--mute", "--verbose", "--frame-log", "live.txt", "--save-session", "s.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    xdotool({"windowfocus", "--sync", std::to_string(window)});
    xdotool({"key", "Right"});  // 5 s ahead, into the opening
    ASSERT_EQ(wait_for_told("seeked at retrace").size(), 1u);
    xdotool({"key", "Right"});
    ASSERT_EQ(wait_for_told("seeked at retrace", 2).size(), 2u);
    xdotool({"key", "Left"});  // back: the run starts again out of sight
    const std::vector<std::string> seeks = wait_for_told("seeked at retrace", 3);
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_LT(told(seeks[2]).retrace, told(seeks[1]).retrace);
    // Escape cuts the scene on show; the keyboard's bytes are in the session too.
    xdotool({"keydown", "Escape", "sleep", "0.03", "keyup", "Escape", "sleep", "0.3"});
    xdotool({"key", "ctrl+q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    for (const std::string& name : files_in(folder.path())) {
        EXPECT_TRUE(name != "~.MID" && name[0] != '.') << "left behind: " << name;
    }

    const std::string session = testing::read_file(folder.path() / "s.txt");
    EXPECT_EQ(session.rfind("luminax-session 1\n", 0), 0u) << session;
    EXPECT_NE(session.find(" 01\n"), std::string::npos) << "Escape's press\n" << session;
    ASSERT_EQ(run_headless({"--replay", "s.txt", "--frame-log", "replay.txt"}), 0);
    const std::vector<std::string> live = lines_of(testing::read_file(folder.path() / "live.txt"));
    ASSERT_GT(live.size(), 100u);
    // The quit is in the session, unless the run had already ended: on a loaded machine the
    // key's release can reach the window past the typematic delay, and a held Escape runs
    // through to the end.
    EXPECT_TRUE(session.find("\nstop ") != std::string::npos || live.back().rfind("end ", 0) == 0)
        << session;
    EXPECT_EQ(live, lines_of(testing::read_file(folder.path() / "replay.txt")));
}

// A session played in the window follows its keys, misses and quit, not the clock's luck; one
// quit before its first frame shows none, as its live run did.
TEST_F(WindowRun, ASessionReplayedInTheWindowGivesItsFrameLog) {
    for (const std::uint64_t stop : {40u, 0u}) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        std::ofstream(folder.path() / "s.txt")
            << "luminax-session 1\ntick-base 9\nmusic ok\nmiss 3\nmiss 4\nkey 100 01\n"
               "key 102 81\nkey 150 1e\nstop "
            << stop << "\n";
        start_luminax({"--mute", "--replay", "s.txt", "--frame-log", "window.txt", "-y"});
        const std::optional<int> status = luminax_.wait_for(testing::process_limit);
        ASSERT_TRUE(status && WIFEXITED(*status)) << "the replay ends where the session was quit";
        EXPECT_EQ(WEXITSTATUS(*status), 0) << testing::read_file(folder.path() / "stderr.txt");
        ASSERT_EQ(run_headless({"--replay", "s.txt", "--frame-log", "headless.txt", "-y"}), 0);
        const std::vector<std::string> window =
            lines_of(testing::read_file(folder.path() / "window.txt"));
        EXPECT_EQ(window.size(), stop);
        EXPECT_EQ(window, lines_of(testing::read_file(folder.path() / "headless.txt")));
    }
}

TEST_F(WindowRun, LoopStartsTheRunASecondTime) {
    start_luminax(
        {"--mute", "--verbose", "--loop", "--from", "1:24", "--frame-log", "loop.txt", "--stats"});
    ASSERT_NE(wait_for_window(), 0u) << testing::read_file(folder.path() / "stderr.txt");
    ASSERT_EQ(wait_for_told("pass 2").size(), 1u)
        << testing::read_file(folder.path() / "stderr.txt");
    xdotool({"windowfocus", "--sync", std::to_string(wait_for_window())});
    xdotool({"key", "q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::vector<std::string> log = lines_of(testing::read_file(folder.path() / "loop.txt"));
    // The end a pass reaches depends on the retraces a busy machine misses live.
    const auto end = std::find_if(
        log.begin(), log.end(), [](const std::string& line) { return line.rfind("end ", 0) == 0; });
    ASSERT_NE(end, log.end()) << "the first pass ran to its end";
    ASSERT_NE(end + 1, log.end());
    EXPECT_EQ(*(end + 1), log.front()) << "the second pass starts as the first did";
    EXPECT_EQ(log.front(), "1 1 fceb566c");
    // --stats tells each pass and the total.
    const std::string stats = testing::read_file(folder.path() / "stdout.txt");
    EXPECT_EQ(stats.rfind("pass 1 ", 0), 0u) << stats;
    EXPECT_NE(stats.find("\npass 2 "), std::string::npos) << stats;
    EXPECT_NE(stats.find("(all passes)"), std::string::npos) << stats;
}

// --to is decided by the intro's thread as its retrace begins, not by the window's event
// loop, which may sleep half a second between looks: two seconds are 140 retraces, every time.
TEST_F(WindowRun, ToEndsTheRunAtItsRetrace) {
    const Finished run =
        run_window(folder.path(), {"--mute", "--to", "2", "--stats"}, folder.path());
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("retraces elapsed:       140 in "), std::string::npos) << run.out;
}

// The retraces come at the speed asked for while the intro sees the same run: at half speed the
// window's frame log is the one of a run at full speed (the run takes about twice as long, which
// is not asserted: the machine may be busy).
TEST_F(WindowRun, AtHalfSpeedTheFrameLogIsTheSame) {
    const Finished normal = run_window(
        folder.path(), {"--mute", "--to", "2", "--frame-log", "normal.log"}, folder.path());
    ASSERT_EQ(normal.code, 0) << normal.err;
    const Finished half =
        run_window(folder.path(),
                   {"--mute", "--to", "2", "--speed", "0.5", "--frame-log", "half.log", "--stats"},
                   folder.path());
    ASSERT_EQ(half.code, 0) << half.err;
    EXPECT_NE(half.out.find("retraces elapsed:       140 in "), std::string::npos) << half.out;
    const std::string log = testing::read_file(folder.path() / "normal.log");
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(testing::read_file(folder.path() / "half.log"), log);
}

// The bounding box of what is not black in `pixels` (`width` wide): first and last row and
// column, or all -1 when everything is black.
struct Box {
    int top = -1, bottom = -1, left = -1, right = -1;
};
Box lit_box(const std::vector<Rgb>& pixels, int width) {
    Box box;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] == Rgb{0, 0, 0}) {
            continue;
        }
        const int x = static_cast<int>(i % static_cast<std::size_t>(width));
        const int y = static_cast<int>(i / static_cast<std::size_t>(width));
        box.top = box.top < 0 ? y : box.top;
        box.bottom = y;
        box.left = box.left < 0 ? x : std::min(box.left, x);
        box.right = std::max(box.right, x);
    }
    return box;
}

// A bare X server has no window manager to grant fullscreen: the window itself must cover the
// screen, with the whole picture in it, and come back whole at its own size on the way out.
// Watched while the striped backdrop of the title cards and the opening fills the picture's
// rows 25 to 174 from edge to edge, with no message or timeline on show.
TEST_F(WindowRun, FullscreenWithoutAWindowManagerShowsTheWholePicture) {
    start_luminax({"--mute", "--fullscreen"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::string id = std::to_string(window);
    // 4:3 in 1280 x 1024 is 1280 x 960 from row 32: picture row 25 is screen row 152.
    const auto whole_on_screen = [](const std::vector<Rgb>& p) {
        const Box box = lit_box(p, screen_w);
        return box.left == 0 && box.right == screen_w - 1 && std::abs(box.top - 152) <= 1 &&
               std::abs(box.bottom - 871) <= 1;
    };
    std::vector<Rgb> pixels = capture_until([&](const std::vector<Rgb>& p) {
        return count(p, zantor_red) > 500 && whole_on_screen(p);
    });
    Box box = lit_box(pixels, screen_w);
    EXPECT_TRUE(whole_on_screen(pixels))
        << box.left << "-" << box.right << " x " << box.top << "-" << box.bottom;
    // Out of fullscreen: the window's own size, the picture whole across it.
    xdotool({"windowfocus", "--sync", id, "key", "f"});
    std::string geometry;
    int width = screen_w;
    int height = screen_h;
    const auto deadline = Clock::now() + testing::process_limit;
    while (width == screen_w && Clock::now() < deadline) {
        geometry = tool_output({"xdotool", "getwindowgeometry", "--shell", id});
        const std::size_t w = geometry.find("WIDTH=");
        const std::size_t h = geometry.find("HEIGHT=");
        if (w != std::string::npos && h != std::string::npos) {
            width = std::stoi(geometry.substr(w + 6));
            height = std::stoi(geometry.substr(h + 7));
        }
    }
    ASSERT_LT(width, screen_w) << geometry;
    const PixelRect view = fit_picture({width, height}, Aspect::four_three);
    const auto whole_in_window = [&](const std::vector<Rgb>& p) {
        const Box b = lit_box(p, width);
        return p.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) &&
               b.left == view.x && b.right == view.x + view.w - 1 &&
               std::abs(b.top - (view.y + view.h * 25 / 200)) <= 1;
    };
    pixels = capture_window_until(id, whole_in_window);
    box = lit_box(pixels, width);
    EXPECT_TRUE(whole_in_window(pixels))
        << geometry << box.left << "-" << box.right << " x " << box.top << "-" << box.bottom;
    // And in again.
    xdotool({"key", "f"});
    pixels = capture_until(whole_on_screen);
    box = lit_box(pixels, screen_w);
    EXPECT_TRUE(whole_on_screen(pixels))
        << box.left << "-" << box.right << " x " << box.top << "-" << box.bottom;
    xdotool({"key", "q"});
    ASSERT_TRUE(luminax_.wait_for(testing::process_limit));
}

// Video players' mouse habits: the pointer brings the timeline, the wheel seeks 5 s (350
// retraces) ahead and back, a double click on the picture toggles fullscreen.
TEST_F(WindowRun, ThePointerBringsTheTimelineTheWheelSeeksAndADoubleClickGoesFullscreen) {
    start_luminax({"--mute", "--verbose", "--window", "800x600"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::string id = std::to_string(window);
    xdotool({"windowfocus", "--sync", id});
    capture_until([](const std::vector<Rgb>& p) { return count(p, zantor_red) > 500; });
    xdotool({"mousemove", "--window", id, "400", "300", "mousemove", "--window", id, "420", "310"});
    std::vector<Rgb> pixels =
        capture_window_until(id, [&](const std::vector<Rgb>& p) { return count(p, mark) > 0; });
    EXPECT_GT(count(pixels, mark), 0u) << "the timeline shows on movement";
    pixels =
        capture_window_until(id, [&](const std::vector<Rgb>& p) { return count(p, mark) == 0; });
    EXPECT_EQ(count(pixels, mark), 0u) << "and goes again";

    const std::optional<Told> paused = pause_on_title_card(window);
    ASSERT_TRUE(paused);
    xdotool({"click", "4"});
    std::vector<std::string> seeks = wait_for_told("seeked at retrace");
    ASSERT_EQ(seeks.size(), 1u) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_EQ(told(seeks[0]).retrace, paused->retrace + 350);
    xdotool({"click", "5"});
    seeks = wait_for_told("seeked at retrace", 2);
    ASSERT_EQ(seeks.size(), 2u) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_EQ(told(seeks[1]).retrace, paused->retrace);

    xdotool({"mousemove", "--window", id, "400", "300", "click", "--repeat", "2", "--delay", "80",
             "1"});
    std::string geometry;
    const auto deadline = Clock::now() + testing::process_limit;
    while (Clock::now() < deadline &&
           geometry.find("WIDTH=" + std::to_string(screen_w)) == std::string::npos) {
        geometry = tool_output({"xdotool", "getwindowgeometry", "--shell", id});
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(geometry.find("WIDTH=" + std::to_string(screen_w)), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=" + std::to_string(screen_h)), std::string::npos) << geometry;
    xdotool({"key", "q"});
    ASSERT_TRUE(luminax_.wait_for(testing::process_limit));
}

// --keep-open: at the end the window stays on the last frame with the timeline until Q; Home
// plays again from --from.
TEST_F(WindowRun, KeepOpenStaysOnTheLastFrameUntilQuitAndHomePlaysAgain) {
    start_luminax({"--mute", "--verbose", "--keep-open", "--from", "1:24", "--window", "800x600"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    std::vector<std::string> held = wait_for_told("held at retrace");
    ASSERT_EQ(held.size(), 1u) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_GT(told(held[0]).retrace, 5900u) << "the run's end";
    const std::string id = std::to_string(window);
    const std::vector<Rgb> pixels =
        capture_window_until(id, [&](const std::vector<Rgb>& p) { return count(p, mark) > 0; });
    EXPECT_GT(count(pixels, mark), 0u) << "the timeline is on show";
    EXPECT_TRUE(luminax_.running()) << "the window stays";
    xdotool({"windowfocus", "--sync", id, "key", "Home"});
    const std::vector<std::string> seeks = wait_for_told("seeked at retrace");
    ASSERT_EQ(seeks.size(), 1u) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_EQ(told(seeks[0]).retrace, retrace_at_seconds(84));
    held = wait_for_told("held at retrace", 2);
    EXPECT_EQ(held.size(), 2u) << "played to the end again";
    xdotool({"key", "q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(WindowRun, TheTimelineShowsWhilePausedButNotInTheFrameOrTheScreenshots) {
    start_luminax({"--mute", "--verbose", "--window", "800x600", "--save-session", "s.txt",
                   "--frame-log", "live.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::optional<Told> paused = pause_on_title_card(window);
    ASSERT_TRUE(paused);
    const Told at = *paused;
    const std::vector<Rgb> screen =
        capture_until([](const std::vector<Rgb>& p) { return count(p, mark) > 0; });
    EXPECT_GT(count(screen, mark), 0u) << "the scene marks are on screen";

    xdotool({"key", "F12", "key", "shift+F12"});
    const auto deadline = Clock::now() + testing::process_limit;
    while (lines_of(testing::read_file(folder.path() / "stdout.txt")).size() < 2 &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // A click three quarters along the bar seeks there. The pointer on the bar names the
    // scene under it first, in a label above the bar (rows 536 to 559 of 800 x 600): the click
    // comes once it is drawn.
    const std::string id = std::to_string(window);
    const auto bar_of = [](const std::vector<Rgb>& p) {
        return p.size() == std::size_t{800} * 600
                   ? std::vector<Rgb>(p.begin() + std::ptrdiff_t{500} * 800,
                                      p.begin() + std::ptrdiff_t{560} * 800)
                   : std::vector<Rgb>();
    };
    const std::vector<Rgb> unpointed = bar_of(capture_screen(id));
    xdotool({"mousemove", "--window", id, "600", "590"});
    capture_window_until(id, [&](const std::vector<Rgb>& p) {
        return !bar_of(p).empty() && bar_of(p) != unpointed;
    });
    xdotool({"click", "1"});
    const std::vector<std::string> seeked = wait_for_told("seeked at retrace");
    ASSERT_EQ(seeked.size(), 1u);
    // Three quarters across the window is well past the middle of the run.
    EXPECT_GT(told(seeked[0]).retrace, 2500u);
    xdotool({"key", "q"});
    ASSERT_TRUE(luminax_.wait_for(testing::process_limit));

    // Both pictures are the frame alone: the native one is the headless run's at the same
    // presentation, pixel for pixel.
    ASSERT_EQ(run_headless({"--replay", "s.txt", "--shot", std::to_string(at.presentation),
                            "--shot-dir", "shots"}),
              0);
    const auto pixels_of = [this](const std::string& png) {
        return tool_output({"convert", (folder.path() / png).string(), "-depth", "8", "rgb:-"});
    };
    const std::string big = pixels_of("luminax0001.png");
    const std::string native = pixels_of("luminax0002.png");
    ASSERT_EQ(big.size(), std::size_t{1600} * 1200 * 3);
    ASSERT_EQ(native.size(), std::size_t{320} * 200 * 3);
    EXPECT_EQ(native, pixels_of("shots/frame-" + std::to_string(at.presentation) + ".png"));
    const std::string mark_bytes{static_cast<char>(mark.r), static_cast<char>(mark.g),
                                 static_cast<char>(mark.b)};
    for (std::size_t i = 0; i < big.size(); i += 3) {
        ASSERT_NE(big.compare(i, 3, mark_bytes), 0) << "a mark in the screenshot at " << i / 3;
    }
    // Nor in the frame log: the replay's log, which never drew a timeline, is the same.
    ASSERT_EQ(run_headless({"--replay", "s.txt", "--frame-log", "replay.txt"}), 0);
    EXPECT_EQ(testing::read_file(folder.path() / "live.txt"),
              testing::read_file(folder.path() / "replay.txt"));
}

struct ViewCase {
    std::vector<std::string> options;
    int first_row = 0;  // the window's rows the picture's rows 25 and 174 end up in
    int last_row = 0;
    int blur_rows = 0;          // how far filtering may spread an edge
    bool sharp_columns = true;  // each picture column exactly three window columns wide
};

void PrintTo(const ViewCase& c, std::ostream* out) {
    *out << "options:";
    for (const std::string& option : c.options)
        *out << ' ' << option;
}

class WindowView : public WindowRun, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(WindowView, PictureIsCentredInItsShape) {
    std::vector<std::string> options{"--mute", "--window", "960x720"};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    start_luminax(options);
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u);
    // The first title card on show.
    std::vector<Rgb> pixels;
    const auto deadline = Clock::now() + testing::process_limit;
    while (count(pixels, zantor_red) < 500 && Clock::now() < deadline) {
        pixels = capture_screen(std::to_string(window));
    }
    ASSERT_EQ(pixels.size(), std::size_t{960} * 720);
    int first_row = -1;
    int last_row = -1;
    int first_column = 960;
    int last_column = -1;
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 960; ++x) {
            if (!(pixels[static_cast<std::size_t>(y) * 960 + static_cast<std::size_t>(x)] ==
                  Rgb{0, 0, 0})) {
                first_row = first_row < 0 ? y : first_row;
                last_row = y;
                first_column = std::min(first_column, x);
                last_column = std::max(last_column, x);
            }
        }
    }
    // 960 columns are exactly 3 per picture column: no filter but linear blends across them.
    std::size_t blended = 0;
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        blended += pixels[i] == pixels[i + 1] && pixels[i] == pixels[i + 2] ? 0 : 1;
    }
    EXPECT_EQ(blended == 0, GetParam().sharp_columns) << blended << " blended column triples";
    EXPECT_NEAR(first_row, GetParam().first_row, GetParam().blur_rows);
    EXPECT_NEAR(last_row, GetParam().last_row, GetParam().blur_rows);
    EXPECT_EQ(first_column, 0);
    EXPECT_EQ(last_column, 959);
    ASSERT_TRUE(request_close(display, window));
    ASSERT_TRUE(luminax_.wait());
}

INSTANTIATE_TEST_SUITE_P(
    AspectsAndFilters, WindowView,
    ::testing::Values(
        // 4:3: each picture row 3.6 window rows tall; rows 25 to 174 are 90 to 629.
        ViewCase{{}, 90, 629, 1}, ViewCase{{"--filter", "nearest"}, 90, 629, 0},
        ViewCase{{"--filter", "linear", "--vsync", "off"}, 90, 629, 2, false},
        // square pixels: 960 x 600 with 60 rows of black above and below.
        ViewCase{{"--aspect", "square", "--filter", "nearest"}, 135, 584, 0},
        ViewCase{{"--aspect", "square"}, 135, 584, 0}),
    [](const ::testing::TestParamInfo<ViewCase>& param_info) {
        std::string name = param_info.param.options.empty() ? "defaults" : "";
        for (const std::string& option : param_info.param.options) {
            for (const char c : option) {
                if (std::isalnum(static_cast<unsigned char>(c)))
                    name += c;
            }
            name += '_';
        }
        if (name.back() == '_')
            name.pop_back();
        return name;
    });

// The window's run until its frame log has a line (its unfinished file is there).
bool wait_for_a_logged_frame(const fs::path& folder, const std::string& log, Process& luminax) {
    const auto deadline = Clock::now() + testing::process_limit;
    while (testing::unfinished_size(folder, log) == 0 && luminax.running() &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return luminax.running() && testing::unfinished_size(folder, log) > 0;
}

// Ctrl+C again while the window closes (with music that takes a moment) waits for its save of
// the session and the frame log; only a third ends the run at once, and keeps the session.
TEST_F(WindowRun, MoreSignalsWhileTheWindowClosesKeepTheSessionAndTheLog) {
    struct Case {
        std::vector<int> signals;
        int gap_ms;
        bool log_kept;
    };
    const std::vector<Case> cases = {
        {{SIGINT, SIGINT}, 0, true},          {{SIGINT, SIGINT}, 5, true},
        {{SIGINT, SIGINT}, 50, true},         {{SIGTERM, SIGINT}, 2, true},
        {{SIGINT, SIGINT, SIGINT}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.signals.size()) + " signals " + std::to_string(c.gap_ms) +
                     " ms apart");
        fs::remove(folder.path() / "frames.txt");
        fs::remove(folder.path() / "run.session");
        start_luminax({"--frame-log", "frames.txt", "--save-session", "run.session"});
        ASSERT_TRUE(wait_for_a_logged_frame(folder.path(), "frames.txt", luminax_))
            << testing::read_file(folder.path() / "stderr.txt");
        for (const int signal_number : c.signals) {
            luminax_.signal(signal_number);
            std::this_thread::sleep_for(std::chrono::milliseconds(c.gap_ms));
        }
        const std::optional<int> status = luminax_.wait();
        ASSERT_TRUE(status);
        const std::string said = testing::read_file(folder.path() / "stderr.txt");
        EXPECT_TRUE(WIFSIGNALED(*status)) << "status " << *status << ": " << said;
        const std::string session = testing::read_file(folder.path() / "run.session");
        EXPECT_EQ(session.rfind("luminax-session 1\n", 0), 0u) << said;
        EXPECT_NE(session.find("\nstop "), std::string::npos) << session;
        if (c.log_kept) {
            EXPECT_FALSE(testing::read_file(folder.path() / "frames.txt").empty()) << said;
        }
        for (const std::string& name : folder.names()) {
            EXPECT_NE(name[0], '.') << "left: " << name;
        }
    }
}

// A display that stops answering (its server stopped) holds the window's thread for good: after
// its wait, the signal's clean-up keeps what the run has and says so.
TEST_F(WindowRun, AFrozenDisplayAndASignalKeepTheSessionAndTheLog) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        fs::remove(folder.path() / "frames.txt");
        fs::remove(folder.path() / "run.session");
        start_luminax({"--mute", "--frame-log", "frames.txt", "--save-session", "run.session"});
        ASSERT_TRUE(wait_for_a_logged_frame(folder.path(), "frames.txt", luminax_))
            << testing::read_file(folder.path() / "stderr.txt");
        xvfb_.signal(SIGSTOP);
        luminax_.signal(signal_number);
        const std::optional<int> status = luminax_.wait();
        xvfb_.signal(SIGCONT);
        ASSERT_TRUE(status);
        const std::string said = testing::read_file(folder.path() / "stderr.txt");
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number)
            << "status " << *status << ": " << said;
        EXPECT_NE(said.find("kept the session run.session and the frame log frames.txt"),
                  std::string::npos)
            << said;
        const std::vector<std::string> log =
            lines_of(testing::read_file(folder.path() / "frames.txt"));
        ASSERT_FALSE(log.empty());
        // The session replays headless to the frames the window logged.
        ASSERT_EQ(run_headless({"--replay", "run.session", "--frame-log", "replay.txt", "-y"}), 0);
        const std::vector<std::string> replay =
            lines_of(testing::read_file(folder.path() / "replay.txt"));
        ASSERT_GE(replay.size(), log.size());
        EXPECT_TRUE(std::equal(log.begin(), log.end(), replay.begin()));
        for (const std::string& name : folder.names()) {
            EXPECT_NE(name[0], '.') << "left: " << name;
        }
    }
}

// The frame log on standard output, whose reader goes: the run ends as a pipe's tools do, and
// the session, which is the user's own input, is kept.
TEST_F(WindowRun, AReaderGoneFromTheFrameLogKeepsTheSession) {
    Launch s;
    s.argv = {"sh", "-c", "\"$0\" --mute --frame-log - --save-session run.session | head -1",
              LUMINAX_BINARY};
    s.environment_changes = child_environment();
    s.folder = folder.path();
    s.stdout_file = folder.path() / "stdout.txt";
    s.stderr_file = folder.path() / "stderr.txt";
    Process pipeline(s);
    ASSERT_TRUE(pipeline.wait());
    const std::string said = testing::read_file(folder.path() / "stderr.txt");
    EXPECT_NE(said.find("broken pipe"), std::string::npos) << said;
    EXPECT_EQ(lines_of(testing::read_file(folder.path() / "stdout.txt")).size(), 1u);
    const std::string session = testing::read_file(folder.path() / "run.session");
    EXPECT_EQ(session.rfind("luminax-session 1\n", 0), 0u) << said;
    EXPECT_NE(session.find("\nstop "), std::string::npos) << session;
    for (const std::string& name : folder.names()) {
        EXPECT_NE(name[0], '.') << "left: " << name;
    }
}

// A display server that takes the connection and never answers: a listener on an abstract
// Unix socket (a name in no folder), where Xlib looks for display :number first.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int number = 4000 + ::getpid() % 1000; number < 6000 && display_.empty(); ++number) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            char name[64];
            const int length = std::snprintf(name, sizeof name, "/tmp/.X11-unix/X%d", number);
            std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(length));
            const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                                     static_cast<std::size_t>(length));
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                ::listen(fd, 8) == 0) {
                listener_ = fd;
                char display[16];
                std::snprintf(display, sizeof display, ":%d", number);
                display_ = display;
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay() {
        for (const int fd : {client_, listener_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    const std::string& display() const { return display_; }

    // Waits until a client has connected, and keeps the connection open, unanswered.
    bool wait_for_client(Process& process) {
        const auto deadline = Clock::now() + testing::process_limit;
        pollfd ready{listener_, POLLIN, 0};
        while (Clock::now() < deadline && process.running()) {
            if (::poll(&ready, 1, 100) == 1) {
                client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                return client_ >= 0;
            }
        }
        return false;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    std::string display_;
};

TEST(WindowWithoutDisplay, EndingSignalsWorkWhileTheDisplayNeverAnswers) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SilentDisplay silent;
        ASSERT_FALSE(silent.display().empty()) << "no free abstract socket for a display";
        TempDir folder;
        Launch s;
        s.argv = {LUMINAX_BINARY, "--mute", "--frame-log", "frames.txt"};
        s.environment_changes = {{"DISPLAY", silent.display()},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"XDG_RUNTIME_DIR", std::nullopt},
                                 {"SDL_VIDEODRIVER", std::nullopt},
                                 {"LSAN_OPTIONS", leak_options()}};
        s.folder = folder.path();
        s.stderr_file = folder.path() / "stderr.txt";
        Process luminax(s);
        ASSERT_TRUE(silent.wait_for_client(luminax))
            << testing::read_file(folder.path() / "stderr.txt");
        luminax.signal(signal_number);
        const std::optional<int> status = luminax.wait();
        ASSERT_TRUE(status) << "signal " << signal_number << " did not end the run";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number)
            << "status " << *status;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"stderr.txt"});
    }
}

TEST(WindowWithoutDisplay, SaysSoInOneLineAndNamesTheOtherWays) {
    TempDir folder;
    Launch s;
    s.argv = {LUMINAX_BINARY, "--mute"};
    s.environment_changes = {{"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"XDG_RUNTIME_DIR", std::nullopt},
                             {"SDL_VIDEODRIVER", std::nullopt},
                             {"LSAN_OPTIONS", leak_options()}};
    s.folder = folder.path();
    s.stderr_file = folder.path() / "stderr.txt";
    const std::optional<int> status = Process(s).wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    const std::vector<std::string> said =
        lines_of(testing::read_file(folder.path() / "stderr.txt"));
    ASSERT_EQ(said.size(), 1u) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_NE(said[0].find("no display"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("--headless"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("--record"), std::string::npos) << said[0];
    EXPECT_FALSE(fs::exists(folder.path() / "~.MID"));
}

}  // namespace
}  // namespace luminax

namespace luminax {
namespace {

// --from and --to's seconds for retrace `retrace`, close enough to name it exactly.
std::string seconds_of(std::uint64_t retrace) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f",
                  static_cast<double>(retrace) * vga::dots_per_frame / vga::dot_clock_hz);
    return text;
}

// L on a title card and again 5 s on loops the run between the two; C saves that range in the
// background as a clip whose pictures are those of a --record of the same range and session.
TEST_F(WindowRun, AnABLoopLoopsAndItsClipIsTheRecordOfTheRange) {
    { std::ofstream(folder.path() / "in.session") << "luminax-session 1\ntick-base 0\n"; }
    start_luminax({"--mute", "--verbose", "--replay", "in.session"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::optional<Told> paused = pause_on_title_card(window);
    ASSERT_TRUE(paused) << testing::read_file(folder.path() / "stderr.txt");
    const std::uint64_t a = paused->retrace;
    xdotool({"key", "l"});
    xdotool({"key", "Right"});
    const std::vector<std::string> seeked = wait_for_told("seeked at retrace");
    ASSERT_EQ(seeked.size(), 1u) << testing::read_file(folder.path() / "stderr.txt");
    const std::uint64_t b = told(seeked[0]).retrace;
    ASSERT_GT(b, a);
    xdotool({"key", "l"});
    xdotool({"key", "space"});
    // B was set on show, so the run goes back as the retrace after it begins; from then on
    // as B itself begins, each time from A.
    const std::vector<std::string> looped = wait_for_told("looped at retrace", 2);
    ASSERT_EQ(looped.size(), 2u) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_EQ(told(looped[0]).retrace, b + 1);
    EXPECT_EQ(told(looped[1]).retrace, b) << "back to A as B begins";
    const std::vector<std::string> again = wait_for_told("seeked at retrace", 3);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(told(again[1]).retrace, a) << "the loop goes on from A";
    EXPECT_EQ(told(again[2]).retrace, a);

    xdotool({"key", "c"});
    const fs::path clip = folder.path() / "luminax-clip-0001.mp4";
    const auto deadline = Clock::now() + testing::process_limit;
    while (Clock::now() < deadline &&
           testing::read_file(folder.path() / "stdout.txt").find(clip.filename().string()) ==
               std::string::npos &&
           luminax_.running()) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(testing::read_file(folder.path() / "stdout.txt").find("luminax-clip-0001.mp4"),
              std::string::npos)
        << testing::read_file(folder.path() / "stderr.txt");
    xdotool({"key", "q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0) << testing::read_file(folder.path() / "stderr.txt");

    const testing::Finished record =
        testing::run_luminax({"--record", "record.mp4", "--mute", "--replay", "in.session",
                              "--from", seconds_of(a), "--to", seconds_of(b)},
                             folder.path());
    ASSERT_EQ(record.code, 0) << record.err;
    const auto frame_sums = [this](const fs::path& video) {
        return tool_output({"ffmpeg", "-v", "error", "-nostdin", "-i", video.string(), "-map",
                            "0:v", "-f", "framemd5", "-"});
    };
    const std::string want = frame_sums(folder.path() / "record.mp4");
    std::uint64_t frames = 0;
    for (const std::string& line : lines_of(want)) {
        frames += !line.empty() && line[0] != '#' ? 1 : 0;
    }
    EXPECT_EQ(frames, b - a) << want.substr(0, 400);
    EXPECT_EQ(frame_sums(clip), want);
}

// X shows the next view of the frame on show, paused too: four presses from the picture bring
// the palette, each swatch the colour of its entry in the headless shot of the same
// presentation. The title names the scene on show.
TEST_F(WindowRun, XShowsTheViewsOfTheFrameOnShowAndTheTitleNamesItsScene) {
    start_luminax({"--mute", "--verbose", "--window", "960x720", "--save-session", "s.txt"});
    const unsigned long window = wait_for_window();
    ASSERT_NE(window, 0u) << testing::read_file(folder.path() / "stderr.txt");
    const std::optional<Told> paused = pause_on_title_card(window);
    ASSERT_TRUE(paused) << testing::read_file(folder.path() / "stderr.txt");
    EXPECT_FALSE(
        tool_output({"xdotool", "search", "--name", "^Luminax - titles [0-9]+:[0-9][0-9][.][0-9]$"})
            .empty());
    // The pointer off the window: over a swatch it would name its colour on top of it.
    xdotool({"mousemove", "0", "0"});
    for (int i = 0; i < 4; ++i) {
        xdotool({"key", "x"});
    }
    // A point of a swatch, `dx` and `dy` view pixels from its middle, in the 960 x 720 picture
    // (3 x 3.6 pixels a view pixel).
    const auto swatch_pixel = [](int entry, int dx = 0, int dy = 0) {
        const int x = (entry % 16 * 20 + 10 + dx) * 3;
        const int y = (entry / 16 * 12 + 6 + dy) * 36 / 10;
        return static_cast<std::size_t>(y) * 960 + static_cast<std::size_t>(x);
    };
    // The palette view is on show (and no message over it) once every swatch is one colour
    // from side to side and top to bottom. The paused run's timeline lies over the picture's
    // bottom edge here, so the last three rows of swatches are left out.
    constexpr int entries_clear = 13 * 16;
    const std::vector<Rgb> shown = capture_window_until(std::to_string(window), [&](const auto& p) {
        if (p.size() != 960u * 720) {
            return false;
        }
        for (int entry = 0; entry < entries_clear; ++entry) {
            const Rgb middle = p[swatch_pixel(entry)];
            for (const auto& [dx, dy] : {std::pair{-8, -4}, {8, -4}, {-8, 4}, {8, 4}}) {
                if (!(p[swatch_pixel(entry, dx, dy)] == middle)) {
                    return false;
                }
            }
        }
        return true;
    });
    xdotool({"key", "q"});
    const std::optional<int> status = luminax_.wait_for(testing::process_limit);
    ASSERT_TRUE(status && WIFEXITED(*status));

    const std::string k = std::to_string(paused->presentation);
    ASSERT_EQ(run_headless({"--replay", "s.txt", "--shot", k, "--view", "palette", "--shot-dir",
                            "expected"}),
              0);
    const std::string want =
        tool_output({"ffmpeg", "-v", "error", "-nostdin", "-i",
                     (folder.path() / "expected" / ("frame-" + k + ".png")).string(), "-f",
                     "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(want.size(), 320u * 200 * 3);
    ASSERT_EQ(shown.size(), 960u * 720);
    for (int entry = 0; entry < entries_clear; ++entry) {
        const std::size_t at =
            (static_cast<std::size_t>(entry / 16 * 12 + 6) * 320 + entry % 16 * 20 + 10) * 3;
        const Rgb expected{static_cast<std::uint8_t>(want[at]),
                           static_cast<std::uint8_t>(want[at + 1]),
                           static_cast<std::uint8_t>(want[at + 2])};
        ASSERT_EQ(shown[swatch_pixel(entry)], expected) << "entry " << entry;
    }
}

}  // namespace
}  // namespace luminax
