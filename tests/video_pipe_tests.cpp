// The pieces of a video export: pictures scaled to the video, the sound's clock, the ffmpeg
// command, the pipes to a child process and the streams between the threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "music/song.h"
#include "platform/export/export_encoder.h"
#include "platform/export/export_frames.h"
#include "platform/export/export_progress.h"
#include "platform/export/export_streams.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

using testing::read_file;

// The screen holds 320 * 200 palette indices, one byte per pixel, and the palette three values per
// index. Both start at zero, so an untouched picture is entirely entry 0, which is black.
struct Picture {
    std::vector<std::uint8_t> screen = std::vector<std::uint8_t>(64000);
    Palette6 palette{};
};

// The standard fixes the output of mt19937, so a seed gives the same picture on every run and a
// failure can be repeated. Palette values stay below 64 because the palette has six bits per
// colour.
Picture random_picture(unsigned seed) {
    Picture picture;
    std::mt19937 random(seed);
    for (auto& pixel : picture.screen) {
        pixel = static_cast<std::uint8_t>(random());
    }
    for (auto& value : picture.palette) {
        value = static_cast<std::uint8_t>(random() % 64);
    }
    return picture;
}

// --- pictures ---

// The picture as the export hands it over, scaled by ffmpeg with the export's own filters.
std::vector<std::uint8_t> scaled_by_ffmpeg(const Picture& picture, int width, int height) {
    TempFolder folder;
    std::vector<std::uint8_t> native(native_frame_bytes);
    screen_to_rgb(picture.screen.data(), picture.palette, native.data());
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before ffmpeg opens it.
    std::ofstream(folder.path() / "in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(native.data()),
               static_cast<std::streamsize>(native.size()));
    testing::Launch launch;
    // The filters are empty at 320x200, where -vf would have nothing to run, so the null filter,
    // which passes frames unchanged, is put at the end. The file names are relative and resolve in
    // the launch folder.
    launch.argv = {
        "ffmpeg",  "-v",       "error",    "-nostdin", "-y",
        "-f",      "rawvideo", "-pix_fmt", "rgb24",    "-video_size",
        "320x200", "-i",       "in.raw",   "-vf",      scale_filters(width, height) + "null",
        "-f",      "rawvideo", "-pix_fmt", "rgb24",    "out.raw"};
    launch.folder = folder.path();
    launch.stderr_file = folder.path() / "stderr";
    const std::optional<int> status = testing::Process(launch).wait();
    // ASSERT cannot be used in a function that returns a value. After a failure the function goes
    // on and returns whatever was written, and the size checks in the callers then end their
    // tests.
    EXPECT_TRUE(status && testing::exit_code_of(*status) == 0) << read_file(launch.stderr_file);
    const std::string out = read_file(folder.path() / "out.raw");
    return {out.begin(), out.end()};
}

TEST(ExportPicture, WholeMultiplesAreExactBlocksOfThePixelColour) {
    const Picture picture = random_picture(7);
    for (const auto& [width, height] : {std::pair{320, 200}, std::pair{1600, 1200}}) {
        const std::vector<std::uint8_t> out = scaled_by_ffmpeg(picture, width, height);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(width * height * 3));
        const int block_x = width / 320;
        const int block_y = height / 200;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Integer division maps a video pixel back to its source. At 1600x1200 the blocks
                // are 5 by 6, so x = 7, y = 13 comes from pixel 1 of row 2, which is index 641.
                const std::uint8_t index =
                    picture.screen[static_cast<std::size_t>(y / block_y * 320 + x / block_x)];
                for (int c = 0; c < 3; ++c) {
                    const int v = picture.palette[static_cast<std::size_t>(index * 3 + c)];
                    // Six bits become eight by repeating the top two at the bottom, so the ends of
                    // the range are kept: 0 stays 0, 32 becomes 130 and 63 becomes 255. A plain
                    // shift would leave white at 252.
                    const int expected = (v << 2) | (v >> 4);
                    ASSERT_EQ(out[static_cast<std::size_t>((y * width + x) * 3 + c)], expected)
                        << width << "x" << height << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(ExportPicture, NineSixtyBySevenTwentyGivesEveryPixelRowTheSameHeight) {
    // Five pixel rows make exactly 18 video rows, so rows 0 to 4 meet the video's rows in the five
    // possible ways. The others repeat these in the middle and at the bottom edge.
    for (const int lit_row : {0, 1, 2, 3, 4, 5, 100, 198, 199}) {
        Picture picture;
        picture.palette[3] = picture.palette[4] = picture.palette[5] = 63;  // entry 1: white
        std::fill_n(picture.screen.begin() + lit_row * 320, 320, std::uint8_t{1});
        const std::vector<std::uint8_t> out = scaled_by_ffmpeg(picture, 960, 720);
        ASSERT_EQ(out.size(), 960u * 720 * 3);
        // Down any column: 3.6 rows of white in all, give or take the rounding of the two
        // blended rows; the three columns of one pixel are alike.
        for (const int x : {0, 1, 2, 500, 959}) {
            int total = 0;
            for (int y = 0; y < 720; ++y) {
                const std::uint8_t red = out[static_cast<std::size_t>((y * 960 + x) * 3)];
                total += red;
                // x / 3 * 3 is the first of the three columns made from the same pixel: 500 goes
                // to 498 and 959 to 957.
                ASSERT_EQ(red, out[static_cast<std::size_t>((y * 960 + x / 3 * 3) * 3)]);
                // Counting in 1/720 keeps the edges whole: a video row is 200 units high and a
                // pixel row 720. Pixel row 1 covers 720 to 1,440, so video row 3 (600 to 800)
                // touches it and row 2 (400 to 600) does not.
                const int top = y * 200;  // in 1/720 of a pixel row
                if (top + 200 <= lit_row * 720 || top >= (lit_row + 1) * 720) {
                    ASSERT_EQ(red, 0) << "row " << y << " lies outside pixel row " << lit_row;
                }
            }
            // Pixel row 1 takes 0.4 of video row 3, the whole of rows 4 to 6 and 0.2 of row 7,
            // which adds up to 3.6, or 918 in brightness. Picking the nearest row instead would
            // give 3 or 4 rows, which is far outside the tolerance.
            EXPECT_NEAR(total, 3.6 * 255, 2.0) << "pixel row " << lit_row;
        }
    }
}

TEST(ExportPicture, TheEncoderGetsTheNativePictureAndScalesIt) {
    for (const auto& [width, height] :
         {std::pair{320, 200}, std::pair{960, 720}, std::pair{1600, 1200}}) {
        for (const VideoContainer container : {VideoContainer::mp4, VideoContainer::mkv}) {
            EncoderSettings settings;
            settings.container = container;
            settings.width = width;
            settings.height = height;
            const std::vector<std::string> args = ffmpeg_arguments(settings);
            // An option's value is the argument after it. The search result is asserted before it
            // is moved on, since the end of the list has nothing behind it.
            const auto at = std::find(args.begin(), args.end(), "-video_size");
            ASSERT_NE(at, args.end());
            EXPECT_EQ(*(at + 1), "320x200");
            const auto filters = std::find(args.begin(), args.end(), "-vf");
            ASSERT_NE(filters, args.end());
            // rfind from position 0 finds the text only at the very start, so this asks whether
            // the filter chain begins with the scaling. More filters may follow it.
            EXPECT_EQ((filters + 1)->rfind(scale_filters(width, height), 0), 0u) << *(filters + 1);
        }
    }
    // The .mp4's quality is the one asked for; the .mkv has none to set.
    for (const int crf : {0, 28, 51}) {
        EncoderSettings settings;
        settings.crf = crf;
        const std::vector<std::string> args = ffmpeg_arguments(settings);
        const auto at = std::find(args.begin(), args.end(), "-crf");
        ASSERT_NE(at, args.end());
        EXPECT_EQ(*(at + 1), std::to_string(crf));
        // The same settings are used again with another container, so the missing -crf is due to
        // the container alone.
        settings.container = VideoContainer::mkv;
        const std::vector<std::string> lossless = ffmpeg_arguments(settings);
        EXPECT_EQ(std::find(lossless.begin(), lossless.end(), "-crf"), lossless.end());
    }
    // This is 320 * 200 pixels of three bytes each.
    EXPECT_EQ(native_frame_bytes, 192'000u);
    EXPECT_EQ(scale_filters(320, 200), "");
}

// --- sound ---

TEST(AudioClock, FramesFollowTheRetracesWithoutDrift) {
    EXPECT_EQ(audio_frames_at_retrace(0), 0u);
    // 125,875 retraces last exactly 1,796 s.
    EXPECT_EQ(audio_frames_at_retrace(125'875), 1'796u * 48'000u);
    EXPECT_EQ(audio_frames_at_retrace(2 * 125'875), 2u * 1'796u * 48'000u);
    // A whole run: 6,002 x 359,200 / 25,175,000 s = 85.637... s.
    EXPECT_EQ(audio_frames_at_retrace(6'002), 6'002ull * 48'000 * 359'200 / 25'175'000);
    // A retrace lasts about 684.87 sound frames, so the steps have to mix 684 and 685. They are
    // differences between exact totals, which keeps the rounding from adding up: a flat 685 would
    // gain about 780 frames over 6,002 retraces.
    for (std::uint64_t n = 0; n < 20'000; ++n) {
        const std::uint64_t step = audio_frames_at_retrace(n + 1) - audio_frames_at_retrace(n);
        ASSERT_TRUE(step == 684 || step == 685) << n;
    }
    // Far beyond any run, still exact (no overflow in the product).
    EXPECT_EQ(audio_frames_at_retrace(125'875ull * 1'000'000'000ull),
              1'796ull * 48'000ull * 1'000'000'000ull);
}

TEST(SongTrack, IsSilentUntilTheSongStartsAndEndsAtItsLength) {
    std::string why;
    std::unique_ptr<SongSynth> synth = SongSynth::create({}, embedded_song(), why);
    // Creation fails when no SoundFont can be loaded, which depends on the machine, so the test is
    // skipped instead of failed.
    if (synth == nullptr) {
        GTEST_SKIP() << "no SoundFont: " << why;
    }
    SongTrack track(20'000, 3'000, std::move(synth));
    // Rendering and reading run at the same time, as they do between the threads of an export. The
    // track is captured by reference and has to outlive the thread.
    std::thread renderer([&track] { track.render(); });
    std::vector<float> sound;
    // An empty chunk is the end signal. Sizes are in floats, two per frame for stereo, so a
    // request for 4,096 frames may return up to 8,192 values.
    for (std::span<const float> chunk; !(chunk = track.next(4096)).empty();) {
        ASSERT_LE(chunk.size(), 4096u * 2);
        sound.insert(sound.end(), chunk.begin(), chunk.end());
    }
    renderer.join();
    ASSERT_EQ(sound.size(), 20'000u * 2);
    const auto first_sound =
        std::find_if(sound.begin(), sound.end(), [](float v) { return v != 0; });
    ASSERT_NE(first_sound, sound.end());
    // The position of the first value that is not zero is halved to turn floats into frames. The
    // start is a lower bound, since a song may open with a moment of silence.
    EXPECT_GE((first_sound - sound.begin()) / 2, 3'000);
    // Asking again after the end gives the end signal once more, without waiting.
    EXPECT_TRUE(track.next(4096).empty());
}

TEST(SongTrack, WithoutASynthesizerIsAllSilenceAndStopFreesTheWriter) {
    // No thread renders here, so without a synthesizer next has to supply the zeros itself instead
    // of waiting for render.
    SongTrack silent(10'000, 0, nullptr);
    std::size_t frames = 0;
    for (std::span<const float> chunk; !(chunk = silent.next(4096)).empty();) {
        frames += chunk.size() / 2;
        EXPECT_TRUE(std::all_of(chunk.begin(), chunk.end(), [](float v) { return v == 0; }));
    }
    EXPECT_EQ(frames, 10'000u);

    // Nothing rendered yet and nobody rendering: a stop ends the wait.
    std::string why;
    std::unique_ptr<SongSynth> synth = SongSynth::create({}, embedded_song(), why);
    if (synth == nullptr) {
        GTEST_SKIP() << "no SoundFont: " << why;
    }
    SongTrack waiting(10'000, 0, std::move(synth));
    // There is a synthesizer but render is not called, so next has nothing to hand out. The stop
    // may come before or during the wait, and both must give an empty chunk, or the join below
    // would hang.
    std::thread writer([&waiting] { EXPECT_TRUE(waiting.next(16).empty()); });
    waiting.stop();
    writer.join();
}

TEST(FrameQueue, HandsFramesOnInOrderAndStopFreesBothSides) {
    // Two buffers carry fifty frames, so acquire has to wait until the writer releases one. A
    // writer that kept its buffers would bring both sides to a halt.
    FrameQueue queue(4, 2);
    std::vector<std::uint8_t> seen;
    std::thread writer([&] {
        while (FrameQueue::Buffer* buffer = queue.next()) {
            seen.push_back((*buffer)[0]);
            queue.release(buffer);
        }
    });
    for (std::uint8_t i = 0; i < 50; ++i) {
        FrameQueue::Buffer* buffer = queue.acquire();
        ASSERT_NE(buffer, nullptr);
        (*buffer)[0] = i;
        queue.submit(buffer);
    }
    // Closing says that no more frames will come, but those already submitted are still handed out
    // before next returns null. The count of 50 below depends on that.
    queue.close();
    writer.join();
    // The vector is read after the join, so the writer's changes are complete and visible without
    // a lock.
    ASSERT_EQ(seen.size(), 50u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], i);
    }

    // With nobody taking frames, the run would wait for a free buffer for ever: stop ends it.
    FrameQueue stuck(4, 1);
    // The one buffer there is gets submitted and is not released, so the next acquire has to wait.
    stuck.submit(stuck.acquire());
    std::thread run([&] { EXPECT_EQ(stuck.acquire(), nullptr); });
    stuck.stop();
    run.join();
    // Unlike close, stop gives up the frame that is still queued, and the reader gets null at
    // once.
    EXPECT_EQ(stuck.next(), nullptr);
}

// --- the ffmpeg command ---

TEST(FfmpegArguments, TheFileNameIsOneArgumentThatCannotBeAnOptionOrAProtocol) {
    // By default ffmpeg writes to the open file it is handed, by no name that can be swapped.
    EXPECT_EQ(ffmpeg_arguments(EncoderSettings{}).back(), "file:/proc/self/fd/5");
    // The prefix file: keeps a leading dash from being read as an option and a scheme from being
    // opened as a network address. Spaces and semicolons stay part of the name because the
    // arguments form a list and no shell splits them.
    for (const std::string name : {"-y.mp4", "http://example.org/a.mp4", "a b;rm -rf x.mkv"}) {
        EncoderSettings settings;
        settings.output_path = name;
        const std::vector<std::string> args = ffmpeg_arguments(settings);
        EXPECT_EQ(args.back(), "file:" + name);
        EXPECT_EQ(std::count(args.begin(), args.end(), "file:" + name), 1);
    }
}

TEST(FfmpegArguments, ContainerRateAndShapeOfThePixels) {
    EXPECT_EQ(container_for("a.mkv"), VideoContainer::mkv);
    // The last extension decides, so an inner .mkv has no effect.
    EXPECT_EQ(container_for("a.mkv.mp4"), VideoContainer::mp4);
    EncoderSettings settings;
    settings.container = VideoContainer::mkv;
    settings.width = 320;
    settings.height = 200;
    // Pixels 5 wide and 6 high turn 320x200 into the shape of 1600x1200, which is 4:3. The picture
    // is stored unscaled and players stretch it.
    settings.sample_aspect_width = 5;
    settings.sample_aspect_height = 6;
    const std::vector<std::string> args = ffmpeg_arguments(settings);
    const auto has = [&args](const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    };
    // The frame rate is the exact fraction of retraces per second, about 70.086. A rounded decimal
    // would let picture and sound drift apart.
    EXPECT_TRUE(has("125875/1796"));
    EXPECT_TRUE(has("320x200"));
    EXPECT_TRUE(has("setsar=5/6"));
    EXPECT_TRUE(has("ffv1"));
    EXPECT_TRUE(has("flac"));
    EXPECT_FALSE(has("libx264"));
}

// --- the child process ---

class EncoderProcessTest : public ::testing::Test {
protected:
    // By default, writing to a pipe whose reader is gone kills the process with SIGPIPE. Ignoring
    // the signal makes the write fail with EPIPE instead. The setting belongs to the whole process
    // and is not put back afterwards.
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(EncoderProcessTest, PassesBothStreamsAndReportsSuccess) {
    TempFolder folder;
    const std::string video = (folder.path() / "v").string();
    const std::string audio = (folder.path() / "a").string();
    EncoderProcess process;
    std::string why;
    // The child finds the video on descriptor 3 and the audio on 4. Arguments after the script
    // become $0 and $1, so the paths reach the shell without being quoted into the script.
    ASSERT_TRUE(process.start({"sh", "-c", "cat <&3 >\"$0\"; cat <&4 >\"$1\"", video, audio}, why))
        << why;
    ASSERT_EQ(write_all(process.video().get(), "pictures", 8), 0);
    // The first cat ends when descriptor 3 reaches end of file, so the video pipe has to be closed
    // before the child turns to the sound. The audio pipe is left open here, and finish has to
    // close it for the second cat to end.
    process.video().reset();
    ASSERT_EQ(write_all(process.audio().get(), "sound", 5), 0);
    EXPECT_TRUE(process.finish(why)) << why;
    EXPECT_EQ(read_file(video), "pictures");
    EXPECT_EQ(read_file(audio), "sound");
}

TEST_F(EncoderProcessTest, WritesTheOutputItIsHandedThroughItsDescriptorPath) {
    TempFolder folder;
    const std::string out = (folder.path() / "out").string();
    // Whatever descriptor the file has here (5 included), the child finds it on 5, and
    // reopening /proc/self/fd/5 (as ffmpeg does to move an index) reaches the same file.
    for (const int wanted : {5, 20}) {
        const int raw = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(raw, 0);
        // dup3 fails when both numbers are equal, so a file that already landed on the wanted
        // descriptor is kept as it is.
        const int fd = raw == wanted ? raw : ::dup3(raw, wanted, O_CLOEXEC);
        if (fd != raw) {
            ::close(raw);
        }
        EncoderProcess process;
        std::string why;
        // Reopening the path makes a new open file with its own offset at 0. The second printf
        // therefore appends, which puts its text after the four bytes of the first instead of over
        // them.
        ASSERT_TRUE(process.start({"sh", "-c", "printf moov >&5; printf ' mdat' >>/proc/self/fd/5"},
                                  why, fd))
            << why;
        EXPECT_TRUE(process.finish(why)) << why;
        ::close(fd);
        EXPECT_EQ(read_file(out), "moov mdat") << "on descriptor " << wanted;
    }
}

TEST_F(EncoderProcessTest, AGoneReaderIsAnErrorAndItsLastWordsAreTheReason) {
    EncoderProcess process;
    std::string why;
    ASSERT_TRUE(process.start({"sh", "-c",
                               "echo 'warming up' >&2; echo 'No space left on device' "
                               ">&2; exit 1"},
                              why))
        << why;
    // Far more than a pipe holds: the write must fail with EPIPE, not kill the process.
    const std::vector<std::uint8_t> frame(16 << 20);
    // write_all returns the error number itself, with 0 for success, so the result is compared
    // without reading errno.
    EXPECT_EQ(write_all(process.video().get(), frame.data(), frame.size()), EPIPE);
    EXPECT_FALSE(process.finish(why));
    // The reason joins the exit status with the last line the child wrote to stderr, and leaves
    // out earlier chatter.
    EXPECT_NE(why.find("exit status 1"), std::string::npos) << why;
    EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
    EXPECT_EQ(why.find("warming up"), std::string::npos) << why;
}

TEST_F(EncoderProcessTest, AMissingProgramIsNamedWithWhatToDo) {
    EncoderProcess process;
    std::string why;
    // The missing program is reported by start itself and not later by finish, and no pipe is left
    // open for the caller to write to.
    EXPECT_FALSE(process.start({"luminax-no-such-encoder"}, why));
    EXPECT_NE(why.find("luminax-no-such-encoder is not installed"), std::string::npos) << why;
    EXPECT_FALSE(process.video());
}

TEST_F(EncoderProcessTest, DestroyingKillsAProcessStillRunning) {
    pid_t pid = 0;
    {
        EncoderProcess process;
        std::string why;
        // The shell prints its own process number and exec then turns that same process into
        // sleep, so the number belongs to the process that has to be killed.
        ASSERT_TRUE(process.start({"sh", "-c", "echo $$ >&2; exec sleep 30"}, why)) << why;
        // The number arrives through a pipe at some later moment, so the loop looks every 10 ms
        // and gives up after about 2 s.
        for (int i = 0; i < 200 && process.said().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = static_cast<pid_t>(std::stol(process.said()));
    }
    // Signal 0 sends nothing and just asks whether the process exists. A killed child that nobody
    // has waited for still counts as existing, so the destructor must collect it as well as kill
    // it.
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace luminax
