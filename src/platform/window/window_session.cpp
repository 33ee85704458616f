// The default way to run: the intro in a window, with its music, as a player.
//
// The main thread owns SDL: it opens the window, keeps the player's keys for itself, feeds
// the others to the emulated keyboard port and shows the newest finished frame at the
// display's own rate. The intro runs on a thread
// of its own against the emulated VGA clock, so a slow display never slows it down, and a
// third thread takes SIGINT, SIGTERM and SIGHUP so that they close the window the same way
// as its close button. Whatever ends the run, the intro's thread is joined before the sound,
// the window and "~.MID" go, in that order.
#include "platform/window/window_session.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "driver/driver.h"
#include "platform/audio/alsa_messages.h"
#include "platform/files/printable.h"
#include "platform/outputs/run_signals.h"
#include "platform/outputs/run_stats.h"
#include "platform/overlay/on_screen_message.h"
#include "platform/pc/session_file.h"
#include "platform/player/player.h"
#include "platform/window/display_lost.h"
#include "platform/window/host_keys.h"
#include "platform/window/scan_codes.h"
#include "platform/window/screenshot.h"
#include "platform/window/screenshot_saver.h"
#include "platform/window/window_study.h"

namespace luminax {

namespace {

std::uint64_t thread_cpu_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The video drivers that show something on a screen, for SDL to try in its order. SDL would
// otherwise fall back to its off-screen driver and run the intro where nobody sees it.
// Wayland is left out when there is no session for it, so that its library says nothing.
std::string screen_video_drivers() {
    const bool wayland_possible =
        std::getenv("WAYLAND_DISPLAY") != nullptr || std::getenv("XDG_RUNTIME_DIR") != nullptr;
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev" ||
            (name == "wayland" && !wayland_possible)) {
            continue;
        }
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

struct SdlSession {
    ~SdlSession() { SDL_Quit(); }
};

// A line for the user (a screenshot's name, the volume): on stdout, or on stderr when stdout
// carries an output.
void say(const std::string& line) {
    std::fprintf(message_stream(), "%s\n", line.c_str());
    if (std::fflush(message_stream()) != 0 && errno == EPIPE) {
        end_run_now("luminax: standard output's reader has gone (broken pipe)\n",
                    broken_pipe_status);
    }
}

// F12: the frame on show; its name on stdout, or why not on stderr, and either on the screen.
void save_shown_frame(ScreenshotSaver& saver, const Frame* shown, bool native,
                      DisplayWindow& display) {
    if (shown == nullptr) {
        std::fprintf(stderr, "luminax: screenshot: nothing shown yet\n");
        return;
    }
    const ScreenshotSaver::Saved saved = saver.save(*shown, native);
    if (!saved.error.empty()) {
        std::fprintf(stderr, "luminax: %s\n", saved.error.c_str());
    }
    if (!saved.path.empty()) {
        say(printed_name(message_stream(), saved.path));  // --screenshot-dir is outside text
    }
    display.show_message(saved.screen);
}

// What the player shows, into the mailbox the window's thread takes frames from.
// With each picture go the intro's surfaces and numbers as they stood, so that any x-ray view
// and the state panel can be shown of it, however long it stays on show.
class MailboxFeed : public FrameObserver {
public:
    MailboxFeed(FrameMailbox& mailbox, const Player& player, std::function<void()> wake)
        : mailbox_(mailbox), player_(player), wake_(std::move(wake)) {}
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override {
        mailbox_.back().take_presentation(presentation, retrace, screen, palette, player_.intro());
        mailbox_.publish();
        wake_();
    }
    void on_end(std::uint64_t, const std::uint8_t*, const Palette6&) override { wake_(); }

private:
    FrameMailbox& mailbox_;
    const Player& player_;
    std::function<void()> wake_;
};

void print_stats(const PlayerStats& stats, std::uint64_t intro_cpu_ns, std::uint64_t draws,
                 const DisplayWindow& display, double first_frame_ms) {
    const double seconds = static_cast<double>(stats.elapsed_ns) / 1e9;
    const double cpu_seconds = static_cast<double>(intro_cpu_ns) / 1e9;
    const double per_second = seconds > 0 ? static_cast<double>(draws) / seconds : 0.0;
    const int rate_hz = display.refresh_rate_hz();
    std::FILE* out = message_stream();
    std::uint64_t retraces = 0;
    for (std::size_t i = 0; i < stats.passes.size(); ++i) {
        retraces += stats.passes[i].retraces;
        if (stats.passes.size() > 1) {
            std::fprintf(out, "pass %-2zu                %llu frames, %llu retraces\n", i + 1,
                         static_cast<unsigned long long>(stats.passes[i].presentations),
                         static_cast<unsigned long long>(stats.passes[i].retraces));
        }
    }
    const char* total = stats.passes.size() > 1 ? " (all passes)" : "";
    std::fprintf(out, "frames presented:       %llu%s\n",
                 static_cast<unsigned long long>(stats.presentations), total);
    std::fprintf(out, "retraces elapsed:       %llu in %.2f s%s\n",
                 static_cast<unsigned long long>(retraces), seconds, total);
    std::fprintf(out, "missed their retrace:   %llu (%llu retraces lost)\n",
                 static_cast<unsigned long long>(stats.late_frames),
                 static_cast<unsigned long long>(stats.retraces_lost));
    if (rate_hz > 0) {
        std::fprintf(
            out, "display rate:           %d Hz, vsync %s, %.1f frames drawn a second (%s)\n",
            rate_hz, display.vsync_active() ? "on" : "off", per_second, display.renderer_name());
    } else {
        std::fprintf(out,
                     "display rate:           unknown, vsync %s, %.1f frames drawn a second (%s)\n",
                     display.vsync_active() ? "on" : "off", per_second, display.renderer_name());
    }
    std::fprintf(out, "intro thread CPU time:  %.3f s, %.2f%% of one core\n", cpu_seconds,
                 seconds > 0 ? 100.0 * cpu_seconds / seconds : 0.0);
    if (first_frame_ms > 0) {
        std::fprintf(out, "first frame shown:      %.0f ms after the program started\n",
                     first_frame_ms);
    } else {
        std::fprintf(out, "first frame shown:      none\n");
    }
    std::fprintf(out, "peak resident set:      %.1f MB\n", peak_resident_mb());
    std::fflush(out);
}

PlayerSetup player_setup(const WindowSessionConfig& config) {
    PlayerSetup setup;
    setup.pc = config.machine;
    setup.replay = config.replay;
    setup.from = config.from;
    setup.to = config.to;
    setup.loop = config.loop;
    setup.keep_open = config.keep_open;
    setup.plain_keys = config.plain_keys;
    setup.volume = config.volume;
    setup.speed = config.speed;
    setup.verbose = config.verbose;
    return setup;
}

// One run in the window: start-up, the event loop on the main thread, the intro on its own,
// and the shutdown that saves what the run has.
class WindowRun {
public:
    WindowRun(const WindowSessionConfig& config, LiveSongSink* song, const SignalWatcher& watcher)
        : config_(config), song_(song), watcher_(watcher), screenshots_(config.screenshot_dir) {}

    // SDL, the outputs, the window and the audio; false (status set) when one cannot start.
    bool start(std::atomic<Uint32>& wake_event);
    void start_intro();
    void event_loop();
    // Ends the intro and saves the session and outputs; returns the exit status.
    int shut_down();
    // The display went away: what the run has is saved before the process ends.
    void save_after_lost_display();

private:
    // One event; false when it ends the run.
    bool handle(const SDL_Event& event);
    void act(HostAction action);
    // The player's words on stdout; on the screen the level, or why there is none.
    void show_volume(const std::string& said) {
        say(said);
        display_->show_message(
            player_->has_sound() ? volume_message(player_->volume(), player_->muted()) : said);
    }
    void show_seek(std::uint64_t target) {
        display_->show_message(seek_message(time_of_retrace(target)));
    }
    void show_newest_frame();
    void key_sent(const ScanBytes& bytes) {
        if (!bytes.empty()) {
            player_->key_sent(bytes.bytes[bytes.size - 1]);
        }
    }
    void end_intro();
    int save();

    const WindowSessionConfig& config_;
    LiveSongSink* song_;
    const SignalWatcher& watcher_;
    int status_ = 0;
    Uint32 registered_ = 0;
    std::atomic<bool> wake_pending_ = false;
    RunOutputs outputs_;
    std::unique_ptr<DisplayWindow> display_;
    SilentSongSink silence_;
    SteadyClock clock_;
    FrameMailbox mailbox_;
    std::unique_ptr<MailboxFeed> feed_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<WindowStudy> study_;
    std::thread intro_;
    std::atomic<bool> intro_over_ = false;
    std::atomic<bool> intro_finished_ = false;
    std::uint64_t intro_cpu_ns_ = 0;
    std::string intro_failure_;
    const Frame* shown_ = nullptr;
    ScreenshotSaver screenshots_;
    std::optional<SDL_Point> pointer_;  // where the pointer was last seen in the window
    double first_frame_ms_ = 0;
    std::uint64_t draws_ = 0;
    bool redraw_ = true;
    bool saved_ = false;
    bool sound_failure_shown_ = false;
};

WindowRun* lost_display_run = nullptr;

bool WindowRun::start(std::atomic<Uint32>& wake_event) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A driver the user names is used as named.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, screen_video_drivers().c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr,
                     "luminax: no display to open a window on (%s); run with --headless, or "
                     "--record FILE.mp4 to make a video\n",
                     SDL_GetError());
        status_ = 1;
        return false;
    }
    lost_display_run = this;
    end_run_when_display_lost([] {
        if (lost_display_run != nullptr) {
            lost_display_run->save_after_lost_display();
        }
    });
    registered_ = SDL_RegisterEvents(1);
    if (registered_ == static_cast<Uint32>(-1)) {
        std::fprintf(stderr, "luminax: %s\n", SDL_GetError());
        status_ = 1;
        return false;
    }
    wake_event.store(registered_);

    std::string error;
    if (!outputs_.open(config_.outputs, error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        status_ = 1;
        return false;
    }
    display_ = DisplayWindow::open(config_.display, error);
    if (!display_) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        status_ = 1;
        return false;
    }
    // SDL's audio comes up here on the main thread; the player, which starts on the intro's
    // thread, then only adds a reference to it.
    if (song_ != nullptr) {
        route_alsa_messages();
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        song_->set_volume(config_.volume);
    }
    return true;
}

void WindowRun::start_intro() {
    const Uint32 registered = registered_;
    SongSink& sink = song_ != nullptr ? static_cast<SongSink&>(*song_) : silence_;
    player_ = std::make_unique<Player>(clock_, sink, player_setup(config_));
    feed_ = std::make_unique<MailboxFeed>(mailbox_, *player_, [this, registered] {
        if (!wake_pending_.exchange(true)) {
            SDL_Event event{};
            event.type = registered;
            SDL_PushEvent(&event);
        }
    });
    study_ = std::make_unique<WindowStudy>(*player_, *display_, config_.clips, config_.view,
                                           config_.from);
    player_->add_output(outputs_);
    // Should the process end before the window has closed, the outputs keep what the run has.
    outputs_.keep_on_early_end({[this] { player_->halt(); },
                                [this] { return intro_finished_.load(); },
                                [this] { return player_->session(); }});
    player_->add_screen(*feed_);
    player_->set_song(song_);
    intro_ = std::thread([this] {
        try {
            player_->run();
        } catch (const std::exception& e) {
            intro_failure_ = e.what();
        }
        intro_cpu_ns_ = thread_cpu_ns();
        // The audio start on this thread left SDL's per-thread error text behind.
        SDL_TLSCleanup();
        intro_over_.store(true);
        feed_->on_end(0, nullptr, Palette6{});
        intro_finished_.store(true);  // nothing left that could meet a lost display
    });
}

void WindowRun::act(HostAction action) {
    switch (action) {
        case HostAction::toggle_pause:
            player_->toggle_pause();
            display_->show_message(
                std::string(player_->paused() ? paused_message : playing_message));
            break;
        case HostAction::step:
            if (!player_->paused()) {
                display_->show_message(std::string(paused_message));
            }
            player_->step();
            break;
        case HostAction::seek_back_short:
        case HostAction::seek_ahead_short:
            show_seek(player_->seek_by(action == HostAction::seek_back_short
                                           ? -short_seek_retraces
                                           : short_seek_retraces));
            break;
        case HostAction::seek_back_long:
        case HostAction::seek_ahead_long:
            show_seek(player_->seek_by(action == HostAction::seek_back_long ? -long_seek_retraces
                                                                            : long_seek_retraces));
            break;
        case HostAction::restart:
            show_seek(player_->seek_to(config_.from));
            break;
        case HostAction::previous_scene:
        case HostAction::next_scene:
            if (const auto to = player_->seek_to_scene(action == HostAction::next_scene)) {
                show_seek(*to);
            }
            break;
        case HostAction::step_back:
            player_->step_back();
            break;
        case HostAction::volume_down:
        case HostAction::volume_up:
            show_volume(player_->change_volume(action == HostAction::volume_up ? 5 : -5));
            break;
        case HostAction::toggle_mute:
            show_volume(player_->toggle_mute());
            break;
        case HostAction::toggle_fullscreen:
            display_->toggle_fullscreen();
            break;
        case HostAction::screenshot:
        case HostAction::native_screenshot:
            save_shown_frame(screenshots_, shown_, action == HostAction::native_screenshot,
                             *display_);
            break;
        default:
            study_->act(action);
            break;
    }
}

bool WindowRun::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            return false;
        case SDL_WINDOWEVENT:
            redraw_ = true;
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                display_->pointer_left();
                pointer_.reset();
                study_->pointer_at(pointer_);
            }
            return event.window.event != SDL_WINDOWEVENT_CLOSE;
        case SDL_MOUSEMOTION:
            // The pointer brings the timeline for two seconds; on it, it names the scene under
            // it. A window that opens under a resting pointer hears of it once: no movement.
            if (pointer_ && (pointer_->x != event.motion.x || pointer_->y != event.motion.y)) {
                player_->pointer_moved();
            }
            pointer_ = SDL_Point{event.motion.x, event.motion.y};
            study_->pointer_at(pointer_);
            if (display_->point_at(event.motion.x, event.motion.y)) {
                redraw_ = true;
            }
            return true;
        case SDL_MOUSEWHEEL: {
            // Up (or away from the user) seeks ahead, as video players do.
            const int steps =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (steps != 0) {
                show_seek(player_->seek_by(steps * wheel_seek_retraces));
                redraw_ = true;
            }
            return true;
        }
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            display_->recreate_textures();
            redraw_ = true;
            return true;
        case SDL_KEYDOWN: {
            const SDL_KeyboardEvent& key = event.key;
            if (!is_host_key(key.keysym)) {
                const SDL_Scancode code = key.keysym.scancode;
                key_sent(key.repeat != 0 ? scan_bytes_on_repeat(code) : scan_bytes_on_press(code));
                return true;
            }
            redraw_ = true;
            const HostAction action = host_action(key);
            if (action == HostAction::quit) {
                return false;
            }
            act(action);
            return true;
        }
        case SDL_KEYUP:
            if (!is_host_key(event.key.keysym)) {
                key_sent(scan_bytes_on_release(event.key.keysym.scancode));
            }
            return true;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                if (const auto retrace = display_->timeline_click(event.button.x, event.button.y)) {
                    show_seek(player_->seek_to(*retrace));
                    redraw_ = true;
                } else if (event.button.clicks == 2) {
                    // A double click on the picture, as in video players.
                    display_->toggle_fullscreen();
                    redraw_ = true;
                }
            }
            return true;
        default:
            if (event.type == registered_) {
                wake_pending_.store(false);
            }
            return true;
    }
}

void WindowRun::show_newest_frame() {
    if (!sound_failure_shown_) {
        if (const std::optional<std::string> why = player_->sound_failure()) {
            display_->show_message(std::string(no_sound_message(*why)));
            sound_failure_shown_ = true;
        }
    }
    if (const Frame* frame = mailbox_.take_newest()) {
        study_->show(*frame);
        shown_ = frame;
        redraw_ = true;
    }
    if (study_->update() || player_->timeline_changed() || display_->message_changed()) {
        redraw_ = true;
    }
    if (redraw_) {
        display_->draw(player_->timeline());
        ++draws_;
        redraw_ = false;
        if (first_frame_ms_ == 0 && shown_ != nullptr) {
            first_frame_ms_ = process_age_ms();
        }
    }
}

void WindowRun::event_loop() {
    for (;;) {
        SDL_Event event{};
        // With nothing to draw, sleep until an event or a frame (which sends one) comes; a
        // timeline about to go away wakes the loop once more.
        const int timeout = redraw_ ? 0 : display_->message_wake_ms(player_->wake_within_ms(500));
        bool more = SDL_WaitEventTimeout(&event, timeout) != 0;
        // A signal is looked at between events, so that no queue of seeks holds it up.
        for (; more; more = SDL_PollEvent(&event) != 0) {
            if (!handle(event) || watcher_.signal_taken() != 0) {
                return;
            }
        }
        // --to ends the run on the intro's thread, at its retrace.
        if (intro_over_.load() || watcher_.signal_taken() != 0) {
            return;
        }
        show_newest_frame();
    }
}

void WindowRun::end_intro() {
    if (player_) {
        player_->halt();
    }
    if (intro_.joinable()) {
        intro_.join();
    }
    if (song_ != nullptr) {
        song_->stop();
    }
}

int WindowRun::save() {
    if (saved_) {
        return status_;
    }
    saved_ = true;
    std::string error;
    if (player_ && !outputs_.write_session(player_->session(), error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        status_ = 1;
    }
    if (!outputs_.close(error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        status_ = 1;
    }
    return status_;
}

void WindowRun::save_after_lost_display() {
    lost_display_run = nullptr;
    if (!player_) {
        return;  // lost while the window opened: no run to keep, its outputs are removed
    }
    const std::thread::id intro = intro_.get_id();
    player_->halt();
    if (std::this_thread::get_id() != intro) {
        // The intro's thread ends, or meets the loss itself waking the event loop and stops
        // there for good: it must not be joined then.
        while (!intro_finished_.load() && !stopped_by_lost_display(intro)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (intro_finished_.load()) {
            intro_.join();
        }
    }
    // Either way the intro's thread is between two of the player's steps, where the frames
    // are handed to the screens before the outputs see them, and nothing else writes them.
    save();
}

int WindowRun::shut_down() {
    lost_display_run = nullptr;
    end_intro();
    if (config_.stats && player_ && display_) {
        print_stats(player_->stats(), intro_cpu_ns_, draws_, *display_, first_frame_ms_);
    }
    // The session and the frame log are written before the window goes.
    save();
    display_.reset();
    // A clip being made is written whole before the program ends, even for a signal.
    if (config_.clips != nullptr) {
        config_.clips->finish();
    }
    if (!intro_failure_.empty()) {
        std::fprintf(stderr, "luminax: the intro stopped: %s\n", intro_failure_.c_str());
        status_ = 1;
    }
    return status_;
}

}  // namespace

int run_window_session(const WindowSessionConfig& config) {
    install_run_signals();
    // From here the SoundFont loads in the background.
    std::unique_ptr<LiveSongSink> song = config.make_player ? config.make_player() : nullptr;
    int signal_number = 0;
    int status = 0;
    {
        const SignalBlock blocked;
        // Watched from before SDL_Init, which can hang on a display that does not answer:
        // until the window can be told to close, a signal ends the run through the handler.
        std::atomic<Uint32> wake_event = 0;
        const SignalWatcher watcher([&wake_event] {
            const Uint32 type = wake_event.load();
            if (type == 0) {
                return false;
            }
            SDL_Event event{};
            event.type = type;
            SDL_PushEvent(&event);
            return true;
        });
        const SdlSession sdl;
        {
            // Signals no longer reach SDL's queue once it is going.
            const struct QueueOpen {
                std::atomic<Uint32>& type;
                ~QueueOpen() { type.store(0); }
            } queue_open{wake_event};
            WindowRun run(config, song.get(), watcher);
            if (run.start(wake_event)) {
                run.start_intro();
                run.event_loop();
            }
            status = run.shut_down();
        }
        signal_number = watcher.signal_taken();
    }
    // Everything is cleaned up: end as the signal asked, as a shell expects.
    if (signal_number != 0) {
        return end_by_signal(signal_number);
    }
    return status;
}

}  // namespace luminax
