// The kinds of folder a user may start the program in, or name with --dos-dir, for the run
// tests of every mode: how to make each, what --dos-dir makes of it, and a snapshot of a
// folder that shows any change to it, byte for byte.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "drawing/text.h"
#include "platform/outputs/frame_output.h"
#include "temp_folder.h"
#include "test_machine.h"

namespace luminax::testing {

struct FolderKind {
    const char* name;
    // Prepares `folder`; `outside` is another folder, for what a link points at.
    void (*make)(const std::filesystem::path& folder, const std::filesystem::path& outside);
    // With --dos-dir: empty when the song file can be made there, otherwise what the line on
    // stderr says after "cannot create DIR/~.MID: ".
    const char* refusal;
    // The folder itself refuses new files: a user who may write anywhere (root) runs as
    // nobody there.
    bool read_only_folder = false;
};

inline const std::vector<FolderKind>& folder_kinds() {
    namespace fs = std::filesystem;
    static const std::vector<FolderKind> kinds = {
        {"writable", [](const fs::path&, const fs::path&) {}, ""},
        {"read-only",
         [](const fs::path& folder, const fs::path&) {
             std::ofstream(folder / "notes.txt") << "kept";
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
         },
         "Permission denied", true},
        {"own song file",
         [](const fs::path& folder, const fs::path&) {
             std::ofstream(folder / "~.MID") << "the user's own ~.MID";
             fs::permissions(folder / "~.MID", fs::perms::all);
         },
         "File exists"},
        {"symbolic link",
         [](const fs::path& folder, const fs::path& outside) {
             std::ofstream(outside / "target") << "precious";
             fs::permissions(outside / "target", fs::perms::all);
             fs::create_symlink(outside / "target", folder / "~.MID");
         },
         "File exists"},
        {"FIFO",
         [](const fs::path& folder, const fs::path&) {
             ::mkfifo((folder / "~.MID").c_str(), 0666);
             fs::permissions(folder / "~.MID", fs::perms::all);
         },
         "File exists"},
        {"folder named ~.MID",
         [](const fs::path& folder, const fs::path&) {
             fs::create_directory(folder / "~.MID");
             std::ofstream(folder / "~.MID" / "inside") << "inside";
         },
         "File exists"},
    };
    return kinds;
}

// Every entry under `folder` (links not followed): name, type, permissions, and the bytes of
// a file or the target of a link.
inline std::string folder_snapshot(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::ostringstream out;
    std::error_code error;
    out << static_cast<int>(fs::status(folder, error).permissions()) << "\n";
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries) {
        const fs::file_status status = fs::symlink_status(path, error);
        out << fs::relative(path, folder).string() << " " << static_cast<int>(status.type()) << " "
            << static_cast<int>(status.permissions());
        if (status.type() == fs::file_type::symlink) {
            out << " -> " << fs::read_symlink(path, error).string();
        } else if (status.type() == fs::file_type::regular) {
            out << " [" << read_file(path) << "]";
        }
        out << "\n";
    }
    return out.str();
}

// The screen checksum of the error card: "GUS" "error!" on colour 30, letterboxed.
inline std::string error_card_crc() {
    IntroFixture f;
    fill_surface(f.s(), SurfaceId::work, 30);
    draw_big_text(f.s(), 50, 99, "GUS", 170);
    draw_big_text(f.s(), 110, 60, "error!", 170);
    present_letterbox(f.s());
    char text[16];
    std::snprintf(text, sizeof text, "%08x", screen_crc(f.machine.screen_memory.data()));
    return text;
}

// The screen checksums of a frame log, in order; the "end" line left out.
inline std::vector<std::string> crcs_of_log(const std::string& log) {
    std::vector<std::string> crcs;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string presentation, retrace, crc;
        if (line.rfind("end ", 0) != 0 && (words >> presentation >> retrace >> crc)) {
            crcs.push_back(crc);
        }
    }
    return crcs;
}

// A committed golden frame log of tests/fixtures.
inline std::string fixture_log(const char* name) {
    return read_file(std::filesystem::path(LUMINAX_SOURCE_DIR) / "tests" / "fixtures" / name);
}

// The number of lines of `text` that contain `part`.
inline int lines_containing(const std::string& text, const std::string& part) {
    int found = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        found += line.find(part) != std::string::npos ? 1 : 0;
    }
    return found;
}

}  // namespace luminax::testing
