// The window's title and the messages of the views, the loop and the clips.
#include "platform/overlay/study_words.h"

#include "platform/overlay/timeline.h"

namespace luminax {

// Without a scene the title goes straight from the dash to the time, with no double space. Times
// go through time_of_retrace here as in the loop and clip messages, so they round the same way.
std::string window_title(std::optional<Scene> scene, std::uint64_t position) {
    return "Luminax - " + (scene ? std::string(scene_name(*scene)) + " " : std::string()) +
           time_of_retrace(position);
}

std::string view_message(View view) {
    return std::string("view ") + view_name(view);
}

std::string loop_message(LoopPress press, const AbLoop& loop) {
    // An end that is not set reads as retrace 0, so it prints 0:00.0.
    switch (press) {
        case LoopPress::a_set:
            return "loop A " + time_of_retrace(loop.a().value_or(0));
        case LoopPress::b_set:
            return "loop " + time_of_retrace(loop.a().value_or(0)) + " to " +
                   time_of_retrace(loop.b().value_or(0));
        case LoopPress::b_refused:
            return "loop needs B apart from A";
        // Leaves the switch for the return below it, which also gives words to a value outside the
        // listed cases.
        case LoopPress::cleared:
            break;
    }
    return "loop cleared";
}

std::string clip_started_message(const ClipRange& range) {
    return "saving clip " + time_of_retrace(range.from) + " to " + time_of_retrace(range.to);
}

std::string clip_saved_message(std::string_view name) {
    return "saved " + std::string(name);
}

std::string clip_failed_message(std::string_view why) {
    return "clip failed: " + std::string(why);
}

}  // namespace luminax
