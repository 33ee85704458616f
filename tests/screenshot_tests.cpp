// F12's screenshots: numbered names that never overwrite a file, and a paletted 4:3 picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pc/dac.h"
#include "platform/window/screenshot.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// Screenshots are written into a temporary folder and then judged from outside, by the returned
// path, the error text and the bytes left on disk. For the picture test, read_all loads the saved
// file and png_chunk walks it with big_endian to reach the header and palette, so no image decoder
// is involved. Each test gets its own folder, so numbering starts afresh.
class ScreenshotFolder : public ::testing::Test {
protected:
    static std::vector<std::uint8_t> read_all(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    testing::TempFolder temp;
    // Members are initialised in the order they are declared, so temp must stay above folder,
    // which takes its path.
    const fs::path folder = temp.path();
};

std::uint32_t big_endian(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each shifted byte is widened to 32 bits first, as a top byte of 0x80 or more would not fit a
    // signed int. Bytes 00 00 06 40 give 6 * 256 + 64 = 1600.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The data of the first chunk of `type`, empty when there is none.
std::vector<std::uint8_t> png_chunk(const std::vector<std::uint8_t>& png, const std::string& type) {
    std::size_t at = 8;
    // A chunk has 12 bytes around its data: length, type and checksum, four each. The length
    // counts the data alone, so the 13-byte IHDR at offset 8 puts the next chunk at 33.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = big_endian(png, at);
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type) {
            const auto data = png.begin() + static_cast<std::ptrdiff_t>(at + 8);
            return {data, data + length};
        }
        at += 12 + length;
    }
    return {};
}

TEST_F(ScreenshotFolder, NamesAreNumberedFromOne) {
    EXPECT_EQ(screenshot_name(1), "luminax0001.png");
    EXPECT_EQ(screenshot_name(42), "luminax0042.png");
    EXPECT_EQ(screenshot_name(12345), "luminax12345.png");
}

TEST_F(ScreenshotFolder, TakesTheNextFreeNameAndLeavesOtherFilesAlone) {
    { std::ofstream(folder / "luminax0001.png") << "a user's file"; }
    Frame frame;
    std::string error;
    EXPECT_EQ(save_screenshot(frame, folder.string(), error), (folder / "luminax0002.png").string())
        << error;
    // The frame and arguments are unchanged; only the file left by the first call moves the number
    // on.
    EXPECT_EQ(save_screenshot(frame, folder.string(), error), (folder / "luminax0003.png").string())
        << error;
    std::ifstream kept(folder / "luminax0001.png");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "a user's file");
}

TEST_F(ScreenshotFolder, IsA1600By1200PalettedPictureInTheFrameColours) {
    Frame frame;
    for (std::size_t i = 0; i < frame.palette.size(); ++i) {
        // Values stay within the six-bit range 0 to 63 and neighbours differ (0, 7, 14 ... 63, 6),
        // so swapped or shifted channels would show.
        frame.palette[i] = static_cast<std::uint8_t>(i * 7 % 64);
    }
    std::string error;
    const std::string path = save_screenshot(frame, folder.string(), error);
    ASSERT_FALSE(path.empty()) << error;
    const std::vector<std::uint8_t> png = read_all(path);
    const std::vector<std::uint8_t> header = png_chunk(png, "IHDR");
    ASSERT_EQ(header.size(), 13u);
    EXPECT_EQ(big_endian(header, 0), 1600u);
    EXPECT_EQ(big_endian(header, 4), 1200u);
    EXPECT_EQ(header[8], 8) << "bit depth";
    EXPECT_EQ(header[9], 3) << "colour type: paletted";
    const std::vector<std::uint8_t> palette = png_chunk(png, "PLTE");
    ASSERT_EQ(palette.size(), 256u * 3);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        ASSERT_EQ(palette[i], expand_6_to_8(frame.palette[i])) << "channel " << i;
    }
}

TEST_F(ScreenshotFolder, AnUnwritableFolderIsReported) {
    Frame frame;
    std::string error;
    // The folder is not created on demand: the result is an empty path and an error naming it.
    EXPECT_EQ(save_screenshot(frame, (folder / "missing").string(), error), "");
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
}  // namespace luminax
