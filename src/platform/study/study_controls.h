// The study keys' rules, host-free and the same for every front end: the A-B loop (L), the
// range a clip saves (C), the order X cycles the views in, the label the pointer gets over a
// palette swatch, and the lines of the state panel (I).
//
// The loop follows video players: L sets A at the position on show, L again sets B and the run
// loops between them, a third L clears both. As with --to and --loop, the run goes back to A
// as retrace B begins (B set at the position on show: as the next one begins). A clip of the
// loop is the export of A to B, whose frames are the retraces after A up to B.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/dac.h"
#include "platform/pc/vga_timing.h"
#include "platform/study/intro_readout.h"
#include "platform/study/views.h"

namespace luminax {

// What a press of L did.
enum class LoopPress {
    a_set,      // A is at the position
    b_set,      // B is too: the run loops
    b_refused,  // the position is A's: a loop needs B elsewhere, A stays
    cleared,    // neither is set
};

class AbLoop {
public:
    // L at the position on show. B before A swaps them, so that A is always the earlier.
    LoopPress press(std::uint64_t position);
    void clear() { a_.reset(), b_.reset(); }

    std::optional<std::uint64_t> a() const { return a_; }
    std::optional<std::uint64_t> b() const { return b_; }
    bool looping() const { return b_.has_value(); }

    // The loop rule, as the run plays on from the retrace `previous` to the retrace `retrace`
    // (not by a seek): A when it reaches B from no later than B, else none. A seek past B
    // plays on from there; the run comes back to B only by a seek.
    std::optional<std::uint64_t> go_back_at(std::uint64_t previous, std::uint64_t retrace) const;

private:
    std::optional<std::uint64_t> a_;
    std::optional<std::uint64_t> b_;
};

// What C saves, in an export's terms: the retraces after `from` up to `to`.
struct ClipRange {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    friend bool operator==(const ClipRange&, const ClipRange&) = default;
};

// A clip with no loop set: the last ten seconds shown, in whole retraces.
inline constexpr std::uint64_t clip_back_retraces = vga::retraces_started_by(10'000'000'000);

// The range C saves: the loop's A to B when both are set, else the last ten seconds up to the
// position on show, not before `first` (the retrace the run is shown from, --from). None when
// that range is empty (nothing shown yet).
std::optional<ClipRange> clip_range(const AbLoop& loop, std::uint64_t position,
                                    std::uint64_t first);

// The view X shows next: picture, work, background, light, palette, all, and round again.
View next_view(View view);

// "colour 37: 63 12 0": the pointer's label over pixel (x, y) of `view` (the palette, or all's
// palette quarter), the entry's index and its 6-bit red, green and blue; none off the swatches.
std::optional<std::string> swatch_label(View view, const Palette6& palette, int x, int y);

// The state panel: the retrace, the tick word, the scene with the intro's clock, and the
// numbers of the scene on show, a line each, as the readout has them.
std::vector<std::string> state_panel_lines(const IntroReadout& readout);

}  // namespace luminax
