// Where the picture goes in the window, the sharp filter's whole-multiple stage, and which
// pixel of the picture or view on show a point of the window or the page falls on.
#include <gtest/gtest.h>

#include <optional>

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

TEST(ViewGeometry, ALargerViewIsEnlargedByWholeFactorsOfItsOwnSize) {
    struct Case {
        PixelSize picture;
        PixelSize expected;
    };
    // the 640 x 400 grid of every view
    const Case cases[] = {
        {{1600, 1200}, {1280, 1200}},  // 2 x 3: the picture's 1600 x 1200 would be 2.5 x 3
        {{1920, 1440}, {1920, 1200}},
        {{640, 480}, {640, 400}},
        {{320, 240}, {640, 400}},  // smaller than the view: at least once, shrunk after
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whole_multiple_within(c.picture, {640, 400}), c.expected)
            << c.picture.w << "x" << c.picture.h;
    }
}

TEST(ViewGeometry, APointFallsOnThePixelOfTheImageUnderIt) {
    struct Case {
        PixelRect place;
        PixelSize image;
        PixelPoint at;
        std::optional<PixelPoint> expected;
    };
    // 1600 x 1200 of a 1920 x 1200 output: 320 x 200 pixels of 5 x 6, 640 x 400 of 2.5 x 3.
    const PixelRect place{160, 0, 1600, 1200};
    const Case cases[] = {
        {place, {320, 200}, {160, 0}, PixelPoint{0, 0}},          // the first pixel's corner
        {place, {320, 200}, {164, 5}, PixelPoint{0, 0}},          // its far corner
        {place, {320, 200}, {165, 6}, PixelPoint{1, 1}},          // the next one's
        {place, {320, 200}, {1759, 1199}, PixelPoint{319, 199}},  // the last
        {place, {640, 400}, {162, 2}, PixelPoint{0, 0}},          // 2.5 wide, rounded down
        {place, {640, 400}, {163, 3}, PixelPoint{1, 1}},
        {place, {640, 400}, {1759, 1199}, PixelPoint{639, 399}},
        {place, {320, 200}, {159, 600}, std::nullopt},   // the band at the left
        {place, {320, 200}, {1760, 600}, std::nullopt},  // at the right
        {place, {320, 200}, {800, -1}, std::nullopt},
        {place, {320, 200}, {800, 1200}, std::nullopt},
        {{0, 0, 0, 0}, {320, 200}, {0, 0}, std::nullopt},  // a picture with no room
        // a huge output: no overflow on the way
        {{0, 0, 4'000'000, 3'000'000}, {640, 400}, {3'999'999, 2'999'999}, PixelPoint{639, 399}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image_point(c.place, c.image, c.at), c.expected)
            << c.at.x << "," << c.at.y << " over " << c.image.w << "x" << c.image.h;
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
