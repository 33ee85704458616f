// The session file's mark, with the views' names.
#include "platform/study/marked_session.h"

namespace luminax {

// Ties the session file's reader to the views' names. Both reading functions pass is_view_name
// down as the check of a mark's view, and the conversions keep the view in the mark by name, so a
// renamed view no longer matches marks saved earlier.
bool is_view_name(std::string_view name) {
    return view_named(name).has_value();
}

bool parse_marked_session(const std::string& text, SessionFile& file, std::string& error) {
    return parse_session(text, file, error, is_view_name);
}

bool read_marked_session_file(const std::string& path, SessionFile& file, std::string& error) {
    return read_session_file(path, file, error, is_view_name);
}

ClipMark clip_mark(ClipRange range, View view) {
    return ClipMark{range.from, range.to, view_name(view)};
}

ClipRange marked_range(const ClipMark& mark) {
    return ClipRange{mark.from, mark.to};
}

View marked_view(const ClipMark& mark) {
    return view_named(mark.view).value_or(View::picture);
}

}  // namespace luminax
