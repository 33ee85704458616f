// The page's entry points into the intro: the headless run that returns its frame log, the
// live run that the page starts after a click and that returns when the intro has ended, and
// the player's controls, timeline, session and on-screen messages.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/outputs/frame_log.h"
#include "platform/overlay/on_screen_message.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/headless_machine.h"
#include "platform/pc/session_file.h"
#include "platform/pc/virtual_run.h"
#include "platform/web/page_query.h"
#include "platform/web/web_machine.h"

// The page's side (web/site/page.js): a hand-over of a picture, and the synthesizer that
// plays the song, which resolves once the SoundFont is loaded or has failed.
EM_JS(void, js_frame_ready, (double presentation, double retrace), {
    if (Module.luminaxFrameReady)
        Module.luminaxFrameReady(presentation, retrace);
});
EM_JS(void, js_went_live, (double retrace, double song_ms), {
    if (Module.luminaxWentLive)
        Module.luminaxWentLive(retrace, song_ms);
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

// The resident player hands the song to the page's synthesizer and waits for its answer, as
// the window's player waits for its SoundFont; the prompt stays up meanwhile.
class PageSongSink : public SongSink {
public:
    bool start_song(std::vector<std::uint8_t> song, std::string& why) override {
        if (js_start_song(song.data(), static_cast<int>(song.size())) == 0) {
            why = "the synthesizer or its SoundFont did not load (the browser's console says why)";
            return false;
        }
        return true;
    }
};

std::string result_text;
WebMachine* live_machine = nullptr;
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

void frame_ready(std::uint64_t presentation, std::uint64_t retrace) {
    js_frame_ready(static_cast<double>(presentation), static_cast<double>(retrace));
}

void went_live(std::uint64_t retrace, std::optional<std::uint64_t> song_ns) {
    js_went_live(static_cast<double>(retrace),
                 song_ns ? static_cast<double>(*song_ns) / 1e6 : -1.0);
}

FrameLogText live_log;
VirtualRunResult measured;
TextDots message_dots;

// The live run's machine, made on first use: a start time in the address is sought before
// the run begins.
WebMachine& the_machine() {
    static BrowserClock clock;
    static PageSongSink sink;
    static WebMachine machine(sink, clock, frame_ready, went_live);
    if (live_machine == nullptr) {
        machine.add_observer(live_log);
        live_machine = &machine;
    }
    return machine;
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
    HeadlessConfig config;
    config.tick_base = page.tick_base;
    for (const KeyEvent& key : page.keys) {
        config.keys.push_back(ScheduledKey{key.retrace, key.byte});
    }
    SilentSongSink sink;
    HeadlessMachine machine(sink, config);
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

// The live run; returns (asynchronously) when the intro has ended. Called again after the
// end, it runs again as a seek or a replay has asked.
EMSCRIPTEN_KEEPALIVE void luminax_live() {
    WebMachine& machine = the_machine();
    static auto state = std::make_unique<IntroState>();
    do {
        *state = IntroState{};
        state->machine = &machine;
        machine.begin_run();
        run_intro(*state);
    } while (machine.restart_pending());
}

EMSCRIPTEN_KEEPALIVE void luminax_key(int byte) {
    if (live_machine != nullptr) {
        live_machine->key_sent(static_cast<std::uint8_t>(byte));
    }
}

// A press and release as one tap: the make code at the next retrace, the release at the one
// after.
EMSCRIPTEN_KEEPALIVE void luminax_tap(int make, int release) {
    if (live_machine != nullptr) {
        live_machine->key_tapped(static_cast<std::uint8_t>(make),
                                 static_cast<std::uint8_t>(release));
    }
}

// --- the player ---

EMSCRIPTEN_KEEPALIVE void luminax_set_paused(int paused) {
    if (live_machine != nullptr) {
        live_machine->set_paused(paused != 0);
    }
}

EMSCRIPTEN_KEEPALIVE int luminax_paused() {
    return live_machine != nullptr && live_machine->paused() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void luminax_step() {
    if (live_machine != nullptr) {
        live_machine->step();
    }
}

// An exact seek to `retrace`; a run that has ended must be started again (luminax_live).
EMSCRIPTEN_KEEPALIVE void luminax_seek(double retrace) {
    the_machine().seek(static_cast<std::uint64_t>(retrace > 0 ? retrace : 0));
}

EMSCRIPTEN_KEEPALIVE double luminax_position() {
    return live_machine != nullptr ? static_cast<double>(live_machine->position()) : 0;
}

EMSCRIPTEN_KEEPALIVE int luminax_seeking() {
    return live_machine != nullptr && live_machine->seeking() ? 1 : 0;
}

// Measures the run with the input so far on the virtual clock: its end and where each scene
// begins, read with luminax_run_end and luminax_scene_start.
EMSCRIPTEN_KEEPALIVE void luminax_measure() {
    Session session = live_machine != nullptr ? live_machine->session() : Session{};
    session.stop.reset();
    measured = run_virtually(session);
}

EMSCRIPTEN_KEEPALIVE double luminax_run_end() {
    return static_cast<double>(measured.end_retrace);
}

EMSCRIPTEN_KEEPALIVE double luminax_scene_start(int scene) {
    return scene >= 0 && scene < scene_count
               ? static_cast<double>(measured.scene_starts[static_cast<std::size_t>(scene)])
               : 0;
}

EMSCRIPTEN_KEEPALIVE const char* luminax_scene_name(int scene) {
    return scene >= 0 && scene < scene_count ? scene_name(static_cast<Scene>(scene)) : "";
}

// The session so far as the session file's text.
EMSCRIPTEN_KEEPALIVE const char* luminax_session() {
    result_text = live_machine != nullptr ? session_text(live_machine->session()) : "";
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
    if (live_machine == nullptr) {
        result_text = "the intro has not started";
        return 1;
    }
    live_machine->replay(session);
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
    return live_machine != nullptr ? live_machine->picture() : nullptr;
}

// 0 presentations, 1 retraces elapsed, 2 late frames, 3 retraces lost, 4 ended, 5 the longest
// frame in milliseconds (from a retrace to the next wait).
EMSCRIPTEN_KEEPALIVE double luminax_stat(int which) {
    if (live_machine == nullptr) {
        return 0;
    }
    const WebRunStats stats = live_machine->stats();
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
            return live_machine->ended() ? 1 : 0;
        default:
            return static_cast<double>(stats.longest_frame_ns) / 1e6;
    }
}

}  // extern "C"
