// The resident player program: command tail in, song checked, sink started, exit code out.
#include "platform/common/resident_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/common/midi_file.h"

namespace luminax {

namespace {

// Only `word` is folded to upper case, so `name` has to be given in capitals: "tsr" matches "TSR",
// while a lower-case `name` would match nothing. The size test comes first because the loop
// indexes `name` by the length of `word`.
bool same_switch(std::string_view word, std::string_view name) {
    if (word.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        // The cast keeps characters above 127 from reaching toupper as negative values, which it
        // does not accept.
        if (std::toupper(static_cast<unsigned char>(word[i])) != name[i]) {
            return false;
        }
    }
    return true;
}

// Reads a regular file of the current directory, never through a symbolic link (O_NOFOLLOW)
// and never waiting on a FIFO (O_NONBLOCK). A file too large to be a song is not read.
bool read_song_file(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& why) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ELOOP is how open reports that O_NOFOLLOW met a link at the name, so this case gets its
        // own message.
        why = errno == ELOOP
                  ? "the song file " + name + " is a symbolic link, which is not followed"
                  : "the song file " + name + " cannot be opened";
        return false;
    }
    struct stat info {};
    // The open descriptor is examined, not the name, so the file tested is the one that is read
    // even if the name changes meanwhile. A FIFO opens without waiting and is refused here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        why = "the song file " + name + " is not a regular file";
        return false;
    }
    // Tested before the resize, so a huge file costs no memory; a file of exactly max_song_bytes
    // still passes.
    if (static_cast<std::uintmax_t>(info.st_size) > max_song_bytes) {
        ::close(fd);
        why = "the song file " + name + " is larger than " + std::to_string(max_song_bytes) +
              " bytes";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted read has delivered nothing, so it is repeated with `done` and `ok`
        // unchanged.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        ok = got > 0;  // a file that shrinks while it is read is refused, not taken half
        done += ok ? static_cast<std::size_t>(got) : 0;
    }
    ::close(fd);
    if (!ok) {
        why = "the song file " + name + " cannot be read";
    }
    return ok;
}

}  // namespace

// Keeps the song without playing it and cannot refuse, so `why` stays as the caller left it.
bool SilentSongSink::start_song(std::vector<std::uint8_t> song, std::string& /*why*/) {
    song_ = std::move(song);
    return true;
}

std::uint8_t run_resident_player(const ExecBlock& block, SongSink& sink, std::string& why) {
    why.clear();
    if (block.command_tail == nullptr) {
        why = "the player was started without a command tail";
        return player_bad_arguments;
    }
    // The first byte of the tail is the length of the text after it: 11 for " -TSR ~.MID", with
    // the leading blank counted.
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
        // A carriage return or NUL ends a word but is not skipped as a blank, so the next round
        // finds an empty word and stops. Whatever follows it in the tail is ignored.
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
    // Tested after the whole tail is read, so the switch and the file may come in either order.
    // Either kind of slash inside the name would lead out of the current directory.
    if (!resident || file.empty() || file.find('/') != std::string::npos ||
        file.find('\\') != std::string::npos) {
        why = "the player needs -TSR and a song file in the current directory";
        return player_bad_arguments;
    }
    std::vector<std::uint8_t> song;
    if (!read_song_file(file, song, why)) {
        return player_no_file;
    }
    std::string reason;
    if (!is_valid_song(song, reason)) {
        why = "the song file " + file + " is not a valid MIDI song (" + reason + ")";
        return player_bad_song;
    }
    // The song is moved away here, so every check that needs its bytes has to come before.
    if (!sink.start_song(std::move(song), why)) {
        return player_cannot_play;
    }
    return player_ok;
}

}  // namespace luminax
