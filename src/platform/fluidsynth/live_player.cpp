// The live player: the SDL audio device whose callback renders the song.
#include "platform/fluidsynth/live_player.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace luminax {

namespace {

void SDLCALL fill_audio(void* userdata, Uint8* stream, int length_bytes) {
    auto* synth = static_cast<SongSynth*>(userdata);
    constexpr std::size_t frame_bytes = sizeof(float) * SongSynth::channel_count;
    const auto length = static_cast<std::size_t>(length_bytes);
    // SDL hands out suitably aligned buffers of whole frames for AUDIO_F32SYS stereo.
    synth->render(reinterpret_cast<float*>(stream), length / frame_bytes);
    std::memset(stream + length / frame_bytes * frame_bytes, 0, length % frame_bytes);
}

}  // namespace

void AudioDeviceCloser::operator()(AudioDeviceId device) const {
    SDL_CloseAudioDevice(device.id);
}

LivePlayer::LivePlayer(SynthConfig config) : config_(std::move(config)) {}

LivePlayer::~LivePlayer() {
    stop();
}

bool LivePlayer::start_song(std::vector<std::uint8_t> song, std::string& why) {
    stop();

    synth_ = SongSynth::create(config_, song, why);
    if (!synth_) {
        return false;
    }

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no audio device: ") + SDL_GetError();
        stop();
        return false;
    }
    audio_subsystem_held_ = true;

    SDL_AudioSpec wanted{};
    wanted.freq = SongSynth::sample_rate_hz;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = SongSynth::channel_count;
    wanted.samples = buffer_frames;
    wanted.callback = fill_audio;
    wanted.userdata = synth_.get();
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        why = std::string("no audio device: ") + SDL_GetError();
        stop();
        return false;
    }
    device_.reset(AudioDeviceId(device));
    if (config_.verbose) {
        const char* driver = SDL_GetCurrentAudioDriver();
        std::fprintf(stderr, "luminax: audio: %s, %d Hz, %d frames a buffer\n",
                     driver != nullptr ? driver : "?", obtained.freq, obtained.samples);
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void LivePlayer::stop() {
    device_.reset();
    synth_.reset();
    if (audio_subsystem_held_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_subsystem_held_ = false;
    }
}

bool LivePlayer::song_finished() const {
    return device_ && synth_ && synth_->finished();
}

}  // namespace luminax
