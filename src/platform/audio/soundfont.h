// Where the General MIDI SoundFont comes from.
//
// The places are tried in this order, and the first file that loads is used:
//   1. --soundfont PATH. When given, it is the only candidate: a user who names a file wants
//      that sound, so a file that does not load is an error naming it, never a quiet switch
//      to some other instrument set.
//   2. $LUMINAX_SOUNDFONT, one file.
//   3. $SDL_SOUNDFONTS, a list of files separated by ':' or ';' (the variable the SDL mixer
//      reads, so a desktop that set it for games gets the same sound here).
//   4. The XDG data folders: $XDG_DATA_HOME (default ~/.local/share), then each folder of
//      $XDG_DATA_DIRS (default /usr/local/share:/usr/share). In each, sounds/sf3 and then
//      sounds/sf2; in each of those, default-GM.sf3 and default-GM.sf2 (Debian's choice of
//      the system SoundFont) first, then every other *.sf2 and *.sf3 in sorted order.
// Files from the folders are listed only when they exist, and a file reached twice (through
// a link or the same folder listed twice) is listed once, where it appears first. Files named
// by the options and variables are listed as given, so a wrong name shows up when loading.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace luminax {

struct SoundFontCandidate {
    std::string path;
    // Where the path came from: "--soundfont", the variable's name, or "data folder".
    std::string origin;
};

// Reads one environment variable; an empty optional when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The candidates in the order they are to be tried, with `soundfont_option` the value of
// --soundfont (empty when not given).
std::vector<SoundFontCandidate> soundfont_candidates(const std::string& soundfont_option,
                                                     const EnvironmentLookup& environment);

// The same, with the variables of this process.
std::vector<SoundFontCandidate> soundfont_candidates(const std::string& soundfont_option);

// How the line said when no candidate exists at all begins.
inline constexpr const char* no_soundfont_found = "no General MIDI SoundFont found";

// That line: where the search looked, and what to do.
std::string no_soundfont_advice(const EnvironmentLookup& environment);
std::string no_soundfont_advice();

}  // namespace luminax
