// The tests' one way of starting programs: what a test starts does not outlive the test, even
// when the test is killed before it can clean up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

using testing::Launch;
using testing::Process;

// What the watcher below tells of the program its test started.
enum Outcome : int {
    killed_with_the_test = 0,
    never_started = 1,
    ended_otherwise = 2,
    outlived_the_test = 3,
};

// Whether `pid` has ended, when it is not ours to reap: gone, or a zombie nobody reaps.
bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return errno == ESRCH;
    }
    const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && stat.compare(name_end, 3, ") Z") == 0;
}

// Stands in for ctest: starts a test that starts `launch` and reports its pid, kills the test
// as a time-out does, and waits for the program: as the one who takes the test's orphans when
// it can be (qemu-user cannot), else by watching for its end.
[[noreturn]] void watch(const Launch& launch) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::_exit(never_started);
    }
    const pid_t test = ::fork();
    if (test < 0) {
        ::_exit(never_started);
    }
    if (test == 0) {
        Process program(launch);
        const pid_t pid = program.pid();
        if (::write(report[1], &pid, sizeof pid) != sizeof pid) {
            ::_exit(never_started);
        }
        for (;;) {
            ::pause();  // until killed, so the program is never dropped
        }
    }
    ::close(report[1]);
    pid_t program = -1;
    const bool told = ::read(report[0], &program, sizeof program) == sizeof program;
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    if (!told || program <= 0) {
        ::_exit(never_started);
    }
    const auto deadline = std::chrono::steady_clock::now() + testing::process_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t reaped = ::waitpid(program, &status, WNOHANG);
        if (reaped == program) {
            ::_exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? killed_with_the_test
                                                                       : ended_otherwise);
        }
        if (reaped < 0 && ended(program)) {
            ::_exit(killed_with_the_test);  // a sleep of 600 s ends no other way this soon
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ::_exit(outlived_the_test);
}

TEST(RunProgram, WhatATestStartsDiesWhenTheTestIsKilled) {
    struct Case {
        const char* what;
        bool as_nobody;
    };
    for (const Case c : {Case{"as the test's user", false}, Case{"as nobody", true}}) {
        SCOPED_TRACE(c.what);
        if (c.as_nobody && ::geteuid() != 0) {
            continue;  // only root can start a program as another user
        }
        Launch launch;
        launch.argv = {"sleep", "600"};
        launch.folder = "/";
        launch.as_nobody = c.as_nobody;
        const pid_t watcher = ::fork();
        ASSERT_GE(watcher, 0);
        if (watcher == 0) {
            watch(launch);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), killed_with_the_test);
    }
}

}  // namespace
}  // namespace luminax
