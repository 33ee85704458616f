// The session file: a session (session.h) as a small versioned text file, so that a run can
// be played again exactly, and, when C marked one, the range and view of a clip of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/session.h"

namespace luminax {

inline constexpr int session_version = 1;
// Far more than a run of the intro has; a larger file is not a session, and is refused before
// it is read.
inline constexpr std::size_t max_session_bytes = std::size_t{16} << 20;
// The refusal of a larger one, `shown` its name as printed.
std::string session_too_large(const std::string& shown);

// A clip marked in the file ("clip FROM TO VIEW"): the range in an export's terms, the
// retraces after `from` up to `to` (from < to), and the view it shows. The mark is not input:
// the run goes the same with or without it, so it stays out of the Session. The PC knows no
// views, so the view is kept as its name and checked by a reader that knows them
// (study/marked_session.h).
struct ClipMark {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::string view;
    friend bool operator==(const ClipMark&, const ClipMark&) = default;
};

// What a session file holds: the session, and the clip C marked in it, if any.
struct SessionFile {
    Session session;
    std::optional<ClipMark> clip;
    friend bool operator==(const SessionFile&, const SessionFile&) = default;
};

// Whether `name` is a view's name; the reader that knows the views supplies it.
using KnownView = bool (*)(std::string_view name);

// The file's text: a version line, then one line for each fact, by retrace, and the clip's
// mark last when there is one. A session with no mark is written as it always was.
std::string session_text(const Session& session);
std::string session_text(const SessionFile& file);

// Reads a session's text. False, with one line saying what and where in `error`, for any
// line it does not know, a version it does not read, retraces out of order, or a clip's mark
// that is not "clip FROM TO VIEW" with FROM < TO in decimal, a view `known_view` knows, once.
// With no `known_view` (null) a mark is refused too.
bool parse_session(const std::string& text, SessionFile& file, std::string& error,
                   KnownView known_view);
// The session alone, for files that carry no mark (a mark is refused).
bool parse_session(const std::string& text, Session& session, std::string& error);

// The file as a whole; `error` names the file.
bool read_session_file(const std::string& path, SessionFile& file, std::string& error,
                       KnownView known_view);
bool read_session_file(const std::string& path, Session& session, std::string& error);
// (Written through the run's outputs: platform/outputs/run_outputs.h.)

}  // namespace luminax
