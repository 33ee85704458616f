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
#include <memory>
#include <string>
#include <thread>

#include "driver/driver.h"
#include "platform/audio/alsa_messages.h"
#include "platform/outputs/run_signals.h"
#include "platform/outputs/run_stats.h"
#include "platform/pc/virtual_run.h"
#include "platform/window/display_lost.h"
#include "platform/window/host_keys.h"
#include "platform/window/scan_codes.h"
#include "platform/window/screenshot.h"
#include "platform/window/window_machine.h"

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

// F12: the frame on show into the current folder; its name on stdout and on the screen.
void save_shown_frame(const Frame* shown, bool native, DisplayWindow& display) {
    if (shown == nullptr) {
        std::fprintf(stderr, "luminax: screenshot: nothing shown yet\n");
        return;
    }
    std::string error;
    const std::string path = save_screenshot(*shown, ".", error, native);
    if (path.empty()) {
        std::fprintf(stderr, "luminax: screenshot: %s\n", error.c_str());
        return;
    }
    std::printf("%s\n", path.c_str());
    display.show_message(screenshot_message(std::filesystem::path(path).filename().string()));
    if (std::fflush(stdout) != 0 && errno == EPIPE) {
        end_run_now("luminax: standard output's reader has gone (broken pipe)\n",
                    broken_pipe_status);
    }
}

// The player's side of the window: what its keys and clicks do, and the timeline.
class Player {
public:
    Player(WindowMachine& machine, DisplayWindow& display, LiveSongSink* song,
           const WindowSessionConfig& config)
        : machine_(machine),
          display_(display),
          song_(song),
          config_(config),
          volume_(config.volume) {}

    void act(HostAction action) {
        switch (action) {
            case HostAction::toggle_pause:
                machine_.set_paused(!machine_.paused());
                display_.show_message(
                    std::string(machine_.paused() ? paused_message : playing_message));
                break;
            case HostAction::step:
                if (machine_.paused()) {
                    machine_.step();
                } else {
                    machine_.set_paused(true);
                    display_.show_message(std::string(paused_message));
                }
                break;
            case HostAction::seek_back_short:
                seek_by(-short_seek_retraces);
                break;
            case HostAction::seek_ahead_short:
                seek_by(short_seek_retraces);
                break;
            case HostAction::seek_back_long:
                seek_by(-long_seek_retraces);
                break;
            case HostAction::seek_ahead_long:
                seek_by(long_seek_retraces);
                break;
            case HostAction::restart:
                seek_to(config_.from);
                break;
            case HostAction::volume_down:
            case HostAction::volume_up:
                volume_ = std::clamp(volume_ + (action == HostAction::volume_up ? 5 : -5), 0, 100);
                muted_ = false;
                apply_volume();
                break;
            case HostAction::toggle_mute:
                muted_ = !muted_;
                apply_volume();
                break;
            case HostAction::toggle_fullscreen:
                display_.toggle_fullscreen();
                break;
            default:
                break;
        }
    }

    void seek_to(std::uint64_t retrace) {
        const std::uint64_t end = run_length();
        // The last retrace before the end: a seek to the end shows the closing card.
        const std::uint64_t last = end > 1 ? end - 1 : 0;
        std::uint64_t target = std::min(retrace, last);
        if (config_.to && target > *config_.to) {
            target = *config_.to;
        }
        target = std::max(target, config_.from);
        machine_.seek(target);
        display_.show_message(seek_message(time_of_retrace(target)));
        timeline_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }

    // The timeline to draw now, or nullptr: while paused and for a second after a seek.
    const TimelineView* timeline() {
        if (!timeline_wanted()) {
            return nullptr;
        }
        const std::uint64_t end = run_length();
        view_.position = std::min(machine_.position(), end);
        view_.total = end;
        view_.scene_starts = marks_.scene_starts;
        return &view_;
    }

    // The timeline came or went, or its position moved, since the last call.
    bool timeline_changed() {
        const bool wanted = timeline_wanted();
        const std::uint64_t position = machine_.position();
        const bool changed = wanted != was_wanted_ || (wanted && position != was_at_);
        was_wanted_ = wanted;
        was_at_ = position;
        return changed;
    }

    // How long the event loop may sleep so that a timeline goes away on time.
    int wake_within_ms(int longest) const {
        if (!was_wanted_ || machine_.paused()) {
            return longest;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              timeline_until_ - std::chrono::steady_clock::now())
                              .count();
        return static_cast<int>(std::clamp<long long>(left + 1, 1, longest));
    }

    // --to: the run has reached its end; with --loop it goes back to --from instead.
    bool reached_the_end() {
        if (!config_.to || machine_.position() < *config_.to) {
            return false;
        }
        if (!config_.loop) {
            return true;
        }
        machine_.seek(config_.from);
        return false;
    }

private:
    static constexpr std::int64_t short_seek_retraces = 350;  // 5 s
    static constexpr std::int64_t long_seek_retraces = 4205;  // 60 s

    bool timeline_wanted() const {
        return machine_.paused() || std::chrono::steady_clock::now() < timeline_until_;
    }

    void seek_by(std::int64_t retraces) {
        const auto now = static_cast<std::int64_t>(machine_.position());
        seek_to(static_cast<std::uint64_t>(std::max<std::int64_t>(0, now + retraces)));
    }

    // Where the run would end with the input so far and no more; measured on the virtual
    // clock when the input has changed since the last time.
    std::uint64_t run_length() {
        Session session = machine_.session();
        if (!measured_ || !(session == measured_session_)) {
            marks_ = run_virtually(session);
            measured_session_ = std::move(session);
            measured_ = true;
        }
        return marks_.end_retrace;
    }

    void apply_volume() {
        if (song_ != nullptr) {
            song_->set_volume(muted_ ? 0 : volume_);
        }
        std::printf("volume: %d%%%s\n", volume_, muted_ ? " (muted)" : "");
        display_.show_message(volume_message(volume_, muted_));
        std::fflush(stdout);
    }

    WindowMachine& machine_;
    DisplayWindow& display_;
    LiveSongSink* song_;
    const WindowSessionConfig& config_;
    int volume_ = 100;
    bool muted_ = false;
    std::chrono::steady_clock::time_point timeline_until_{};
    bool measured_ = false;
    Session measured_session_;
    VirtualRunResult marks_;
    TimelineView view_;
    bool was_wanted_ = false;
    std::uint64_t was_at_ = 0;
};

void print_stats(const WindowRunStats& stats, std::uint64_t intro_cpu_ns, std::uint64_t draws,
                 const DisplayWindow& display, double first_frame_ms) {
    const double seconds = static_cast<double>(stats.elapsed_ns) / 1e9;
    const double cpu_seconds = static_cast<double>(intro_cpu_ns) / 1e9;
    const double per_second = seconds > 0 ? static_cast<double>(draws) / seconds : 0.0;
    const int rate_hz = display.refresh_rate_hz();
    std::printf("frames presented:       %llu\n",
                static_cast<unsigned long long>(stats.presentations));
    std::printf("retraces elapsed:       %llu in %.2f s\n",
                static_cast<unsigned long long>(stats.retraces), seconds);
    std::printf("missed their retrace:   %llu (%llu retraces lost)\n",
                static_cast<unsigned long long>(stats.late_frames),
                static_cast<unsigned long long>(stats.retraces_lost));
    if (rate_hz > 0) {
        std::printf("display rate:           %d Hz, vsync %s, %.1f frames drawn a second (%s)\n",
                    rate_hz, display.vsync_active() ? "on" : "off", per_second,
                    display.renderer_name());
    } else {
        std::printf("display rate:           unknown, vsync %s, %.1f frames drawn a second (%s)\n",
                    display.vsync_active() ? "on" : "off", per_second, display.renderer_name());
    }
    std::printf("intro thread CPU time:  %.3f s, %.2f%% of one core\n", cpu_seconds,
                seconds > 0 ? 100.0 * cpu_seconds / seconds : 0.0);
    if (first_frame_ms > 0) {
        std::printf("first frame shown:      %.0f ms after the program started\n", first_frame_ms);
    } else {
        std::printf("first frame shown:      none\n");
    }
    std::printf("peak resident set:      %.1f MB\n", peak_resident_mb());
    std::fflush(stdout);
}

}  // namespace

int run_window_session(const WindowSessionConfig& config) {
    install_run_signals();
    // From here the SoundFont loads in the background.
    std::unique_ptr<LiveSongSink> player = config.make_player ? config.make_player() : nullptr;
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
            SDL_Quit();
            return 1;
        }
        const SdlSession sdl;
        end_run_when_display_lost();
        const Uint32 registered = SDL_RegisterEvents(1);
        if (registered == static_cast<Uint32>(-1)) {
            std::fprintf(stderr, "luminax: %s\n", SDL_GetError());
            return 1;
        }
        // Signals no longer reach SDL's queue once it is going.
        const struct QueueOpen {
            std::atomic<Uint32>& type;
            ~QueueOpen() { type.store(0); }
        } queue_open{wake_event};
        wake_event.store(registered);

        RunOutputs outputs;
        std::string error;
        if (!outputs.open(config.outputs, error)) {
            std::fprintf(stderr, "luminax: %s\n", error.c_str());
            return 1;
        }

        std::unique_ptr<DisplayWindow> display = DisplayWindow::open(config.display, error);
        if (!display) {
            std::fprintf(stderr, "luminax: %s\n", error.c_str());
            return 1;
        }

        // SDL's audio comes up here on the main thread; the player, which starts on the
        // intro's thread, then only adds a reference to it.
        SilentSongSink silence;
        if (player) {
            route_alsa_messages(config.verbose);
            SDL_InitSubSystem(SDL_INIT_AUDIO);
        }
        SongSink& sink = player ? static_cast<SongSink&>(*player) : silence;

        std::atomic<bool> wake_pending = false;
        const auto wake = [&wake_pending, registered] {
            if (!wake_pending.exchange(true)) {
                SDL_Event event{};
                event.type = registered;
                SDL_PushEvent(&event);
            }
        };

        FrameMailbox mailbox;
        SteadyClock clock;
        WindowMachine machine(sink, clock, mailbox, wake, config.machine);
        machine.add_observer(outputs);
        machine.set_verbose(config.verbose);
        if (player) {
            player->set_volume(config.volume);
            machine.set_song_control(player.get());
        }
        if (config.replay) {
            machine.replay(*config.replay);
        }
        if (config.from > 0) {
            machine.seek(config.from);
        }

        std::atomic<bool> intro_over = false;
        std::uint64_t intro_cpu_ns = 0;
        std::string intro_failure;
        std::thread intro([&] {
            try {
                for (;;) {
                    auto state = std::make_unique<IntroState>();
                    state->machine = &machine;
                    machine.begin_run(state.get());
                    run_intro(*state);
                    if (machine.restart_pending()) {
                        continue;  // a seek back: the same path again, out of sight
                    }
                    if (config.loop && machine.ended() && !machine.is_halted()) {
                        machine.begin_next_pass();
                        if (config.from > 0) {
                            machine.seek(config.from);
                        }
                        continue;
                    }
                    break;
                }
            } catch (const std::exception& e) {
                intro_failure = e.what();
            }
            intro_cpu_ns = thread_cpu_ns();
            // The audio start on this thread left SDL's per-thread error text behind.
            SDL_TLSCleanup();
            intro_over.store(true);
            wake();
        });

        Player controls(machine, *display, player.get(), config);
        const Frame* shown = nullptr;
        double first_frame_ms = 0;
        std::uint64_t draws = 0;
        bool redraw = true;
        bool closed = false;
        while (!closed && !intro_over.load() && watcher.signal_taken() == 0) {
            SDL_Event event{};
            // With nothing to draw, sleep until an event or a frame (which sends one) comes;
            // a timeline about to go away wakes the loop once more.
            const int timeout = redraw ? 0 : display->message_wake_ms(controls.wake_within_ms(500));
            if (SDL_WaitEventTimeout(&event, timeout) == 0) {
                event.type = 0;
            }
            do {
                switch (event.type) {
                    case SDL_QUIT:
                        closed = true;
                        break;
                    case SDL_WINDOWEVENT:
                        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                            closed = true;
                        }
                        redraw = true;
                        break;
                    case SDL_RENDER_TARGETS_RESET:
                    case SDL_RENDER_DEVICE_RESET:
                        display->recreate_textures();
                        redraw = true;
                        break;
                    case SDL_KEYDOWN: {
                        const SDL_KeyboardEvent& key = event.key;
                        const SDL_Scancode code = key.keysym.scancode;
                        if (!is_host_key(key.keysym)) {
                            machine.key_sent(key.repeat != 0 ? scan_bytes_on_repeat(code)
                                                             : scan_bytes_on_press(code));
                            break;
                        }
                        const HostAction action = host_action(key);
                        if (action == HostAction::quit) {
                            closed = true;
                        } else if (action == HostAction::screenshot ||
                                   action == HostAction::native_screenshot) {
                            save_shown_frame(shown, action == HostAction::native_screenshot,
                                             *display);
                        } else {
                            controls.act(action);
                        }
                        redraw = true;
                        break;
                    }
                    case SDL_KEYUP:
                        if (!is_host_key(event.key.keysym)) {
                            machine.key_sent(scan_bytes_on_release(event.key.keysym.scancode));
                        }
                        break;
                    case SDL_MOUSEBUTTONDOWN:
                        if (event.button.button == SDL_BUTTON_LEFT) {
                            if (const auto retrace =
                                    display->timeline_click(event.button.x, event.button.y)) {
                                controls.seek_to(*retrace);
                                redraw = true;
                            }
                        }
                        break;
                    default:
                        if (event.type == registered) {
                            wake_pending.store(false);
                        }
                        break;
                }
            } while (SDL_PollEvent(&event) != 0);

            if (const Frame* frame = mailbox.take_newest()) {
                display->set_frame(*frame);
                shown = frame;
                redraw = true;
            }
            if (controls.reached_the_end()) {
                closed = true;
            }
            if (controls.timeline_changed() || display->message_changed()) {
                redraw = true;
            }
            if (redraw && !closed) {
                display->draw(controls.timeline());
                ++draws;
                redraw = false;
                if (first_frame_ms == 0 && shown != nullptr) {
                    first_frame_ms = process_age_ms();
                }
            }
        }

        machine.halt();
        intro.join();
        if (player) {
            player->stop();
        }
        const WindowRunStats stats = machine.stats();
        if (config.stats) {
            print_stats(stats, intro_cpu_ns, draws, *display, first_frame_ms);
        }
        if (!config.save_session.empty() &&
            !write_session_file(config.save_session, machine.session(), error)) {
            std::fprintf(stderr, "luminax: %s\n", error.c_str());
            status = 1;
        }
        display.reset();
        if (!outputs.close(error)) {
            std::fprintf(stderr, "luminax: %s\n", error.c_str());
            status = 1;
        }
        if (!intro_failure.empty()) {
            std::fprintf(stderr, "luminax: the intro stopped: %s\n", intro_failure.c_str());
            status = 1;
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
