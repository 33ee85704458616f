// luminax: picks the way to run from the command line and runs the intro that way.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/modes.h"
#include "app/options.h"
#include "music/song.h"

namespace {

int export_song(const std::string& path) {
    const auto song = luminax::embedded_song();
    if (path == "-") {
        // The song alone on stdout, for a pipe; nothing else is printed there.
        const bool written = std::fwrite(song.data(), 1, song.size(), stdout) == song.size() &&
                             std::fflush(stdout) == 0;
        if (!written) {
            std::fprintf(stderr, "luminax: cannot write the song to stdout: %s\n",
                         std::strerror(errno));
            return 1;
        }
        return 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(song.data()),
              static_cast<std::streamsize>(song.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "luminax: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::remove(path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> exit;
    const luminax::Options options = luminax::parse_options(argc, argv, exit);
    if (exit) {
        return *exit;
    }
    if (!options.export_song.empty()) {
        return export_song(options.export_song);
    }
    if (!options.record_file.empty()) {
        return luminax::run_record_mode(options);
    }
    if (options.headless) {
        return luminax::run_headless_mode(options);
    }
    return luminax::run_window_mode(options);
}
