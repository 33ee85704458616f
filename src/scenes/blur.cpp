// Effects: the feedback blur that smears the swarm's stars into trails.
//
// In place and ascending, so a value written at one pixel already feeds its right and lower
// neighbours in the same pass: trails spread further right and down than left and up. The
// "minus one" makes every trail fade a little with each frame it survives.
//
// The left neighbour chains every pixel to the one before it through the whole region, so a
// pixel cannot be computed before its predecessor. The AVX2 version still runs 32 rows at
// once, one row per 16-bit lane of two vectors, each row two columns behind the one above
// it, so that the upper neighbour a row needs was written two steps earlier. Only the first
// pixel of each row is a problem: its left neighbour, the last pixel of the row above, comes
// far too late. It is guessed, and once the group is done each guess is compared with the
// value that came out; the group is run again with the corrected guesses until none is wrong
// (each run settles at least one more row, and one rerun almost always settles them all), so
// the bytes are always those of the plain pass. The WebAssembly SIMD version does the same with
// 16-bit lanes of 128-bit vectors, four vectors side by side.
#include <array>
#include <cstdint>
#include <cstring>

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

constexpr int row_bytes = 320;

// The mean of the four neighbours, lowered by one from 2 up: (s / 4) - 1 exactly when s >= 8.
constexpr unsigned blurred(unsigned sum) {
    return (sum >> 2) - (sum >= 8 ? 1U : 0U);
}

void blur_portable(std::uint8_t* w) {
    // The left neighbour stays in a register: it is the value just written.
    unsigned left = w[blur_first_offset - 1];
    for (int o = blur_first_offset; o <= blur_last_offset; ++o) {
        left = blurred(w[o - row_bytes] + left + w[o + 1] + w[o + row_bytes]);
        w[o] = static_cast<std::uint8_t>(left);
    }
}

#if LUMINAX_AVX2_KERNELS || LUMINAX_WASM_SIMD_KERNELS

constexpr int first_row = blur_first_offset / row_bytes;     // 10
constexpr int end_row = (blur_last_offset + 1) / row_bytes;  // 190

// What the vector versions share: a group of `lanes` x `vectors` rows, run in steps.
constexpr int stagger = 2;  // columns between neighbouring rows

// A group's working set: per step the sum of the old right and lower neighbours (plus, for
// the group's first row, the new upper one); the values of the block being run; the rows
// they make. The known sums are kept for `known_steps` steps: two blocks, gathered a block
// ahead and again by each rerun, or all steps, gathered once.
template <int lanes_, int vectors_, int block_steps_, bool all_known>
struct BlurGroup {
    static constexpr int lanes = lanes_;      // 16-bit lanes of a vector
    static constexpr int vectors = vectors_;  // vectors run side by side
    static constexpr int rows_run = lanes * vectors;
    static constexpr int block_steps =
        block_steps_;  // steps gathered, run and written back together
    static constexpr int steps = row_bytes + (rows_run - 1) * stagger;
    static constexpr int blocks = (steps + block_steps - 1) / block_steps;
    static constexpr int padded_steps = blocks * block_steps;
    static constexpr int known_steps = all_known ? padded_steps : 2 * block_steps;
    alignas(32) std::uint16_t known[known_steps][vectors][lanes] = {};
    alignas(32) std::uint16_t out[block_steps][vectors][lanes] = {};
    alignas(32) std::uint8_t rows[rows_run][padded_steps] = {};
    alignas(32) std::uint16_t guess[vectors][lanes] = {};
};

// The step at which each row of a group starts.
template <class Group>
alignas(
    32) constexpr std::array<std::array<std::int16_t, Group::lanes>, Group::vectors> first_steps =
    [] {
        std::array<std::array<std::int16_t, Group::lanes>, Group::vectors> steps_at{};
        for (int j = 0; j < Group::rows_run; ++j) {
            steps_at[static_cast<std::size_t>(j / Group::lanes)]
                    [static_cast<std::size_t>(j % Group::lanes)] =
                        static_cast<std::int16_t>(j * stagger);
        }
        return steps_at;
    }();

// Row j's last value feeds row j + 1's first pixel. Returns whether every guess held, and
// puts the values that came out in place of the guesses.
template <class Group>
bool guesses_held(Group& g, int rows) {
    bool held = true;
    for (int j = 1; j < rows; ++j) {
        const std::uint8_t came = g.rows[j - 1][row_bytes - 1 + (j - 1) * stagger];
        std::uint16_t& guess = g.guess[j / Group::lanes][j % Group::lanes];
        if (came != guess) {
            guess = came;
            held = false;
        }
    }
    return held;
}

// Row j's values at steps 2j to 2j + 319 are row `row` + j.
template <class Group>
void write_back(const Group& g, std::uint8_t* w, int row, int rows) {
    for (int j = 0; j < rows; ++j) {
        std::memcpy(w + (row + j) * row_bytes, g.rows[j] + j * stagger, row_bytes);
    }
}

// The first guess for row j's first left neighbour (the last pixel of row j - 1): that pixel
// blurred from the values before the pass.
template <class Group>
void first_guesses(Group& g, const std::uint8_t* w, int row) {
    g.guess[0][0] = w[row * row_bytes - 1];  // final: the previous group (or row 9) wrote it
    for (int j = 1; j < Group::rows_run; ++j) {
        const int o = (row + j) * row_bytes - 1;
        g.guess[j / Group::lanes][j % Group::lanes] = static_cast<std::uint16_t>(
            blurred(w[o - row_bytes] + w[o - 1] + w[o + 1] + w[o + row_bytes]));
    }
}

// The region group by group, each run with `run_group` until its guesses hold (`again` for
// the reruns).
template <class Group, void (*run_group)(Group&, const std::uint8_t*, int row, bool again)>
void blur_in_groups(Group& g, std::uint8_t* w) {
    for (int row = first_row; row < end_row; row += Group::rows_run) {
        // The last group may have fewer rows; its other rows run on rows below the region,
        // which are read but never written.
        const int rows = end_row - row < Group::rows_run ? end_row - row : Group::rows_run;
        first_guesses(g, w, row);
        run_group(g, w, row, false);
        while (!guesses_held(g, rows)) {
            run_group(g, w, row, true);
        }
        write_back(g, w, row, rows);
    }
}

#endif

#if LUMINAX_AVX2_KERNELS

using Vec = __m256i;

using Avx2Group = BlurGroup<16, 2, 32, false>;  // 16 rows a vector
constexpr int lanes = Avx2Group::lanes;
constexpr int vectors = Avx2Group::vectors;
constexpr int group_rows = Avx2Group::rows_run;
constexpr int block_steps = Avx2Group::block_steps;
constexpr int blocks = Avx2Group::blocks;

__attribute__((target("avx2"))) inline Vec load_bytes_as_words(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline Vec load_step(const std::uint16_t* step) {
    return _mm256_load_si256(reinterpret_cast<const Vec*>(step));
}

// Transposes 16 x 16 words: afterwards m[j] holds word j of every input row, in row order.
__attribute__((target("avx2"))) inline void transpose_words(Vec m[16]) {
    // Within each 128-bit half the unpacks transpose 8 x 8; the halves are joined at the end.
    for (int half = 0; half < 16; half += 8) {
        Vec* a = m + half;
        Vec b[8];
        for (int i = 0; i < 4; ++i) {
            b[2 * i] = _mm256_unpacklo_epi16(a[2 * i], a[2 * i + 1]);
            b[2 * i + 1] = _mm256_unpackhi_epi16(a[2 * i], a[2 * i + 1]);
        }
        Vec c[8];
        for (int i = 0; i < 2; ++i) {
            c[4 * i + 0] = _mm256_unpacklo_epi32(b[4 * i + 0], b[4 * i + 2]);
            c[4 * i + 1] = _mm256_unpackhi_epi32(b[4 * i + 0], b[4 * i + 2]);
            c[4 * i + 2] = _mm256_unpacklo_epi32(b[4 * i + 1], b[4 * i + 3]);
            c[4 * i + 3] = _mm256_unpackhi_epi32(b[4 * i + 1], b[4 * i + 3]);
        }
        for (int i = 0; i < 4; ++i) {
            a[2 * i] = _mm256_unpacklo_epi64(c[i], c[i + 4]);
            a[2 * i + 1] = _mm256_unpackhi_epi64(c[i], c[i + 4]);
        }
    }
    // m[j] (j < 8) now holds columns j (low half) and 8 + j (high half) of rows 0 to 7,
    // m[8 + j] the same of rows 8 to 15.
    for (int j = 0; j < 8; ++j) {
        const Vec upper = m[j];
        const Vec lower = m[8 + j];
        m[j] = _mm256_permute2x128_si256(upper, lower, 0x20);
        m[8 + j] = _mm256_permute2x128_si256(upper, lower, 0x31);
    }
}

// Transposes 16 x 16 bytes in each 128-bit half: afterwards byte i of m[j]'s low half is byte
// j of m[i]'s low half before, and the same for the high halves.
__attribute__((target("avx2"))) inline void transpose_bytes(Vec m[16]) {
    Vec y[16];
    for (int i = 0; i < 8; ++i) {
        y[i] = _mm256_unpacklo_epi8(m[2 * i], m[2 * i + 1]);      // bytes 0 to 7
        y[8 + i] = _mm256_unpackhi_epi8(m[2 * i], m[2 * i + 1]);  // bytes 8 to 15
    }
    Vec z[16];
    for (int h = 0; h < 16; h += 8) {
        for (int i = 0; i < 4; ++i) {
            z[h + i] = _mm256_unpacklo_epi16(y[h + 2 * i], y[h + 2 * i + 1]);
            z[h + 4 + i] = _mm256_unpackhi_epi16(y[h + 2 * i], y[h + 2 * i + 1]);
        }
    }
    // z[g + i]: bytes g to g + 3 of inputs 4i to 4i + 3.
    for (int g = 0; g < 16; g += 4) {
        const Vec low_a = _mm256_unpacklo_epi32(z[g], z[g + 1]);
        const Vec low_b = _mm256_unpacklo_epi32(z[g + 2], z[g + 3]);
        const Vec high_a = _mm256_unpackhi_epi32(z[g], z[g + 1]);
        const Vec high_b = _mm256_unpackhi_epi32(z[g + 2], z[g + 3]);
        m[g] = _mm256_unpacklo_epi64(low_a, low_b);
        m[g + 1] = _mm256_unpackhi_epi64(low_a, low_b);
        m[g + 2] = _mm256_unpacklo_epi64(high_a, high_b);
        m[g + 3] = _mm256_unpackhi_epi64(high_a, high_b);
    }
}

// Row j of the group (vector j / 16, lane j % 16) at step t is row `row` + j, column t - 2j.
// Fills g.known for steps t0 to t0 + 15.
__attribute__((target("avx2"))) inline void gather_known(Avx2Group& g, const std::uint8_t* w,
                                                         int row, int t0) {
    for (int v = 0; v < vectors; ++v) {
        Vec m[lanes];
        for (int k = 0; k < lanes; ++k) {
            const int j = v * lanes + k;
            const std::uint8_t* at = w + (row + j) * row_bytes - j * stagger + t0;
            m[k] =
                _mm256_add_epi16(load_bytes_as_words(at + 1), load_bytes_as_words(at + row_bytes));
        }
        if (v == 0) {
            // The first row's upper neighbour belongs to the previous group and is final.
            m[0] = _mm256_add_epi16(m[0], load_bytes_as_words(w + (row - 1) * row_bytes + t0));
        }
        transpose_words(m);
        for (int i = 0; i < lanes; ++i) {
            _mm256_store_si256(reinterpret_cast<Vec*>(g.known[(t0 + i) % (2 * block_steps)][v]),
                               m[i]);
        }
    }
}

// The 32 values of the block starting at t0, as bytes, into the rows.
__attribute__((target("avx2"))) inline void write_block(Avx2Group& g, int t0) {
    for (int v = 0; v < vectors; ++v) {
        // Steps i and 16 + i side by side, 16 bytes each, then one transpose per half.
        Vec m[lanes];
        for (int i = 0; i < lanes; ++i) {
            const Vec packed =
                _mm256_packus_epi16(load_step(g.out[i][v]), load_step(g.out[16 + i][v]));
            m[i] = _mm256_permute4x64_epi64(packed, 0xd8);
        }
        transpose_bytes(m);
        for (int k = 0; k < lanes; ++k) {
            _mm256_store_si256(reinterpret_cast<Vec*>(g.rows[v * lanes + k] + t0), m[k]);
        }
    }
}

// Every lane one step to the right: lane k takes lane k - 1's value of x, lane 0 takes lane
// 15's of `before` (the vector above).
__attribute__((target("avx2"))) inline Vec from_lane_above(Vec before, Vec x) {
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(before, x, 0x21), 14);
}

__attribute__((target("avx2"))) inline Vec blurred(Vec known, Vec upper, Vec left) {
    // The saturating add (which never saturates here) keeps the compiler from moving the
    // left neighbour, the one that arrives last, to the front of the sum.
    const Vec sum = _mm256_add_epi16(_mm256_adds_epu16(known, upper), left);
    // (sum >> 2) - 1 exactly where sum >= 8: the compare gives -1 there.
    return _mm256_add_epi16(_mm256_srli_epi16(sum, 2),
                            _mm256_cmpgt_epi16(sum, _mm256_set1_epi16(7)));
}

// The values a step needs from earlier steps, per vector: its own lane's last one, and the
// row above's of two steps before.
struct Chain {
    Vec back1[vectors];
    Vec back2[vectors];
};

// Steps t0 to t0 + 31. While rows are still starting (`starting`), a row whose first step
// this is takes its guess as the left neighbour.
template <bool starting>
__attribute__((target("avx2"))) inline void run_block(Avx2Group& g, Chain& c,
                                                      const Vec (&guesses)[vectors], int t0) {
    Vec starts[vectors];
    for (int n = 0; n < vectors; ++n) {
        starts[n] = _mm256_load_si256(reinterpret_cast<const Vec*>(
            first_steps<Avx2Group>[static_cast<std::size_t>(n)].data()));
    }
    static_assert(stagger == 2, "the upper neighbour is the row above's value of two steps back");
    const Vec zero = _mm256_setzero_si256();
    for (int i = 0; i < block_steps; ++i) {
        Vec v[vectors];
        for (int n = 0; n < vectors; ++n) {
            Vec left = c.back1[n];
            if constexpr (starting) {
                const Vec now = _mm256_set1_epi16(static_cast<short>(t0 + i));
                left = _mm256_blendv_epi8(left, guesses[n], _mm256_cmpeq_epi16(starts[n], now));
            }
            const Vec above = from_lane_above(n == 0 ? zero : c.back2[n - 1], c.back2[n]);
            v[n] = blurred(load_step(g.known[(t0 + i) % (2 * block_steps)][n]), above, left);
            _mm256_store_si256(reinterpret_cast<Vec*>(g.out[i][n]), v[n]);
        }
        for (int n = 0; n < vectors; ++n) {
            c.back2[n] = c.back1[n];
            c.back1[n] = v[n];
        }
    }
}

// One run of the group with the current guesses for the rows' first left neighbours. The
// known sums are gathered a block ahead into a ring of two blocks, which keeps the working set
// in the first-level cache; a rerun gathers them again.
__attribute__((target("avx2"))) void run_group(Avx2Group& g, const std::uint8_t* w, int row,
                                               bool /*again*/) {
    constexpr int starting_blocks = (group_rows - 1) * stagger / block_steps + 1;
    Vec guesses[vectors];
    Chain c{};
    for (int n = 0; n < vectors; ++n) {
        guesses[n] = _mm256_load_si256(reinterpret_cast<const Vec*>(g.guess[n]));
        c.back1[n] = guesses[n];
        c.back2[n] = _mm256_setzero_si256();
    }
    gather_known(g, w, row, 0);
    gather_known(g, w, row, 16);
    for (int b = 0; b < blocks; ++b) {
        const int t0 = b * block_steps;
        if (b + 1 < blocks) {
            gather_known(g, w, row, t0 + block_steps);
            gather_known(g, w, row, t0 + block_steps + 16);
        }
        if (b < starting_blocks) {
            run_block<true>(g, c, guesses, t0);
        } else {
            run_block<false>(g, c, guesses, t0);
        }
        write_block(g, t0);
    }
}

__attribute__((target("avx2"))) void blur_avx2(std::uint8_t* w) {
    // 18 KB of scratch, kept per thread rather than on the stack of every call.
    thread_local Avx2Group g;
    blur_in_groups<Avx2Group, run_group>(g, w);
}

#endif

#if LUMINAX_WASM_SIMD_KERNELS

namespace simd128 {

// 8 rows a vector; the known sums of all steps fit in the first-level cache beside the rows.
using Group = BlurGroup<8, 4, 16, true>;
constexpr int lanes = Group::lanes;
constexpr int vectors = Group::vectors;
constexpr int block_steps = Group::block_steps;

inline v128_t load_step(const std::uint16_t* step) {
    return wasm_v128_load(step);
}

// Transposes 8 x 8 words: afterwards m[j] holds word j of every input row, in row order.
inline void transpose_words(v128_t m[8]) {
    v128_t a[8];
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = wasm_i16x8_shuffle(m[2 * i], m[2 * i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        a[2 * i + 1] = wasm_i16x8_shuffle(m[2 * i], m[2 * i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    // a[0]: words 0 to 3 of rows 0 and 1 interleaved, a[1]: words 4 to 7; a[2], a[3] the
    // same of rows 2 and 3; and so on.
    v128_t b[8];
    for (int i = 0; i < 2; ++i) {
        const v128_t* x = a + 4 * i;
        b[4 * i + 0] = wasm_i32x4_shuffle(x[0], x[2], 0, 4, 1, 5);
        b[4 * i + 1] = wasm_i32x4_shuffle(x[0], x[2], 2, 6, 3, 7);
        b[4 * i + 2] = wasm_i32x4_shuffle(x[1], x[3], 0, 4, 1, 5);
        b[4 * i + 3] = wasm_i32x4_shuffle(x[1], x[3], 2, 6, 3, 7);
    }
    // b[k] (k < 4): words 2k and 2k + 1 of rows 0 to 3; b[4 + k] the same of rows 4 to 7.
    for (int k = 0; k < 4; ++k) {
        m[2 * k] = wasm_i64x2_shuffle(b[k], b[4 + k], 0, 2);
        m[2 * k + 1] = wasm_i64x2_shuffle(b[k], b[4 + k], 1, 3);
    }
}

// Row j of the group (vector j / 8, lane j % 8) at step t is row `row` + j, column t - 2j.
// Fills g.known for steps t0 to t0 + 7.
inline void gather_known(Group& g, const std::uint8_t* w, int row, int t0) {
    for (int v = 0; v < vectors; ++v) {
        v128_t m[lanes];
        for (int k = 0; k < lanes; ++k) {
            const int j = v * lanes + k;
            const std::uint8_t* at = w + (row + j) * row_bytes - j * stagger + t0;
            m[k] = wasm_i16x8_add(wasm_u16x8_load8x8(at + 1), wasm_u16x8_load8x8(at + row_bytes));
        }
        if (v == 0) {
            // The first row's upper neighbour belongs to the previous group and is final.
            m[0] = wasm_i16x8_add(m[0], wasm_u16x8_load8x8(w + (row - 1) * row_bytes + t0));
        }
        transpose_words(m);
        for (int i = 0; i < lanes; ++i) {
            wasm_v128_store(g.known[t0 + i][v], m[i]);
        }
    }
}

// The 16 values of the block starting at t0, as bytes, into the rows.
inline void write_block(Group& g, int t0) {
    for (int v = 0; v < vectors; ++v) {
        v128_t first[lanes];
        v128_t second[lanes];
        for (int i = 0; i < lanes; ++i) {
            first[i] = load_step(g.out[i][v]);
            second[i] = load_step(g.out[lanes + i][v]);
        }
        transpose_words(first);
        transpose_words(second);
        for (int k = 0; k < lanes; ++k) {
            wasm_v128_store(g.rows[v * lanes + k] + t0,
                            wasm_u8x16_narrow_i16x8(first[k], second[k]));
        }
    }
}

// Every lane one step to the right: lane k takes lane k - 1's value of x, lane 0 takes lane
// 7's of `before` (the vector above).
inline v128_t from_lane_above(v128_t before, v128_t x) {
    return wasm_i16x8_shuffle(before, x, 7, 8, 9, 10, 11, 12, 13, 14);
}

inline v128_t blurred(v128_t known, v128_t upper, v128_t left) {
    // The saturating add (which never saturates here) keeps the left neighbour, the one that
    // arrives last, at the end of the sum.
    const v128_t sum = wasm_i16x8_add(wasm_u16x8_add_sat(known, upper), left);
    // (sum >> 2) - 1 exactly where sum >= 8: the compare gives -1 there.
    return wasm_i16x8_add(wasm_u16x8_shr(sum, 2), wasm_i16x8_gt(sum, wasm_i16x8_splat(7)));
}

// The values a step needs from earlier steps, per vector: its own lane's last one, and the
// row above's of two steps before.
struct Chain {
    v128_t back1[vectors];
    v128_t back2[vectors];
};

// Steps t0 to t0 + 15. While rows are still starting (`starting`), a row whose first step
// this is takes its guess as the left neighbour.
template <bool starting>
inline void run_block(Group& g, Chain& c, const v128_t (&guesses)[vectors], int t0) {
    v128_t starts[vectors];
    for (int n = 0; n < vectors; ++n) {
        starts[n] = wasm_v128_load(first_steps<Group>[static_cast<std::size_t>(n)].data());
    }
    static_assert(stagger == 2, "the upper neighbour is the row above's value of two steps back");
    const v128_t zero = wasm_i16x8_splat(0);
    for (int i = 0; i < block_steps; ++i) {
        v128_t v[vectors];
        for (int n = 0; n < vectors; ++n) {
            v128_t left = c.back1[n];
            if constexpr (starting) {
                const v128_t now = wasm_i16x8_splat(static_cast<std::int16_t>(t0 + i));
                left = wasm_v128_bitselect(guesses[n], left, wasm_i16x8_eq(starts[n], now));
            }
            const v128_t above = from_lane_above(n == 0 ? zero : c.back2[n - 1], c.back2[n]);
            v[n] = blurred(load_step(g.known[t0 + i][n]), above, left);
            wasm_v128_store(g.out[i][n], v[n]);
        }
        for (int n = 0; n < vectors; ++n) {
            c.back2[n] = c.back1[n];
            c.back1[n] = v[n];
        }
    }
}

// One run of the group with the current guesses; the known sums are gathered by the first.
void run_group(Group& g, const std::uint8_t* w, int row, bool again) {
    constexpr int starting_blocks = (Group::rows_run - 1) * stagger / block_steps + 1;
    v128_t guesses[vectors];
    Chain c{};
    for (int n = 0; n < vectors; ++n) {
        guesses[n] = wasm_v128_load(g.guess[n]);
        c.back1[n] = guesses[n];
        c.back2[n] = wasm_i16x8_splat(0);
    }
    if (!again) {
        for (int t0 = 0; t0 < Group::padded_steps; t0 += lanes) {
            gather_known(g, w, row, t0);
        }
    }
    for (int b = 0; b < Group::blocks; ++b) {
        const int t0 = b * block_steps;
        if (b < starting_blocks) {
            run_block<true>(g, c, guesses, t0);
        } else {
            run_block<false>(g, c, guesses, t0);
        }
        write_block(g, t0);
    }
}

}  // namespace simd128

void blur_wasm_simd(std::uint8_t* w) {
    // The browser build runs the intro on one thread only.
    static simd128::Group g;
    blur_in_groups<simd128::Group, simd128::run_group>(g, w);
}

#endif

}  // namespace

void feedback_blur(IntroState& state) {
#if LUMINAX_AVX2_KERNELS
    if (active_kernels() == KernelSet::avx2) {
        blur_avx2(state.work.bytes);
        return;
    }
#endif
#if LUMINAX_WASM_SIMD_KERNELS
    if (active_kernels() == KernelSet::wasm_simd) {
        blur_wasm_simd(state.work.bytes);
        return;
    }
#endif
    blur_portable(state.work.bytes);
}

}  // namespace luminax
