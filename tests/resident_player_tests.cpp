// The stand-in for the sound card's player: how it reads its command tail, and that it plays
// only a valid song from a regular file of DOS's current directory, here on a real folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "music/song.h"
#include "platform/pc/dos_drive.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/midi_file.h"
#include "platform/pc/resident_player.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// A fresh folder that is the current directory for the test's lifetime, and DOS's current
// directory on it.
class InTempDir {
public:
    const fs::path& path() const { return folder_.path(); }
    DosDrive& drive() { return *drive_; }

private:
    // The order of these members matters: the folder is made first, then entered, then opened as a
    // drive. They are destroyed in reverse, so the folder goes last.
    testing::TempFolder folder_;
    testing::InFolder here_{folder_.path()};
    // Declared before drive_, whose initialiser passes it on to receive the reason for a failure.
    std::string why_;
    std::unique_ptr<DosDrive> drive_ = open_folder_drive(folder_.path().string(), why_);
};

// Binary mode writes the bytes as they are; a translated line end would damage a song.
void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The tests mostly pass a bare name such as "~.MID", which lands in the right place only while an
// InTempDir is alive.
void write_song(const fs::path& path) {
    write_file(path, embedded_song());
}

// A DOS command tail: its length byte, then the characters.
std::vector<std::uint8_t> tail_of(const std::string& text) {
    // "-TSR ~.MID" becomes 11 bytes: 10, then the ten characters. No terminator is added, and one
    // length byte can describe at most 255 characters.
    std::vector<std::uint8_t> tail(text.size() + 1);
    tail[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), tail.begin() + 1);
    return tail;
}

// A sink that turns down every song, to reach the player's path for a missing device.
class RefusingSink : public SongSink {
public:
    bool start_song(std::vector<std::uint8_t> /*song*/, std::string& why) override {
        why = "no audio device";
        return false;
    }
};

std::uint8_t run_with_tail(const std::vector<std::uint8_t>& tail, DosDrive& drive, SongSink& sink,
                           std::string& why) {
    ExecBlock block;
    // The block holds only a pointer, so the tail has to outlive the call. It is the caller's
    // vector, which does.
    block.command_tail = tail.data();
    return run_resident_player(block, drive, sink, why);
}

TEST(ResidentPlayer, PlaysTheSongNamedInItsTail) {
    InTempDir dir;
    write_song("~.MID");
    const auto song = embedded_song();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> tail;
    };
    // In the first tail the final 0 lies beyond the length of 10. In the second the carriage
    // return is counted in the length, so the player itself has to cope with it.
    const Case cases[] = {
        {"the intro's own tail", {10, '-', 'T', 'S', 'R', ' ', '~', '.', 'M', 'I', 'D', 0}},
        {"a tail ending in a carriage return", tail_of("-TSR ~.MID\r")},
        {"the switch in lower case, the file first", tail_of("~.MID -tsr")},
        {"the slash form and more blanks", tail_of("  /Tsr\t~.MID  ")},
    };
    for (const Case& c : cases) {
        SilentSongSink sink;
        // Starts with old text to show that a successful start clears the reason.
        std::string why = "stale";
        EXPECT_EQ(run_with_tail(c.tail, dir.drive(), sink, why), player_ok)
            << c.what << ": " << why;
        EXPECT_TRUE(why.empty()) << c.what;
        // With both ends given for each range, a song of a different length fails as well.
        EXPECT_TRUE(std::equal(song.begin(), song.end(), sink.song().begin(), sink.song().end()))
            << c.what;
    }
    // The length byte bounds the tail: a second name beyond it is not seen.
    std::vector<std::uint8_t> longer = tail_of("-TSR ~.MID OTHER.MID");
    // The length of 10 ends just after "~.MID". Read in full, this tail would name two files,
    // which the next test shows to be refused.
    longer[0] = 10;
    SilentSongSink sink;
    std::string why;
    EXPECT_EQ(run_with_tail(longer, dir.drive(), sink, why), player_ok) << why;
}

TEST(ResidentPlayer, RefusesATailItDoesNotUnderstand) {
    InTempDir dir;
    write_song("~.MID");
    // Both songs exist, so "two files" is refused for its form and not because a file is missing.
    write_song("B.MID");
    struct Case {
        const char* what;
        std::vector<std::uint8_t> tail;
    };
    // In the last case the length of 4 covers only "-TSR". The name after it is in memory but
    // doesn't count, so the tail has no file.
    const Case cases[] = {
        {"empty", tail_of("")},
        {"no switch", tail_of("~.MID")},
        {"no file", tail_of("-TSR")},
        {"an unknown switch", tail_of("-TSR -LOOP ~.MID")},
        {"two files", tail_of("-TSR ~.MID B.MID")},
        {"a path", tail_of("-TSR sub/~.MID")},
        {"a DOS path", tail_of("-TSR C:\\~.MID")},
        {"cut by its length", {4, '-', 'T', 'S', 'R', ' ', '~', '.', 'M', 'I', 'D'}},
    };
    for (const Case& c : cases) {
        SilentSongSink sink;
        std::string why;
        EXPECT_EQ(run_with_tail(c.tail, dir.drive(), sink, why), player_bad_arguments) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_TRUE(sink.song().empty()) << c.what;
    }
    SilentSongSink sink;
    std::string why;
    // A block with no tail set is answered as bad arguments, with a reason of its own.
    EXPECT_EQ(run_resident_player(ExecBlock{}, dir.drive(), sink, why), player_bad_arguments);
    EXPECT_NE(why.find("without a command tail"), std::string::npos) << why;
}

TEST(ResidentPlayer, ReportsAMissingUnreadableOrBadSong) {
    InTempDir dir;
    const auto song = embedded_song();
    const fs::path outside = dir.path() / "elsewhere";
    fs::create_directory(outside);
    // The link's target is a valid song, so that case can fail only because the name is a link.
    write_song(outside / "real.mid");

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can't capture anything; the folder outside
        // reaches them as the argument.
        void (*prepare)(const fs::path& outside);
        std::uint8_t code;
        const char* reason;
    };
    const Case cases[] = {
        {"no file", [](const fs::path&) {}, player_no_file, "cannot be opened"},
        {"a symbolic link to a song",
         [](const fs::path& o) { fs::create_symlink(o / "real.mid", "~.MID"); }, player_no_file,
         "symbolic link"},
        {"a folder", [](const fs::path&) { fs::create_directory("~.MID"); }, player_no_file,
         "not a regular file"},
        {"a FIFO", [](const fs::path&) { ::mkfifo("~.MID", 0600); }, player_no_file,
         "not a regular file"},
        {"an empty file", [](const fs::path&) { std::ofstream("~.MID").flush(); },
         player_not_a_song, "not a valid MIDI song"},
        {"text", [](const fs::path&) { std::ofstream("~.MID") << "MThd is not enough"; },
         player_not_a_song, "not a valid MIDI song"},
        {"the song cut short",
         [](const fs::path&) { write_file("~.MID", embedded_song().first(19000)); },
         player_cut_short, "is cut short"},
        {"the song cut after its first track, whole",
         [](const fs::path&) {
             const auto whole = embedded_song();
             // A MIDI header chunk is 14 bytes, then come "MTrk" and the track's length in bytes
             // 18 to 21, highest byte first: 0, 0, 1, 2 would be 258. The data starts at 22, so
             // the cut falls exactly between two tracks, and only the header's track count can
             // reveal it.
             const std::size_t length = std::size_t{whole[18]} << 24 |
                                        std::size_t{whole[19]} << 16 | std::size_t{whole[20]} << 8 |
                                        whole[21];
             write_file("~.MID", whole.first(22 + length));
         },
         player_cut_short, "is cut short"},
        {"the song cut after its header",
         [](const fs::path&) { write_file("~.MID", embedded_song().first(14)); }, player_cut_short,
         "is cut short"},
        {"a tempo of 0",
         [](const fs::path&) {
             // A copy, because the embedded song is read-only.
             std::vector<std::uint8_t> stopped(embedded_song().begin(), embedded_song().end());
             // The start of a MIDI tempo event; the three bytes after it are the microseconds for
             // a quarter note, set to 0 below.
             const std::uint8_t tempo[] = {0xff, 0x51, 0x03};
             const auto at =
                 std::search(stopped.begin(), stopped.end(), std::begin(tempo), std::end(tempo));
             // Ends this lambda if no tempo was found, before the fill could write past the
             // vector.
             ASSERT_NE(at, stopped.end());
             std::fill(at + 3, at + 6, std::uint8_t{0});
             write_file("~.MID", stopped);
         },
         player_not_a_song, "a tempo of 0"},
        {"too large for a song",
         [](const fs::path&) {
             std::ofstream("~.MID").flush();
             // Grows the empty file to one byte over the limit without writing any data.
             fs::resize_file("~.MID", max_song_bytes + 1);
         },
         player_too_large, "larger than"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        // Clears what the case before left, be it a file, folder, FIFO or link. A link is removed
        // itself, not its target, and having nothing to remove on the first pass is no error.
        fs::remove_all("~.MID", ignored);
        c.prepare(outside);
        SilentSongSink sink;
        std::string why;
        EXPECT_EQ(run_with_tail(tail_of("-TSR ~.MID"), dir.drive(), sink, why), c.code) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        // A refused song must not reach the sink, not even in part.
        EXPECT_TRUE(sink.song().empty()) << c.what;
    }
    // The link's target was read by nobody and is as it was.
    std::ifstream target(outside / "real.mid", std::ios::binary);
    const std::vector<std::uint8_t> kept{std::istreambuf_iterator<char>(target),
                                         std::istreambuf_iterator<char>()};
    EXPECT_TRUE(std::equal(song.begin(), song.end(), kept.begin(), kept.end()));
}

TEST(ResidentPlayer, ReportsASinkThatCannotPlay) {
    InTempDir dir;
    write_song("~.MID");
    RefusingSink sink;
    std::string why;
    // Tail and song are both good here, so the sink's refusal is the only thing that can fail.
    EXPECT_EQ(run_with_tail(tail_of("-TSR ~.MID"), dir.drive(), sink, why), player_no_device);
    // The sink's own words come through unchanged.
    EXPECT_EQ(why, "no audio device");
}

// The DOS host starts the player for the intro. A quiet host keeps the failure off stderr (the
// export's second run, whose first has said it) and answers the intro exactly as any host.
TEST(ResidentPlayer, TheDosHostTellsAFailureUnlessQuiet) {
    struct Case {
        const char* song_file;  // written before the start, or nullptr
        // As DOS reports it, the high byte tells how the program ended and the low byte is its
        // exit code. 0x0300 is a program that stayed resident with code 0; a failed player ends
        // normally, leaving just its code.
        std::uint16_t return_code;
    };
    for (const bool quiet : {false, true}) {
        for (const Case c : {Case{"~.MID", 0x0300}, Case{nullptr, player_no_file}}) {
            // A new folder, sink and host for each of the four combinations, so no song or return
            // code carries over.
            InTempDir dir;
            if (c.song_file != nullptr) {
                write_song(c.song_file);
            }
            SilentSongSink sink;
            PcSetup setup;
            // The setup only points at the drive; dir is declared before the host and so outlives
            // it.
            setup.drive = &dir.drive();
            setup.quiet = quiet;
            EmulatedPc host(sink, setup);
            const std::vector<std::uint8_t> tail = tail_of("-TSR ~.MID");
            ExecBlock block;
            block.command_tail = tail.data();
            ::testing::internal::CaptureStderr();
            const bool loaded = host.load_and_execute(resident_player_path, block);
            const std::string said = ::testing::internal::GetCapturedStderr();
            const bool failed = c.song_file == nullptr;
            // Loading succeeds even with no song: the player was started, and its failure shows
            // only in the return code.
            EXPECT_TRUE(loaded);
            EXPECT_EQ(host.child_return_code(), c.return_code) << "quiet " << quiet;
            // An equality of two truths: the message must appear when a start failed on a host
            // that isn't quiet, and must be absent in the other three combinations.
            EXPECT_EQ(said.find("luminax: no music: ") != std::string::npos, failed && !quiet)
                << "quiet " << quiet << ": " << said;
            // The host starts the player's path and refuses this other program.
            EXPECT_FALSE(host.load_and_execute("C:\\OTHER.EXE", block));
        }
    }
}

}  // namespace
}  // namespace luminax
