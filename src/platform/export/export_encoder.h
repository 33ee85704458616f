// The encoder: an ffmpeg process fed raw frames and raw sound through two pipes.
//
// The process is started from an argument vector (looked up on PATH, never through a shell),
// with the pictures on its descriptor 3, the sound on 4, the output file on 5 (it writes to
// that open file, never to a name someone could swap), /dev/null for stdin and stdout, and
// its stderr kept so that a failure can be told in its own words. Writing to a process that
// has gone is an error returned, never a SIGPIPE.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/descriptors.h"
#include "platform/pc/vga.h"

namespace luminax {

enum class VideoContainer { mp4, mkv };

// The output file open on the encoder's descriptor 5, by a name that cannot be swapped: the
// kernel's link to that open file, which ffmpeg can also reopen to move the mp4's index to
// the front.
inline constexpr int output_child_fd = 5;
inline constexpr const char* output_by_descriptor = "/proc/self/fd/5";

struct EncoderSettings {
    std::string output_path = output_by_descriptor;  // where ffmpeg writes
    VideoContainer container = VideoContainer::mp4;
    int width = 1600;
    int height = 1200;
    // The pictures handed over: the 320 x 200 screen or view, or the 640 x 400 grid of all.
    int source_width = screen_width;
    int source_height = screen_height;
    // The shape of one stored pixel; 5:6 when stored at the pictures' own size, so that it
    // shows at 4:3.
    int sample_aspect_width = 1;
    int sample_aspect_height = 1;
    int crf = 28;  // the .mp4's x264 constant rate factor
};

// The container for a file name: .mkv is lossless, anything else (.mp4) for sharing.
VideoContainer container_for(const std::string& path);

// ffmpeg's filters, each ending in a comma, that take the source_width x source_height picture
// to width x height (a whole multiple of source_width wide); none at the picture's own size.
std::string scale_filters(int width, int height, int source_width = screen_width,
                          int source_height = screen_height);

// The ffmpeg command line for the settings' rgb24 frames (320 x 200 unless told) on descriptor 3
// at 125,875 / 1,796 frames a second and interleaved 48 kHz stereo f32le on descriptor 4.
std::vector<std::string> ffmpeg_arguments(const EncoderSettings& settings);

class EncoderProcess {
public:
    EncoderProcess() = default;
    // Kills and reaps a process that is still running.
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Starts argv[0] from PATH with argv, and `output_fd` (when not -1) on its descriptor 5.
    // False with a one-line reason (not installed, ...).
    bool start(const std::vector<std::string>& argv, std::string& why, int output_fd = -1);

    // The write ends of the two pipes; whoever is done with one closes it so that the
    // process sees its end.
    UniqueFd& video() { return video_; }
    UniqueFd& audio() { return audio_; }

    // Closes both pipes, waits for the process and returns true when it exited with status 0;
    // otherwise false with a reason that quotes the last thing it said.
    bool finish(std::string& why);

    // Kills the process at once and reaps it.
    void kill();

    // The last lines the process wrote to stderr.
    std::string said() const;

private:
    void read_stderr(int fd);
    void reap(int& status);

    std::string name_;
    pid_t pid_ = 0;
    UniqueFd video_;
    UniqueFd audio_;
    std::thread stderr_reader_;
    mutable std::mutex said_mutex_;
    std::string said_;
};

}  // namespace luminax
