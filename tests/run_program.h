// One way for every test to start a program (luminax, Xvfb, ffmpeg, xdotool) and wait for it:
// fork and execve with a prepared argument vector and environment, output into files, and
// waits that end on the process's own exit, with limits long enough for a loaded 2-core
// machine. A test asserts on what the program did, never on how fast it did it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace luminax::testing {

// How long a test waits for a process to do what it checks before it gives up. Generous on
// purpose: a whole run takes well under a second alone, but the suite runs beside other work.
inline constexpr std::chrono::seconds process_limit{240};

inline constexpr uid_t nobody_id = 65534;
// The exit code of a child that could not become the nobody user.
inline constexpr int cannot_drop_privileges = 77;

// The full path of `program` on $PATH, empty when it is not there.
inline std::string find_program(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

// The environment of this process with some variables set (a value) or removed (nullopt).
inline std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            result.push_back(name + "=" + *value);
        }
    }
    return result;
}

// Splits a command line at blanks; the tests' command lines quote nothing.
inline std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

struct Launch {
    // argv[0] is looked up on $PATH when it holds no slash.
    std::vector<std::string> argv;
    std::map<std::string, std::optional<std::string>> environment_changes;
    std::filesystem::path folder = ".";
    std::filesystem::path stdin_file = "/dev/null";
    // Output files; the same path for both merges them.
    std::filesystem::path stdout_file = "/dev/null";
    std::filesystem::path stderr_file = "/dev/null";
    int keep_fd = -1;  // a descriptor the child inherits
    bool as_nobody = false;
};

// A started process. Dropping it kills and reaps a process that is still running; when the
// thread that started it ends (the test killed) the kernel kills it.
class Process {
public:
    Process() = default;
    explicit Process(const Launch& launch) { start(launch); }
    ~Process() { kill_and_reap(); }
    Process(Process&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Process& operator=(Process&& other) noexcept {
        if (this != &other) {
            kill_and_reap();
            pid_ = other.pid_;
            other.pid_ = -1;
        }
        return *this;
    }

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // The wait status once the process has ended, or nothing when `limit` passed first.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        if (pid_ <= 0)
            return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return status;
            }
            if (done < 0 && errno != EINTR) {
                pid_ = -1;
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Waits up to the process limit; nothing when the process had to be killed.
    std::optional<int> wait() {
        std::optional<int> status = wait_for(process_limit);
        if (!status) {
            ADD_FAILURE() << "a process was still running after " << process_limit.count()
                          << " s and was killed";
            kill_and_reap();
        }
        return status;
    }
    bool running() {
        if (pid_ <= 0)
            return false;
        siginfo_t info{};
        // WNOWAIT leaves an ended process to be reaped by wait_for.
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    void signal(int number) const {
        if (pid_ > 0)
            ::kill(pid_, number);
    }
    void kill_and_reap() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

private:
    void start(const Launch& launch) {
        const std::string program = find_program(launch.argv.at(0));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::size_t i = 1; i < launch.argv.size(); ++i) {
            argv.push_back(const_cast<char*>(launch.argv[i].c_str()));
        }
        argv.push_back(nullptr);
        // No program a test starts reads the config file of the user who runs the suite: a
        // folder under /dev/null holds none. A test of the config file sets its own.
        std::map<std::string, std::optional<std::string>> changes = launch.environment_changes;
        changes.emplace("XDG_CONFIG_HOME", "/dev/null");
        const std::vector<std::string> environment = environment_with(changes);
        std::vector<char*> envp;
        for (const std::string& e : environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        const int in = ::open(launch.stdin_file.c_str(), O_RDONLY | O_CLOEXEC);
        const int out =
            ::open(launch.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = launch.stderr_file == launch.stdout_file
                            ? ::dup(out)
                            : ::open(launch.stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string folder = launch.folder.string();
        const bool as_nobody = launch.as_nobody;
        const int keep_fd = launch.keep_fd;
        const pid_t test = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only what is safe between fork and exec.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (keep_fd >= 0) {
                ::fcntl(keep_fd, F_SETFD, 0);
            }
            if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody_id) != 0 ||
                              ::setuid(nobody_id) != 0)) {
                ::_exit(cannot_drop_privileges);
            }
            // What a test starts ends with it, even when the test is killed (a ctest past its
            // time): after the change of user, which clears the death signal, and not at all
            // when the test is already gone.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test) {
                ::_exit(127);
            }
            if (::chdir(folder.c_str()) == 0) {
                ::execve(argv[0], argv.data(), envp.data());
            }
            ::_exit(127);
        }
        ::close(in);
        ::close(out);
        ::close(err);
    }

    pid_t pid_ = -1;
};

// The exit code of a wait status, or 128 + the signal that ended the process, as a shell
// reports it.
inline int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Finished {
    int code = -1;  // exit_code_of the wait status; -1 when the process had to be killed
    std::string out;
    std::string err;
};

// Runs luminax with `args` in `folder` to its end and returns what it said.
inline Finished run_luminax(const std::vector<std::string>& args,
                            const std::filesystem::path& folder = ".",
                            const std::map<std::string, std::optional<std::string>>& env = {}) {
    const TempFolder output;
    Launch launch;
    launch.argv = {LUMINAX_BINARY};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.folder = folder;
    launch.environment_changes = env;
    launch.stdout_file = output / "stdout";
    launch.stderr_file = output / "stderr";
    Process process(launch);
    const std::optional<int> status = process.wait();
    Finished finished;
    finished.code = status ? exit_code_of(*status) : -1;
    finished.out = read_file(output / "stdout");
    finished.err = read_file(output / "stderr");
    return finished;
}

// The program copied where the nobody user can run it: a clone may lie under a private
// folder (root's home, a fresh mktemp -d) that nobody cannot enter. Empty, with `why` set,
// when nobody still cannot run it here.
class BinaryForNobody {
public:
    BinaryForNobody() {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(folder_.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                            fs::perms::group_read | fs::perms::others_read,
                        error);
        const fs::path copy = folder_ / "luminax";
        if (error || !fs::copy_file(LUMINAX_BINARY, copy, error) || error) {
            why_ = "cannot copy the program: " + error.message();
            return;
        }
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_exec | fs::perms::group_read |
                                  fs::perms::others_exec | fs::perms::others_read);
        // Ask as nobody: every folder above the copy must let nobody through.
        Launch probe;
        probe.argv = {copy.string(), "--version"};
        probe.as_nobody = true;
        probe.folder = "/";
        Process process(probe);
        const std::optional<int> status = process.wait();
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
            why_ = "the nobody user cannot run a copy of the program in " +
                   folder_.path().string() + " (status " +
                   (status ? std::to_string(*status) : std::string("none")) + ")";
            return;
        }
        path_ = copy.string();
    }
    const std::string& path() const { return path_; }
    const std::string& why() const { return why_; }

private:
    TempFolder folder_;
    std::string path_;
    std::string why_;
};

// The pictures of `file` (a PNG or a video, relative to `folder`) as rgb24 bytes, decoded by
// ffmpeg; a failure is a test failure with what ffmpeg said.
inline std::string decoded_pictures(const std::string& file, const std::filesystem::path& folder) {
    Launch launch;
    launch.argv = {find_program("ffmpeg"),
                   "-v",
                   "error",
                   "-nostdin",
                   "-y",
                   "-i",
                   file,
                   "-map",
                   "0:v",
                   "-f",
                   "rawvideo",
                   "-pix_fmt",
                   "rgb24",
                   "out.raw"};
    launch.folder = folder;
    launch.stderr_file = folder.string() + "-ffmpeg.txt";
    const std::optional<int> status = Process(launch).wait();
    EXPECT_TRUE(status && exit_code_of(*status) == 0) << read_file(launch.stderr_file);
    std::filesystem::remove(launch.stderr_file);
    std::string bytes = read_file(folder / "out.raw");
    std::filesystem::remove(folder / "out.raw");
    return bytes;
}

}  // namespace luminax::testing
