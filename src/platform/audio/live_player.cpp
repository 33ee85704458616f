// The live player: the SDL audio device whose callback renders the song.
#include "platform/audio/live_player.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/audio/alsa_messages.h"
#include "platform/files/printable.h"

namespace luminax {

void AudioDeviceCloser::operator()(AudioDeviceId device) const {
    SDL_CloseAudioDevice(device.id);
}

// SDL calls this on its audio thread. It reads synth_ without a check because start_song sets it
// before opening the device, and stop closes the device before resetting it.
void LivePlayer::fill(void* userdata, Uint8* stream, int length_bytes) {
    auto* player = static_cast<LivePlayer*>(userdata);
    constexpr std::size_t frame_bytes = sizeof(float) * SongSynth::channel_count;
    const auto length = static_cast<std::size_t>(length_bytes);
    // A stereo float frame is 8 bytes, so a full buffer of 8192 bytes gives 1024 frames.
    const std::size_t frames = length / frame_bytes;
    // SDL hands out suitably aligned buffers of whole frames for AUDIO_F32SYS stereo.
    auto* samples = reinterpret_cast<float*>(stream);
    player->synth_->render(samples, frames);
    const int percent = player->volume_percent_.load(std::memory_order_relaxed);
    // At 50 percent the gain is 2500 / 10000 = 0.25; at 100 the samples stay as rendered. The
    // volume is read once, so one buffer has one gain.
    if (percent != 100) {
        // The square of the share, which sounds about even from step to step.
        const float gain = static_cast<float>(percent * percent) / 10000.0f;
        for (std::size_t i = 0; i < frames * SongSynth::channel_count; ++i) {
            samples[i] *= gain;
        }
    }
    // Bytes past the last whole frame are zeroed, so no leftover data is played; with whole frames
    // the count is 0.
    std::memset(stream + frames * frame_bytes, 0, length % frame_bytes);
}

LivePlayer::LivePlayer(SynthConfig config, std::string device, int volume)
    : config_(std::move(config)), device_name_(std::move(device)) {
    set_volume(volume);
    // Started in the body, when loaded_ and load_why_, declared after loader_, already exist. The
    // thread writes both without a lock, so they may be read only after a join.
    loader_ = std::thread([this] { loaded_ = LoadedSynth::load(config_, load_why_); });
}

LivePlayer::~LivePlayer() {
    // Still joinable when no song was ever started; destroying a joinable std::thread would
    // terminate the program.
    if (loader_.joinable()) {
        loader_.join();
    }
    stop();
}

std::unique_ptr<LoadedSynth> LivePlayer::take_loaded(std::string& why) {
    // Joinable also means that the background result has not been collected yet. After a failed
    // load the next call tries again from the start.
    if (loader_.joinable()) {
        loader_.join();
        if (!loaded_) {
            why = load_why_;
            return nullptr;
        }
        return std::move(loaded_);
    }
    // A second song: the first one's synthesizer went with it.
    return LoadedSynth::load(config_, why);
}

bool LivePlayer::start_song(std::vector<std::uint8_t> song, std::string& why) {
    stop();

    std::unique_ptr<LoadedSynth> loaded = take_loaded(why);
    if (!loaded) {
        return false;
    }
    synth_ = SongSynth::start(std::move(loaded), song, why);
    if (!synth_) {
        return false;
    }
    // No lock is needed here, as no device is open yet to call fill.
    synth_->set_tempo_factor(tempo_factor_.load());

    route_alsa_messages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no audio device: ") + SDL_GetError();
        // audio_subsystem_held_ is still false, so this frees the synthesizer without quitting a
        // subsystem that never started.
        stop();
        return false;
    }
    audio_subsystem_held_ = true;

    SDL_AudioSpec wanted{};
    wanted.freq = SongSynth::sample_rate_hz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = SongSynth::channel_count;
    wanted.samples = buffer_frames;
    wanted.callback = fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
        device_name_.empty() ? nullptr : device_name_.c_str(), 0, &wanted, &obtained, 0);
    if (device == 0) {
        // SDL's sentence ends in a full stop; ours goes on after it.
        std::string sdl_says = SDL_GetError();
        while (!sdl_says.empty() && sdl_says.back() == '.') {
            sdl_says.pop_back();
        }
        // SDL's sentence may name the device too.
        why = std::string("no audio device") +
              (device_name_.empty() ? "" : " named '" + shown_name(device_name_) + "'") + ": " +
              shown_name(sdl_says) +
              (device_name_.empty() ? "" : " (--audio-device help lists them)");
        stop();
        return false;
    }
    device_.reset(AudioDeviceId(device));
    if (config_.verbose) {
        const char* driver = SDL_GetCurrentAudioDriver();
        std::fprintf(stderr, "luminax: audio: %s, %d Hz, %d frames a buffer\n",
                     driver != nullptr ? driver : "?", obtained.freq, obtained.samples);
    }
    // SDL opens devices paused, so fill first runs after this call, with device_ already set.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void LivePlayer::stop() {
    device_.reset();
    synth_.reset();
    // SDL counts subsystem starts, so the flag keeps a repeated stop from undoing a start made
    // elsewhere.
    if (audio_subsystem_held_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_subsystem_held_ = false;
    }
}

void LivePlayer::set_paused(bool paused) {
    if (device_) {
        SDL_PauseAudioDevice(device_.get().id, paused ? 1 : 0);
    }
}

void LivePlayer::seek_to(std::uint64_t ns) {
    if (!device_ || !synth_) {
        return;
    }
    // The lock keeps fill out while the synthesizer swaps its MIDI player and refills the limiter.
    SDL_LockAudioDevice(device_.get().id);
    synth_->seek_to(ns);
    SDL_UnlockAudioDevice(device_.get().id);
}

int LivePlayer::song_tick() {
    if (!device_ || !synth_) {
        return -1;
    }
    SDL_LockAudioDevice(device_.get().id);
    const int tick = synth_->current_tick();
    SDL_UnlockAudioDevice(device_.get().id);
    return tick;
}

void LivePlayer::set_tempo(double factor) {
    // Stored even when nothing plays, so that start_song can apply it later.
    tempo_factor_.store(factor);
    if (!device_ || !synth_) {
        return;
    }
    SDL_LockAudioDevice(device_.get().id);
    synth_->set_tempo_factor(factor);
    SDL_UnlockAudioDevice(device_.get().id);
}

void LivePlayer::set_volume(int percent) {
    // Atomic, so fill picks it up at its next buffer without the device lock.
    volume_percent_.store(std::clamp(percent, 0, 100));
}

std::vector<std::string> LivePlayer::device_names() {
    std::vector<std::string> names;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return names;
    }
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) {
            names.emplace_back(name);
        }
    }
    // The names are copied into strings before SDL's audio goes down.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

bool LivePlayer::song_finished() const {
    // This follows the MIDI player, not the sound: last notes and reverb may still ring once it is
    // true.
    return device_ && synth_ && synth_->finished();
}

}  // namespace luminax
