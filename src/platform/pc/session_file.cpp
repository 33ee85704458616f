// The session file: "luminax-session 1", then "tick-base N", "music ok|failed", "key R BB"
// and "miss R" lines by retrace, "stop K" when the run was quit after presentation K, and
// "clip FROM TO VIEW" when C marked a clip. The version stays 1: a reader of version 1 that
// knows no marks refuses the file's clip line, as it should, since it cannot make the clip.
#include "platform/pc/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "platform/files/printable.h"

namespace luminax {

namespace {

// Writes a session as lines of text and reads it back with strict checks. session_text produces
// the text; parse_session takes it line by line, and read_session_file loads a file up to a size
// limit and passes its text on. The overloads that take a plain Session go through a SessionFile
// with no view check, which makes them refuse clip marks. Errors travel as one line of text, to
// which the parser adds the line number and the file reader the path.
constexpr const char* magic = "luminax-session";

// Splits at any run of white space, so extra blanks, tabs and a carriage return at the line's end
// do not matter to the parser.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

// Relies on keys and misses each being in ascending order already: the merge does not sort, and
// parse_session would refuse the text of an unordered session.
std::string session_text(const Session& session) {
    std::string text = std::string(magic) + " " + std::to_string(session_version) + "\n";
    text += "tick-base " + std::to_string(session.tick_base) + "\n";
    text += std::string("music ") + (session.music_failed ? "failed" : "ok") + "\n";
    // Keys and misses merged by retrace, so that the file reads as the run went.
    std::size_t k = 0;
    std::size_t m = 0;
    // The longest line is a key with a 20-digit retrace: 28 characters with its newline, plus the
    // ending zero.
    char line[64];
    while (k < session.keys.size() || m < session.missed.size()) {
        // The test for used-up keys comes first, so keys[k] is not read past the end. At the same
        // retrace the key goes first: keys at 5 and 9 with misses at 5 and 7 give key 5, miss 5,
        // miss 7, key 9.
        if (m < session.missed.size() &&
            (k == session.keys.size() || session.missed[m] < session.keys[k].retrace)) {
            std::snprintf(line, sizeof line, "miss %llu\n",
                          static_cast<unsigned long long>(session.missed[m++]));
        } else {
            const KeyEvent& key = session.keys[k++];
            std::snprintf(line, sizeof line, "key %llu %02x\n",
                          static_cast<unsigned long long>(key.retrace), key.byte);
        }
        text += line;
    }
    if (session.stop) {
        text += "stop " + std::to_string(*session.stop) + "\n";
    }
    return text;
}

std::string session_text(const SessionFile& file) {
    std::string text = session_text(file.session);
    if (file.clip) {
        text += "clip " + std::to_string(file.clip->from) + " " + std::to_string(file.clip->to) +
                " " + file.clip->view + "\n";
    }
    return text;
}

bool parse_session(const std::string& text, SessionFile& file, std::string& error,
                   KnownView known_view) {
    // Cleared before anything is read, so nothing from an earlier parse survives. After a failure
    // `file` may hold the lines accepted before the fault, so callers should use it only when the
    // result is true.
    file = SessionFile{};
    Session& session = file.session;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Captures `number` by reference, so the message names the line being read at the time of the
    // call; it returns false so that a caller can report and leave in one statement.
    const auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    bool seen_tick_base = false;
    bool seen_music = false;
    std::uint64_t last_key = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> words = words_of(line);
        if (number == 1) {
            // A version too large for any number is still a version: one of a newer program.
            const bool digits = words.size() == 2 && !words[1].empty() &&
                                words[1].find_first_not_of("0123456789") == std::string::npos;
            if (words.size() != 2 || words[0] != magic || !digits) {
                return fail("not a luminax session (it must begin with '" + std::string(magic) +
                            " " + std::to_string(session_version) + "')");
            }
            std::uint64_t version = 0;
            // A number too big for 64 bits fails to parse and gets the same message as any other
            // unsupported version, 0 included.
            if (!parse_decimal(words[1], version) ||
                version > static_cast<std::uint64_t>(session_version) || version < 1u) {
                return fail("a session of version " + printable(words[1]) +
                            "; this luminax reads version " + std::to_string(session_version));
            }
            continue;
        }
        // Skipped lines still count in `number`, so errors match what an editor shows. The header
        // check comes earlier, so the first line cannot be a comment or blank.
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string& what = words[0];
        // A second tick-base line fails this condition and falls through to the last branch, where
        // it is refused as not a session line; repeated music and stop lines go the same way. When
        // the line is absent, the default of 0 stays.
        if (what == "tick-base" && words.size() == 2 && !seen_tick_base) {
            if (!parse_decimal(words[1], session.tick_base)) {
                return fail("the tick base must be 0 to 65535");
            }
            seen_tick_base = true;
        } else if (what == "music" && words.size() == 2 && !seen_music &&
                   (words[1] == "ok" || words[1] == "failed")) {
            session.music_failed = words[1] == "failed";
            seen_music = true;
        } else if (what == "key" && words.size() == 3) {
            KeyEvent key;
            if (!parse_decimal(words[1], key.retrace) || !parse_key_byte(words[2], key.byte)) {
                return fail("'" + printable(line) + "' is not 'key RETRACE HEX'");
            }
            // Equal retraces pass, since several keys may arrive in one retrace and the last wins.
            // Misses, below, must strictly rise.
            if (key.retrace < last_key) {
                return fail("retrace " + printable(words[1]) + " comes after a later one");
            }
            last_key = key.retrace;
            session.keys.push_back(key);
        } else if (what == "miss" && words.size() == 2) {
            std::uint64_t retrace = 0;
            // Retrace 0 cannot be missed: a wait returns a number above the one it began after, so
            // the first it could skip is 1.
            if (!parse_decimal(words[1], retrace) || retrace == 0) {
                return fail("'" + printable(line) + "' is not 'miss RETRACE'");
            }
            if (!session.missed.empty() && retrace <= session.missed.back()) {
                return fail("missed retrace " + printable(words[1]) +
                            " is not after the one before");
            }
            session.missed.push_back(retrace);
        } else if (what == "stop" && words.size() == 2 && !session.stop) {
            std::uint64_t presentations = 0;
            if (!parse_decimal(words[1], presentations)) {
                return fail("'" + printable(line) + "' is not 'stop PRESENTATIONS'");
            }
            session.stop = presentations;
        } else if (what == "clip") {
            ClipMark mark;
            // Without a view check the clip line is refused whatever its shape, so a caller that
            // cannot handle clips does not silently lose one.
            if (known_view == nullptr) {
                return fail("'" + printable(line) + "' marks a clip, which is not read here");
            }
            if (file.clip) {
                return fail("a second clip mark");
            }
            if (words.size() != 4 || !parse_decimal(words[1], mark.from) ||
                !parse_decimal(words[2], mark.to)) {
                return fail("'" + printable(line) + "' is not 'clip FROM TO VIEW'");
            }
            // The clip must cover something: from 10 to 11 is accepted, from 10 to 10 is not.
            if (mark.to <= mark.from) {
                return fail("the clip's end " + words[2] + " is not after its start " + words[1]);
            }
            if (!known_view(words[3])) {
                return fail("the clip's view " + quoted(printable(words[3])) + " is not a view");
            }
            mark.view = words[3];
            file.clip = std::move(mark);
        } else {
            return fail("'" + printable(line) + "' is not a session line");
        }
    }
    if (number == 0) {
        ++number;
        return fail("the file is empty");
    }
    error.clear();
    return true;
}

// Parses into a local file first, so the caller's session changes only on success.
bool parse_session(const std::string& text, Session& session, std::string& error) {
    SessionFile file;
    if (!parse_session(text, file, error, nullptr)) {
        return false;
    }
    session = std::move(file.session);
    return true;
}

std::string session_too_large(const std::string& shown) {
    return "the session " + shown + " is too large to be a session";
}

// `read` keeps its old contents when the file cannot be opened or read or is too large, since only
// parse_session writes to it. Each return after a successful open closes the file first.
bool read_session_file(const std::string& path, SessionFile& read, std::string& error,
                       KnownView known_view) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read the session " + shown_name(path) + ": " + std::strerror(errno);
        return false;
    }
    // Anything readable is read (a FIFO, <(...), /dev/stdin), up to the limit.
    struct stat info {};
    // Opening a folder for reading can succeed on POSIX systems, with the failure coming only at
    // the first read, so the open file itself is asked. If fstat fails, reading goes on.
    if (::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        error = "cannot read the session " + shown_name(path) + ": it is a folder";
        return false;
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    // The size is tested before each append, so the text may pass the limit by up to one buffer.
    // That excess is what later tells a file that is too large from one exactly at the limit, and
    // it keeps an endless pipe from filling memory.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 &&
           text.size() <= max_session_bytes) {
        text.append(buffer, got);
    }
    // Saved at once, because fclose may change errno before the message is built.
    const int reason = errno;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the session " + shown_name(path) + ": " + std::strerror(reason);
        return false;
    }
    if (text.size() > max_session_bytes) {
        error = session_too_large(shown_name(path));
        return false;
    }
    std::string why;
    if (!parse_session(text, read, why, known_view)) {
        error = "the session " + shown_name(path) + ", " + why;
        return false;
    }
    return true;
}

// As with parsing, the caller's session is replaced only after the whole file was accepted.
bool read_session_file(const std::string& path, Session& session, std::string& error) {
    SessionFile file;
    if (!read_session_file(path, file, error, nullptr)) {
        return false;
    }
    session = std::move(file.session);
    return true;
}

}  // namespace luminax
