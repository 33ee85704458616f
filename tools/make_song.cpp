// make_song OUT.mid
//
// Composes the intro's song and writes it as a Standard MIDI File (format 1, 384 ticks per
// quarter note, 200 quarter notes a minute). Nothing is random: every run writes the same
// bytes.
//
// The song is 4/4, one bar = 1.2 s, every note in the scale of C major that its key signature
// names; the harmony centres on the relative minor. Its form follows the picture:
//
//   bars  0-7   intro      pad, crystal arpeggios and the goblins voice; vibraphone from bar 4
//   bars  8-11  lift       kick and hats come in, the bass starts to move, a snare roll
//   bars 12-27  groove A   the half-time groove drops with the swarm; the vibraphone tune
//   bars 28-35  groove B   the harmony climbs Dm Em F G; ride cymbal; the dulcimer takes over
//   bars 36-51  climax     snare on 2 and 4, driving bass, brightness arpeggios, dulcimer
//   bars 52-59  breakdown  under the credits: two-bar chords, crystal shimmer, side stick
//   bars 60-65  finale     a four-bar build and a two-bar cadence, F G
//   bar  66     last chord A minor, left to ring out to the end at 81.2 s
//
// The home progression is Am F C G, one chord a bar. The lifts climb Dm Em F G.
//
// The file's shape is fixed as well: 19,892 bytes, and each part's note count and length in
// ticks. Touch decides much of the size (a rest of an eighth before a note makes that note's
// delta time a byte longer), so the parts' touch was chosen to land on it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t ticks_per_quarter = 384;
constexpr std::uint32_t ticks_per_step = ticks_per_quarter / 4;  // a sixteenth note
constexpr std::uint32_t ticks_per_eighth = ticks_per_quarter / 2;
constexpr std::uint32_t steps_per_bar = 16;
constexpr std::uint32_t ticks_per_bar = steps_per_bar * ticks_per_step;
constexpr std::uint32_t microseconds_per_quarter = 300'000;  // 200 quarter notes a minute
constexpr int bar_count = 67;
constexpr int last_bar = bar_count - 1;

constexpr std::uint32_t bar_tick(int bar) {
    return static_cast<std::uint32_t>(bar) * ticks_per_bar;
}

// ---------------------------------------------------------------------------------------
// A track builder: collects timed events, then writes them in time order with delta times.

std::vector<std::uint8_t> varlen(std::uint32_t value) {
    if (value > 0x0FFF'FFFF) {
        throw std::logic_error("delta time too large for a variable-length number");
    }
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0) {
        bytes.insert(bytes.begin(), static_cast<std::uint8_t>((value & 0x7F) | 0x80));
    }
    return bytes;
}

class TrackBuilder {
public:
    // `level_percent` scales every velocity of the part: at equal velocities the FX voices and
    // the pad of a General MIDI set sound far louder than the mallets, so each part gets its
    // level in the mix, which also keeps the sum's peaks below full scale.
    explicit TrackBuilder(int channel, int level_percent = 100)
        : channel_(static_cast<std::uint8_t>(channel)), level_percent_(level_percent) {}

    void meta(std::uint32_t tick, std::uint8_t type, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> bytes{0xFF, type};
        const auto length = varlen(static_cast<std::uint32_t>(data.size()));
        bytes.insert(bytes.end(), length.begin(), length.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        add(tick, Order::setup, std::move(bytes));
    }

    void controller(std::uint32_t tick, std::uint8_t number, std::uint8_t value) {
        add(tick, Order::setup, {static_cast<std::uint8_t>(0xB0 | channel_), number, value});
    }

    void program(std::uint32_t tick, std::uint8_t number) {
        add(tick, Order::setup, {static_cast<std::uint8_t>(0xC0 | channel_), number});
    }

    // A note-on and its own note-off. A key may not be struck again while it still sounds,
    // so every note-off pairs with exactly one note-on.
    void note(std::uint32_t start, std::uint32_t length, int key, int velocity) {
        if (length == 0 || key < 0 || key > 127) {
            throw std::logic_error("note out of range");
        }
        auto& sounding_until = sounding_until_[key];
        if (start < sounding_until) {
            throw std::logic_error("key " + std::to_string(key) + " struck again at tick " +
                                   std::to_string(start) + " while it still sounds");
        }
        sounding_until = start + length;
        const auto k = static_cast<std::uint8_t>(key);
        const auto v =
            static_cast<std::uint8_t>(std::clamp(velocity * level_percent_ / 100, 1, 127));
        add(start, Order::note_on, {static_cast<std::uint8_t>(0x90 | channel_), k, v});
        add(start + length, Order::note_off, {static_cast<std::uint8_t>(0x80 | channel_), k, 64});
    }

    // The chunk's bytes with the end-of-track event at `end_tick`. Every event carries its
    // own status byte: no running status.
    std::vector<std::uint8_t> finish(std::uint32_t end_tick) {
        std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<std::uint8_t> body;
        std::uint32_t now = 0;
        for (const auto& event : events_) {
            const auto delta = varlen(event.tick - now);
            body.insert(body.end(), delta.begin(), delta.end());
            body.insert(body.end(), event.bytes.begin(), event.bytes.end());
            now = event.tick;
        }
        if (end_tick < now) {
            throw std::logic_error("track ends before its last event");
        }
        const auto delta = varlen(end_tick - now);
        body.insert(body.end(), delta.begin(), delta.end());
        body.insert(body.end(), {0xFF, 0x2F, 0x00});

        std::vector<std::uint8_t> chunk{'M', 'T', 'r', 'k'};
        append_u32(chunk, static_cast<std::uint32_t>(body.size()));
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }

    static void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
        }
    }

private:
    // At one tick: set-up events first, then note-offs, then note-ons, so a key released
    // and struck again at the same tick is heard again.
    enum class Order { setup, note_off, note_on };
    struct Event {
        std::uint32_t tick = 0;
        Order order = Order::setup;
        std::vector<std::uint8_t> bytes;
    };

    void add(std::uint32_t tick, Order order, std::vector<std::uint8_t> bytes) {
        events_.push_back(Event{tick, order, std::move(bytes)});
    }

    std::uint8_t channel_ = 0;
    int level_percent_ = 100;
    std::vector<Event> events_;
    std::map<int, std::uint32_t> sounding_until_;
};

// ---------------------------------------------------------------------------------------
// Harmony

enum class Chord { a_minor, c_major, d_minor, e_minor, f_major, g_major };

struct Triad {
    int root = 0;  // pitch classes, C = 0
    int third = 0;
    int fifth = 0;
};

Triad triad(Chord chord) {
    switch (chord) {
        case Chord::a_minor:
            return {9, 0, 4};
        case Chord::c_major:
            return {0, 4, 7};
        case Chord::d_minor:
            return {2, 5, 9};
        case Chord::e_minor:
            return {4, 7, 11};
        case Chord::f_major:
            return {5, 9, 0};
        case Chord::g_major:
            return {7, 11, 2};
    }
    throw std::logic_error("unknown chord");
}

enum class Section { intro, lift, groove_a, groove_b, climax, breakdown, finale, last_chord };

struct SectionSpan {
    Section section = Section::intro;
    int first_bar = 0;
    int bars = 0;
};

constexpr std::array<SectionSpan, 8> form = {{
    {Section::intro, 0, 8},
    {Section::lift, 8, 4},
    {Section::groove_a, 12, 16},
    {Section::groove_b, 28, 8},
    {Section::climax, 36, 16},
    {Section::breakdown, 52, 8},
    {Section::finale, 60, 6},
    {Section::last_chord, 66, 1},
}};

const SectionSpan& span_of(int bar) {
    for (const auto& span : form) {
        if (bar >= span.first_bar && bar < span.first_bar + span.bars) {
            return span;
        }
    }
    throw std::logic_error("bar outside the song");
}

Section section_of(int bar) {
    return span_of(bar).section;
}

int first_bar_of(Section section) {
    for (const auto& span : form) {
        if (span.section == section) {
            return span.first_bar;
        }
    }
    throw std::logic_error("section not in the form");
}

// Bar number inside its section, from 0.
int bar_in_section(int bar) {
    return bar - span_of(bar).first_bar;
}

// The fourth bar of each four-bar phrase carries the fills.
bool phrase_end(int bar) {
    return bar_in_section(bar) % 4 == 3;
}

Chord chord_at(int bar) {
    using enum Chord;
    constexpr std::array home = {a_minor, f_major, c_major, g_major};
    constexpr std::array climb = {d_minor, e_minor, f_major, g_major};
    const int i = bar_in_section(bar);
    switch (section_of(bar)) {
        case Section::intro:
        case Section::lift:
        case Section::groove_a:
            return home[static_cast<std::size_t>(bar % 4)];
        case Section::groove_b:
            return climb[static_cast<std::size_t>(i % 4)];
        case Section::climax:
            return i < 12 ? home[static_cast<std::size_t>(i % 4)]
                          : climb[static_cast<std::size_t>(i - 12)];
        case Section::breakdown:
            return home[static_cast<std::size_t>(i / 2)];
        case Section::finale: {
            constexpr std::array cadence = {d_minor, e_minor, f_major, g_major, f_major, g_major};
            return cadence[static_cast<std::size_t>(i)];
        }
        case Section::last_chord:
            return a_minor;
    }
    throw std::logic_error("unknown section");
}

// The key of pitch class `pc` in the octave that starts at `lowest`.
int key_from(int pc, int lowest) {
    return lowest + ((pc - lowest) % 12 + 12) % 12;
}

// The chord's tones above a root placed in the octave from `lowest`.
struct Voicing {
    int root = 0;
    int third = 0;
    int fifth = 0;
};

Voicing voicing(Chord chord, int lowest) {
    const Triad t = triad(chord);
    const int root = key_from(t.root, lowest);
    return {root, key_from(t.third, root), key_from(t.fifth, root)};
}

// ---------------------------------------------------------------------------------------
// One bar of a pattern, written as sixteen steps:
//   r t f   the chord's root, third, fifth       R T F   the same an octave higher
//   -       the note before goes on sounding      .       silence
// A note lasts until the next step that is not '-', or to the end of the bar, unless the
// touch is detached.

// How a part lets go of its notes. Legato holds each note up to the next one. Detached
// leaves an eighth's rest before the next note, on notes of a quarter or longer, so that
// mallets and plucked voices strike every note afresh instead of smearing one into the next.
enum class Touch { legato, detached };

std::uint32_t sounding_ticks(std::uint32_t written_ticks, Touch touch) {
    return touch == Touch::detached && written_ticks >= 2 * ticks_per_eighth
               ? written_ticks - ticks_per_eighth
               : written_ticks;
}

void play_bar(TrackBuilder& track, int bar, std::string_view steps, int lowest, int velocity,
              Touch touch = Touch::legato) {
    if (steps.size() != steps_per_bar) {
        throw std::logic_error("a bar pattern needs 16 steps: " + std::string(steps));
    }
    const Voicing v = voicing(chord_at(bar), lowest);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        int key = 0;
        switch (steps[i]) {
            case 'r':
                key = v.root;
                break;
            case 't':
                key = v.third;
                break;
            case 'f':
                key = v.fifth;
                break;
            case 'R':
                key = v.root + 12;
                break;
            case 'T':
                key = v.third + 12;
                break;
            case 'F':
                key = v.fifth + 12;
                break;
            case '-':
            case '.':
                continue;
            default:
                throw std::logic_error("unknown step in " + std::string(steps));
        }
        std::size_t end = i + 1;
        while (end < steps.size() && steps[end] == '-') {
            ++end;
        }
        // A little weight on the downbeat.
        const int accent = i == 0 ? 6 : 0;
        track.note(bar_tick(bar) + static_cast<std::uint32_t>(i) * ticks_per_step,
                   sounding_ticks(static_cast<std::uint32_t>(end - i) * ticks_per_step, touch), key,
                   velocity + accent);
    }
}

// A melody note: start and length in eighths from the phrase's first bar.
struct MelodyNote {
    int start_eighths = 0;
    int length_eighths = 0;
    int key = 0;
};

void play_phrase(TrackBuilder& track, int first_bar, const std::vector<MelodyNote>& notes,
                 int velocity, Touch touch) {
    for (const auto& n : notes) {
        // Notes on a beat speak a little louder than those between.
        const int accent = n.start_eighths % 2 == 0 ? 4 : -6;
        track.note(
            bar_tick(first_bar) + static_cast<std::uint32_t>(n.start_eighths) * ticks_per_eighth,
            sounding_ticks(static_cast<std::uint32_t>(n.length_eighths) * ticks_per_eighth, touch),
            n.key, velocity + accent);
    }
}

// Keys by name, for the written-out melodies.
constexpr int D5 = 74, E5 = 76, F5 = 77, G5 = 79, A5 = 81, B5 = 83, C6 = 84, D6 = 86, E6 = 88;

// How hard the band plays, section by section; parts add or take a little.
int loudness(int bar) {
    switch (section_of(bar)) {
        case Section::intro:
            return 60 + bar_in_section(bar) * 2;
        case Section::lift:
            return 78 + bar_in_section(bar) * 3;
        case Section::groove_a:
            return 90;
        case Section::groove_b:
            return 94;
        case Section::climax:
            return 102;
        case Section::breakdown:
            return 74;
        case Section::finale:
            return 100 + bar_in_section(bar) * 4;
        case Section::last_chord:
            return 112;
    }
    return 90;
}

// ---------------------------------------------------------------------------------------
// The parts. Each returns its finished track chunk. The end ticks are those of the final
// chord's release: the pad lets go first, the goblins voice last.

constexpr std::uint32_t song_end_tick = bar_tick(last_bar) + 2564;  // 103,940
constexpr std::uint32_t band_end_tick = bar_tick(last_bar) + 2048;  // 103,424
constexpr std::uint32_t crystal_end_tick = bar_tick(last_bar) + 1792;
constexpr std::uint32_t pad_end_tick = bar_tick(last_bar) + 1664;

constexpr std::uint8_t bank_select = 0;
constexpr std::uint8_t pan = 10;
constexpr std::uint8_t no_pan = 0xFF;

// Every melodic track starts on bank 0 with its program and pan, then the key: C major.
void set_up(TrackBuilder& track, std::uint8_t program, std::uint8_t pan_value) {
    track.controller(0, bank_select, 0);
    track.program(0, program);
    if (pan_value != no_pan) {
        track.controller(0, pan, pan_value);
    }
}

void key_of_c_major(TrackBuilder& track) {
    track.meta(0, 0x59, {0x00, 0x00});
}

// Long, slowly moving tones under everything: colour more than line.
std::vector<std::uint8_t> goblins_part() {
    TrackBuilder track(0);
    set_up(track, 101, 42);
    key_of_c_major(track);
    constexpr int lowest = 52;
    for (int bar = 0; bar < last_bar; ++bar) {
        const int v = loudness(bar) - 14;
        switch (section_of(bar)) {
            case Section::intro:
            case Section::groove_b:
            case Section::breakdown:
                play_bar(track, bar, "r---------------", lowest, v);
                break;
            case Section::lift:
                play_bar(track, bar, "r-------f-------", lowest, v);
                break;
            case Section::groove_a:
            case Section::climax:
                play_bar(track, bar, "r-------t-------", lowest, v);
                break;
            case Section::finale:
                play_bar(track, bar, "r---t---f---R---", lowest, v);
                break;
            case Section::last_chord:
                break;
        }
    }
    // The last sound of the song: root and fifth, held longest.
    const Voicing v = voicing(Chord::a_minor, lowest);
    track.note(bar_tick(last_bar), song_end_tick - bar_tick(last_bar), v.root, 96);
    track.note(bar_tick(last_bar), song_end_tick - bar_tick(last_bar), v.fifth, 90);
    return track.finish(song_end_tick);
}

std::vector<std::uint8_t> bass_part() {
    TrackBuilder track(1);
    set_up(track, 35, 91);
    key_of_c_major(track);
    constexpr int lowest = 33;  // roots from A1 up to G#2
    for (int bar = 0; bar < last_bar; ++bar) {
        const int v = loudness(bar) + 4;
        const bool fill = phrase_end(bar);
        std::string_view steps;
        switch (section_of(bar)) {
            case Section::intro:
            case Section::breakdown:
                steps = "r-----r-----f---";
                break;
            case Section::lift:
                steps = "r---r-f-R---f-r-";
                break;
            case Section::groove_a:
                steps = fill ? "r--r--f-R-r-fRft" : "r--r--f-R-r-f-R-";
                break;
            case Section::groove_b:
                steps = fill ? "r--r--f-R-r-tfRf" : "r--r--f-R-r-t-f-";
                break;
            case Section::climax:
                steps = fill ? "r-r-R-r-f-r-R-fF" : "r-r-R-r-f-r-R-f-";
                break;
            case Section::finale:
                steps = bar == 65 ? "r-r-R-r-f-r-RfR-" : "r-r-R-r-f-r-R-f-";
                break;
            case Section::last_chord:
                break;
        }
        play_bar(track, bar, steps, lowest, v);
    }
    track.note(bar_tick(last_bar), band_end_tick - bar_tick(last_bar), lowest, 112);
    return track.finish(band_end_tick);
}

// General MIDI percussion keys.
constexpr int kick = 36, side_stick = 37, snare = 38, electric_snare = 40, closed_hat = 42,
              pedal_hat = 44, open_hat = 46, crash = 49, ride = 51, low_floor_tom = 41,
              high_floor_tom = 43, low_tom = 45, low_mid_tom = 47, high_mid_tom = 48, high_tom = 50;

struct DrumLine {
    int key = 0;
    std::string_view steps;  // x hit, X accent, o ghost, 1-9 a level, . silence
};

void play_drums(TrackBuilder& track, int bar, std::initializer_list<DrumLine> lines) {
    const int base = loudness(bar);
    for (const auto& line : lines) {
        if (line.steps.size() != steps_per_bar) {
            throw std::logic_error("a drum line needs 16 steps: " + std::string(line.steps));
        }
        for (std::size_t i = 0; i < line.steps.size(); ++i) {
            const char c = line.steps[i];
            int velocity = 0;
            if (c == 'x') {
                velocity = base;
            } else if (c == 'X') {
                velocity = base + 20;
            } else if (c == 'o') {
                velocity = base / 2;
            } else if (c >= '1' && c <= '9') {
                velocity = 127 * (c - '0') / 9;
            } else if (c == '.') {
                continue;
            } else {
                throw std::logic_error("unknown drum step in " + std::string(line.steps));
            }
            track.note(bar_tick(bar) + static_cast<std::uint32_t>(i) * ticks_per_step,
                       ticks_per_step, line.key, velocity);
        }
    }
}

void crash_on_downbeat(TrackBuilder& track, int bar) {
    track.note(bar_tick(bar), ticks_per_quarter, crash, loudness(bar) + 16);
}

std::vector<std::uint8_t> drum_part() {
    TrackBuilder track(9);
    key_of_c_major(track);
    for (int bar = 0; bar < last_bar; ++bar) {
        const int i = bar_in_section(bar);
        const bool fill = phrase_end(bar);
        switch (section_of(bar)) {
            case Section::intro:
                // Only a pedal hat counting quarters in the second half.
                if (i >= 4) {
                    play_drums(track, bar, {{pedal_hat, "x...x...x...x..."}});
                }
                break;
            case Section::lift:
                if (i == 0) {
                    play_drums(track, bar,
                               {{kick, "x.......x......."}, {closed_hat, "..x...x...x...x."}});
                } else if (i < 3) {
                    play_drums(track, bar,
                               {{kick, "x.......x......."}, {closed_hat, "x.x.x.x.x.x.x.x."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "x.......x......."},
                                {closed_hat, "x.x.x.x........."},
                                {snare, "........34567899"}});
                }
                break;
            case Section::groove_a:
                // Half time: kick on one and the and of two, snare on three.
                if (i % 4 == 0) {
                    crash_on_downbeat(track, bar);
                }
                if (fill) {
                    play_drums(track, bar,
                               {{kick, "x.....x........."},
                                {closed_hat, "x.x.x.x........."},
                                {snare, "........x..o.x.."},
                                {high_tom, "..........x....."},
                                {low_mid_tom, "............x..."},
                                {low_floor_tom, "..............xx"}});
                } else if (i % 2 == 0) {
                    play_drums(track, bar,
                               {{kick, "x.....x........."},
                                {snare, "........x......."},
                                {closed_hat, "x.x.x.x.x.x.x..."},
                                {open_hat, "..............x."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "x.....x...x....."},
                                {snare, "........x......o"},
                                {closed_hat, "x.x.x.x.x.x.x.x."}});
                }
                break;
            case Section::groove_b:
                if (i == 0) {
                    crash_on_downbeat(track, bar);
                }
                if (fill) {
                    play_drums(track, bar,
                               {{kick, "x.....x........."},
                                {ride, "x.x.x.x.x.x....."},
                                {snare, "........x...xoxx"},
                                {high_mid_tom, "..........x....."},
                                {low_tom, "...........x...."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "x.....x...x....."},
                                {snare, "........x......."},
                                {ride, "x.x.x.x.x.x.x.x."},
                                {pedal_hat, "....x.......x..."}});
                }
                break;
            case Section::climax:
                // Snare on two and four now; sixteenth hats in the second half.
                if (i % 4 == 0) {
                    crash_on_downbeat(track, bar);
                }
                if (fill) {
                    play_drums(track, bar,
                               {{kick, "x.....x.x......."},
                                {snare, "....x.....xxXxXX"},
                                {electric_snare, "............x.x."},
                                {closed_hat, "x.x.x.x.x......."},
                                {high_tom, "...........x...."},
                                {high_floor_tom, ".............x.x"}});
                } else if (i < 8) {
                    play_drums(track, bar,
                               {{kick, "x.....x.x......."},
                                {snare, "....x.......x..."},
                                {closed_hat, "x.x.x.x.x.x.x.x."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "x.....x.x......."},
                                {snare, "....x.......x..."},
                                {closed_hat, "XoxoXoxoXoxoXoxo"}});
                }
                break;
            case Section::breakdown:
                if (i == 0) {
                    crash_on_downbeat(track, bar);
                }
                play_drums(track, bar,
                           {{kick, "x..............."},
                            {side_stick, "........x......."},
                            {pedal_hat, "..x...x...x...x."}});
                break;
            case Section::finale:
                if (i == 0) {
                    crash_on_downbeat(track, bar);
                }
                if (i < 2) {
                    play_drums(track, bar,
                               {{kick, "x.....x.x......."},
                                {snare, "....x.......x..."},
                                {closed_hat, "x.x.x.x.x.x.x.x."}});
                } else if (i < 4) {
                    play_drums(track, bar,
                               {{kick, "x.....x.x......."},
                                {snare, "....x...x.x.x.x."},
                                {closed_hat, "x.x.x.x.x.x.x.x."}});
                } else if (i == 4) {
                    play_drums(track, bar,
                               {{kick, "x...x...x...x..."},
                                {snare, "x.x.x.x.x.x.xxxx"},
                                {open_hat, "x...x...x...x..."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "x...x...x...x..."},
                                {snare, "xxxxxxxx....xxxx"},
                                {high_tom, "........xx......"},
                                {low_mid_tom, "..........xx...."},
                                {low_floor_tom, "............x.x."}});
                }
                break;
            case Section::last_chord:
                break;
        }
    }
    track.note(bar_tick(last_bar), ticks_per_step, kick, 120);
    track.note(bar_tick(last_bar), ticks_per_quarter, low_floor_tom, 110);
    track.note(bar_tick(last_bar), band_end_tick - bar_tick(last_bar), crash, 120);
    return track.finish(band_end_tick);
}

// Plucked chord tones on the offbeats, then running arpeggios from the climax on.
std::vector<std::uint8_t> brightness_part() {
    TrackBuilder track(3, 50);
    set_up(track, 100, no_pan);
    key_of_c_major(track);
    constexpr int lowest = 57;
    for (int bar = 0; bar < last_bar; ++bar) {
        const int v = loudness(bar) - 18;
        switch (section_of(bar)) {
            case Section::intro:
                break;
            case Section::lift:
                if (bar_in_section(bar) < 3) {
                    play_bar(track, bar, "....r-------f---", lowest, v);
                }
                break;
            case Section::groove_a:
            case Section::breakdown:
                play_bar(track, bar, "..r-..t-..f-..R-", lowest, v);
                break;
            case Section::groove_b:
                play_bar(track, bar, "..r-..t-..f-..T-", lowest, v);
                break;
            case Section::climax:
                play_bar(track, bar, "r-t-f-R-T-F-R-f-", lowest, v);
                break;
            case Section::finale:
                play_bar(track, bar, "r-t-f-R-f-t-R-F-", lowest, v);
                break;
            case Section::last_chord:
                break;
        }
    }
    track.note(bar_tick(last_bar), band_end_tick - bar_tick(last_bar), lowest, 96);
    return track.finish(band_end_tick);
}

// Bell arpeggios open the song and shimmer under the credits; sparse sparkles between.
std::vector<std::uint8_t> crystal_part() {
    TrackBuilder track(4, 60);
    set_up(track, 98, 101);
    key_of_c_major(track);
    constexpr int lowest = 69;
    for (int bar = 0; bar < last_bar; ++bar) {
        const int v = loudness(bar) - 20;
        switch (section_of(bar)) {
            case Section::intro:
                play_bar(track, bar, "r-t-f-R-f-t-R-T-", lowest, v + 8);
                break;
            case Section::lift:
                play_bar(track, bar, "r---f---R---T---", lowest, v, Touch::detached);
                break;
            case Section::groove_a:
            case Section::groove_b:
                play_bar(track, bar, "......R-......F-", lowest, v);
                break;
            case Section::climax:
                play_bar(track, bar, "..R-..F-..T-..F-", lowest, v);
                break;
            case Section::breakdown:
                play_bar(track, bar, "r-t-f-R-T-R-f-t-", lowest, v + 12);
                break;
            case Section::finale:  // steps back for the build and returns on the last chord
            case Section::last_chord:
                break;
        }
    }
    const Voicing v = voicing(Chord::a_minor, lowest);
    for (const int key : {v.root, v.fifth, v.root + 12}) {
        track.note(bar_tick(last_bar), crystal_end_tick - bar_tick(last_bar), key, 84);
    }
    return track.finish(crystal_end_tick);
}

// Sustained triads in close position: each chord tone sits in the one octave from G3, so
// the voices move by step from chord to chord. Up to the breakdown the pad breathes, letting
// go an eighth before each bar so the downbeat's kick and crash come through; the breakdown
// holds each chord two bars and the finale holds its chords legato into the cadence.
std::vector<std::uint8_t> pad_part() {
    TrackBuilder track(5, 55);
    set_up(track, 90, 45);
    key_of_c_major(track);
    constexpr int lowest = 55;
    const auto play_chord = [&](int bar, std::uint32_t length, int velocity) {
        const Triad t = triad(chord_at(bar));
        for (const int pc : {t.root, t.third, t.fifth}) {
            track.note(bar_tick(bar), length, key_from(pc, lowest), velocity);
        }
    };
    for (int bar = 0; bar < last_bar; ++bar) {
        const int v = loudness(bar) - 16;
        if (section_of(bar) == Section::breakdown) {
            if (bar_in_section(bar) % 2 == 0) {
                play_chord(bar, 2 * ticks_per_bar, v);
            }
        } else if (bar < first_bar_of(Section::breakdown)) {
            play_chord(bar, ticks_per_bar - ticks_per_eighth, v);
        } else {
            play_chord(bar, ticks_per_bar, v);
        }
    }
    play_chord(last_bar, pad_end_tick - bar_tick(last_bar), 92);
    return track.finish(pad_end_tick);
}

// The tune: four-bar phrases over Am F C G from bar 4, a climbing phrase over Dm Em F G,
// and a last held note that hands over to the dulcimer.
std::vector<std::uint8_t> vibraphone_part() {
    TrackBuilder track(6, 135);
    set_up(track, 11, 81);
    key_of_c_major(track);

    // Call and answer.
    const std::vector<MelodyNote> call = {{0, 4, E5},  {4, 2, A5},  {6, 2, B5},  {8, 6, C6},
                                          {14, 2, A5}, {16, 4, G5}, {20, 4, E5}, {24, 8, D5}};
    const std::vector<MelodyNote> answer = {{0, 4, E5},  {4, 4, A5},  {8, 4, C6},  {12, 2, D6},
                                            {14, 2, C6}, {16, 4, G5}, {20, 4, C6}, {24, 8, B5}};
    // The same climbing higher once the groove is in.
    const std::vector<MelodyNote> rise = {{0, 2, A5},  {2, 2, C6},  {4, 4, E6},  {8, 4, D6},
                                          {12, 4, C6}, {16, 8, G5}, {24, 4, B5}, {28, 4, D6}};
    const std::vector<MelodyNote> fall = {{0, 4, E6},  {4, 2, D6},  {6, 2, C6},  {8, 8, A5},
                                          {16, 4, G5}, {20, 2, E5}, {22, 2, G5}, {24, 8, D5}};
    const std::vector<MelodyNote> call_open = {{0, 4, E5},  {4, 2, A5},  {6, 2, B5},  {8, 6, C6},
                                               {14, 2, A5}, {16, 4, G5}, {20, 4, E5}, {24, 8, G5}};
    const std::vector<MelodyNote> answer_high = {{0, 4, E5},  {4, 4, A5},  {8, 4, C6},
                                                 {12, 2, D6}, {14, 2, C6}, {16, 4, E6},
                                                 {20, 4, C6}, {24, 8, D6}};
    // Over Dm Em F G: each bar a third higher.
    const std::vector<MelodyNote> climb = {{0, 4, F5},  {4, 4, A5},  {8, 4, G5},  {12, 4, B5},
                                           {16, 4, A5}, {20, 4, C6}, {24, 4, B5}, {28, 4, D6}};

    play_phrase(track, 4, call, 74, Touch::detached);
    play_phrase(track, 8, answer, 78, Touch::detached);
    play_phrase(track, 12, rise, 86, Touch::detached);
    play_phrase(track, 16, fall, 84, Touch::detached);
    play_phrase(track, 20, call_open, 86, Touch::detached);
    play_phrase(track, 24, answer_high, 88, Touch::detached);
    play_phrase(track, 28, climb, 90, Touch::detached);
    // Over Dm, then Em held on into the climax's first beat.
    constexpr std::uint32_t end_tick = bar_tick(34) + 128;  // 52,352
    track.note(bar_tick(32), ticks_per_bar, A5, 86);
    track.note(bar_tick(33), end_tick - bar_tick(33), G5, 80);
    return track.finish(end_tick);
}

// Takes the lead from the vibraphone: a pickup, then four phrases of running chord tones.
std::vector<std::uint8_t> dulcimer_part() {
    TrackBuilder track(7, 110);
    set_up(track, 15, no_pan);
    key_of_c_major(track);

    constexpr std::uint32_t end_tick = bar_tick(49) + 512;  // 75,776
    // Pickup on the last eighth of bar 33.
    track.note(bar_tick(34) - ticks_per_eighth, ticks_per_eighth, E5, 84);

    // Bars 34-37: F G Am F.
    play_phrase(track, 34,
                {{0, 3, A5},
                 {3, 1, C6},
                 {4, 2, A5},
                 {6, 2, F5},
                 {8, 3, G5},
                 {11, 1, B5},
                 {12, 2, D6},
                 {14, 2, B5},
                 {16, 3, C6},
                 {19, 1, B5},
                 {20, 2, A5},
                 {22, 2, E5},
                 {24, 4, F5},
                 {28, 4, A5}},
                92, Touch::detached);
    // Bars 38-41: C G Am F.
    play_phrase(track, 38,
                {{0, 3, G5},
                 {3, 1, C6},
                 {4, 2, E6},
                 {6, 2, C6},
                 {8, 3, D6},
                 {11, 1, B5},
                 {12, 2, G5},
                 {14, 2, B5},
                 {16, 3, C6},
                 {19, 1, E6},
                 {20, 2, D6},
                 {22, 2, C6},
                 {24, 4, A5},
                 {28, 4, C6}},
                96, Touch::detached);
    // Bars 42-45: the same chords, from the top down.
    play_phrase(track, 42,
                {{0, 3, E6},
                 {3, 1, D6},
                 {4, 2, C6},
                 {6, 2, G5},
                 {8, 3, B5},
                 {11, 1, D6},
                 {12, 2, B5},
                 {14, 2, G5},
                 {16, 3, A5},
                 {19, 1, C6},
                 {20, 2, E6},
                 {22, 2, D6},
                 {24, 4, C6},
                 {28, 4, A5}},
                98, Touch::detached);
    // Bars 46-49: C G Dm, and a last note over Em.
    play_phrase(track, 46,
                {{0, 3, G5},
                 {3, 1, E5},
                 {4, 2, G5},
                 {6, 2, C6},
                 {8, 3, B5},
                 {11, 1, A5},
                 {12, 2, G5},
                 {14, 2, D5},
                 {16, 3, F5},
                 {19, 1, A5},
                 {20, 2, D6},
                 {22, 2, C6}},
                96, Touch::detached);
    track.note(bar_tick(49), end_tick - bar_tick(49), B5, 90);
    return track.finish(end_tick);
}

std::vector<std::uint8_t> conductor_track() {
    TrackBuilder track(0);
    // 4/4, a click every 96 MIDI clocks, 8 thirty-second notes per quarter.
    track.meta(0, 0x58, {0x04, 0x02, 0x60, 0x08});
    track.meta(0, 0x7F, {0x00, 0x00, 0x41});
    track.meta(0, 0x51,
               {static_cast<std::uint8_t>(microseconds_per_quarter >> 16),
                static_cast<std::uint8_t>((microseconds_per_quarter >> 8) & 0xFF),
                static_cast<std::uint8_t>(microseconds_per_quarter & 0xFF)});
    return track.finish(0);
}

std::vector<std::uint8_t> empty_track() {
    TrackBuilder track(0);
    key_of_c_major(track);
    return track.finish(0);
}

std::vector<std::uint8_t> compose() {
    const std::vector<std::vector<std::uint8_t>> tracks = {
        conductor_track(), goblins_part(), bass_part(),  drum_part(),
        brightness_part(), crystal_part(), pad_part(),   vibraphone_part(),
        dulcimer_part(),   empty_track(),  empty_track()};

    std::vector<std::uint8_t> file{'M', 'T', 'h', 'd'};
    TrackBuilder::append_u32(file, 6);
    const std::uint16_t format = 1;
    const auto count = static_cast<std::uint16_t>(tracks.size());
    const std::uint16_t division = ticks_per_quarter;
    for (const std::uint16_t word : {format, count, division}) {
        file.push_back(static_cast<std::uint8_t>(word >> 8));
        file.push_back(static_cast<std::uint8_t>(word & 0xFF));
    }
    for (const auto& track : tracks) {
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_song OUT.mid\n";
        return 2;
    }
    try {
        const auto bytes = compose();
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::cerr << "make_song: cannot write " << argv[1] << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "make_song: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
