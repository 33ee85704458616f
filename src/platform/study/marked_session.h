// Session files with C's mark, read where the views are known: the mark's view is checked
// against the views' names, and the mark turns into the clip's range and view. Every front end
// that reads a session from a user reads it through here, so that a mark is read the same way
// everywhere.
#pragma once

#include <string>
#include <string_view>

#include "platform/pc/session_file.h"
#include "platform/study/study_controls.h"
#include "platform/study/views.h"

namespace luminax {

// Whether `name` names a view (the session file's check of a mark).
bool is_view_name(std::string_view name);

// A session's text, or its file, with a mark's view checked (session_file.h's rules).
bool parse_marked_session(const std::string& text, SessionFile& file, std::string& error);
bool read_marked_session_file(const std::string& path, SessionFile& file, std::string& error);

// The mark of the clip of `range` showing `view`, and back.
ClipMark clip_mark(ClipRange range, View view);
ClipRange marked_range(const ClipMark& mark);
// The mark's view; a mark read through here always names one (picture otherwise).
View marked_view(const ClipMark& mark);

}  // namespace luminax
