// One song played by FluidSynth into a float buffer, for the window and the video export.
//
// A SongSynth holds a synthesizer with a General MIDI SoundFont and a MIDI file player that
// has the song, and nothing else: no audio driver and no timer thread. The player is driven
// by the synthesizer's sample clock, so the song moves on exactly as far as render() has
// produced samples. The window calls render() from its audio callback; the export calls it
// in step with its virtual clock, as fast as it likes.
//
// What leaves render() has passed a peak limiter (PeakLimiter), the same in every path: the
// synthesizer's gain sets the song's loudness, and the limiter takes off the few peaks that
// would pass the ceiling between the samples.
//
// FluidSynth's own messages are routed through one function for the whole process: silent,
// unless the SongSynth created last asked for verbose output, then on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/peak_limiter.h"
#include "platform/pc/midi_file.h"

namespace luminax {

struct SynthConfig {
    std::string soundfont;  // --soundfont PATH, empty for the search in soundfont.h
    bool verbose = false;   // FluidSynth's messages and the SoundFont used, on stderr
    // Threads FluidSynth may render voices on. One keeps all rendering on the caller's
    // thread (the window's audio callback); an offline render may use more to keep ahead.
    int cpu_cores = 1;
    // The song the synthesizer will most likely be given (ours): the samples of its
    // instruments are read in while the SoundFont loads, so that starting it reads nothing.
    std::span<const std::uint8_t> expected_song = {};
};

struct FluidHandles;

// A synthesizer with its SoundFont loaded, ready for a song. Only the samples of the
// instruments a song uses are read into memory (FluidSynth's dynamic sample loading), and
// they stay there until the synthesizer goes: each is held on a spare MIDI channel, so that
// the song's own program changes never read the file while the sound is rendered.
class LoadedSynth {
public:
    // Loads the first SoundFont that loads (soundfont.h) and the samples of the expected
    // song. nullptr, with a one-line reason and what to do in `why`, when none loads.
    static std::unique_ptr<LoadedSynth> load(const SynthConfig& config, std::string& why);

    ~LoadedSynth();
    LoadedSynth(const LoadedSynth&) = delete;
    LoadedSynth& operator=(const LoadedSynth&) = delete;

private:
    friend class SongSynth;
    LoadedSynth(std::unique_ptr<FluidHandles> fluid, std::string soundfont_path, int soundfont_id);

    std::unique_ptr<FluidHandles> fluid_;
    std::string soundfont_path_;
    int soundfont_id_ = 0;
};

class SongSynth {
public:
    static constexpr int sample_rate_hz = limiter_sample_rate_hz;
    static constexpr int channel_count = 2;

    // Loads a SoundFont and hands the song to the player, which starts at the first sample
    // rendered. Returns nullptr, with a one-line reason and what to do in `why`, when no
    // SoundFont loads or the synthesizer does not accept the song.
    static std::unique_ptr<SongSynth> create(const SynthConfig& config,
                                             std::span<const std::uint8_t> song, std::string& why);
    // The same on a synthesizer loaded before; quick when the song is the expected one.
    static std::unique_ptr<SongSynth> start(std::unique_ptr<LoadedSynth> loaded,
                                            std::span<const std::uint8_t> song, std::string& why);

    ~SongSynth();
    SongSynth(const SongSynth&) = delete;
    SongSynth& operator=(const SongSynth&) = delete;

    // Writes the next `frames` frames as interleaved left/right floats, nominally within
    // -1..1, reverb and chorus included. After the song's end: its decay, then silence.
    void render(float* interleaved, std::size_t frames);
    // The voices sounding now; for the thread that renders.
    int active_voices() const;
    const PeakLimiter& limiter() const { return limiter_; }

    // The player has gone through the whole song once (notes may still be dying away).
    // Safe to ask from another thread than the one that renders.
    bool finished() const;

    // The player's position in MIDI ticks (ahead of what render() hands out by the limiter's
    // delay, 1.5 ms); for the thread that renders.
    int current_tick() const;
    // Moves the player to `ns` after the song's start, cutting off what sounds; the song
    // goes on from there at the next render (also after it had finished). For the thread
    // that renders, or with it held off.
    void seek_to(std::uint64_t ns);
    // The MIDI tick `ns` after the start, through the song's tempo changes.
    std::uint32_t tick_at_ns(std::uint64_t ns) const;
    // Plays the song `factor` times as fast from the next render on (0.25: a quarter of its
    // tempo), seeks included; the notes keep their pitch, for it is the MIDI player's tempo
    // that changes, not the sound. `ns` of seek_to and tick_at_ns stay song time. For the
    // thread that renders, or with it held off.
    void set_tempo_factor(double factor);
    std::uint64_t rendered_frames() const { return rendered_frames_; }
    const std::string& soundfont_path() const { return soundfont_path_; }

private:
    SongSynth(std::unique_ptr<FluidHandles> fluid, std::string soundfont_path);
    // The synthesizer's own frames, the primed one first.
    void render_synth(float* interleaved, std::size_t frames);
    // Feeds the limiter its look-ahead, so that what render() hands out is not delayed.
    void fill_limiter();

    std::unique_ptr<FluidHandles> fluid_;
    std::string soundfont_path_;
    // The player reads the song at its first step, so create() renders one frame to see
    // whether it was accepted; render() hands that frame out first.
    float primed_frame_[channel_count] = {0.0f, 0.0f};
    bool primed_frame_pending_ = false;
    std::uint64_t rendered_frames_ = 0;
    PeakLimiter limiter_{song_ceiling};
    TempoMap tempo_;  // none until the song has been read
    // The song as read, for seeks; the part a seek plays from, kept while the player has it.
    std::optional<MidiFile> song_file_;
    std::vector<std::uint8_t> seek_song_;
    int tick_offset_ = 0;  // the song's tick at the start of what the player plays
    double tempo_factor_ = 1.0;
};

// The synthesizer's settings as one JSON object, for the page's synthesizer: FluidSynth's
// settings by name, the limiter's ceiling, and the levels of the SoundFont named
// `soundfont_file` (its file name; none for a SoundFont the song needs no levels for).
std::string synth_settings_json(const std::string& soundfont_file);

// The song from `tick` on as a file of its own (see SongSynth::seek_to).
std::vector<std::uint8_t> song_from_tick(const MidiFile& file, std::uint32_t tick);

}  // namespace luminax
