// The x-ray views, drawn with no host library from a presentation's bytes.
#include "platform/study/views.h"

#include <cstring>

#include "platform/pc/vga.h"

namespace luminax {

namespace {

// 256 / 16 gives 16 rows of swatches, and 16 x 12 gives 192 lines. draw_palette and swatch_at
// share this limit, so the pointer stops naming entries exactly where the black rows begin.
constexpr int palette_rows_high = 256 / swatches_across * swatch_height;  // 192
// Together the asserts keep the swatch index within a byte: the last swatch pixel (319, 191) gives
// 191 / 12 x 16 + 319 / 20 = 15 x 16 + 15 = 255.
static_assert(swatches_across * swatch_width == screen_width);
static_assert(palette_rows_high + 8 == screen_height);

// A 320 x 200 view into `out`, whose rows are `stride` bytes apart.
void draw_indexed(const std::uint8_t* bytes, const Palette8& colours, std::uint8_t* out,
                  std::size_t stride) {
    for (int y = 0; y < screen_height; ++y) {
        std::uint8_t* row = out + y * stride;
        // Black is filled a row at a time, since in the grid a row is 1,920 bytes and only 960 of
        // them belong to this view; one large fill would run over the neighbouring quarter.
        if (bytes == nullptr) {
            std::memset(row, 0, screen_width * 3);
            continue;
        }
        for (int x = 0; x < screen_width; ++x) {
            // Each entry takes three bytes, so byte 37 copies the colour from offset 111.
            std::memcpy(row + x * 3, colours.data() + bytes[y * screen_width + x] * 3, 3);
        }
    }
}

void draw_light(const std::uint8_t* light, std::uint8_t* out, std::size_t stride) {
    for (int y = 0; y < screen_height; ++y) {
        std::uint8_t* row = out + y * stride;
        for (int x = 0; x < screen_width; ++x) {
            // The level goes straight to a grey and not through the DAC, so a palette change
            // leaves this view as it is. Level 16 gives (4080 + 15) / 31 = 132.
            const std::uint8_t grey =
                light == nullptr ? 0 : light_grey(light[y * screen_width + x]);
            std::memset(row + x * 3, grey, 3);
        }
    }
}

void draw_palette(const Palette8& colours, std::uint8_t* out, std::size_t stride) {
    for (int y = 0; y < screen_height; ++y) {
        std::uint8_t* row = out + y * stride;
        if (y >= palette_rows_high) {
            std::memset(row, 0, screen_width * 3);
            continue;
        }
        for (int x = 0; x < screen_width; ++x) {
            // Both divisions drop the remainder, so a whole 20 x 12 block shares one entry: pixel
            // (100, 30) gives 2 x 16 + 5 = 37. swatch_at repeats this sum and must change with it.
            const int index = y / swatch_height * swatches_across + x / swatch_width;
            std::memcpy(row + x * 3, colours.data() + index * 3, 3);
        }
    }
}

// One of the 320 x 200 views at `out`, rows `stride` bytes apart.
void draw_single(View view, const ViewSources& sources, const Palette8& colours, std::uint8_t* out,
                 std::size_t stride) {
    switch (view) {
        case View::picture:
            draw_indexed(sources.screen, colours, out, stride);
            return;
        case View::work:
            draw_indexed(sources.work, colours, out, stride);
            return;
        case View::background:
            draw_indexed(sources.background, colours, out, stride);
            return;
        case View::light:
            draw_light(sources.light, out, stride);
            return;
        case View::palette:
            draw_palette(colours, out, stride);
            return;
        // The grid is put together by draw_view from four calls to this function; asked for here,
        // it draws nothing.
        case View::all:
            break;
    }
}

Palette8 colours_of(const ViewSources& sources) {
    return sources.palette != nullptr ? expand_palette(*sources.palette) : Palette8{};
}

}  // namespace

// These words work both ways: view_named compares against them and view_names_listed prints them,
// so a changed word also changes what is accepted. The "?" is reached only by a value outside the
// enumeration.
const char* view_name(View view) {
    switch (view) {
        case View::picture:
            return "picture";
        case View::work:
            return "work";
        case View::background:
            return "background";
        case View::light:
            return "light";
        case View::palette:
            return "palette";
        case View::all:
            return "all";
    }
    return "?";
}

// The match is exact, case included, and a view missing from every_view cannot be found by name.
std::optional<View> view_named(std::string_view name) {
    for (const View view : every_view) {
        if (name == view_name(view)) {
            return view;
        }
    }
    return std::nullopt;
}

std::string view_names_listed() {
    std::string list;
    constexpr std::size_t count = std::size(every_view);
    for (std::size_t i = 0; i < count; ++i) {
        // The separator goes before the name: none for the first, " or " when i + 1 reaches the
        // count (i = 5 of six), a comma between.
        list += (i == 0 ? "" : i + 1 == count ? " or " : ", ");
        list += view_name(every_view[i]);
    }
    return list;
}

int view_width(View view) {
    return view == View::all ? 2 * screen_width : screen_width;
}

int view_height(View view) {
    return view == View::all ? 2 * screen_height : screen_height;
}

// The result only points at the screen, palette and surfaces, so they must outlive its use; a
// temporary palette would leave a dangling pointer.
ViewSources view_sources(const IntroState& state, const std::uint8_t* screen,
                         const Palette6& palette) {
    return ViewSources{screen, &palette, state.work.bytes, state.background.bytes,
                       state.light.bytes};
}

void SurfaceCopy::copy_from(const IntroState& state) {
    // A surface not allocated yet is black, as a null source draws it.
    const auto copy = [](std::array<std::uint8_t, 64000>& to, const Surface& from) {
        if (from.bytes != nullptr) {
            std::memcpy(to.data(), from.bytes, to.size());
        } else {
            // Without this fill the surface of an earlier presentation would stay in the copy.
            to.fill(0);
        }
    };
    copy(work, state.work);
    copy(background, state.background);
    copy(light, state.light);
}

void draw_view(View view, const ViewSources& sources, std::uint8_t* out) {
    // The palette is expanded once here, and the quarters of the grid share the result.
    const Palette8 colours = colours_of(sources);
    if (view != View::all) {
        draw_single(view, sources, colours, out, screen_width * 3);
        return;
    }
    // A grid row is 640 x 3 = 1,920 bytes, the lower half starts at 384,000 and the right half 960
    // bytes into a row, so the palette quarter starts at 384,960.
    const std::size_t stride = 2 * screen_width * 3;
    const std::size_t lower = stride * screen_height;
    const std::size_t right = screen_width * 3;
    draw_single(View::picture, sources, colours, out, stride);
    draw_single(View::background, sources, colours, out + right, stride);
    draw_single(View::light, sources, colours, out + lower, stride);
    draw_single(View::palette, sources, colours, out + lower + right, stride);
}

std::vector<std::uint8_t> draw_view(View view, const ViewSources& sources) {
    std::vector<std::uint8_t> out(view_bytes(view));
    draw_view(view, sources, out.data());
    return out;
}

std::optional<Swatch> swatch_at(View view, const Palette6& palette, int x, int y) {
    // Moves the grid's point into the palette quarter: (420, 230) becomes (100, 30). A point in
    // another quarter gets a negative coordinate, which the bounds test turns away.
    if (view == View::all) {
        x -= screen_width;
        y -= screen_height;
    } else if (view != View::palette) {
        return std::nullopt;
    }
    // Negatives must go before the division, which rounds towards zero: x = -5 would otherwise
    // count as column 0.
    if (x < 0 || x >= screen_width || y < 0 || y >= palette_rows_high) {
        return std::nullopt;
    }
    const int index = y / swatch_height * swatches_across + x / swatch_width;
    const std::size_t at = static_cast<std::size_t>(index) * 3;
    // The colours come from the 6-bit palette, not from the expanded one the views are drawn with.
    return Swatch{static_cast<std::uint8_t>(index), palette[at], palette[at + 1], palette[at + 2]};
}

}  // namespace luminax
