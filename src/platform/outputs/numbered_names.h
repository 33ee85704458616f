// Files numbered from 1 in a folder, as F12's screenshots (luminax0001.png) and C's clips
// (luminax-clip-0001.mp4) are named: each takes the first number whose name is free, and its
// finished file takes that name only while nothing is there, moving on to the next number when
// another program took it meanwhile. A file that is there is never replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/outputs/safe_output.h"

namespace luminax {

struct NumberedNames {
    std::string_view stem;       // before the number
    std::string_view extension;  // after it, with its dot
    std::string_view what;       // for the message when none is left: "screenshot"

    // The name with `number`, at least four digits: "luminax0042.png".
    std::string name(unsigned number) const;
};

inline constexpr NumberedNames screenshot_names{"luminax", ".png", "screenshot"};
inline constexpr NumberedNames clip_names{"luminax-clip-", ".mp4", "clip"};
// Numbers go up to this one.
inline constexpr unsigned last_number = 99999;

// `folder`/`names.name(number)`.
std::string numbered_path(const NumberedNames& names, const std::string& folder, unsigned number);

// The first number from 1 whose name is free in `folder` (nothing there, not even a dangling
// link); none when every one up to last_number is taken, with the reason in `error`.
std::optional<unsigned> first_free_number(const NumberedNames& names, const std::string& folder,
                                          std::string& error);

// Starts `output` under the first free number's name in `folder` and returns that number. A
// name taken between the look and the start is no refusal (nothing is replaced, so there is
// nothing to force): it goes on to the next free one. None, with the reason in `error`, when
// the output cannot be started.
std::optional<unsigned> create_numbered(SafeOutput& output, const NumberedNames& names,
                                        const std::string& folder, std::string& error);

// Commits `output` (created in `folder`) as the name with `number`, or with the first number
// after it whose name is still free then. Returns the path written, or "" with the reason in
// `error` (the unfinished file is then removed).
std::string commit_numbered(SafeOutput& output, const NumberedNames& names,
                            const std::string& folder, unsigned number, std::string& error);

}  // namespace luminax
