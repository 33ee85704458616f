// The session file: a session (session.h) as a small versioned text file, so that a run can
// be played again exactly.
#pragma once

#include <cstddef>
#include <string>

#include "platform/pc/session.h"

namespace luminax {

inline constexpr int session_version = 1;
// Far more than a run of the intro has; a larger file is not a session, and is refused before
// it is read.
inline constexpr std::size_t max_session_bytes = std::size_t{16} << 20;
// The refusal of a larger one, `shown` its name as printed.
std::string session_too_large(const std::string& shown);

// The file's text: a version line, then one line for each fact, by retrace.
std::string session_text(const Session& session);

// Reads a session's text. False, with one line saying what and where in `error`, for any
// line it does not know, a version it does not read, or retraces out of order.
bool parse_session(const std::string& text, Session& session, std::string& error);

// The file as a whole; `error` names the file.
bool read_session_file(const std::string& path, Session& session, std::string& error);
// (Written through the run's outputs: platform/outputs/run_outputs.h.)

}  // namespace luminax
