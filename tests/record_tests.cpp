// luminax --record: the real program and the real ffmpeg. A short run (Escape held from the
// first retrace: 8 presentations, over at retrace 12) is exported and decoded again, and
// checked against the PNG shots and the frame log of the same run headless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/export/export_frames.h"
#include "platform/export/export_sound.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// Appended to a command line to end the run early. The two counts below are this run's known
// outcome, so they must change together with it.
constexpr const char* short_run = "--keys 1:01";
// Fewer than the retraces: some pictures stay on screen for more than one retrace, which is why
// the video's frames can't be matched one to one with the shots.
constexpr int short_run_presentations = 8;
constexpr int short_run_retraces = 12;

using testing::read_file;

// Every test gets a fixture with its own temporary folder, and programs are started with that
// folder as their working directory, so file names in the tests are relative to it. What a program
// printed lives in two members that the next run overwrites.
class RecordRun : public ::testing::Test {
protected:
    using Environment = std::map<std::string, std::optional<std::string>>;
    // Runs a program in the folder; returns its exit status and keeps what it said.
    int run(const std::vector<std::string>& argv, const Environment& environment = {}) {
        testing::Launch launch;
        launch.argv = argv;
        launch.folder = dir;
        launch.environment_changes = environment;
        // The captured output goes beside the folder, not into it, so that files() lists only what
        // the program under test left there.
        launch.stdout_file = dir.string() + "-stdout.txt";
        launch.stderr_file = dir.string() + "-stderr.txt";
        const std::optional<int> status = testing::Process(launch).wait();
        stderr_text = read_file(launch.stderr_file);
        stdout_text = read_file(launch.stdout_file);
        fs::remove(launch.stdout_file);
        fs::remove(launch.stderr_file);
        // A wait that gives no status becomes -1, which matches none of the exit codes the tests
        // expect.
        return status ? testing::exit_code_of(*status) : -1;
    }
    int luminax(const std::string& args, const Environment& environment = {}) {
        std::vector<std::string> argv{LUMINAX_BINARY};
        // The arguments are split into words and handed over directly, with no shell in between.
        for (const std::string& word : testing::words_of(args))
            argv.push_back(word);
        return run(argv, environment);
    }
    // The file decoded by ffmpeg to raw bytes: rgb24 pictures, or the sound as 32-bit floats
    // in this machine's byte order, as the export hands them to the encoder.
    std::string decode(const std::string& file, const std::string& what) {
        // The name is relative because ffmpeg works inside the folder; this process doesn't, so
        // reading and removing need dir in front.
        const std::string out = file + ".raw";
        // Any word but "sound" selects the pictures. Passthrough keeps ffmpeg from repeating or
        // dropping frames to even out the rate, so the size of the result counts the frames really
        // stored.
        const std::string args =
            what == "sound"
                ? std::string("-map 0:a -f ") + sound_sample_format
                : std::string("-map 0:v -f rawvideo -pix_fmt rgb24 -fps_mode passthrough");
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file};
        for (const std::string& word : testing::words_of(args))
            argv.push_back(word);
        argv.push_back(out);
        // This run replaces stdout_text and stderr_text, so a test must check what luminax said
        // before it decodes anything. EXPECT is used because ASSERT can't stand in a function that
        // returns a value.
        EXPECT_EQ(run(argv), 0) << stderr_text;
        std::string bytes = read_file(dir / out);
        // The raw copy is removed at once; otherwise it would turn up in the exact listings made
        // with files().
        fs::remove(dir / out);
        return bytes;
    }
    // Asks ffprobe for one stream's properties as plain key=value lines and returns them as a map.
    // The duration is that of the whole container, not of the chosen stream.
    std::map<std::string, std::string> probe(const std::string& file, const std::string& stream) {
        EXPECT_EQ(run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                       "stream=codec_name,width,height,r_frame_rate,sample_aspect_ratio,"
                       "sample_rate,channels:format=duration",
                       "-of", "default=noprint_wrappers=1", file}),
                  0)
            << stderr_text;
        std::map<std::string, std::string> values;
        std::istringstream lines(stdout_text);
        for (std::string line; std::getline(lines, line);) {
            // Only the first '=' separates, so a value may contain more of them; a line with none
            // is skipped.
            const auto eq = line.find('=');
            if (eq != std::string::npos) {
                values[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
        return values;
    }
    // Names at the top level only: a subfolder such as "shots" counts as one entry. Directory
    // order is unspecified, hence the sort before names are compared with a fixed list.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay declared before dir, which is initialised from it: members are set up in the order
    // of declaration.
    testing::TempFolder folder;
    const fs::path dir = folder.path();
    std::string stderr_text;
    std::string stdout_text;
};

// The retrace of each presentation, from a frame log.
std::vector<std::uint64_t> presentation_retraces(const std::string& log) {
    std::vector<std::uint64_t> retraces;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::uint64_t k = 0, n = 0;
        // A presentation's line begins with two numbers, its own and its retrace. The closing line
        // "end 12" fails at the first conversion and so isn't counted.
        if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64, &k, &n) == 2) {
            retraces.push_back(n);
        }
    }
    return retraces;
}

// Builds the expected video from the headless run's shots and log, then compares it byte for byte
// with the export, first at 320x200 and then at the default size.
TEST_F(RecordRun, LosslessVideoHoldsExactlyTheFramesOfTheHeadlessRun) {
    // Grows to "1,2,3,4,5,6,7,8", one shot for each presentation.
    std::string shots = "1";
    for (int k = 2; k <= short_run_presentations; ++k) {
        shots += ',';
        shots += std::to_string(k);
    }
    ASSERT_EQ(luminax(std::string("--headless ") + short_run + " --frame-log run.log --shot " +
                      shots + " --shot-dir shots"),
              0)
        << stderr_text;
    const std::vector<std::uint64_t> presented = presentation_retraces(read_file(dir / "run.log"));
    ASSERT_EQ(presented.size(), static_cast<std::size_t>(short_run_presentations));
    // ffmpeg reads the numbered shots in order and joins them, so the picture with index k starts
    // at byte k * 192000 of shots.raw.
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-nostdin", "-i", "shots/frame-%d.png", "-f",
                   "rawvideo", "-pix_fmt", "rgb24", "shots.raw"}),
              0)
        << stderr_text;
    const std::string shot_pixels = read_file(dir / "shots.raw");
    constexpr std::size_t small_bytes = 320 * 200 * 3;
    // The substr calls below rely on this size: every index into presented must have its full
    // picture here.
    ASSERT_EQ(shot_pixels.size(), short_run_presentations * small_bytes);

    // Frame i is what the scan-out shows from retrace i to i + 1: the last presentation
    // written before retrace i + 1 (black before the first), held through the pauses.
    std::vector<std::string> expected;
    for (std::uint64_t i = 0; i < short_run_retraces; ++i) {
        int shown = -1;
        for (std::size_t k = 0; k < presented.size(); ++k) {
            // A presentation written at retrace 3 is not yet in frame 2, as 3 < 3 is false, but is
            // in frame 3. The loop runs on to the last match, so of two at one retrace the later
            // is shown.
            if (presented[k] < i + 1) {
                shown = static_cast<int>(k);
            }
        }
        // -1 means nothing had been presented yet, and the frame is expected to be all zero bytes,
        // which is black in rgb24.
        expected.push_back(shown < 0 ? std::string(small_bytes, '\0')
                                     : shot_pixels.substr(shown * small_bytes, small_bytes));
    }

    ASSERT_EQ(luminax(std::string("--record small.mkv --record-size 320x200 ") + short_run), 0)
        << stderr_text;
    // Standard output carries just the name of the finished file. It has to be checked here,
    // before decode() overwrites the text.
    EXPECT_EQ(stdout_text, "small.mkv\n");
    const std::string small = decode("small.mkv", "pictures");
    ASSERT_EQ(small.size(), short_run_retraces * small_bytes);
    for (int i = 0; i < short_run_retraces; ++i) {
        // Compared inside EXPECT_TRUE so that a mismatch prints the frame's number and not two
        // strings of 192000 bytes.
        EXPECT_TRUE(small.compare(i * small_bytes, small_bytes, expected[i]) == 0) << "frame " << i;
    }
    // Pixels 5 wide and 6 high make 320x200 the same shape as the default size: 320 * 5 by 200 * 6
    // is 1600 by 1200, or 4:3.
    EXPECT_EQ(probe("small.mkv", "v:0")["sample_aspect_ratio"], "5:6");

    // The default size: each pixel an exact 5 x 6 block.
    ASSERT_EQ(luminax(std::string("--record big.mkv ") + short_run), 0) << stderr_text;
    const std::string big = decode("big.mkv", "pictures");
    constexpr std::size_t big_bytes = 1600 * 1200 * 3;
    ASSERT_EQ(big.size(), short_run_retraces * big_bytes);
    for (int i = 0; i < short_run_retraces; ++i) {
        bool same = true;
        // Both loops stop at the first difference, so one wrong pixel is enough and a bad frame
        // costs no further comparing.
        for (std::size_t y = 0; y < 1200 && same; ++y) {
            for (std::size_t x = 0; x < 1600 && same; ++x) {
                // Integer division finds the source pixel of each enlarged one: x 7, y 13 belongs
                // to x 1, y 2, which is pixel 2 * 320 + 1 = 641 and byte 1923 of the small frame.
                same = std::memcmp(big.data() + i * big_bytes + (y * 1600 + x) * 3,
                                   expected[i].data() + (y / 6 * 320 + x / 5) * 3, 3) == 0;
            }
        }
        EXPECT_TRUE(same) << "frame " << i;
    }

    // The sound is cut at the video's end to the very sample, and the song plays.
    const std::string sound = decode("small.mkv", "sound");
    // One audio frame is a left and a right float, 8 bytes in all.
    EXPECT_EQ(sound.size(), audio_frames_at_retrace(short_run_retraces) * 2 * sizeof(float));
    EXPECT_NE(sound.find_first_not_of('\0'), std::string::npos);
    // An exact list: it also shows that neither export left an unfinished file behind. shots.raw
    // is this test's own.
    EXPECT_EQ(files(),
              (std::vector<std::string>{"big.mkv", "run.log", "shots", "shots.raw", "small.mkv"}));
}

// A range is the same stretch of the whole run's video, its song in step to the sample.
TEST_F(RecordRun, ATimeRangeIsThatStretchOfTheWholeRunPicturesAndSong) {
    ASSERT_EQ(luminax("--record whole.mkv --record-size 320x200 --to 4"), 0) << stderr_text;
    // The two exports spell the same end differently, "4" and "0:04", so both ways of writing a
    // time are exercised.
    ASSERT_EQ(luminax("--record part.mkv --record-size 320x200 --from 2 --to 0:04"), 0)
        << stderr_text;
    // At 125875/1796 retraces a second, about 70.09, 2 s is 140.17 retraces and 4 s is 280.35; the
    // whole numbers are taken.
    constexpr std::uint64_t from = 140;  // 2 s
    constexpr std::uint64_t to = 280;    // 4 s
    constexpr std::size_t frame_bytes = 320 * 200 * 3;
    const std::string whole = decode("whole.mkv", "pictures");
    const std::string part = decode("part.mkv", "pictures");
    ASSERT_EQ(whole.size(), to * frame_bytes);
    ASSERT_EQ(part.size(), (to - from) * frame_bytes);
    // Frame 0 of the part has to be frame 140 of the whole run: the range starts in the middle of
    // the show, not with a fresh beginning.
    EXPECT_TRUE(whole.compare(from * frame_bytes, part.size(), part) == 0);

    const std::string whole_sound = decode("whole.mkv", "sound");
    const std::string part_sound = decode("part.mkv", "sound");
    constexpr std::size_t sample_bytes = 2 * sizeof(float);
    ASSERT_EQ(whole_sound.size(), audio_frames_at_retrace(to) * sample_bytes);
    // The length is the difference of two running totals, not the total for 140 retraces. A
    // retrace isn't a whole number of samples (about 684.87 at 48000 Hz), so counting afresh from
    // the range's start could be a sample off.
    ASSERT_EQ(part_sound.size(),
              (audio_frames_at_retrace(to) - audio_frames_at_retrace(from)) * sample_bytes);
    // Where the part begins in the whole track, in bytes. A start one sample early or late would
    // shift every float and fail the comparison below.
    const auto part_at = static_cast<std::size_t>(audio_frames_at_retrace(from) * sample_bytes);
    EXPECT_TRUE(whole_sound.compare(part_at, part_sound.size(), part_sound) == 0)
        << "the song in step";
    // Two silent tracks would also match, so the part must hold some sound.
    EXPECT_NE(part_sound.find_first_not_of('\0'), std::string::npos);
}

// MP4 is checked through its stream properties, not by comparing pictures with the headless run as
// the mkv tests do.
TEST_F(RecordRun, Mp4HasTheSizeRateDurationAndSoundForSharing) {
    ASSERT_EQ(luminax(std::string("--record out.mp4 ") + short_run), 0) << stderr_text;
    auto video = probe("out.mp4", "v:0");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], "1600");
    EXPECT_EQ(video["height"], "1200");
    // The rate is compared as an exact fraction, since a rounded 70 or 70.09 would drift from the
    // retraces over a long run.
    EXPECT_EQ(video["r_frame_rate"], "125875/1796");
    // 12 retraces last about 0.171 s. The tolerance is roughly two frames, room for the sound,
    // which AAC codes in blocks of 1024 samples, to end a little after the pictures.
    EXPECT_NEAR(std::stod(video["duration"]), short_run_retraces * 1796.0 / 125875.0, 0.03);
    auto sound = probe("out.mp4", "a:0");
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_EQ(sound["sample_rate"], "48000");
    EXPECT_EQ(sound["channels"], "2");

    // A size that is no whole multiple of the picture, 3 times the width and 3.6 times the height,
    // but still 4:3.
    ASSERT_EQ(luminax(std::string("--record mid.mp4 --record-size 960x720 ") + short_run), 0)
        << stderr_text;
    video = probe("mid.mp4", "v:0");
    EXPECT_EQ(video["width"], "960");
    EXPECT_EQ(video["height"], "720");
}

// Both ways of having no music must give a video with a full-length silent track. Only the missing
// sound font is worth a message and an error card; muting was the user's wish.
TEST_F(RecordRun, WithoutASoundFontOrMutedTheTrackIsSilent) {
    struct Case {
        const char* option;
        bool says_no_music;
        int presentations;  // the error card is one more
    };
    for (const Case& c : {Case{"--soundfont missing.sf2", true, short_run_presentations + 1},
                          Case{"--mute", false, short_run_presentations}}) {
        // Both cases write quiet.mkv, so -y is needed for the second to replace the first one's
        // file.
        ASSERT_EQ(luminax(std::string("--record quiet.mkv -y --record-size 320x200 --frame-log "
                                      "quiet.log ") +
                          c.option + " " + short_run),
                  0)
            << c.option << ": " << stderr_text;
        EXPECT_EQ(stderr_text.find("no music") != std::string::npos, c.says_no_music)
            << c.option << ": " << stderr_text;
        if (c.says_no_music) {
            EXPECT_NE(stderr_text.find("missing.sf2"), std::string::npos) << stderr_text;
        }
        const std::string log = read_file(dir / "quiet.log");
        EXPECT_EQ(presentation_retraces(log).size(), static_cast<std::size_t>(c.presentations))
            << c.option;
        std::uint64_t end = 0;
        // The run's length is read from its own log, not taken from short_run_retraces, so the
        // sizes below hold even if the error card makes the run longer.
        ASSERT_EQ(std::sscanf(log.substr(log.rfind("end ")).c_str(), "end %" SCNu64, &end), 1);
        EXPECT_EQ(decode("quiet.mkv", "pictures").size(), end * 320 * 200 * 3) << c.option;
        const std::string sound = decode("quiet.mkv", "sound");
        EXPECT_EQ(sound.size(), audio_frames_at_retrace(end) * 2 * sizeof(float)) << c.option;
        // Together with the size check above: the track is there, as long as the video, and every
        // byte is zero.
        EXPECT_EQ(sound.find_first_not_of('\0'), std::string::npos) << c.option;
    }
}

TEST_F(RecordRun, AnExistingFileIsKeptUnlessTheUserSaysToReplaceIt) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program starts.
    std::ofstream(dir / "a.mkv") << "mine";
    EXPECT_EQ(luminax(std::string("--record a.mkv --record-size 320x200 ") + short_run), 1);
    EXPECT_EQ(stderr_text, "luminax: a.mkv exists; --force (or -y) replaces it\n");
    EXPECT_EQ(read_file(dir / "a.mkv"), "mine");
    // The refusal must leave no unfinished file or second video next to the kept one.
    EXPECT_EQ(files(), std::vector<std::string>{"a.mkv"});
    for (const char* force : {"-y", "--force"}) {
        // Written again for each spelling of the option, because the pass before has left a video
        // under this name.
        std::ofstream(dir / "a.mkv") << "mine";
        ASSERT_EQ(
            luminax(std::string("--record a.mkv --record-size 320x200 ") + force + " " + short_run),
            0)
            << force << ": " << stderr_text;
        // Only a real video decodes to 12 frames of 192000 bytes, so this proves that the old text
        // is gone.
        EXPECT_EQ(decode("a.mkv", "pictures").size(), short_run_retraces * 320u * 200 * 3) << force;
    }
}

// A file put at the name while the export runs (by the user, or by a second export to the
// same new name) is never replaced: the finished video is kept beside it and the run says so.
TEST_F(RecordRun, AFileThatAppearsDuringTheExportStaysAndTheVideoIsKeptBesideIt) {
    // Starts an export and returns without waiting, so that the test can act while it runs. Each
    // concurrent export needs its own error file; 20 seconds of show give it enough to do.
    const auto start = [&](const std::string& name, const std::string& err) {
        testing::Launch launch;
        launch.argv = {LUMINAX_BINARY, "--record", name, "--record-size",
                       "320x200",      "--to",     "20", "--quiet"};
        launch.folder = dir;
        launch.stderr_file = err;
        return testing::Process(launch);
    };
    const std::string err = dir.string() + "-stderr.txt";
    testing::Process export_run = start("v.mkv", err);
    const auto deadline = std::chrono::steady_clock::now() + testing::process_limit;
    // Waits for the first bytes of the unfinished file. By then the export has accepted the name
    // as free; a file placed earlier would only get the refusal that the test above covers. The
    // other two conditions end the wait if the program quits or hangs.
    while (testing::unfinished_size(dir, "v.mkv") == 0 && export_run.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(export_run.running()) << "the export ended before a file could appear";
    std::ofstream(dir / "v.mkv") << "precious";
    const std::optional<int> status = export_run.wait();
    ASSERT_TRUE(status);
    const std::string said = read_file(err);
    fs::remove(err);
    // The exit code is 1 although a complete video exists, since it isn't under the name that was
    // asked for.
    EXPECT_EQ(testing::exit_code_of(*status), 1) << said;
    EXPECT_EQ(said,
              "luminax: video export failed: cannot write v.mkv: a file took its name during the "
              "run; the finished file is kept as v-1.mkv\n");
    EXPECT_EQ(read_file(dir / "v.mkv"), "precious");
    EXPECT_EQ(files(), (std::vector<std::string>{"v-1.mkv", "v.mkv"}));
    EXPECT_FALSE(decode("v-1.mkv", "pictures").empty());

    // Two exports to one new name: one takes it, the other keeps its video beside it.
    testing::Process first = start("two.mkv", err + "1");
    testing::Process second = start("two.mkv", err + "2");
    const std::optional<int> first_status = first.wait();
    const std::optional<int> second_status = second.wait();
    ASSERT_TRUE(first_status && second_status);
    const std::string said_first = read_file(err + "1");
    const std::string said_second = read_file(err + "2");
    fs::remove(err + "1");
    fs::remove(err + "2");
    // Either export may win the name, so the sum is tested: one exits with 0 and the other with 1.
    // The messages are joined below for the same reason.
    EXPECT_EQ(testing::exit_code_of(*first_status) + testing::exit_code_of(*second_status), 1)
        << said_first << said_second;
    EXPECT_NE((said_first + said_second).find("kept as two-1.mkv"), std::string::npos)
        << said_first << said_second;
    EXPECT_FALSE(decode("two.mkv", "pictures").empty());
    // Both exported the same range, so whichever lost the name must still hold the same pictures.
    EXPECT_EQ(decode("two.mkv", "pictures"), decode("two-1.mkv", "pictures"));
}

// The frame log of an export is its range's, as the video is: the presentations from --from
// on and before --to, ending at --to.
TEST_F(RecordRun, AnExportsFrameLogIsItsRanges) {
    ASSERT_EQ(luminax("--headless --frame-log whole.log"), 0) << stderr_text;
    ASSERT_EQ(luminax("--record part.mkv --record-size 320x200 --from 2 --to 0:04 --frame-log "
                      "part.log --quiet"),
              0)
        << stderr_text;
    constexpr std::uint64_t from = 140;  // 2 s
    constexpr std::uint64_t to = 280;    // 4 s
    std::string expected;
    std::istringstream lines(read_file(dir / "whole.log"));
    for (std::string line; std::getline(lines, line);) {
        std::uint64_t k = 0, n = 0;
        // Lines are copied as they stand, so a range's log keeps the presentation numbers of the
        // whole run. Retrace 140 is in and 280 is out. The whole run's "end" line doesn't scan and
        // is left behind; the range gets its own below.
        if (std::sscanf(line.c_str(), "%lu %lu", &k, &n) == 2 && n >= from && n < to) {
            expected += line + "\n";
        }
    }
    expected += "end " + std::to_string(to) + "\n";
    // With no line copied, expected would be just "end 280" and the comparison would prove little.
    ASSERT_GT(expected.size(), 100u);
    EXPECT_EQ(read_file(dir / "part.log"), expected);
    // Without a range it is the whole run's log.
    ASSERT_EQ(luminax("--record all.mkv --record-size 320x200 --frame-log all.log --quiet"), 0)
        << stderr_text;
    EXPECT_EQ(read_file(dir / "all.log"), read_file(dir / "whole.log"));
}

// A range that holds no frame is refused before anything runs, with the run's length.
TEST_F(RecordRun, ATimeRangeWithNothingInItIsRefusedWithTheRunsLength) {
    struct Case {
        std::string args;
        std::string says;
    };
    // The expected texts follow from the rate: 6002 retraces are 85.64 s, shown as 1:25.6, so
    // 1:25.7 is already past the end. The short run's 12 retraces are 0.17 s, shown as 0:00.2.
    const Case cases[] = {
        {"--record a.mkv --from 99:00",
         "--from 99:00 is at or past the run's end: the run "
         "lasts 1:25.6 (6002 retraces)"},
        {"--record a.mkv --from 1:25.7", "is at or past the run's end"},
        // Said as given, though the retrace nearest to 86 s is 0.03 s earlier.
        {"--record a.mkv --from 86", "--from 86 is at or past the run's end"},
        {std::string("--record a.mkv --from 1 ") + short_run, "the run lasts 0:00.2 (12 retraces)"},
        {"--record a.mkv --to 0", "--to 0 leaves no frame to show: the run lasts 1:25.6"},
        {"--from 99:00", "is at or past the run's end"},  // the window, before it opens
    };
    for (const Case& c : cases) {
        // Exit code 2 marks a request refused from its arguments; an export that fails otherwise
        // gives 1, as the replay below does.
        EXPECT_EQ(luminax(c.args), 2) << c.args;
        EXPECT_NE(stderr_text.find(c.says), std::string::npos) << c.args << ": " << stderr_text;
        // One newline means a single line of explanation, with no usage text or second error after
        // it.
        EXPECT_EQ(std::count(stderr_text.begin(), stderr_text.end(), '\n'), 1) << stderr_text;
        EXPECT_TRUE(files().empty()) << c.args;
    }
    // A replayed session that ends before its first frame has nothing to export either; no
    // --from is to blame.
    { std::ofstream(dir / "quit.session") << "luminax-session 1\nstop 0\n"; }
    // The options are fine here and it is the session that has no frames, hence 1 and not 2.
    EXPECT_EQ(luminax("--record a.mkv --quiet --replay quit.session"), 1);
    EXPECT_NE(stderr_text.find("nothing to export: the run ends at its start"), std::string::npos)
        << stderr_text;
    EXPECT_EQ(stderr_text.find("--from"), std::string::npos) << stderr_text;
    EXPECT_EQ(files(), std::vector<std::string>{"quit.session"});
}

TEST_F(RecordRun, AFailedExportSaysWhyAndLeavesNothing) {
    const fs::path no_ffmpeg = dir / "bin-empty";
    const fs::path failing = dir / "bin-failing";
    const fs::path quitting = dir / "bin-quitting";
    fs::create_directories(no_ffmpeg);
    fs::create_directories(failing);
    fs::create_directories(quitting);
    std::ofstream(failing / "ffmpeg")
        << "#!/bin/sh\necho 'Encoder libx264 not found' >&2\nexit 1\n";
    // Takes a frame and a half, then goes: the rest of the frames meet a broken pipe.
    std::ofstream(quitting / "ffmpeg")
        << "#!/bin/sh\nhead -c 300000 <&3 >/dev/null\necho 'Conversion failed!' >&2\nexit 1\n";
    // A file made by a stream isn't executable, and a PATH search would pass it over.
    fs::permissions(failing / "ffmpeg", fs::perms::owner_all);
    fs::permissions(quitting / "ffmpeg", fs::perms::owner_all);
    // Videos go into a folder of their own, so that "nothing left" can be tested as empty despite
    // the script folders beside it.
    fs::create_directories(dir / "out");

    struct Case {
        const char* name;
        Environment environment;
        std::string file;
        std::string says;
    };
    // The script folder comes first in PATH and so hides an installed ffmpeg; /usr/bin and /bin
    // follow because the scripts need tools such as head.
    const std::vector<Case> cases = {
        {"no ffmpeg on PATH",
         {{"PATH", no_ffmpeg.string()}},
         "out/a.mp4",
         "ffmpeg is not installed"},
        {"folder missing", {}, "gone/a.mp4", "the folder gone does not exist"},
        {"encoder fails",
         {{"PATH", failing.string() + ":/usr/bin:/bin"}},
         "out/a.mkv",
         "Encoder libx264 not found"},
        {"encoder stops reading",
         {{"PATH", quitting.string() + ":/usr/bin:/bin"}},
         "out/a.mkv",
         "Conversion failed!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            luminax("--record " + c.file + " --record-size 320x200 " + short_run, c.environment), 1)
            << c.name;
        EXPECT_NE(stderr_text.find(c.says), std::string::npos) << c.name << ": " << stderr_text;
        EXPECT_TRUE(fs::is_empty(dir / "out")) << c.name;
        // The song's file must not be left in the working folder by a failed export either.
        EXPECT_FALSE(fs::exists(dir / "~.MID")) << c.name;
    }
    if (::geteuid() != 0) {  // root writes anywhere
        // Without write permission no file can be created in the folder, while read and execute
        // still let is_empty look inside.
        fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(luminax(std::string("--record out/a.mp4 ") + short_run), 1);
        EXPECT_NE(stderr_text.find("Permission denied"), std::string::npos) << stderr_text;
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}

TEST_F(RecordRun, AnInterruptedExportLeavesNothing) {
    // A whole run at the default size takes a while to encode: long enough to interrupt.
    testing::Launch launch;
    // No size or range is given: 6002 frames of 5760000 bytes are some 34.6 GB of raw pictures to
    // encode.
    launch.argv = {LUMINAX_BINARY, "--record", "whole.mp4", "--quiet"};
    launch.folder = dir;
    launch.stderr_file = dir.string() + "-stderr.txt";
    testing::Process export_run(launch);

    // Interrupted once the unfinished file is there and the encoder has had some frames (a
    // sanitizer build may take a while to get there).
    bool writing = false;
    const auto deadline = std::chrono::steady_clock::now() + testing::process_limit;
    while (!writing && std::chrono::steady_clock::now() < deadline && export_run.running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        writing = testing::unfinished_size(dir, "whole.mp4") > 0;
    }
    // Not an ASSERT: the test must go on, so that the process is still signalled and waited for.
    EXPECT_TRUE(writing);
    export_run.signal(SIGINT);
    const int status = export_run.wait().value_or(-1);
    const std::string said = read_file(dir.string() + "-stderr.txt");
    fs::remove(dir.string() + "-stderr.txt");
    // The raw wait status is examined, because the program has to die of SIGINT itself after
    // cleaning up. A normal exit with some error code would hide from a calling shell that it was
    // interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << said;
    EXPECT_NE(said.find("export interrupted"), std::string::npos) << said;
    // Neither the video nor its unfinished file may remain.
    EXPECT_EQ(files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace luminax
