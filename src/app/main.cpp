// luminax: picks the way to run from the command line and runs the intro that way.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/modes.h"
#include "app/options.h"
#include "music/song.h"
#include "platform/outputs/frame_output.h"
#include "platform/outputs/library_messages.h"
#include "platform/outputs/run_outputs.h"
#include "platform/outputs/run_signals.h"
#include "platform/outputs/safe_output.h"

namespace {

int export_song(const std::string& path) {
    const auto song = luminax::embedded_song();
    if (path == "-") {
        // The song alone on stdout, for a pipe; nothing else is printed there.
        std::fwrite(song.data(), 1, song.size(), stdout);
        luminax::check_standard_output();
        return 0;
    }
    luminax::SafeOutput out;
    std::string why;
    // A failure leaves nothing at `path` but what was there: `out` removes its own file.
    if (!out.create(path, why) || !luminax::write_whole(out, song.data(), song.size(), why) ||
        !out.commit(why)) {
        std::fprintf(stderr, "luminax: %s\n", why.c_str());
        return 1;
    }
    std::fprintf(luminax::message_stream(), "%s\n", path.c_str());
    return 0;
}

// What the run printed must have reached its reader; a reader gone ends it as it would end
// other tools, any other failure with one line and status 1.
int with_stdout_checked(int status) {
    luminax::check_standard_output();
    return status;
}

// A standard descriptor that is closed is opened on /dev/null, read-only, so that no file the
// run opens takes its number and writes to it fail as they would on a closed one.
void keep_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int opened = ::open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    keep_standard_descriptors();
    // First of all, so that an ending signal at any moment cleans up.
    luminax::install_run_signals();
    luminax::ignore_broken_pipes();
    std::optional<int> exit;
    const luminax::Options options = luminax::parse_options(argc, argv, exit);
    if (exit) {
        return with_stdout_checked(*exit);
    }
    luminax::set_verbosity(options.verbose);
    if (options.frame_log == "-" || options.save_session == "-" || options.export_song == "-") {
        luminax::claim_standard_output();
    }
    if (const std::string clash = luminax::outputs_clash(options); !clash.empty()) {
        std::fprintf(stderr, "luminax: %s (see luminax --help)\n", clash.c_str());
        return 2;
    }
    if (!options.export_song.empty()) {
        return with_stdout_checked(export_song(options.export_song));
    }
    if (!options.record_file.empty()) {
        return with_stdout_checked(luminax::run_record_mode(options));
    }
    if (options.headless) {
        return with_stdout_checked(luminax::run_headless_mode(options));
    }
    return with_stdout_checked(luminax::run_window_mode(options));
}
