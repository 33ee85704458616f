// FluidSynth set up for one song, rendered on the caller's clock.
#include "platform/audio/song_synth.h"
#include "platform/outputs/library_messages.h"

#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/audio/soundfont.h"
#include "platform/files/printable.h"
#include "platform/pc/midi_file.h"

namespace luminax {

struct SettingsDeleter {
    void operator()(fluid_settings_t* settings) const { delete_fluid_settings(settings); }
};
struct SynthDeleter {
    void operator()(fluid_synth_t* synth) const { delete_fluid_synth(synth); }
};
struct PlayerDeleter {
    void operator()(fluid_player_t* player) const { delete_fluid_player(player); }
};

// Declared in this order so that the player goes first and the settings last.
struct FluidHandles {
    std::unique_ptr<fluid_settings_t, SettingsDeleter> settings;
    std::unique_ptr<fluid_synth_t, SynthDeleter> synth;
    std::unique_ptr<fluid_player_t, PlayerDeleter> player;
};

namespace {

// FluidSynth reports why a load failed only through its log; the last error is kept so that
// our one-line reasons can repeat it.
std::mutex last_error_mutex;
std::string last_error;

void log_message(int level, const char* message, void* /*data*/) {
    if (level <= FLUID_ERR) {
        const std::lock_guard<std::mutex> lock(last_error_mutex);
        last_error = message != nullptr ? message : "";
    }
    library_message("fluidsynth", message);
}

// The SoundFont loader's own library (libinstpatch) reports through GLib's log: its
// warnings go the same way as FluidSynth's.
void glib_message(const gchar* domain, GLogLevelFlags /*level*/, const gchar* message,
                  gpointer /*data*/) {
    library_message(domain != nullptr ? domain : "glib", message);
}

GLogWriterOutput glib_record(GLogLevelFlags level, const GLogField* fields, gsize count,
                             gpointer data) {
    const gchar* domain = nullptr;
    const gchar* message = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0) {
            domain = static_cast<const gchar*>(fields[i].value);
        } else if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
            message = static_cast<const gchar*>(fields[i].value);
        }
    }
    glib_message(domain, level, message, data);
    return G_LOG_WRITER_HANDLED;
}

void route_fluid_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
            fluid_set_log_function(level, log_message, nullptr);
        }
        g_log_set_default_handler(glib_message, nullptr);
        g_log_set_writer_func(glib_record, nullptr, nullptr);
    });
}

void clear_last_error() {
    const std::lock_guard<std::mutex> lock(last_error_mutex);
    last_error.clear();
}

// ": <FluidSynth's last error>", or `fallback` when it said nothing.
std::string take_last_error(const char* fallback) {
    const std::lock_guard<std::mutex> lock(last_error_mutex);
    std::string reason = last_error.empty() ? std::string(fallback) : std::move(last_error);
    last_error.clear();
    return reason;
}

// Every setting whose default has changed between FluidSynth versions, or that matters for
// offline rendering, is set here. The reverb and chorus values are those of 2.x, which the
// songs were balanced with.
constexpr int song_channels = 16;
// Channels beyond the song's, each holding one instrument the song uses.
constexpr std::size_t spare_channels = 48;

struct NumberSetting {
    const char* name;
    double value;
};
struct IntegerSetting {
    const char* name;
    int value;
};
constexpr NumberSetting number_settings[] = {
    {"synth.sample-rate", static_cast<double>(SongSynth::sample_rate_hz)},
    {"synth.gain", 1.3},
    {"synth.reverb.room-size", 0.2},
    {"synth.reverb.damp", 0.0},
    {"synth.reverb.width", 0.3},
    {"synth.reverb.level", 0.9},
    // FluidSynth's chorus sends its left and right voices in opposite phase: much of it
    // cancels when the song is heard in mono (one speaker), so it stays a touch.
    {"synth.chorus.level", 0.35},
    {"synth.chorus.speed", 0.3},
    {"synth.chorus.depth", 8.0},
};
constexpr IntegerSetting integer_settings[] = {
    {"synth.reverb.active", 1},
    {"synth.chorus.active", 1},
    {"synth.chorus.nr", 3},
    // FluidSynth's default, which the song keeps within so that it plays whole in any
    // stock FluidSynth.
    {"synth.polyphony", 256},
    {"synth.audio-channels", 1},
    // Channels 16 to 63 hold the instruments of the song (see hold_song_instruments).
    {"synth.midi-channels", song_channels + static_cast<int>(spare_channels)},
    // Locking a 140 MB SoundFont in memory fails under the usual limits and only warns.
    {"synth.lock-memory", 0},
    // Only the samples of the instruments in use are read; see hold_song_instruments for
    // why that never happens inside the audio callback.
    {"synth.dynamic-sample-loading", 1},
    // A reset at the song's end would cut off the notes still sounding and the reverb.
    {"player.reset-synth", 0},
};

// Where a SoundFont's instruments stand apart from those the song was balanced with
// (FluidR3_GM), the song's channels are brought back by so many decibels, and the whole by
// its own gain, by the SoundFont file's name.
struct ChannelLevel {
    int channel;
    double decibels;
};
struct SoundFontLevels {
    const char* file_name;
    double gain_decibels;
    std::array<ChannelLevel, 3> channels;
};
constexpr SoundFontLevels soundfont_levels[] = {
    // Its vibraphone stands 11 dB over the rest; the crystal and the dulcimer 3 dB.
    {"TimGM6mb.sf2", 0.6, {{{6, -11.0}, {4, -3.0}, {7, -2.5}}}},
};

void apply_soundfont_levels(fluid_synth_t* synth, const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    for (const SoundFontLevels& levels : soundfont_levels) {
        if (name != levels.file_name) {
            continue;
        }
        fluid_synth_set_gain(synth, static_cast<float>(fluid_synth_get_gain(synth) *
                                                       std::pow(10.0, levels.gain_decibels / 20)));
        for (const ChannelLevel& level : levels.channels) {
            // Attenuation in centibels, added to every voice of the channel.
            fluid_synth_set_gen(synth, level.channel, GEN_ATTENUATION,
                                static_cast<float>(-10 * level.decibels));
        }
    }
}

bool apply_settings(fluid_settings_t* settings, int cpu_cores, std::string& why) {
    for (const NumberSetting& setting : number_settings) {
        if (fluid_settings_setnum(settings, setting.name, setting.value) != FLUID_OK) {
            why = std::string("FluidSynth does not accept the setting ") + setting.name;
            return false;
        }
    }
    for (const IntegerSetting& setting : integer_settings) {
        if (fluid_settings_setint(settings, setting.name, setting.value) != FLUID_OK) {
            why = std::string("FluidSynth does not accept the setting ") + setting.name;
            return false;
        }
    }
    if (fluid_settings_setint(settings, "synth.cpu-cores", std::max(1, cpu_cores)) != FLUID_OK) {
        why = "FluidSynth does not accept the setting synth.cpu-cores";
        return false;
    }
    // The player follows the synthesizer's sample clock, never the wall clock.
    if (fluid_settings_setstr(settings, "player.timing-source", "sample") != FLUID_OK) {
        why = "FluidSynth does not accept the setting player.timing-source";
        return false;
    }
    return true;
}

bool file_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Loads the first candidate that FluidSynth accepts and returns its path and id; empty, with
// `why` set, when none does. No channel gets an instrument yet: the default one everywhere
// would read the samples of an instrument the song may never play.
std::string load_soundfont(fluid_synth_t* synth, const SynthConfig& config, int& id,
                           std::string& why) {
    const std::vector<SoundFontCandidate> candidates = soundfont_candidates(config.soundfont);
    if (candidates.empty()) {
        why = no_soundfont_advice();
        return {};
    }

    std::string last_failure;
    for (const SoundFontCandidate& candidate : candidates) {
        std::string reason;
        if (!file_exists(candidate.path)) {
            reason = "no such file";
        } else if (!fluid_is_soundfont(candidate.path.c_str())) {
            // Checked first: handed to every loader, a stranger file gets assertion noise
            // from the DLS loader on stderr.
            reason = "not an SF2/SF3 SoundFont";
        } else {
            clear_last_error();
            id = fluid_synth_sfload(synth, candidate.path.c_str(), 0);
            if (id != FLUID_FAILED) {
                if (config.verbose) {
                    std::fprintf(stderr, "luminax: SoundFont: %s\n",
                                 shown_name(candidate.path).c_str());
                }
                return candidate.path;
            }
            reason = take_last_error("not a SoundFont");
        }

        if (candidate.origin == "--soundfont") {
            why = "cannot load the SoundFont " + shown_name(candidate.path) +
                  " given by --soundfont: " + reason;
            return {};
        }
        if (config.verbose) {
            std::fprintf(stderr, "luminax: SoundFont %s (from %s) not loaded: %s\n",
                         shown_name(candidate.path).c_str(), candidate.origin.c_str(),
                         reason.c_str());
        }
        last_failure = shown_name(candidate.path) + ": " + reason;
    }

    why = "no SoundFont would load (last tried " + last_failure +
          "); install one with 'sudo apt-get install fluid-soundfont-gm' or pass --soundfont "
          "PATH";
    return {};
}

// Gives each channel the song plays on the instrument it starts with (its first bank select
// and program change before its first note, or General MIDI's default: program 0, and the
// standard drum kit on channel 9), and holds every instrument the song selects at any time on
// a spare channel of its own (16 and up). A spare channel never plays; it only keeps the
// instrument's samples in memory, so that the song's program changes, which unselect an
// instrument before they select the next, never make FluidSynth drop samples and read them
// again while the sound is rendered.
void hold_song_instruments(fluid_synth_t* synth, int soundfont_id,
                           std::span<const std::uint8_t> song) {
    std::string ignored;
    const std::optional<MidiFile> file = parse_midi_file(song, ignored);
    if (!file) {
        return;  // the player will refuse it
    }
    constexpr int drum_channel = 9;
    constexpr int drum_bank = 128;
    struct Channel {
        bool plays = false;
        bool started = false;  // a note came: later changes are not the starting instrument
        int bank = 0;
        int start_bank = 0;
        int start_program = 0;
    };
    Channel channels[song_channels];
    channels[drum_channel].bank = drum_bank;
    channels[drum_channel].start_bank = drum_bank;
    std::vector<std::pair<int, int>> instruments;  // bank, program
    const auto hold = [&instruments](int bank, int program) {
        if (std::find(instruments.begin(), instruments.end(), std::pair{bank, program}) ==
            instruments.end()) {
            instruments.emplace_back(bank, program);
        }
    };
    for (const MidiTrack& track : file->tracks) {
        for (const MidiEvent& event : track.events) {
            if (!event.is_channel_message()) {
                continue;
            }
            Channel& channel = channels[event.channel()];
            if (event.is_note_on()) {
                channel.plays = true;
                channel.started = true;
            } else if (event.kind() == 0xC0 && event.data.size() == 1) {
                if (!channel.started) {
                    channel.start_bank = channel.bank;
                    channel.start_program = event.data[0];
                } else {
                    hold(channel.bank, event.data[0]);
                }
            } else if (event.kind() == 0xB0 && event.data.size() == 2 && event.data[0] == 0 &&
                       event.channel() != drum_channel) {
                channel.bank = event.data[1];
            }
        }
    }
    for (int number = 0; number < song_channels; ++number) {
        const Channel& channel = channels[number];
        if (channel.plays) {
            fluid_synth_program_select(synth, number, soundfont_id, channel.start_bank,
                                       channel.start_program);
            hold(channel.start_bank, channel.start_program);
        }
    }
    for (std::size_t i = 0; i < instruments.size() && i < spare_channels; ++i) {
        fluid_synth_program_select(synth, static_cast<int>(song_channels + i), soundfont_id,
                                   instruments[i].first, instruments[i].second);
    }
}

}  // namespace

std::string synth_settings_json(const std::string& soundfont_file) {
    std::string json = "{\n  \"settings\": {";
    char text[160];
    const char* separator = "\n";
    for (const NumberSetting& setting : number_settings) {
        std::snprintf(text, sizeof text, "%s    \"%s\": %.6g", separator, setting.name,
                      setting.value);
        json += text;
        separator = ",\n";
    }
    for (const IntegerSetting& setting : integer_settings) {
        std::snprintf(text, sizeof text, "%s    \"%s\": %d", separator, setting.name,
                      setting.value);
        json += text;
    }
    std::snprintf(text, sizeof text, "\n  },\n  \"ceiling\": %.6g,\n  \"soundfont\": \"%s\"",
                  static_cast<double>(song_ceiling), soundfont_file.c_str());
    json += text;
    double gain_decibels = 0;
    std::string channels;
    for (const SoundFontLevels& levels : soundfont_levels) {
        if (soundfont_file == levels.file_name) {
            gain_decibels = levels.gain_decibels;
            for (const ChannelLevel& level : levels.channels) {
                std::snprintf(text, sizeof text, "%s[%d, %.6g]", channels.empty() ? "" : ", ",
                              level.channel, level.decibels);
                channels += text;
            }
        }
    }
    std::snprintf(text, sizeof text, ",\n  \"gain_decibels\": %.6g,\n", gain_decibels);
    json += text;
    json += "  \"channel_decibels\": [" + channels + "]\n}\n";
    return json;
}

LoadedSynth::LoadedSynth(std::unique_ptr<FluidHandles> fluid, std::string soundfont_path,
                         int soundfont_id)
    : fluid_(std::move(fluid)),
      soundfont_path_(std::move(soundfont_path)),
      soundfont_id_(soundfont_id) {}

LoadedSynth::~LoadedSynth() = default;

std::unique_ptr<LoadedSynth> LoadedSynth::load(const SynthConfig& config, std::string& why) {
    route_fluid_log();

    auto fluid = std::make_unique<FluidHandles>();
    fluid->settings.reset(new_fluid_settings());
    if (!fluid->settings) {
        why = "cannot create the FluidSynth settings";
        return nullptr;
    }
    if (!apply_settings(fluid->settings.get(), config.cpu_cores, why)) {
        return nullptr;
    }

    clear_last_error();
    fluid->synth.reset(new_fluid_synth(fluid->settings.get()));
    if (!fluid->synth) {
        why = "cannot create the synthesizer: " + take_last_error("FluidSynth gave no reason");
        return nullptr;
    }

    int soundfont_id = 0;
    std::string soundfont_path = load_soundfont(fluid->synth.get(), config, soundfont_id, why);
    if (soundfont_path.empty()) {
        return nullptr;
    }
    apply_soundfont_levels(fluid->synth.get(), soundfont_path);
    if (!config.expected_song.empty()) {
        hold_song_instruments(fluid->synth.get(), soundfont_id, config.expected_song);
    }
    return std::unique_ptr<LoadedSynth>(
        new LoadedSynth(std::move(fluid), std::move(soundfont_path), soundfont_id));
}

std::unique_ptr<SongSynth> SongSynth::create(const SynthConfig& config,
                                             std::span<const std::uint8_t> song, std::string& why) {
    std::unique_ptr<LoadedSynth> loaded = LoadedSynth::load(config, why);
    if (!loaded) {
        return nullptr;
    }
    return start(std::move(loaded), song, why);
}

std::unique_ptr<SongSynth> SongSynth::start(std::unique_ptr<LoadedSynth> loaded,
                                            std::span<const std::uint8_t> song, std::string& why) {
    std::unique_ptr<FluidHandles> fluid = std::move(loaded->fluid_);
    std::string soundfont_path = std::move(loaded->soundfont_path_);
    // Nothing is read again for an instrument that the expected song holds already.
    hold_song_instruments(fluid->synth.get(), loaded->soundfont_id_, song);
    loaded.reset();

    fluid->player.reset(new_fluid_player(fluid->synth.get()));
    if (!fluid->player) {
        why = "cannot create the MIDI player: " + take_last_error("FluidSynth gave no reason");
        return nullptr;
    }
    // One pass through the playlist, then silence.
    fluid_player_set_loop(fluid->player.get(), 1);

    clear_last_error();
    if (song.empty() ||
        fluid_player_add_mem(fluid->player.get(), song.data(), song.size()) != FLUID_OK ||
        fluid_player_play(fluid->player.get()) != FLUID_OK) {
        why = "the synthesizer rejected the song: " + take_last_error("no song data");
        return nullptr;
    }

    std::unique_ptr<SongSynth> synth(new SongSynth(std::move(fluid), std::move(soundfont_path)));
    std::string parse_error;
    synth->song_file_ = parse_midi_file(song, parse_error);
    if (const std::optional<MidiFile>& file = synth->song_file_) {
        synth->tempo_ = tempo_map_of(*file);
    }
    // The player parses the song at its first step and, when that fails, is done at once.
    fluid_synth_write_float(synth->fluid_->synth.get(), 1, synth->primed_frame_, 0, 2,
                            synth->primed_frame_, 1, 2);
    synth->primed_frame_pending_ = true;
    if (fluid_player_get_status(synth->fluid_->player.get()) == FLUID_PLAYER_DONE) {
        why =
            "the synthesizer rejected the song: " + take_last_error("FluidSynth could not read it");
        return nullptr;
    }
    synth->fill_limiter();
    return synth;
}

SongSynth::SongSynth(std::unique_ptr<FluidHandles> fluid, std::string soundfont_path)
    : fluid_(std::move(fluid)), soundfont_path_(std::move(soundfont_path)) {}

SongSynth::~SongSynth() = default;

void SongSynth::render_synth(float* interleaved, std::size_t frames) {
    if (frames == 0) {
        return;
    }
    if (primed_frame_pending_) {
        std::copy(primed_frame_, primed_frame_ + channel_count, interleaved);
        primed_frame_pending_ = false;
        interleaved += channel_count;
        --frames;
    }

    constexpr std::size_t max_chunk_frames = 1u << 20;
    while (frames > 0) {
        const std::size_t chunk_frames = std::min(frames, max_chunk_frames);
        if (fluid_synth_write_float(fluid_->synth.get(), static_cast<int>(chunk_frames),
                                    interleaved, 0, channel_count, interleaved, 1,
                                    channel_count) != FLUID_OK) {
            std::fill(interleaved, interleaved + chunk_frames * channel_count, 0.0f);
        }
        interleaved += chunk_frames * channel_count;
        frames -= chunk_frames;
    }
}

void SongSynth::fill_limiter() {
    limiter_.reset();
    std::array<float, PeakLimiter::delay_frames * channel_count> ahead{};
    render_synth(ahead.data(), PeakLimiter::delay_frames);
    limiter_.process(ahead.data(), PeakLimiter::delay_frames);
}

void SongSynth::render(float* interleaved, std::size_t frames) {
    rendered_frames_ += frames;
    render_synth(interleaved, frames);
    limiter_.process(interleaved, frames);
}

int SongSynth::active_voices() const {
    return fluid_synth_get_active_voice_count(fluid_->synth.get());
}

bool SongSynth::finished() const {
    return !fluid_->player || fluid_player_get_status(fluid_->player.get()) == FLUID_PLAYER_DONE;
}

int SongSynth::current_tick() const {
    if (!fluid_->player) {
        return -1;
    }
    return tick_offset_ + fluid_player_get_current_tick(fluid_->player.get());
}

std::uint32_t SongSynth::tick_at_ns(std::uint64_t ns) const {
    return tempo_.tick_at_ns(ns);
}

// The song from `tick` on as a file of its own: what sets the scene before it (programs,
// controllers, tempo) at its start, the notes before it left out, everything after it moved
// up. This is what a seek of the MIDI player does; the player's own seek writes past its
// per-channel state once the synthesizer has more than 16 channels (ours holds the song's
// instruments on spare ones), so the song is handed over afresh instead.
std::vector<std::uint8_t> song_from_tick(const MidiFile& file, std::uint32_t tick) {
    MidiFile part;
    part.format = file.format;
    part.division = file.division;
    for (const MidiTrack& track : file.tracks) {
        MidiTrack& moved = part.tracks.emplace_back();
        for (const MidiEvent& event : track.events) {
            if (event.tick < tick) {
                const std::uint8_t kind = event.kind();
                if (event.is_channel_message() && (kind == 0x80 || kind == 0x90 || kind == 0xa0)) {
                    continue;  // a note before the target does not sound
                }
                moved.events.push_back(event);
                moved.events.back().tick = 0;
                continue;
            }
            moved.events.push_back(event);
            moved.events.back().tick = event.tick - tick;
        }
        moved.length_ticks = track.length_ticks > tick ? track.length_ticks - tick : 0;
    }
    return write_midi_file(part);
}

void SongSynth::set_tempo_factor(double factor) {
    tempo_factor_ = factor;
    if (fluid_->player) {
        // The file's own tempo changes go on applying, each multiplied by the factor.
        fluid_player_set_tempo(fluid_->player.get(), FLUID_PLAYER_TEMPO_INTERNAL, factor);
    }
}

void SongSynth::seek_to(std::uint64_t ns) {
    fluid_synth_all_sounds_off(fluid_->synth.get(), -1);
    primed_frame_pending_ = false;
    if (!song_file_) {
        return;
    }
    const std::uint32_t tick = tick_at_ns(ns);
    seek_song_ = song_from_tick(*song_file_, tick);
    fluid_->player.reset(new_fluid_player(fluid_->synth.get()));
    if (!fluid_->player) {
        return;
    }
    fluid_player_set_loop(fluid_->player.get(), 1);
    if (fluid_player_add_mem(fluid_->player.get(), seek_song_.data(), seek_song_.size()) ==
            FLUID_OK &&
        fluid_player_play(fluid_->player.get()) == FLUID_OK) {
        tick_offset_ = static_cast<int>(tick);
        set_tempo_factor(tempo_factor_);
    }
    fill_limiter();
}

}  // namespace luminax
