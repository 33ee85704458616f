// The SoundFont search: options, variables, then the XDG data folders.
#include "platform/audio/soundfont.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/files/printable.h"

namespace luminax {

namespace fs = std::filesystem;

namespace {

// Builds the ordered list of SoundFont paths to try, and the message for when there is none. A
// --soundfont value ends the search at once; otherwise the environment variables come first and
// the data folders after them, and each path goes through one CandidateList, so the earliest
// mention of a file decides its place and origin. Variables are read through a lookup function
// passed in, and the overloads without one use the process environment. Files are checked for
// existence and type here but not opened, so a listed candidate may still fail to load.
std::vector<std::string> split_list(const std::string& list, const std::string& separators) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    while (begin <= list.size()) {
        const std::string::size_type end = list.find_first_of(separators, begin);
        const std::string::size_type stop = end == std::string::npos ? list.size() : end;
        // Empty parts are dropped: "/a::/b" gives "/a" and "/b", because the second search starts
        // at 3 and finds its separator there, so stop equals begin. A trailing separator adds
        // nothing for the same reason.
        if (stop > begin) {
            parts.push_back(list.substr(begin, stop - begin));
        }
        if (end == std::string::npos) {
            break;
        }
        begin = end + 1;
    }
    return parts;
}

// Compares in lower case, so "Piano.SF2" counts too. The cast to unsigned char matters because
// std::tolower is undefined for negative char values.
bool has_soundfont_extension(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".sf2" || extension == ".sf3";
}

bool is_file(const fs::path& path) {
    std::error_code error;
    // The error_code overload returns false instead of throwing when the path is missing or cannot
    // be examined. Links are followed, so a link to a regular file counts.
    return fs::is_regular_file(path, error);
}

// The XDG data folders in search order. Relative entries are invalid by the XDG rules and
// are skipped; an unset or empty variable means its default.
std::vector<fs::path> data_folders(const EnvironmentLookup& environment) {
    std::vector<fs::path> folders;
    const auto add_if_absolute = [&folders](const std::string& folder) {
        if (fs::path(folder).is_absolute()) {
            folders.emplace_back(folder);
        }
    };

    const std::optional<std::string> data_home = environment("XDG_DATA_HOME");
    if (data_home && !data_home->empty()) {
        // A relative XDG_DATA_HOME is skipped without falling back to HOME, which is consulted
        // only when the variable is unset or empty.
        add_if_absolute(*data_home);
    } else if (const std::optional<std::string> home = environment("HOME");
               home && !home->empty()) {
        add_if_absolute((fs::path(*home) / ".local" / "share").string());
    }

    std::optional<std::string> data_dirs = environment("XDG_DATA_DIRS");
    if (!data_dirs || data_dirs->empty()) {
        data_dirs = "/usr/local/share:/usr/share";
    }
    for (const std::string& folder : split_list(*data_dirs, ":")) {
        add_if_absolute(folder);
    }
    return folders;
}

// The SoundFonts of one sounds/sfN folder: the system default first, then the rest sorted.
std::vector<fs::path> folder_soundfonts(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const char* name : {"default-GM.sf3", "default-GM.sf2"}) {
        if (is_file(folder / name)) {
            found.push_back(folder / name);
        }
    }

    std::vector<fs::path> others;
    std::error_code error;
    // A folder that is missing or unreadable sets the error and the loop never runs. An error
    // while advancing ends the loop too, and the files found so far are kept.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path& path = entry->path();
        const std::string name = path.filename().string();
        if (name != "default-GM.sf3" && name != "default-GM.sf2" && has_soundfont_extension(path) &&
            is_file(path)) {
            others.push_back(path);
        }
    }
    // Directory iteration has no specified order, so sorting keeps the choice the same from run to
    // run.
    std::sort(others.begin(), others.end());
    found.insert(found.end(), others.begin(), others.end());
    return found;
}

// Adds candidates while dropping a file that is already listed under another name.
class CandidateList {
public:
    void add(const std::string& path, const std::string& origin) {
        std::error_code error;
        const fs::path canonical = fs::canonical(path, error);
        // A path that does not resolve, such as a missing file, is keyed by its text, so it stays
        // in the list. The path stored is the one given, not the resolved one.
        const std::string key = error ? path : canonical.string();
        if (seen_.insert(key).second) {
            candidates_.push_back({path, origin});
        }
    }
    // Moves the candidates out, so call it once, after the last add.
    std::vector<SoundFontCandidate> take() { return std::move(candidates_); }

private:
    std::set<std::string> seen_;
    std::vector<SoundFontCandidate> candidates_;
};

}  // namespace

std::vector<SoundFontCandidate> soundfont_candidates(const std::string& soundfont_option,
                                                     const EnvironmentLookup& environment) {
    if (!soundfont_option.empty()) {
        // Neither the variables nor the disk are looked at here.
        return {{soundfont_option, "--soundfont"}};
    }

    CandidateList list;
    if (const std::optional<std::string> file = environment("LUMINAX_SOUNDFONT");
        file && !file->empty()) {
        list.add(*file, "LUMINAX_SOUNDFONT");
    }
    if (const std::optional<std::string> files = environment("SDL_SOUNDFONTS")) {
        for (const std::string& file : split_list(*files, ":;")) {
            list.add(file, "SDL_SOUNDFONTS");
        }
    }
    for (const fs::path& folder : data_folders(environment)) {
        // The folder outranks the format: an sf2 file in the first data folder comes before an sf3
        // file in the second.
        for (const char* sub : {"sf3", "sf2"}) {
            for (const fs::path& file : folder_soundfonts(folder / "sounds" / sub)) {
                list.add(file.string(), "data folder");
            }
        }
    }
    return list.take();
}

namespace {

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied because the buffer getenv returns may change when the environment does. A variable
    // set to nothing yields an empty string, distinct from an unset one.
    return std::string(value);
}

}  // namespace

std::vector<SoundFontCandidate> soundfont_candidates(const std::string& soundfont_option) {
    return soundfont_candidates(soundfont_option, process_environment);
}

std::string no_soundfont_advice(const EnvironmentLookup& environment) {
    std::string places = "$LUMINAX_SOUNDFONT, $SDL_SOUNDFONTS";
    // Takes the folders from the same function as the search, so the message names the places that
    // were really looked in for this environment.
    for (const fs::path& folder : data_folders(environment)) {
        places += ", " + shown_name((folder / "sounds" / "sf3").string()) + ", " +
                  shown_name((folder / "sounds" / "sf2").string());
    }
    return std::string(no_soundfont_found) + " (looked in " + places +
           "): install one with 'sudo apt-get install fluid-soundfont-gm' or pass --soundfont "
           "PATH";
}

std::string no_soundfont_advice() {
    return no_soundfont_advice(process_environment);
}

}  // namespace luminax
