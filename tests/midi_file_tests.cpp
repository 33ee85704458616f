// The MIDI file reader: what it accepts, the reason it gives for each fault, and that no
// input, however cut or scrambled, makes it read outside the bytes it was given; and the
// writer, which gives back what the reader read.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/song.h"
#include "platform/pc/midi_file.h"

namespace luminax {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The left operand is taken by value, so appending changes a copy and shared constants such as
// one_note stay as they are when test data is joined from them.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Big-endian, as MIDI files store their numbers; each cast keeps the low eight bits of the shifted
// value, so u32(10) gives 0, 0, 0, 10.
Bytes u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// `length` is the length the header claims. Below 6 it is only a claim, as the three words are
// still written whole; above 6 the header really grows to match. So header(0, 1, 96, 5) is 14
// bytes long and header(1, 2, 96, 10) is 18.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division,
             std::uint32_t length = 6) {
    Bytes h = Bytes{'M', 'T', 'h', 'd'} + u32(length);
    // High byte first: a division of 384 (0x0180) is written as 0x01, 0x80.
    for (const std::uint16_t word : {format, tracks, division}) {
        h.push_back(static_cast<std::uint8_t>(word >> 8));
        h.push_back(static_cast<std::uint8_t>(word));
    }
    for (std::uint32_t i = 6; i < length; ++i) {
        h.push_back(0);
    }
    return h;
}

// The length is taken from the body, so it is right by construction; a case that needs a false
// length has to build its chunk by hand. The tag must have at least four characters, and its
// terminator is not written.
Bytes chunk(const char* tag, const Bytes& body) {
    return Bytes{static_cast<std::uint8_t>(tag[0]), static_cast<std::uint8_t>(tag[1]),
                 static_cast<std::uint8_t>(tag[2]), static_cast<std::uint8_t>(tag[3])} +
           u32(static_cast<std::uint32_t>(body.size())) + body;
}

// Adds no end-of-track event: the body must bring its own, which lets the cases below leave it out
// or put bytes after it.
Bytes track(const Bytes& body) {
    return chunk("MTrk", body);
}

// Delta 0, then meta type 0x2F with a length of 0. It must stay above one_note, which is built
// from it: objects in one file are initialised in the order they are defined.
const Bytes end_of_track = {0x00, 0xFF, 0x2F, 0x00};
// Middle C for a quarter note at 96 ticks per quarter.
const Bytes one_note = Bytes{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64} + end_of_track;

// The header takes bytes 0 to 13 and the chunk's tag and length 14 to 21, so the body starts at
// offset 22. The offsets expected in the fault table are counted from there.
Bytes one_track_file(const Bytes& body) {
    return header(0, 1, 96) + track(body);
}

// One track holds one event of each kind the reader must tell apart, and the checks follow them in
// file order.
TEST(MidiFile, ReadsEventsWithAbsoluteTicksAndTheirStatus) {
    // Delta 0x81 0x00 is 128 ticks; the note-off comes by running status as a zero note-on.
    const Bytes body = Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
                             0x81, 0x00, 0x90, 60,   100,               // tick 128
                             0x60, 60,   0,                             // tick 224
                             0x00, 0xF0, 0x02, 0x7E, 0xF7,              // system exclusive
                             0x00, 0xC3, 5} +                           // program change
                       end_of_track;
    std::string error;
    const auto file = parse_midi_file(one_track_file(body), error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->format, 0);
    EXPECT_EQ(file->division, 96);
    ASSERT_EQ(file->tracks.size(), 1u);
    const auto& events = file->tracks[0].events;
    // An ASSERT, since the lines below index up to events[5] and would read past a shorter vector.
    ASSERT_EQ(events.size(), 6u);

    EXPECT_TRUE(events[0].is_meta(midi_meta_tempo));
    EXPECT_EQ(events[0].data, (Bytes{0x07, 0xA1, 0x20}));
    EXPECT_EQ(events[1].tick, 128u);
    EXPECT_TRUE(events[1].is_note_on());
    EXPECT_FALSE(events[1].used_running_status);
    // 128 + 0x60 (96) = 224: ticks count from the start of the track, while the file stores only
    // the distance from the event before.
    EXPECT_EQ(events[2].tick, 224u);
    // The event has no status byte of its own in the file; the reader fills in the one it carried
    // over, so users of the event need not look back.
    EXPECT_EQ(events[2].status, 0x90);
    EXPECT_TRUE(events[2].used_running_status);
    // Its status says note-on, but a velocity of 0 makes it a note-off.
    EXPECT_TRUE(events[2].is_note_off());
    EXPECT_EQ(events[3].status, midi_sysex_status);
    // The length byte 0x02 is not part of the data, while the closing 0xF7 is, because the length
    // counts it.
    EXPECT_EQ(events[3].data, (Bytes{0x7E, 0xF7}));
    EXPECT_EQ(events[4].channel(), 3);
    EXPECT_EQ(events[4].data, Bytes{5});
    EXPECT_TRUE(events[5].is_meta(midi_meta_end_of_track));
    // The events after the note-off all have delta 0, so the track ends at tick 224 too.
    EXPECT_EQ(file->tracks[0].length_ticks, 224u);
    EXPECT_EQ(count_notes(file->tracks[0]), 1u);
}

TEST(MidiFile, SkipsUnknownChunksAndAcceptsALongerHeader) {
    // The longer header moves the first chunk from offset 14 to 18, so a reader that assumed 14
    // would fail here. The two declared tracks count MTrk chunks only, and the empty MTxx checks
    // that a chunk of length 0 is stepped over as well.
    const Bytes bytes = header(1, 2, 96, 10) + chunk("XFIH", {1, 2, 3}) + track(one_note) +
                        chunk("MTxx", {}) + track(end_of_track);
    std::string error;
    const auto file = parse_midi_file(bytes, error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->tracks.size(), 2u);
    EXPECT_EQ(count_notes(file->tracks[0]), 1u);
    EXPECT_EQ(file->tracks[0].length_ticks, 96u);
    EXPECT_EQ(song_length_ticks(*file), 96u);
}

// Each case has a single expected message, and most of them name the offset of the fault, so a
// change in the order of the reader's checks can show up here.
TEST(MidiFile, RefusesEachFaultWithItsReason) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;  // a part of the message
    };
    const Bytes eot = end_of_track;
    // Offsets worked out: one_note is 12 bytes, so what follows it in a track starts at 22 + 12 =
    // 34. In the running status case the note-on fills 22 to 25 and the meta event 26 to 29; the
    // next delta is at 30 and the stray data byte at 31, refused because a meta event ends running
    // status. The huge length FF FF FF 7F is four groups of seven set bits, 2^28 - 1 = 268435455.
    const Case cases[] = {
        {"empty", {}, "too short to be a MIDI file (0 bytes)"},
        {"another format", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4}, "does not start with MThd"},
        {"short header length", header(0, 1, 96, 5), "header length 5 is less than 6"},
        {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1},
         "header at offset 8 needs 6 bytes but only 4 remain"},
        {"format 3", header(3, 1, 96) + track(one_note), "unknown format 3"},
        {"no tracks", header(1, 0, 96), "declares no tracks"},
        {"format 0 with two tracks", header(0, 2, 96) + track(one_note) + track(eot),
         "format 0 needs exactly one track"},
        {"division 0", header(0, 1, 0) + track(one_note), "division is 0"},
        {"fewer tracks than declared", header(1, 3, 96) + track(one_note),
         "the file ends after 1 of 3 tracks"},
        {"chunk tag cut short", header(0, 1, 96) + Bytes{'M', 'T', 'r'},
         "chunk tag at offset 14 needs 4 bytes but only 3 remain"},
        {"chunk longer than the file",
         header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k'} + u32(0xFFFFFFFF) + one_note,
         "chunk at offset 14 claims 4294967295 bytes but only 12 remain"},
        {"delta time of five bytes", one_track_file(Bytes{0x81, 0x81, 0x81, 0x81, 0x00} + eot),
         "delta time at offset 22 runs on past 4 bytes"},
        {"delta time cut short", one_track_file({0x81}),
         "delta time at offset 23 needs 1 bytes but only 0 remain"},
        {"delta time and no event", one_track_file({0x00}),
         "event at offset 23 needs 1 bytes but only 0 remain"},
        {"no end of track", one_track_file({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}),
         "track 0: no end-of-track event"},
        {"bytes after the end of track", one_track_file(one_note + Bytes{0x00, 0x90, 60, 1}),
         "track 0: bytes after the end-of-track event at offset 34"},
        {"data byte first", one_track_file(Bytes{0x00, 60, 100} + eot),
         "data byte without a status byte at offset 23"},
        {"running status after a meta event",
         one_track_file(Bytes{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x10, 60, 0} + eot),
         "data byte without a status byte at offset 31"},
        {"status byte inside a message", one_track_file(Bytes{0x00, 0x90, 60, 0x90} + eot),
         "channel message at offset 23 has a data byte of 0x80 or more"},
        {"channel message cut by its chunk", one_track_file({0x00, 0x90, 60}),
         "channel message at offset 24 needs 2 bytes but only 1 remain"},
        {"meta type of 0x80 or more", one_track_file(Bytes{0x00, 0xFF, 0x80, 0x00} + eot),
         "meta event at offset 23 has type 0x80"},
        {"meta data past its chunk", one_track_file({0x00, 0xFF, 0x01, 0x10, 'a'}),
         "meta event data at offset 26 needs 16 bytes but only 1 remain"},
        {"huge meta length", one_track_file({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}),
         "meta event data at offset 29 needs 268435455 bytes"},
        {"end of track with data", one_track_file({0x00, 0xFF, 0x2F, 0x01, 0x00}),
         "end-of-track event at offset 23 carries data"},
        {"system exclusive past its chunk", one_track_file({0x00, 0xF0, 0x05, 1, 2}),
         "system exclusive data at offset 25 needs 5 bytes"},
        {"a real-time status", one_track_file(Bytes{0x00, 0xF8} + eot),
         "status byte 0xF8 at offset 23 does not belong in a file"},
        {"error in the second track", header(1, 2, 96) + track(one_note) + track({0x00, 0xF1}),
         "track 1: status byte 0xF1"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so the reader has to replace the text and not merely leave it alone.
        std::string error = "stale";
        EXPECT_FALSE(parse_midi_file(c.bytes, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos)
            << c.what << ": the reason was \"" << error << "\"";
    }
}

// These are rules for a song on top of the file format: format 2 and SMPTE timing can be sound
// MIDI and still be refused here.
TEST(MidiFile, ASongMustBeSmallTimedInTicksAndHaveANote) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
        const char* reason;
    };
    // In 0xE728 the top bit is set, which marks SMPTE timing instead of ticks per quarter. The
    // last case puts max_song_bytes zeros after a valid file of 34 bytes, so it is over the limit
    // by those 34.
    const Case cases[] = {
        {"one note", one_track_file(one_note), true, ""},
        {"notes in the second track", header(1, 2, 384) + track(end_of_track) + track(one_note),
         true, ""},
        {"format 2", header(2, 1, 96) + track(one_note), false, "format 2"},
        {"SMPTE timing", header(0, 1, 0xE728) + track(one_note), false, "SMPTE"},
        {"no notes", one_track_file(end_of_track), false, "has no notes"},
        {"only zero-velocity note-ons", one_track_file(Bytes{0x00, 0x90, 60, 0} + end_of_track),
         false, "has no notes"},
        {"not a MIDI file", Bytes(100, 'x'), false, "MThd"},
        {"too large", one_track_file(one_note) + Bytes(max_song_bytes, 0), false, "more than"},
    };
    for (const Case& c : cases) {
        std::string why = "stale";
        EXPECT_EQ(is_valid_song(c.bytes, why), c.valid) << c.what << ": " << why;
        if (c.valid) {
            // A valid song must clear the stale text, so that an empty reason goes with
            // acceptance.
            EXPECT_TRUE(why.empty()) << c.what;
        } else {
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        }
    }
}

TEST(MidiFile, TheTempoMapTurnsATimeIntoTheTickThatPlaysThen) {
    // 384 ticks a quarter: 500,000 us a quarter (768 ticks a second) up to tick 768, then
    // 250,000 us (1,536 a second), from a tempo event the file gives out of order.
    MidiFile song;
    // The song is put together by hand and does not pass through the reader, so it needs no
    // end-of-track event.
    song.division = 384;
    MidiTrack track;
    MidiEvent faster;
    // With no tempo event at tick 0, the stretch before this one runs at the default tempo, and
    // the first three cases depend on that default.
    faster.tick = 768;
    faster.status = midi_meta_status;
    faster.meta_type = midi_meta_tempo;
    faster.data = {0x03, 0xd0, 0x90};  // 250,000
    track.events.push_back(faster);
    song.tracks.push_back(track);
    const TempoMap map = tempo_map_of(song);
    struct Case {
        std::uint64_t ns;
        std::uint32_t tick;
    };
    // The second tempo counts from its own start: 1.5 s is 768 ticks for the first second plus 0.5
    // s x 1,536 = 768 more. At 999,999,999 ns the exact value is just under 768, so the result is
    // 767.
    const Case cases[] = {
        {0, 0},
        {500'000'000, 384},
        {999'999'999, 767},  // rounded down
        {1'000'000'000, 768},
        {1'500'000'000, 768 + 768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.tick_at_ns(c.ns), c.tick) << c.ns;
    }
    // SMPTE timing keeps the default division; no file at all, the default tempo.
    song.division = 0xe728;
    EXPECT_EQ(tempo_map_of(song).ticks_per_quarter, 384u);
    // 384 ticks a quarter at two quarters a second.
    EXPECT_EQ(TempoMap{}.tick_at_ns(1'000'000'000), 768u);
}

TEST(MidiFile, TheWriterGivesBackWhatWasRead) {
    // The song stores every status byte and ends each track at its last delta: the bytes
    // come back as they were.
    const auto song = embedded_song();
    std::string error;
    const std::optional<MidiFile> file = parse_midi_file(song, error);
    ASSERT_TRUE(file) << error;
    // Copied into Bytes so that both sides are vectors and compare byte for byte.
    EXPECT_EQ(write_midi_file(*file), Bytes(song.begin(), song.end()));

    // Running status is written out in full, sysex and meta lengths are kept, and a track
    // whose length lies before its last event ends at that event.
    const Bytes running =
        Bytes{0x00, 0x90, 60,   100,  0x10, 62,  90,  0x00, 0xF0, 0x02, 0x7E, 0xF7,
              0x05, 0xFF, 0x01, 0x03, 'a',  'b', 'c', 0x20, 0x80, 60,   0} +
        end_of_track;
    // The events fall at ticks 0, 16, 16, 21, 53 and 53. The last note-off has its status written
    // out because the meta event before it ended running status.
    const std::optional<MidiFile> read = parse_midi_file(one_track_file(running), error);
    ASSERT_TRUE(read) << error;
    MidiFile shortened = *read;
    // Tick 3 lies before all but the first event, so a writer that trusted this length would have
    // to cut events off or step back in time.
    shortened.tracks[0].length_ticks = 3;
    for (const MidiFile& original : {*read, shortened}) {
        // Compared through a second reading and not as bytes: the 0x90 that running status left
        // out is now in the file, so the bytes differ.
        const std::optional<MidiFile> again = parse_midi_file(write_midi_file(original), error);
        ASSERT_TRUE(again) << error;
        ASSERT_EQ(again->tracks.size(), 1u);
        const std::vector<MidiEvent>& before = original.tracks[0].events;
        const std::vector<MidiEvent>& after = again->tracks[0].events;
        // Equal sizes are needed before the loop indexes both vectors with one counter.
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].tick, before[i].tick) << i;
            EXPECT_EQ(after[i].status, before[i].status) << i;
            EXPECT_EQ(after[i].meta_type, before[i].meta_type) << i;
            EXPECT_EQ(after[i].data, before[i].data) << i;
            // Checked against false, not against `before`, where the second note-on did use
            // running status.
            EXPECT_FALSE(after[i].used_running_status) << i;
        }
        // This holds for the shortened copy too: its 3 is replaced by 0 + 16 + 0 + 5 + 32 + 0 =
        // 53.
        EXPECT_EQ(again->tracks[0].length_ticks, 53u) << "the last event's tick";
        EXPECT_EQ(again->division, 96);
    }
}

TEST(MidiFile, EveryCutOfAFileIsRefused) {
    // 14 + 20 + 20 = 54 bytes. Even the cut at 34, which leaves a whole header and a whole track,
    // is refused, because the header declares two tracks.
    const Bytes small = header(1, 2, 96) + track(one_note) + track(one_note);
    for (std::size_t length = 0; length < small.size(); ++length) {
        // A vector of its own, so the bytes cut away are not simply lying behind the end of the
        // input.
        const Bytes cut(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(length));
        std::string error;
        EXPECT_FALSE(parse_midi_file(cut, error)) << length;
        EXPECT_FALSE(error.empty()) << length;
    }

    // The song itself, cut at and around each chunk boundary and at a spread of places.
    const auto song = embedded_song();
    std::vector<std::size_t> cuts;
    // Walks from chunk to chunk, starting at 14, which takes the song's header to have the usual
    // length of 6. The condition leaves room for a tag and a length, so the reads at + 4 to at + 7
    // stay inside.
    for (std::size_t at = 14; at + 8 <= song.size();) {
        // In turn: the previous chunk short of one byte, nothing of this chunk, one byte of its
        // tag, its length short of one byte, its head with no body, and one byte of body. Each cut
        // must be shorter than the song, so its last chunk needs a body of at least two bytes.
        for (const std::size_t c : {at - 1, at, at + 1, at + 7, at + 8, at + 9}) {
            cuts.push_back(c);
        }
        // Steps over the eight bytes of tag and length, then the big-endian body length. Each byte
        // is widened before its shift, so a high byte cannot reach the sign bit of an int.
        at += 8 + (std::size_t{song[at + 4]} << 24 | std::size_t{song[at + 5]} << 16 |
                   std::size_t{song[at + 6]} << 8 | song[at + 7]);
    }
    for (std::size_t c = 0; c < song.size(); c += 331) {
        cuts.push_back(c);
    }
    // The smallest possible cut, which the steps of 331 may miss.
    cuts.push_back(song.size() - 1);
    for (const std::size_t length : cuts) {
        std::string error;
        EXPECT_FALSE(parse_midi_file(song.first(length), error)) << length;
        EXPECT_FALSE(error.empty()) << length;
    }
}

// Scrambled bytes are read or refused, never read past; the sanitizer build checks the
// "never".
TEST(MidiFile, ScrambledFilesAreReadOrRefusedWithAReason) {
    // A fixed seed gives the same bytes on every run, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    // A linear congruential generator whose product wraps modulo 2^32, as unsigned arithmetic
    // does. The shift drops the low eight bits, which repeat after short periods in such a
    // generator. `below` must not be 0.
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const auto song = embedded_song();
    const Bytes small =
        header(1, 2, 96) + track(one_note) +
        track(Bytes{0x00, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x03, 0x02, 'h', 'i'} + one_note);
    // The small file adds system exclusive and meta events, so that a changed byte can also hit
    // their lengths.
    const struct {
        Bytes original;
        int rounds;
    } inputs[] = {{small, 4000}, {Bytes(song.begin(), song.end()), 60}};
    int refused = 0;
    for (const auto& input : inputs) {
        for (int round = 0; round < input.rounds; ++round) {
            Bytes bytes = input.original;
            // One to four bytes are overwritten. Two may fall on the same place, or a byte may get
            // the value it had, so a round can leave the file as it was; hence both outcomes are
            // allowed below.
            const std::uint32_t flips = 1 + next(4);
            for (std::uint32_t i = 0; i < flips; ++i) {
                // The right side of an assignment is evaluated first since C++17, so the new value
                // is drawn before the position. Splitting this line the other way round would
                // change every later round.
                bytes[next(static_cast<std::uint32_t>(bytes.size()))] =
                    static_cast<std::uint8_t>(next(256));
            }
            // About one round in three also cuts the file. The new size is below the old one and
            // may be 0.
            if (next(3) == 0) {
                bytes.resize(next(static_cast<std::uint32_t>(bytes.size())));
            }
            // Starts empty, so that an empty text after a successful reading shows that the reader
            // reported nothing.
            std::string error;
            const auto file = parse_midi_file(bytes, error);
            if (!file) {
                ++refused;
                ASSERT_FALSE(error.empty()) << "round " << round;
            } else {
                ASSERT_TRUE(error.empty()) << "round " << round;
            }
        }
    }
    // Without a single refusal the check for a reason would never have run, and the test would
    // pass without proving it.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace luminax
