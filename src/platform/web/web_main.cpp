// The page's entry points into the intro: the headless run that returns its frame log, the
// live run that the page starts after a click and that returns when the intro has ended, and
// the player's controls, timeline, session and on-screen messages. The live run is the one
// player (player/player.h) on the page's clock: each wait hands the thread back to the browser,
// and the page's calls come in between.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "platform/files/printable.h"
#include "platform/outputs/frame_log.h"
#include "platform/overlay/on_screen_message.h"
#include "platform/overlay/overlay_image.h"
#include "platform/overlay/study_words.h"
#include "platform/overlay/timeline.h"
#include "platform/overlay/view_geometry.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/frame_observer.h"
#include "platform/pc/midi_file.h"
#include "platform/pc/run_measure.h"
#include "platform/pc/session_file.h"
#include "platform/player/player.h"
#include "platform/player/player_keys.h"
#include "platform/player/player_model.h"
#include "platform/study/marked_session.h"
#include "platform/web/page_query.h"
#include "platform/web/page_screen.h"

// The page's side (web/site/page.js): a hand-over of a picture, a seek that has reached its
// target, and the synthesizer that plays the song, which resolves once the SoundFont is loaded
// or has failed, and pauses, moves, sets its volume and its tempo as the player asks.
EM_JS(void, js_frame_ready, (double presentation, double retrace), {
    if (Module.luminaxFrameReady)
        Module.luminaxFrameReady(presentation, retrace);
});
// The view drawn of the frame on show has changed (X): the page draws it again.
EM_JS(void, js_picture_changed, (), {
    if (Module.luminaxPictureChanged)
        Module.luminaxPictureChanged();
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
EM_JS(void, js_song_seek, (double tick), {
    if (Module.luminaxSongSeek)
        Module.luminaxSongSeek(tick);
});
EM_JS(void, js_song_volume, (int percent), {
    if (Module.luminaxSongVolume)
        Module.luminaxSongVolume(percent);
});
EM_JS(void, js_song_tempo, (double factor), {
    if (Module.luminaxSongTempo)
        Module.luminaxSongTempo(factor);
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
        std::string unread;
        const std::optional<MidiFile> file = parse_midi_file(song, unread);
        tempo_ = file ? tempo_map_of(*file) : TempoMap{};
        if (js_start_song(song.data(), static_cast<int>(song.size())) == 0) {
            why = "the synthesizer or its SoundFont did not load (the browser's console says why)";
            return false;
        }
        return true;
    }
    void stop() override { js_song_paused(1); }
    void set_paused(bool paused) override { js_song_paused(paused ? 1 : 0); }
    // The page's synthesizer seeks by tick, through the same tempo map as the window's: `ns`
    // is song time, whatever the speed.
    void seek_to(std::uint64_t ns) override {
        js_song_seek(static_cast<double>(tempo_.tick_at_ns(ns)));
    }
    void set_volume(int percent) override { js_song_volume(percent); }
    int song_tick() override { return -1; }
    // The synthesizer scales the file's own tempo, its pitch kept; it keeps the factor for a
    // song started, moved or played again later.
    void set_tempo(double factor) override { js_song_tempo(factor); }

private:
    TempoMap tempo_;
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
MessageBoard page_messages;
bool plain_keys = false;
std::unique_ptr<Player> player;
bool running = false;                      // inside luminax_live
std::optional<Session> replay_asked;       // the player after this one replays it
std::optional<std::uint64_t> seek_target;  // a seek asked, until its picture shows
std::uint64_t page_first = 0;              // the retrace the run is shown from (#t=)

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
        setup.speed = player->speed();
        paused = player->paused();  // a session dropped while paused waits for Space
    }
    player = std::make_unique<Player>(browser_clock, page_song, std::move(setup));
    player->set_paused(paused);
    player->set_song(&page_song);
    player->add_screen(picture);
    picture.follow(player.get());
    live_log.text.clear();
    player->add_output(live_log);
}

Player& the_player() {
    if (!player) {
        make_player();
    }
    return *player;
}

// The overlay as last drawn, so that an unchanged one is not drawn again.
struct OverlayDrawn {
    PixelSize output;
    std::string message;
    std::optional<TimelineState> timeline;
    std::optional<PixelPoint> pointer;  // only while it names a retrace or a swatch
    std::vector<std::string> panel;
    std::string pointer_label;
    bool help = false;
    friend bool operator==(const OverlayDrawn&, const OverlayDrawn&) = default;
};
std::optional<OverlayDrawn> overlay_drawn;
std::vector<OverlayPiece> overlay_pieces;
std::optional<PixelPoint> page_pointer;
bool panel_on = false;  // I
std::optional<TimelineLayout> timeline_drawn;
std::uint64_t timeline_drawn_total = 0;
std::int32_t piece_fields[5] = {};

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

// Reads the live page's parameters handed over (and forgets them): view=NAME starts with that
// view. Returns 0, or 1 with the query's fault in luminax_text().
EMSCRIPTEN_KEEPALIVE int luminax_live_query() {
    PageQuery page;
    const std::string error = parse_page_parameters(page_parameters, page);
    page_parameters.clear();
    if (!error.empty()) {
        result_text = cut_message(error);
        return 1;
    }
    if (page.view) {
        picture.set_view(*page.view);
    }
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

EMSCRIPTEN_KEEPALIVE int luminax_paused() {
    return player && player->paused() ? 1 : 0;
}

// An exact seek to `retrace`; a run that has ended must be started again (luminax_live).
EMSCRIPTEN_KEEPALIVE void luminax_seek(double retrace) {
    the_player().seek(whole(retrace));
    seek_told(whole(retrace));
}

// A seek to `retrace` (a click or a tap on the timeline), held within the run; returns the
// retrace it goes to.
EMSCRIPTEN_KEEPALIVE double luminax_seek_to(double retrace) {
    return seek_told(the_player().seek_to(whole(retrace)));
}

EMSCRIPTEN_KEEPALIVE double luminax_position() {
    return player ? static_cast<double>(player->position()) : 0;
}

EMSCRIPTEN_KEEPALIVE int luminax_seeking() {
    check_seek_done();
    return seek_target ? 1 : 0;
}

}  // extern "C"

// --- the player's keys, from its one table (player_keys.h), and the wheel ---

// What a key did, for the page: nothing of the player's (the key goes to the intro), done,
// fullscreen to toggle (the browser's to do), a seek asked (the run goes on to it, started
// again when it had ended), or a clip's session to download (luminax_clip_session).
enum class KeyOutcome { not_the_players = 0, done = 1, fullscreen = 2, seeking = 3, download = 4 };

namespace luminax {
namespace {

bool help_shown = false;                    // the keys' help (?), over the picture
std::vector<std::string> help_lines_drawn;  // as the overlay last drew it

void show_message(std::string text) {
    page_messages.show(std::move(text), browser_clock.now_ns());
}

KeyOutcome sought(std::optional<std::uint64_t> target) {
    if (!target) {
        return KeyOutcome::done;
    }
    seek_told(*target);
    show_message(seek_message(time_of_retrace(*target)));
    return KeyOutcome::seeking;
}

// The state panel's lines (I) of the frame on show; none while it is hidden.
std::vector<std::string> panel_lines() {
    const Frame& shown = picture.shown();
    if (!panel_on || shown.presentation == 0) {
        return {};
    }
    return state_panel_lines(shown.readout);
}

// What the pointer names over the view on show at `place` (a palette swatch); "" for nothing.
std::string label_at_pointer(PixelRect place) {
    if (!page_pointer) {
        return "";
    }
    const std::optional<PixelPoint> at =
        image_point(place, {picture.picture_width(), picture.picture_height()}, *page_pointer);
    if (!at) {
        return "";
    }
    return swatch_label(picture.view(), picture.shown().palette, at->x, at->y).value_or("");
}

// X: the next view, of the frame on show.
void show_next_view() {
    picture.set_view(next_view(picture.view()));
    show_message(view_message(picture.view()));
    js_picture_changed();
}

// C in the page: the browser cannot make the video, so the page downloads the session so far
// with the clip's range and the view on show marked, and `luminax --replay FILE --record
// clip.mp4` makes it. Its text and name wait in these until the page has taken them.
std::string clip_session;
std::string clip_session_name;
unsigned clips_downloaded = 0;

KeyOutcome save_clip(Player& p) {
    const std::optional<ClipRange> range = clip_range(p.loop(), p.position(), page_first);
    if (!range) {
        show_message(std::string(clip_empty_message));
        return KeyOutcome::done;
    }
    const View on_show = picture.view();
    clip_session = session_text(SessionFile{p.session(), clip_mark(*range, on_show)});
    char name[40];
    std::snprintf(name, sizeof name, "luminax-clip-%04u.session", ++clips_downloaded);
    clip_session_name = name;
    show_message(clip_saved_message(clip_session_name));
    return KeyOutcome::download;
}

void show_volume(const std::string& said) {
    Player& p = the_player();
    show_message(p.has_sound() ? volume_message(p.volume(), p.muted()) : said);
}

// Whether the page does something with `action`: the keys it leaves are the intro's.
bool page_acts_on(PlayerAction action) {
    switch (action) {
        case PlayerAction::quit:
        case PlayerAction::screenshot:
        case PlayerAction::native_screenshot:
            return false;
        default:
            return true;
    }
}

KeyOutcome act(PlayerAction action) {
    if (!page_acts_on(action)) {
        return KeyOutcome::not_the_players;  // the page has no such thing: the key is the intro's
    }
    if (action == PlayerAction::toggle_help) {
        help_shown = !help_shown;
        return KeyOutcome::done;
    }
    Player& p = the_player();
    switch (action) {
        case PlayerAction::toggle_pause:
            p.toggle_pause();
            show_message(std::string(p.paused() ? paused_message : playing_message));
            return KeyOutcome::done;
        case PlayerAction::step:
            if (p.paused()) {
                p.step();
            } else {
                p.set_paused(true);
                show_message(std::string(paused_message));
            }
            return KeyOutcome::done;
        case PlayerAction::step_back:
            return sought(p.step_back());
        case PlayerAction::seek_back_short:
            return sought(p.seek_by(-short_seek_retraces));
        case PlayerAction::seek_ahead_short:
            return sought(p.seek_by(short_seek_retraces));
        case PlayerAction::seek_back_long:
            return sought(p.seek_by(-long_seek_retraces));
        case PlayerAction::seek_ahead_long:
            return sought(p.seek_by(long_seek_retraces));
        case PlayerAction::restart:
            return sought(p.seek_to(0));
        case PlayerAction::previous_scene:
        case PlayerAction::next_scene:
            return sought(p.seek_to_scene(action == PlayerAction::next_scene));
        case PlayerAction::volume_down:
        case PlayerAction::volume_up:
            show_volume(
                p.change_volume(action == PlayerAction::volume_up ? volume_step : -volume_step));
            return KeyOutcome::done;
        case PlayerAction::toggle_mute:
            show_volume(p.toggle_mute());
            return KeyOutcome::done;
        case PlayerAction::toggle_fullscreen:
            return KeyOutcome::fullscreen;
        case PlayerAction::none:
            return KeyOutcome::done;  // a repeat of a key that acts once
        case PlayerAction::slower:
        case PlayerAction::faster:
        case PlayerAction::speed_of_one:
            show_message(speed_message(p.step_speed(action)));
            return KeyOutcome::done;
        case PlayerAction::loop_mark: {
            const LoopPress press = p.press_loop();
            show_message(loop_message(press, p.loop()));
            return KeyOutcome::done;
        }
        case PlayerAction::next_view:
            show_next_view();
            return KeyOutcome::done;
        case PlayerAction::toggle_state:
            panel_on = !panel_on;
            return KeyOutcome::done;
        case PlayerAction::save_clip:
            return save_clip(p);
        default:
            break;
    }
    return KeyOutcome::not_the_players;
}

std::string_view code_of(const char* code, int bytes) {
    return {code, static_cast<std::size_t>(bytes)};
}

}  // namespace
}  // namespace luminax

extern "C" {

// A press of the key KeyboardEvent.code names (`code`, of `bytes` bytes), `shift` held,
// `repeat` a key held down: what the player does with it (a KeyOutcome).
EMSCRIPTEN_KEEPALIVE int luminax_player_key(const char* code, int bytes, int shift, int repeat) {
    const KeyModifiers modifiers{shift != 0, false};
    if (!is_player_key(code_of(code, bytes), modifiers)) {
        return static_cast<int>(KeyOutcome::not_the_players);
    }
    return static_cast<int>(act(player_action(code_of(code, bytes), modifiers, repeat != 0)));
}

// The key that started the intro (it is not the intro's): the help key shows the help too, as
// the start prompt says; any other key only starts.
EMSCRIPTEN_KEEPALIVE void luminax_starting_key(const char* code, int bytes, int shift) {
    if (player_action(code_of(code, bytes), {shift != 0, false}) == PlayerAction::toggle_help) {
        act(PlayerAction::toggle_help);
    }
}

// The keys' help as the overlay last drew it (lines ended by newlines), "" when hidden.
EMSCRIPTEN_KEEPALIVE const char* luminax_help() {
    result_text.clear();
    for (const std::string& line : help_lines_drawn) {
        result_text += line + '\n';
    }
    return result_text.c_str();
}

// Whether the key (press or release) is the player's, kept from the intro.
EMSCRIPTEN_KEEPALIVE int luminax_is_player_key(const char* code, int bytes, int shift) {
    const PlayerAction action = player_action(code_of(code, bytes), {shift != 0, false});
    return is_player_key(code_of(code, bytes), {shift != 0, false}) && page_acts_on(action) ? 1 : 0;
}

// A turn of the wheel: ahead (`ahead`) or back, as far as the window's wheel seeks.
EMSCRIPTEN_KEEPALIVE int luminax_wheel(int ahead) {
    return static_cast<int>(
        sought(the_player().seek_by(ahead != 0 ? wheel_seek_retraces : -wheel_seek_retraces)));
}

// The pointer moved over the page: the timeline shows as long as the window's does.
EMSCRIPTEN_KEEPALIVE void luminax_pointer_moved() {
    if (player) {
        player->pointer_moved();
    }
}

// Whether the timeline is on show (the touch controls show with it).
EMSCRIPTEN_KEEPALIVE int luminax_timeline_shown() {
    return player && !player->ended() && player->timeline() != nullptr ? 1 : 0;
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

// Replays a session file's text (in memory the page allocated) from the start, a clip's
// session too (its mark is for the command line's --record). 0, or 1 with the reason in
// luminax_text().
EMSCRIPTEN_KEEPALIVE int luminax_replay(const char* text, int bytes) {
    SessionFile file;
    std::string error;
    if (!parse_marked_session(std::string(text, static_cast<std::size_t>(bytes)), file, error)) {
        result_text = cut_message(error);
        return 1;
    }
    if (!player) {
        result_text = "the intro has not started";
        return 1;
    }
    replay_asked = std::move(file.session);
    page_first = 0;  // a replay plays from the start
    seek_target.reset();
    if (running) {
        player->halt();  // the run in hand ends within a few frames; the replay follows
    }
    return 0;
}

// The clip's session that the last C made (KeyOutcome::download), and its file's name.
EMSCRIPTEN_KEEPALIVE const char* luminax_clip_session() {
    return clip_session.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* luminax_clip_session_name() {
    return clip_session_name.c_str();
}

// The address's start (#t=) at `retrace`, before the run begins: sought, and the earliest
// retrace a clip of the last seconds goes back to. Returns the retrace it goes to.
EMSCRIPTEN_KEEPALIVE double luminax_start_from(double retrace) {
    page_first = the_player().seek_to(whole(retrace));
    return seek_told(page_first);
}

// The frame log of what the live run has presented so far.
EMSCRIPTEN_KEEPALIVE const char* luminax_live_log() {
    return live_log.text.c_str();
}

// --- the overlay: messages, the timeline and the label at the pointer, laid out and drawn
// by the same code as the window's; the page only puts the pieces on its canvas ---

// Shows a message (UTF-8 of `bytes` bytes, each byte one character of the intro's font) for
// as long as the window shows one.
EMSCRIPTEN_KEEPALIVE void luminax_show_message(const char* text, int bytes) {
    page_messages.show(std::string(text, static_cast<std::size_t>(bytes)), browser_clock.now_ns());
}

// The message on show, "" when none.
EMSCRIPTEN_KEEPALIVE const char* luminax_message() {
    const std::string* on_show = page_messages.current(browser_clock.now_ns());
    result_text = on_show != nullptr ? *on_show : "";
    return result_text.c_str();
}

// The pointer at (x, y) of the page's device pixels; (-1, -1): it left.
EMSCRIPTEN_KEEPALIVE void luminax_pointer(int x, int y) {
    page_pointer = x < 0 || y < 0 ? std::nullopt : std::optional<PixelPoint>({x, y});
}

// What the timeline shows: while it is wanted (paused, after a seek, after the pointer
// moved), or always (`always`, for the page's tests).
std::optional<TimelineState> timeline_view(bool always) {
    if (!player || player->ended()) {
        return std::nullopt;
    }
    if (const TimelineState* shown = player->timeline()) {
        return *shown;
    }
    return always ? std::optional<TimelineState>(player->timeline_state()) : std::nullopt;
}

// Where the picture goes on a page of `width` x `height` device pixels, as in the window: x,
// y, width and height, then the sharp filter's whole multiple of the view on show (the
// canvas's size), as six 32-bit integers.
EMSCRIPTEN_KEEPALIVE const std::int32_t* luminax_view(int width, int height) {
    static std::int32_t fields[6] = {};
    const PixelRect place = fit_picture({width, height}, Aspect::four_three);
    const PixelSize whole = whole_multiple_within(
        {place.w, place.h}, {picture.picture_width(), picture.picture_height()});
    const std::int32_t values[6] = {place.x, place.y, place.w, place.h, whole.w, whole.h};
    std::copy(std::begin(values), std::end(values), std::begin(fields));
    return fields;
}

// Lays out and draws the overlay for a page of `width` x `height` device pixels. Returns the
// number of pieces to put on the canvas (luminax_overlay_piece), or -1 when nothing changed
// since the last call.
EMSCRIPTEN_KEEPALIVE int luminax_overlay(int width, int height) {
    OverlayDrawn now;
    now.output = {std::max(1, width), std::max(1, height)};
    if (const std::string* message = page_messages.current(browser_clock.now_ns())) {
        now.message = *message;
    }
    now.timeline = timeline_view(false);
    now.help = help_shown;
    OverlayScene scene;
    scene.output = now.output;
    scene.picture = fit_picture(now.output, Aspect::four_three);
    scene.message = now.message;
    scene.timeline = now.timeline ? &*now.timeline : nullptr;
    scene.pointer = page_pointer;
    now.panel = panel_lines();
    scene.panel = now.panel;
    now.pointer_label = label_at_pointer(scene.picture);
    scene.pointer_label = now.pointer_label;
    if (help_shown) {
        scene.help = key_help_lines(page_acts_on);
    }
    help_lines_drawn = scene.help;
    if (pointed_retrace(scene) || !now.pointer_label.empty()) {
        now.pointer = page_pointer;
    }
    timeline_drawn.reset();
    if (now.timeline) {
        timeline_drawn = timeline_layout(now.output, scene.picture, now.timeline->total);
        timeline_drawn_total = now.timeline->total;
    }
    if (overlay_drawn && *overlay_drawn == now) {
        return -1;
    }
    overlay_pieces = draw_overlay(scene);
    overlay_drawn = std::move(now);
    return static_cast<int>(overlay_pieces.size());
}

// Piece `i` of the last overlay drawn: x, y, width, height (device pixels) and the address of
// its RGBA pixels, as five 32-bit integers.
EMSCRIPTEN_KEEPALIVE const std::int32_t* luminax_overlay_piece(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= overlay_pieces.size()) {
        return nullptr;
    }
    const OverlayPiece& piece = overlay_pieces[static_cast<std::size_t>(i)];
    piece_fields[0] = piece.place.x;
    piece_fields[1] = piece.place.y;
    piece_fields[2] = piece.place.w;
    piece_fields[3] = piece.place.h;
    piece_fields[4] =
        static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(piece.rgba.data()));
    return piece_fields;
}

// The retrace under (x, y) of the timeline last drawn (a click or a tap seeks there), or -1.
EMSCRIPTEN_KEEPALIVE double luminax_timeline_at(int x, int y) {
    if (!timeline_drawn) {
        return -1;
    }
    const auto retrace = retrace_at_point(*timeline_drawn, x, y, timeline_drawn_total);
    return retrace ? static_cast<double>(*retrace) : -1;
}

// "to 1:05.0": what a seek to `retrace` says on the screen.
EMSCRIPTEN_KEEPALIVE const char* luminax_seek_message(double retrace) {
    result_text = seek_message(time_of_retrace(whole(retrace)));
    return result_text.c_str();
}

// Why the address's start time (#t=, `words` as written there, `seconds` read from them)
// would show nothing of the run, in the command line's words for --from; "" when it is fine.
// The live run starts with no input, so its length is the plain run's.
EMSCRIPTEN_KEEPALIVE const char* luminax_start_refusal(double seconds, const char* words,
                                                       int bytes) {
    const std::string given(words, static_cast<std::size_t>(bytes));
    result_text = range_refusal(measure(Session{}).end_retrace, retrace_at_seconds(seconds),
                                "#t=" + shown_name(given));
    return result_text.c_str();
}

// The retrace `seconds` after the start (the address's #t=).
EMSCRIPTEN_KEEPALIVE double luminax_retrace_at_seconds(double seconds) {
    return static_cast<double>(retrace_at_seconds(seconds));
}

// The timeline's words for the position ("0:32.4 / 1:25.6"), and the scene at a retrace.
EMSCRIPTEN_KEEPALIVE const char* luminax_timeline_text() {
    const std::optional<TimelineState> view = timeline_view(true);
    result_text = view ? timeline_position_text(*view) : "";
    return result_text.c_str();
}

// The timeline's words for the speed ("1/2x", "" at 1).
EMSCRIPTEN_KEEPALIVE const char* luminax_timeline_speed_text() {
    const std::optional<TimelineState> view = timeline_view(true);
    result_text = view ? timeline_speed_text(*view) : "";
    return result_text.c_str();
}

EMSCRIPTEN_KEEPALIVE int luminax_scene_count() {
    return scene_count;
}

EMSCRIPTEN_KEEPALIVE int luminax_scene_at(double retrace) {
    if (!player) {
        return -1;
    }
    const std::optional<Scene> scene = scene_at(player->marks().scene_starts, whole(retrace));
    return scene ? static_cast<int>(*scene) : -1;
}

// A dropped file of `bytes` bytes named `name` (UTF-8 of `name_bytes`): 0 when it may be read
// as a session, or 1 with the refusal the native program gives in luminax_text(), before the
// page reads it.
EMSCRIPTEN_KEEPALIVE int luminax_session_too_large(const char* name, int name_bytes, double bytes) {
    if (!(bytes > static_cast<double>(max_session_bytes))) {
        return 0;
    }
    result_text = cut_message(
        session_too_large(shown_name(std::string(name, static_cast<std::size_t>(name_bytes)))));
    return 1;
}

// The RGBA pixels of the view on show, of luminax_picture_width() x luminax_picture_height().
EMSCRIPTEN_KEEPALIVE const std::uint8_t* luminax_picture() {
    return picture.picture();
}

EMSCRIPTEN_KEEPALIVE int luminax_picture_width() {
    return picture.picture_width();
}

EMSCRIPTEN_KEEPALIVE int luminax_picture_height() {
    return picture.picture_height();
}

// The view on show ("palette").
EMSCRIPTEN_KEEPALIVE const char* luminax_view_name() {
    return view_name(picture.view());
}

// What the overlay last drawn shows of the study keys, for the page's tests: the state
// panel's lines, one a line ("" while hidden), and the label at the pointer.
EMSCRIPTEN_KEEPALIVE const char* luminax_panel_text() {
    result_text.clear();
    if (overlay_drawn) {
        for (const std::string& line : overlay_drawn->panel) {
            result_text += line + "\n";
        }
    }
    return result_text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* luminax_pointer_label() {
    result_text = overlay_drawn ? overlay_drawn->pointer_label : "";
    return result_text.c_str();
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
