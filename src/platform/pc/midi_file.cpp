// The MIDI file reader: chunks, tracks and events, every length checked against the bytes.
#include "platform/pc/midi_file.h"

#include <algorithm>
#include <array>
#include <limits>

namespace luminax {
namespace {

// Turns the bytes of a Standard MIDI File into a MidiFile and back, judges whether such bytes make
// a playable song, and maps playing time to ticks. Parsing goes from parse_midi_file, which walks
// the chunks, to parse_track, which decodes one track's events; both read through a ByteReader,
// whose first error ends the parse and becomes the reported reason. is_valid_song builds on that
// parse, while is_cut_short_song walks the chunk lengths on its own and decodes no events.
// write_midi_file goes the other way and turns absolute ticks into deltas. tempo_map_of gathers a
// parsed song's tempo events in tick order, which TempoMap::tick_at_ns relies on.
constexpr std::uint32_t header_data_bytes = 6;
// A variable-length number carries 7 bits a byte and at most 28 bits in all.
constexpr int max_varlen_bytes = 4;
constexpr std::uint16_t smpte_division_bit = 0x8000;

// Reads forward through a byte span. Every read checks the bytes left first, and the first
// failure is kept as the reason; later reads after a failure do nothing.
class ByteReader {
public:
    // `base_offset` is where the span starts in the whole file. It only shifts the offsets in
    // messages, so a reader over one track's data still names positions in the file.
    ByteReader(std::span<const std::uint8_t> bytes, std::size_t base_offset)
        : bytes_(bytes), base_offset_(base_offset) {}

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool at_end() const { return position_ >= bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - position_; }
    std::size_t offset() const { return base_offset_ + position_; }

    // A later failure is mostly a result of the first, so it must not replace the first reason. An
    // empty `error_` also means no failure, so a reason must never be empty.
    void fail(const std::string& reason) {
        if (error_.empty()) {
            error_ = reason;
        }
    }

    // The gate for the reads: after an earlier failure it refuses even a count of 0, which lets a
    // caller make several reads in a row and check failed() once at the end.
    bool need(std::size_t count, const char* what) {
        if (failed()) {
            return false;
        }
        // Comparing with the bytes left, rather than adding `count` to the position, cannot
        // overflow however large a length the file claims.
        if (remaining() < count) {
            fail(std::string(what) + " at offset " + std::to_string(offset()) + " needs " +
                 std::to_string(count) + " bytes but only " + std::to_string(remaining()) +
                 " remain");
            return false;
        }
        return true;
    }

    // Looks at the next byte without consuming it. The 0 returned at the end looks like a data
    // byte, so call need(1, ...) first where the difference matters.
    std::uint8_t peek() const { return at_end() ? 0 : bytes_[position_]; }

    std::uint8_t read_u8(const char* what) {
        if (!need(1, what)) {
            return 0;
        }
        return bytes_[position_++];
    }

    std::uint16_t read_u16(const char* what) {
        if (!need(2, what)) {
            return 0;
        }
        const auto value =
            static_cast<std::uint16_t>((bytes_[position_] << 8) | bytes_[position_ + 1]);
        position_ += 2;
        return value;
    }

    std::uint32_t read_u32(const char* what) {
        if (!need(4, what)) {
            return 0;
        }
        // Big-endian: each step moves the earlier bytes up by 8 bits, so 00 00 01 80 gives 384.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = (value << 8) | bytes_[position_++];
        }
        return value;
    }

    // Seven bits come from each byte, high group first, and a clear top bit marks the last byte.
    // For example 81 48 gives (1 << 7) | 0x48 = 200.
    std::uint32_t read_varlen(const char* what) {
        const std::size_t start = offset();
        std::uint32_t value = 0;
        for (int i = 0; i < max_varlen_bytes; ++i) {
            const std::uint8_t byte = read_u8(what);
            if (failed()) {
                return 0;
            }
            value = (value << 7) | (byte & 0x7Fu);
            if ((byte & 0x80u) == 0) {
                return value;
            }
        }
        // Reached when the fourth byte still has its top bit set. The message names the first byte
        // of the number, since the position has moved past it.
        fail(std::string(what) + " at offset " + std::to_string(start) + " runs on past 4 bytes");
        return 0;
    }

    // The result is a view into the reader's bytes, not a copy, so those bytes must outlive it. It
    // is empty on failure but also for a count of 0; only failed() tells the two apart.
    std::span<const std::uint8_t> read_bytes(std::size_t count, const char* what) {
        if (!need(count, what)) {
            return {};
        }
        const auto result = bytes_.subspan(position_, count);
        position_ += count;
        return result;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t base_offset_ = 0;
    std::size_t position_ = 0;
    std::string error_;
};

std::string hex_byte(std::uint8_t value) {
    constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string text = "0x";
    text += digits[value >> 4];
    text += digits[value & 0x0F];
    return text;
}

// `tag` must point to at least four characters. A shorter span never matches, so an empty span
// from a failed read is harmless here.
bool starts_with_tag(std::span<const std::uint8_t> bytes, const char* tag) {
    if (bytes.size() < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

// Program change (Cn) and channel pressure (Dn) carry one data byte, the other channel messages
// two. The caller must pass a status from 80 to EF.
std::size_t channel_data_bytes(std::uint8_t status) {
    const auto kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// Parses the events of one track chunk; `reader` spans exactly the chunk's data.
bool parse_track(ByteReader& reader, std::size_t track_index, MidiTrack& track) {
    const std::string where = "track " + std::to_string(track_index) + ": ";
    // Kept in 64 bits so that the sum cannot wrap before the range check below: it passes that
    // check after each delta, and one delta adds less than 2^28.
    std::uint64_t tick = 0;
    // 0 means that no running status is in force; it cannot be mistaken for a real one, since
    // status bytes start at 0x80.
    std::uint8_t running_status = 0;
    bool ended = false;

    while (!reader.at_end() && !reader.failed()) {
        // The end-of-track event does not leave the loop itself. If it was the last thing in the
        // chunk, the loop condition ends the parse; if bytes follow, this turn reports them.
        if (ended) {
            reader.fail(where + "bytes after the end-of-track event at offset " +
                        std::to_string(reader.offset()));
            break;
        }
        tick += reader.read_varlen("delta time");
        if (reader.failed()) {
            break;
        }
        if (tick > std::numeric_limits<std::uint32_t>::max()) {
            reader.fail(where + "event time overflows at offset " +
                        std::to_string(reader.offset()));
            break;
        }

        // A delta time with nothing after it must fail here, because peek() would return 0 at the
        // end and pass for a data byte under running status.
        if (!reader.need(1, "event")) {
            break;
        }
        MidiEvent event;
        event.tick = static_cast<std::uint32_t>(tick);
        const std::size_t event_offset = reader.offset();
        // The byte is only peeked at: under running status it is already the message's first data
        // byte and must stay for the read below. After 90 3C 40, the bytes 00 3E 40 are a delta of
        // 0 and another 90 message.
        if (reader.peek() < 0x80) {
            if (running_status == 0) {
                reader.fail(where + "data byte without a status byte at offset " +
                            std::to_string(event_offset));
                break;
            }
            event.status = running_status;
            event.used_running_status = true;
        } else {
            event.status = reader.read_u8("status byte");
        }

        if (event.is_channel_message()) {
            running_status = event.status;
            const auto data =
                reader.read_bytes(channel_data_bytes(event.status), "channel message");
            if (reader.failed()) {
                break;
            }
            // A byte with its top bit set is a status byte, so finding one here means the message
            // lacks data. It is refused rather than taken as the start of the next event.
            if (std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b >= 0x80; })) {
                reader.fail(where + "channel message at offset " + std::to_string(event_offset) +
                            " has a data byte of 0x80 or more");
                break;
            }
            event.data.assign(data.begin(), data.end());
        } else if (event.status == midi_meta_status) {
            // Meta and system exclusive events cancel running status.
            running_status = 0;
            // These three reads need only one check after them: once one fails, the others do
            // nothing and return 0 or an empty span.
            event.meta_type = reader.read_u8("meta event type");
            const std::uint32_t length = reader.read_varlen("meta event length");
            const auto data = reader.read_bytes(length, "meta event data");
            if (reader.failed()) {
                break;
            }
            if (event.meta_type >= 0x80) {
                reader.fail(where + "meta event at offset " + std::to_string(event_offset) +
                            " has type " + hex_byte(event.meta_type));
                break;
            }
            event.data.assign(data.begin(), data.end());
            if (event.meta_type == midi_meta_end_of_track) {
                if (length != 0) {
                    reader.fail(where + "end-of-track event at offset " +
                                std::to_string(event_offset) + " carries data");
                    break;
                }
                ended = true;
                // The tick includes the delta before the end-of-track event, so a silent tail
                // after the last note counts towards the track's length.
                track.length_ticks = event.tick;
            }
        } else if (event.status == midi_sysex_status || event.status == midi_escape_status) {
            running_status = 0;
            const std::uint32_t length = reader.read_varlen("system exclusive length");
            const auto data = reader.read_bytes(length, "system exclusive data");
            if (reader.failed()) {
                break;
            }
            event.data.assign(data.begin(), data.end());
        } else {
            // What is left is F1 to F6 and F8 to FE, system messages that belong on a live MIDI
            // connection.
            reader.fail(where + "status byte " + hex_byte(event.status) + " at offset " +
                        std::to_string(event_offset) + " does not belong in a file");
            break;
        }
        track.events.push_back(std::move(event));
    }

    // Also catches a chunk with no data at all, for which the loop never runs.
    if (!reader.failed() && !ended) {
        reader.fail(where + "no end-of-track event");
    }
    return !reader.failed();
}

}  // namespace

std::optional<MidiFile> parse_midi_file(std::span<const std::uint8_t> bytes, std::string& error) {
    error.clear();
    if (!starts_with_tag(bytes, "MThd")) {
        error = bytes.size() < 4
                    ? "too short to be a MIDI file (" + std::to_string(bytes.size()) + " bytes)"
                    : "not a Standard MIDI File: it does not start with MThd";
        return std::nullopt;
    }

    ByteReader reader(bytes, 0);
    // The tag was compared above without a reader; reading it again only moves the position to the
    // header length.
    reader.read_bytes(4, "header tag");
    const std::uint32_t header_length = reader.read_u32("header length");
    if (!reader.failed() && header_length < header_data_bytes) {
        error = "header length " + std::to_string(header_length) + " is less than 6";
        return std::nullopt;
    }
    // Once the whole header is known to be present and at least 6 bytes long, the reads in this
    // block up to the format check cannot fail. If this test fails, control drops to the end,
    // where the reader's reason is handed over.
    if (reader.need(header_length, "header")) {
        MidiFile file;
        file.format = reader.read_u16("format");
        const std::uint16_t track_count = reader.read_u16("track count");
        file.division = reader.read_u16("division");
        // A longer header is allowed: later versions may add fields after the first six bytes.
        reader.read_bytes(header_length - header_data_bytes, "header");

        if (file.format > 2) {
            error = "unknown format " + std::to_string(file.format);
            return std::nullopt;
        }
        if (track_count == 0) {
            error = "the header declares no tracks";
            return std::nullopt;
        }
        if (file.format == 0 && track_count != 1) {
            error = "format 0 needs exactly one track, the header declares " +
                    std::to_string(track_count);
            return std::nullopt;
        }
        if (file.division == 0) {
            error = "division is 0";
            return std::nullopt;
        }

        // Each track chunk takes at least 12 bytes, so the file bounds what to reserve.
        file.tracks.reserve(std::min<std::size_t>(track_count, reader.remaining() / 12));
        // Only MTrk chunks add to file.tracks, so skipped chunks do not count towards the declared
        // number. The loop stops at that number, and bytes after the last declared track are not
        // looked at.
        while (file.tracks.size() < track_count && !reader.failed()) {
            if (reader.at_end()) {
                error = "the file ends after " + std::to_string(file.tracks.size()) + " of " +
                        std::to_string(track_count) + " tracks";
                return std::nullopt;
            }
            const std::size_t chunk_offset = reader.offset();
            const auto tag = reader.read_bytes(4, "chunk tag");
            const std::uint32_t length = reader.read_u32("chunk length");
            if (reader.failed()) {
                break;
            }
            // Checked here rather than left to read_bytes so that the message names the start of
            // the chunk, not of its data.
            if (length > reader.remaining()) {
                error = "chunk at offset " + std::to_string(chunk_offset) + " claims " +
                        std::to_string(length) + " bytes but only " +
                        std::to_string(reader.remaining()) + " remain";
                return std::nullopt;
            }
            const std::size_t data_offset = reader.offset();
            const auto data = reader.read_bytes(length, "chunk data");
            // The chunk's data has been consumed by now, so `continue` goes on at the next chunk's
            // tag.
            if (!starts_with_tag(tag, "MTrk")) {
                continue;
            }
            // A reader of its own confines the track to its chunk: an event whose length runs past
            // the chunk fails instead of taking bytes from the next one.
            ByteReader track_reader(data, data_offset);
            MidiTrack track;
            if (!parse_track(track_reader, file.tracks.size(), track)) {
                error = track_reader.error();
                return std::nullopt;
            }
            file.tracks.push_back(std::move(track));
        }
        if (!reader.failed()) {
            return file;
        }
    }
    error = reader.error();
    return std::nullopt;
}

bool is_valid_song(std::span<const std::uint8_t> bytes, std::string& why) {
    why.clear();
    // Comes before the parse so that an oversized file costs no time or memory for its events.
    if (bytes.size() > max_song_bytes) {
        why = "the song is " + std::to_string(bytes.size()) + " bytes, more than the " +
              std::to_string(max_song_bytes) + " a song may have";
        return false;
    }
    const auto file = parse_midi_file(bytes, why);
    if (!file) {
        return false;
    }
    if (file->format > 1) {
        why = "format 2 holds separate patterns, not one song";
        return false;
    }
    if ((file->division & smpte_division_bit) != 0) {
        why = "the song is timed in SMPTE frames, the player needs ticks per quarter note";
        return false;
    }
    // One track with a note is enough, since the first track of a format 1 file often holds only
    // tempo and names.
    const bool has_note =
        std::any_of(file->tracks.begin(), file->tracks.end(),
                    [](const MidiTrack& track) { return count_notes(track) > 0; });
    if (!has_note) {
        why = "the song has no notes";
        return false;
    }
    for (const MidiTrack& track : file->tracks) {
        for (const MidiEvent& event : track.events) {
            // A tempo event with a payload of another size than 3 is passed over here, and
            // tempo_map_of leaves it out too.
            if (event.is_meta(midi_meta_tempo) && event.data.size() == 3 && event.data[0] == 0 &&
                event.data[1] == 0 && event.data[2] == 0) {
                why = "the song sets a tempo of 0 at tick " + std::to_string(event.tick);
                return false;
            }
        }
    }
    return true;
}

bool is_cut_short_song(std::span<const std::uint8_t> bytes) {
    // Reads four bytes as a big-endian number without a bounds check, so each use must first make
    // sure that `at` + 4 lies within the bytes.
    const auto word_at = [&bytes](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
               std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    // 14 is the 4-byte tag, the 4-byte length and 6 bytes of header data. The size test must stay
    // first, since word_at(4) relies on it.
    if (bytes.size() < 14 || !starts_with_tag(bytes, "MThd") || word_at(4) != header_data_bytes) {
        return false;
    }
    // Bytes 10 and 11 are the header's track count, after the tag (0 to 3), the length (4 to 7)
    // and the format (8 and 9).
    const std::uint32_t declared = std::uint32_t{bytes[10]} << 8 | bytes[11];
    std::uint32_t tracks = 0;
    std::size_t at = 14;
    while (at < bytes.size()) {
        // The first test guards the second, which reads the chunk's length at `at` + 4.
        // Subtracting from the size, rather than adding the length to `at`, keeps a huge length
        // from overflowing. With 20 bytes left, a chunk may claim at most 12.
        if (bytes.size() - at < 8 || word_at(at + 4) > bytes.size() - at - 8) {
            return true;
        }
        tracks += starts_with_tag(bytes.subspan(at), "MTrk") ? 1 : 0;
        at += 8 + word_at(at + 4);
    }
    // The file ended exactly between two chunks, so only the track count can show that something
    // is lacking. A bare 14-byte header that declares one track gives 0 < 1, cut short.
    return tracks < declared;
}

namespace {

// The groups of 7 bits come out lowest first, so they are held back and written in reverse, with
// the top bit set on all but the last. 200 splits into 48 and 01 and is written as 81 48. Five
// groups cover all 32 bits.
void put_variable_length(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[5];
    int count = 0;
    // The body must run once even for 0, which is written as a single 00 byte.
    do {
        bytes[count++] = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
    } while (value != 0);
    while (count > 0) {
        --count;
        out.push_back(static_cast<std::uint8_t>(bytes[count] | (count > 0 ? 0x80 : 0)));
    }
}

// Meta events get a type and a length before their payload, system exclusive ones a length only,
// and channel messages neither, since their status fixes how many data bytes follow.
void put_event(std::vector<std::uint8_t>& out, std::uint32_t delta, const MidiEvent& event) {
    put_variable_length(out, delta);
    out.push_back(event.status);
    if (event.is_meta()) {
        out.push_back(event.meta_type);
        put_variable_length(out, static_cast<std::uint32_t>(event.data.size()));
    } else if (!event.is_channel_message()) {
        put_variable_length(out, static_cast<std::uint32_t>(event.data.size()));  // sysex
    }
    out.insert(out.end(), event.data.begin(), event.data.end());
}

// Writes the low `bytes` bytes of `value`, highest first; anything above them is dropped. 384 in
// two bytes is 01 80.
void put_big_endian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace

std::vector<std::uint8_t> write_midi_file(const MidiFile& file) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    put_big_endian(out, file.format, 2);
    put_big_endian(out, static_cast<std::uint32_t>(file.tracks.size()), 2);
    put_big_endian(out, file.division, 2);
    for (const MidiTrack& track : file.tracks) {
        // Built apart from `out` because the chunk's length stands before its data and is known
        // only once the events are encoded.
        std::vector<std::uint8_t> body;
        std::uint32_t at = 0;
        for (const MidiEvent& event : track.events) {
            // `at` is not moved here, so the delta of whatever follows still counts from the last
            // event written.
            if (event.is_meta(midi_meta_end_of_track)) {
                continue;
            }
            // The subtraction is unsigned: an event earlier than the one before it would wrap to a
            // huge delta, which is why the ticks must be in order.
            put_event(body, event.tick - at, event);
            at = event.tick;
        }
        MidiEvent end_of_track;
        end_of_track.status = midi_meta_status;
        end_of_track.meta_type = midi_meta_end_of_track;
        // With the last event at tick 960, a length of 1920 gives a delta of 960. A length of 480
        // gives 0, so the track closes at its last event.
        put_event(body, track.length_ticks > at ? track.length_ticks - at : 0, end_of_track);
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        put_big_endian(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::size_t count_notes(const MidiTrack& track) {
    return static_cast<std::size_t>(
        std::count_if(track.events.begin(), track.events.end(),
                      [](const MidiEvent& e) { return e.is_note_on(); }));
}

// The tracks are taken to play side by side, so the longest one counts rather than the sum. A file
// without tracks has length 0.
std::uint32_t song_length_ticks(const MidiFile& file) {
    std::uint32_t length = 0;
    for (const auto& track : file.tracks) {
        length = std::max(length, track.length_ticks);
    }
    return length;
}

TempoMap tempo_map_of(const MidiFile& song) {
    TempoMap map;
    // With SMPTE timing or a division of 0 the map keeps its default ticks per quarter, so
    // tick_at_ns never divides by 0 there.
    if ((song.division & 0x8000) == 0 && song.division != 0) {
        map.ticks_per_quarter = song.division;
    }
    // The default tempo from tick 0 covers the time before the file's first tempo event. It has to
    // go in first: the stable sort then keeps it ahead of an event at tick 0, which takes over at
    // once.
    map.changes.push_back(TempoMap::Change{});
    for (const MidiTrack& track : song.tracks) {
        for (const MidiEvent& event : track.events) {
            if (event.is_meta(midi_meta_tempo) && event.data.size() == 3) {
                map.changes.push_back(TempoMap::Change{
                    event.tick, static_cast<std::uint32_t>(event.data[0] << 16 |
                                                           event.data[1] << 8 | event.data[2])});
            }
        }
    }
    // The events were gathered track by track, so their ticks may jump back between tracks.
    // Stability makes the last one found win where several share a tick.
    std::stable_sort(
        map.changes.begin(), map.changes.end(),
        [](const TempoMap::Change& a, const TempoMap::Change& b) { return a.tick < b.tick; });
    return map;
}

std::uint32_t TempoMap::tick_at_ns(std::uint64_t ns) const {
    // Walks the tempo map in whole nanoseconds: tick t of a stretch lies t x quarter_us x
    // 1000 / ticks_per_quarter after the stretch's start.
    std::uint64_t stretch_start_ns = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::uint64_t ns_per_quarter = std::uint64_t{changes[i].quarter_us} * 1000;
        const bool last = i + 1 == changes.size();
        // Needs the changes sorted by tick, or the difference would wrap. Two changes at one tick
        // give a stretch of length 0, which no time falls into, so the later one applies.
        const std::uint64_t length_ticks = last ? 0 : changes[i + 1].tick - changes[i].tick;
        const std::uint64_t length_ns = length_ticks * ns_per_quarter / ticks_per_quarter;
        if (last || ns < stretch_start_ns + length_ns) {
            // `ns` cannot lie before the stretch's start, since each earlier stretch was left only
            // when `ns` had reached its end. With 384 ticks a quarter, 500000 us at first and
            // 250000 us from tick 384, one second lies 500 ms into the second stretch: 384 + 768 =
            // tick 1152.
            const std::uint64_t into = (ns - stretch_start_ns) * ticks_per_quarter / ns_per_quarter;
            // Capped at the largest int, so the result also fits a signed tick.
            return static_cast<std::uint32_t>(
                std::min<std::uint64_t>(changes[i].tick + into, std::numeric_limits<int>::max()));
        }
        stretch_start_ns += length_ns;
    }
    // Reached only when `changes` is empty: the default tempo of 500 ms a quarter, counted in
    // whole milliseconds. One second at 384 ticks a quarter gives 1000 x 384 / 500 = 768.
    return static_cast<std::uint32_t>(ns / 1'000'000 * ticks_per_quarter / 500);
}

}  // namespace luminax
