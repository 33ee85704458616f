// Drawing: the ball texture and its addition into the light field.
//
// The ball is drawn once, ring by ring from the centre out, each ring plotted point by point
// from the wave table; the light field is then only ever raised by adding the texture, so a
// frame costs no trigonometry at all.
#include "drawing/ball.h"

#include <cstring>

#include "display/display.h"
#include "display/kernel_set.h"
#include "numbers/wave.h"

#if LUMINAX_AVX2_KERNELS
#include <immintrin.h>
#endif
#if LUMINAX_WASM_SIMD_KERNELS
#include <wasm_simd128.h>
#endif

namespace luminax {

void make_ball_texture(IntroState& state) {
    std::uint8_t* texels = state.texture;
    std::memset(texels, 0, ball_size * ball_size);
    int level = 31;
    for (int r = 1; r <= 63; ++r) {
        const auto radius = static_cast<std::uint8_t>(r);
        for (int a = 255; a >= 1; --a) {  // angle 0 is not plotted
            const auto angle = static_cast<std::uint8_t>(a);
            const int x = scale_by_radius(cosine_at(angle), radius);
            const int y = scale_by_radius(sine_table[angle], radius);
            const int t = x + (y - 1) * ball_size;
            texels[t] = static_cast<std::uint8_t>(level);
            // Filling the left neighbour closes the gaps between a ring's points.
            if (texels[t - 1] == 0) {
                texels[t - 1] = static_cast<std::uint8_t>(level);
            }
        }
        if (r % 2 == 1) {
            --level;
        }
    }
    for (int t = ball_size; t < ball_size * ball_size - ball_size; ++t) {
        if (texels[t] == 0 && texels[t - ball_size] != 0 && texels[t + ball_size] != 0) {
            texels[t] = texels[t - ball_size];
        }
    }
}

namespace {

// A zero texel leaves the light as it is; any other adds, capped at 31.
inline std::uint8_t add_texel(std::uint8_t light, std::uint8_t texel) {
    const int sum = light + texel;
    const auto capped = static_cast<std::uint8_t>(sum > 31 ? 31 : sum);
    return texel == 0 ? light : capped;
}

void add_row_portable(std::uint8_t* light, const std::uint8_t* texel, std::uint16_t o) {
    if (o <= 65536 - ball_size) {
        std::uint8_t* at = light + o;
        for (int tx = 0; tx < ball_size; ++tx) {
            at[tx] = add_texel(at[tx], texel[tx]);
        }
        return;
    }
    for (int tx = 0; tx < ball_size; ++tx) {
        const auto at = static_cast<std::uint16_t>(o + tx);
        light[at] = add_texel(light[at], texel[tx]);
    }
}

#if LUMINAX_AVX2_KERNELS

// A texture row that does not cross offset 65,536, 32 texels at a time. Saturating at 255
// before the cap keeps sums above 255, possible only over bytes the refill never reaches,
// capped at 31 as well.
__attribute__((target("avx2"))) void add_row_avx2(std::uint8_t* light, const std::uint8_t* texel) {
    const __m256i cap = _mm256_set1_epi8(31);
    const __m256i zero = _mm256_setzero_si256();
    for (int tx = 0; tx < ball_size; tx += 32) {
        auto* at = reinterpret_cast<__m256i*>(light + tx);
        const __m256i l = _mm256_loadu_si256(at);
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texel + tx));
        const __m256i lit = _mm256_min_epu8(_mm256_adds_epu8(l, t), cap);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(lit, l, _mm256_cmpeq_epi8(t, zero)));
    }
}

#endif

#if LUMINAX_WASM_SIMD_KERNELS

// The same, 16 texels at a time.
void add_row_wasm_simd(std::uint8_t* light, const std::uint8_t* texel) {
    const v128_t cap = wasm_u8x16_splat(31);
    const v128_t zero = wasm_i8x16_splat(0);
    for (int tx = 0; tx < ball_size; tx += 16) {
        const v128_t l = wasm_v128_load(light + tx);
        const v128_t t = wasm_v128_load(texel + tx);
        const v128_t lit = wasm_u8x16_min(wasm_u8x16_add_sat(l, t), cap);
        wasm_v128_store(light + tx, wasm_v128_bitselect(l, lit, wasm_i8x16_eq(t, zero)));
    }
}

#endif

// One texture row at offset o, with the vector kernels where the row does not wrap.
void add_row([[maybe_unused]] KernelSet kernels, std::uint8_t* light, const std::uint8_t* texel,
             std::uint16_t o) {
    [[maybe_unused]] const bool whole_row = o <= 65536 - ball_size;
#if LUMINAX_AVX2_KERNELS
    if (kernels == KernelSet::avx2 && whole_row) {
        add_row_avx2(light + o, texel);
        return;
    }
#endif
#if LUMINAX_WASM_SIMD_KERNELS
    if (kernels == KernelSet::wasm_simd && whole_row) {
        add_row_wasm_simd(light + o, texel);
        return;
    }
#endif
    add_row_portable(light, texel, o);
}

}  // namespace

void add_ball(IntroState& state, std::int16_t row, std::int16_t column) {
    const std::uint8_t* texel = state.texture;
    std::uint8_t* light = state.light.bytes;
    auto o = row_offset(static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column));
    const KernelSet kernels = active_kernels();
    // Texture rows land 320 offsets apart and never overlap, so only a row that runs past
    // offset 65,535 needs the wrapping loop.
    for (int ty = 0; ty < ball_size; ++ty, texel += ball_size) {
        add_row(kernels, light, texel, o);
        o = static_cast<std::uint16_t>(o + 320);
    }
}

}  // namespace luminax
