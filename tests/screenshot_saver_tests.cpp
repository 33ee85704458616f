// F12's folder: pictures go where --screenshot-dir says; a folder that refuses is said once,
// on the screen as a success is, and the pictures go to the current folder instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/window/screenshot_saver.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

TEST(ScreenshotSaver, SavesIntoItsFolder) {
    const testing::TempFolder temp;
    ScreenshotSaver saver((temp / "shots").string());
    fs::create_directory(temp / "shots");
    const ScreenshotSaver::Saved saved = saver.save(Frame{}, false);
    EXPECT_EQ(saved.path, (temp / "shots" / "luminax0001.png").string());
    EXPECT_EQ(saved.screen, "saved luminax0001.png");
    EXPECT_EQ(saved.error, "");
    EXPECT_TRUE(fs::exists(temp / "shots" / "luminax0001.png"));
}

TEST(ScreenshotSaver, AFolderThatRefusesIsSaidOnceAndNoPictureIsLost) {
    const testing::TempFolder temp;
    const testing::InFolder here(temp.path());
    // Below a plain file: no user, root included, can write there.
    temp.file("plain");
    ScreenshotSaver saver("plain/shots");
    const ScreenshotSaver::Saved first = saver.save(Frame{}, false);
    EXPECT_EQ(first.path, "./luminax0001.png");
    EXPECT_EQ(first.screen, "folder refused: saved luminax0001.png");
    EXPECT_NE(first.error.find("plain/shots"), std::string::npos) << first.error;
    EXPECT_NE(first.error.find("go to the current folder"), std::string::npos) << first.error;

    const ScreenshotSaver::Saved second = saver.save(Frame{}, true);
    EXPECT_EQ(second.path, "./luminax0002.png");
    EXPECT_EQ(second.screen, "saved luminax0002.png");
    EXPECT_EQ(second.error, "") << "said once";
    EXPECT_EQ(temp.names(),
              (std::vector<std::string>{"luminax0001.png", "luminax0002.png", "plain"}));
}

TEST(ScreenshotSaver, APictureThatCannotBeSavedAnywhereIsSaidOnTheScreenToo) {
    const testing::TempFolder temp;
    fs::create_directory(temp / "gone");
    const testing::InFolder here(temp / "gone");
    fs::remove(temp / "gone");  // the current folder itself is gone
    for (const char* folder : {".", "elsewhere"}) {
        ScreenshotSaver saver(folder);
        const ScreenshotSaver::Saved saved = saver.save(Frame{}, false);
        EXPECT_EQ(saved.path, "") << folder;
        EXPECT_EQ(saved.screen, "screenshot not saved") << folder;
        EXPECT_EQ(saved.error.rfind("screenshot: ", 0), 0u) << saved.error;
    }
}

}  // namespace
}  // namespace luminax
