// The x-ray views: what the emulated PC holds besides the screen, drawn as pictures a front
// end can show, save or export. Each view is drawn from one presentation's screen, palette and
// surfaces, so a view and the picture always belong to the same frame.
//
//   picture     the screen, as the scan-out shows it
//   work        the whole 320 x 200 of the frame being composed, letterbox rows included
//   background  the backdrop and feedback image
//   light       the light field, level L (0 to 31) as the grey (L x 255 + 15) / 31
//   palette     the 256 DAC entries as 16 x 16 swatches of 20 x 12 pixels, entry i at column
//               i mod 16, row i / 16 (320 x 192), eight black rows below
//   all         picture, background, light and palette as a 2 x 2 grid (640 x 400)
//
// work and background are coloured through the DAC as the screen is. Every view is rgb24.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/dac.h"
#include "state/intro_state.h"

namespace luminax {

enum class View : std::uint8_t { picture, work, background, light, palette, all };
inline constexpr View every_view[] = {View::picture, View::work,    View::background,
                                      View::light,   View::palette, View::all};

const char* view_name(View view);
// The view a name stands for ("light"); none for any other word.
std::optional<View> view_named(std::string_view name);
// "picture, work, background, light, palette or all", for messages and help.
std::string view_names_listed();

// 320 x 200 for every view but all's 640 x 400.
int view_width(View view);
int view_height(View view);
inline std::size_t view_bytes(View view) {
    return static_cast<std::size_t>(view_width(view)) * view_height(view) * 3;
}

// The grey of light level `level`: (level x 255 + 15) / 31, levels above 31 taken as 31.
constexpr std::uint8_t light_grey(std::uint8_t level) {
    const int capped = level > 31 ? 31 : level;
    return static_cast<std::uint8_t>((capped * 255 + 15) / 31);
}

inline constexpr int swatch_width = 20;
inline constexpr int swatch_height = 12;
inline constexpr int swatches_across = 16;

// What a view is drawn from: screen memory and the DAC of the emulated PC, and the intro's
// three surfaces (each 64,000 bytes of picture; a null surface draws black).
struct ViewSources {
    const std::uint8_t* screen = nullptr;
    const Palette6* palette = nullptr;
    const std::uint8_t* work = nullptr;
    const std::uint8_t* background = nullptr;
    const std::uint8_t* light = nullptr;
};

// The sources of a presentation: its screen and palette, and `state`'s surfaces.
ViewSources view_sources(const IntroState& state, const std::uint8_t* screen,
                         const Palette6& palette);

// The three surfaces of one presentation, copied as it is shown, so that any view of it can
// still be drawn once the intro has gone on (a paused window switching views).
struct SurfaceCopy {
    std::array<std::uint8_t, 64000> work{};
    std::array<std::uint8_t, 64000> background{};
    std::array<std::uint8_t, 64000> light{};

    void copy_from(const IntroState& state);
    // The sources of the presentation with `screen` and `palette`.
    ViewSources sources(const std::uint8_t* screen, const Palette6& palette) const {
        return ViewSources{screen, &palette, work.data(), background.data(), light.data()};
    }
};

// Draws `view` as rgb24 into `out`, which holds view_bytes(view).
void draw_view(View view, const ViewSources& sources, std::uint8_t* out);
std::vector<std::uint8_t> draw_view(View view, const ViewSources& sources);

// One DAC entry as the palette view shows it.
struct Swatch {
    std::uint8_t index = 0;
    std::uint8_t red = 0;  // 6-bit, 0 to 63
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// The swatch under pixel (x, y) of `view` (the palette view, or all's palette quarter); none
// over the black rows, outside the palette or in any other view.
std::optional<Swatch> swatch_at(View view, const Palette6& palette, int x, int y);

}  // namespace luminax
