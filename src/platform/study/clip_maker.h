// C's clips as a front end sees them: a range of the session so far handed over to be exported
// in the background, and, later, what came of it. The export behind it is the one --record
// runs (export/clip_saver.h); a front end that cannot export has none.
#pragma once

#include <optional>
#include <string>

#include "platform/pc/session.h"
#include "platform/study/study_controls.h"
#include "platform/study/views.h"

namespace luminax {

struct ClipOutcome {
    bool written = false;
    std::string text;  // the file's path, or why there is none
    friend bool operator==(const ClipOutcome&, const ClipOutcome&) = default;
};

class ClipMaker {
public:
    virtual ~ClipMaker() = default;
    // Starts exporting `range` of the run `session` gives, showing `view`. False when a clip
    // is still being made (one at a time).
    virtual bool start(const Session& session, ClipRange range, View view) = 0;
    // What came of the clip started last, once it is done; none while it is being made, or
    // when it has been told already.
    virtual std::optional<ClipOutcome> take_outcome() = 0;
    // The front end is going: waits for a clip still being made, so that it is written whole,
    // and tells what came of one not told yet (its path on stdout, or why it failed).
    virtual void finish() = 0;
};

}  // namespace luminax
