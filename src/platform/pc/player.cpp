// The player: runs, seeks and passes of the intro on fresh emulated PCs, the clock that a
// pause holds and a step moves, the song kept in step, and the timeline's state.
#include "platform/pc/player.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "driver/driver.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

namespace {
constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t slice_ns = 50'000'000;              // how long a wait may go without a look
constexpr std::int64_t shared_pause_slice_ns = 4'000'000;  // a pause on the front end's thread
constexpr std::int64_t timeline_after_seek_ns = 1'000'000'000;
}  // namespace

// The host's clock, slept on in short slices that end early for a halt or a seek.
class Player::Sleeper : public MonotonicClock {
public:
    explicit Sleeper(Player& player) : player_(player) {}
    std::int64_t now_ns() override { return player_.host_clock_.now_ns(); }
    void sleep_until_ns(std::int64_t deadline_ns) override {
        for (std::int64_t now = now_ns(); now < deadline_ns && !player_.interrupted();
             now = now_ns()) {
            player_.host_clock_.sleep_until_ns(std::min(deadline_ns, now + slice_ns));
        }
    }

private:
    Player& player_;
};

// The PC's retrace clock: the player's rules for each wait.
class Player::Clock : public RetraceClock {
public:
    explicit Clock(Player& player) : player_(player) {}
    std::uint64_t next_retrace(std::uint64_t retrace) override {
        return player_.next_retrace(retrace);
    }
    void rest() override { player_.real_->rest(); }

private:
    Player& player_;
};

// The song player of every run: the first run's player starts the song for real; later runs
// get the same answer and the song moves to where they are.
class Player::Gate : public SongSink {
public:
    explicit Gate(Player& player) : player_(player) {}
    bool start_song(std::vector<std::uint8_t> song, std::string& why) override {
        Player& p = player_;
        bool started = true;
        if (first_run) {
            started = p.first_sink_.start_song(std::move(song), why);
            if (started && p.song_ != nullptr) {
                p.song_loaded_ = true;
                p.song_playing_ = true;
            }
            if (!started) {
                p.tell_sound_failure(why);
            }
        } else {
            if (p.song_ != nullptr && !p.song_loaded_) {
                // A replay: the song had not been handed to the player yet.
                std::string failed;
                p.song_loaded_ = true;
                if (!p.song_->start_song(std::move(song), failed)) {
                    std::fprintf(stderr, "luminax: no music: %s\n", failed.c_str());
                    p.tell_sound_failure(failed);
                    p.song_ = nullptr;
                } else {
                    p.song_playing_ = true;
                }
            }
            if (p.song_ != nullptr && p.pc_->retrace() >= p.target_) {
                p.song_->seek_to(0);
            }
        }
        p.song_started_ = started;
        p.update_song();  // on the way to a seek's target the song waits there
        return started;
    }
    bool first_run = true;

private:
    Player& player_;
};

// What each run's PC shows and presents, sorted for the outputs and the screens.
class Player::Feed : public FrameObserver {
public:
    explicit Feed(Player& player) : player_(player) {}
    void on_presented(std::uint64_t presentation, std::uint64_t retrace, const std::uint8_t* screen,
                      const Palette6& palette) override {
        Player& p = player_;
        p.presented_at_.push_back(retrace);
        if (retrace >= p.target_) {
            ++p.stats_.presentations;
            p.shown_retrace_.store(retrace);
            for (FrameObserver* s : p.screens_) {
                s->on_presented(presentation, retrace, screen, palette);
            }
        }
        if (presentation > p.logged_) {
            p.logged_ = presentation;
            for (FrameObserver* output : p.outputs_) {
                output->on_presented(presentation, retrace, screen, palette);
            }
        }
    }
    void on_palette_shown(std::uint64_t retrace, const std::uint8_t* screen,
                          const Palette6& palette) override {
        Player& p = player_;
        // The picture at a seek's target was handed over whole already.
        if (retrace >= p.target_ && retrace != p.live_from_) {
            for (FrameObserver* s : p.screens_) {
                s->on_presented(0, retrace, screen, palette);
            }
        }
    }
    void on_end(std::uint64_t retrace, const std::uint8_t* screen,
                const Palette6& palette) override {
        Player& p = player_;
        if (retrace < p.target_) {
            p.go_live(retrace);  // a seek past the end shows the end
        }
        p.stats_.retraces = retrace;
        p.stats_.passes.push_back(
            PassStats{p.stats_.presentations - p.presented_before_pass_, retrace});
        p.presented_before_pass_ = p.stats_.presentations;
        p.stats_.elapsed_ns = static_cast<std::uint64_t>(p.host_clock_.now_ns() - p.start_ns_);
        for (FrameObserver* output : p.outputs_) {
            output->on_end(retrace, screen, palette);
        }
        p.ended_.store(true);
        for (FrameObserver* s : p.screens_) {
            s->on_end(retrace, screen, palette);
        }
    }

private:
    Player& player_;
};

Player::Player(MonotonicClock& clock, SongSink& sink, PlayerSetup setup)
    : host_clock_(clock),
      first_sink_(sink),
      setup_(std::move(setup)),
      sleeper_(std::make_unique<Sleeper>(*this)),
      real_(std::make_unique<RealTimeClock>(*sleeper_)),
      clock_(std::make_unique<Clock>(*this)),
      gate_(std::make_unique<Gate>(*this)),
      feed_(std::make_unique<Feed>(*this)),
      start_ns_(clock.now_ns()),
      keys_(!setup_.plain_keys),
      volume_(setup_.volume) {
    follow_.tick_base = setup_.pc.session.tick_base;
    if (setup_.replay) {
        follow_ = *setup_.replay;
        follow_until_ = forever;
        music_failed_ = setup_.replay->music_failed;
    }
    target_ = setup_.from;
}

Player::~Player() = default;

std::unique_ptr<EmulatedPc> Player::make_pc() {
    PcSetup pc = setup_.pc;
    if (setup_.replay) {
        pc.session = *setup_.replay;
    } else {
        // The path so far, then the script's keys beyond it.
        pc.session = follow_;
        pc.session.stop.reset();
        for (const KeyEvent& key : setup_.pc.session.keys) {
            if (follow_until_ == 0 || key.retrace > follow_until_) {
                pc.session.keys.push_back(key);
            }
        }
        pc.record = true;
    }
    gate_->first_run = !music_failed_.has_value();
    if (music_failed_) {
        // The song file stays in memory and the player answers as it did the first time.
        pc.session.music_failed = *music_failed_;
        pc.drive = nullptr;
        pc.quiet = true;
    }
    return std::make_unique<EmulatedPc>(*clock_, *gate_, std::move(pc));
}

void Player::run() {
    if (pc_ && ended_.load() && !halted_.load()) {
        // Called again after the end (the page): on from a seek asked since, or the start.
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t target = seek_.value_or(setup_.from);
        seek_.reset();
        seek_asked_.store(false);
        ended_.store(false);
        restart_for(target, pc_->retrace());
    }
    for (;;) {
        // What this run shows again, the outputs have seen already.
        const auto kept = static_cast<std::uint64_t>(
            std::count_if(presented_at_.begin(), presented_at_.end(),
                          [this](std::uint64_t retrace) { return retrace < target_; }));
        if (logged_ > kept) {
            logged_ = kept;
            for (FrameObserver* output : outputs_) {
                output->on_rewind(kept);
            }
        }
        presented_at_.clear();
        song_started_ = false;
        live_from_ = forever;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (pc_ && !music_failed_ && pc_->music_failed()) {
                music_failed_ = pc_->music_failed();
            }
            pc_ = make_pc();
            pc_->add_observer(*feed_);
            restart_ = false;
            if (halted_.load()) {
                pc_->halt();
            }
        }
        real_->go_on_from(0);
        if (target_ == 0) {
            shown_retrace_.store(0);  // live from the start: no seek's target to go live at
        }
        update_song();
        auto state = std::make_unique<IntroState>();
        state->machine = pc_.get();
        run_intro(*state);
        if (restart_ && !halted_.load()) {
            continue;  // a seek: the same path again, out of sight
        }
        if (setup_.loop && pc_->ended() && !halted_.load()) {
            if (!setup_.replay) {
                follow_ = Session{};
                follow_.tick_base = setup_.pc.session.tick_base;
                follow_until_ = 0;
            }
            ended_.store(false);
            if (setup_.verbose) {
                std::fprintf(stderr, "luminax: pass %zu\n", stats_.passes.size() + 1);
            }
            target_ = setup_.from;
            logged_ = 0;
            presented_at_.clear();
            continue;
        }
        break;
    }
}

void Player::restart_for(std::uint64_t target, std::uint64_t retrace) {
    if (!setup_.replay) {
        // Backwards the path up to the target stays; forwards the path so far.
        const std::uint64_t kept = std::min(target, retrace);
        follow_ = pc_->session();
        follow_.stop.reset();
        follow_.cut_after(kept);
        follow_until_ = kept;
    }
    target_ = target;
    restart_ = true;
    pc_->halt();
}

bool Player::take_requests(std::uint64_t retrace) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool waited = false;
    bool stepping = false;
    for (;;) {
        if (halted_.load()) {
            return false;
        }
        if (seek_) {
            const std::uint64_t target = *seek_;
            seek_.reset();
            seek_asked_.store(false);
            restart_for(target, retrace);
            return false;
        }
        if (retrace < target_ || !paused_) {
            break;
        }
        if (steps_ > 0) {
            --steps_;
            stepping = true;
            break;
        }
        if (!waited) {
            lock.unlock();
            update_song();
            tell("paused", retrace);
            lock.lock();
            waited = true;
            continue;  // a request may have come meanwhile
        }
        if (setup_.shares_thread) {
            lock.unlock();
            host_clock_.sleep_until_ns(host_clock_.now_ns() + shared_pause_slice_ns);
            lock.lock();
        } else {
            changed_.wait(lock);
        }
    }
    const bool still_paused = paused_;
    lock.unlock();
    if (waited && !stepping) {
        real_->go_on_from(retrace);  // the clock stood still while paused
    }
    if (waited) {
        update_song();
        tell(still_paused ? "stepping" : "resumed", retrace);
    }
    return stepping;
}

std::uint64_t Player::next_retrace(std::uint64_t retrace) {
    const bool step = take_requests(retrace);
    if (halted_.load() || restart_) {
        return retrace + 1;  // the PC is halted: the intro runs out
    }
    const bool live = retrace >= target_;
    std::uint64_t next = retrace + 1;
    if (retrace < follow_until_) {
        while (follow_.is_missed(next)) {
            ++next;
        }
        if (live && !step) {
            real_->sleep_until_retrace(next);
        }
    } else if (live && !step) {
        next = real_->next_retrace(retrace);
    }
    // A live retrace (and a step) takes what the keyboard sent; on the way to a target the
    // keyboard stands still.
    if ((live || step) && retrace >= follow_until_) {
        std::optional<std::uint8_t> byte;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            byte = keys_.at_retrace(next);
        }
        if (byte) {
            pc_->key_sent(*byte);
        }
    }
    if (step) {
        real_->go_on_from(next);
    }
    if (live && retrace != 0 && next > retrace + 1) {
        ++stats_.late_frames;
        stats_.retraces_lost += next - retrace - 1;
    }
    if (!live) {
        if (next >= target_) {
            go_live(next);
        }
        return next;
    }
    shown_retrace_.store(next);
    return next;
}

void Player::go_live(std::uint64_t retrace) {
    real_->go_on_from(retrace);
    live_from_ = retrace;
    shown_retrace_.store(retrace);
    for (FrameObserver* screen : screens_) {
        screen->on_presented(pc_->presentations(), retrace, pc_->vga().screen.data(),
                             pc_->vga().dac.entries());
    }
    if (song_ != nullptr && song_started_ && pc_->song_start()) {
        song_->seek_to(vga::retrace_start_ns(retrace) - vga::retrace_start_ns(*pc_->song_start()));
    }
    update_song();
    tell("seeked", retrace);
}

bool Player::song_may_play() const {
    bool paused = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        paused = paused_ && steps_ == 0;
    }
    const bool live = pc_ && pc_->retrace() >= target_;
    return song_started_ && live && !paused && !halted_.load() && !restart_;
}

void Player::update_song() {
    if (song_ == nullptr) {
        return;
    }
    const bool play = song_may_play();
    if (play != song_playing_) {
        song_->set_paused(!play);
        song_playing_ = play;
    }
}

void Player::tell(const char* what, std::uint64_t retrace) {
    if (!setup_.verbose) {
        return;
    }
    const int tick = song_ != nullptr ? song_->song_tick() : -1;
    std::fprintf(stderr, "luminax: %s at retrace %llu (presentation %llu, song tick %d)\n", what,
                 static_cast<unsigned long long>(retrace),
                 static_cast<unsigned long long>(pc_ ? pc_->presentations() : 0), tick);
}

// --- the front end's side ---

void Player::key_sent(std::uint8_t byte) {
    if (!setup_.replay) {
        const std::lock_guard<std::mutex> lock(mutex_);
        keys_.sent(byte);
    }
}

void Player::halt() {
    halted_.store(true);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (pc_) {
        pc_->halt();
    }
    changed_.notify_all();
}

void Player::set_paused(bool paused) {
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    changed_.notify_all();
}

bool Player::paused() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

void Player::step() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) {
        ++steps_;
    } else {
        paused_ = true;
    }
    changed_.notify_all();
}

void Player::seek(std::uint64_t retrace) {
    const std::lock_guard<std::mutex> lock(mutex_);
    seek_ = retrace;
    seek_asked_.store(true);
    changed_.notify_all();
}

Session Player::session() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (setup_.replay) {
        return *setup_.replay;
    }
    Session session = restart_ || !pc_ ? follow_ : pc_->session();
    session.stop.reset();
    if (halted_.load() && !ended_.load()) {
        session.stop = logged_;  // asked once the intro's thread has ended
    }
    return session;
}

PlayerStats Player::stats() const {
    PlayerStats stats = stats_;
    if (!ended_.load()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        stats.retraces = pc_ ? pc_->retrace() : 0;
        stats.passes.push_back(
            PassStats{stats.presentations - presented_before_pass_, stats.retraces});
        stats.elapsed_ns = static_cast<std::uint64_t>(host_clock_.now_ns() - start_ns_);
    }
    return stats;
}

std::uint64_t Player::run_length() {
    Session session = this->session();
    // The timeline runs to the end of the input however a replayed run was quit.
    session.stop.reset();
    // Measured again when a key comes, not for each missed retrace: a miss moves what follows
    // by a retrace or so, and measuring (a whole run, a tenth of a second) at every miss would
    // hold up the front end most when the machine is busiest.
    const bool same_input = measured_ && session.keys == measured_session_.keys &&
                            session.tick_base == measured_session_.tick_base &&
                            session.music_failed == measured_session_.music_failed;
    if (!same_input) {
        marks_ = measure(session);
        measured_session_ = std::move(session);
        measured_ = true;
    }
    return marks_.end_retrace;
}

const RunMeasure& Player::marks() {
    run_length();
    return marks_;
}

std::uint64_t Player::seek_to(std::uint64_t retrace) {
    const std::uint64_t end = run_length();
    // The last retrace before the end: a seek to the end shows the closing card.
    const std::uint64_t last = end > 1 ? end - 1 : 0;
    std::uint64_t target = std::min(retrace, last);
    if (setup_.to && target > *setup_.to) {
        target = *setup_.to;
    }
    target = std::max(target, setup_.from);
    seek(target);
    timeline_until_ns_ = host_clock_.now_ns() + timeline_after_seek_ns;
    return target;
}

void Player::tell_sound_failure(const std::string& why) {
    if (!sound_failed_.load()) {
        sound_failure_ = why;
        sound_failed_.store(true);
    }
}

std::optional<std::string> Player::sound_failure() const {
    if (!sound_failed_.load()) {
        return std::nullopt;
    }
    return sound_failure_;
}

std::uint64_t Player::seek_by(std::int64_t retraces) {
    const auto now = static_cast<std::int64_t>(position());
    return seek_to(static_cast<std::uint64_t>(std::max<std::int64_t>(0, now + retraces)));
}

std::optional<std::uint64_t> Player::seek_to_scene(bool forward) {
    run_length();
    if (const auto start = scene_start_beside(marks_.scene_starts, position(), forward)) {
        return seek_to(*start);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Player::step_back() {
    const std::uint64_t at = position();
    if (paused() && at > 0) {
        return seek_to(at - 1);
    }
    return std::nullopt;
}

std::string Player::apply_volume() {
    if (song_ == nullptr) {
        return "volume: no sound to set (--mute)";
    }
    song_->set_volume(muted_ ? 0 : volume_);
    if (session().music_failed) {
        return "volume: no sound to set (the music did not start)";
    }
    return "volume: " + std::to_string(volume_) + "%" + (muted_ ? " (muted)" : "");
}

std::string Player::change_volume(int by) {
    volume_ = std::clamp(volume_ + by, 0, 100);
    muted_ = false;
    return apply_volume();
}

std::string Player::toggle_mute() {
    muted_ = !muted_;
    return apply_volume();
}

bool Player::timeline_wanted() const {
    return paused() || host_clock_.now_ns() < timeline_until_ns_;
}

const TimelineState* Player::timeline() {
    if (!timeline_wanted()) {
        return nullptr;
    }
    const std::uint64_t end = run_length();
    view_.position = std::min(position(), end);
    view_.total = end;
    view_.scene_starts = marks_.scene_starts;
    return &view_;
}

bool Player::timeline_changed() {
    const bool wanted = timeline_wanted();
    const std::uint64_t at = position();
    const bool changed = wanted != was_wanted_ || (wanted && at != was_at_);
    was_wanted_ = wanted;
    was_at_ = at;
    return changed;
}

int Player::wake_within_ms(int longest) const {
    if (!was_wanted_ || paused()) {
        return longest;
    }
    const std::int64_t left_ms = (timeline_until_ns_ - host_clock_.now_ns()) / 1'000'000;
    return static_cast<int>(std::clamp<std::int64_t>(left_ms + 1, 1, longest));
}

bool Player::reached_the_end() {
    if (!setup_.to || position() < *setup_.to) {
        return false;
    }
    if (!setup_.loop) {
        return true;
    }
    seek(setup_.from);
    return false;
}

}  // namespace luminax
