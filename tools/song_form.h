// The song's form: its sections, the bars they span and the part that leads in each. Shared
// by the generator that composes the song and the tool that measures it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace song_form {

constexpr std::uint32_t ticks_per_quarter = 384;
constexpr std::uint32_t ticks_per_bar = 4 * ticks_per_quarter;
constexpr double seconds_per_tick = 0.3 / ticks_per_quarter;  // 200 quarter notes a minute

enum class Section { intro, lift, groove_a, groove_b, climax, breakdown, finale, last_chord };

// Tracks by their number in the file.
constexpr int goblins_track = 1, bass_track = 2, drum_track = 3, brightness_track = 4,
              crystal_track = 5, pad_track = 6, vibraphone_track = 7, dulcimer_track = 8;
constexpr int no_lead = 0;

struct SectionSpan {
    Section section = Section::intro;
    std::string_view name;
    int first_bar = 0;
    int bars = 0;
    int lead_track = no_lead;  // the part that carries the tune here
};

// The sections start on the picture's cuts: the swarm at bar 11, the four tiles at 27, the
// lit swarm at 35; the band stops on the last beat of bar 50 and comes back an eighth later,
// with the credits.
constexpr std::array<SectionSpan, 8> form = {{
    {Section::intro, "intro", 0, 8, vibraphone_track},
    {Section::lift, "lift", 8, 3, no_lead},
    {Section::groove_a, "groove A", 11, 16, vibraphone_track},
    {Section::groove_b, "groove B", 27, 8, vibraphone_track},
    {Section::climax, "climax", 35, 16, dulcimer_track},
    {Section::breakdown, "breakdown", 51, 8, crystal_track},
    {Section::finale, "finale", 59, 7, crystal_track},
    {Section::last_chord, "last chord", 66, 1, crystal_track},
}};

constexpr int bar_count = 67;

// Where the band stops before the credits: beat four of bar 50, for an eighth; the credits
// come on the and of four (61.05 s), and the breakdown with them, ahead of its first bar.
constexpr std::uint32_t stop_tick = 50 * ticks_per_bar + 3 * ticks_per_quarter;
constexpr std::uint32_t credits_tick = stop_tick + ticks_per_quarter / 2;

}  // namespace song_form
