// The session file: a session (session.h) as a small versioned text file, so that a run can
// be played again exactly.
#pragma once

#include <string>

#include "platform/pc/session.h"

namespace luminax {

inline constexpr int session_version = 1;

// The file's text: a version line, then one line for each fact, by retrace.
std::string session_text(const Session& session);

// Reads a session's text. False, with one line saying what and where in `error`, for any
// line it does not know, a version it does not read, or retraces out of order.
bool parse_session(const std::string& text, Session& session, std::string& error);

// The file as a whole; `error` names the file.
bool read_session_file(const std::string& path, Session& session, std::string& error);
// (Written through the run's outputs: platform/outputs/run_outputs.h.)

}  // namespace luminax
