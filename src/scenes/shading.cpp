// Effects: light shading, which makes the blob scene look lit.
//
// The neighbours compared (right and below) lie ahead of the ascending pass and are still
// unshaded, so the in-place pass equals shading from an untouched copy; that is also what
// lets it run 32 pixels at a time, every pixel choosing its sample by masks instead of
// branches. The horizontal samples have no guard (they read into the neighbouring rows); the
// two vertical guards are not mirror images: upward is cut for o <= 12,800, downward for
// o > 51,200, and the pixel at 51,200 samples light offset 64,000, outside the picture.
#include "display/display.h"
#include "display/kernel_set.h"
#include "scenes/effects.h"

#if LUMINAX_AVX2_KERNELS
#include <immintrin.h>
#endif
#if LUMINAX_WASM_SIMD_KERNELS
#include <wasm_simd128.h>
#endif

namespace luminax {

namespace {

constexpr int shade_first = letterbox_first_offset;
constexpr int shade_end = letterbox_first_offset + letterbox_bytes;
constexpr int forty_rows = 40 * 320;
constexpr int last_up_guarded = forty_rows;  // o <= 12,800 samples 0 upward
constexpr int last_down_read = 51200;        // o > 51,200 samples 0 downward

// One pixel, choosing without branches; `up` and `down` are the guarded vertical samples.
inline std::uint8_t shade_pixel(std::uint8_t v, std::uint8_t right, std::uint8_t below,
                                std::uint8_t left_sample, std::uint8_t right_sample,
                                std::uint8_t own_sample, std::uint8_t up, std::uint8_t down) {
    const std::uint8_t vertical = v == below ? own_sample : (v < below ? up : down);
    const std::uint8_t horizontal = v < right ? left_sample : right_sample;
    const std::uint8_t sample = v == right ? vertical : horizontal;
    const auto shaded = static_cast<std::uint8_t>((v & 0xe0) + sample);
    return v == 0 ? v : shaded;
}

// Offsets first..last-1, all on one side of each guard; the guards are fixed per call so that
// no sample outside the surface block is ever read.
template <bool up_read, bool down_read>
void shade_range_portable(std::uint8_t* w, const std::uint8_t* light, int first, int last) {
    for (int o = first; o < last; ++o) {
        const std::uint8_t up = up_read ? light[o - forty_rows] : std::uint8_t{0};
        const std::uint8_t down = down_read ? light[o + forty_rows] : std::uint8_t{0};
        w[o] = shade_pixel(w[o], w[o + 1], w[o + 320], light[o - 40], light[o + 40], light[o], up,
                           down);
    }
}

void shade_portable(std::uint8_t* w, const std::uint8_t* light) {
    shade_range_portable<false, true>(w, light, shade_first, last_up_guarded + 1);
    shade_range_portable<true, true>(w, light, last_up_guarded + 1, last_down_read + 1);
    shade_range_portable<true, false>(w, light, last_down_read + 1, shade_end);
}

#if LUMINAX_AVX2_KERNELS

using Vec = __m256i;

__attribute__((target("avx2"))) inline Vec load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
}

// Pixels o to o + 31. Unsigned v <= x is min(v, x) == v.
__attribute__((target("avx2"))) inline void shade_chunk(std::uint8_t* w, const std::uint8_t* light,
                                                        int o, Vec up, Vec down) {
    const Vec v = load(w + o);
    const Vec right = load(w + o + 1);
    const Vec below = load(w + o + 320);
    const Vec right_equal = _mm256_cmpeq_epi8(v, right);
    const Vec right_not_less = _mm256_cmpeq_epi8(_mm256_min_epu8(v, right), v);  // v <= right
    const Vec below_equal = _mm256_cmpeq_epi8(v, below);
    const Vec below_not_less = _mm256_cmpeq_epi8(_mm256_min_epu8(v, below), v);  // v <= below
    Vec vertical = _mm256_blendv_epi8(down, up, below_not_less);
    vertical = _mm256_blendv_epi8(vertical, load(light + o), below_equal);
    const Vec horizontal =
        _mm256_blendv_epi8(load(light + o + 40), load(light + o - 40), right_not_less);
    const Vec sample = _mm256_blendv_epi8(horizontal, vertical, right_equal);
    const Vec bands = _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xe0)));
    const Vec shaded = _mm256_add_epi8(bands, sample);
    const Vec unlit = _mm256_cmpeq_epi8(v, _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<Vec*>(w + o), _mm256_andnot_si256(unlit, shaded));
}

// The guards fall on chunk boundaries: 12,800 and 51,200 are 8,000 plus multiples of 32. The
// chunk at 12,800 has only its first pixel guarded upward, the one at 51,200 all but its first
// pixel guarded downward.
__attribute__((target("avx2"))) void shade_avx2(std::uint8_t* w, const std::uint8_t* light) {
    static_assert((last_up_guarded - shade_first) % 32 == 0 &&
                  (last_down_read - shade_first) % 32 == 0 && letterbox_bytes % 32 == 0);
    const Vec zero = _mm256_setzero_si256();
    const Vec first_lane = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    int o = shade_first;
    for (; o < last_up_guarded; o += 32) {
        shade_chunk(w, light, o, zero, load(light + o + forty_rows));
    }
    shade_chunk(w, light, o, _mm256_andnot_si256(first_lane, load(light + o - forty_rows)),
                load(light + o + forty_rows));
    for (o += 32; o < last_down_read; o += 32) {
        shade_chunk(w, light, o, load(light + o - forty_rows), load(light + o + forty_rows));
    }
    shade_chunk(w, light, o, load(light + o - forty_rows),
                _mm256_and_si256(first_lane, load(light + o + forty_rows)));
    for (o += 32; o < shade_end; o += 32) {
        shade_chunk(w, light, o, load(light + o - forty_rows), zero);
    }
}

#endif

#if LUMINAX_WASM_SIMD_KERNELS

// The same, 16 pixels at a time; the guards fall on these chunks' boundaries too.
inline void shade_chunk_wasm_simd(std::uint8_t* w, const std::uint8_t* light, int o, v128_t up,
                                  v128_t down) {
    const v128_t v = wasm_v128_load(w + o);
    const v128_t right = wasm_v128_load(w + o + 1);
    const v128_t below = wasm_v128_load(w + o + 320);
    v128_t vertical = wasm_v128_bitselect(up, down, wasm_u8x16_le(v, below));
    vertical = wasm_v128_bitselect(wasm_v128_load(light + o), vertical, wasm_i8x16_eq(v, below));
    const v128_t horizontal = wasm_v128_bitselect(
        wasm_v128_load(light + o - 40), wasm_v128_load(light + o + 40), wasm_u8x16_le(v, right));
    const v128_t sample = wasm_v128_bitselect(vertical, horizontal, wasm_i8x16_eq(v, right));
    const v128_t bands = wasm_v128_and(v, wasm_u8x16_splat(0xe0));
    const v128_t shaded = wasm_i8x16_add(bands, sample);
    const v128_t unlit = wasm_i8x16_eq(v, wasm_i8x16_splat(0));
    wasm_v128_store(w + o, wasm_v128_andnot(shaded, unlit));
}

void shade_wasm_simd(std::uint8_t* w, const std::uint8_t* light) {
    static_assert((last_up_guarded - shade_first) % 16 == 0 &&
                  (last_down_read - shade_first) % 16 == 0 && letterbox_bytes % 16 == 0);
    const v128_t zero = wasm_i8x16_splat(0);
    const v128_t first_lane = wasm_i8x16_make(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const auto at = [light](int o) { return wasm_v128_load(light + o); };
    int o = shade_first;
    for (; o < last_up_guarded; o += 16) {
        shade_chunk_wasm_simd(w, light, o, zero, at(o + forty_rows));
    }
    shade_chunk_wasm_simd(w, light, o, wasm_v128_andnot(at(o - forty_rows), first_lane),
                          at(o + forty_rows));
    for (o += 16; o < last_down_read; o += 16) {
        shade_chunk_wasm_simd(w, light, o, at(o - forty_rows), at(o + forty_rows));
    }
    shade_chunk_wasm_simd(w, light, o, at(o - forty_rows),
                          wasm_v128_and(at(o + forty_rows), first_lane));
    for (o += 16; o < shade_end; o += 16) {
        shade_chunk_wasm_simd(w, light, o, at(o - forty_rows), zero);
    }
}

#endif

}  // namespace

void shade_with_light(IntroState& state) {
#if LUMINAX_AVX2_KERNELS
    if (active_kernels() == KernelSet::avx2) {
        shade_avx2(state.work.bytes, state.light.bytes);
        return;
    }
#endif
#if LUMINAX_WASM_SIMD_KERNELS
    if (active_kernels() == KernelSet::wasm_simd) {
        shade_wasm_simd(state.work.bytes, state.light.bytes);
        return;
    }
#endif
    shade_portable(state.work.bytes, state.light.bytes);
}

}  // namespace luminax
