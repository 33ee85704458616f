// The page's entry points into the intro: the headless run that returns its frame log, the
// live run that the page starts after a click and that returns when the intro has ended, and
// the player's controls, timeline, session and on-screen messages. The live run is the one
// player (player/player.h) on the page's clock: each wait hands the thread back to the browser,
// and the page's calls come in between.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "platform/outputs/frame_log.h"
#include "platform/overlay/on_screen_message.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/session_file.h"
#include "platform/player/player.h"
#include "platform/player/player_keys.h"
#include "platform/web/page_query.h"
#include "platform/web/page_screen.h"

// The page's side (web/site/page.js): a hand-over of a picture, a seek that has reached its
// target, and the synthesizer that plays the song, which resolves once the SoundFont is loaded
// or has failed, and pauses, moves and sets its volume as the player asks.
EM_JS(void, js_frame_ready, (double presentation, double retrace), {
    if (Module.luminaxFrameReady)
        Module.luminaxFrameReady(presentation, retrace);
});
EM_JS(void, js_went_live, (double retrace), {
    if (Module.luminaxWentLive)
        Module.luminaxWentLive(retrace);
});
EM_ASYNC_JS(int, js_start_song, (const std::uint8_t* data, int size), {
    if (!Module.luminaxStartSong)
        return 0;
    try {
        return (await Module.luminaxStartSong(HEAPU8.slice(data, data + size))) ? 1 : 0;
    } catch (e) {
        console.error("luminax: the synthesizer failed:", e);
        return 0;
    }
});
EM_JS(void, js_song_paused, (int paused), {
    if (Module.luminaxSongPaused)
        Module.luminaxSongPaused(paused);
});
EM_JS(void, js_song_seek, (double ms), {
    if (Module.luminaxSongSeek)
        Module.luminaxSongSeek(ms);
});
EM_JS(void, js_song_volume, (int percent), {
    if (Module.luminaxSongVolume)
        Module.luminaxSongVolume(percent);
});

namespace luminax {

namespace {

class FrameLogText : public FrameObserver {
public:
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& /*palette*/) override {
        text += frame_log_line(presentation, retrace, screen_crc(screen));
        text += '\n';
    }
    void on_rewind(std::uint64_t kept) override {
        std::size_t at = 0;
        for (std::uint64_t line = 0; line < kept && at < text.size(); ++line) {
            at = text.find('\n', at) + 1;
        }
        text.resize(at);
    }
    void on_end(std::uint64_t retrace, const std::uint8_t* /*screen*/,
                const Palette6& /*palette*/) override {
        text += frame_log_end_line(retrace);
        text += '\n';
    }
    std::string text;
};

// The page's synthesizer. The resident player hands it the song and waits for its answer, as
// the window's player waits for its SoundFont; the prompt stays up meanwhile.
class PageSong : public LiveSongSink {
public:
    bool start_song(std::vector<std::uint8_t> song, std::string& why) override {
        if (js_start_song(song.data(), static_cast<int>(song.size())) == 0) {
            why = "the synthesizer or its SoundFont did not load (the browser's console says why)";
            return false;
        }
        return true;
    }
    void stop() override { js_song_paused(1); }
    void set_paused(bool paused) override { js_song_paused(paused ? 1 : 0); }
    void seek_to(std::uint64_t ns) override { js_song_seek(static_cast<double>(ns) / 1e6); }
    void set_volume(int percent) override { js_song_volume(percent); }
    int song_tick() override { return -1; }
};

std::string result_text;
std::vector<PageParameter> page_parameters;  // handed over by the page before a headless run

// A message quotes what it refuses; a huge query stays out of the page's text.
constexpr std::size_t longest_message = 300;
std::string cut_message(std::string message) {
    if (message.size() > longest_message) {
        message.resize(longest_message);
        message += "...";
    }
    return message;
}

BrowserClock browser_clock;
PageSong page_song;
FrameLogText live_log;
TextDots message_dots;
bool plain_keys = false;
std::unique_ptr<Player> player;
bool running = false;                      // inside luminax_live
std::optional<Session> replay_asked;       // the player after this one replays it
std::optional<std::uint64_t> seek_target;  // a seek asked, until its picture shows

void frame_ready(std::uint64_t presentation, std::uint64_t retrace);
PagePicture picture(frame_ready);

// A seek is done once the player shows its target (or the end).
void check_seek_done() {
    if (seek_target && player && (player->position() == *seek_target || player->ended())) {
        seek_target.reset();
        js_went_live(static_cast<double>(player->position()));
    }
}

void frame_ready(std::uint64_t presentation, std::uint64_t retrace) {
    check_seek_done();
    js_frame_ready(static_cast<double>(presentation), static_cast<double>(retrace));
}

// The live run's player: made on first use (a start time in the address is sought before the
// run begins), and anew to replay a session.
void make_player() {
    PlayerSetup setup;
    setup.plain_keys = plain_keys;
    setup.shares_thread = true;
    if (replay_asked) {
        setup.replay = std::move(replay_asked);
        replay_asked.reset();
    }
    bool paused = false;
    if (player) {
        setup.volume = player->volume();
        paused = player->paused();  // a session dropped while paused waits for Space
    }
    player = std::make_unique<Player>(browser_clock, page_song, std::move(setup));
    player->set_paused(paused);
    player->set_song(&page_song);
    player->add_screen(picture);
    live_log.text.clear();
    player->add_output(live_log);
}

Player& the_player() {
    if (!player) {
        make_player();
    }
    return *player;
}

double seek_told(std::uint64_t target) {
    seek_target = target;
    return static_cast<double>(target);
}

std::uint64_t whole(double retrace) {
    return retrace > 0 ? static_cast<std::uint64_t>(retrace) : 0;
}

}  // namespace

}  // namespace luminax

using namespace luminax;

extern "C" {

// One parameter of the query, decoded by the page: name and value as UTF-8 of the given
// lengths, in memory the page allocated (the query may be megabytes long).
EMSCRIPTEN_KEEPALIVE void luminax_parameter(const char* name, int name_bytes, const char* value,
                                            int value_bytes) {
    page_parameters.push_back({std::string(name, static_cast<std::size_t>(name_bytes)),
                               std::string(value, static_cast<std::size_t>(value_bytes))});
}

// Runs ?headless as the parameters handed over ask (and forgets them). Returns 0 with the
// frame log in luminax_text(), or 1 with the query's fault there and no run.
EMSCRIPTEN_KEEPALIVE int luminax_headless() {
    PageQuery page;
    const std::string error = parse_page_parameters(page_parameters, page);
    page_parameters.clear();
    if (!error.empty() || !page.headless) {
        result_text = error.empty() ? "the query has no 'headless'" : cut_message(error);
        return 1;
    }
    PcSetup setup;
    setup.session.tick_base = page.tick_base;
    setup.session.keys = std::move(page.keys);
    SilentSongSink sink;
    EmulatedPc machine(sink, setup);
    FrameLogText log;
    machine.add_observer(log);
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    run_intro(*state);
    result_text = std::move(log.text);
    return 0;
}

EMSCRIPTEN_KEEPALIVE const char* luminax_text() {
    return result_text.c_str();
}

// ?plain-keys: Escape reaches the port as sent, for as long as it is held. Before the run.
EMSCRIPTEN_KEEPALIVE void luminax_plain_keys() {
    plain_keys = true;
}

// The live run; returns (asynchronously) when the intro has ended. Called again after the
// end, it goes on from a seek asked since, or replays a session handed over.
EMSCRIPTEN_KEEPALIVE void luminax_live() {
    if (replay_asked) {
        make_player();
    }
    running = true;
    for (;;) {
        the_player().run();
        if (!replay_asked) {
            break;
        }
        make_player();
    }
    running = false;
}

EMSCRIPTEN_KEEPALIVE void luminax_key(int byte) {
    the_player().key_sent(static_cast<std::uint8_t>(byte));
}

// --- the player ---

EMSCRIPTEN_KEEPALIVE void luminax_set_paused(int paused) {
    the_player().set_paused(paused != 0);
}

// The player's action (player_keys.h's PlayerAction, as a number; 0: none) for a press of the
// key the browser names `code` (KeyboardEvent.code, UTF-8 of `bytes` bytes); `repeat`: the key
// is held down. The page's keys are the window's: one table.
EMSCRIPTEN_KEEPALIVE int luminax_player_action(const char* code, int bytes, int shift, int alt,
                                               int repeat) {
    return static_cast<int>(player_action(std::string_view(code, static_cast<std::size_t>(bytes)),
                                          KeyModifiers{shift != 0, alt != 0}, repeat != 0));
}

// The pointer moved over the picture: the timeline shows for two seconds.
EMSCRIPTEN_KEEPALIVE void luminax_pointer_moved() {
    the_player().pointer_moved();
}

EMSCRIPTEN_KEEPALIVE int luminax_paused() {
    return player && player->paused() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void luminax_step() {
    the_player().step();
}

// An exact seek to `retrace`; a run that has ended must be started again (luminax_live).
EMSCRIPTEN_KEEPALIVE void luminax_seek(double retrace) {
    the_player().seek(whole(retrace));
    seek_told(whole(retrace));
}

// The player's seeks, each held within the run; they return the retrace they go to, or -1
// when they stay.
EMSCRIPTEN_KEEPALIVE double luminax_seek_to(double retrace) {
    return seek_told(the_player().seek_to(whole(retrace)));
}

EMSCRIPTEN_KEEPALIVE double luminax_seek_by(double retraces) {
    return seek_told(the_player().seek_by(static_cast<std::int64_t>(retraces)));
}

EMSCRIPTEN_KEEPALIVE double luminax_seek_to_scene(int forward) {
    const auto to = the_player().seek_to_scene(forward != 0);
    return to ? seek_told(*to) : -1;
}

EMSCRIPTEN_KEEPALIVE double luminax_step_back() {
    const auto to = the_player().step_back();
    return to ? seek_told(*to) : -1;
}

EMSCRIPTEN_KEEPALIVE double luminax_position() {
    return player ? static_cast<double>(player->position()) : 0;
}

EMSCRIPTEN_KEEPALIVE int luminax_seeking() {
    check_seek_done();
    return seek_target ? 1 : 0;
}

// The volume by `by` percent, or mute (`by` 0); returns the on-screen message: the level, or
// why there is none.
EMSCRIPTEN_KEEPALIVE const char* luminax_volume(int by) {
    Player& p = the_player();
    const std::string said = by == 0 ? p.toggle_mute() : p.change_volume(by);
    result_text = p.has_sound() ? volume_message(p.volume(), p.muted()) : said;
    return result_text.c_str();
}

// The run with the input so far, measured on the virtual clock: its end and where each
// scene begins.
EMSCRIPTEN_KEEPALIVE double luminax_run_end() {
    return static_cast<double>(the_player().marks().end_retrace);
}

EMSCRIPTEN_KEEPALIVE double luminax_scene_start(int scene) {
    return scene >= 0 && scene < scene_count
               ? static_cast<double>(
                     the_player().marks().scene_starts[static_cast<std::size_t>(scene)])
               : 0;
}

EMSCRIPTEN_KEEPALIVE const char* luminax_scene_name(int scene) {
    return scene >= 0 && scene < scene_count ? scene_name(static_cast<Scene>(scene)) : "";
}

// The session so far as the session file's text.
EMSCRIPTEN_KEEPALIVE const char* luminax_session() {
    result_text = player ? session_text(player->session()) : "";
    return result_text.c_str();
}

// Replays a session file's text (in memory the page allocated) from the start. 0, or 1 with
// the reason in luminax_text().
EMSCRIPTEN_KEEPALIVE int luminax_replay(const char* text, int bytes) {
    Session session;
    std::string error;
    if (!parse_session(std::string(text, static_cast<std::size_t>(bytes)), session, error)) {
        result_text = cut_message(error);
        return 1;
    }
    if (!player) {
        result_text = "the intro has not started";
        return 1;
    }
    replay_asked = std::move(session);
    seek_target.reset();
    if (running) {
        player->halt();  // the run in hand ends within a few frames; the replay follows
    }
    return 0;
}

// The frame log of what the live run has presented so far.
EMSCRIPTEN_KEEPALIVE const char* luminax_live_log() {
    return live_log.text.c_str();
}

// An on-screen message's dots (luminax_message_width x 8 bytes, 1 where lit) for UTF-8 text
// of `bytes` bytes; each byte is one character of the intro's font.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* luminax_message_dots(const char* text, int bytes) {
    message_dots = text_dots(std::string_view(text, static_cast<std::size_t>(bytes)));
    return message_dots.lit.data();
}

EMSCRIPTEN_KEEPALIVE int luminax_message_width() {
    return message_dots.width;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* luminax_picture() {
    return picture.picture();
}

// 0 presentations, 1 retraces elapsed, 2 late frames, 3 retraces lost, 4 ended, 5 the longest
// frame in milliseconds (from a retrace to the next wait).
EMSCRIPTEN_KEEPALIVE double luminax_stat(int which) {
    if (!player) {
        return 0;
    }
    const PlayerStats stats = player->stats();
    switch (which) {
        case 0:
            return static_cast<double>(stats.presentations);
        case 1:
            return static_cast<double>(stats.retraces);
        case 2:
            return static_cast<double>(stats.late_frames);
        case 3:
            return static_cast<double>(stats.retraces_lost);
        case 4:
            return player->ended() ? 1 : 0;
        default:
            return static_cast<double>(player->longest_busy_ns()) / 1e6;
    }
}

}  // extern "C"
