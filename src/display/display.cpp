// Display: everything between the composed surfaces and the screen.
//
// Every scene composes its frame in `work` and ends it with one presentation, which first
// waits for the start of vertical retrace; that wait is the intro's only pacing. Only the
// window of rows 25 to 174 is ever written to the screen, so the bars above and below keep
// the black that the mode switch left (palette entry 0 is never programmed).
#include "display/display.h"

#include <cstring>

#include "display/kernel_set.h"

#if LUMINAX_WASM_SIMD_KERNELS
#include <wasm_simd128.h>
#endif

namespace luminax {

void set_mode_13h(IntroState& state) {
    state.machine->set_mode_13h();
}

void wait_retrace(IntroState& state) {
    state.machine->wait_retrace();
}

void present_letterbox(IntroState& state) {
    wait_retrace(state);
    std::memcpy(state.machine->screen() + letterbox_first_offset,
                state.work.bytes + letterbox_first_offset, letterbox_bytes);
    state.machine->frame_presented();
}

namespace {

// One row of the tiles: the even columns of `source` into both upper tiles, the odd ones into
// both lower tiles. (The native compilers vectorise the plain loop by themselves.)
void quad_row_portable(const std::uint8_t* source, std::uint8_t* upper, std::uint8_t* lower) {
    for (int j = 0; j < 160; ++j) {
        const std::uint8_t a = source[2 * j];
        const std::uint8_t b = source[2 * j + 1];
        upper[j] = a;
        upper[160 + j] = a;
        lower[j] = b;
        lower[160 + j] = b;
    }
}

#if LUMINAX_WASM_SIMD_KERNELS
void quad_row_wasm_simd(const std::uint8_t* source, std::uint8_t* upper, std::uint8_t* lower) {
    for (int j = 0; j < 160; j += 16) {
        const v128_t first = wasm_v128_load(source + 2 * j);
        const v128_t second = wasm_v128_load(source + 2 * j + 16);
        const v128_t even = wasm_i8x16_shuffle(first, second, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20,
                                               22, 24, 26, 28, 30);
        const v128_t odd = wasm_i8x16_shuffle(first, second, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21,
                                              23, 25, 27, 29, 31);
        wasm_v128_store(upper + j, even);
        wasm_v128_store(upper + 160 + j, even);
        wasm_v128_store(lower + j, odd);
        wasm_v128_store(lower + 160 + j, odd);
    }
}
#endif

// Each tile takes rows 25, 27, ..., 173 of work; the upper tiles the even columns, the lower
// tiles the odd ones, so the lower half is not the lower half of the picture.
template <void (*quad_row)(const std::uint8_t*, std::uint8_t*, std::uint8_t*)>
void show_tiles(const std::uint8_t* work, std::uint8_t* screen) {
    for (int k = 0; k < 75; ++k) {
        quad_row(work + (25 + 2 * k) * 320, screen + (25 + k) * 320, screen + (100 + k) * 320);
    }
}

}  // namespace

void present_quad(IntroState& state) {
    wait_retrace(state);
    std::uint8_t* screen = state.machine->screen();
#if LUMINAX_WASM_SIMD_KERNELS
    if (active_kernels() == KernelSet::wasm_simd) {
        show_tiles<quad_row_wasm_simd>(state.work.bytes, screen);
        state.machine->frame_presented();
        return;
    }
#endif
    show_tiles<quad_row_portable>(state.work.bytes, screen);
    state.machine->frame_presented();
}

void copy_background_to_work(IntroState& state) {
    std::memcpy(state.work.bytes, state.background.bytes, picture_bytes);
}

void copy_work_to_background(IntroState& state) {
    std::memcpy(state.background.bytes, state.work.bytes, picture_bytes);
}

void fill_surface(IntroState& state, SurfaceId surface, std::uint8_t value) {
    std::memset(state.surface(surface).bytes, value, picture_bytes);
}

void set_dac_colour(IntroState& state, std::uint8_t index, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue) {
    Machine& machine = *state.machine;
    machine.dac_write_index(index);
    machine.dac_write_data(red);
    machine.dac_write_data(green);
    machine.dac_write_data(blue);
}

namespace {

// A band's colour at its top levels and which channels carry its hue. From level 29 down
// the hue channels fall by 2 a level and the others by 5 (band 1's green by 3), stopping at
// 0; band 0 keeps its start colour one level longer.
struct BandRamp {  // red, green, blue
    std::uint8_t start[3];
    std::uint8_t fall[3];
};

constexpr BandRamp band_ramps[8] = {
    {{63, 63, 63}, {2, 2, 2}},  // grey
    {{63, 60, 60}, {2, 3, 5}},  // orange to red
    {{63, 63, 60}, {2, 2, 5}},  // yellow
    {{60, 60, 60}, {5, 2, 5}},  // green
    {{60, 63, 63}, {5, 2, 2}},  // cyan
    {{63, 60, 60}, {2, 5, 5}},  // red
    {{63, 60, 63}, {2, 5, 2}},  // magenta
    {{60, 60, 63}, {5, 5, 2}},  // blue
};

}  // namespace

void load_palette(IntroState& state) {
    for (int band = 7; band >= 0; --band) {
        const BandRamp& ramp = band_ramps[band];
        std::uint8_t colour[3] = {ramp.start[0], ramp.start[1], ramp.start[2]};
        const int first_step_level = band == 0 ? 28 : 29;
        for (int level = 31; level >= 0; --level) {
            const int index = band * 32 + level;
            if (index == 0) {
                break;  // entry 0 keeps the mode's black
            }
            if (level <= first_step_level) {
                for (int c = 0; c < 3; ++c) {
                    colour[c] = colour[c] > ramp.fall[c]
                                    ? static_cast<std::uint8_t>(colour[c] - ramp.fall[c])
                                    : std::uint8_t{0};
                }
            }
            set_dac_colour(state, static_cast<std::uint8_t>(index), colour[0], colour[1],
                           colour[2]);
        }
    }
}

}  // namespace luminax
