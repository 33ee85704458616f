// The song player: where the SoundFont comes from, offline rendering that follows the
// rendered samples, and the SDL audio device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/live_player.h"
#include "platform/audio/song_synth.h"
#include "platform/audio/soundfont.h"
#include "platform/pc/midi_file.h"
#include "temp_folder.h"

namespace luminax {
namespace {

namespace fs = std::filesystem;

// --- fixtures ---

using TempDir = testing::TempFolder;

// Sets or unsets process variables and puts the old values back.
class ScopedEnv {
public:
    // The old value is saved before it is overwritten. Returning the object lets calls be chained,
    // and they take effect from left to right.
    ScopedEnv& set(const char* name, const std::string& value) {
        remember(name);
        setenv(name, value.c_str(), 1);
        return *this;
    }
    ScopedEnv& unset(const char* name) {
        remember(name);
        unsetenv(name);
        return *this;
    }
    ~ScopedEnv() {
        // The values go back in reverse order because a variable may have been changed twice. If
        // it is unset and then set, the list holds the original value and then "unset"; undoing
        // from the end finishes with the original.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                // A variable that did not exist is removed again, not left empty, since the two
                // can mean different things to a lookup.
                unsetenv(it->first.c_str());
            }
        }
    }

private:
    void remember(const char* name) {
        // The text is copied at once, because the pointer from `getenv` may no longer hold after
        // the next `setenv` or `unsetenv`.
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // One entry is added per change, in order, with no value where the variable was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// No SoundFont anywhere the search looks.
void hide_all_soundfonts(ScopedEnv& env, const TempDir& empty) {
    // The data folders are pointed at `empty`, which must have no `sounds` folder; files directly
    // in it are not found. Call this before setting a SoundFont variable for a test, as it unsets
    // both of them.
    env.unset("LUMINAX_SOUNDFONT")
        .unset("SDL_SOUNDFONTS")
        .set("XDG_DATA_HOME", empty.path().string())
        .set("XDG_DATA_DIRS", empty.path().string());
}

EnvironmentLookup lookup_in(std::map<std::string, std::string> variables) {
    // The map is moved into the closure, so the lookup stands on its own after this function
    // returns. A missing name gives no value, while a name mapped to "" gives an empty one, and
    // the tests rely on the difference.
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

std::vector<std::string> paths_of(const std::vector<SoundFontCandidate>& candidates) {
    std::vector<std::string> paths;
    for (const SoundFontCandidate& candidate : candidates) {
        paths.push_back(candidate.path);
    }
    return paths;
}

// A format-0 Standard MIDI File, division 384, at 200 bpm: `quarters` piano notes of 300
// ticks each, one on every quarter, then the end of the track.
constexpr int song_division = 384;
// This comes to 1,280 ticks a second, so a quarter of 384 ticks lasts 0.3 s.
constexpr double song_ticks_per_second = 200.0 / 60.0 * song_division;

// MIDI writes a number in groups of seven bits, the highest first, with the top bit set on all
// bytes but the last. 300 is 2 x 128 + 44 and becomes 0x82 0x2c. Four bytes hold 28 bits, so the
// value must be below 2^28.
void put_variable_length(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4] = {};
    int count = 0;
    // The loop runs at least once, so that zero still gives one byte; a delta time may not be left
    // out.
    do {
        bytes[count++] = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
    } while (value != 0);
    // The groups were collected lowest first and are written out backwards here.
    while (count > 0) {
        --count;
        out.push_back(static_cast<std::uint8_t>(bytes[count] | (count > 0 ? 0x80 : 0x00)));
    }
}

std::vector<std::uint8_t> make_song(int quarters) {
    std::vector<std::uint8_t> track = {
        0x00, 0xff, 0x51, 0x03, 0x04, 0x93, 0xe0,  // 300,000 us a quarter
        0x00, 0xc0, 0x00,                          // piano
    };
    for (int i = 0; i < quarters; ++i) {
        // The delta counts from the previous note's end: 84 ticks of rest plus 300 of note make
        // the 384 of a quarter. The first note has no rest before it.
        put_variable_length(track, i == 0 ? 0 : song_division - 300);
        track.insert(track.end(), {0x90, 0x3c, 0x64});
        put_variable_length(track, 300);
        track.insert(track.end(), {0x80, 0x3c, 0x40});
    }
    // The track ends with the last note, without its rest: 40 quarters give 39 x 384 + 300 =
    // 15,276 ticks.
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});

    std::vector<std::uint8_t> song = {'M',
                                      'T',
                                      'h',
                                      'd',
                                      0,
                                      0,
                                      0,
                                      6,
                                      0,
                                      0,
                                      0,
                                      1,
                                      static_cast<std::uint8_t>(song_division >> 8),
                                      static_cast<std::uint8_t>(song_division & 0xff)};
    song.insert(song.end(), {'M', 'T', 'r', 'k'});
    const auto length = static_cast<std::uint32_t>(track.size());
    // The chunk length is four bytes with the highest first, and it can only be written once the
    // track is complete.
    for (int shift = 24; shift >= 0; shift -= 8) {
        song.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    song.insert(song.end(), track.begin(), track.end());
    return song;
}

// The first SoundFont file the search finds on this machine, or empty.
std::string installed_soundfont() {
    // This search uses the process's own environment, so it must run before `hide_all_soundfonts`
    // changes it.
    for (const SoundFontCandidate& candidate : soundfont_candidates("")) {
        // With an error code, a path that cannot be examined counts as no file and does not throw.
        std::error_code error;
        if (fs::is_regular_file(candidate.path, error)) {
            return candidate.path;
        }
    }
    return {};
}

// This has to stand directly in a test's body. It declares the variable in that scope, and the
// skip works by returning from the function, which must be void. For the same reasons it is not
// wrapped in a block.
#define REQUIRE_SOUNDFONT(variable)                                    \
    const std::string variable = installed_soundfont();                \
    if (variable.empty()) {                                            \
        GTEST_SKIP() << "no SoundFont installed (fluid-soundfont-gm)"; \
    }

// The bounds count single samples, not frames, so for interleaved stereo both channels are
// covered. An empty range gives 0.
float peak_of(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
    float peak = 0.0f;
    for (std::size_t i = begin; i < end; ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

// --- the SoundFont search ---

TEST(SoundFontSearch, OptionIsTheOnlyCandidate) {
    const auto candidates = soundfont_candidates(
        "/some/where.sf2",
        lookup_in({{"LUMINAX_SOUNDFONT", "/env.sf2"}, {"SDL_SOUNDFONTS", "/a.sf2"}}));
    // The two variables are set as well and still add nothing. The path is listed although no such
    // file exists: finding that out is left to the loading.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].path, "/some/where.sf2");
    EXPECT_EQ(candidates[0].origin, "--soundfont");
}

TEST(SoundFontSearch, VariablesThenDataFoldersInOrder) {
    const TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path first = dir.path() / "first";
    const fs::path second = dir.path() / "second";
    // In one folder: Debian's defaults first, then the others sorted, other files ignored.
    dir.file("home/sounds/sf3/zeta.sf3");
    // The upper-case extension must be accepted too.
    dir.file("home/sounds/sf3/alpha.SF2");
    dir.file("home/sounds/sf3/default-GM.sf2");
    dir.file("home/sounds/sf3/default-GM.sf3");
    dir.file("home/sounds/sf3/readme.txt");
    dir.file("home/sounds/sf2/beta.sf2");
    fs::create_directories(home / "sounds/sf2/folder.sf2");  // a folder, not a file
    // This also creates the folder that the symbolic link below is placed in. The second folder is
    // filled before the first, so that the expected order can only come from `XDG_DATA_DIRS`.
    dir.file("second/sounds/sf2/gamma.sf2");
    // An SF3 file in the `sf2` folder counts as well: the extension decides, not the folder.
    dir.file("first/sounds/sf2/delta.sf3");
    // The same file again through a link is listed once, where it first appears.
    fs::create_symlink(home / "sounds/sf2/beta.sf2", second / "sounds/sf2/also-beta.sf2");

    // The list in `SDL_SOUNDFONTS` is split at both semicolons and colons, and empty pieces
    // between them are dropped. `HOME` must have no effect here, because `XDG_DATA_HOME` is set.
    const auto candidates = soundfont_candidates(
        "", lookup_in({
                {"LUMINAX_SOUNDFONT", "/missing/luminax.sf2"},
                {"SDL_SOUNDFONTS", "/one.sf2;/two.sf3::/three.sf2;"},
                {"XDG_DATA_HOME", home.string()},
                // a relative entry is invalid and skipped
                {"XDG_DATA_DIRS", first.string() + ":relative/share:" + second.string()},
                {"HOME", "/nowhere"},
            }));

    // The files named by variables come first and are listed even though they do not exist. Within
    // a data folder, `sf3` is searched before `sf2`. The link `also-beta.sf2` is absent because
    // its target was already listed from the home folder.
    const std::vector<std::string> expected = {
        "/missing/luminax.sf2",
        "/one.sf2",
        "/two.sf3",
        "/three.sf2",
        (home / "sounds/sf3/default-GM.sf3").string(),
        (home / "sounds/sf3/default-GM.sf2").string(),
        (home / "sounds/sf3/alpha.SF2").string(),
        (home / "sounds/sf3/zeta.sf3").string(),
        (home / "sounds/sf2/beta.sf2").string(),
        (first / "sounds/sf2/delta.sf3").string(),
        (second / "sounds/sf2/gamma.sf2").string(),
    };
    EXPECT_EQ(paths_of(candidates), expected);
    EXPECT_EQ(candidates[0].origin, "LUMINAX_SOUNDFONT");
    EXPECT_EQ(candidates[1].origin, "SDL_SOUNDFONTS");
    EXPECT_EQ(candidates.back().origin, "data folder");
}

TEST(SoundFontSearch, UnsetOrEmptyDataHomeMeansHomeLocalShare) {
    const TempDir dir;
    const std::string mine = dir.file("home/.local/share/sounds/sf2/mine.sf2");
    // This names a folder that does not exist. Left unset, the variable would bring in the
    // machine's own SoundFonts and the result would depend on what is installed.
    const std::string data_dirs = (dir.path() / "none").string();
    for (const auto& variables :
         {std::map<std::string, std::string>{{"HOME", (dir.path() / "home").string()},
                                             {"XDG_DATA_DIRS", data_dirs}},
          std::map<std::string, std::string>{{"HOME", (dir.path() / "home").string()},
                                             {"XDG_DATA_HOME", ""},
                                             {"XDG_DATA_DIRS", data_dirs}}}) {
        EXPECT_EQ(paths_of(soundfont_candidates("", lookup_in(variables))),
                  std::vector<std::string>{mine});
    }
}

TEST(SoundFontSearch, UnsetDataDirsMeansUsrLocalShareAndUsrShare) {
    const TempDir dir;
    const auto candidates =
        soundfont_candidates("", lookup_in({{"XDG_DATA_HOME", dir.path().string()}}));
    // What is found here depends on the machine, so only the places are checked and an empty list
    // passes this loop.
    for (const std::string& path : paths_of(candidates)) {
        EXPECT_TRUE(path.starts_with("/usr/local/share/sounds/") ||
                    path.starts_with("/usr/share/sounds/"))
            << path;
    }
    if (fs::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2")) {
        EXPECT_FALSE(candidates.empty());
    }
}

// Apart from `HOME` and a data folder with no sounds in them, the SoundFont list consists of
// separators alone, which must not turn into an empty path.
TEST(SoundFontSearch, NothingAnywhereGivesNoCandidates) {
    const TempDir dir;
    EXPECT_TRUE(soundfont_candidates("", lookup_in({{"HOME", dir.path().string()},
                                                    {"XDG_DATA_DIRS", dir.path().string()},
                                                    {"SDL_SOUNDFONTS", ":;"}}))
                    .empty());
}

// --- SongSynth: what goes wrong is said plainly ---

TEST(SongSynthFailure, SaysWhatIsWrongWithTheSoundFont) {
    const TempDir dir;
    const std::string garbage = dir.file("garbage.sf2", std::string(4096, 'g'));
    const std::string missing = (dir.path() / "missing.sf2").string();
    // The right header and nothing after it.
    const std::string truncated = dir.file(
        "truncated.sf2", std::string("RIFF\x00\x10\x00\x00sfbkLIST\x04\x00\x00\x00INFO", 24));
    const std::vector<std::uint8_t> song = make_song(4);

    struct Case {
        const char* name;
        std::string option;
        std::string luminax_soundfont;
        std::vector<std::string> why_contains;
    };
    const Case cases[] = {
        {"nothing installed", "", "", {"apt-get install fluid-soundfont-gm", "--soundfont PATH"}},
        {"missing option", missing, "", {missing, "--soundfont", "no such file"}},
        {"garbage option", garbage, "", {garbage, "--soundfont", "not an SF2/SF3 SoundFont"}},
        {"truncated option", truncated, "", {truncated, "--soundfont"}},
        {"garbage variable only", "", garbage, {garbage, "apt-get install fluid-soundfont-gm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case puts the environment back at the end of the turn, so one
        // case's variable cannot reach the next.
        ScopedEnv env;
        hide_all_soundfonts(env, dir);
        // This must follow the hiding, which would otherwise unset the variable again.
        if (!c.luminax_soundfont.empty()) {
            env.set("LUMINAX_SOUNDFONT", c.luminax_soundfont);
        }
        std::string why;
        EXPECT_EQ(SongSynth::create({c.option, false}, song, why), nullptr);
        for (const std::string& part : c.why_contains) {
            EXPECT_NE(why.find(part), std::string::npos) << why;
        }
        // The reason must fit on one line.
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

TEST(SongSynthFailure, ExplicitOptionNeverFallsBack) {
    REQUIRE_SOUNDFONT(soundfont);
    const TempDir dir;
    ScopedEnv env;
    // A working SoundFont is deliberately within reach. If a mistyped option fell back to the
    // search, a synth would be created and the test would fail.
    env.set("LUMINAX_SOUNDFONT", soundfont);
    std::string why;
    EXPECT_EQ(SongSynth::create({(dir.path() / "typo.sf2").string(), false}, make_song(4), why),
              nullptr);
    EXPECT_NE(why.find("typo.sf2"), std::string::npos) << why;
}

TEST(SongSynthFailure, VariableThatDoesNotLoadFallsThroughToTheNext) {
    REQUIRE_SOUNDFONT(soundfont);
    const TempDir dir;
    ScopedEnv env;
    hide_all_soundfonts(env, dir);
    // Three candidates are tried in order: a file that exists but does not load, a path with no
    // file, and the installed SoundFont. The first two must be passed over without ending the
    // search.
    env.set("LUMINAX_SOUNDFONT", dir.file("broken.sf2", "RIFF...."))
        .set("SDL_SOUNDFONTS", (dir.path() / "missing.sf2").string() + ";" + soundfont);
    std::string why;
    const auto synth = SongSynth::create({}, make_song(4), why);
    ASSERT_NE(synth, nullptr) << why;
    // The path reported is the one that really loaded, not the first that was tried.
    EXPECT_EQ(synth->soundfont_path(), soundfont);
}

TEST(SongSynthFailure, RejectsWhatIsNoSong) {
    REQUIRE_SOUNDFONT(soundfont);
    std::vector<std::uint8_t> truncated = make_song(4);
    // Twenty bytes hold the complete 14-byte header chunk and the first six bytes of the track
    // chunk, so the data begins like a song and then breaks off.
    truncated.resize(20);
    const std::vector<std::vector<std::uint8_t>> songs = {
        {},
        std::vector<std::uint8_t>(200, 0x55),
        truncated,
    };
    for (const auto& song : songs) {
        SCOPED_TRACE(song.size());
        std::string why;
        // The SoundFont is a working one, so the failure can only come from the song.
        EXPECT_EQ(SongSynth::create({soundfont, false}, song, why), nullptr);
        EXPECT_NE(why.find("rejected the song"), std::string::npos) << why;
    }
}

// --- the limiter ---

// Interleaved stereo: a sine of `hz` at `amplitude`, starting at phase `phase`, the same in
// both channels, after `silent` frames of silence.
std::vector<float> sine(double hz, double amplitude, double phase, std::size_t frames,
                        std::size_t silent = 0) {
    // The phase counts from the first sounding frame, not from the start of the buffer. A phase of
    // pi / 2 therefore jumps from silence straight to the crest.
    std::vector<float> samples(2 * (silent + frames), 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        const double x = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) /
                                                  SongSynth::sample_rate_hz +
                                              phase);
        samples[2 * (silent + f)] = samples[2 * (silent + f) + 1] = static_cast<float>(x);
    }
    return samples;
}

float true_peak_of(const std::vector<float>& samples) {
    // One detector takes the whole signal in order, because a peak between two samples can only be
    // judged from the samples around it.
    TruePeakDetector detector;
    float peak = 0.0f;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        peak = std::max(peak, detector.push(samples[i], samples[i + 1]));
    }
    return peak;
}

TEST(TruePeak, SeesThePeaksBetweenTheSamples) {
    // A quarter of the sample rate, sampled 45 degrees off its crests: every sample is at
    // 0.707 while the wave reaches 1.
    const auto samples = sine(SongSynth::sample_rate_hz / 4.0, 1.0, std::numbers::pi / 4, 4800);
    // The first sample is sin 45 degrees = 0.707 and the next is sin 135 degrees, the same again,
    // with the crest halfway between them. The plain peak misses it, and the detector must come
    // within 0.03 of it.
    EXPECT_NEAR(peak_of(samples, 0, samples.size()), 0.7071f, 1e-3f);
    EXPECT_NEAR(true_peak_of(samples), 1.0f, 0.03f);
}

TEST(PeakLimiter, PassesWhatStaysUnderTheCeilingOnlyDelayed) {
    PeakLimiter limiter(song_ceiling);
    const auto input = sine(440, 0.8 * song_ceiling, 0, 4800);
    // The limiter works in place, so the input is kept for comparison. It counts in frames, hence
    // half the number of samples.
    auto output = input;
    limiter.process(output.data(), output.size() / 2);
    constexpr auto delay = static_cast<std::size_t>(PeakLimiter::delay_frames);
    for (std::size_t i = 0; i < 2 * delay; ++i) {
        ASSERT_EQ(output[i], 0.0f) << i;
    }
    for (std::size_t i = 2 * delay; i < output.size(); ++i) {
        // The comparison is exact on purpose: below the ceiling the gain must be 1 and not merely
        // close to it. `ASSERT` stops at the first difference, where `EXPECT` could report
        // thousands.
        ASSERT_EQ(output[i], input[i - 2 * delay]) << i;
    }
    EXPECT_EQ(limiter.lowest_gain(), 1.0f);
}

TEST(PeakLimiter, NothingPassesTheCeilingEvenBetweenSamples) {
    struct Case {
        const char* name;
        std::vector<float> input;
    };
    // The sine at a quarter of the sample rate has samples of only 1.2 x 0.707 = 0.85, while the
    // wave between them reaches 1.2. A limiter that looked at the samples alone would turn it down
    // far too little.
    const Case cases[] = {
        // Struck out of silence at twice the ceiling: the gain must be down before it.
        {"sudden bass", sine(55, 2 * song_ceiling, std::numbers::pi / 2, 24000, 1000)},
        {"high, crests between samples",
         sine(SongSynth::sample_rate_hz / 4.0, 1.2, std::numbers::pi / 4, 24000, 1000)},
        {"a click",
         [] {
             std::vector<float> click(2 * 4000, 0.0f);
             click[2 * 2000] = click[2 * 2000 + 1] = 3.0f;
             return click;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeakLimiter limiter(song_ceiling);
        auto output = c.input;
        limiter.process(output.data(), output.size() / 2);
        // The output is measured between the samples, with one per cent allowed over the ceiling.
        // The lowest gain then shows that the limiter really stepped in.
        EXPECT_LE(true_peak_of(output), song_ceiling * 1.01f);
        EXPECT_LT(limiter.lowest_gain(), 1.0f);
    }
}

// --- SongSynth: levels by SoundFont ---

// One vibraphone note on `channel`: its loudness (mean square, dB) over the first second.
double vibraphone_note_level(const std::string& soundfont, int channel) {
    // The channel goes into the low four bits of the status bytes, so it must be from 0 to 15.
    const auto c = static_cast<std::uint8_t>(channel);
    // The delta 0x83 0x00 is 3 x 128 = 384 ticks, one quarter at this song's division. No tempo is
    // set, so MIDI's default of 120 bpm applies and the note is held for half of the second that
    // is measured.
    const std::vector<std::uint8_t> track = {0x00,
                                             static_cast<std::uint8_t>(0xc0 | c),
                                             11,  // vibraphone
                                             0x00,
                                             static_cast<std::uint8_t>(0x90 | c),
                                             72,
                                             100,  // C5
                                             0x83,
                                             0x00,
                                             static_cast<std::uint8_t>(0x80 | c),
                                             72,
                                             64,  // a quarter later
                                             0x00,
                                             0xff,
                                             0x2f,
                                             0x00};
    // The track length is written as three zeros and one byte, so the track must stay under 256
    // bytes; it has 16.
    std::vector<std::uint8_t> song = {
        'M', 'T', 'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   1,   0x80, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
    song.insert(song.end(), track.begin(), track.end());
    std::string why;
    const auto synth = SongSynth::create({soundfont, false}, song, why);
    // `ASSERT` cannot be used in a function that returns a value, so the failure is recorded by
    // hand and the caller goes on with 0.
    if (!synth) {
        ADD_FAILURE() << why;
        return 0;
    }
    std::vector<float> second(2 * SongSynth::sample_rate_hz);
    synth->render(second.data(), second.size() / 2);
    double sum = 0;
    for (const float x : second) {
        sum += double{x} * x;
    }
    // The sum is of squares, which is power, hence the factor 10 and not 20. Complete silence
    // would give minus infinity.
    return 10 * std::log10(sum / static_cast<double>(second.size()));
}

TEST(SongSynthLevels, TimGm6mbsVibraphoneChannelIsBroughtBackFluidR3sIsNot) {
    struct Case {
        const char* soundfont;
        double low;  // how far channel 6 (the song's vibraphone) sits under channel 5, dB
        double high;
    };
    const Case cases[] = {
        {"/usr/share/sounds/sf2/TimGM6mb.sf2", 8.0, 14.0},
        {"/usr/share/sounds/sf2/FluidR3_GM.sf2", -0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundfont);
        // A missing SoundFont passes over its own case only, so the other one is still checked. A
        // skip would end the whole test.
        if (!fs::exists(c.soundfont)) {
            continue;  // not installed here
        }
        // Both notes use the same program, key and velocity, so the difference shows what the
        // channel alone does. It is positive when channel 6 is the quieter.
        const double under =
            vibraphone_note_level(c.soundfont, 5) - vibraphone_note_level(c.soundfont, 6);
        EXPECT_GE(under, c.low);
        EXPECT_LE(under, c.high);
    }
}

// --- SongSynth: offline rendering ---

TEST(SongSynthOffline, PlaysByRenderedSamplesNotByTheClock) {
    REQUIRE_SOUNDFONT(soundfont);
    std::string why;
    const auto synth = SongSynth::create({soundfont, false}, make_song(40), why);  // 12 s
    ASSERT_NE(synth, nullptr) << why;
    EXPECT_EQ(synth->soundfont_path(), soundfont);

    constexpr std::size_t second_frames = SongSynth::sample_rate_hz;
    std::vector<float> second(second_frames * 2);
    for (int s = 1; s <= 10; ++s) {
        // The same buffer is filled again for each second. Only the synth carries the position on,
        // and after `s` calls it must be at about `s` x 1,280 ticks.
        synth->render(second.data(), second_frames);
        SCOPED_TRACE(s);
        // Rendering goes far faster than real time; a player on the wall clock would lag.
        EXPECT_NEAR(synth->current_tick(), s * song_ticks_per_second, 4.0);
        EXPECT_GT(peak_of(second, 0, second.size()), 0.01f);
        EXPECT_FALSE(synth->finished());
        // Reverb and chorus make the two channels differ.
        bool channels_differ = false;
        // One differing frame is enough, so the search stops at the first.
        for (std::size_t i = 0; i < second.size() && !channels_differ; i += 2) {
            channels_differ = second[i] != second[i + 1];
        }
        EXPECT_TRUE(channels_differ);
    }
    EXPECT_EQ(synth->rendered_frames(), 10 * second_frames);

    // The last note ends at 11.94 s: the song is over, played once, and dies away.
    for (int s = 11; s <= 16; ++s) {
        // These six seconds are rendered and dropped. They take the song past its end and leave
        // about four seconds for the reverb to fade.
        synth->render(second.data(), second_frames);
    }
    EXPECT_TRUE(synth->finished());
    synth->render(second.data(), second_frames);
    // The limit is 80 dB below full scale.
    EXPECT_LT(peak_of(second, 0, second.size()), 1e-4f);
}

TEST(SongSynthOffline, OutputDoesNotDependOnHowItIsCut) {
    REQUIRE_SOUNDFONT(soundfont);
    const std::vector<std::uint8_t> song = make_song(4);
    std::string why;
    const auto whole = SongSynth::create({soundfont, false}, song, why);
    const auto pieces = SongSynth::create({soundfont, false}, song, why);
    ASSERT_TRUE(whole && pieces) << why;

    constexpr std::size_t total_frames = 20000;
    std::vector<float> expected(total_frames * 2);
    whole->render(expected.data(), total_frames);

    // The limited sound cannot reach -9, so a sample that a cut left unwritten shows up as a
    // difference.
    std::vector<float> actual(total_frames * 2, -9.0f);
    // A request for 0 frames must change nothing, and 63, 64 and 65 lie around FluidSynth's block
    // of 64 frames. One round of the list is 5,298 frames; in the fourth round the last piece is
    // cut from 4,097 to 2,905 to end exactly at 20,000.
    const std::size_t cuts[] = {0, 1, 1, 7, 63, 64, 65, 0, 1000, 4097};
    std::size_t done = 0;
    for (std::size_t i = 0; done < total_frames; ++i) {
        const std::size_t frames = std::min(cuts[i % std::size(cuts)], total_frames - done);
        pieces->render(actual.data() + done * 2, frames);
        done += frames;
    }
    EXPECT_EQ(actual, expected);
    // Two silent results would be equal as well, so the sound itself is checked too.
    EXPECT_GT(peak_of(expected, 0, expected.size()), 0.01f);
}

#ifdef LUMINAX_SONG_FILE
TEST(SongSynthOffline, TheIntroSongPlaysWithoutClipping) {
    REQUIRE_SOUNDFONT(soundfont);
    std::ifstream file(LUMINAX_SONG_FILE, std::ios::binary);
    if (!file) {
        GTEST_SKIP() << "no song file " << LUMINAX_SONG_FILE;
    }
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::vector<std::uint8_t> song((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    std::string why;
    const auto synth = SongSynth::create({soundfont, false}, song, why);
    ASSERT_NE(synth, nullptr) << why;

    constexpr std::size_t second_frames = SongSynth::sample_rate_hz;
    std::vector<float> second(second_frames * 2);
    // The detector lives through the whole song, so a peak that falls between two of the
    // one-second pieces is seen as well.
    TruePeakDetector detector;
    float peak = 0.0f;
    int most_voices = 0;
    int seconds = 0;
    // The limit of 120 s ends the loop if the song never finishes, and the check after the loop
    // then reports it.
    for (; seconds < 120 && !synth->finished(); ++seconds) {
        // In the live player's blocks, counting the voices after each.
        for (std::size_t at = 0; at < second_frames; at += LivePlayer::buffer_frames) {
            // The length is cut to what is left of the second, so the last block cannot write past
            // the buffer.
            synth->render(second.data() + 2 * at,
                          std::min<std::size_t>(LivePlayer::buffer_frames, second_frames - at));
            most_voices = std::max(most_voices, synth->active_voices());
        }
        float second_peak = 0.0f;
        for (std::size_t i = 0; i < second.size(); i += 2) {
            second_peak = std::max(second_peak, detector.push(second[i], second[i + 1]));
        }
        if (seconds < 5) {
            EXPECT_GT(second_peak, 0.01f) << "second " << seconds;
        }
        peak = std::max(peak, second_peak);
    }
    EXPECT_TRUE(synth->finished());
    // The limiter's ceiling, -1.5 dBTP, holds for the peaks between the samples too, so that
    // the export's encoders have headroom and nothing clips.
    EXPECT_LE(peak, song_ceiling * 1.01f) << 20 * std::log10(peak) << " dBTP";
    // FluidSynth's stock polyphony: the song plays whole in any stock FluidSynth.
    EXPECT_LE(most_voices, 256);
}
#endif

// --- LivePlayer ---

TEST(LivePlayer, PlaysTheSongThroughTheDummyDeviceAndStops) {
    REQUIRE_SOUNDFONT(soundfont);
    ScopedEnv env;
    // The dummy driver needs no sound hardware. The variable must be set before the player opens
    // its device. As `env` is declared first it is destroyed last, so the player is gone before
    // the environment changes back.
    env.set("SDL_AUDIODRIVER", "dummy");
    LivePlayer player({soundfont, false});
    std::string why;
    ASSERT_TRUE(player.start_song(make_song(1), why)) << why;  // 0.3 s
    EXPECT_TRUE(player.playing());

    // Only the audio callback moves the song on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The test only waits here and renders nothing itself. The deadline turns a callback that
    // never runs into a failure where the test would otherwise hang.
    while (!player.song_finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(player.song_finished());

    player.stop();
    EXPECT_FALSE(player.playing());
    // Stopping also clears the finished state, so "finished" speaks of a loaded song and not of
    // the last one played. The second stop must do no harm.
    EXPECT_FALSE(player.song_finished());
    player.stop();

    // Starting again works, and the destructor stops a song still playing.
    ASSERT_TRUE(player.start_song(make_song(40), why)) << why;
    EXPECT_TRUE(player.playing());
}

TEST(LivePlayer, SaysWhyItCannotPlay) {
    const TempDir dir;
    struct Case {
        const char* name;
        const char* audio_driver;
        bool needs_soundfont;
        std::string why_starts;
    };
    const Case cases[] = {
        {"no audio driver", "nonexistent", true, "no audio device: "},
        {"no SoundFont", "dummy", false, no_soundfont_found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The SoundFont has to be looked up before the environment is hidden a few lines further
        // down.
        const std::string soundfont = c.needs_soundfont ? installed_soundfont() : "";
        if (c.needs_soundfont && soundfont.empty()) {
            continue;
        }
        ScopedEnv env;
        hide_all_soundfonts(env, dir);
        env.set("SDL_AUDIODRIVER", c.audio_driver);
        LivePlayer player({soundfont, false});
        std::string why;
        EXPECT_FALSE(player.start_song(make_song(4), why));
        // Only the start is compared, so a driver's own explanation may follow it.
        EXPECT_TRUE(why.starts_with(c.why_starts)) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_FALSE(player.playing());
        // Stopping must also be possible after a start that failed.
        player.stop();
    }
}

}  // namespace
}  // namespace luminax

namespace luminax {
namespace {

// --- seeking and pausing, for the window's player ---

TEST(SongSynth, SeeksToTheTickOfASongTime) {
    REQUIRE_SOUNDFONT(soundfont);
    std::string why;
    // 300,000 us a quarter of 384 ticks: 1,280 ticks a second.
    auto synth = SongSynth::create({soundfont, false}, make_song(40), why);
    ASSERT_NE(synth, nullptr) << why;
    // Times are in nanoseconds: 2.5 s x 1,280 = 3,200 ticks.
    EXPECT_EQ(synth->tick_at_ns(0), 0u);
    EXPECT_EQ(synth->tick_at_ns(1'000'000'000), 1280u);
    EXPECT_EQ(synth->tick_at_ns(2'500'000'000), 3200u);

    std::vector<float> buffer(2 * 4800);
    // After the song's end a seek plays it again from there.
    std::vector<float> rest(2 * 48000 * 20);
    // Twenty seconds are more than the song's twelve, so the seek below starts from a finished
    // song.
    synth->render(rest.data(), rest.size() / 2);
    ASSERT_TRUE(synth->finished());
    // The sixteenth note in counting from 0 starts at 6,144 and ends at 6,444, so tick 6,464 lies
    // in the rest after it. The sound checked below must come from the next note, 64 ticks or 50
    // ms on.
    synth->seek_to(5'050'000'000);       // tick 6,464
    synth->render(buffer.data(), 4800);  // 0.1 s from there, with the note at tick 6,528
    EXPECT_NEAR(synth->current_tick(), 6464 + 128, 8);
    EXPECT_GT(peak_of(buffer, 0, buffer.size()), 0.01f) << "a note sounds again";
    synth->seek_to(1'000'000'000);
    synth->render(buffer.data(), 4800);
    EXPECT_NEAR(synth->current_tick(), 1280 + 128, 8) << "backwards too";
}

TEST(LivePlayer, APauseHoldsTheSongWhereItIs) {
    REQUIRE_SOUNDFONT(soundfont);
    ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "dummy");
    LivePlayer player({soundfont, false});
    std::string why;
    // Two hundred quarters last 60 s, which leaves room for the seek to 30 s.
    ASSERT_TRUE(player.start_song(make_song(200), why)) << why;
    // This waits up to ten seconds for the audio callback to carry the song past a tick. The tick
    // is read again at the end, so the answer does not depend on how the loop ended.
    const auto moves_past = [&player](int tick) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (player.song_tick() <= tick && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return player.song_tick() > tick;
    };
    // The song must be moving before the pause, or a position that stands still would prove
    // nothing.
    ASSERT_TRUE(moves_past(0));
    player.set_paused(true);
    // The position is read after the pause has been set, so ticks played up to then are not
    // counted against it.
    const int held = player.song_tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // 256 ticks if it went on
    EXPECT_EQ(player.song_tick(), held);
    player.set_paused(false);
    EXPECT_TRUE(moves_past(held)) << "resume goes on from there";

    player.seek_to(30'000'000'000);  // 38,400 ticks
    EXPECT_TRUE(moves_past(38'400));
    player.stop();
    // A player without a song reports -1, which cannot be mistaken for the song's first tick, 0.
    EXPECT_EQ(player.song_tick(), -1);
}

}  // namespace
}  // namespace luminax

namespace luminax {
namespace {

// The strongest partials of the left channel of frames [begin, begin + count): the
// frequencies of the `count_wanted` highest peaks of a Hann-windowed spectrum, 1 Hz apart from
// 60 Hz to 4 kHz.
std::vector<double> strongest_partials(const std::vector<float>& interleaved, std::size_t begin,
                                       std::size_t count, std::size_t count_wanted) {
    // Entry i belongs to 60 + i Hz, and the search for peaks below relies on this.
    std::vector<double> magnitudes;
    for (int hz = 60; hz <= 4000; ++hz) {
        double re = 0;
        double im = 0;
        // Each frequency is correlated directly with a cosine and a sine, and `hypot` joins the
        // two so that the partial's phase does not matter. The cost is 3,941 frequencies times
        // `count` frames, so keep the range short.
        for (std::size_t i = 0; i < count; ++i) {
            const double at = static_cast<double>(i);
            // The window falls to zero at both ends, so cutting into a held note does not smear
            // its partials. It divides by `count` - 1, so `count` must be at least 2.
            const double window =
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * at / static_cast<double>(count - 1));
            // The doubled index picks the left channel out of the interleaved frames.
            const double sample = interleaved[(begin + i) * 2] * window;
            const double angle = 2 * std::numbers::pi * hz * at / SongSynth::sample_rate_hz;
            re += sample * std::cos(angle);
            im -= sample * std::sin(angle);
        }
        magnitudes.push_back(std::hypot(re, im));
    }
    std::vector<std::pair<double, double>> peaks;  // magnitude, frequency
    for (std::size_t i = 1; i + 1 < magnitudes.size(); ++i) {
        // The comparison is strict on one side only, so two equal neighbours at the top count as
        // one peak and not as two or none.
        if (magnitudes[i] > magnitudes[i - 1] && magnitudes[i] >= magnitudes[i + 1]) {
            peaks.emplace_back(magnitudes[i], 60.0 + static_cast<double>(i));
        }
    }
    // Sorting through reverse iterators puts the largest magnitude first.
    std::sort(peaks.rbegin(), peaks.rend());
    std::vector<double> frequencies;
    // There may be fewer peaks than asked for, which is why the test checks the sizes before it
    // compares.
    for (std::size_t i = 0; i < std::min(count_wanted, peaks.size()); ++i) {
        frequencies.push_back(peaks[i].second);
    }
    return frequencies;
}

TEST(SongSynth, AtHalfTempoTheSongGoesHalfAsFastAtTheSamePitch) {
    REQUIRE_SOUNDFONT(soundfont);
    std::string why;
    auto normal = SongSynth::create({soundfont, false}, make_song(40), why);
    auto half = SongSynth::create({soundfont, false}, make_song(40), why);
    ASSERT_TRUE(normal && half) << why;
    // The tempo is set before anything is rendered, so the whole first second runs at half speed.
    half->set_tempo_factor(0.5);

    constexpr std::size_t second_frames = SongSynth::sample_rate_hz;
    std::vector<float> normal_sound(second_frames * 2);
    std::vector<float> half_sound(second_frames * 2);
    normal->render(normal_sound.data(), second_frames);
    half->render(half_sound.data(), second_frames);
    // 1,280 ticks a second at the song's tempo.
    EXPECT_NEAR(normal->current_tick(), 1280, 8);
    EXPECT_NEAR(half->current_tick(), 640, 8);

    // The first note, held from 40 ms to 210 ms in both (it ends at 234 ms at the song's
    // tempo): its partials are where they were. Resampling would have halved them.
    const std::size_t from = second_frames * 40 / 1000;
    // That is 8,160 frames, all inside the first note at both tempos.
    const std::size_t frames = second_frames * 170 / 1000;
    // Three partials are compared in order of strength, so their ranking has to agree as well as
    // their frequencies.
    const std::vector<double> expected = strongest_partials(normal_sound, from, frames, 3);
    const std::vector<double> actual = strongest_partials(half_sound, from, frames, 3);
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(actual.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], expected[i] * 0.01) << "partial " << i;
    }
    // Middle C's fundamental is among them.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](double hz) { return std::abs(hz - 261.6) < 3; }));

    // A seek keeps the tempo: one second from 5 s on is half a second of the song.
    half->seek_to(5'000'000'000);  // tick 6,400
    half->render(half_sound.data(), second_frames);
    // The seek takes a time at the song's own tempo, so 5 s is tick 6,400 even at half speed. Only
    // the second rendered after it is stretched, to 640 ticks.
    EXPECT_NEAR(half->current_tick(), 6400 + 640, 8);
    // A change of tempo in the middle of the song must keep the position and affect only what
    // follows.
    half->set_tempo_factor(1.0);
    half->render(half_sound.data(), second_frames);
    EXPECT_NEAR(half->current_tick(), 6400 + 640 + 1280, 8);
}

// A seek's song: the notes from the tick on, moved up, and what sets them up before them.
TEST(SongSynth, TheSongFromATickKeepsItsSettingsAndLaterNotes) {
    const std::vector<std::uint8_t> song = make_song(10);  // quarters of 384 ticks
    std::string error;
    const std::optional<MidiFile> file = parse_midi_file(song, error);
    ASSERT_TRUE(file) << error;
    // `song_from_tick` gives the bytes of a MIDI file again, so its result is checked by parsing
    // it like any other song.
    const std::optional<MidiFile> part = parse_midi_file(song_from_tick(*file, 1000), error);
    ASSERT_TRUE(part) << error;
    ASSERT_EQ(part->tracks.size(), 1u);
    EXPECT_EQ(part->division, file->division);
    // The whole track is 9 x 384 + 300 = 3,756 ticks long, which leaves 2,756.
    EXPECT_EQ(part->tracks[0].length_ticks, file->tracks[0].length_ticks - 1000);
    // Quarters 3 to 9 start at 1,152 and later: 7 notes, the first 152 ticks in.
    EXPECT_EQ(count_notes(part->tracks[0]), 7u);
    const auto first_note =
        std::find_if(part->tracks[0].events.begin(), part->tracks[0].events.end(),
                     [](const MidiEvent& e) { return e.is_note_on(); });
    ASSERT_NE(first_note, part->tracks[0].events.end());
    // This is 1,152 - 1,000: the rest before the first kept note is preserved, so the part stays
    // in time with the song.
    EXPECT_EQ(first_note->tick, 152u);
    // The tempo and the program come first, at tick 0.
    EXPECT_TRUE(part->tracks[0].events[0].is_meta(midi_meta_tempo));
    // 0xc0 is a program change. Without it the part would lose the instrument chosen before the
    // cut.
    EXPECT_EQ(part->tracks[0].events[1].kind(), 0xc0);
    EXPECT_EQ(part->tracks[0].events[1].tick, 0u);
}

}  // namespace
}  // namespace luminax
