// The study tools' words, the same in the window and the page: the window's title, and the
// messages of X, of the A-B loop and of a clip. Positions are written as the timeline writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/run_measure.h"
#include "platform/study/study_controls.h"

namespace luminax {

// "Luminax - swarm 0:32.4": the scene on show (none before the first frame) and the position.
std::string window_title(std::optional<Scene> scene, std::uint64_t position);

// "view light": the view X brought.
std::string view_message(View view);

// What a press of L did: "loop A 0:32.4", "loop 0:32.4 to 0:35.0", "loop needs B apart from
// A", "loop cleared".
std::string loop_message(LoopPress press, const AbLoop& loop);

// "saving clip 0:22.4 to 0:32.4"
std::string clip_started_message(const ClipRange& range);
// "saved luminax-clip-0001.mp4"
std::string clip_saved_message(std::string_view name);
// "clip failed: ..." with the reason.
std::string clip_failed_message(std::string_view why);
inline constexpr std::string_view clip_empty_message = "no clip: nothing shown yet";
inline constexpr std::string_view clip_busy_message = "a clip is being saved";

}  // namespace luminax
