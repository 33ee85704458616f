// Names from outside echoed in messages (--dos-dir, --soundfont, --audio-device) and the
// output names a run prints: no control byte of theirs reaches a terminal. A printed output
// name stays byte for byte when it goes to a pipe or a file, for the script that reads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "music/song.h"
#include "platform/audio/live_player.h"
#include "platform/audio/song_synth.h"
#include "platform/files/printable.h"
#include "platform/pc/dos_drive.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

// Sets the terminal's title, then clears the screen.
const std::string hostile = "x\x1b]0;owned\a\x1b[2J";
const std::string hostile_shown = "x\\x1b]0;owned\\x07\\x1b[2J";

void expect_escaped(const std::string& said) {
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_EQ(said.find('\a'), std::string::npos) << said;
    EXPECT_NE(said.find(hostile_shown), std::string::npos) << said;
}

// A terminal of our own: the program's side and the side the test reads.
struct Terminal {
    int reader = -1;
    std::string path;
    Terminal() {
        reader = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (reader >= 0 && ::grantpt(reader) == 0 && ::unlockpt(reader) == 0) {
            path = ::ptsname(reader);
        }
    }
    ~Terminal() {
        if (reader >= 0) {
            ::close(reader);
        }
    }
    // What has been written so far (the program has ended).
    std::string said() const {
        ::fcntl(reader, F_SETFL, O_NONBLOCK);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

TEST(EchoedNames, MessagesShowOutsideNamesEscaped) {
    std::string why;
    EXPECT_EQ(open_folder_drive("/nonexistent/" + hostile, why), nullptr);
    expect_escaped(why);

    SynthConfig config;
    config.soundfont = "/nonexistent/" + hostile + ".sf2";
    EXPECT_EQ(SongSynth::create(config, embedded_song(), why), nullptr);
    expect_escaped(why);

    // SDL's dummy driver has only its default device: a name is not found, and said.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const std::optional<std::string> saved =
        driver != nullptr ? std::optional<std::string>(driver) : std::nullopt;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        LivePlayer player(SynthConfig{}, hostile);
        EXPECT_FALSE(player.start_song(
            std::vector<std::uint8_t>(embedded_song().begin(), embedded_song().end()), why));
        player.stop();
    }
    if (saved) {
        ::setenv("SDL_AUDIODRIVER", saved->c_str(), 1);
    } else {
        ::unsetenv("SDL_AUDIODRIVER");
    }
    if (why.find("named") != std::string::npos) {
        expect_escaped(why);
    } else {
        // No SoundFont on this machine: the device is never opened.
        EXPECT_NE(why.find("SoundFont"), std::string::npos) << why;
    }
}

TEST(EchoedNames, APrintedNameIsEscapedOnATerminalOnly) {
    const Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    std::FILE* on_terminal = std::fopen(terminal.path.c_str(), "w");
    ASSERT_NE(on_terminal, nullptr);
    EXPECT_EQ(printed_name(on_terminal, hostile), hostile_shown);
    std::fclose(on_terminal);

    const testing::TempFolder folder;
    std::FILE* in_file = std::fopen((folder / "out").c_str(), "w");
    ASSERT_NE(in_file, nullptr);
    EXPECT_EQ(printed_name(in_file, hostile), hostile);
    std::fclose(in_file);
}

// The program: --export-song prints the name it wrote, escaped on a terminal.
TEST(EchoedNameRun, ExportSongPrintsTheNameEscapedOnATerminal) {
    const testing::TempFolder folder;
    const Terminal terminal;
    ASSERT_FALSE(terminal.path.empty());
    testing::Launch launch;
    launch.argv = {LUMINAX_BINARY, "--export-song", hostile + ".mid"};
    launch.folder = folder.path();
    launch.stdout_file = terminal.path;
    launch.stderr_file = folder / "stderr";
    testing::Process process(launch);
    const std::optional<int> status = process.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(testing::exit_code_of(*status), 0) << testing::read_file(folder / "stderr");
    const std::string said = terminal.said();
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_NE(said.find(hostile_shown + ".mid"), std::string::npos) << said;

    // Into a file: the very name, as a script needs it.
    const testing::Finished piped =
        testing::run_luminax({"--export-song", hostile + "2.mid"}, folder.path());
    EXPECT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, hostile + "2.mid\n");
}

}  // namespace
}  // namespace luminax
