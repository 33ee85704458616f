// The song file in real runs of the program. By default DOS's current directory is a drive in
// memory, so every kind of folder gives the same run and stays exactly as it was. With
// --dos-dir the file goes into the folder: a folder or a name that refuses it brings the error
// card with its reason on stderr and touches nothing of the user's; two runs sharing the
// folder keep the first one's file; an interrupted run still removes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "folder_kinds.h"
#include "music/song.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

enum class Mode { headless, video };

const char* name_of(Mode mode) {
    return mode == Mode::headless ? "headless" : "export";
}

struct RunResult {
    int code = -1;
    std::string err;
    std::string log;  // the frame log
};

struct RunRequest {
    Mode mode = Mode::headless;
    fs::path folder;  // the current folder of the run
    std::vector<std::string> extra;
    bool as_nobody = false;
    std::string binary = LUMINAX_BINARY;
    std::map<std::string, std::optional<std::string>> environment;
};

// Starts the run; its frame log, video and output go to `logs`.
testing::Process start_run(const RunRequest& request, const TempFolder& logs) {
    // The nobody user must be able to write there.
    fs::permissions(logs.path(), fs::perms::all);
    testing::Launch launch;
    launch.argv = {request.binary};
    if (request.mode == Mode::headless) {
        launch.argv.insert(launch.argv.end(), {"--headless"});
    } else {
        launch.argv.insert(launch.argv.end(), {"--record", (logs / "video.mkv").string(),
                                               "--record-size", "320x200", "--quiet"});
    }
    launch.argv.insert(launch.argv.end(), {"--frame-log", (logs / "frames.log").string()});
    launch.argv.insert(launch.argv.end(), request.extra.begin(), request.extra.end());
    launch.folder = request.folder;
    launch.stdout_file = logs / "stdout.txt";
    launch.stderr_file = logs / "stderr.txt";
    launch.as_nobody = request.as_nobody;
    launch.environment_changes = request.environment;
    return testing::Process(launch);
}

RunResult finish_run(testing::Process& process, const TempFolder& logs) {
    RunResult result;
    const std::optional<int> status = process.wait();
    result.code = status ? testing::exit_code_of(*status) : -1;
    result.err = testing::read_file(logs / "stderr.txt");
    result.log = testing::read_file(logs / "frames.log");
    return result;
}

RunResult run(const RunRequest& request) {
    const TempFolder logs;
    testing::Process process = start_run(request, logs);
    return finish_run(process, logs);
}

// The frame log of a run with Escape held from the start (--keys 1:01) that showed the error
// card: the prompt, the card, then every frame of the same run without the card.
void expect_card_in_escape_held_run(const RunResult& result) {
    const std::vector<std::string> plain =
        testing::crcs_of_log(testing::fixture_log("headless-escape-held.log"));
    const std::vector<std::string> crcs = testing::crcs_of_log(result.log);
    ASSERT_EQ(crcs.size(), plain.size() + 1) << result.log << result.err;
    EXPECT_EQ(crcs[0], plain[0]) << "the prompt";
    EXPECT_EQ(crcs[1], testing::error_card_crc()) << "the error card";
    EXPECT_EQ(std::vector<std::string>(crcs.begin() + 2, crcs.end()),
              std::vector<std::string>(plain.begin() + 1, plain.end()))
        << "the intro goes on as without the card";
}

// A run of `mode` for a folder kind: root may write into a read-only folder, so a run there
// is made as nobody, with a copy of the program nobody can reach. Empty, with a failure
// added, when that is not possible here.
std::optional<RunRequest> request_for(Mode mode, const testing::FolderKind& kind,
                                      std::optional<testing::BinaryForNobody>& copy) {
    RunRequest request;
    request.mode = mode;
    if (kind.read_only_folder && ::geteuid() == 0) {
        if (!copy) {
            copy.emplace();
        }
        if (copy->path().empty()) {
            ADD_FAILURE() << "cannot run as nobody: " << copy->why();
            return std::nullopt;
        }
        request.as_nobody = true;
        request.binary = copy->path();
    }
    return request;
}

// A folder made as a kind says, the folder outside it that the kind may point into, and what
// both held before the run. `open`: the folder is everyone's before the kind makes it.
struct KindFolders {
    TempFolder folder;
    TempFolder outside;
    std::string before;
    std::string outside_before;

    KindFolders(const testing::FolderKind& kind, bool open) {
        if (open) {
            fs::permissions(folder.path(), fs::perms::all);
        }
        kind.make(folder.path(), outside.path());
        before = testing::folder_snapshot(folder.path());
        outside_before = testing::folder_snapshot(outside.path());
    }
    void expect_unchanged() const {
        EXPECT_EQ(testing::folder_snapshot(folder.path()), before);
        EXPECT_EQ(testing::folder_snapshot(outside.path()), outside_before);
    }
};

TEST(MusicRun, EveryKindOfFolderGivesTheDefaultRunAndStaysAsItWas) {
    const std::string golden = testing::fixture_log("headless-default.log");
    std::optional<testing::BinaryForNobody> copy;
    for (const Mode mode : {Mode::headless, Mode::video}) {
        for (const testing::FolderKind& kind : testing::folder_kinds()) {
            SCOPED_TRACE(std::string(name_of(mode)) + " in a folder: " + kind.name);
            const KindFolders folders(kind, false);
            std::optional<RunRequest> request = request_for(mode, kind, copy);
            if (!request) {
                continue;
            }
            request->folder = folders.folder.path();
            const RunResult result = run(*request);
            EXPECT_EQ(result.code, 0) << result.err;
            EXPECT_EQ(result.log, golden) << "not the default run";
            EXPECT_EQ(result.err, "") << "the music started, and nothing else was said";
            folders.expect_unchanged();
        }
    }
}

TEST(MusicRun, WithDosDirTheFolderHoldsTheSongOrRefusesItAndSaysWhy) {
    const std::string golden = testing::fixture_log("headless-default.log");
    std::optional<testing::BinaryForNobody> copy;
    for (const Mode mode : {Mode::headless, Mode::video}) {
        for (const testing::FolderKind& kind : testing::folder_kinds()) {
            SCOPED_TRACE(std::string(name_of(mode)) + " with --dos-dir on: " + kind.name);
            const TempFolder start;  // the run's own current folder is another one
            fs::permissions(start.path(), fs::perms::all);
            const KindFolders folders(kind, true);
            const fs::path& folder = folders.folder.path();
            std::optional<RunRequest> request = request_for(mode, kind, copy);
            if (!request) {
                continue;
            }
            request->folder = start.path();
            request->extra = {"--dos-dir", folder.string()};
            const bool refused = *kind.refusal != '\0';
            if (refused) {
                request->extra.insert(request->extra.end(), {"--keys", "1:01"});
            }
            const RunResult result = run(*request);
            EXPECT_EQ(result.code, 0) << result.err;
            if (refused) {
                expect_card_in_escape_held_run(result);
                const std::string line = "luminax: no music: cannot create " +
                                         (folder / "~.MID").string() + ": " + kind.refusal;
                EXPECT_EQ(result.err.rfind(line, 0), 0u) << result.err;
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            } else {
                EXPECT_EQ(result.log, golden);
                EXPECT_EQ(result.err, "");
            }
            folders.expect_unchanged();
            EXPECT_TRUE(start.names().empty());
        }
    }
}

// Waits until the run has written its song file whole (a file just made is still empty);
// false when the run ended first.
bool wait_for_song_file(testing::Process& process, const fs::path& song) {
    const auto give_up = std::chrono::steady_clock::now() + testing::process_limit;
    const auto whole = static_cast<off_t>(embedded_song().size());
    struct stat info {};
    while (std::chrono::steady_clock::now() < give_up) {
        if (::lstat(song.c_str(), &info) == 0 && info.st_size == whole) {
            return true;
        }
        if (!process.running()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST(MusicRun, ASecondRunOnTheSameDosDirShowsTheCardAndTheFirstKeepsItsFile) {
    const TempFolder folder;
    const TempFolder first_logs;
    RunRequest first;
    first.folder = folder.path();
    first.extra = {"--dos-dir", "."};
    testing::Process first_run = start_run(first, first_logs);
    ASSERT_TRUE(wait_for_song_file(first_run, folder / "~.MID"))
        << testing::read_file(first_logs / "stderr.txt");
    // Held still while the second run tries, so that the file is certainly there.
    first_run.signal(SIGSTOP);
    RunRequest second_request;
    second_request.folder = folder.path();
    second_request.extra = {"--dos-dir", folder.path().string(), "--keys", "1:01"};
    const RunResult second = run(second_request);
    const std::string song_now = testing::read_file(folder / "~.MID");
    first_run.signal(SIGCONT);
    const RunResult first_result = finish_run(first_run, first_logs);

    EXPECT_EQ(second.code, 0) << second.err;
    expect_card_in_escape_held_run(second);
    EXPECT_NE(second.err.find("File exists"), std::string::npos) << second.err;
    const auto song = embedded_song();
    EXPECT_EQ(song_now, std::string(song.begin(), song.end())) << "the first run's song, whole";
    EXPECT_EQ(first_result.code, 0) << first_result.err;
    EXPECT_EQ(first_result.log, testing::fixture_log("headless-default.log"));
    EXPECT_TRUE(folder.names().empty());
}

TEST(MusicRun, ARunEndedBySigtermRemovesTheSongFile) {
    // Also when the folder was renamed under the run: the file is found through the folder
    // itself, not through a path that no longer leads there.
    for (const bool renamed : {false, true}) {
        const TempFolder parent;
        const TempFolder logs;
        const fs::path first = parent / "run";
        const fs::path last = renamed ? parent / "moved" : first;
        fs::create_directory(first);
        RunRequest request;
        request.folder = first;
        request.extra = {"--dos-dir", "."};
        testing::Process child = start_run(request, logs);
        ASSERT_TRUE(wait_for_song_file(child, first / "~.MID"))
            << testing::read_file(logs / "stderr.txt");
        child.signal(SIGSTOP);
        // Stopped while the file is there, or the run would have nothing left to remove.
        const bool still_there = fs::exists(fs::symlink_status(first / "~.MID"));
        if (renamed) {
            fs::rename(first, last);
        }
        child.signal(SIGTERM);
        child.signal(SIGCONT);
        const std::optional<int> status = child.wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM)
            << "status " << *status << ": " << testing::read_file(logs / "stderr.txt");
        EXPECT_TRUE(still_there) << "the run removed its song file before the signal came";
        EXPECT_TRUE(fs::is_empty(last)) << (renamed ? "renamed" : "in place");
    }
}

// Without a SoundFont the export shows the card and says why in one line, whether or not
// --verbose asks for more; --mute shows no card and says nothing.
TEST(MusicRun, EveryCauseOfTheCardIsSaidInOneLine) {
    const TempFolder folder;
    const std::map<std::string, std::optional<std::string>> no_soundfont_anywhere = {
        {"XDG_DATA_HOME", (folder / "none").string()},
        {"XDG_DATA_DIRS", (folder / "none").string()},
        {"LUMINAX_SOUNDFONT", std::nullopt},
        {"SDL_SOUNDFONTS", std::nullopt}};
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        std::map<std::string, std::optional<std::string>> environment;
        const char* says;  // nullptr: no card, nothing said
    };
    const std::string missing = (folder / "missing.sf2").string();
    const Case cases[] = {
        {"a SoundFont that is not there",
         {"--soundfont", missing},
         {},
         "luminax: no music: cannot load the SoundFont "},
        {"no SoundFont anywhere",
         {},
         no_soundfont_anywhere,
         "luminax: no music: no General MIDI SoundFont found (looked in "},
        {"muted", {"--mute"}, no_soundfont_anywhere, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool verbose : {false, true}) {
            if (c.says == nullptr && verbose) {
                continue;
            }
            SCOPED_TRACE(std::string(c.what) + (verbose ? ", verbose" : ""));
            RunRequest request;
            request.mode = Mode::video;
            request.folder = folder.path();
            request.extra = c.extra;
            request.extra.insert(request.extra.end(), {"--keys", "1:01"});
            if (verbose) {
                request.extra.push_back("--verbose");
            }
            request.environment = c.environment;
            const RunResult result = run(request);
            EXPECT_EQ(result.code, 0) << result.err;
            if (c.says == nullptr) {
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(testing::crcs_of_log(result.log),
                          testing::crcs_of_log(testing::fixture_log("headless-escape-held.log")));
                continue;
            }
            expect_card_in_escape_held_run(result);
            EXPECT_EQ(testing::lines_containing(result.err, c.says), 1) << result.err;
            if (!verbose) {
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            }
        }
    }
}

}  // namespace
}  // namespace luminax
