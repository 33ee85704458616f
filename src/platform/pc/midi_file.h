// A small, strict reader for Standard MIDI Files.
//
// The resident player reads the song back from disk before it plays it, and that file may be
// anything: empty, cut short, another kind of file, or absurdly large. The reader checks every
// length against the bytes it was given, never reads past them, and on any fault returns no
// file together with a one-line reason that names the byte offset where reading stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace luminax {

inline constexpr std::uint8_t midi_meta_status = 0xFF;
inline constexpr std::uint8_t midi_sysex_status = 0xF0;
inline constexpr std::uint8_t midi_escape_status = 0xF7;

inline constexpr std::uint8_t midi_meta_end_of_track = 0x2F;
inline constexpr std::uint8_t midi_meta_tempo = 0x51;
inline constexpr std::uint8_t midi_meta_time_signature = 0x58;
inline constexpr std::uint8_t midi_meta_key_signature = 0x59;
inline constexpr std::uint8_t midi_meta_sequencer_specific = 0x7F;

// Songs larger than this are refused before parsing; ours is about 20 KB.
inline constexpr std::size_t max_song_bytes = std::size_t{1} << 20;

struct MidiEvent {
    std::uint32_t tick = 0;  // absolute, from the start of its track
    // The event's status byte, also when the file left it out through running status:
    // 8n..En for channel messages, F0/F7 for system exclusive, FF for meta events.
    std::uint8_t status = 0;
    std::uint8_t meta_type = 0;  // meta events only
    // Channel messages: their one or two data bytes. Meta and system exclusive events: the
    // payload that follows the length (the length itself is not kept).
    std::vector<std::uint8_t> data;
    bool used_running_status = false;  // the file left the status byte out

    bool is_meta() const { return status == midi_meta_status; }
    bool is_meta(std::uint8_t type) const { return is_meta() && meta_type == type; }
    bool is_channel_message() const { return status >= 0x80 && status < 0xF0; }
    std::uint8_t kind() const { return static_cast<std::uint8_t>(status & 0xF0); }
    std::uint8_t channel() const { return static_cast<std::uint8_t>(status & 0x0F); }
    // A note-on with velocity 0 is a note-off by convention.
    bool is_note_on() const { return kind() == 0x90 && data.size() == 2 && data[1] != 0; }
    bool is_note_off() const {
        return data.size() == 2 && (kind() == 0x80 || (kind() == 0x90 && data[1] == 0));
    }
};

struct MidiTrack {
    std::vector<MidiEvent> events;   // in file order, the end-of-track event last
    std::uint32_t length_ticks = 0;  // tick of the end-of-track event
};

struct MidiFile {
    std::uint16_t format = 0;
    // Ticks per quarter note; a value with the top bit set is SMPTE timing, kept as read.
    std::uint16_t division = 0;
    std::vector<MidiTrack> tracks;
};

// The song's tempo map, which turns a time since the song's start into the tick that plays
// then, the same for the window's synthesizer and the page's.
struct TempoMap {
    struct Change {
        std::uint32_t tick = 0;
        std::uint32_t quarter_us = 500000;  // from `tick` on, so many microseconds a quarter
    };
    std::vector<Change> changes;  // by tick; none: the file's default tempo
    std::uint32_t ticks_per_quarter = 384;

    // The MIDI tick `ns` after the start, through the tempo changes (rounded down).
    std::uint32_t tick_at_ns(std::uint64_t ns) const;
};
// The tempo map of `song`: its division (unless SMPTE) and its tempo events in tick order.
TempoMap tempo_map_of(const MidiFile& song);

// Parses a whole file. Chunks of unknown type are skipped, as the format allows. Returns no
// value, and a reason in `error`, for anything that does not follow the format, including a
// track without an end-of-track event or with bytes after it.
std::optional<MidiFile> parse_midi_file(std::span<const std::uint8_t> bytes, std::string& error);

// The file as bytes: every event with its own status byte (no running status) and a delta
// from its track's previous event, each track closed by an end-of-track at its length_ticks
// (or at its last event, when that lies later). End-of-track events in the list are left
// out, since each track gets its own. Events must be in order of their ticks.
std::vector<std::uint8_t> write_midi_file(const MidiFile& file);

// Whether the bytes are a song the player can start: at most max_song_bytes, a parsable file
// of format 0 or 1 timed in ticks per quarter note, with at least one sounding note and no
// tempo of 0 (the player divides by the tempo).
bool is_valid_song(std::span<const std::uint8_t> bytes, std::string& why);

// Whether the bytes begin as a Standard MIDI File (its tag and a 6-byte header) whose chunks
// run past the end, or which ends before the tracks its header declares: a file cut short,
// rather than one written wrong.
bool is_cut_short_song(std::span<const std::uint8_t> bytes);

// The number of note-ons with a velocity above 0 in a track.
std::size_t count_notes(const MidiTrack& track);

// The longest track's length: where the song ends.
std::uint32_t song_length_ticks(const MidiFile& file);

}  // namespace luminax
