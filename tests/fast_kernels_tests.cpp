// The core's per-frame kernels against their plain twins, byte for byte over whole surface
// blocks, with each kernel set this build and processor can run: AVX2 and portable natively,
// WebAssembly SIMD and portable in the browser build's copy of these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/kernel_set.h"
#include "drawing/ball.h"
#include "drawing/rings.h"
#include "plain_kernels.h"
#include "scenes/effects.h"
#include "test_machine.h"

namespace luminax {

const char* kernel_set_name(KernelSet set) {
    switch (set) {
        case KernelSet::avx2:
            return "avx2";
        case KernelSet::wasm_simd:
            return "wasm_simd";
        case KernelSet::portable:
            break;
    }
    return "portable";
}

void PrintTo(KernelSet set, std::ostream* out) {
    *out << kernel_set_name(set);
}

namespace {

using testing::IntroFixture;

constexpr std::size_t block_bytes = std::size_t{surface_paragraphs} * 16;
constexpr std::size_t texture_bytes = std::size_t{ball_size} * ball_size;

using Block = std::vector<std::uint8_t>;

Block random_block(std::mt19937& random, std::size_t size, int low = 0, int high = 255) {
    std::uniform_int_distribution<int> byte(low, high);
    Block b(size);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(byte(random));
    }
    return b;
}

// Bytes drawn from a few values, so that equal neighbours are common.
Block block_from(std::mt19937& random, std::size_t size, const std::vector<std::uint8_t>& values) {
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    Block b(size);
    for (auto& x : b) {
        x = values[pick(random)];
    }
    return b;
}

// The offset of the first byte that differs, or -1.
long first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    const auto at = std::mismatch(a, a + size, b);
    return at.first == a + size ? -1L : static_cast<long>(at.first - a);
}

void put(std::uint8_t* to, const Block& from) {
    std::copy(from.begin(), from.end(), to);
}

class FastKernels : public ::testing::TestWithParam<KernelSet> {
protected:
    void SetUp() override {
        if (!select_kernels(GetParam())) {
            GTEST_SKIP() << "this build or processor cannot run the " << kernel_set_name(GetParam())
                         << " kernels";
        }
    }
    void TearDown() override { select_kernels(before_); }

private:
    KernelSet before_ = active_kernels();
};

TEST_P(FastKernels, FillsAndCopiesMatchThePlainLoops) {
    std::mt19937 random(1);
    for (const int value : {0, 1, 160, 255}) {
        IntroFixture f;
        const Block start = random_block(random, block_bytes);
        put(f.s().light.bytes, start);
        Block expected = start;
        plain::fill_surface(expected.data(), static_cast<std::uint8_t>(value));
        fill_surface(f.s(), SurfaceId::light, static_cast<std::uint8_t>(value));
        EXPECT_EQ(first_difference(f.s().light.bytes, expected.data(), block_bytes), -1)
            << "value " << value;
    }
    IntroFixture f;
    const Block background = random_block(random, block_bytes);
    const Block work = random_block(random, block_bytes);
    put(f.s().background.bytes, background);
    put(f.s().work.bytes, work);
    Block expected = work;
    plain::copy_picture(expected.data(), background.data());
    copy_background_to_work(f.s());
    EXPECT_EQ(first_difference(f.s().work.bytes, expected.data(), block_bytes), -1);
    put(f.s().background.bytes, background);
    expected = background;
    plain::copy_picture(expected.data(), f.s().work.bytes);
    copy_work_to_background(f.s());
    EXPECT_EQ(first_difference(f.s().background.bytes, expected.data(), block_bytes), -1);
}

TEST_P(FastKernels, PresentationsMatchThePlainLoops) {
    std::mt19937 random(2);
    for (int round = 0; round < 3; ++round) {
        IntroFixture f;
        put(f.s().work.bytes, random_block(random, block_bytes));
        const Block screen = random_block(random, screen_bytes);
        Block expected = screen;
        f.machine.screen_memory = screen;
        plain::present_letterbox(expected.data(), f.s().work.bytes);
        present_letterbox(f.s());
        EXPECT_EQ(first_difference(f.machine.screen_memory.data(), expected.data(), screen_bytes),
                  -1);
        f.machine.screen_memory = screen;
        expected = screen;
        plain::present_quad(expected.data(), f.s().work.bytes);
        present_quad(f.s());
        EXPECT_EQ(first_difference(f.machine.screen_memory.data(), expected.data(), screen_bytes),
                  -1);
    }
}

TEST_P(FastKernels, AddBallMatchesThePlainLoopWhereverItLands) {
    struct Place {
        std::int16_t row;
        std::int16_t column;
    };
    // Inside the picture; past offset 63,999; wrapping at 65,536 in the middle of a texture row
    // and between rows; negative rows and columns; the extremes of 16 bits.
    const Place places[] = {{0, 0},     {72, 187},   {80, 187},     {54, 250},  {199, 319},
                            {204, 250}, {204, 100},  {-1, 0},       {-92, 186}, {0, -5},
                            {100, 600}, {32767, 13}, {-32768, 317}, {255, 319}, {-200, -1}};
    std::mt19937 random(3);
    const Block light = random_block(random, block_bytes);  // levels above 31 too
    Block texture = random_block(random, texture_bytes);
    for (std::size_t t = 0; t < texture.size(); t += 3) {
        texture[t] = 0;  // zero texels leave the light alone
    }
    for (const Place p : places) {
        IntroFixture f;
        put(f.s().texture, texture);
        put(f.s().light.bytes, light);
        Block expected = light;
        plain::add_ball(expected.data(), texture.data(), p.row, p.column);
        add_ball(f.s(), p.row, p.column);
        EXPECT_EQ(first_difference(f.s().light.bytes, expected.data(), block_bytes), -1)
            << "at " << p.row << ", " << p.column;
    }
}

TEST_P(FastKernels, AddBallSaturatesLikeThePlainLoopOnTheRealTexture) {
    IntroFixture f;
    make_ball_texture(f.s());
    fill_surface(f.s(), SurfaceId::light, 1);
    Block expected(f.s().light.bytes, f.s().light.bytes + block_bytes);
    for (const std::int16_t column : {std::int16_t{0}, std::int16_t{30}, std::int16_t{60},
                                      std::int16_t{90}, std::int16_t{120}}) {
        plain::add_ball(expected.data(), f.s().texture, 20, column);
        add_ball(f.s(), 20, column);
    }
    EXPECT_EQ(first_difference(f.s().light.bytes, expected.data(), block_bytes), -1);
    EXPECT_EQ(f.light(82, 63 + 60), 31);
}

TEST_P(FastKernels, StampRingMatchesThePlainLoopAtTheEdges) {
    struct Place {
        std::uint16_t row;
        std::uint16_t column;
    };
    // Clipped at the bottom, dropped above 199, wrapping into the next row and at 65,536.
    const Place places[] = {{0, 0},    {100, 318},  {192, 5},   {193, 5},     {199, 313},
                            {200, 0},  {65535, 10}, {0, 65533}, {1, 65300},   {150, 65535},
                            {25, 309}, {181, 160},  {0, 65530}, {199, 65535}, {7, 64000}};
    std::mt19937 random(4);
    const Block start = random_block(random, block_bytes);
    for (const SurfaceId target : {SurfaceId::work, SurfaceId::background}) {
        IntroFixture f;
        f.s().stamp_target = target;
        Surface& surface = f.s().surface(target);
        put(surface.bytes, start);
        Block expected = start;
        for (const Place p : places) {
            plain::stamp_ring(expected.data(), p.row, p.column);
            stamp_ring(f.s(), p.row, p.column);
            ASSERT_EQ(first_difference(surface.bytes, expected.data(), block_bytes), -1)
                << "at " << p.row << ", " << p.column;
        }
    }
}

// Blurs `start` with both versions and compares the whole block.
void expect_blur_matches(const Block& start, const char* what) {
    IntroFixture f;
    put(f.s().work.bytes, start);
    Block expected = start;
    plain::feedback_blur(expected.data());
    feedback_blur(f.s());
    EXPECT_EQ(first_difference(f.s().work.bytes, expected.data(), block_bytes), -1) << what;
}

TEST_P(FastKernels, BlurMatchesThePlainPassOnFlatAndRandomSurfaces) {
    for (const int v : {0, 1, 2, 3, 7, 8, 128, 254, 255}) {
        expect_blur_matches(Block(block_bytes, static_cast<std::uint8_t>(v)), "flat");
    }
    std::mt19937 random(5);
    // Any byte, small bytes (where the lowering by one starts and stops), and a few bright
    // pixels on black: the first pixel of a row then depends on long runs before it.
    expect_blur_matches(random_block(random, block_bytes), "random");
    expect_blur_matches(random_block(random, block_bytes, 0, 3), "small");
    expect_blur_matches(random_block(random, block_bytes, 250, 255), "bright");
    Block sparse(block_bytes, 0);
    std::uniform_int_distribution<std::size_t> offset(0, block_bytes - 1);
    for (int i = 0; i < 300; ++i) {
        sparse[offset(random)] = 224;
    }
    expect_blur_matches(sparse, "sparse");
}

TEST_P(FastKernels, BlurMatchesThePlainPassAtTheRegionEnds) {
    std::mt19937 random(6);
    // Rows 9 and 190 are read but never written; offset 3,199 is the first pixel's left
    // neighbour; the region's last rows end the last group of rows part way.
    for (const std::size_t hot : {3199u, 3200u, 3519u, 3520u, 60479u, 60799u, 60800u, 60801u}) {
        Block b(block_bytes, 0);
        b[hot] = 255;
        expect_blur_matches(b, "one pixel");
    }
    Block ends(block_bytes, 0);
    for (std::size_t o = 2880; o < 3520; ++o) {
        ends[o] = static_cast<std::uint8_t>(random());
    }
    for (std::size_t o = 60480; o < 61120; ++o) {
        ends[o] = static_cast<std::uint8_t>(random());
    }
    expect_blur_matches(ends, "rows 9, 10, 189 and 190");
    // Bright last columns and dark first columns: every row's first pixel differs from any
    // guess made from the values before the pass.
    Block columns(block_bytes, 0);
    for (std::size_t row = 0; row < 200; ++row) {
        for (std::size_t c = 300; c < 320; ++c) {
            columns[row * 320 + c] = static_cast<std::uint8_t>(255 - (row % 7) * 20);
        }
    }
    expect_blur_matches(columns, "bright right edge");
}

TEST_P(FastKernels, RepeatedBlursWithStampsStayEqual) {
    // The swarm's feedback: blur, stamp, blur again, as the frames run.
    IntroFixture f;
    fill_surface(f.s(), SurfaceId::work, 160);
    Block expected(f.s().work.bytes, f.s().work.bytes + block_bytes);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> row(0, 205);
    std::uniform_int_distribution<int> column(0, 319);
    for (int frame = 0; frame < 40; ++frame) {
        plain::feedback_blur(expected.data());
        feedback_blur(f.s());
        for (int star = 0; star < 16; ++star) {
            const auto r = static_cast<std::uint16_t>(row(random));
            const auto c = static_cast<std::uint16_t>(column(random));
            plain::stamp_ring(expected.data(), r, c);
            stamp_ring(f.s(), r, c);
        }
        ASSERT_EQ(first_difference(f.s().work.bytes, expected.data(), block_bytes), -1)
            << "frame " << frame;
    }
}

// Shades `work` under `light` with both versions and compares the whole work block.
void expect_shading_matches(const Block& work, const Block& light, const char* what) {
    IntroFixture f;
    put(f.s().work.bytes, work);
    put(f.s().light.bytes, light);
    Block expected = work;
    plain::shade_with_light(expected.data(), light.data());
    shade_with_light(f.s());
    EXPECT_EQ(first_difference(f.s().work.bytes, expected.data(), block_bytes), -1) << what;
    EXPECT_EQ(first_difference(f.s().light.bytes, light.data(), block_bytes), -1) << what;
}

TEST_P(FastKernels, ShadingMatchesThePlainPass) {
    std::mt19937 random(8);
    const Block levels = random_block(random, block_bytes, 0, 31);
    const Block any_light = random_block(random, block_bytes);  // carries into the bands
    expect_shading_matches(random_block(random, block_bytes), levels, "random colours");
    expect_shading_matches(random_block(random, block_bytes), any_light, "random light");
    // Few colours: equal right neighbours are common, so every vertical case and both guards
    // are taken, the pixel at 51,200 included.
    for (int round = 0; round < 4; ++round) {
        expect_shading_matches(block_from(random, block_bytes, {0, 160, 192, 224}), levels,
                               "few colours");
        expect_shading_matches(block_from(random, block_bytes, {160, 161}), any_light,
                               "two colours");
    }
    expect_shading_matches(Block(block_bytes, 0), any_light, "black");
    expect_shading_matches(Block(block_bytes, 255), any_light, "white");
}

TEST_P(FastKernels, ShadingGuardsMatchThePlainPassAtTheirOffsets) {
    std::mt19937 random(9);
    const Block light = random_block(random, block_bytes, 1, 31);
    // Rows alternate between 50 and `below`: every pixel equals its right neighbour (but at a
    // row's end) and differs from the one below. Rows 40 and 160 start at the guards' offsets,
    // 12,800 and 51,200; in rows of 50, below 100 samples upward and below 10 downward.
    for (const std::uint8_t below : {std::uint8_t{100}, std::uint8_t{10}}) {
        Block work(block_bytes, 50);
        for (std::size_t row = 1; row < 200; row += 2) {
            std::fill_n(work.begin() + static_cast<long>(row * 320), 320, below);
        }
        expect_shading_matches(work, light, below > 50 ? "upward guard" : "downward guard");
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, FastKernels,
                         ::testing::Values(KernelSet::avx2, KernelSet::wasm_simd,
                                           KernelSet::portable),
                         [](const ::testing::TestParamInfo<KernelSet>& set) {
                             return std::string(kernel_set_name(set.param));
                         });

}  // namespace
}  // namespace luminax
