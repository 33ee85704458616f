// song_report SONG.mid [--soundfont PATH | --renders DIR | --write-parts DIR]
//
// Measures the song as a listener hears it: renders every part alone, and the whole mix, with
// the same offline synthesizer and settings as the video export, then prints per section the
// loudness of each part, the lead against everything else in its own band, the velocity
// spread, the mix's peak and the voices the synthesizer had to kill.
//
// Another synthesizer (the page's) is measured the same way from its own renders: --write-parts
// DIR writes each part alone as DIR/part-N.mid (N 1 to 8: the conductor track and that part);
// rendered elsewhere, DIR/song.wav (the whole song) and DIR/part-N.wav are then read by
// --renders DIR in place of the synthesizer's (48 kHz stereo WAV, 32-bit float or 16-bit).
// What only the synthesizer knows (voices at once and killed, the limiter's cut) is not shown.
//
// Per section and part, loudness is LUFS-like: K-weighted (the two 48 kHz filter stages of
// ITU-R BS.1770) mean square over the section, both channels summed, without gating. The lead
// check is the mean square level in 500 Hz to 4 kHz (fourth-order high- and low-pass), in dB.
//
// For the whole mix it then prints the EBU R128 figures (integrated loudness with BS.1770's
// gating, true peak 4 times oversampled, peak to loudness, loudness range), the limiter's
// deepest cut, the loss in mono, per section the gated loudness, the left/right correlation and
// the loss in mono, the grooves' octave bands against their whole sound, the loudness steps at
// the swarm's flash and at every bar line, the first onset on the credits' cut, the most voices
// at once, and from the notes: velocities at 127, the climax lead's highest note and the
// four-bar groups on the stock progressions.

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/song_synth.h"
#include "platform/pc/midi_file.h"
#include "song_form.h"

namespace {

using luminax::MidiFile;
using luminax::SongSynth;
using namespace song_form;

constexpr int rate = SongSynth::sample_rate_hz;
constexpr double frames_per_tick = rate * seconds_per_tick;  // 37.5
constexpr auto frames_per_bar = static_cast<std::size_t>(ticks_per_bar * frames_per_tick);
constexpr int part_count = 8;  // tracks 1 to 8 carry notes
constexpr double tail_seconds = 4.0;

constexpr std::array<const char*, part_count + 1> part_names = {
    "", "goblins", "bass", "drums", "brightness", "crystal", "pad", "vibraphone", "dulcimer"};

// --- rendering ---

// The synthesizer reports each voice it takes from a sounding note to start a new one in a
// debug message; the thread that renders counts them.
thread_local int killed_voices = 0;

void count_killed_voices(int level, const char* message, void* /*data*/) {
    if (level == FLUID_DBG && message != nullptr &&
        std::string_view(message).starts_with("Killing voice")) {
        ++killed_voices;
    }
}

struct Render {
    std::vector<float> samples;  // interleaved left/right
    int killed = 0;
    int most_voices = 0;          // the most sounding at once, looked at every 64 frames
    std::vector<int> bar_voices;  // the same per bar
    float lowest_gain = 1;        // the limiter's
    std::string error;
};

Render render(const std::vector<std::uint8_t>& song, const std::string& soundfont,
              std::size_t frames) {
    Render out;
    const auto synth = SongSynth::create({soundfont, false, 1}, song, out.error);
    if (!synth) {
        return out;
    }
    killed_voices = 0;
    out.samples.resize(frames * 2);
    constexpr std::size_t step = 64;
    for (std::size_t at = 0; at < frames; at += step) {
        synth->render(out.samples.data() + at * 2, std::min(step, frames - at));
        out.most_voices = std::max(out.most_voices, synth->active_voices());
        const std::size_t bar = at / frames_per_bar;
        out.bar_voices.resize(std::max(out.bar_voices.size(), bar + 1), 0);
        out.bar_voices[bar] = std::max(out.bar_voices[bar], synth->active_voices());
    }
    out.killed = killed_voices;
    out.lowest_gain = synth->limiter().lowest_gain();
    return out;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A render made elsewhere, as `frames` frames: cut after them or its tail filled up with
// silence (a part alone ends with its last note's decay); a cut-off file, or one that ends
// before `least_frames`, is refused. Only what the page writes and the usual converters give:
// 48 kHz stereo, 32-bit float or 16-bit integers.
Render read_render(const std::filesystem::path& path, std::size_t frames,
                   std::size_t least_frames) {
    Render out;
    const std::vector<std::uint8_t> file = read_bytes(path);
    const auto u16 = [&](std::size_t at) {
        return unsigned{file[at]} | unsigned{file[at + 1]} << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | std::uint32_t{u16(at + 2)} << 16; };
    if (file.empty()) {
        out.error = path.string() + ": no such file, or empty";
        return out;
    }
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        out.error = path.string() + ": not a WAV file";
        return out;
    }
    unsigned format = 0;
    unsigned bits = 0;
    bool stereo_48k = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t size = u32(at + 4);
        const std::size_t body = at + 8;
        const std::size_t end = std::min(file.size(), body + size);
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16 && end == body + size) {
            format = u16(body);
            stereo_48k = u16(body + 2) == 2 && u32(body + 4) == rate;
            bits = u16(body + 14);
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            const bool float32 = format == 3 && bits == 32;
            if (!stereo_48k || !(float32 || (format == 1 && bits == 16))) {
                out.error = path.string() + ": not 48 kHz stereo, 32-bit float or 16-bit";
                return out;
            }
            const std::size_t bytes = bits / 8;
            const std::size_t held_frames = (end - body) / bytes / 2;
            if (end != body + size) {
                out.error = path.string() + ": the WAV file is cut off";
                return out;
            }
            if (held_frames < least_frames) {
                char text[96];
                std::snprintf(text, sizeof text, ": %.1f s of sound, the song is %.1f s",
                              static_cast<double>(held_frames) / rate,
                              static_cast<double>(least_frames) / rate);
                out.error = path.string() + text;
                return out;
            }
            const std::size_t samples = 2 * std::min(held_frames, frames);
            out.samples.assign(2 * frames, 0.0f);
            for (std::size_t i = 0; i < samples; ++i) {
                const std::uint8_t* p = file.data() + body + i * bytes;
                if (float32) {
                    std::memcpy(&out.samples[i], p, sizeof(float));
                } else {
                    out.samples[i] =
                        static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) / 32768.0f;
                }
            }
            return out;
        }
        at = body + size + (size & 1);  // chunks are padded to even sizes
    }
    out.error = path.string() + ": no sound in the WAV file";
    return out;
}

// The file's chunks as they stand: the header and one chunk per track.
std::vector<std::vector<std::uint8_t>> split_chunks(const std::vector<std::uint8_t>& file) {
    std::vector<std::vector<std::uint8_t>> chunks;
    std::size_t at = 0;
    while (at + 8 <= file.size()) {
        const std::uint32_t length = std::uint32_t{file[at + 4]} << 24 |
                                     std::uint32_t{file[at + 5]} << 16 |
                                     std::uint32_t{file[at + 6]} << 8 | file[at + 7];
        const std::size_t end = std::min(file.size(), at + 8 + length);
        chunks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return chunks;
}

// The conductor track and one part: that part alone, timed as in the song.
std::vector<std::uint8_t> solo_song(const std::vector<std::vector<std::uint8_t>>& chunks,
                                    int track) {
    std::vector<std::uint8_t> file = chunks[0];
    file[10] = 0;
    file[11] = 2;  // two tracks
    for (const std::size_t i : {std::size_t{1}, static_cast<std::size_t>(track) + 1}) {
        file.insert(file.end(), chunks[i].begin(), chunks[i].end());
    }
    return file;
}

// --- filters ---

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

Biquad low_pass(double hz, double q = std::numbers::sqrt2 / 2) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

Biquad high_pass(double hz, double q = std::numbers::sqrt2 / 2) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// BS.1770 at 48 kHz: a high shelf for the head, then a high-pass near 38 Hz.
constexpr std::array<Biquad, 2> k_weighting = {{
    {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585},
    {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621},
}};

std::vector<float> filtered(const std::vector<float>& in, const std::vector<Biquad>& stages) {
    std::vector<float> out(in.size());
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<std::array<double, 4>> state(stages.size(), {0, 0, 0, 0});
        for (std::size_t i = static_cast<std::size_t>(channel); i < in.size(); i += 2) {
            double x = in[i];
            for (std::size_t s = 0; s < stages.size(); ++s) {
                const Biquad& f = stages[s];
                auto& z = state[s];  // x1 x2 y1 y2
                const double y = f.b0 * x + f.b1 * z[0] + f.b2 * z[1] - f.a1 * z[2] - f.a2 * z[3];
                z = {x, z[0], y, z[2]};
                x = y;
            }
            out[i] = static_cast<float>(x);
        }
    }
    return out;
}

double decibels(double mean_square) {
    return mean_square > 0 ? 10 * std::log10(mean_square) : -99.9;
}

// --- the notes ---

struct Note {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    int key = 0;
    int velocity = 0;
};

std::vector<Note> notes_of(const luminax::MidiTrack& track) {
    std::vector<Note> notes;
    std::map<int, std::size_t> sounding;
    for (const auto& e : track.events) {
        if (e.is_note_on()) {
            sounding[e.data[0]] = notes.size();
            notes.push_back({e.tick, e.tick, e.data[0], e.data[1]});
        } else if (e.is_note_off()) {
            const auto it = sounding.find(e.data[0]);
            if (it != sounding.end()) {
                notes[it->second].end = e.tick;
                sounding.erase(it);
            }
        }
    }
    return notes;
}

std::string drum_name(int key) {
    static const std::map<int, std::string> names = {
        {36, "kick"},      {37, "side stick"}, {38, "snare"},      {40, "e-snare"},
        {41, "floor tom"}, {42, "closed hat"}, {43, "floor tom2"}, {44, "pedal hat"},
        {45, "low tom"},   {46, "open hat"},   {47, "mid tom"},    {48, "hi-mid tom"},
        {49, "crash"},     {50, "high tom"},   {51, "ride"}};
    const auto it = names.find(key);
    return it != names.end() ? it->second : "key " + std::to_string(key);
}

std::string spread(const std::vector<int>& velocities) {
    if (velocities.empty()) {
        return "-";
    }
    const auto [low, high] = std::minmax_element(velocities.begin(), velocities.end());
    const std::set<int> levels(velocities.begin(), velocities.end());
    char text[64];
    std::snprintf(text, sizeof text, "%3d-%3d (%zu levels)", *low, *high, levels.size());
    return text;
}

// --- EBU R128: BS.1770 loudness with its gating, and the loudness range of EBU Tech 3342 ---

double lufs(double summed_mean_square) {
    return -0.691 + decibels(summed_mean_square);
}

// The K-weighted power (both channels' mean squares summed) of each block of `window` frames,
// one every `hop` frames, from frame `from` to frame `to`.
std::vector<double> block_powers(const std::vector<float>& kw, std::size_t from, std::size_t to,
                                 std::size_t window, std::size_t hop) {
    std::vector<double> powers;
    for (std::size_t start = from; start + window <= to; start += hop) {
        double sum = 0;
        for (std::size_t i = 2 * start; i < 2 * (start + window); ++i) {
            sum += double{kw[i]} * kw[i];
        }
        powers.push_back(sum / static_cast<double>(window));
    }
    return powers;
}

double mean_power_above(const std::vector<double>& powers, double gate_lufs) {
    double sum = 0;
    std::size_t count = 0;
    for (const double p : powers) {
        if (lufs(p) > gate_lufs) {
            sum += p;
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : 0;
}

// Integrated loudness: 400 ms blocks overlapping by 75 %, gated at -70 LUFS and then at 10 LU
// under the loudness of what passed the first gate.
double integrated_lufs(const std::vector<float>& kw, std::size_t from, std::size_t to) {
    const auto powers = block_powers(kw, from, to, rate * 4 / 10, rate / 10);
    const double relative_gate = lufs(mean_power_above(powers, -70)) - 10;
    return lufs(mean_power_above(powers, std::max(-70.0, relative_gate)));
}

// Loudness range: the spread from the 10th to the 95th percentile of the short-term (3 s)
// loudness, gated at -70 LUFS and at 20 LU under the loudness of what passed that.
double loudness_range(const std::vector<float>& kw) {
    const auto powers = block_powers(kw, 0, kw.size() / 2, rate * 3, rate / 10);
    const double gate = std::max(-70.0, lufs(mean_power_above(powers, -70)) - 20);
    std::vector<double> levels;
    for (const double p : powers) {
        if (lufs(p) > gate) {
            levels.push_back(lufs(p));
        }
    }
    if (levels.empty()) {
        return 0;
    }
    std::sort(levels.begin(), levels.end());
    const auto at = [&](double share) {
        return levels[static_cast<std::size_t>(share * static_cast<double>(levels.size() - 1) +
                                               0.5)];
    };
    return at(0.95) - at(0.10);
}

// Loudness of frames `from` to `to`, ungated.
double span_lufs(const std::vector<float>& kw, std::size_t from, std::size_t to) {
    double sum = 0;
    to = std::min(to, kw.size() / 2);
    for (std::size_t i = 2 * from; i < 2 * to; ++i) {
        sum += double{kw[i]} * kw[i];
    }
    return lufs(to > from ? sum / static_cast<double>(to - from) : 0);
}

// Left against right, -1 (opposite) to +1 (the same).
double correlation(const std::vector<float>& stereo, std::size_t from, std::size_t to) {
    double lr = 0, ll = 0, rr = 0;
    for (std::size_t f = from; f < to && 2 * f + 1 < stereo.size(); ++f) {
        const double l = stereo[2 * f];
        const double r = stereo[2 * f + 1];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 1;
}

// Both channels replaced by their mean: the song on one speaker.
std::vector<float> folded_to_mono(const std::vector<float>& stereo) {
    std::vector<float> mono(stereo.size());
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
        mono[i] = mono[i + 1] = 0.5f * (stereo[i] + stereo[i + 1]);
    }
    return mono;
}

std::string key_name(int key) {
    static constexpr std::array<const char*, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                          "F#", "G",  "G#", "A",  "A#", "B"};
    return names[static_cast<std::size_t>(key % 12)] + std::to_string(key / 12 - 1);
}

bool in_section(const SectionSpan& s, std::uint32_t tick) {
    return tick >= s.first_bar * ticks_per_bar && tick < (s.first_bar + s.bars) * ticks_per_bar;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* usage =
        "usage: song_report SONG.mid [--soundfont PATH | --renders DIR | --write-parts DIR]\n";
    std::string song_path;
    std::string soundfont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    std::filesystem::path renders;
    std::filesystem::path parts_out;
    int choices = 0;  // of the three ways to run
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--soundfont" && i + 1 < argc) {
            ++choices;
            soundfont = argv[++i];
        } else if (arg == "--renders" && i + 1 < argc) {
            ++choices;
            renders = argv[++i];
        } else if (arg == "--write-parts" && i + 1 < argc) {
            ++choices;
            parts_out = argv[++i];
        } else if (song_path.empty() && !arg.starts_with("-")) {
            song_path = arg;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (song_path.empty() || choices > 1) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::vector<std::uint8_t> song = read_bytes(song_path);
    std::string error;
    const auto parsed = luminax::parse_midi_file(song, error);
    if (!parsed || parsed->tracks.size() < part_count + 1) {
        std::fprintf(stderr, "song_report: %s: %s\n", song_path.c_str(),
                     parsed ? "too few tracks" : error.c_str());
        return 1;
    }
    const MidiFile& file = *parsed;
    const auto chunks = split_chunks(song);
    const auto part_file = [](const std::filesystem::path& dir, int track, const char* type) {
        return dir / ("part-" + std::to_string(track) + type);
    };
    if (!parts_out.empty()) {
        for (int t = 1; t <= part_count; ++t) {
            const std::vector<std::uint8_t> part = solo_song(chunks, t);
            const auto path = part_file(parts_out, t, ".mid");
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(part.data()),
                      static_cast<std::streamsize>(part.size()));
            if (!out.flush()) {
                std::fprintf(stderr, "song_report: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }

    const double song_seconds = luminax::song_length_ticks(file) * seconds_per_tick;
    const auto frames = static_cast<std::size_t>((song_seconds + tail_seconds) * rate);
    const auto song_frames = static_cast<std::size_t>(song_seconds * rate);

    Render mix;
    std::array<Render, part_count + 1> solos;
    if (!renders.empty()) {
        mix = read_render(renders / "song.wav", frames, song_frames);
        for (int t = 1; t <= part_count; ++t) {
            solos[static_cast<std::size_t>(t)] =
                read_render(part_file(renders, t, ".wav"), frames, 0);
        }
    } else {
        // The whole mix first, alone, so that its killed voices are its own.
        mix = render(song, soundfont, 1);
        if (!mix.error.empty()) {
            std::fprintf(stderr, "song_report: %s\n", mix.error.c_str());
            return 1;
        }
        fluid_set_log_function(FLUID_DBG, count_killed_voices, nullptr);
        mix = render(song, soundfont, frames);

        std::vector<std::thread> workers;
        for (int worker = 0; worker < 4; ++worker) {
            workers.emplace_back([&, worker] {
                for (int t = 1 + worker; t <= part_count; t += 4) {
                    solos[static_cast<std::size_t>(t)] =
                        render(solo_song(chunks, t), soundfont, frames);
                }
            });
        }
        for (auto& w : workers) {
            w.join();
        }
    }
    if (!mix.error.empty()) {
        std::fprintf(stderr, "song_report: %s\n", mix.error.c_str());
        return 1;
    }
    int solo_kills = 0;
    for (int t = 1; t <= part_count; ++t) {
        if (!solos[static_cast<std::size_t>(t)].error.empty()) {
            std::fprintf(stderr, "song_report: track %d: %s\n", t,
                         solos[static_cast<std::size_t>(t)].error.c_str());
            return 1;
        }
        solo_kills += solos[static_cast<std::size_t>(t)].killed;
    }

    // Per bar (the last bar takes the tail): K-weighted and band mean squares of each part.
    const std::size_t bars = static_cast<std::size_t>(bar_count);
    const auto bar_of = [&](std::size_t frame) {
        return std::min(frame / frames_per_bar, bars - 1);
    };
    const std::vector<Biquad> band = {high_pass(500), high_pass(500), low_pass(4000),
                                      low_pass(4000)};
    const std::vector<Biquad> k(k_weighting.begin(), k_weighting.end());
    std::vector<std::vector<float>> band_signal(part_count + 1);
    std::vector<std::vector<double>> k_sum(part_count + 1, std::vector<double>(bars, 0));
    std::vector<std::vector<double>> band_sum(part_count + 1, std::vector<double>(bars, 0));
    std::vector<double> bar_frames(bars, 0);
    for (std::size_t f = 0; f < frames; ++f) {
        bar_frames[bar_of(f)] += 1;
    }
    for (int t = 1; t <= part_count; ++t) {
        auto& raw = solos[static_cast<std::size_t>(t)].samples;
        const auto kw = filtered(raw, k);
        band_signal[static_cast<std::size_t>(t)] = filtered(raw, band);
        for (std::size_t i = 0; i < kw.size(); ++i) {
            const std::size_t b = bar_of(i / 2);
            k_sum[static_cast<std::size_t>(t)][b] += double{kw[i]} * kw[i];
            const double x = band_signal[static_cast<std::size_t>(t)][i];
            band_sum[static_cast<std::size_t>(t)][b] += x * x;
        }
        raw.clear();
        raw.shrink_to_fit();
    }
    // Everything but one part together, in the band, per bar.
    std::vector<std::vector<double>> rest_band(part_count + 1, std::vector<double>(bars, 0));
    for (const int lead : {crystal_track, vibraphone_track, dulcimer_track}) {
        for (std::size_t i = 0; i < frames * 2; ++i) {
            double x = 0;
            for (int t = 1; t <= part_count; ++t) {
                if (t != lead) {
                    x += band_signal[static_cast<std::size_t>(t)][i];
                }
            }
            rest_band[static_cast<std::size_t>(lead)][bar_of(i / 2)] += x * x;
        }
    }
    const auto mix_k = filtered(mix.samples, k);
    // The mix's brightness: its top (4-20 kHz) against its bottom (20-250 Hz).
    const auto mix_top = filtered(mix.samples, {high_pass(4000), high_pass(4000)});
    const auto mix_bottom =
        filtered(mix.samples, {high_pass(20), high_pass(20), low_pass(250), low_pass(250)});

    std::vector<std::vector<Note>> notes(part_count + 1);
    for (int t = 1; t <= part_count; ++t) {
        notes[static_cast<std::size_t>(t)] = notes_of(file.tracks[static_cast<std::size_t>(t)]);
    }
    // Ticks of a bar during which a part sounds.
    const auto sounding_ticks = [&](int track, int bar) {
        std::uint32_t ticks = 0;
        const std::uint32_t from = static_cast<std::uint32_t>(bar) * ticks_per_bar;
        const std::uint32_t to = from + ticks_per_bar;
        for (const Note& n : notes[static_cast<std::size_t>(track)]) {
            const std::uint32_t a = std::max(n.start, from);
            const std::uint32_t b = std::min(n.end, to);
            if (a < b) {
                ticks += b - a;  // overlaps of a chord count more than once, which is harmless
            }
        }
        return ticks;
    };

    if (renders.empty()) {
        std::printf("Song %s: %.1f s; rendered with %s at %d Hz, %.0f s of tail\n",
                    song_path.c_str(), song_seconds, soundfont.c_str(), rate, tail_seconds);
    } else {
        std::printf("Song %s: %.1f s; its renders read from %s, %.0f s of tail\n",
                    song_path.c_str(), song_seconds, renders.c_str(), tail_seconds);
    }
    std::printf("Loudness: LUFS-like (K-weighted mean square, ungated). Band: 500 Hz-4 kHz, dB.\n");

    float mix_peak = 0;
    std::size_t clipped = 0;
    for (const float x : mix.samples) {
        mix_peak = std::max(mix_peak, std::fabs(x));
        clipped += std::fabs(x) >= 1.0f ? 1 : 0;
    }

    int lead_bars_all = 0;
    int lead_bars_within = 0;
    for (const SectionSpan& s : form) {
        const auto first = static_cast<std::size_t>(s.first_bar);
        const std::size_t last = s.section == Section::last_chord
                                     ? bars
                                     : static_cast<std::size_t>(s.first_bar + s.bars);
        double section_frames = 0;
        for (std::size_t b = first; b < last; ++b) {
            section_frames += bar_frames[b];
        }
        const double start_s = s.first_bar * ticks_per_bar * seconds_per_tick;
        std::printf("\n== %s: bars %d-%d, from %.1f s\n", std::string(s.name).c_str(), s.first_bar,
                    s.first_bar + s.bars - 1, start_s);

        float peak = 0;
        double mix_ms = 0;
        double top_ms = 0;
        double bottom_ms = 0;
        for (std::size_t i = first * frames_per_bar * 2;
             i < std::min(last * frames_per_bar * 2, mix.samples.size()); ++i) {
            peak = std::max(peak, std::fabs(mix.samples[i]));
            mix_ms += double{mix_k[i]} * mix_k[i];
            top_ms += double{mix_top[i]} * mix_top[i];
            bottom_ms += double{mix_bottom[i]} * mix_bottom[i];
        }
        std::printf("  mix %.1f LUFS, peak %.1f dBFS, 4-20 kHz %+.1f dB against 20-250 Hz\n",
                    -0.691 + decibels(mix_ms / section_frames),
                    20 * std::log10(std::max(peak, 1e-9f)), decibels(top_ms) - decibels(bottom_ms));

        std::printf("  %-11s %7s %8s  %s\n", "part", "LUFS", "band dB", "velocities");
        std::array<double, part_count + 1> lufs{};
        for (int t = 1; t <= part_count; ++t) {
            double k_ms = 0;
            double b_ms = 0;
            for (std::size_t b = first; b < last; ++b) {
                k_ms += k_sum[static_cast<std::size_t>(t)][b];
                b_ms += band_sum[static_cast<std::size_t>(t)][b];
            }
            lufs[static_cast<std::size_t>(t)] = -0.691 + decibels(k_ms / section_frames);
            std::vector<int> velocities;
            for (const Note& n : notes[static_cast<std::size_t>(t)]) {
                if (in_section(s, n.start)) {
                    velocities.push_back(n.velocity);
                }
            }
            if (velocities.empty() && k_ms / section_frames < 1e-12) {
                continue;  // silent here
            }
            std::printf("  %-11s %7.1f %8.1f  %s\n", part_names[static_cast<std::size_t>(t)],
                        lufs[static_cast<std::size_t>(t)], decibels(b_ms / section_frames),
                        spread(velocities).c_str());
        }
        if (lufs[bass_track] > -90) {
            std::printf("  bass %.1f LUFS against drums %.1f: %s\n", lufs[bass_track],
                        lufs[drum_track],
                        lufs[bass_track] <= lufs[drum_track] ? "bass not louder" : "BASS LOUDER");
        }

        // Drum voices: velocity levels, hats on and off the beat, snare against kick.
        std::map<int, std::vector<int>> by_key;
        std::vector<int> on_beat_hats;
        std::vector<int> off_beat_hats;
        for (const Note& n : notes[drum_track]) {
            if (!in_section(s, n.start)) {
                continue;
            }
            by_key[n.key].push_back(n.velocity);
            if (n.key == 42 || n.key == 44 || n.key == 46 || n.key == 51) {
                (n.start % ticks_per_quarter == 0 ? on_beat_hats : off_beat_hats)
                    .push_back(n.velocity);
            }
        }
        for (const auto& [key, velocities] : by_key) {
            std::printf("    %-11s %3zu hits  %s\n", drum_name(key).c_str(), velocities.size(),
                        spread(velocities).c_str());
        }
        const auto mean = [](const std::vector<int>& v) {
            double sum = 0;
            for (const int x : v) {
                sum += x;
            }
            return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
        };
        if (!on_beat_hats.empty() || !off_beat_hats.empty()) {
            std::printf("    hats and ride on the beat %.0f, off the beat %.0f (mean velocity)\n",
                        mean(on_beat_hats), mean(off_beat_hats));
        }
        // A ghost note is a snare at most half as hard as the section's hardest.
        const auto& snares = by_key[38];
        if (!snares.empty()) {
            const int hardest = *std::max_element(snares.begin(), snares.end());
            std::vector<int> struck;
            for (const int v : snares) {
                if (2 * v > hardest) {
                    struck.push_back(v);
                }
            }
            std::printf(
                "    snare %.0f (%zu ghost notes besides) against kick %.0f (mean velocity)\n",
                mean(struck), snares.size() - struck.size(), mean(by_key[36]));
        }

        // The lead against all the other parts, over the bars where it sounds most of the bar.
        if (s.lead_track != no_lead) {
            const auto lead = static_cast<std::size_t>(s.lead_track);
            double lead_ms = 0;
            double rest_ms = 0;
            double worst = 0;
            int lead_bars = 0;
            std::string by_bar;
            for (std::size_t b = first; b < last && b < static_cast<std::size_t>(bar_count); ++b) {
                if (sounding_ticks(s.lead_track, static_cast<int>(b)) < ticks_per_bar / 2) {
                    continue;
                }
                ++lead_bars;
                lead_ms += band_sum[lead][b];
                rest_ms += rest_band[lead][b];
                const double d = decibels(band_sum[lead][b]) - decibels(rest_band[lead][b]);
                char text[16];
                std::snprintf(text, sizeof text, " %+.1f", d);
                by_bar += text;
                ++lead_bars_all;
                lead_bars_within += std::fabs(d) <= 3.0 ? 1 : 0;
                if (std::fabs(d) > std::fabs(worst)) {
                    worst = d;
                }
            }
            if (lead_bars > 0) {
                const double d = decibels(lead_ms) - decibels(rest_ms);
                std::printf(
                    "  lead %s in %d bars: %+.1f dB against the rest in the band "
                    "(bar by bar worst %+.1f): %s\n",
                    part_names[lead], lead_bars, d, worst,
                    std::fabs(d) <= 3.0 && std::fabs(worst) <= 3.0 ? "within 3 dB"
                                                                   : "OUTSIDE 3 dB");
                std::printf("    bar by bar:%s\n", by_bar.c_str());
            }
        }
    }

    std::printf("\nWhole mix: peak %.2f dBFS, %zu samples clipped (|x| >= 1)\n",
                20 * std::log10(std::max(mix_peak, 1e-9f)), clipped);
    if (renders.empty()) {
        std::printf("Voices killed for lack of polyphony: %d in the mix, %d in the parts alone\n",
                    mix.killed, solo_kills);
        std::printf(
            "Most voices at once: %d in the mix (a stock FluidSynth has 256); over 224 in bars",
            mix.most_voices);
        for (std::size_t b = 0; b < mix.bar_voices.size(); ++b) {
            if (mix.bar_voices[b] > 224) {
                std::printf(" %zu (%d)", b, mix.bar_voices[b]);
            }
        }
        std::printf("\n  the parts alone, most at once (and in the mix's busiest bar):");
        for (int t = 1; t <= part_count; ++t) {
            const auto& solo = solos[static_cast<std::size_t>(t)];
            const auto busiest = static_cast<std::size_t>(
                std::max_element(mix.bar_voices.begin(), mix.bar_voices.end()) -
                mix.bar_voices.begin());
            std::printf(" %s %d (%d in bar %zu)", part_names[static_cast<std::size_t>(t)],
                        solo.most_voices,
                        busiest < solo.bar_voices.size() ? solo.bar_voices[busiest] : 0, busiest);
        }
        std::printf("\n");
    }

    // --- EBU R128 ---
    const std::size_t all_frames = mix.samples.size() / 2;
    const double integrated = integrated_lufs(mix_k, 0, all_frames);
    luminax::TruePeakDetector detector;
    float true_peak = 0;
    for (std::size_t f = 0; f < all_frames; ++f) {
        true_peak = std::max(true_peak, detector.push(mix.samples[2 * f], mix.samples[2 * f + 1]));
    }
    const double true_peak_db = 20 * std::log10(std::max(true_peak, 1e-9f));
    const auto mono_k = filtered(folded_to_mono(mix.samples), k);
    const double mono = integrated_lufs(mono_k, 0, all_frames);
    std::printf("\nEBU R128 (BS.1770 gating, true peak 4x oversampled):\n");
    std::printf(
        "  integrated %.1f LUFS, true peak %.2f dBTP, peak to loudness %.1f dB, "
        "loudness range %.1f LU\n",
        integrated, true_peak_db, true_peak_db - integrated, loudness_range(mix_k));
    if (renders.empty()) {
        std::printf("  the limiter's deepest cut %.2f dB; ", 20 * std::log10(mix.lowest_gain));
    } else {
        std::printf("  ");
    }
    std::printf("in mono %.1f LUFS (%.1f LU lost)\n", mono, integrated - mono);

    std::printf("  the lead within 3 dB of the rest (500 Hz-4 kHz) in %d of %d bars\n",
                lead_bars_within, lead_bars_all);

    std::array<double, form.size()> section_lufs{};
    std::printf("  %-11s %9s %12s %10s\n", "section", "LUFS", "correlation", "mono loss");
    for (std::size_t i = 0; i < form.size(); ++i) {
        const SectionSpan& s = form[i];
        const std::size_t from = static_cast<std::size_t>(s.first_bar) * frames_per_bar;
        const std::size_t to =
            s.section == Section::last_chord
                ? all_frames
                : static_cast<std::size_t>(s.first_bar + s.bars) * frames_per_bar;
        section_lufs[i] = integrated_lufs(mix_k, from, to);
        std::printf("  %-11s %9.1f %+12.2f %10.1f\n", std::string(s.name).c_str(), section_lufs[i],
                    correlation(mix.samples, from, to),
                    section_lufs[i] - integrated_lufs(mono_k, from, to));
    }
    const auto section_index = [](Section section) {
        for (std::size_t i = 0; i < form.size(); ++i) {
            if (form[i].section == section) {
                return i;
            }
        }
        return std::size_t{0};
    };
    const double climax = section_lufs[section_index(Section::climax)];
    std::printf("  under the climax: intro %.1f LU, breakdown %.1f LU\n",
                climax - section_lufs[section_index(Section::intro)],
                climax - section_lufs[section_index(Section::breakdown)]);

    // Octave bands of the grooves against their whole sound.
    std::printf("\nOctave bands against the whole, dB:\n  %-9s", "section");
    constexpr std::array<double, 10> centres = {31.5, 63,   125,  250,  500,
                                                1000, 2000, 4000, 8000, 16000};
    for (const double c : centres) {
        std::printf(" %6.0f", c);
    }
    std::printf("\n");
    std::vector<std::vector<float>> octaves;
    for (const double c : centres) {
        const double low = c / std::numbers::sqrt2;
        const double high = c * std::numbers::sqrt2;
        // Fourth-order Butterworth edges, 3 dB down where two octaves meet, so that the
        // octaves add up to the whole.
        constexpr double q1 = 0.5412;
        constexpr double q2 = 1.3066;
        octaves.push_back(filtered(mix.samples, {high_pass(low, q1), high_pass(low, q2),
                                                 low_pass(high, q1), low_pass(high, q2)}));
    }
    for (const Section groove : {Section::groove_a, Section::groove_b}) {
        const SectionSpan& s = form[section_index(groove)];
        const std::size_t from = 2 * static_cast<std::size_t>(s.first_bar) * frames_per_bar;
        const std::size_t to = 2 * static_cast<std::size_t>(s.first_bar + s.bars) * frames_per_bar;
        double whole = 0;
        for (std::size_t i = from; i < to; ++i) {
            whole += double{mix.samples[i]} * mix.samples[i];
        }
        std::printf("  %-9s", std::string(s.name).c_str());
        for (const auto& band_samples : octaves) {
            double sum = 0;
            for (std::size_t i = from; i < to; ++i) {
                sum += double{band_samples[i]} * band_samples[i];
            }
            std::printf(" %+6.1f", decibels(sum) - decibels(whole));
        }
        std::printf("\n");
    }

    // The cuts: the swarm's flash, where the groove drops, and the credits.
    const auto frame_at = [](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    constexpr double flash_s = 13.21;
    constexpr double beat_s = 0.3;
    constexpr double bar_s = 1.2;
    std::printf("\nThe swarm's flash at %.2f s: %+.1f LU over the beat, %+.1f LU over the bar\n",
                flash_s,
                span_lufs(mix_k, frame_at(flash_s), frame_at(flash_s + beat_s)) -
                    span_lufs(mix_k, frame_at(flash_s - beat_s), frame_at(flash_s)),
                span_lufs(mix_k, frame_at(flash_s), frame_at(flash_s + bar_s)) -
                    span_lufs(mix_k, frame_at(flash_s - bar_s), frame_at(flash_s)));
    struct BarLine {
        int bar = 0;
        double step = 0;
    };
    std::vector<BarLine> lines;
    for (int b = 1; b < bar_count; ++b) {
        const auto start = static_cast<std::size_t>(b) * frames_per_bar;
        lines.push_back({b, span_lufs(mix_k, start, start + frames_per_bar) -
                                span_lufs(mix_k, start - frames_per_bar, start)});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const BarLine& a, const BarLine& b) {
        return std::fabs(a.step) > std::fabs(b.step);
    });
    std::printf("  bar lines by the size of their step (of %zu):", lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i < 5 || lines[i].bar == form[section_index(Section::groove_a)].first_bar) {
            std::printf(" %zu. bar %d %+.1f LU;", i + 1, lines[i].bar, lines[i].step);
        }
    }
    std::printf("\n");

    // The credits' cut: the first onset after the stop, where the sound above 1 kHz (5 ms
    // windows, 1 ms apart) jumps 9 dB or more over the least of the 30 ms before it, to within
    // 15 dB of its level in the beats before the stop.
    constexpr double credits_s = 61.05;
    const double stop_s = stop_tick * seconds_per_tick;
    const auto treble = filtered(mix.samples, {high_pass(1000), high_pass(1000)});
    const auto window_power = [&](std::size_t from) {
        double sum = 0;
        for (std::size_t i = 2 * from; i < 2 * (from + rate / 200) && i < treble.size(); ++i) {
            sum += double{treble[i]} * treble[i];
        }
        return sum;
    };
    double band_level = 0;
    for (std::size_t f = frame_at(stop_s - 0.9); f < frame_at(stop_s); f += rate / 200) {
        band_level += window_power(f) / (0.9 * 200);
    }
    std::vector<double> envelope;
    const std::size_t search_from = frame_at(stop_s + 0.03);
    for (std::size_t f = search_from; f < frame_at(credits_s + 0.5); f += rate / 1000) {
        envelope.push_back(window_power(f));
    }
    double onset_s = -1;
    for (std::size_t i = 30; i < envelope.size() && onset_s < 0; ++i) {
        const double least =
            *std::min_element(envelope.begin() + static_cast<std::ptrdiff_t>(i - 30),
                              envelope.begin() + static_cast<std::ptrdiff_t>(i));
        if (envelope[i] > 8 * least && envelope[i] > band_level * 0.03) {
            // The window that first holds the attack ends just after it.
            onset_s =
                static_cast<double>(search_from) / rate + static_cast<double>(i) / 1000 + 0.005;
        }
    }
    std::printf(
        "The credits at %.2f s: the stop from %.2f s, the first onset after it at %.3f s "
        "(%+.0f ms)\n",
        credits_s, stop_s, onset_s, (onset_s - credits_s) * 1000);

    // The notes: velocities at the top, the harmony and the lead's reach.
    int full_velocity = 0;
    for (int t = 1; t <= part_count; ++t) {
        for (const Note& n : notes[static_cast<std::size_t>(t)]) {
            full_velocity += n.velocity == 127 ? 1 : 0;
        }
    }
    int climax_top = 0;
    const SectionSpan& climax_span = form[section_index(Section::climax)];
    for (const Note& n : notes[static_cast<std::size_t>(climax_span.lead_track)]) {
        if (in_section(climax_span, n.start)) {
            climax_top = std::max(climax_top, n.key);
        }
    }
    // The chord of each bar, from the pad's notes struck in it (or still sounding).
    std::vector<std::string> chords(bars);
    for (std::size_t b = 0; b < bars; ++b) {
        const std::uint32_t from = static_cast<std::uint32_t>(b) * ticks_per_bar;
        std::set<int> classes;
        for (const Note& n : notes[pad_track]) {
            if (n.start <= from + ticks_per_quarter && n.end > from + ticks_per_quarter) {
                classes.insert(n.key % 12);
            }
        }
        for (int root = 0; root < 12 && classes.size() == 3; ++root) {
            static constexpr std::array<const char*, 12> names = {
                "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
            const auto has = [&](int step) { return classes.count((root + step) % 12) > 0; };
            if (has(0) && has(7) && (has(3) || has(4))) {
                chords[b] =
                    std::string(names[static_cast<std::size_t>(root)]) + (has(3) ? "m" : "");
            }
        }
    }
    int groups = 0;
    int stock = 0;
    for (const SectionSpan& s : form) {
        for (int g = s.first_bar; g + 4 <= s.first_bar + s.bars; g += 4) {
            ++groups;
            std::string run;
            for (int b = g; b < g + 4; ++b) {
                run += chords[static_cast<std::size_t>(b)] + " ";
            }
            stock += run == "Am F C G " || run == "Am F G Am " ? 1 : 0;
        }
    }
    std::string cadence;
    for (int b = bar_count - 4; b < bar_count; ++b) {
        cadence += " " + chords[static_cast<std::size_t>(b)];
    }
    std::printf("\nNotes at velocity 127: %d. The climax's lead climbs to %s.\n", full_velocity,
                key_name(climax_top).c_str());
    std::printf("Four-bar groups on Am F C G or Am F G Am: %d of %d. The last bars:%s\n", stock,
                groups, cadence.c_str());
    return 0;
}
