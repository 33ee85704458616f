// The embedded song read back: its layout, each part's set-up, notes and length, and that
// every note is in key.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "music/song.h"
#include "platform/common/midi_file.h"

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

TEST(Song, MelodicNotesStayInCMajorAndDrumsUseGeneralMidiKeys) {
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
            } else {
                EXPECT_TRUE(c_major.contains(key % 12))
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

}  // namespace
}  // namespace luminax
