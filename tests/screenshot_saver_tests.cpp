// F12's folder: pictures go where --screenshot-dir says; a folder that refuses is said once,
// on the screen as a success is, and the pictures go to the current folder instead; a name
// another program takes meanwhile is passed over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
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

// Another program taking numbered names as fast as it can, beside F12: a name found free and
// then taken before the picture is started is no refusal (numbered pictures replace nothing,
// so there is nothing to force); the picture takes the next free one and the other program's
// files are left as they were.
TEST(ScreenshotSaver, NamesTakenMeanwhileByAnotherProgramAreSkippedNotRefused) {
    const testing::TempFolder temp;
    // Where a refused picture would go instead: not the suite's own folder.
    const testing::TempFolder elsewhere;
    const testing::InFolder here(elsewhere.path());
    constexpr unsigned racer_names = 3000;
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        for (unsigned n = 1; n <= racer_names && !stop.load(); ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "luminax%04u.png", n);
            const int fd = ::open((temp / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t put = ::write(fd, "racer", 5);
                ::close(fd);
            }
        }
    });
    ScreenshotSaver saver(temp.path().string());
    std::vector<std::string> ours;
    for (int i = 0; i < 200; ++i) {
        const ScreenshotSaver::Saved saved = saver.save(Frame{}, true);
        EXPECT_EQ(saved.error, "");
        EXPECT_EQ(saved.screen.rfind("saved luminax", 0), 0u) << saved.screen;
        ours.push_back(fs::path(saved.path).filename().string());
    }
    stop = true;
    racer.join();
    for (const std::string& name : temp.names()) {
        const bool mine = std::find(ours.begin(), ours.end(), name) != ours.end();
        EXPECT_EQ(testing::read_file(temp / name) == "racer", !mine) << name;
    }
}

}  // namespace
}  // namespace luminax
