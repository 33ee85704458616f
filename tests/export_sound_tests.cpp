// The export's sound as the encoder reads it: samples from a stand-in for the synthesizer go
// through the code that writes the sound stream into a pipe, and come out of it decoded in the
// raw format the encoder's command line names. On a big-endian machine a format that ignored
// the byte order would give back noise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/export/export_encoder.h"
#include "platform/export/export_sound.h"
#include "platform/files/descriptors.h"

namespace luminax {
namespace {

// The raw format the command line gives the input read from the sound's pipe (descriptor 4).
std::string sound_input_format(const std::vector<std::string>& args) {
    std::string format;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-f") {
            format = args[i + 1];
        }
        if (args[i] == "-i" && args[i + 1] == "pipe:4") {
            return format;
        }
    }
    return {};
}

// 32-bit floats from bytes in the order `format` says, as the encoder decodes them.
std::vector<float> decode(const std::vector<std::uint8_t>& bytes, const std::string& format) {
    std::vector<float> samples;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            const int shift = format == "f32be" ? 8 * (3 - k) : 8 * k;
            bits |= std::uint32_t{bytes[i + k]} << shift;
        }
        float sample = 0;
        std::memcpy(&sample, &bits, sizeof sample);
        samples.push_back(sample);
    }
    return samples;
}

TEST(ExportSound, TheEncoderDecodesTheSamplesThatWereWritten) {
    for (const VideoContainer container : {VideoContainer::mp4, VideoContainer::mkv}) {
        EncoderSettings settings;
        settings.container = container;
        const std::string format = sound_input_format(ffmpeg_arguments(settings));
        ASSERT_TRUE(format == "f32le" || format == "f32be") << format;

        // The synthesizer's stand-in: samples whose four bytes all differ, in chunks of a
        // stereo frame count that does not divide the track.
        std::vector<float> track;
        for (int i = 0; i < 2 * 5000; ++i) {
            track.push_back(static_cast<float>(i % 977) / 977.0f - 0.5f + 1.0f / 3.0f);
        }
        std::size_t handed = 0;
        const SoundChunks next = [&](std::size_t max_frames) {
            const std::size_t count = std::min(2 * max_frames, track.size() - handed);
            const std::span<const float> chunk(track.data() + handed, count);
            handed += count;
            return chunk;
        };

        // The encoder's stand-in reads the pipe to its end.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        UniqueFd read_end(ends[0]);
        UniqueFd write_end(ends[1]);
        std::vector<std::uint8_t> received;
        std::thread reader([&] {
            std::uint8_t buffer[4096];
            for (ssize_t got; (got = ::read(read_end.get(), buffer, sizeof buffer)) != 0;) {
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got < 0) {
                    break;
                }
                received.insert(received.end(), buffer, buffer + got);
            }
        });
        const int error = write_sound(write_end.get(), next, 777);
        write_end.reset();
        reader.join();
        ASSERT_EQ(error, 0);

        const std::vector<float> decoded = decode(received, format);
        ASSERT_EQ(decoded.size(), track.size());
        for (std::size_t i = 0; i < track.size(); ++i) {
            ASSERT_EQ(decoded[i], track[i]) << "sample " << i << " as " << format;
        }
    }
}

TEST(ExportSound, AFailedWriteIsReturnedAndEndsTheStream) {
    ::signal(SIGPIPE, SIG_IGN);  // as the program does: a reader gone is an error returned
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd write_end(ends[1]);
    ::close(ends[0]);
    const std::vector<float> chunk(64, 0.25f);
    int asked = 0;
    const SoundChunks next = [&](std::size_t) {
        ++asked;
        return std::span<const float>(chunk);
    };
    EXPECT_EQ(write_sound(write_end.get(), next, 32), EPIPE);
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace luminax
