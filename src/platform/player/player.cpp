// The player's run loop and wait rules: runs, seeks and passes of the intro on fresh emulated
// PCs, and the clock that a pause holds and a step moves.
#include "platform/player/player.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "driver/driver.h"

namespace luminax {

namespace {
constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t slice_ns = 50'000'000;              // how long a wait may go without a look
constexpr std::int64_t shared_pause_slice_ns = 4'000'000;  // a pause on the front end's thread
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
        return player_.next_retrace(retrace, std::nullopt);
    }
    void wait_for_retrace(std::uint64_t retrace, std::uint64_t due) override {
        player_.next_retrace(retrace, due);
    }
    void rest() override { player_.real_->rest(); }

private:
    Player& player_;
};

// The keyboard as the PC reads it past the path so far: what was sent, shaped, at a live
// retrace or a step; nothing on the way to a seek's target.
class Player::LiveKeys : public KeySource {
public:
    explicit LiveKeys(Player& player) : player_(player) {}
    std::optional<std::uint8_t> at_retrace(std::uint64_t retrace) override {
        if (!player_.keys_open_) {
            return std::nullopt;
        }
        const std::lock_guard<std::mutex> lock(player_.mutex_);
        return player_.keys_.at_retrace(retrace);
    }

private:
    Player& player_;
};

Player::Player(MonotonicClock& clock, SongSink& sink, PlayerSetup setup)
    : host_clock_(clock),
      setup_(std::move(setup)),
      sleeper_(std::make_unique<Sleeper>(*this)),
      real_(std::make_unique<RealTimeClock>(*sleeper_)),
      clock_(std::make_unique<Clock>(*this)),
      live_keys_(std::make_unique<LiveKeys>(*this)),
      song_(
          sink, setup_.replay ? std::optional<bool>(!setup_.replay->music_failed) : std::nullopt,
          [this] { return song_may_play(); }, [this] { return pc_->retrace() >= target_; }),
      feed_([this](std::uint64_t retrace) { shown_retrace_.store(retrace); },
            [this](std::uint64_t retrace) { ending(retrace); }),
      start_ns_(clock.now_ns()),
      keys_(!setup_.plain_keys),
      model_(PlayerRules{setup_.from, setup_.to, setup_.loop, setup_.volume}) {
    follow_.tick_base = setup_.pc.session.tick_base;
    if (setup_.replay) {
        follow_ = *setup_.replay;
        follow_until_ = forever;
        music_failed_ = setup_.replay->music_failed;
    }
    target_ = setup_.from;
    speed_ = setup_.speed;
    real_->set_speed(speed_);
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
        pc.live_keys = live_keys_.get();
    }
    pc.follow_until = follow_until_;
    if (music_failed_) {
        // The song file stays in memory and the player answers as it did the first time.
        pc.session.music_failed = *music_failed_;
        pc.drive = nullptr;
        pc.quiet = true;
    }
    return std::make_unique<EmulatedPc>(*clock_, song_, std::move(pc));
}

void Player::run() {
    if (pc_ && ended() && !halted_.load()) {
        // Called again after the end (the page): on from a seek asked since, or the start.
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t target = seek_.value_or(setup_.from);
        seek_.reset();
        seek_asked_.store(false);
        feed_.clear_end();
        restart_for(target, pc_->retrace());
    }
    for (;;) {
        feed_.begin_run(target_);
        song_.begin_run();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (pc_ && !music_failed_ && pc_->music_failed()) {
                music_failed_ = pc_->music_failed();
            }
            pc_ = make_pc();
            pc_->add_observer(feed_);
            restart_ = false;
            if (halted_.load()) {
                pc_->halt();
            }
        }
        real_->go_on_from(0);
        if (target_ == 0) {
            shown_retrace_.store(0);  // live from the start: no seek's target to go live at
        }
        song_.update();
        auto state = std::make_unique<IntroState>();
        state->machine = pc_.get();
        intro_ = state.get();
        loop_previous_ = target_;
        run_intro(*state);
        intro_ = nullptr;
        const bool pass_ended = new_pass_ || (setup_.loop && pc_->ended());
        new_pass_ = false;
        if (halted_.load()) {
            break;
        }
        if (restart_ && !pass_ended) {
            continue;  // a seek: the same path again, out of sight
        }
        if (!pass_ended) {
            if (setup_.keep_open && hold_the_end()) {
                continue;  // played again from the end
            }
            break;
        }
        if (!setup_.replay) {
            follow_ = Session{};
            follow_.tick_base = setup_.pc.session.tick_base;
            follow_until_ = 0;
        }
        feed_.clear_end();
        if (setup_.verbose) {
            std::fprintf(stderr, "luminax: pass %zu\n", stats_.passes.size() + 1);
        }
        target_ = setup_.from;
        feed_.begin_pass();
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
        if (speed_changed_) {
            real_->set_speed(speed_);
            speed_changed_ = false;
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
            song_.update();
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
        song_.update();
        tell(still_paused ? "stepping" : "resumed", retrace);
    }
    return stepping;
}

std::uint64_t Player::next_retrace(std::uint64_t retrace, std::optional<std::uint64_t> due) {
    keys_open_ = false;
    // --to is decided here, as its retrace begins, before any pause can hold it.
    if (retrace >= target_ && !seek_asked_.load() &&
        model_.at_retrace(retrace) != AtRetrace::go_on) {
        at_the_end(retrace);
        return retrace + 1;  // the PC is halted: the intro runs out
    }
    if (retrace >= target_ && !seek_asked_.load() && loops_back(retrace)) {
        return retrace + 1;  // the run starts again at A
    }
    const bool step = take_requests(retrace);
    if (halted_.load() || restart_) {
        return retrace + 1;
    }
    const bool live = retrace >= target_;
    std::uint64_t next = due.value_or(retrace + 1);
    if (live && !step) {
        if (due) {
            real_->sleep_until_retrace(*due);  // the path so far: its own retraces
        } else {
            next = real_->next_retrace(retrace);
        }
    }
    // A live retrace (and a step) takes what the keyboard sent; on the way to a target the
    // keyboard stands still.
    keys_open_ = live || step;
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
    shown_retrace_.store(retrace);
    feed_.went_live(pc_->presentations(), retrace, pc_->vga().screen.data(),
                    pc_->vga().dac.entries());
    going_live_ = true;
    song_.went_live(retrace, pc_->song_start());
    going_live_ = false;
    tell("seeked", retrace);
}

bool Player::song_may_play() const {
    bool paused = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        paused = paused_ && steps_ == 0;
    }
    // Going live, the PC is still at the retrace before the target: the song, held on the way
    // there, plays on from it.
    const bool live = pc_ && (going_live_ || pc_->retrace() >= target_);
    return live && !paused && !halted_.load() && !restart_;
}

void Player::tell(const char* what, std::uint64_t retrace) {
    if (!setup_.verbose) {
        return;
    }
    std::fprintf(stderr, "luminax: %s at retrace %llu (presentation %llu, song tick %d)\n", what,
                 static_cast<unsigned long long>(retrace),
                 static_cast<unsigned long long>(pc_ ? pc_->presentations() : 0), song_.tick());
}

}  // namespace luminax
