// make_song OUT.mid
//
// Composes the intro's song and writes it as a Standard MIDI File (format 1, 384 ticks per
// quarter note, 200 quarter notes a minute). Nothing is random: every run writes the same
// bytes.
//
// The song is 4/4, one bar = 1.2 s, every note in the scale of C major that its key signature
// names; the harmony centres on the relative minor. Its sections start on the picture's cuts
// (song_form.h):
//
//   bars  0-7   intro      pad, crystal arpeggios and the goblins voice; the vibraphone's
//                          call from bar 4
//   bars  8-10  lift       kick and hats come in, the bass creeps in, a snare roll, and the
//                          band holds its breath on the last beat
//   bars 11-26  groove A   the half-time groove drops with the swarm; the vibraphone tune
//   bars 27-34  groove B   the four tiles: a passage in the relative major, C Em F G, ride
//   bars 35-50  climax     the lit swarm: snare on 2 and 4, driving bass, the dulcimer's line;
//                          the band stops dead on the last beat of bar 50
//   bars 51-58  breakdown  the credits: two-bar chords, side stick, the crystal sings the hook;
//                          the crash and the first chord come an eighth early, on the cut
//   bars 59-65  finale     the hook again over a build, and a cadence Dm F E
//   bar  66     last chord A minor, the hook's last note on the tonic, ringing to 81.2 s
//
// The tune's phrases are four bars with a breath at the end; the answers come home to A minor.
//
// The file's shape is fixed as well: 19,892 bytes, and each part's note count and length in
// ticks; compose() checks both. Touch decides much of the size (a rest of an eighth before a
// note makes that note's delta time a byte longer), so the breathing of the pad, and of the
// goblins voice under the credits, was chosen to land on it.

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

#include "song_form.h"

namespace {

constexpr std::uint32_t ticks_per_quarter = 384;
constexpr std::uint32_t ticks_per_step = ticks_per_quarter / 4;  // a sixteenth note
constexpr std::uint32_t ticks_per_eighth = ticks_per_quarter / 2;
constexpr std::uint32_t steps_per_bar = 16;
constexpr std::uint32_t ticks_per_bar = steps_per_bar * ticks_per_step;
constexpr std::uint32_t microseconds_per_quarter = 300'000;  // 200 quarter notes a minute
constexpr int bar_count = song_form::bar_count;
constexpr int last_bar = bar_count - 1;
static_assert(ticks_per_bar == song_form::ticks_per_bar);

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
        // The band's stop before the credits: nothing starts in it, and what sounds is cut.
        if (start >= song_form::stop_tick && start < song_form::credits_tick) {
            return;
        }
        if (start < song_form::stop_tick && start + length > song_form::stop_tick) {
            length = song_form::stop_tick - start;
        }
        auto& sounding_until = sounding_until_[key];
        if (start < sounding_until) {
            throw std::logic_error("key " + std::to_string(key) + " struck again at tick " +
                                   std::to_string(start) + " while it still sounds");
        }
        sounding_until = start + length;
        const auto k = static_cast<std::uint8_t>(key);
        const auto v = static_cast<std::uint8_t>(top_eased(velocity * level_percent_ / 100));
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

    // Velocities above 110 are eased towards 126, never reaching it, so that the hardest
    // strokes keep their order and none sits clamped at full velocity.
    static int top_eased(int velocity) {
        constexpr int knee = 110;
        constexpr int room = 16;
        if (velocity <= knee) {
            return std::max(velocity, 1);
        }
        return knee + room * (velocity - knee) / (velocity - knee + room);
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
// ---------------------------------------------------------------------------------------
// Harmony

enum class Chord { a_minor, c_major, d_minor, e_minor, e_major, f_major, g_major };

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
        case Chord::e_major:  // the dominant, with the one note outside the key: G sharp
            return {4, 8, 11};
        case Chord::f_major:
            return {5, 9, 0};
        case Chord::g_major:
            return {7, 11, 2};
    }
    throw std::logic_error("unknown chord");
}

using song_form::Section;
using song_form::SectionSpan;

const SectionSpan& span_of(int bar) {
    for (const auto& span : song_form::form) {
        if (bar >= span.first_bar && bar < span.first_bar + span.bars) {
            return span;
        }
    }
    throw std::logic_error("bar outside the song");
}

Section section_of(int bar) {
    return span_of(bar).section;
}

// Bar number inside its section, from 0.
int bar_in_section(int bar) {
    return bar - span_of(bar).first_bar;
}

// The fourth bar of each four-bar phrase carries the fills, and so does bar 50, into the stop.
bool phrase_end(int bar) {
    return bar_in_section(bar) % 4 == 3 || bar == 50;
}

// One chord a bar. The four-bar phrases open (Am F C G, ending open on G) and answer, coming
// home to A minor, each time by another way; groove B moves to the relative major, the
// breakdown holds each chord for two bars, and the finale's cadence turns on the dominant.
Chord chord_at(int bar) {
    using enum Chord;
    constexpr std::array<Chord, bar_count> chords = {
        a_minor, f_major, c_major, g_major, a_minor, d_minor, g_major, a_minor,  // intro
        d_minor, f_major, g_major,                                               // lift
        a_minor, f_major, c_major, g_major, a_minor, f_major, g_major, a_minor,  // groove A
        f_major, d_minor, c_major, g_major, f_major, g_major, e_minor, a_minor,  //
        c_major, e_minor, f_major, g_major, c_major, a_minor, d_minor, g_major,  // groove B
        a_minor, f_major, c_major, g_major, a_minor, d_minor, g_major, a_minor,  // climax
        f_major, g_major, e_minor, a_minor, d_minor, e_minor, a_minor, g_major,  //
        f_major, f_major, g_major, g_major, e_minor, e_minor, a_minor, a_minor,  // breakdown
        a_minor, c_major, g_major, a_minor, d_minor, f_major, e_major,           // finale
        a_minor};                                                                // last chord
    return chords[static_cast<std::size_t>(bar)];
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
// touch is detached. An optional second line of sixteen digits shapes the dynamics: 5 is the
// part's level, each step up or down 4 velocity steps.

// How a part lets go of its notes. Legato holds each note up to the next one. Detached
// leaves an eighth's rest before the next note, on notes of a quarter or longer, so that
// mallets and plucked voices strike every note afresh instead of smearing one into the next.
enum class Touch { legato, detached };

std::uint32_t sounding_ticks(std::uint32_t written_ticks, Touch touch) {
    return touch == Touch::detached && written_ticks >= 2 * ticks_per_eighth
               ? written_ticks - ticks_per_eighth
               : written_ticks;
}

constexpr std::string_view even = "5555555555555555";

void play_bar(TrackBuilder& track, int bar, std::string_view steps, int lowest, int velocity,
              Touch touch = Touch::legato, std::string_view dynamics = even) {
    if (steps.size() != steps_per_bar || dynamics.size() != steps_per_bar) {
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
        const int shape = (dynamics[i] - '5') * 4;
        track.note(bar_tick(bar) + static_cast<std::uint32_t>(i) * ticks_per_step,
                   sounding_ticks(static_cast<std::uint32_t>(end - i) * ticks_per_step, touch), key,
                   velocity + shape);
    }
}

// A melody note: start and length in eighths from the phrase's first bar.
struct MelodyNote {
    int start_eighths = 0;
    int length_eighths = 0;
    int key = 0;
};

// Plays a phrase. Notes on a beat speak louder than those between, the phrase swells to its
// middle, and the notes of its last bar, where it comes to rest, are struck firmly enough to
// carry through their decay.
void play_phrase(TrackBuilder& track, int first_bar, const std::vector<MelodyNote>& notes,
                 int velocity, Touch touch) {
    for (const MelodyNote& n : notes) {
        const int accent = n.start_eighths % 4 == 0 ? 6 : n.start_eighths % 2 == 0 ? 2 : -6;
        const int swell = n.start_eighths >= 8 && n.start_eighths < 24 ? 4 : 0;
        const int rest = n.start_eighths >= 24 ? 8 : 0;
        track.note(
            bar_tick(first_bar) + static_cast<std::uint32_t>(n.start_eighths) * ticks_per_eighth,
            sounding_ticks(static_cast<std::uint32_t>(n.length_eighths) * ticks_per_eighth, touch),
            n.key, velocity + accent + swell + rest);
    }
}

// Keys by name, for the written-out melodies.
constexpr int A4 = 69, E5 = 76, F5 = 77, G5 = 79, G_sharp5 = 80, A5 = 81, B5 = 83, C6 = 84, D6 = 86,
              E6 = 88, G6 = 91;

// How hard the band plays, section by section; parts add or take a little.
int loudness(int bar) {
    switch (section_of(bar)) {
        case Section::intro:
            return 90 + bar_in_section(bar);
        case Section::lift:
            return 74 + bar_in_section(bar) * 2;
        case Section::groove_a:
            return 92;
        case Section::groove_b:
            return 94;
        case Section::climax:
            return 100;
        case Section::breakdown:
            return 90;
        case Section::finale:
            return 90 + bar_in_section(bar) * 3;
        case Section::last_chord:
            return 108;
    }
    return 90;
}

constexpr int first_bar_of_breakdown = 51;
constexpr int vibraphone_level = 108;
constexpr int dulcimer_level = 110;

// Whether the pad lets go an eighth before its next chord: everywhere but into the last
// chord, which the cadence's G leads into legato.
bool pad_breathes(int bar) {
    return bar != 65;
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
    TrackBuilder track(0, 80);
    set_up(track, 101, 42);
    key_of_c_major(track);
    constexpr int lowest = 52;
    for (int bar = 0; bar < last_bar; ++bar) {
        const int v = loudness(bar) - 14;
        switch (section_of(bar)) {
            case Section::intro:
                play_bar(track, bar, "r---------------", lowest, v, Touch::detached);
                break;
            case Section::groove_b:  // a breath every other bar, held into the climax
                play_bar(
                    track, bar, "r---------------", lowest, v,
                    bar_in_section(bar) % 2 == 1 && bar < 34 ? Touch::detached : Touch::legato);
                break;
            case Section::breakdown:  // a breath before each bar, with the pad, but the last
                play_bar(track, bar, "r---------------", lowest, v,
                         bar < 58 ? Touch::detached : Touch::legato);
                break;
            case Section::lift:
                play_bar(track, bar, bar < 10 ? "r-------f-------" : "r-------f---....", lowest, v);
                break;
            case Section::groove_a:
                play_bar(track, bar, "r-------t-------", lowest, v);
                break;
            case Section::climax:  // breathing with the snare's backbeat
                play_bar(track, bar, "r-------t-------", lowest, v, Touch::detached);
                break;
            case Section::finale:
                if (bar == 65) {
                    play_bar(track, bar, "r-------f-------", lowest, v);
                } else {
                    play_bar(track, bar, "r---t---f---R---", lowest, v);
                }
                break;
            case Section::last_chord:
                break;
        }
    }
    // The last sound of the song: root and fifth, held longest.
    const Voicing v = voicing(Chord::a_minor, lowest);
    track.note(bar_tick(last_bar), song_end_tick - bar_tick(last_bar), v.root, 84);
    track.note(bar_tick(last_bar), song_end_tick - bar_tick(last_bar), v.fifth, 78);
    return track.finish(song_end_tick);
}

// Enters with the drums. Its dynamics lean on the downbeat and the pushes; the notes between
// are softer.
std::vector<std::uint8_t> bass_part() {
    TrackBuilder track(1, 68);
    set_up(track, 35, 91);
    key_of_c_major(track);
    constexpr int lowest = 33;  // roots from A1 up to G#2
    for (int bar = 0; bar < last_bar; ++bar) {
        // Softer under the credits, where the drums are only a side stick and a pedal hat.
        const int v = loudness(bar) - (section_of(bar) == Section::breakdown ? 18 : 0);
        const bool fill = phrase_end(bar);
        std::string_view steps;
        std::string_view dynamics = even;
        int velocity_offset = 0;
        switch (section_of(bar)) {
            case Section::intro:
            case Section::last_chord:
                continue;
            case Section::breakdown:
                steps = bar == 58 ? "r-----r-----f-t-" : "r-----r-----f---";
                dynamics = "8555553555554535";
                break;
            case Section::lift:
                steps = bar < 10 ? "r-r-r-f-R-r-f-r-" : "r---r-f-R-f-r...";
                velocity_offset = -24;  // held back: the bass comes in whole with the swarm
                dynamics = bar < 10 ? "8535357575355535" : "8555357555535535";
                break;
            case Section::groove_a:
                steps = fill ? "r--r--f-R-r-fRft" : "r--r--f-R-r-f-Rf";
                dynamics = fill ? "8553553575356464" : "8553553575355533";
                break;
            case Section::groove_b:
                steps = fill ? "r--r--f-R-r-tfRf" : "r--r--f-R-r-t-fr";
                dynamics = fill ? "8553553575356464" : "8553553575355533";
                break;
            case Section::climax:
                // Bar 50 pushes into the stop with sixteenths.
                steps = bar == 50 ? "r-rrR-r-f-rf...."
                        : fill    ? "r-r-R-r-f-r-R-fF"
                                  : "r-r-R-r-f-r-R-f-";
                dynamics = fill ? "8535735575357567" : "8535735575357535";
                break;
            case Section::finale:
                steps = bar == 65 ? "r-r-R-r-f-r-RfR-" : "r-r-R-r-f-r-R-f-";
                dynamics = bar == 65 ? "8535735575357677" : "8535735575357535";
                break;
        }
        play_bar(track, bar, steps, lowest, v + velocity_offset, Touch::legato, dynamics);
    }
    track.note(bar_tick(last_bar), band_end_tick - bar_tick(last_bar), lowest, 100);
    return track.finish(band_end_tick);
}

// General MIDI percussion keys.
constexpr int kick = 36, side_stick = 37, snare = 38, electric_snare = 40, closed_hat = 42,
              pedal_hat = 44, open_hat = 46, crash = 49, ride = 51, low_floor_tom = 41,
              high_floor_tom = 43, low_tom = 45, low_mid_tom = 47, high_mid_tom = 48, high_tom = 50;

// Each voice's place in the kit: the snare speaks over the kick, the cymbals sit under both.
int kit_level(int key) {
    switch (key) {
        case snare:
        case electric_snare:
            return 12;
        case side_stick:
            return 4;
        case kick:
            return -4;
        case closed_hat:
        case ride:
            return -6;
        case pedal_hat:
        case open_hat:
            return -16;
        case crash:
            return 6;
        default:
            return 0;  // toms
    }
}

struct DrumLine {
    int key = 0;
    // Per sixteenth: 1-9 a level around the kit's (5), o a ghost note, . silence.
    std::string_view steps;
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
            if (c >= '1' && c <= '9') {
                // A drummer never strikes twice alike: a small, fixed wobble.
                const int wobble = static_cast<int>((bar * 7 + i * 3 + line.key) % 5) - 2;
                velocity = base + kit_level(line.key) + (c - '5') * 7 + wobble;
            } else if (c == 'o') {
                velocity = base * 2 / 5;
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

void crash_on_downbeat(TrackBuilder& track, int bar, int level = 0) {
    track.note(bar_tick(bar), ticks_per_quarter, crash, loudness(bar) + kit_level(crash) + level);
}

// The crashes that mark the four phrases of a long section: the section's own the hardest.
constexpr std::array crash_levels = {8, -4, 2, -8};

// Hats on the beat lean forward, the ones between sit back.
constexpr std::string_view eighth_hats = "7.4.6.4.7.4.6.3.";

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
                    play_drums(track, bar, {{pedal_hat, "7...3...5...3..."}});
                }
                break;
            // Held back for the swarm: a soft kick, and a roll that ends a beat early, so that
            // the last beat before the swarm is silent.
            case Section::lift:
                if (i == 0) {
                    play_drums(track, bar,
                               {{kick, "5.......4......."}, {closed_hat, "..4...4...5...6."}});
                } else if (i == 1) {
                    play_drums(track, bar, {{kick, "5.......4......."}, {closed_hat, eighth_hats}});
                } else {
                    play_drums(track, bar,
                               {{kick, "4.......3......."},
                                {closed_hat, "6.3.5.3........."},
                                {snare, "....12233445...."}});
                }
                break;
            case Section::groove_a:
                // Half time: kick on one and the and of two, snare on three, ghosts around it.
                if (i % 4 == 0) {
                    crash_on_downbeat(track, bar, crash_levels[static_cast<std::size_t>(i / 4)]);
                }
                if (fill) {
                    play_drums(track, bar,
                               {{kick, "6.....4........."},
                                {closed_hat, "7.4.6.4........."},
                                {snare, "........5..o.4.."},
                                {high_tom, "..........3....."},
                                {low_mid_tom, "............3..."},
                                {low_floor_tom, "..............34"}});
                } else if (i % 2 == 0) {
                    play_drums(track, bar,
                               {{kick, "7.....5........."},
                                {snare, "...o....7.....o."},
                                {closed_hat, "7.4.6.4.7.4.6..."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "7.....5...4....."},
                                {snare, "........7..o...o"},
                                {closed_hat, eighth_hats}});
                }
                break;
            case Section::groove_b:
                if (i == 0) {
                    crash_on_downbeat(track, bar, 8);
                }
                if (fill) {
                    play_drums(track, bar,
                               {{kick, "7.....5........."},
                                {ride, "7.4.6.4.7.4....."},
                                {snare, "........7..oo.56"},
                                {high_mid_tom, "..........6....."},
                                {low_tom, "............6..."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "7.....5...4....."},
                                {snare, "........7....o.."},
                                {ride, "7.4.6.4.7.4.6.4."},
                                {pedal_hat, "....5.......4..."}});
                }
                break;
            case Section::climax:
                // Snare on two and four now; sixteenth hats in the second half.
                if (i % 4 == 0) {
                    crash_on_downbeat(track, bar,
                                      crash_levels[static_cast<std::size_t>(i / 4)] + 2);
                }
                if (bar == 50) {
                    // Into the stop: a fill that lands on beat three, then silence.
                    play_drums(track, bar,
                               {{kick, "7.....5.7......."},
                                {snare, "....7.o.6o7o...."},
                                {high_tom, ".........6......"},
                                {low_floor_tom, "...........6...."}});
                } else if (fill) {
                    // Under the lead's long last note: a light fill.
                    play_drums(track, bar,
                               {{kick, "6.....4.5......."},
                                {snare, "....6..o..3o4o45"},
                                {closed_hat, "6.3.5.3.6......."},
                                {high_tom, "...........4...."},
                                {high_floor_tom, ".............4.4"}});
                } else if (i < 8) {
                    play_drums(track, bar,
                               {{kick, "7.....5.6......."},
                                {snare, "....7..o....7..o"},
                                {closed_hat, eighth_hats}});
                } else {
                    play_drums(track, bar,
                               {{kick, "7.....5.6......."},
                                {snare, "....7.......7..o"},
                                {closed_hat, "7.427.4.7.427.4."}});
                }
                break;
            case Section::breakdown:
                if (i == 0) {
                    // On the credits' cut, an eighth before the bar.
                    track.note(song_form::credits_tick, ticks_per_quarter, crash,
                               loudness(bar) + kit_level(crash) + 10);
                    track.note(song_form::credits_tick, ticks_per_step, kick,
                               loudness(bar) + kit_level(kick) + 14);
                }
                play_drums(track, bar,
                           {{kick, i == 0       ? "................"
                                   : i % 2 == 0 ? "7..............."
                                                : "7.........4....."},
                            {side_stick, i % 4 == 3 ? "........6....o.4" : "........6......."},
                            {pedal_hat, "6.3.....5.3....."}});
                break;
            case Section::finale:
                if (i == 0) {
                    crash_on_downbeat(track, bar, 8);
                }
                if (i < 2) {
                    play_drums(track, bar,
                               {{kick, "7.....5.6......."},
                                {snare, "....7.......7..o"},
                                {closed_hat, eighth_hats}});
                } else if (i < 4) {
                    play_drums(track, bar,
                               {{kick, "7.....5.6......."},
                                {snare, "....7..o6.5.7.6."},
                                {closed_hat, eighth_hats}});
                } else if (i < 6) {
                    play_drums(track, bar,
                               {{kick, "7...5...6...5..."},
                                {snare, "6...7.3.6...7345"},
                                {open_hat, "6...4...5...4..."}});
                } else {
                    play_drums(track, bar,
                               {{kick, "7...5...6...5..."},
                                {snare, "5.5.6.7.....6789"},
                                {high_tom, "........67......"},
                                {low_mid_tom, "..........67...."},
                                {low_floor_tom, "............6.7."}});
                }
                break;
            case Section::last_chord:
                break;
        }
    }
    track.note(bar_tick(last_bar), ticks_per_step, kick, 116);
    track.note(bar_tick(last_bar), ticks_per_quarter, low_floor_tom, 104);
    track.note(bar_tick(last_bar), band_end_tick - bar_tick(last_bar), crash, 112);
    return track.finish(band_end_tick);
}

// Plucked chord tones on the offbeats, then running arpeggios from the climax on; under the
// crystal's hook in the credits it steps back to quiet offbeats.
std::vector<std::uint8_t> brightness_part() {
    TrackBuilder track(3, 58);
    set_up(track, 100, no_pan);
    key_of_c_major(track);
    constexpr int lowest = 69;  // an octave over the pad's lowest chord tone
    for (int bar = 0; bar < last_bar; ++bar) {
        // Softer in the bar where a phrase of the tune comes to rest.
        const int v = loudness(bar) - 18 - (phrase_end(bar) ? 12 : 0);
        switch (section_of(bar)) {
            case Section::intro:
            case Section::lift:
                break;
            case Section::groove_a:
                play_bar(track, bar, "..r-..t-..f-..R-", lowest, v);
                break;
            case Section::breakdown:
                play_bar(track, bar, "..r-..t-..f-..R-", lowest, v + 2);
                break;
            case Section::groove_b:
                play_bar(track, bar, "..r-..t-..f-..T-", lowest, v);
                break;
            case Section::climax:
                play_bar(track, bar, bar < 50 ? "r-t-f-R-T-F-R-f-" : "r-t-f-R-T-F-....", lowest,
                         v - 8, Touch::legato, "7454645474546454");
                break;
            case Section::finale:
                play_bar(track, bar, "r-t-f-R-f-t-R-F-", lowest, v - 6, Touch::legato,
                         "7454645474546454");
                break;
            case Section::last_chord:
                break;
        }
    }
    track.note(bar_tick(last_bar), band_end_tick - bar_tick(last_bar), lowest, 96);
    return track.finish(band_end_tick);
}

// Bell arpeggios open the song and sparkle through the grooves; in the credits and the
// finale the crystal carries the hook, and ends it on the tonic.
std::vector<std::uint8_t> crystal_part() {
    TrackBuilder track(4, 80);
    set_up(track, 98, 101);
    key_of_c_major(track);
    constexpr int lowest = 81;  // an octave over the pad
    for (int bar = 0; bar < first_bar_of_breakdown; ++bar) {
        const int v = loudness(bar) - 20;
        switch (section_of(bar)) {
            case Section::intro:
                if (bar < 4) {
                    play_bar(track, bar, "r-t-f-R-f-t-R-T-", lowest, v + 8);
                } else {
                    // Under the vibraphone's call.
                    play_bar(track, bar, "r-t-f-R-T---R-f-", lowest, v - 16, Touch::detached);
                }
                break;
            case Section::lift:
                play_bar(track, bar, bar < 10 ? "r-t-f-R-T---R-f-" : "r-f-R-T-R-T-F...", lowest, v,
                         Touch::detached);
                break;
            // Under the tune the sparkles keep out of its way, and fill its breaths.
            case Section::groove_a:
            case Section::groove_b:
                play_bar(track, bar, phrase_end(bar) ? "..F.R-T-..T.R.F-" : "..F...R-..T...F-",
                         lowest, v + 8);
                break;
            // Two strokes a bar: the dulcimer has the line, and the band the room (every
            // crystal note rings on for seconds in voices of its own).
            case Section::climax:
                play_bar(track, bar, bar < 50 ? "..R-......F-...." : "..R-..F-..T-....", lowest,
                         v - 24);
                break;
            default:
                break;
        }
    }

    // The hook: the vibraphone's call, over the credits' long chords and then the finale.
    constexpr int hook = 108;  // the finale's level; the credits are softer
    play_phrase(track, 51,
                {{0, 4, A5},
                 {4, 2, C6},
                 {6, 2, D6},
                 {8, 6, C6},
                 {14, 2, A5},
                 {16, 4, B5},
                 {20, 4, D6},
                 {24, 6, G5}},
                hook - 30, Touch::detached);
    play_phrase(track, 55,
                {{0, 4, B5},
                 {4, 2, G5},
                 {6, 2, B5},
                 {8, 6, E6},
                 {14, 2, D6},
                 {16, 4, C6},
                 {20, 2, B5},
                 {22, 2, C6},
                 {24, 6, A5}},
                hook - 34, Touch::detached);
    play_phrase(track, 59,
                {{0, 4, E5},
                 {4, 2, A5},
                 {6, 2, B5},
                 {8, 6, C6},
                 {14, 2, A5},
                 {16, 4, B5},
                 {20, 4, D6},
                 {24, 6, C6}},
                hook - 12, Touch::detached);
    play_phrase(track, 63,
                {{0, 4, A5},
                 {4, 2, D6},
                 {6, 2, C6},
                 {8, 4, A5},
                 {12, 2, C6},
                 {14, 2, A5},
                 {16, 4, B5},
                 {20, 2, D6},
                 {22, 2, G_sharp5}},
                hook, Touch::detached);
    // The hook's last note on the tonic, inside the last chord.
    for (const int key : {A4, E5, A5}) {
        track.note(bar_tick(last_bar), crystal_end_tick - bar_tick(last_bar), key,
                   key == A5 ? hook : 72);
    }
    return track.finish(crystal_end_tick);
}

// Sustained triads in close position: each chord tone sits in the one octave from G4 (the
// octave under it would cloud the bass), so
// the voices move by step from chord to chord. The pad breathes, letting go an eighth before
// each chord so the downbeat's kick and crash come through; the breakdown holds each chord
// two bars.
std::vector<std::uint8_t> pad_part() {
    TrackBuilder track(5, 50);
    set_up(track, 90, 45);
    key_of_c_major(track);
    constexpr int lowest = 67;
    const auto play_chord = [&](int bar, std::uint32_t length, int velocity,
                                std::uint32_t early = 0) {
        const Triad t = triad(chord_at(bar));
        for (const int pc : {t.root, t.third, t.fifth}) {
            track.note(bar_tick(bar) - early, length + early, key_from(pc, lowest), velocity);
        }
    };
    for (int bar = 0; bar < last_bar; ++bar) {
        // Out of the way where the lead holds the last note of a phrase.
        const bool lead_rests = phrase_end(bar) && section_of(bar) != Section::lift &&
                                section_of(bar) != Section::breakdown;
        const int v = loudness(bar) - 16 - (lead_rests ? 20 : 0);
        if (section_of(bar) == Section::breakdown) {
            if (bar_in_section(bar) % 2 == 0) {
                // The first chord comes with the credits, an eighth early.
                play_chord(
                    bar, 2 * ticks_per_bar - (pad_breathes(bar) ? ticks_per_eighth : 0), v,
                    bar == first_bar_of_breakdown ? bar_tick(bar) - song_form::credits_tick : 0);
            }
        } else if (bar == 10) {
            play_chord(bar, 3 * ticks_per_quarter, v);  // silent on the last beat of the lift
        } else if (pad_breathes(bar)) {
            play_chord(bar, ticks_per_bar - ticks_per_eighth, v);
        } else {
            play_chord(bar, ticks_per_bar, v);
        }
    }
    play_chord(last_bar, pad_end_tick - bar_tick(last_bar), 88);
    return track.finish(pad_end_tick);
}

// The tune: four-bar phrases from bar 4, a breath after each. The calls end open, over G;
// the answers come home to A minor.
std::vector<std::uint8_t> vibraphone_part() {
    TrackBuilder track(6, 100);
    set_up(track, 11, 81);
    key_of_c_major(track);

    // Bars 4-7, Am F G Am: the call, already answered.
    play_phrase(track, 4,
                {{0, 4, E5},
                 {4, 2, A5},
                 {6, 2, B5},
                 {8, 6, C6},
                 {14, 2, A5},
                 {16, 4, B5},
                 {20, 4, D6},
                 {24, 6, C6}},
                vibraphone_level - 12, Touch::detached);
    // Bars 11-14, Am F C G: the call, open.
    play_phrase(track, 11,
                {{0, 4, E5},
                 {4, 2, A5},
                 {6, 2, B5},
                 {8, 6, C6},
                 {14, 2, A5},
                 {16, 4, G5},
                 {20, 4, E5},
                 {24, 6, D6}},
                vibraphone_level, Touch::detached);
    // Bars 15-18, Am F G Am: the answer.
    play_phrase(track, 15,
                {{0, 4, E5},
                 {4, 4, A5},
                 {8, 6, C6},
                 {14, 2, D6},
                 {16, 4, B5},
                 {20, 4, D6},
                 {24, 2, C6},
                 {26, 4, A5}},
                vibraphone_level, Touch::detached);
    // Bars 19-22, Am F C G: the call climbing higher.
    play_phrase(track, 19,
                {{0, 2, A5},
                 {2, 2, C6},
                 {4, 6, E6},
                 {10, 2, D6},
                 {12, 4, C6},
                 {16, 4, G5},
                 {20, 4, A5},
                 {24, 6, B5}},
                vibraphone_level + 10, Touch::detached);
    // Bars 23-26, F G Em Am: falling home.
    play_phrase(track, 23,
                {{0, 4, C6},
                 {4, 4, A5},
                 {8, 4, D6},
                 {12, 4, B5},
                 {16, 6, G5},
                 {22, 2, B5},
                 {24, 2, C6},
                 {26, 4, A5}},
                vibraphone_level + 2, Touch::detached);
    // Bars 27-30, C Em F G: the relative major.
    play_phrase(track, 27,
                {{0, 4, E5},
                 {4, 4, G5},
                 {8, 4, B5},
                 {12, 2, G5},
                 {14, 2, E5},
                 {16, 4, A5},
                 {20, 4, C6},
                 {24, 6, D6}},
                vibraphone_level + 4, Touch::detached);
    // Bars 31-33, C Am Dm, the last note held over G into the dulcimer's pickup.
    play_phrase(track, 31,
                {{0, 4, E6},
                 {4, 2, D6},
                 {6, 2, C6},
                 {8, 2, A5},
                 {10, 2, C6},
                 {12, 2, E6},
                 {14, 2, C6},
                 {16, 2, D6},
                 {18, 2, C6}},
                vibraphone_level + 4, Touch::detached);
    constexpr std::uint32_t end_tick = bar_tick(34) + 128;  // 52,352
    constexpr std::uint32_t last_note = bar_tick(31) + 20 * ticks_per_eighth;
    track.note(last_note, end_tick - last_note, A5, vibraphone_level);
    return track.finish(end_tick);
}

// Takes the lead from the vibraphone: a pickup, then four phrases of running chord tones.
std::vector<std::uint8_t> dulcimer_part() {
    TrackBuilder track(7, 100);
    set_up(track, 15, no_pan);
    key_of_c_major(track);

    constexpr std::uint32_t end_tick = bar_tick(49) + 512;  // 75,776
    // Pickup on the last eighth of bar 34.
    track.note(bar_tick(35) - ticks_per_eighth, ticks_per_eighth, E5, dulcimer_level - 8);

    // Bars 35-38: Am F C G, ending open.
    play_phrase(track, 35,
                {{0, 3, A5},
                 {3, 1, C6},
                 {4, 2, E6},
                 {6, 2, C6},
                 {8, 3, A5},
                 {11, 1, C6},
                 {12, 2, F5},
                 {14, 2, A5},
                 {16, 3, G5},
                 {19, 1, C6},
                 {20, 2, E6},
                 {22, 2, D6},
                 {24, 2, D6},
                 {26, 4, G6}},
                dulcimer_level, Touch::detached);
    // Bars 39-42: Am F G Am, home.
    play_phrase(track, 39,
                {{0, 3, E6},
                 {3, 1, D6},
                 {4, 2, C6},
                 {6, 2, A5},
                 {8, 3, C6},
                 {11, 1, A5},
                 {12, 2, F5},
                 {14, 2, A5},
                 {16, 3, B5},
                 {19, 1, D6},
                 {20, 2, G5},
                 {22, 2, B5},
                 {24, 2, C6},
                 {26, 4, A5}},
                dulcimer_level, Touch::detached);
    // Bars 43-46: F G Em Am, from below.
    play_phrase(track, 43,
                {{0, 2, F5},
                 {2, 2, A5},
                 {4, 3, C6},
                 {7, 1, A5},
                 {8, 2, B5},
                 {10, 2, D6},
                 {12, 3, G6},
                 {15, 1, D6},
                 {16, 2, E6},
                 {18, 2, B5},
                 {20, 3, G5},
                 {23, 1, B5},
                 {24, 2, C6},
                 {26, 4, E6}},
                dulcimer_level + 2, Touch::detached);
    // Bars 47-49: Dm Em, and the last note on A over A minor.
    play_phrase(track, 47,
                {{0, 2, D6},
                 {2, 1, C6},
                 {3, 1, A5},
                 {4, 2, F5},
                 {6, 1, A5},
                 {7, 1, C6},
                 {8, 2, B5},
                 {10, 1, G5},
                 {11, 1, B5},
                 {12, 2, E6},
                 {14, 1, D6},
                 {15, 1, B5}},
                dulcimer_level + 2, Touch::detached);
    track.note(bar_tick(49), end_tick - bar_tick(49), A5, dulcimer_level);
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

// The note-ons in a finished track chunk.
std::size_t notes_in(const std::vector<std::uint8_t>& chunk) {
    std::size_t notes = 0;
    std::size_t at = 8;
    const auto skip_varlen = [&] {
        std::uint32_t value = 0;
        while (chunk.at(at) & 0x80) {
            value = (value << 7) | (chunk[at++] & 0x7F);
        }
        value = (value << 7) | chunk[at++];
        return value;
    };
    while (at < chunk.size()) {
        skip_varlen();
        const std::uint8_t status = chunk.at(at++);
        if (status == 0xFF) {
            ++at;
            at += skip_varlen();
        } else if ((status & 0xF0) == 0xC0) {
            at += 1;
        } else {
            notes += (status & 0xF0) == 0x90 ? 1 : 0;
            at += 2;
        }
    }
    return notes;
}

// The shape the file must keep: its size and each track's note count.
constexpr std::size_t file_bytes = 19'892;
constexpr std::array<std::size_t, 11> track_notes = {0, 122, 434, 806, 311, 259, 189, 58, 56, 0, 0};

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
    std::string faults;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        file.insert(file.end(), tracks[i].begin(), tracks[i].end());
        const std::size_t notes = notes_in(tracks[i]);
        if (notes != track_notes[i]) {
            faults += " track " + std::to_string(i) + " has " + std::to_string(notes) +
                      " notes, not " + std::to_string(track_notes[i]) + ";";
        }
    }
    if (file.size() != file_bytes) {
        faults += " the file has " + std::to_string(file.size()) + " bytes, not " +
                  std::to_string(file_bytes) + ";";
    }
    if (!faults.empty()) {
        throw std::logic_error("the song lost its shape:" + faults);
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
