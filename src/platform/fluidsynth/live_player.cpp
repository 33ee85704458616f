// The live player: the SDL audio device whose callback renders the song.
#include "platform/fluidsynth/live_player.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/common/alsa_messages.h"

namespace luminax {

namespace {

// Plays one song at a time through SDL. The constructor's thread loads the first synthesizer while
// the caller goes on; start_song waits for it, makes a SongSynth of it and opens a device whose
// callback pulls samples from that synth. The callback holds a bare pointer to the synth, so the
// device has to be closed before the synth goes, which is the order stop() keeps.
void SDLCALL fill_audio(void* userdata, Uint8* stream, int length_bytes) {
    auto* synth = static_cast<SongSynth*>(userdata);
    constexpr std::size_t frame_bytes = sizeof(float) * SongSynth::channel_count;
    const auto length = static_cast<std::size_t>(length_bytes);
    // SDL hands out suitably aligned buffers of whole frames for AUDIO_F32SYS stereo.
    synth->render(reinterpret_cast<float*>(stream), length / frame_bytes);
    // Silences a tail shorter than a frame: at 8 bytes a frame, 4100 bytes give 512 frames and 4
    // zeroed bytes.
    std::memset(stream + length / frame_bytes * frame_bytes, 0, length % frame_bytes);
}

}  // namespace

void AudioDeviceCloser::operator()(AudioDeviceId device) const {
    SDL_CloseAudioDevice(device.id);
}

LivePlayer::LivePlayer(SynthConfig config) : config_(std::move(config)) {
    // The thread writes loaded_ and load_why_ without a lock, so they may be read only after the
    // join.
    loader_ = std::thread([this] { loaded_ = LoadedSynth::load(config_, load_why_); });
}

LivePlayer::~LivePlayer() {
    // Still joinable when no song was ever started; destroying a joinable std::thread would end
    // the process.
    if (loader_.joinable()) {
        loader_.join();
    }
    stop();
}

std::unique_ptr<LoadedSynth> LivePlayer::take_loaded(std::string& why) {
    if (loader_.joinable()) {
        // The join also makes joinable() false, which sends later calls to the direct load below.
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

    route_alsa_messages(config_.verbose);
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
    // From here device_ owns the device, and resetting it closes it.
    device_.reset(AudioDeviceId(device));
    if (config_.verbose) {
        const char* driver = SDL_GetCurrentAudioDriver();
        std::fprintf(stderr, "luminax: audio: %s, %d Hz, %d frames a buffer\n",
                     driver != nullptr ? driver : "?", obtained.freq, obtained.samples);
    }
    // SDL opens a device paused; the callback runs only from here on.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void LivePlayer::stop() {
    // Closing waits for a running callback to return, so the synth can be freed next.
    device_.reset();
    synth_.reset();
    // SDL counts subsystem holds; the flag gives back just the one taken, however often stop() is
    // called.
    if (audio_subsystem_held_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_subsystem_held_ = false;
    }
}

bool LivePlayer::song_finished() const {
    // Without a device or a synth this is false, so a stopped player does not count as finished.
    return device_ && synth_ && synth_->finished();
}

}  // namespace luminax
