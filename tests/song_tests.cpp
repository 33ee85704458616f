// The embedded song read back: its layout, each part's set-up, notes and length, and that
// every note is in key.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "music/song.h"
#include "platform/pc/midi_file.h"

namespace luminax {
namespace {

const MidiFile& song() {
    static const MidiFile file = [] {
        std::string error;
        auto parsed = parse_midi_file(embedded_song(), error);
        EXPECT_TRUE(parsed.has_value()) << error;
        return parsed.value_or(MidiFile{});
    }();
    return file;
}

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (const int v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

TEST(Song, IsTheGeneratedFileOf19892BytesInFormat1) {
    const auto embedded = embedded_song();
    EXPECT_EQ(embedded.size(), 19892u);

    std::ifstream in(LUMINAX_SONG_FILE, std::ios::binary);
    ASSERT_TRUE(in) << LUMINAX_SONG_FILE;
    const std::vector<std::uint8_t> generated{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), generated.begin(), generated.end()));

    // MThd, length 6, format 1, 11 tracks, 384 ticks per quarter note.
    const auto header = bytes_of({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 11, 0x01, 0x80});
    EXPECT_TRUE(std::equal(header.begin(), header.end(), embedded.begin()));
    ASSERT_EQ(song().tracks.size(), 11u);
    EXPECT_EQ(song().format, 1);
    EXPECT_EQ(song().division, 384);

    std::string why;
    EXPECT_TRUE(is_valid_song(embedded, why)) << why;
}

TEST(Song, ConductorTrackHoldsOnlyItsFourMetaEventsAtTickZero) {
    ASSERT_EQ(song().tracks.size(), 11u);
    const MidiTrack& conductor = song().tracks[0];
    struct Meta {
        std::uint8_t type;
        std::vector<std::uint8_t> data;
    };
    const std::vector<Meta> expected = {
        {midi_meta_time_signature, bytes_of({0x04, 0x02, 0x60, 0x08})},
        {midi_meta_sequencer_specific, bytes_of({0x00, 0x00, 0x41})},
        {midi_meta_tempo, bytes_of({0x04, 0x93, 0xE0})},  // 300,000 us a quarter note
        {midi_meta_end_of_track, {}},
    };
    ASSERT_EQ(conductor.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const MidiEvent& e = conductor.events[i];
        EXPECT_TRUE(e.is_meta(expected[i].type)) << "event " << i;
        EXPECT_EQ(e.data, expected[i].data) << "event " << i;
        EXPECT_EQ(e.tick, 0u) << "event " << i;
    }
}

struct Part {
    int track;
    std::optional<std::uint8_t> channel;
    std::optional<std::uint8_t> program;
    std::optional<std::uint8_t> pan;
    std::size_t notes;
    std::uint32_t length_ticks;
};

constexpr std::uint8_t percussion_channel = 9;

const std::array<Part, 10> parts = {{
    {1, 0, 101, 42, 122, 103'940},                     // FX 6, goblins
    {2, 1, 35, 91, 434, 103'424},                      // fretless bass
    {3, 9, std::nullopt, std::nullopt, 806, 103'424},  // drums
    {4, 3, 100, std::nullopt, 311, 103'424},           // FX 5, brightness
    {5, 4, 98, 101, 259, 103'168},                     // FX 3, crystal
    {6, 5, 90, 45, 189, 103'040},                      // pad 3, polysynth
    {7, 6, 11, 81, 58, 52'352},                        // vibraphone
    {8, 7, 15, std::nullopt, 56, 75'776},              // dulcimer
    {9, std::nullopt, std::nullopt, std::nullopt, 0, 0},
    {10, std::nullopt, std::nullopt, std::nullopt, 0, 0},
}};

// The events a track opens with at tick 0, before its first note.
std::vector<std::vector<std::uint8_t>> expected_set_up(const Part& part) {
    std::vector<std::vector<std::uint8_t>> events;
    if (part.program) {
        const int ch = *part.channel;
        events.push_back(bytes_of({0xB0 | ch, 0, 0}));  // bank select 0
        events.push_back(bytes_of({0xC0 | ch, *part.program}));
        if (part.pan) {
            events.push_back(bytes_of({0xB0 | ch, 10, *part.pan}));
        }
    }
    events.push_back(bytes_of({0xFF, midi_meta_key_signature, 0, 0}));  // C major
    return events;
}

std::vector<std::uint8_t> event_bytes(const MidiEvent& e) {
    std::vector<std::uint8_t> bytes{e.status};
    if (e.is_meta()) {
        bytes.push_back(e.meta_type);
    }
    bytes.insert(bytes.end(), e.data.begin(), e.data.end());
    return bytes;
}

TEST(Song, EachPartOpensWithItsSetUpAndHasItsNotesAndLength) {
    ASSERT_EQ(song().tracks.size(), 11u);
    std::uint32_t longest = 0;
    for (const Part& part : parts) {
        SCOPED_TRACE("track " + std::to_string(part.track));
        const MidiTrack& track = song().tracks[static_cast<std::size_t>(part.track)];
        const auto set_up = expected_set_up(part);
        ASSERT_GT(track.events.size(), set_up.size());
        for (std::size_t i = 0; i < set_up.size(); ++i) {
            EXPECT_EQ(event_bytes(track.events[i]), set_up[i]) << "set-up event " << i;
            EXPECT_EQ(track.events[i].tick, 0u) << "set-up event " << i;
        }
        EXPECT_EQ(count_notes(track), part.notes);
        EXPECT_EQ(track.length_ticks, part.length_ticks);
        EXPECT_TRUE(track.events.back().is_meta(midi_meta_end_of_track));
        longest = std::max(longest, track.length_ticks);

        for (const MidiEvent& e : track.events) {
            EXPECT_FALSE(e.used_running_status) << "at tick " << e.tick;
            if (e.is_channel_message()) {
                ASSERT_TRUE(part.channel.has_value()) << "a channel message in an empty track";
                EXPECT_EQ(e.channel(), *part.channel) << "at tick " << e.tick;
            }
        }
    }
    EXPECT_EQ(longest, 103'940u);
    EXPECT_EQ(song_length_ticks(song()), 103'940u);
}

// Every note-on is ended by its own explicit note-off (status 8n) before the same key is
// struck again, and the track ends after its last note-off.
TEST(Song, EveryNoteIsPairedWithAnExplicitNoteOff) {
    ASSERT_EQ(song().tracks.size(), 11u);
    for (std::size_t t = 1; t < song().tracks.size(); ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        const MidiTrack& track = song().tracks[t];
        std::map<std::uint8_t, std::uint32_t> sounding;  // key -> tick of its note-on
        std::size_t offs = 0;
        for (const MidiEvent& e : track.events) {
            if (e.kind() == 0x90) {
                ASSERT_NE(e.data[1], 0) << "a note-on of velocity 0 stands in for a note-off";
                EXPECT_FALSE(sounding.contains(e.data[0]))
                    << "key " << int{e.data[0]} << " struck again at tick " << e.tick;
                sounding[e.data[0]] = e.tick;
            } else if (e.kind() == 0x80) {
                const auto on = sounding.find(e.data[0]);
                ASSERT_NE(on, sounding.end())
                    << "note-off without a note-on, key " << int{e.data[0]} << " tick " << e.tick;
                EXPECT_GT(e.tick, on->second);
                EXPECT_LE(e.tick, track.length_ticks);
                sounding.erase(on);
                ++offs;
            }
        }
        EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes never end";
        EXPECT_EQ(offs, count_notes(track));
    }
}

TEST(Song, MelodicNotesStayInCMajorButTheDominantsAndDrumsUseGeneralMidiKeys) {
    ASSERT_EQ(song().tracks.size(), 11u);
    const std::set<int> c_major = {0, 2, 4, 5, 7, 9, 11};
    // General MIDI percussion: acoustic bass drum (35) to open triangle (81).
    constexpr int first_drum_key = 35;
    constexpr int last_drum_key = 81;
    for (const Part& part : parts) {
        const MidiTrack& track = song().tracks[static_cast<std::size_t>(part.track)];
        for (const MidiEvent& e : track.events) {
            if (!e.is_note_on()) {
                continue;
            }
            const int key = e.data[0];
            if (part.channel == percussion_channel) {
                EXPECT_GE(key, first_drum_key) << "tick " << e.tick;
                EXPECT_LE(key, last_drum_key) << "tick " << e.tick;
            } else if (!c_major.contains(key % 12)) {
                // The one note outside the key: the G sharp of the dominant (E major) in the bar
                // before the last chord.
                constexpr std::uint32_t dominant_bar = 65;
                constexpr std::uint32_t bar_ticks = 4 * 384;
                EXPECT_EQ(key % 12, 8)
                    << "track " << part.track << " key " << key << " at tick " << e.tick;
                EXPECT_EQ(e.tick / bar_ticks, dominant_bar)
                    << "track " << part.track << " key " << key << " at tick " << e.tick;
            }
        }
    }
}

// The vibraphone carries the tune after the opening bars and the dulcimer takes it over; the
// two lead voices never strike notes over each other.
TEST(Song, DulcimerTakesTheTuneOverFromTheVibraphone) {
    ASSERT_EQ(song().tracks.size(), 11u);
    const auto first_note_tick = [](const MidiTrack& track) {
        for (const MidiEvent& e : track.events) {
            if (e.is_note_on()) {
                return e.tick;
            }
        }
        return track.length_ticks;
    };
    const auto last_note_on_tick = [](const MidiTrack& track) {
        std::uint32_t tick = 0;
        for (const MidiEvent& e : track.events) {
            if (e.is_note_on()) {
                tick = e.tick;
            }
        }
        return tick;
    };
    const MidiTrack& vibraphone = song().tracks[7];
    const MidiTrack& dulcimer = song().tracks[8];
    EXPECT_GT(first_note_tick(vibraphone), 0u);
    EXPECT_GT(first_note_tick(dulcimer), last_note_on_tick(vibraphone));
    EXPECT_LE(last_note_on_tick(dulcimer), dulcimer.length_ticks);
}

// --- the song as music: its form on the picture's cuts, the groove, the tune's phrases ---

constexpr std::uint32_t ticks_per_beat = 384;
constexpr std::uint32_t ticks_per_bar = 4 * ticks_per_beat;

struct Note {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    int key = 0;
    int velocity = 0;
};

std::vector<Note> notes_of(int track) {
    std::vector<Note> notes;
    std::map<int, std::size_t> sounding;
    for (const MidiEvent& e : song().tracks.at(static_cast<std::size_t>(track)).events) {
        if (e.is_note_on()) {
            sounding[e.data[0]] = notes.size();
            notes.push_back({e.tick, e.tick, e.data[0], e.data[1]});
        } else if (e.is_note_off() && sounding.contains(e.data[0])) {
            notes[sounding[e.data[0]]].end = e.tick;
            sounding.erase(e.data[0]);
        }
    }
    return notes;
}

constexpr int bass_track = 2, drum_track = 3, crystal_track = 5, pad_track = 6,
              vibraphone_track = 7, dulcimer_track = 8;
constexpr int kick = 36, snare = 38, closed_hat = 42, pedal_hat = 44, open_hat = 46, crash = 49,
              ride = 51;

// The song's sections, in bars: the picture cuts to the swarm at bar 11, to the four tiles at
// 27, to the lit swarm at 35 and to the credits at 50.8.
struct SongSection {
    const char* name;
    int first_bar;
    int end_bar;
};
constexpr std::array<SongSection, 7> sections = {{
    {"intro", 0, 8},
    {"lift", 8, 11},
    {"groove A", 11, 27},
    {"groove B", 27, 35},
    {"climax", 35, 51},
    {"breakdown", 51, 59},
    {"finale", 59, 66},
}};

bool starts_in(const Note& n, const SongSection& s) {
    return n.start >= s.first_bar * ticks_per_bar && n.start < s.end_bar * ticks_per_bar;
}

// The melody: the vibraphone, then the dulcimer, then the crystal's hook from the credits on.
std::vector<Note> lead_notes() {
    std::vector<Note> lead = notes_of(vibraphone_track);
    const auto dulcimer = notes_of(dulcimer_track);
    lead.insert(lead.end(), dulcimer.begin(), dulcimer.end());
    for (const Note& n : notes_of(crystal_track)) {
        if (n.start >= 51 * ticks_per_bar) {
            lead.push_back(n);
        }
    }
    return lead;
}

// A phrase ends where the lead breathes: a rest of a beat or more, or the end of the tune.
// Notes struck together count by their top note.
std::vector<Note> phrase_ends(std::vector<Note> lead) {
    std::sort(lead.begin(), lead.end(), [](const Note& a, const Note& b) {
        return a.start != b.start ? a.start < b.start : a.key > b.key;
    });
    std::vector<Note> ends;
    for (std::size_t i = 0; i < lead.size(); ++i) {
        std::size_t next = i + 1;
        while (next < lead.size() && lead[next].start == lead[i].start) {
            ++next;
        }
        if (next == lead.size() || lead[next].start >= lead[i].end + ticks_per_beat) {
            ends.push_back(lead[i]);
        }
        i = next - 1;
    }
    return ends;
}

// The pitch classes of the pad's chord at the start of a bar: the bar's harmony.
std::set<int> chord_of_bar(std::uint32_t bar) {
    std::set<int> chord;
    const std::uint32_t tick = bar * ticks_per_bar;
    for (const Note& n : notes_of(pad_track)) {
        if (n.start <= tick && tick < n.end) {
            chord.insert(n.key % 12);
        }
    }
    return chord;
}

const std::set<int> a_minor = {9, 0, 4};
const std::set<int> c_major_triad = {0, 4, 7};

TEST(SongMusic, SectionsTurnOnThePicturesCuts) {
    ASSERT_EQ(song().tracks.size(), 11u);
    const auto drums = notes_of(drum_track);
    const auto lead = lead_notes();
    // The credits come on the and of the last beat of bar 50 (61.05 s), and the breakdown's
    // crash with them, an eighth before its first bar.
    const std::uint32_t credits = 50 * ticks_per_bar + 3 * ticks_per_beat + ticks_per_beat / 2;
    for (const int bar : {11, 27, 35, 51}) {
        SCOPED_TRACE("bar " + std::to_string(bar));
        const std::uint32_t tick = static_cast<std::uint32_t>(bar) * ticks_per_bar;
        const std::uint32_t crash_tick = bar == 51 ? credits : tick;
        EXPECT_TRUE(std::any_of(drums.begin(), drums.end(), [&](const Note& n) {
            return n.key == crash && n.start == crash_tick;
        })) << "no crash on the section's downbeat";
        // A phrase of the tune begins there, or an eighth before as a pickup.
        EXPECT_TRUE(std::any_of(lead.begin(), lead.end(), [&](const Note& n) {
            return n.start + ticks_per_beat / 2 >= tick && n.start <= tick;
        })) << "no phrase of the tune begins";
    }

    // Before the credits the whole band stops: the silence starts within a beat of the cut,
    // lasts at least an eighth and ends on the cut.
    std::vector<Note> all;
    for (int t = 1; t <= 8; ++t) {
        const auto notes = notes_of(t);
        all.insert(all.end(), notes.begin(), notes.end());
    }
    const auto sounding = [&](std::uint32_t tick) {
        return std::any_of(all.begin(), all.end(),
                           [&](const Note& n) { return n.start <= tick && tick < n.end; });
    };
    const std::uint32_t cut = credits - 1;
    ASSERT_FALSE(sounding(cut));
    std::uint32_t silence_start = cut;
    while (silence_start > cut - 2 * ticks_per_beat && !sounding(silence_start - 1)) {
        --silence_start;
    }
    std::uint32_t silence_end = cut;
    while (silence_end < cut + 2 * ticks_per_beat && !sounding(silence_end)) {
        ++silence_end;
    }
    EXPECT_GE(silence_start + ticks_per_beat, cut);
    EXPECT_GE(silence_end - silence_start, ticks_per_beat / 2);
    EXPECT_EQ(silence_end, credits);
    EXPECT_TRUE(sounding(silence_start - 1));
    EXPECT_TRUE(sounding(silence_end));
}

TEST(SongMusic, DrumsPlayWithDynamicsInEverySection) {
    ASSERT_EQ(song().tracks.size(), 11u);
    const auto drums = notes_of(drum_track);
    for (const SongSection& section : sections) {
        SCOPED_TRACE(section.name);
        std::map<int, std::vector<int>> by_key;
        std::vector<int> on_beat;
        std::vector<int> off_beat;
        for (const Note& n : drums) {
            if (!starts_in(n, section)) {
                continue;
            }
            by_key[n.key].push_back(n.velocity);
            if (n.key == closed_hat || n.key == pedal_hat || n.key == open_hat || n.key == ride) {
                (n.start % ticks_per_beat == 0 ? on_beat : off_beat).push_back(n.velocity);
            }
        }
        ASSERT_FALSE(by_key.empty());
        for (const auto& [key, velocities] : by_key) {
            if (velocities.size() >= 3) {
                const std::set<int> levels(velocities.begin(), velocities.end());
                EXPECT_GE(levels.size(), 3u) << "drum key " << key;
            }
        }
        const auto mean = [](const std::vector<int>& v) {
            double sum = 0;
            for (const int x : v) {
                sum += x;
            }
            return sum / static_cast<double>(v.size());
        };
        ASSERT_FALSE(on_beat.empty());
        if (!off_beat.empty()) {
            EXPECT_GT(mean(on_beat), mean(off_beat) + 8) << "hats on the beat against off it";
        }
        const auto& snares = by_key[snare];
        if (snares.empty()) {
            continue;
        }
        // Ghost notes are snares at most half as hard as the section's hardest; the others
        // speak over the kick.
        const int hardest = *std::max_element(snares.begin(), snares.end());
        std::vector<int> struck;
        std::size_t ghosts = 0;
        for (const int v : snares) {
            if (2 * v <= hardest) {
                ++ghosts;
            } else {
                struck.push_back(v);
            }
        }
        if (section.first_bar >= 11 && section.first_bar < 51) {
            EXPECT_GE(ghosts, 4u) << "the groove has ghost notes";
        }
        ASSERT_FALSE(by_key[kick].empty());
        EXPECT_GT(mean(struck), mean(by_key[kick]) + 8) << "snare over the kick";
    }
}

TEST(SongMusic, BassLeansOnTheDownbeat) {
    ASSERT_EQ(song().tracks.size(), 11u);
    std::map<std::uint32_t, std::vector<Note>> by_bar;
    for (const Note& n : notes_of(bass_track)) {
        by_bar[n.start / ticks_per_bar].push_back(n);
    }
    int busy_bars = 0;
    for (const auto& [bar, notes] : by_bar) {
        if (notes.size() < 3) {
            continue;
        }
        ++busy_bars;
        SCOPED_TRACE("bar " + std::to_string(bar));
        std::set<int> levels;
        int loudest = 0;
        for (const Note& n : notes) {
            levels.insert(n.velocity);
            loudest = std::max(loudest, n.velocity);
        }
        EXPECT_GE(levels.size(), 3u);
        ASSERT_EQ(notes.front().start, bar * ticks_per_bar);
        EXPECT_EQ(notes.front().velocity, loudest);
    }
    EXPECT_GE(busy_bars, 50);
}

TEST(SongMusic, PhrasesOfTheTuneEndOnChordTonesAndComeHome) {
    ASSERT_EQ(song().tracks.size(), 11u);
    const auto ends = phrase_ends(lead_notes());
    ASSERT_GE(ends.size(), 12u);
    std::size_t home = 0;
    for (const Note& end : ends) {
        const std::uint32_t bar = end.start / ticks_per_bar;
        SCOPED_TRACE("phrase ending in bar " + std::to_string(bar));
        const std::set<int> chord = chord_of_bar(bar);
        ASSERT_EQ(chord.size(), 3u);
        EXPECT_TRUE(chord.contains(end.key % 12)) << "key " << end.key;
        home += chord == a_minor && a_minor.contains(end.key % 12) ? 1 : 0;
    }
    EXPECT_GE(2 * home, ends.size()) << home << " of " << ends.size() << " phrases come home";
}

TEST(SongMusic, HarmonyLeavesTheLoopAndTheHookCarriesTheEnd) {
    ASSERT_EQ(song().tracks.size(), 11u);
    // Four-bar progressions from the sections' starts: more than one loop, and a phrase in
    // the relative major, opening on C with no A minor in it.
    std::set<std::vector<std::set<int>>> progressions;
    bool relative_major = false;
    for (const SongSection& section : sections) {
        for (int bar = section.first_bar; bar + 4 <= section.end_bar; bar += 4) {
            std::vector<std::set<int>> chords;
            for (int b = bar; b < bar + 4; ++b) {
                chords.push_back(chord_of_bar(static_cast<std::uint32_t>(b)));
            }
            relative_major = relative_major ||
                             (chords.front() == c_major_triad &&
                              std::find(chords.begin(), chords.end(), a_minor) == chords.end());
            progressions.insert(chords);
        }
    }
    EXPECT_GE(progressions.size(), 5u);
    EXPECT_TRUE(relative_major);

    // From the credits to the end some lead plays in every bar.
    const auto lead = lead_notes();
    for (std::uint32_t bar = 51; bar <= 66; ++bar) {
        EXPECT_TRUE(std::any_of(lead.begin(), lead.end(),
                                [&](const Note& n) {
                                    return n.start < (bar + 1) * ticks_per_bar &&
                                           n.end > bar * ticks_per_bar;
                                }))
            << "no lead in bar " << bar;
    }

    // At most five four-bar groups on the two stock progressions.
    const std::set<int> f_major = {5, 9, 0};
    const std::set<int> g_major = {7, 11, 2};
    const std::vector<std::vector<std::set<int>>> stock = {
        {a_minor, f_major, c_major_triad, g_major}, {a_minor, f_major, g_major, a_minor}};
    int stock_groups = 0;
    for (const SongSection& section : sections) {
        for (int bar = section.first_bar; bar + 4 <= section.end_bar; bar += 4) {
            std::vector<std::set<int>> chords;
            for (int b = bar; b < bar + 4; ++b) {
                chords.push_back(chord_of_bar(static_cast<std::uint32_t>(b)));
            }
            stock_groups += std::find(stock.begin(), stock.end(), chords) != stock.end() ? 1 : 0;
        }
    }
    EXPECT_LE(stock_groups, 5);

    // The climax's lead climbs to G6.
    int climax_top = 0;
    for (const Note& n : lead) {
        if (n.start >= 35 * ticks_per_bar && n.start < 51 * ticks_per_bar) {
            climax_top = std::max(climax_top, n.key);
        }
    }
    EXPECT_GE(climax_top, 91);

    // The song ends on the tonic after its dominant: E major, then A minor as the last chord,
    // the bass's last note an A, and the tune's last note too.
    EXPECT_EQ(chord_of_bar(65), (std::set<int>{4, 8, 11}));
    EXPECT_EQ(chord_of_bar(66), a_minor);
    EXPECT_EQ(notes_of(bass_track).back().key % 12, 9);
    const auto ends = phrase_ends(lead);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().key % 12, 9);
    EXPECT_GE(ends.back().start, 66 * ticks_per_bar);
}

}  // namespace
}  // namespace luminax
