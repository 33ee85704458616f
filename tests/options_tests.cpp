// The command line: values parsed, and every bad value refused with status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"

namespace luminax {
namespace {

// No config file unless a test names one.
Options parse(std::vector<std::string> args, std::optional<int>& exit,
              const std::string& config = "") {
    // The parser is handed the same layout main gets, so the program name has to fill slot 0 and
    // the options start at slot 1. The vector was passed by value, so the caller's list stays as
    // it was.
    args.insert(args.begin(), "luminax");
    // These pointers lead into the strings of args, so they are gathered only after the insert
    // above, which moves the strings. Nothing may be added to args from here until the parser
    // returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null is not counted: argc comes from args, not argv, so argv[argc] is null, as
    // it is for main.
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(args.size()), argv.data(), exit, config);
}

TEST(Options, ParsesTheMachineAndOutputs) {
    std::optional<int> exit;
    const Options o = parse({"--headless", "--tick-base", "65535", "--keys", "1:01,5:1c,5:9c",
                             "--frame-log", "f.log", "--shot", "3,700", "--shot-dir", "shots"},
                            exit);
    // An empty exit means the run goes on; a value is the status to end with. An optional holding
    // 0 also tests true, so this fails for any early end, not only for a refusal. ASSERT leaves
    // the test here, before fields of a refused command line are read.
    ASSERT_FALSE(exit);
    EXPECT_TRUE(o.headless);
    // 65535 is the highest tick base taken; the refusals below begin at 65536.
    EXPECT_EQ(o.tick_base, 65535);
    ASSERT_EQ(o.keys.size(), 3u);
    EXPECT_EQ(o.keys[0].retrace, 1u);
    EXPECT_EQ(o.keys[0].byte, 0x01);
    // At one retrace the order given is kept, so the last one wins.
    EXPECT_EQ(o.keys[1].byte, 0x1c);
    EXPECT_EQ(o.keys[2].byte, 0x9c);
    EXPECT_EQ(o.frame_log, "f.log");
    EXPECT_EQ(o.shots, (std::vector<std::uint64_t>{3, 700}));
    EXPECT_EQ(o.shot_dir, "shots");
}

// Three command lines are needed, because --record does not go with window options such as
// --filter and --vsync.
TEST(Options, ParsesTheWindowAndExport) {
    std::optional<int> exit;
    const Options w = parse({"--filter", "linear", "--aspect", "square", "--window", "1280x960",
                             "--vsync", "off", "--fullscreen", "--stats", "--mute"},
                            exit);
    ASSERT_FALSE(exit);
    EXPECT_EQ(w.filter, Filter::linear);
    EXPECT_EQ(w.aspect, Aspect::square);
    EXPECT_EQ(w.window_width, 1280);
    EXPECT_EQ(w.window_height, 960);
    EXPECT_FALSE(w.vsync);
    EXPECT_TRUE(w.fullscreen && w.stats && w.mute);

    const Options r = parse({"--record", "intro.mkv", "--record-size", "320x200"}, exit);
    ASSERT_FALSE(exit);
    EXPECT_EQ(r.record_file, "intro.mkv");
    EXPECT_EQ(r.record_width, 320);
    EXPECT_EQ(r.record_height, 200);
    // Without --record-quality the field holds the named default, so changing that constant needs
    // no change here.
    EXPECT_EQ(r.record_quality, default_record_quality);
    EXPECT_FALSE(r.force);

    // The file is an .mp4 because --record-quality is refused for an .mkv. The short -y sets the
    // same field as --force.
    const Options q = parse({"--record", "a.mp4", "--record-quality", "20", "-y"}, exit);
    ASSERT_FALSE(exit);
    EXPECT_EQ(q.record_quality, 20);
    EXPECT_TRUE(q.force);
}

TEST(Options, ParsesThePlayer) {
    std::optional<int> exit;
    const Options o =
        parse({"--loop", "--from", "1:05.5", "--to", "90", "--volume", "40", "--audio-device",
               "USB Audio", "--save-session", "a.session", "--replay", "b.session"},
              exit);
    ASSERT_FALSE(exit);
    EXPECT_TRUE(o.loop);
    // 1:05.5 is 1 * 60 + 5.5 = 65.5 seconds. Both this and 90 are exact in binary, so plain
    // equality will do.
    EXPECT_EQ(o.from, 65.5);
    EXPECT_EQ(o.to, 90.0);
    EXPECT_EQ(o.volume, 40);
    EXPECT_EQ(o.audio_device, "USB Audio");
    EXPECT_EQ(o.save_session, "a.session");
    EXPECT_EQ(o.replay, "b.session");
    EXPECT_EQ(o.speed, normal_speed);
    // A speed is kept as a numerator and a denominator, not as a floating-point number: 0.125
    // becomes {1, 8} and 2 becomes {2, 1}. The text may be a decimal or, as with 1/4, a fraction.
    for (const auto& [text, speed] : {std::pair<const char*, PlaybackSpeed>{"0.125", {1, 8}},
                                      {"1/4", {1, 4}},
                                      {"0.5", {1, 2}},
                                      {"2", {2, 1}}}) {
        EXPECT_EQ(parse({"--speed", text}, exit).speed, speed) << text;
        EXPECT_FALSE(exit) << text;
    }
}

TEST(Options, TimesAreSecondsOrMinutesAndSeconds) {
    // Empty seconds mean that the text must be refused.
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // With a colon, the seconds need two digits and stay below 60, so 1:05 is 65 while 1:5 and
    // 1:60 are refused. A point needs digits on both sides, and there is no sign, exponent, space
    // or second colon. Without a colon the seconds may pass 59, as in 85.6.
    const Case cases[] = {
        {"0", 0.0},
        {"32", 32.0},
        {"32.25", 32.25},
        {"1:05", 65.0},
        {"1:05.5", 65.5},
        {"12:00", 720.0},
        {"85.6", 85.6},
        {"", std::nullopt},
        {"1:5", std::nullopt},
        {"1:60", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"+3", std::nullopt},
        {"3e1", std::nullopt},
        {"1:02:03", std::nullopt},
        {" 3", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = parse_time(c.text);
        // Both sides must agree on whether there is a value before either is read. A mismatch ends
        // the test, so the rows after it are not tried.
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << "'" << c.text << "'";
        if (got) {
            // 85.6 has no exact binary form, so the sum is compared within a small tolerance.
            EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.text;
        }
    }
}

// Refused with status 2 and one line on stderr, "luminax: ..."; `says`, where given, is in it.
void expect_refused(const std::vector<std::string>& args, const std::string& says = "") {
    std::optional<int> exit;
    // Capturing has to begin before the parse and is ended by the Get call after it; otherwise the
    // message would go to the terminal and said would be empty.
    testing::internal::CaptureStderr();
    parse(args, exit);
    const std::string said = testing::internal::GetCapturedStderr();
    // Each argument is quoted so that an empty or space-padded value can be seen in a failure
    // message.
    std::string joined;
    for (const auto& a : args)
        joined += "'" + a + "' ";
    EXPECT_EQ(exit, 2) << joined;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The EXPECT forms let one bad row report its status, prefix and line count
    // together.
    EXPECT_EQ(said.rfind("luminax: ", 0), 0u) << joined << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << joined << ": " << said;
    if (!says.empty()) {
        EXPECT_NE(said.find(says), std::string::npos) << joined << ": " << said;
    }
}

TEST(Options, RefusesBadValuesWithStatusTwo) {
    // Several rows sit one step past a limit: 65536 for the tick base, 101 for the volume, 52 for
    // the quality. The pair 30 and 0:30 is the same moment written twice, so an end equal to the
    // start is refused too.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--tick-base", "65536"},
        {"--tick-base", "-1"},
        {"--keys", "1:zz"},
        {"--keys", "1:100"},
        {"--keys", "1:1"},        // two hex digits, as in a session file
        {"--keys", "5:01,2:81"},  // ascending, as in a session file
        {"--keys", "x:01"},
        {"--keys", "1"},
        {"--shot", "0"},
        {"--shot", "3,,4"},
        {"--frame-log"},
        {"--record-size", "640x480", "--record", "a.mp4"},
        {"--record", "intro.avi"},
        {"--headless", "--record", "a.mkv"},
        {"--filter", "blurry"},
        {"--aspect", "16:9"},
        {"--window", "0x100"},
        {"--window", "big"},
        {"--vsync", "maybe"},
        {"--dos-dir", "d", "--mute"},
        {"--from", "soon"},
        {"--from", "1:5"},
        {"--to", "1:60"},
        {"--to", "-3"},
        {"--from", "30", "--to", "0:30"},
        {"--volume", "101"},
        {"--volume", "-1"},
        {"--headless", "--loop"},
        {"--headless", "--from", "3"},
        {"--record", "a.mkv", "--volume", "50"},
        {"--headless", "--save-session", "s"},
        {"--replay", "s", "--keys", "1:01"},
        {"--replay", "s", "--tick-base", "5"},
        {"--keys", "1:1"},
        {"--keys", "5:01,2:81"},
        {"--record", "a.mp4", "--record-quality", "52"},
        {"--record", "a.mp4", "--record-quality", "-1"},
        {"--record", "a.mkv", "--record-quality", "20"},
        {"--audio-device", "help", "--mute"},
        {"--headless", "--headless=2"},
    };
    for (const auto& args : bad) {
        // No wording is passed, so a row passes whatever the reason for its refusal; the reasons
        // are checked in SaysEveryRefusalInItsOwnWords.
        expect_refused(args);
    }
}

TEST(Options, RefusesEveryEmptyValue) {
    // Each with whatever else it needs, so that the empty value is the only fault.
    const std::vector<std::vector<std::string>> empty = {
        {"--record", ""},
        {"--export-song", ""},
        {"--headless", "--frame-log", ""},
        {"--headless", "--tick-base", ""},
        {"--headless", "--keys", ""},
        {"--headless", "--shot", ""},
        {"--headless", "--shot", "1", "--shot-dir", ""},
        {"--record", "a.mkv", "--record-size", ""},
        {"--soundfont", ""},
        {"--window", ""},
        {"--filter", ""},
        {"--aspect", ""},
        {"--vsync", ""},
    };
    for (const auto& args : empty) {
        // The message must contain the word "empty", so a refusal that merely calls the value a
        // bad number or an unknown choice fails the test.
        expect_refused(args, "empty");
    }
}

TEST(Options, NumbersArePlainDecimalDigitsAndKeyBytesPlainHex) {
    // Each of these is a form that a lenient number reader might take: a base prefix, spaces,
    // signs, an exponent, a fraction, and a digit outside ASCII.
    for (const std::string sloppy : {"0x10", " 5", "5 ", "+5", "-0", "1e3", "5.0", "٣"}) {
        expect_refused({"--headless", "--tick-base", sloppy}, "--tick-base");
        expect_refused({"--headless", "--shot", sloppy}, "--shot");
        // The byte 01 is good, so only the retrace before the colon can be at fault; the height
        // 480 does the same for --window below.
        expect_refused({"--headless", "--keys", sloppy + ":01"}, "--keys");
        expect_refused({"--window", sloppy + "x480"}, "--window");
    }
    // Every one of these is two characters long, so checking the length alone would let them
    // through; both characters have to be hex digits.
    for (const std::string byte : {"+1", " 1", "-1", "0x", "x1"}) {
        expect_refused({"--headless", "--keys", "1:" + byte}, "--keys");
    }
    // Leading zeros are still plain digits; the bytes take either case.
    std::optional<int> exit;
    // 010:Ab is split at the colon: the retrace is read as decimal, giving 10, and the byte as
    // hex, giving 0xab.
    const Options o =
        parse({"--headless", "--tick-base", "007", "--keys", "010:Ab", "--shot", "09"}, exit);
    ASSERT_FALSE(exit);
    EXPECT_EQ(o.tick_base, 7);
    ASSERT_EQ(o.keys.size(), 1u);
    EXPECT_EQ(o.keys[0].retrace, 10u);
    EXPECT_EQ(o.keys[0].byte, 0xab);
    EXPECT_EQ(o.shots, std::vector<std::uint64_t>{9});
    const Options w = parse({"--window", "0640x0480"}, exit);
    ASSERT_FALSE(exit);
    EXPECT_EQ(w.window_width, 640);
    // Decimal, not octal: 010 is ten and 08 a number.
    const Options q = parse({"--record", "a.mp4", "--record-quality", "010"}, exit);
    ASSERT_FALSE(exit);
    EXPECT_EQ(q.record_quality, 10);
    EXPECT_EQ(parse({"--record", "a.mp4", "--record-quality", "08"}, exit).record_quality, 8);
    ASSERT_FALSE(exit);
    EXPECT_EQ(parse({"--volume", "010"}, exit).volume, 10);
    EXPECT_EQ(parse({"--volume", "09"}, exit).volume, 9);
    ASSERT_FALSE(exit);
    for (const std::string sloppy : {"0x10", " 5", "+5", "-0", "1e1", "5.0", "٣"}) {
        // The whole phrase is checked, with the value quoted exactly as typed, spaces and signs
        // included, and the range 0 to 51 spelled out.
        expect_refused({"--record", "a.mp4", "--record-quality", sloppy},
                       "--record-quality: '" + sloppy + "' is not a number from 0 to 51");
        expect_refused({"--volume", sloppy}, "--volume: '" + sloppy + "' is not a number");
    }
}

// Each option is taken where it means something and refused, in one line, where it would
// mean nothing.
TEST(Options, TakesEachOptionOnlyWhereItApplies) {
    struct Case {
        std::vector<std::string> args;
        bool refused;
    };
    // A row may be refused for its combination or because the option it depends on is absent:
    // --record-size alone is refused, since there is no recording to size. Values in refused rows
    // are otherwise well formed, so that the reason is where the option stands and not what it
    // says.
    const Case cases[] = {
        {{"--headless", "--stats", "--dos-dir", "d", "--shot", "3", "--keys", "1:01"}, false},
        {{"--record", "a.mkv", "--stats", "--soundfont", "x.sf2", "--quiet", "--verbose"}, false},
        {{"--keys", "1:01", "--tick-base", "9", "--shot", "5", "--frame-log", "f", "--mute"},
         false},
        {{"--export-song", "-"}, false},
        // Muting a run that has no sound harms nothing.
        {{"--headless", "--mute"}, false},
        {{"--record", "a.mp4", "--record-quality", "28", "-y"}, false},
        {{"--headless", "--record-quality", "28"}, true},
        // Every output follows --force.
        {{"--headless", "--force"}, false},
        {{"--export-song", "s.mid", "-y"}, false},
        {{"--headless", "--soundfont", "x.sf2"}, true},
        {{"--headless", "--verbose"}, true},
        {{"--headless", "--window", "640x480"}, true},
        {{"--headless", "--fullscreen"}, true},
        {{"--headless", "--quiet"}, true},
        {{"--record", "a.mkv", "--filter", "nearest"}, true},
        {{"--record", "a.mkv", "--vsync", "off"}, true},
        {{"--record-size", "320x200"}, true},
        {{"--quiet"}, true},
        {{"--export-song", "s.mid", "--headless"}, true},
        {{"--export-song", "s.mid", "--stats"}, true},
        {{"--speed", "0.5", "--loop"}, false},
        {{"--headless", "--speed", "0.5"}, true},
        {{"--record", "a.mkv", "--speed", "2"}, true},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        std::optional<int> exit;
        testing::internal::CaptureStderr();
        parse(c.args, exit);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.refused) {
            EXPECT_EQ(exit, 2) << joined;
            // Status 2 alone would also fit a bad value, so the wording has to show that the
            // option was refused for where it was used.
            EXPECT_NE(said.find("does not apply"), std::string::npos) << joined << ": " << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << joined << ": " << said;
        } else {
            EXPECT_FALSE(exit) << joined << ": " << said;
            // An accepted command line must also be silent: a warning on stderr fails the row even
            // when the run would go on.
            EXPECT_TRUE(said.empty()) << joined << ": " << said;
        }
    }
}

// Every refusal is one line in our own words, ending with the pointer to --help: never the
// library's phrasing.
TEST(Options, SaysEveryRefusalInItsOwnWords) {
    // The text in says is a part of the message, not all of it, so a row can stop where the exact
    // wording no longer matters.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The row with --frame-lgo shows that an option already given can still be suggested. The row
    // for --nothing-like-it runs on to "(see", which leaves no room for a suggestion when no name
    // is close. Flags refuse every attached value, even =0 and =true.
    const Case cases[] = {
        {{"--fulscreen"}, "'--fulscreen' is not an option; did you mean --fullscreen?"},
        {{"--headles"}, "did you mean --headless?"},
        {{"--frame-log=a", "--frame-lgo", "b"}, "did you mean --frame-log?"},
        {{"--nothing-like-it"}, "'--nothing-like-it' is not an option (see"},
        {{"intro.mp4"}, "'intro.mp4' is not an option (options begin with --)"},
        {{"--frame-log", "a", "--frame-log", "b"}, "--frame-log is given 2 times; give it once"},
        {{"--frame-log"}, "--frame-log needs a value (FILE)"},
        {{"--headless=2"}, "--headless takes no value"},
        {{"--headless=0"}, "--headless takes no value"},
        {{"--headless=true"}, "--headless takes no value"},
        {{"--headless", "--stats=1"}, "--stats takes no value"},
        {{"--keys", "1:0"}, "'1:0' is not RETRACE:HEX"},
        {{"--keys", "5:01,2:81"}, "'2:81' comes after a later retrace"},
        {{"--filter", "blurry"}, "--filter: 'blurry' is not sharp, nearest or linear"},
        {{"--vsync", "maybe"}, "--vsync: 'maybe' is not on or off"},
        {{"--volume", "101"}, "--volume: '101' is not a number from 0 to 100"},
        {{"--volume", "0x10"}, "--volume: '0x10' is not a number from 0 to 100"},
        {{"--record-size", "640x480"}, "'640x480' is not 1600x1200, 960x720 or 320x200"},
        {{"--shot", "0"}, "--shot: '0' is not a presentation number"},
        {{"--headless", "--record", "a.mkv"}, "--headless and --record are two ways to run"},
        {{"--replay", "s", "--keys", "1:01"}, "--replay and --keys: the session holds"},
        {{"--dos-dir", "d", "--mute"}, "--dos-dir and --mute: a muted run never shows"},
        {{"--from", "30", "--to", "0:30"}, "--to 0:30 comes before --from 30"},
        {{"--audio-device", "help", "--volume", "5"}, "--audio-device help lists the devices"},
        {{"--speed", "0.3"}, "--speed: '0.3' is not a speed: 0.125, 0.25, 0.5, 1 or 2"},
    };
    for (const Case& c : cases) {
        // This checks the status, the prefix, the single line and the row's words, but does not
        // hand back the message, so the same arguments are parsed a second time below to look at
        // the text.
        expect_refused(c.args, c.says);
        std::optional<int> exit;
        testing::internal::CaptureStderr();
        parse(c.args, exit);
        const std::string said = testing::internal::GetCapturedStderr();
        // The newline is part of the search, which ties the pointer to the end of the line.
        EXPECT_NE(said.find(" (see luminax --help)\n"), std::string::npos) << said;
        // These pieces mark the library's own phrasing. A new refusal of ours that used one of
        // them, such as "required", would fail here as well.
        for (const char* library : {"required", "Expected", "The following", "excludes", "{"}) {
            EXPECT_EQ(said.find(library), std::string::npos) << said;
        }
    }
}

TEST(Options, HelpFitsAnEightyColumnTerminal) {
    std::optional<int> exit;
    testing::internal::CaptureStdout();
    parse({"--help"}, exit);
    const std::string help = testing::internal::GetCapturedStdout();
    // Help ends the run early like a refusal does, but with status 0 and its text on stdout.
    EXPECT_EQ(exit, 0);
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t end = help.find('\n', start);
        // When the last line has no newline, end is npos and the length is huge; substr cuts it to
        // what is left.
        const std::string line = help.substr(start, end - start);
        // The size is in bytes, so a character outside ASCII counts for more than one column.
        EXPECT_LE(line.size(), 80u) << line;
        // For "ab\ncd" start goes 0, 3, 5 and the loop ends. Without the npos case, npos + 1 would
        // wrap to 0 and the walk would begin again without end.
        start = end == std::string::npos ? help.size() : end + 1;
    }
    // An empty help text would pass the loop with nothing checked, so one known entry is looked
    // for too.
    EXPECT_NE(help.find("--record-quality CRF"), std::string::npos);
}

}  // namespace
}  // namespace luminax
