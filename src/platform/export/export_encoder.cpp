// The encoder process: its command line, its pipes and descriptors, and how it is reaped.
#include "platform/export/export_encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <numeric>

#include "platform/export/export_cleanup.h"
#include "platform/export/export_frames.h"

extern char** environ;

namespace luminax {

namespace {

constexpr int video_child_fd = 3;
constexpr int audio_child_fd = 4;
constexpr std::size_t said_keep_bytes = 4096;
// A bigger pipe lets a whole slice of a frame go in one write.
constexpr int pipe_bytes = 1 << 20;

struct FileActions {
    posix_spawn_file_actions_t actions{};
    bool live = false;
    FileActions() { live = posix_spawn_file_actions_init(&actions) == 0; }
    ~FileActions() {
        if (live) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes{};
    bool live = false;
    SpawnAttributes() { live = posix_spawnattr_init(&attributes) == 0; }
    ~SpawnAttributes() {
        if (live) {
            posix_spawnattr_destroy(&attributes);
        }
    }
};

// A pipe whose ends are both kept off descriptors 0 to 4, so that the moves onto the child's
// descriptors never overwrite one another.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    UniqueFd raw_read(ends[0]);
    UniqueFd raw_write(ends[1]);
    read_end.reset(::fcntl(raw_read.get(), F_DUPFD_CLOEXEC, 10));
    write_end.reset(::fcntl(raw_write.get(), F_DUPFD_CLOEXEC, 10));
    return read_end && write_end;
}

std::string last_line(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) {
        --end;
    }
    const std::size_t start = text.find_last_of("\r\n", end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

VideoContainer container_for(const std::string& path) {
    const auto dot = path.rfind('.');
    return dot != std::string::npos && path.substr(dot) == ".mkv" ? VideoContainer::mkv
                                                                  : VideoContainer::mp4;
}

std::string scale_filters(int width, int height, int source_width, int source_height) {
    if (width == source_width && height == source_height) {
        return "";
    }
    const std::string w = std::to_string(width);
    // Whole multiples: each pixel an exact block. Other heights: each pixel row repeated to a
    // common multiple of both heights, then averaged down in groups, so every pixel row gets
    // the same height and only the video rows on a boundary are a blend. rgb24 between the
    // steps keeps ffmpeg from scaling in another colour format.
    if (height % source_height == 0) {
        return "scale=" + w + ":" + std::to_string(height) + ":flags=neighbor,format=rgb24,";
    }
    const int common = std::lcm(source_height, height);
    return "scale=" + w + ":" + std::to_string(common) + ":flags=neighbor,format=rgb24,scale=" + w +
           ":" + std::to_string(height) + ":flags=area,format=rgb24,";
}

std::vector<std::string> ffmpeg_arguments(const EncoderSettings& settings) {
    const std::string size =
        std::to_string(settings.source_width) + "x" + std::to_string(settings.source_height);
    const std::string scale = scale_filters(settings.width, settings.height, settings.source_width,
                                            settings.source_height);
    const std::string rate =
        std::to_string(video_rate_numerator) + "/" + std::to_string(video_rate_denominator);
    const std::string sar = "setsar=" + std::to_string(settings.sample_aspect_width) + "/" +
                            std::to_string(settings.sample_aspect_height);
    std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // pictures
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", rate, "-i",
        "pipe:" + std::to_string(video_child_fd),
        // sound
        "-f", "f32le", "-ar", std::to_string(audio_rate_hz), "-ac", "2", "-i",
        "pipe:" + std::to_string(audio_child_fd), "-map", "0:v:0", "-map", "1:a:0"};
    const auto append = [&args](std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
    };
    if (settings.container == VideoContainer::mkv) {
        // FFV1 stores RGB as is, so every pixel comes back exact; FLAC keeps the sound exact.
        append({"-vf", scale + sar, "-c:v", "ffv1", "-level", "3", "-g", "1", "-slices", "16"});
        append({"-slicecrc", "1", "-pix_fmt", "bgr0", "-c:a", "flac", "-f", "matroska"});
    } else {
        // H.264 in 4:2:0 and AAC play everywhere; the colours are converted and tagged as
        // BT.709, which players assume for pictures of this size. The animation tuning keeps
        // the flat areas and hard edges of enlarged pixels better at the same size.
        append({"-vf", scale + "scale=out_color_matrix=bt709:out_range=tv," + sar});
        append({"-c:v", "libx264", "-preset", "medium", "-tune", "animation", "-crf",
                std::to_string(settings.crf), "-pix_fmt", "yuv420p"});
        append({"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
        append({"-color_range", "tv", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
        append({"-f", "mp4"});
    }
    // "file:" keeps any name from being read as another protocol or as an option.
    args.push_back("file:" + settings.output_path);
    return args;
}

EncoderProcess::~EncoderProcess() {
    kill();
}

bool EncoderProcess::start(const std::vector<std::string>& argv, std::string& why, int output_fd) {
    name_ = argv.empty() ? std::string() : argv[0];
    UniqueFd video_read, audio_read, said_read, said_write;
    if (argv.empty() || !make_pipe(video_read, video_) || !make_pipe(audio_read, audio_) ||
        !make_pipe(said_read, said_write)) {
        why = std::string("cannot make the pipes to the encoder: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(video_.get(), F_SETPIPE_SZ, pipe_bytes);
    // Kept off descriptors 0 to 5 too, for the same reason.
    UniqueFd output;
    if (output_fd >= 0) {
        output.reset(::fcntl(output_fd, F_DUPFD_CLOEXEC, 10));
        if (!output) {
            why = std::string("cannot hand the video file to the encoder: ") + std::strerror(errno);
            return false;
        }
    }

    FileActions files;
    SpawnAttributes attributes;
    sigset_t defaults;
    sigset_t none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    // We ignore SIGPIPE to see EPIPE; the encoder gets the usual dispositions back.
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&defaults, number);
    }
    const bool prepared =
        files.live && attributes.live &&
        posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_adddup2(&files.actions, said_write.get(), 2) == 0 &&
        posix_spawn_file_actions_adddup2(&files.actions, video_read.get(), video_child_fd) == 0 &&
        posix_spawn_file_actions_adddup2(&files.actions, audio_read.get(), audio_child_fd) == 0 &&
        (!output ||
         posix_spawn_file_actions_adddup2(&files.actions, output.get(), output_child_fd) == 0) &&
        posix_spawnattr_setsigdefault(&attributes.attributes, &defaults) == 0 &&
        posix_spawnattr_setsigmask(&attributes.attributes, &none) == 0 &&
        posix_spawnattr_setflags(&attributes.attributes,
                                 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    if (!prepared) {
        why = "cannot prepare to start " + name_;
        return false;
    }

    std::vector<char*> pointers;
    for (const std::string& arg : argv) {
        pointers.push_back(const_cast<char*>(arg.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, name_.c_str(), &files.actions, &attributes.attributes,
                                     pointers.data(), environ);
    if (error != 0) {
        if (error == ENOENT) {
            why = name_ +
                  " is not installed (not found on PATH): install it with 'sudo apt-get "
                  "install ffmpeg'";
        } else {
            why = "cannot start " + name_ + ": " + std::strerror(error);
        }
        video_.reset();
        audio_.reset();
        return false;
    }
    pid_ = pid;
    guard_encoder(pid);
    stderr_reader_ = std::thread([this, fd = said_read.release()] { read_stderr(fd); });
    return true;
}

void EncoderProcess::read_stderr(int fd) {
    UniqueFd said(fd);
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(said.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        const std::lock_guard<std::mutex> lock(said_mutex_);
        said_.append(buffer, static_cast<std::size_t>(got));
        if (said_.size() > 2 * said_keep_bytes) {
            said_.erase(0, said_.size() - said_keep_bytes);
        }
    }
}

std::string EncoderProcess::said() const {
    const std::lock_guard<std::mutex> lock(said_mutex_);
    return said_;
}

void EncoderProcess::reap(int& status) {
    status = -1;
    // Waited for without reaping first, so that the signal handler never kills a process id
    // that has been reused by then.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    guard_encoder(0);
    int raw = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid_) {
        status = raw;
    }
    pid_ = 0;
    if (stderr_reader_.joinable()) {
        stderr_reader_.join();
    }
}

bool EncoderProcess::finish(std::string& why) {
    video_.reset();
    audio_.reset();
    if (pid_ == 0) {
        why = name_ + " is not running";
        return false;
    }
    int status = 0;
    reap(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    const std::string line = last_line(said());
    if (WIFEXITED(status)) {
        why = name_ + " failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    } else if (WIFSIGNALED(status)) {
        why = name_ + " was killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        why = name_ + " ended in an unknown way";
    }
    if (!line.empty()) {
        why += ": " + line;
    }
    return false;
}

void EncoderProcess::kill() {
    video_.reset();
    audio_.reset();
    if (pid_ != 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        reap(status);
    }
    if (stderr_reader_.joinable()) {
        stderr_reader_.join();
    }
}

}  // namespace luminax
