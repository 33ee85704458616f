// The song heard through the sound card: a SongSynth behind an SDL audio device.
//
// The SoundFont starts loading on a thread of its own as soon as the player is made, at the
// program's start, so that the intro's launch of the player does not wait for it. start_song
// takes the loaded synthesizer, opens the default audio device at 48 kHz in stereo floats
// and lets SDL's audio thread pull samples from the synthesizer. The song plays once, then
// the device goes on playing silence until stop(). The device is always closed (which waits
// for a running callback) before the synthesizer it reads from is deleted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/song_synth.h"
#include "platform/pc/resident_player.h"

namespace luminax {

// An SDL audio device id (SDL_AudioDeviceID) in the shape std::unique_ptr wants of a
// handle: id 0 means none.
struct AudioDeviceId {
    std::uint32_t id = 0;
    AudioDeviceId() = default;
    AudioDeviceId(std::nullptr_t) {}
    explicit AudioDeviceId(std::uint32_t device) : id(device) {}
    explicit operator bool() const { return id != 0; }
    friend bool operator==(AudioDeviceId, AudioDeviceId) = default;
};
struct AudioDeviceCloser {
    using pointer = AudioDeviceId;
    // Closing waits for a callback that is running and keeps any other from starting.
    void operator()(AudioDeviceId device) const;
};
using AudioDevice = std::unique_ptr<AudioDeviceId, AudioDeviceCloser>;

class LivePlayer : public LiveSongSink {
public:
    static constexpr int buffer_frames = 1024;

    // Starts loading the SoundFont at once. `device` names SDL's output device (empty: the
    // default); `volume` is 0 to 100.
    explicit LivePlayer(SynthConfig config, std::string device = {}, int volume = 100);
    ~LivePlayer() override;
    LivePlayer(const LivePlayer&) = delete;
    LivePlayer& operator=(const LivePlayer&) = delete;

    // Replaces any song playing before. False, with the reason, when no SoundFont loads, the
    // synthesizer does not accept the song or no audio device opens.
    bool start_song(std::vector<std::uint8_t> song, std::string& why) override;

    // Ends the sound and releases the device and the synthesizer. Safe to call repeatedly.
    void stop() override;
    void set_paused(bool paused) override;
    void seek_to(std::uint64_t ns) override;
    void set_volume(int percent) override;
    int song_tick() override;
    void set_tempo(double factor) override;

    // SDL's names of the output devices (SDL's audio is brought up and down for it).
    static std::vector<std::string> device_names();

    bool playing() const { return static_cast<bool>(device_); }
    // The song has been played through; false when nothing plays.
    bool song_finished() const;

private:
    static void fill(void* userdata, std::uint8_t* stream, int length_bytes);
    // The synthesizer loaded in the background, or loaded now when that one is used up.
    std::unique_ptr<LoadedSynth> take_loaded(std::string& why);

    SynthConfig config_;
    std::string device_name_;
    std::atomic<int> volume_percent_{100};
    std::thread loader_;
    std::unique_ptr<LoadedSynth> loaded_;
    std::string load_why_;
    bool audio_subsystem_held_ = false;
    std::unique_ptr<SongSynth> synth_;
    std::atomic<double> tempo_factor_{1.0};  // for the song started next too
    AudioDevice device_;
};

}  // namespace luminax
