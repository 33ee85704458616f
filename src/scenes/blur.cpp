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
// the bytes are always those of the plain pass.
#include <array>
#include <cstdint>

#include "display/kernel_set.h"
#include "scenes/effects.h"

#if LUMINAX_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace luminax {

namespace {

constexpr int row_bytes = 320;
constexpr int first_row = blur_first_offset / row_bytes;     // 10
constexpr int end_row = (blur_last_offset + 1) / row_bytes;  // 190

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

#if LUMINAX_AVX2_KERNELS

using Vec = __m256i;

constexpr int lanes = 16;   // 16-bit lanes of a vector
constexpr int vectors = 2;  // vectors run side by side, 16 rows each
constexpr int group_rows = lanes * vectors;
constexpr int stagger = 2;  // columns between neighbouring rows
constexpr int steps = row_bytes + (group_rows - 1) * stagger;
constexpr int block_steps = 32;  // steps gathered, run and written back together
constexpr int blocks = (steps + block_steps - 1) / block_steps;
constexpr int padded_steps = blocks * block_steps;

// A group's working set: per step the sum of the old right and lower neighbours (plus, for
// the group's first row, the new upper one); the values of the block being run; the rows
// they make.
struct BlurGroup {
    alignas(32) std::uint16_t known[2 * block_steps][vectors][lanes] = {};  // two blocks
    alignas(32) std::uint16_t out[block_steps][vectors][lanes] = {};
    alignas(32) std::uint8_t rows[group_rows][padded_steps] = {};
    alignas(32) std::uint16_t guess[vectors][lanes] = {};
};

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
__attribute__((target("avx2"))) inline void gather_known(BlurGroup& g, const std::uint8_t* w,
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
__attribute__((target("avx2"))) inline void write_block(BlurGroup& g, int t0) {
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

// The step at which each row of the group starts.
alignas(32) constexpr std::array<std::array<std::int16_t, lanes>, vectors> first_steps = [] {
    std::array<std::array<std::int16_t, lanes>, vectors> steps_at{};
    for (int j = 0; j < group_rows; ++j) {
        steps_at[static_cast<std::size_t>(j / lanes)][static_cast<std::size_t>(j % lanes)] =
            static_cast<std::int16_t>(j * stagger);
    }
    return steps_at;
}();

// Steps t0 to t0 + 31. While rows are still starting (`starting`), a row whose first step
// this is takes its guess as the left neighbour.
template <bool starting>
__attribute__((target("avx2"))) inline void run_block(BlurGroup& g, Chain& c,
                                                      const Vec (&guesses)[vectors], int t0) {
    Vec starts[vectors];
    for (int n = 0; n < vectors; ++n) {
        starts[n] = _mm256_load_si256(
            reinterpret_cast<const Vec*>(first_steps[static_cast<std::size_t>(n)].data()));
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
__attribute__((target("avx2"))) void run_group(BlurGroup& g, const std::uint8_t* w, int row) {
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

// Row j's last value feeds row j + 1's first pixel. Returns whether every guess held, and
// puts the values that came out in place of the guesses.
bool guesses_held(BlurGroup& g, int rows) {
    bool held = true;
    for (int j = 1; j < rows; ++j) {
        const std::uint8_t came = g.rows[j - 1][row_bytes - 1 + (j - 1) * stagger];
        std::uint16_t& guess = g.guess[j / lanes][j % lanes];
        if (came != guess) {
            guess = came;
            held = false;
        }
    }
    return held;
}

// Row j's values at steps 2j to 2j + 319 are row `row` + j.
__attribute__((target("avx2"))) void write_back(const BlurGroup& g, std::uint8_t* w, int row,
                                                int rows) {
    for (int j = 0; j < rows; ++j) {
        const std::uint8_t* from = g.rows[j] + j * stagger;
        std::uint8_t* to = w + (row + j) * row_bytes;
        for (int c = 0; c < row_bytes; c += 32) {
            _mm256_storeu_si256(reinterpret_cast<Vec*>(to + c),
                                _mm256_loadu_si256(reinterpret_cast<const Vec*>(from + c)));
        }
    }
}

// The first guess for row j's first left neighbour (the last pixel of row j - 1): that pixel
// blurred from the values before the pass.
void first_guesses(BlurGroup& g, const std::uint8_t* w, int row) {
    g.guess[0][0] = w[row * row_bytes - 1];  // final: the previous group (or row 9) wrote it
    for (int j = 1; j < group_rows; ++j) {
        const int o = (row + j) * row_bytes - 1;
        g.guess[j / lanes][j % lanes] = static_cast<std::uint16_t>(
            blurred(w[o - row_bytes] + w[o - 1] + w[o + 1] + w[o + row_bytes]));
    }
}

__attribute__((target("avx2"))) void blur_avx2(std::uint8_t* w) {
    // 18 KB of scratch, kept per thread rather than on the stack of every call.
    thread_local BlurGroup g;
    for (int row = first_row; row < end_row; row += group_rows) {
        // The last group has only 20 rows; its other rows run on rows below the region,
        // which are read but never written.
        const int rows = end_row - row < group_rows ? end_row - row : group_rows;
        first_guesses(g, w, row);
        run_group(g, w, row);
        while (!guesses_held(g, rows)) {
            run_group(g, w, row);
        }
        write_back(g, w, row, rows);
    }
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
    blur_portable(state.work.bytes);
}

}  // namespace luminax
