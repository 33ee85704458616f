// Where the picture goes in the window, and the sharp filter's whole-multiple stage.
#include <gtest/gtest.h>

#include "platform/overlay/view_geometry.h"

namespace luminax {
namespace {

TEST(ViewGeometry, PictureIsTheLargestCentredRectangleOfItsShape) {
    struct Case {
        PixelSize output;
        Aspect aspect;
        PixelRect expected;
    };
    const Case cases[] = {
        {{1280, 960}, Aspect::four_three, {0, 0, 1280, 960}},
        {{1920, 1080}, Aspect::four_three, {240, 0, 1440, 1080}},  // bars left and right
        {{1280, 1024}, Aspect::four_three, {0, 32, 1280, 960}},    // bars above and below
        {{1920, 1080}, Aspect::square, {96, 0, 1728, 1080}},
        {{1600, 1200}, Aspect::square, {0, 100, 1600, 1000}},
        {{801, 600}, Aspect::four_three, {0, 0, 800, 600}},  // an odd pixel left over
        {{1001, 750}, Aspect::four_three, {0, 0, 1000, 750}},
        {{2560, 1600}, Aspect::four_three, {213, 0, 2133, 1600}},  // the page, at 2 a pixel
        {{600, 900}, Aspect::four_three, {0, 225, 600, 450}},      // a phone held upright
        {{720, 1480}, Aspect::four_three, {0, 470, 720, 540}},
        {{100, 50}, Aspect::four_three, {16, 0, 67, 50}},
        {{3, 2}, Aspect::four_three, {0, 0, 3, 2}},  // 2.25 rounds to 2
        {{1, 1}, Aspect::four_three, {0, 0, 1, 1}},
        {{0, 0}, Aspect::four_three, {0, 0, 1, 1}},  // a minimised window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_picture(c.output, c.aspect), c.expected)
            << c.output.w << "x" << c.output.h << (c.aspect == Aspect::square ? " square" : " 4:3");
    }
}

TEST(ViewGeometry, SharpFilterEnlargesByWholeFactorsPerAxis) {
    struct Case {
        PixelSize picture;
        PixelSize expected;
    };
    const Case cases[] = {
        {{1280, 960}, {1280, 800}},    // 4 x 4, then 1.2 vertically by linear filtering
        {{1440, 1080}, {1280, 1000}},  // 4 x 5
        {{960, 600}, {960, 600}},      // already whole: nearest only
        {{319, 199}, {320, 200}},      // smaller than the picture: at least once
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whole_multiple_within(c.picture), c.expected)
            << c.picture.w << "x" << c.picture.h;
    }
}

TEST(ViewGeometry, FirstWindowIsAWholeMultipleWithinMostOfTheDesktop) {
    EXPECT_EQ(default_window_size({1920, 1080}, Aspect::four_three), (PixelSize{960, 720}));
    EXPECT_EQ(default_window_size({2560, 1440}, Aspect::four_three), (PixelSize{1600, 1200}));
    EXPECT_EQ(default_window_size({1920, 1080}, Aspect::square), (PixelSize{1280, 800}));
    EXPECT_EQ(default_window_size({300, 200}, Aspect::four_three), (PixelSize{320, 240}));
}

}  // namespace
}  // namespace luminax
