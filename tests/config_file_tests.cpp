// The config file: settings by the command line's own names, the command line over them, one
// line naming the file and the line for a fault, --config and --no-config, and the program
// reading the file of $XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "run_program.h"
#include "temp_folder.h"

namespace luminax {
namespace {

struct Parsed {
    Options options;
    std::optional<int> exit;
    std::string said;  // stderr
};

Parsed parse(std::vector<std::string> args, const std::string& default_config) {
    args.insert(args.begin(), "luminax");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed parsed;
    ::testing::internal::CaptureStderr();
    parsed.options =
        parse_options(static_cast<int>(args.size()), argv.data(), parsed.exit, default_config);
    parsed.said = ::testing::internal::GetCapturedStderr();
    return parsed;
}

const char* const settings =
    "# kept for the party screen\n"
    "\n"
    "volume = 60\n"
    "fullscreen = true\n"
    "window = 1280x960\n"
    "record-quality = 033\n"
    "screenshot-dir = shots\n"
    "audio-device = \"USB Audio\"\n";

TEST(ConfigFile, SettingsComeFromTheFileAndTheCommandLineWins) {
    const testing::TempFolder folder;
    const std::string file = folder.file("luminax.conf", settings);

    const Parsed window = parse({}, file);
    ASSERT_FALSE(window.exit) << window.said;
    EXPECT_EQ(window.options.volume, 60);
    EXPECT_TRUE(window.options.fullscreen);
    EXPECT_EQ(window.options.window_width, 1280);
    EXPECT_EQ(window.options.screenshot_dir, "shots");
    EXPECT_EQ(window.options.audio_device, "USB Audio");

    const Parsed over = parse({"--volume", "30", "--window", "640x480"}, file);
    ASSERT_FALSE(over.exit) << over.said;
    EXPECT_EQ(over.options.volume, 30);
    EXPECT_EQ(over.options.window_width, 640);
    EXPECT_TRUE(over.options.fullscreen);

    // A setting counts where it means something: the window's settings do not stop a
    // headless run, nor the .mp4's quality an .mkv, as they would on the command line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless"}, {"--record", "a.mkv"}, {"--export-song", "-"}}) {
        const Parsed other = parse(args, file);
        EXPECT_FALSE(other.exit) << args[0] << ": " << other.said;
        EXPECT_EQ(other.said, "") << args[0];
    }
    EXPECT_EQ(parse({"--record", "a.mp4"}, file).options.record_quality, 33);
    // A flag the file sets to false stays off.
    const std::string off = folder.file("off.conf", "fullscreen = false\nloop = true\n");
    const Parsed flags = parse({}, off);
    ASSERT_FALSE(flags.exit) << flags.said;
    EXPECT_FALSE(flags.options.fullscreen);
    EXPECT_TRUE(flags.options.loop);
}

TEST(ConfigFile, ABadLineIsRefusedWithTheFileAndItsLine) {
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"volume = 101", "line 2: --volume: '101' is not a number from 0 to 100"},
        {"volume = 08x", "line 2: --volume: '08x' is not a number"},
        {"bogus = 1", "line 2: 'bogus = 1' is not 'name = value' with an option's name"},
        {"[window]", "line 2: '[window]' is not 'name = value'"},
        {"headless = true", "line 2: --headless is for the command line only"},
        {"force = true", "line 2: --force is for the command line only"},
        {"record = party.mp4", "line 2: --record is for the command line only"},
        {"fullscreen = maybe", "line 2: --fullscreen takes true or false"},
        {"window = big", "line 2: --window: 'big' is not WIDTHxHEIGHT"},
        {"soundfont =", "line 2: --soundfont: the value is empty"},
        {"audio-device = USB Audio", "line 2: --audio-device takes one value; put one with spaces"},
        {"filter = nearest\nfilter = linear", "line 3: --filter is set again (first on line 2)"},
    };
    const testing::TempFolder folder;
    for (const Case& c : cases) {
        const std::string file = folder.file("luminax.conf", std::string("# mine\n") + c.line);
        const Parsed parsed = parse({}, file);
        EXPECT_EQ(parsed.exit, 2) << c.line;
        EXPECT_EQ(parsed.said.rfind("luminax: " + file + " line ", 0), 0u) << parsed.said;
        EXPECT_NE(parsed.said.find(c.says), std::string::npos) << parsed.said;
        EXPECT_EQ(std::count(parsed.said.begin(), parsed.said.end(), '\n'), 1) << parsed.said;
    }
    // The file's name is shown as every outside name is: no control byte reaches the terminal.
    const std::string hostile = folder.file("a\x1b]0;x\a.conf", "bogus = 1\n");
    const Parsed parsed = parse({}, hostile);
    EXPECT_EQ(parsed.exit, 2);
    EXPECT_EQ(parsed.said.find('\x1b'), std::string::npos) << parsed.said;
    EXPECT_NE(parsed.said.find("a\\x1b]0;x\\x07.conf line 1"), std::string::npos) << parsed.said;
}

TEST(ConfigFile, ConfigNamesAnotherFileAndNoConfigReadsNone) {
    const testing::TempFolder folder;
    const std::string usual = folder.file("usual.conf", "volume = 101\n");
    const std::string other = folder.file("other.conf", "volume = 20\n");

    const Parsed none = parse({"--no-config"}, usual);
    EXPECT_FALSE(none.exit) << none.said;
    EXPECT_EQ(none.options.volume, 100);

    const Parsed named = parse({"--config", other}, usual);
    EXPECT_FALSE(named.exit) << named.said;
    EXPECT_EQ(named.options.volume, 20);

    // The usual file is read only when it is there, silently; a file named must be.
    for (const std::string& absent :
         {(folder / "missing.conf").string(), (folder / "usual.conf" / "luminax.conf").string()}) {
        const Parsed passed = parse({}, absent);
        EXPECT_FALSE(passed.exit) << absent;
        EXPECT_EQ(passed.said, "") << absent;
    }
    const Parsed missing = parse({"--config", (folder / "missing.conf").string()}, "");
    EXPECT_EQ(missing.exit, 2);
    EXPECT_NE(missing.said.find("missing.conf' is not a file that can be read"), std::string::npos)
        << missing.said;
    const Parsed both = parse({"--config", other, "--no-config"}, "");
    EXPECT_EQ(both.exit, 2);
    EXPECT_NE(both.said.find("--config and --no-config: choose one"), std::string::npos)
        << both.said;
}

// A file that is there and cannot be read: the usual one is passed over in one line and the
// run goes on; one that --config names is refused. Root reads any file whatever its mode, so
// a file without permission is tried only by another user (ConfigRun below does it as nobody).
TEST(ConfigFile, AFileThatIsThereButCannotBeReadIsSaidInOneLine) {
    struct Case {
        const char* what;
        bool folder;  // else a file nobody may read
        const char* says;
    };
    const testing::TempFolder place;
    for (const Case& c : {Case{"a folder", true, "it is a folder"},
                          Case{"no permission", false, "Permission denied"}}) {
        SCOPED_TRACE(c.what);
        const std::string file = (place / c.what).string();
        if (c.folder) {
            std::filesystem::create_directory(file);
        } else {
            if (::geteuid() == 0) {
                continue;
            }
            place.file(c.what, "volume = 60\n");
            std::filesystem::permissions(file, std::filesystem::perms::none);
        }
        const Parsed usual = parse({"--volume", "30"}, file);
        EXPECT_FALSE(usual.exit) << usual.said;
        EXPECT_EQ(usual.said, "luminax: the config file " + file + " cannot be read (" + c.says +
                                  "); its settings are not used\n");
        EXPECT_EQ(usual.options.volume, 30);

        const Parsed named = parse({"--config", file}, "");
        EXPECT_EQ(named.exit, 2);
        EXPECT_EQ(named.said, "luminax: --config: '" + file + "' is not a file that can be read (" +
                                  c.says + ") (see luminax --help)\n");
        // --no-config looks at no file, and a named one stands in for the usual one.
        EXPECT_EQ(parse({"--no-config"}, file).said, "");
        const std::string other = place.file("other.conf", "volume = 20\n");
        const Parsed instead = parse({"--config", other}, file);
        EXPECT_EQ(instead.said, "");
        EXPECT_EQ(instead.options.volume, 20);
    }
}

TEST(ConfigFile, TheUsualFileIsUnderTheUsersConfigFolder) {
    struct Case {
        std::optional<std::string> xdg_config_home;
        std::optional<std::string> home;
        std::string file;
    };
    const Case cases[] = {
        {"/x/conf", "/home/u", "/x/conf/luminax/luminax.conf"},
        {std::nullopt, "/home/u", "/home/u/.config/luminax/luminax.conf"},
        // A relative or empty $XDG_CONFIG_HOME counts as unset.
        {"conf", "/home/u", "/home/u/.config/luminax/luminax.conf"},
        {"", "/home/u", "/home/u/.config/luminax/luminax.conf"},
        {std::nullopt, std::nullopt, ""},
    };
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto put = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    const std::optional<std::string> xdg = saved("XDG_CONFIG_HOME");
    const std::optional<std::string> home = saved("HOME");
    for (const Case& c : cases) {
        put("XDG_CONFIG_HOME", c.xdg_config_home);
        put("HOME", c.home);
        EXPECT_EQ(default_config_file(), c.file) << c.xdg_config_home.value_or("(unset)");
    }
    put("XDG_CONFIG_HOME", xdg);
    put("HOME", home);
}

// The program itself reads $XDG_CONFIG_HOME/luminax/luminax.conf.
TEST(ConfigRun, TheProgramReadsTheUsersConfigFile) {
    const testing::TempFolder home;
    const testing::TempFolder work;
    home.file("luminax/luminax.conf", "stats = true\n");
    const testing::Finished read =
        testing::run_luminax({"--headless"}, work.path(), {{"XDG_CONFIG_HOME", home.path()}});
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_NE(read.out.find("frames presented:"), std::string::npos) << read.out;

    const testing::Finished skipped = testing::run_luminax(
        {"--headless", "--no-config"}, work.path(), {{"XDG_CONFIG_HOME", home.path()}});
    EXPECT_EQ(skipped.code, 0) << skipped.err;
    EXPECT_EQ(skipped.out, "");

    home.file("luminax/luminax.conf", "stats = yes please\n");
    const testing::Finished bad =
        testing::run_luminax({"--headless"}, work.path(), {{"XDG_CONFIG_HOME", home.path()}});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("luminax.conf line 1: --stats"), std::string::npos) << bad.err;
}

// A user's config file that the user cannot read: the run says so and plays; named with
// --config, it is refused. Run as nobody when the suite runs as root, whom no mode stops.
TEST(ConfigRun, AConfigFileTheUserCannotReadIsSaidSo) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    const testing::BinaryForNobody copy;
    if (root && copy.path().empty()) {
        GTEST_SKIP() << copy.why();
    }
    const testing::TempFolder home;
    const std::string file = home.file("luminax/luminax.conf", "stats = true\n");
    fs::permissions(file, fs::perms::none);
    for (const fs::path& folder : {home.path(), home / "luminax"}) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec);
    }
    const testing::TempFolder out;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {{"--headless"},
         0,
         "luminax: the config file " + file +
             " cannot be read (Permission denied); its settings are not used\n"},
        {{"--headless", "--config", file},
         2,
         "luminax: --config: '" + file +
             "' is not a file that can be read (Permission denied) (see luminax --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        testing::Launch launch;
        launch.argv = {root ? copy.path() : std::string(LUMINAX_BINARY)};
        launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
        launch.as_nobody = root;
        launch.folder = "/";
        launch.environment_changes = {{"XDG_CONFIG_HOME", home.path()}};
        launch.stdout_file = out / "stdout";
        launch.stderr_file = out / "stderr";
        const std::optional<int> status = testing::Process(launch).wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(testing::exit_code_of(*status), c.code);
        EXPECT_EQ(testing::read_file(out / "stderr"), c.says);
        // the file's stats = true was not applied
        EXPECT_EQ(testing::read_file(out / "stdout"), "");
    }
}

}  // namespace
}  // namespace luminax
