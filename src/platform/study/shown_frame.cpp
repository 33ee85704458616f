// Taking a presentation with what its views and state panel are drawn from.
#include "platform/study/shown_frame.h"

#include <cstring>

namespace luminax {

void Frame::take_presentation(std::uint64_t presentation_number, std::uint64_t retrace_number,
                              const std::uint8_t* screen, const Palette6& shown_palette,
                              const IntroState* intro) {
    std::memcpy(pixels.data(), screen, pixels.size());
    palette = shown_palette;
    presentation = presentation_number;
    retrace = retrace_number;
    if (intro != nullptr) {
        surfaces.copy_from(*intro);
        readout =
            read_intro(*intro, presentation_number, retrace_number, intro->machine->tick_word());
    }
}

}  // namespace luminax
