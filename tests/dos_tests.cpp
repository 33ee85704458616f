// The DOS program: its build guards, its runs in the emulated PC of tools/dos_harness (frame
// logs equal to the headless program's, the song handed to the player, the error card, no
// stray write) and a whole run in DOSBox.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "drawing/font.h"
#include "platform/outputs/frame_log.h"
#include "platform/pc/midi_file.h"
#include "platform/pc/vga_timing.h"
#include "platform/player_exit_codes.h"
#include "run_program.h"
#include "temp_folder.h"

#if defined(LUMINAX_DOS_HARNESS)

namespace luminax {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

// A whole emulated run takes minutes (the emulator stores bytes slowly), several times the
// usual process limit on a loaded machine.
constexpr std::chrono::seconds emulated_run_limit{1500};

testing::Finished run(const std::vector<std::string>& argv, const fs::path& folder,
                      std::chrono::seconds limit = testing::process_limit,
                      const std::map<std::string, std::optional<std::string>>& env = {}) {
    const testing::TempFolder output;
    testing::Launch launch;
    launch.argv = argv;
    launch.folder = folder;
    launch.environment_changes = env;
    launch.stdout_file = output.path() / "stdout";
    launch.stderr_file = output.path() / "stderr";
    testing::Process process(launch);
    std::optional<int> status = process.wait_for(limit);
    if (!status) {
        ADD_FAILURE() << argv.at(0) << " was still running after " << limit.count() << " s";
        process.kill_and_reap();
    }
    testing::Finished finished;
    finished.code = status ? testing::exit_code_of(*status) : -1;
    finished.out = read_file(output.path() / "stdout");
    finished.err = read_file(output.path() / "stderr");
    return finished;
}

std::vector<std::string> harness(std::vector<std::string> args) {
    args.insert(args.begin(), {LUMINAX_DOS_HARNESS, LUMINAX_DOS_COM});
    return args;
}

std::string fixture(const char* name) {
    return read_file(fs::path(LUMINAX_SOURCE_DIR) / "tests" / "fixtures" / name);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::uint32_t layout_figure(const std::string& name) {
    std::ifstream in(LUMINAX_DOS_LAYOUT);
    std::string key;
    std::uint32_t value = 0;
    while (in >> key >> value) {
        if (key == name) {
            return value;
        }
    }
    ADD_FAILURE() << "no " << name << " in " << LUMINAX_DOS_LAYOUT;
    return 0;
}

class DosRun : public ::testing::Test {
protected:
    testing::TempFolder folder;
    const fs::path dir = folder.path();

    // The native program's error-card run with Escape held, into `log`: "~.MID" cannot be
    // created, as a folder drive never opens a file that is there.
    void native_card_run(std::string& log) {
        const fs::path drive = dir / "native";
        fs::create_directory(drive);
        std::ofstream(drive / "~.MID") << "a user's file";
        const testing::Finished native =
            testing::run_luminax({"--headless", "--keys", "1:01", "--dos-dir", drive.string(),
                                  "--frame-log", (dir / "native.log").string()},
                                 dir);
        ASSERT_EQ(native.code, 0) << native.err;
        log = read_file(dir / "native.log");
        ASSERT_NE(log, fixture("headless-escape-held.log")) << "the error card is shown";
    }
};

// The Escape-held run: the golden frame log, every DOS request the intro makes in its order
// and with its arguments, the song read back whole by the player, the file gone at the end.
TEST_F(DosRun, EscapeHeldRunMatchesTheGoldenLogAndHandsTheSongOver) {
    const fs::path drive = dir / "c";
    fs::create_directory(drive);
    const testing::Finished finished =
        run(harness({"--keys", "1:01", "--frame-log", "run.log", "--trace", "dos.trace", "--layout",
                     LUMINAX_DOS_LAYOUT, "--dir", drive.string()}),
            dir);
    ASSERT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(read_file(dir / "run.log") == fixture("headless-escape-held.log"));

    const std::string song = read_file(LUMINAX_SONG_FILE);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x",
                  crc32_of(reinterpret_cast<const std::uint8_t*>(song.data()), song.size()));
    // The handle is the drive's; the write and the close use the one the create gave.
    const std::vector<std::string> trace = lines_of(read_file(dir / "dos.trace"));
    ASSERT_GT(trace.size(), 6u);
    const std::string handle = trace[6].substr(trace[6].rfind(' ') + 1);
    // The harness's DOS puts each block right after the last one and its memory control
    // block, from the end of the kept block of the program at segment 0800h on.
    const std::uint32_t kept = layout_figure("kept_paragraphs");
    auto segment_after = [](std::uint32_t segment, std::uint32_t paragraphs) {
        return segment + paragraphs + 1;
    };
    auto hex = [](std::uint32_t segment) {
        char text[8];
        std::snprintf(text, sizeof text, "%04x", segment);
        return std::string(text);
    };
    const std::uint32_t texture = segment_after(0x0800, kept);
    const std::uint32_t background = segment_after(texture, 1100);
    const std::uint32_t work = segment_after(background, 4100);
    const std::uint32_t light = segment_after(work, 4100);
    const std::vector<std::string> expected = {
        "4a " + std::to_string(kept),
        "48 1100 " + hex(texture),
        "48 4100 " + hex(background),
        "48 4100 " + hex(work),
        "48 4100 " + hex(light),
        "int10 0013",
        "3c ~.MID 0 " + handle,
        "40 " + handle + " " + std::to_string(song.size()) + " ok",
        "3e " + handle + " ok",
        "4b00 C:\\ULTRASND\\PLAYMIDI.EXE env 07f0 tail 0a2d545352207e2e4d494400 fcb 0000:0000 "
        "0000:0000 -> exit 0 song " +
            std::to_string(song.size()) + " " + crc,
        "4d 0300",
        "41 ~.MID",
    };
    EXPECT_EQ(trace, expected);
    EXPECT_TRUE(fs::is_empty(drive)) << "~.MID is deleted at the end";

    // The stack the intro used, of its 500 bytes.
    unsigned used = 0, size = 0;
    const std::size_t figure = finished.out.find("stack ");
    ASSERT_NE(figure, std::string::npos) << finished.out;
    ASSERT_EQ(std::sscanf(finished.out.c_str() + figure, "stack %u of %u bytes", &used, &size), 2)
        << finished.out;
    EXPECT_EQ(size, 500u);
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, size);
}

// Every way the song can fail to reach a player gives the native program's error-card run.
TEST_F(DosRun, ErrorCardWhenThePlayerIsMissingCannotBeLoadedOrFails) {
    std::string card_run;
    ASSERT_NO_FATAL_FAILURE(native_card_run(card_run));

    struct Case {
        const char* player;
        bool file_there;
        const char* exec_result;  // how the trace tells the load, empty: no load
    };
    for (const Case& c :
         {Case{"missing", false, "-> not found"}, Case{"unloadable", false, "-> not enough memory"},
          Case{"fails", false, "-> exit 6"}, Case{"ok", true, ""}}) {
        SCOPED_TRACE(c.player);
        const fs::path drive = dir / (std::string("c-") + c.player);
        fs::create_directory(drive);
        if (c.file_there) {
            std::ofstream(drive / "~.MID") << "a user's file";
        }
        const testing::Finished finished =
            run(harness({"--keys", "1:01", "--player", c.player, "--frame-log", "card.log",
                         "--trace", "card.trace", "--dir", drive.string()}),
                dir);
        ASSERT_EQ(finished.code, 0) << finished.err;
        EXPECT_TRUE(read_file(dir / "card.log") == card_run);
        const std::string trace = read_file(dir / "card.trace");
        if (c.file_there) {
            EXPECT_NE(trace.find("3c ~.MID 0 failed"), std::string::npos) << trace;
            EXPECT_EQ(trace.find("\n40 "), std::string::npos) << "no write after a failed create";
            EXPECT_EQ(trace.find("\n4b00 "), std::string::npos) << "no load";
            EXPECT_EQ(read_file(drive / "~.MID"), "a user's file");
        } else {
            EXPECT_NE(trace.find(c.exec_result), std::string::npos) << trace;
            // The return code is asked for after a failed load too.
            EXPECT_NE(trace.find("\n4d "), std::string::npos) << trace;
            EXPECT_TRUE(fs::is_empty(drive)) << "~.MID is deleted at the end";
        }
    }
}

// Our resident player, run by the intro where no MPU-401 answers: it ends with a non-zero
// code, leaves nothing resident, and the intro shows its card.
TEST_F(DosRun, ErrorCardWhenOurPlayerFindsNoMpu401) {
    std::string card_run;
    ASSERT_NO_FATAL_FAILURE(native_card_run(card_run));
    const testing::Finished finished =
        run(harness({"--keys", "1:01", "--player-program", LUMINAX_DOS_PLAYER, "--no-mpu",
                     "--frame-log", "card.log", "--trace", "card.trace"}),
            dir);
    ASSERT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(read_file(dir / "card.log") == card_run);
    const std::string trace = read_file(dir / "card.trace");
    EXPECT_NE(trace.find("4c 6 (child)\n4d 0006\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("\n25 0008"), std::string::npos) << "the timer is never hooked";
    EXPECT_EQ(trace.find("\n31 "), std::string::npos) << "nothing stays resident";
}

// The song with an unknown chunk after it (which a player skips), `bytes` long in all.
std::string song_padded_to(const std::string& song, std::size_t bytes) {
    const std::size_t data = bytes - song.size() - 8;
    std::string chunk = "JUNK";
    for (const int shift : {24, 16, 8, 0}) {
        chunk.push_back(static_cast<char>(data >> shift & 0xff));
    }
    return song + chunk + std::string(data, '\0');
}

// Where the song's first track chunk ends: the song cut there is whole up to a chunk's end.
std::size_t first_track_end(const std::string& song) {
    std::size_t length = 0;
    for (std::size_t i = 18; i < 22; ++i) {
        length = length << 8 | static_cast<unsigned char>(song.at(i));
    }
    return 22 + length;
}

// The player on its own, as at a DOS prompt: every failure ends with the exit code of its
// cause (one cause, one code, as the native stand-in gives them) and one line, and leaves
// the timer alone and nothing resident.
TEST_F(DosRun, PlayerFailuresEndWithTheirCodeAndOneLine) {
    const std::string song = read_file(LUMINAX_SONG_FILE);
    std::ofstream(dir / "SONG.MID", std::ios::binary) << song;
    std::ofstream(dir / "CUT.MID", std::ios::binary) << song.substr(0, song.size() / 2);
    // After its first track, whole: the header declares more.
    std::ofstream(dir / "ONE.MID", std::ios::binary) << song.substr(0, first_track_end(song));
    std::ofstream(dir / "TEXT.MID") << "not a song";
    std::ofstream(dir / "BIG.MID", std::ios::binary) << song_padded_to(song, 32769);
    std::string stopped = song;
    const std::size_t tempo = stopped.find("\xff\x51\x03");
    ASSERT_NE(tempo, std::string::npos);
    stopped.replace(tempo + 3, 3, std::string(3, '\0'));
    std::ofstream(dir / "STOPPED.MID", std::ios::binary) << stopped;
    const char* const usage = "PLAYMIDI: usage: PLAYMIDI -TSR FILE or PLAYMIDI -U";
    struct Case {
        const char* tail;
        bool mpu;
        int code;
        const char* line;
    };
    for (const Case& c : {
             Case{"-TSR NONE.MID", true, player_no_file, "PLAYMIDI: cannot open the song file."},
             Case{"-TSR TEXT.MID", true, player_not_a_song,
                  "PLAYMIDI: the song is not a Standard MIDI File."},
             Case{"-TSR STOPPED.MID", true, player_not_a_song,
                  "PLAYMIDI: the song sets a tempo of 0."},
             Case{"-TSR CUT.MID", true, player_cut_short, "PLAYMIDI: the song is cut short."},
             Case{"-TSR ONE.MID", true, player_cut_short, "PLAYMIDI: the song is cut short."},
             Case{"-TSR BIG.MID", true, player_too_large,
                  "PLAYMIDI: the song is larger than 32 KB."},
             Case{"-TSR SONG.MID", false, player_no_device,
                  "PLAYMIDI: no MPU-401 answers at port 330h."},
             Case{"-TSR", true, player_bad_arguments, usage},
             Case{"/q SONG.MID", true, player_bad_arguments, usage},
             Case{"-U", true, player_none_resident, "PLAYMIDI: no resident copy to remove."},
         }) {
        SCOPED_TRACE(c.tail);
        std::vector<std::string> args = {
            LUMINAX_DOS_HARNESS, LUMINAX_DOS_PLAYER, "--tail", c.tail, "--dir",
            dir.string(),        "--trace",          "p.trace"};
        if (!c.mpu) {
            args.push_back("--no-mpu");
        }
        const testing::Finished finished = run(args, dir);
        EXPECT_EQ(finished.code, 3) << "ended through DOS: " << finished.err;
        EXPECT_NE(finished.out.find("exit " + std::to_string(c.code) + "\n"), std::string::npos)
            << finished.out;
        EXPECT_EQ(finished.err, std::string(c.line) + "\r\n");
        const std::string trace = read_file(dir / "p.trace");
        EXPECT_EQ(trace.find("25 0008"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("31 "), std::string::npos) << trace;
    }
    // A song that fills the 32 KB buffer exactly is the whole song: it plays.
    std::ofstream(dir / "FULL.MID", std::ios::binary) << song_padded_to(song, 32768);
    const testing::Finished full =
        run({LUMINAX_DOS_HARNESS, LUMINAX_DOS_PLAYER, "--tail", "-TSR FULL.MID", "--dir",
             dir.string(), "--trace", "p.trace"},
            dir);
    EXPECT_EQ(full.code, 3) << "ended through DOS: " << full.err;
    EXPECT_NE(full.out.find("exit 0 resident\n"), std::string::npos) << full.out;
    EXPECT_EQ(full.err, "");
}

// The build that reads its glyphs from the ROM at F000:FA6E draws what the ROM holds: with
// the intro's own glyphs there, the golden run; with the glyphs inverted, another picture,
// which the build with its font compiled in does not show.
TEST_F(DosRun, TheRomFontBuildDrawsTheRomsGlyphs) {
    std::string own(reinterpret_cast<const char*>(font_8x8), 128 * 8);
    std::string changed = own;
    for (std::size_t at = ' ' * 8; at < changed.size(); ++at) {
        changed[at] = static_cast<char>(~changed[at]);
    }
    std::ofstream(dir / "own.fnt", std::ios::binary) << own;
    std::ofstream(dir / "changed.fnt", std::ios::binary) << changed;
    const std::string golden = fixture("headless-escape-held.log");
    struct Case {
        const char* program;
        const char* rom;
        bool golden;
    };
    for (const Case& c : {Case{LUMINAX_DOS_ROM_FONT_COM, "own.fnt", true},
                          Case{LUMINAX_DOS_ROM_FONT_COM, "changed.fnt", false},
                          Case{LUMINAX_DOS_COM, "changed.fnt", true}}) {
        SCOPED_TRACE(std::string(c.program) + " " + c.rom);
        fs::remove(dir / "run.log");
        const testing::Finished finished =
            run({LUMINAX_DOS_HARNESS, c.program, "--keys", "1:01", "--rom-font",
                 (dir / c.rom).string(), "--frame-log", "run.log"},
                dir);
        ASSERT_EQ(finished.code, 0) << finished.err;
        const std::string log = read_file(dir / "run.log");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log == golden, c.golden);
        EXPECT_EQ(lines_of(log).size(), lines_of(golden).size()) << "the same run, drawn";
    }
}

// What the harness says of the PC after a program or a wait at the prompt.
struct PcState {
    unsigned long long retrace = 0;
    unsigned ticks = 0;
    std::string timer;
    unsigned long long pit = 0;
    std::string resident;
};

PcState state_after(const std::string& out, const std::string& when) {
    PcState state;
    const std::size_t at = out.find(when + ": ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << when << "\" in " << out;
        return state;
    }
    char timer[16] = {};
    char resident[64] = {};
    const std::string line = out.substr(at + when.size() + 2, out.find('\n', at) - at);
    if (std::sscanf(line.c_str(),
                    "retrace %llu, bios ticks %u, timer %15[^,], pit %llu, resident %63[^\n]",
                    &state.retrace, &state.ticks, timer, &state.pit, resident) != 5) {
        ADD_FAILURE() << "cannot read " << line;
    }
    state.timer = timer;
    state.resident = resident;
    return state;
}

// At a DOS prompt: the player made resident, started again while it is, then removed with
// -U. The second copy refuses and leaves nothing; -U gives the BIOS its timer vector and
// rate back, frees the resident block and stops the music, and the BIOS tick then goes on
// at 18.2 Hz.
TEST_F(DosRun, PlayerRemovesItsResidentCopyWithU) {
    std::ofstream(dir / "SONG.MID", std::ios::binary) << read_file(LUMINAX_SONG_FILE);
    const std::uint64_t wait = 1000;  // retraces at the prompt after each program
    const testing::Finished finished =
        run({LUMINAX_DOS_HARNESS, LUMINAX_DOS_PLAYER, "--tail", "-TSR SONG.MID", "--then",
             "-TSR SONG.MID", "--then", "-U", "--idle", std::to_string(wait), "--dir", dir.string(),
             "--trace", "p.trace", "--midi-log", "midi.log"},
            dir);
    ASSERT_EQ(finished.code, 3) << "ended through DOS: " << finished.err;
    EXPECT_NE(finished.out.find("run 1 exit 0 resident\nafter run 1: "), std::string::npos)
        << finished.out;
    EXPECT_NE(finished.out.find("run 2 exit " + std::to_string(player_resident_already) + "\n"),
              std::string::npos)
        << finished.out;
    EXPECT_NE(finished.out.find("run 3 exit 0\n"), std::string::npos) << finished.out;
    EXPECT_EQ(finished.err,
              "PLAYMIDI: a copy is resident already (PLAYMIDI -U).\r\nPLAYMIDI: removed.\r\n");

    const std::string bios_timer = "f000:0010";
    const PcState resident = state_after(finished.out, "after run 1");
    EXPECT_NE(resident.timer, bios_timer);
    EXPECT_EQ(resident.resident.substr(0, 5), "0800+") << resident.resident;
    // The second copy changed nothing: the first one still plays, alone.
    const PcState refused = state_after(finished.out, "after run 2");
    EXPECT_EQ(refused.timer, resident.timer);
    EXPECT_EQ(refused.pit, 1024u);
    EXPECT_EQ(refused.resident, resident.resident);
    EXPECT_EQ(refused.ticks, vga::ticks_at_retrace(wait)) << "18.2 Hz while resident";

    const PcState removed = state_after(finished.out, "after run 3");
    EXPECT_EQ(removed.timer, bios_timer);
    EXPECT_EQ(removed.pit, 65536u);
    EXPECT_EQ(removed.resident, "none") << "the memory chain as before the first run";
    const PcState later = state_after(finished.out, "at the prompt");  // the first wait's
    EXPECT_EQ(later.retrace, wait);
    const std::size_t last = finished.out.rfind("at the prompt: ");
    const PcState after = state_after(finished.out.substr(last), "at the prompt");
    EXPECT_EQ(after.retrace, removed.retrace + wait);
    EXPECT_EQ(after.timer, bios_timer);
    // The BIOS counts whole periods of 65,536 PIT counts in the wait; -U starts a new period,
    // so the count may fall one short of the clock's own.
    const std::uint64_t expected =
        vga::ticks_at_retrace(after.retrace) - vga::ticks_at_retrace(removed.retrace);
    const unsigned counted = after.ticks - removed.ticks;
    EXPECT_GE(counted + 1, expected);
    EXPECT_LE(counted, expected + 1);

    const std::string trace = read_file(dir / "p.trace");
    EXPECT_NE(trace.find("\n25 0008 f000:0010\n49 0800 freed\n4c 0\n"), std::string::npos) << trace;

    // Music while resident, none after -U: the notes-off it sends at once are the last bytes.
    const std::uint64_t removed_us =
        removed.retrace * vga::dots_per_frame * 1000000 / vga::dot_clock_hz;
    std::istringstream lines(read_file(dir / "midi.log"));
    std::uint64_t us = 0;
    std::string byte;
    std::size_t before = 0;
    std::uint64_t latest = 0;
    while (lines >> us >> byte) {
        before += us < removed_us - 1000 ? 1 : 0;
        latest = std::max(latest, us);
    }
    EXPECT_GT(before, 100u) << "the song played while resident";
    EXPECT_LE(latest, removed_us + 1) << "a byte after the copy was removed";
}

#if defined(LUMINAX_DOS_LONG_RUNS)
// Key scripts with presses, releases and holds: the frame log of the native program.
TEST_F(DosRun, KeyScriptsMatchTheNativeProgram) {
    for (const char* keys : {"150:01,152:81,1800:01", "700:01,2200:81,3000:01"}) {
        SCOPED_TRACE(keys);
        const testing::Finished native = testing::run_luminax(
            {"--headless", "--keys", keys, "--frame-log", (dir / "native.log").string(), "-y"},
            dir);
        ASSERT_EQ(native.code, 0) << native.err;
        const testing::Finished finished =
            run(harness({"--keys", keys, "--frame-log", "dos.log"}), dir, emulated_run_limit);
        ASSERT_EQ(finished.code, 0) << finished.err;
        const std::string expected = read_file(dir / "native.log");
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(read_file(dir / "dos.log") == expected);
    }
}

// A channel message as the MPU-401 got it, at its time in microseconds.
struct Sent {
    std::uint64_t us;
    std::vector<std::uint8_t> bytes;
};

// The whole run with our player resident: the golden frame log (the BIOS tick keeps its
// 18.2 Hz and its phase), and the MIDI bytes on the wire are the song's events, each with
// its own status byte, at the song's tempo within one period of the player's timer.
TEST_F(DosRun, ThePlayerPlaysTheSongBesideTheIntroAndChangesNoFrame) {
    const testing::Finished finished =
        run(harness({"--player-program", LUMINAX_DOS_PLAYER, "--frame-log", "run.log", "--midi-log",
                     "midi.log"}),
            dir, emulated_run_limit);
    ASSERT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(read_file(dir / "run.log") == fixture("headless-default.log"));
    const std::uint64_t end_retrace = 6002;
    EXPECT_NE(finished.out.find("bios ticks " + std::to_string(vga::ticks_at_retrace(end_retrace)) +
                                "\n"),
              std::string::npos)
        << finished.out;

    // The wire, message by message, per channel.
    std::map<int, std::vector<Sent>> wire;
    std::istringstream lines(read_file(dir / "midi.log"));
    std::uint64_t us = 0;
    unsigned byte = 0;
    std::vector<Sent>* last = nullptr;
    while (lines >> us >> std::hex >> byte >> std::dec) {
        if (byte >= 0x80) {
            last = &wire[static_cast<int>(byte & 0x0f)];
            last->push_back({us, {}});
        }
        ASSERT_NE(last, nullptr) << "data before a status byte";
        last->back().bytes.push_back(static_cast<std::uint8_t>(byte));
    }

    // The song as the native reader has it, in microseconds at its tempo.
    const std::string song = read_file(LUMINAX_SONG_FILE);
    std::string error;
    const auto file =
        parse_midi_file({reinterpret_cast<const std::uint8_t*>(song.data()), song.size()}, error);
    ASSERT_TRUE(file) << error;
    std::uint32_t tempo = 500000;
    for (const MidiEvent& e : file->tracks[0].events) {
        if (e.is_meta(midi_meta_tempo)) {
            tempo = static_cast<std::uint32_t>(e.data[0] << 16 | e.data[1] << 8 | e.data[2]);
        }
    }
    std::map<int, std::vector<Sent>> song_events;
    for (const MidiTrack& track : file->tracks) {
        for (const MidiEvent& e : track.events) {
            if (e.is_channel_message()) {
                Sent sent{std::uint64_t{e.tick} * tempo / file->division, {e.status}};
                sent.bytes.insert(sent.bytes.end(), e.data.begin(), e.data.end());
                song_events[e.channel()].push_back(sent);
            }
        }
    }
    ASSERT_FALSE(wire.empty());
    std::uint64_t first = UINT64_MAX;
    for (const auto& [channel, sent] : wire) {
        first = std::min(first, sent.front().us);
    }
    // The player's timer: 1,024 PIT counts.
    const auto period_us = static_cast<std::int64_t>(1024 * 1000000 / vga::pit_hz + 1);
    ASSERT_EQ(wire.size(), song_events.size());
    for (const auto& [channel, expected] : song_events) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const std::vector<Sent>& got = wire[channel];
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].bytes, expected[i].bytes) << "message " << i;
            const auto late = static_cast<std::int64_t>(got[i].us - first) -
                              static_cast<std::int64_t>(expected[i].us);
            ASSERT_LE(std::abs(late), period_us) << "message " << i;
        }
    }
}

// The default run: the golden frame log, and its screens the native program's byte for byte,
// as the pictures of docs/dos.md show them.
TEST_F(DosRun, DefaultRunMatchesTheGoldenLogAndTheNativeScreens) {
    const std::string shots = "1,2300,5672";
    fs::create_directory(dir / "dos");
    fs::create_directory(dir / "native");
    const testing::Finished finished =
        run(harness({"--frame-log", "run.log", "--layout", LUMINAX_DOS_LAYOUT, "--shot", shots,
                     "--shot-dir", (dir / "dos").string()}),
            dir, emulated_run_limit);
    ASSERT_EQ(finished.code, 0) << finished.err;
    EXPECT_TRUE(read_file(dir / "run.log") == fixture("headless-default.log"));
    std::printf("%s", finished.out.c_str());  // the stack figure, for the record

    const testing::Finished native = testing::run_luminax(
        {"--headless", "--shot", shots, "--shot-dir", (dir / "native").string()}, dir);
    ASSERT_EQ(native.code, 0) << native.err;
    for (const auto& [presentation, picture] :
         {std::pair{"1", "prompt.png"}, std::pair{"2300", "quad.png"},
          std::pair{"5672", "reset.png"}}) {
        SCOPED_TRACE(picture);
        const std::string name = std::string("frame-") + presentation + ".png";
        const std::string screen = read_file(dir / "dos" / name);
        ASSERT_FALSE(screen.empty());
        EXPECT_TRUE(screen == read_file(dir / "native" / name));
        EXPECT_TRUE(screen == read_file(fs::path(LUMINAX_SOURCE_DIR) / "docs" / "dos" / picture));
    }
}
#endif

// A program that writes outside the memory it kept is caught, wherever the byte goes.
TEST_F(DosRun, AWriteOutsideTheProgramsMemoryIsReported) {
    const unsigned char program[] = {
        0xbb, 0x00, 0x10,                    // mov bx, 1000h: keep 64 KB
        0xb4, 0x4a,                          // mov ah, 4Ah
        0xcd, 0x21,                          // int 21h
        0xb8, 0x00, 0x90,                    // mov ax, 9000h
        0x8e, 0xc0,                          // mov es, ax
        0x26, 0xc6, 0x06, 0x10, 0x00, 0x55,  // mov byte [es:10h], 55h
        0xea, 0xf0, 0xff, 0x00, 0xf0,        // jmp far F000:FFF0
    };
    std::ofstream(dir / "STRAY.COM", std::ios::binary)
        .write(reinterpret_cast<const char*>(program), sizeof program);
    const testing::Finished finished =
        run({LUMINAX_DOS_HARNESS, (dir / "STRAY.COM").string()}, dir);
    EXPECT_EQ(finished.code, 1);
    EXPECT_NE(
        finished.err.find("1 bytes written outside the program's memory, the first at 90010h"),
        std::string::npos)
        << finished.err;
}

// The guards reject what would break on a far block or on a 386, and the layouts that do
// not fit the segment; they pass the fixed forms.
TEST(DosGuards, RejectPlantedInstructionsAndLayouts) {
    struct Case {
        const char* code;
        const char* failure;  // empty: passes
    };
    const Case cases[] = {
        {"rep movsb", "a bare 16-bit string instruction"},
        {"rep stosw", "a bare 16-bit string instruction"},
        {"lodsb", "a bare 16-bit string instruction"},
        {"addr32 rep movsb\naddr32 rep stosl", ""},
        {"bswap %eax", "an instruction later than the 386"},
        {"xadd %ax, %bx", "an instruction later than the 386"},
        {"cmpxchg %bx, %cx", "an instruction later than the 386"},
        {"cpuid", "an instruction later than the 386"},
        {"cmove %ax, %bx", "an instruction later than the 386"},
        {"movl %cr0, %eax\nmovzwl %sp, %esp\nshld $4, %eax, %ebx", ""},
        {".fill 64000, 1, 0x90", "not under 64,000"},
        {".bss\n.skip 65200", "lies outside the segment"},
    };
    testing::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const fs::path source = folder.path() / "planted.S";
        std::ofstream(source) << ".code16\n.section .startup, \"ax\"\n.globl _start\n_start:\n"
                              << c.code << "\n.text\nljmp $0xf000, $0xfff0\n"
                              << ".section .note.GNU-stack, \"\", @progbits\n";
        const fs::path elf = folder.path() / "planted.elf";
        const fs::path com = folder.path() / "planted.com";
        testing::Finished built =
            run({"gcc", "-m16", "-march=i386", "-nostdlib", "-static", "-no-pie",
                 "-Wl,--build-id=none", "-Wl,--no-warn-rwx-segments", "-T",
                 LUMINAX_DOS_LINKER_SCRIPT, source.string(), "-o", elf.string()},
                folder.path());
        ASSERT_EQ(built.code, 0) << built.err;
        built = run({"objcopy", "-O", "binary", elf.string(), com.string()}, folder.path());
        ASSERT_EQ(built.code, 0) << built.err;
        const testing::Finished checked = run(
            {"cmake", "-DELF=" + elf.string(), "-DCOM=" + com.string(), "-P", LUMINAX_DOS_GUARDS},
            folder.path());
        const std::string said = checked.out + checked.err;
        if (*c.failure == 0) {
            EXPECT_EQ(checked.code, 0) << said;
        } else {
            EXPECT_NE(checked.code, 0) << said;
            EXPECT_NE(said.find(c.failure), std::string::npos) << said;
            EXPECT_FALSE(fs::exists(elf)) << "a failed program is removed, to be linked again";
        }
    }
}

#if defined(LUMINAX_DOS_LONG_RUNS)
// DOSBox runs the intro from a C: drive to its end, with our player resident on DOSBox's
// MPU-401 as scripts/dos.sh sets it up: the intro deletes "~.MID" and jumps to the reset
// entry, at which DOSBox quits.
TEST(DosBox, RunsTheProgramWithItsPlayerToItsEnd) {
    if (testing::find_program("dosbox").empty()) {
        GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
    }
    testing::TempFolder drive;
    testing::TempFolder home;
    fs::copy_file(LUMINAX_DOS_COM, drive.path() / "LUMINAX.COM");
    fs::create_directory(drive.path() / "ULTRASND");
    fs::copy_file(LUMINAX_DOS_PLAYER, drive.path() / "ULTRASND" / "PLAYMIDI.EXE");
    std::ofstream(home.path() / "dosbox.conf") << "[midi]\nmpu401=uart\nmididevice=none\n";
    const testing::Finished finished =
        run({"dosbox", "-conf", (home.path() / "dosbox.conf").string(), "-noconsole", "-c",
             "mount c \"" + drive.path().string() + "\"", "-c", "c:", "-c", "LUMINAX.COM", "-c",
             "exit"},
            drive.path(), testing::process_limit,
            {{"SDL_VIDEODRIVER", "dummy"},
             {"SDL_AUDIODRIVER", "dummy"},
             {"HOME", home.path().string()}});
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_NE(finished.out.find("Reboot requested"), std::string::npos) << finished.out;
    EXPECT_EQ(drive.names(), (std::vector<std::string>{"LUMINAX.COM", "ULTRASND"}))
        << "~.MID was deleted";
}
#endif

}  // namespace
}  // namespace luminax

#endif
