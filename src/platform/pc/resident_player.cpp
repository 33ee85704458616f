// The resident player program: command tail in, song read from the drive and checked, sink
// started, exit code out.
#include "platform/pc/resident_player.h"

#include <cctype>
#include <cstdint>
#include <string_view>

#include "platform/pc/midi_file.h"

namespace luminax {

namespace {

// Runs the song player as an emulated DOS program. run_resident_player splits the command tail
// into words, requires the switch and one bare file name, loads the file through the drive,
// validates the bytes and hands them to the sink. A failure at one stage returns its exit code and
// skips the later stages, so the sink is given a song only after is_valid_song accepts it.
// same_switch raises only the typed word to capitals, so the name it is compared with must already
// be in capitals.
bool same_switch(std::string_view word, std::string_view name) {
    if (word.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(word[i])) != name[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool SilentSongSink::start_song(std::vector<std::uint8_t> song, std::string& /*why*/) {
    song_ = std::move(song);
    return true;
}

std::uint8_t run_resident_player(const ExecBlock& block, DosDrive& drive, SongSink& sink,
                                 std::string& why) {
    why.clear();
    if (block.command_tail == nullptr) {
        why = "the player was started without a command tail";
        return player_bad_arguments;
    }
    // The first byte is the length, so the text starts at the second: a length of 5 covers bytes 1
    // to 5. A length of 0 skips the loop and is refused by the check after it.
    const std::string_view tail(reinterpret_cast<const char*>(block.command_tail + 1),
                                block.command_tail[0]);
    bool resident = false;
    std::string file;
    std::size_t at = 0;
    while (at < tail.size()) {
        while (at < tail.size() && (tail[at] == ' ' || tail[at] == '\t')) {
            ++at;
        }
        std::size_t end = at;
        // A carriage return or zero byte ends a word but is not skipped as a blank, so the next
        // pass finds an empty word there and stops; text after it is ignored.
        while (end < tail.size() && tail[end] != ' ' && tail[end] != '\t' && tail[end] != '\r' &&
               tail[end] != '\0') {
            ++end;
        }
        const std::string_view word = tail.substr(at, end - at);
        if (word.empty()) {
            break;
        }
        if (word[0] == '-' || word[0] == '/') {
            if (!same_switch(word.substr(1), "TSR")) {
                why = "the player does not know the switch " + std::string(word);
                return player_bad_arguments;
            }
            resident = true;
        } else if (file.empty()) {
            file = word;
        } else {
            why = "the player takes one song file";
            return player_bad_arguments;
        }
        at = end;
    }
    // A name that begins with '/' was already taken as a switch above; this catches separators
    // further inside the name.
    if (!resident || file.empty() || file.find('/') != std::string::npos ||
        file.find('\\') != std::string::npos) {
        why = "the player needs -TSR and a song file in the current directory";
        return player_bad_arguments;
    }
    std::vector<std::uint8_t> song;
    switch (drive.read_file(file, max_song_bytes, song, why)) {
        case DosDrive::Read::whole:
            break;
        case DosDrive::Read::too_large:
            return player_too_large;
        case DosDrive::Read::refused:
            return player_no_file;
    }
    std::string reason;
    if (!is_valid_song(song, reason)) {
        // Asked only once validation has failed; the answer picks both the wording and the exit
        // code.
        const bool cut = is_cut_short_song(song);
        why = "the song file " + file + (cut ? " is cut short (" : " is not a valid MIDI song (") +
              reason + ")";
        return cut ? player_cut_short : player_not_a_song;
    }
    if (!sink.start_song(std::move(song), why)) {
        return player_no_device;
    }
    return player_ok;
}

}  // namespace luminax
