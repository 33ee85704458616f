// The window's machine: the retrace schedule, frames handed to the mailbox, the session it
// records, and the pauses, steps and seeks of the player.
#include "platform/window/window_machine.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "music/song.h"
#include "platform/pc/resident_player.h"
#include "platform/pc/vga_timing.h"

namespace luminax {

namespace {
// Gives the intro its retraces, VGA card, keyboard port and files, and lets a host pause, step and
// seek it. Requests are left under the mutex and taken up in wait_retrace, which picks the next
// retrace in one of three ways: from the recorded session, unslept towards a seek's target, or
// live by the clock. Pictures go out through the mailbox, and keys and missed retraces are
// recorded in the session. A backward seek uses that record: the run is restarted with begin_run
// and follows the same path up to the target.
constexpr std::uint8_t escape_make_code = 0x01;
// As follow_until_ this keeps a replay on the recorded path, since no retrace reaches it.
constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();
// The handle create_file gives out in memory mode; write_file and close_file recognise it and
// touch no real file.
constexpr FileHandle memory_file = 1000;
}  // namespace

WindowMachine::WindowMachine(SongSink& sink, MonotonicClock& clock, FrameMailbox& mailbox,
                             std::function<void()> frame_ready, WindowMachineSetup setup)
    : DosHost(sink, setup.drive),
      mailbox_(mailbox),
      clock_(clock),
      frame_ready_(std::move(frame_ready)),
      script_(std::move(setup.keys)),
      keys_(&script_) {
    start_ns_ = clock_.now_ns();
    // The anchor moves at pauses, steps and seeks, while start_ns_ stays for the elapsed time in
    // the statistics.
    anchor_ns_ = start_ns_;
    session_.tick_base = setup.tick_base;
    input_ = KeyCursor(&session_.keys);
    play_script(0);  // a key of retrace 0 is in the port at once
}

void WindowMachine::replay(const Session& session) {
    const std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
    replaying_ = true;
    follow_until_ = forever;
    music_failed_ = session.music_failed;
    // The cursor is made anew because the key list it reads has just been replaced.
    input_ = KeyCursor(&session_.keys);
}

// Counts from the anchor: with the anchor at retrace 100, retrace 103 is due three retraces after
// anchor_ns_. The subtraction is unsigned, so retrace must not lie before the anchor.
std::int64_t WindowMachine::retrace_time_ns(std::uint64_t retrace) const {
    return anchor_ns_ + static_cast<std::int64_t>(vga::retrace_start_ns(retrace - anchor_retrace_));
}

// Fills the mailbox's back frame, hands it over and only then calls frame_ready_, so the host
// finds the frame when it is woken. Presentation 0 marks a frame sent for a palette or mode change
// alone.
void WindowMachine::publish(std::uint64_t presentation, std::uint64_t retrace) {
    Frame& frame = mailbox_.back();
    std::memcpy(frame.pixels.data(), vga_.screen.data(), vga_.screen.size());
    frame.palette = vga_.dac.entries();
    frame.presentation = presentation;
    frame.retrace = retrace;
    mailbox_.publish();
    unpublished_change_ = false;
    shown_retrace_.store(retrace);
    if (frame_ready_) {
        frame_ready_();
    }
}

void WindowMachine::set_mode_13h() {
    if (halted()) {
        return;
    }
    vga_.set_mode_13h();
    unpublished_change_ = true;
}

void WindowMachine::dac_write_index(std::uint8_t index) {
    if (halted()) {
        return;
    }
    vga_.dac.write_index(index);
}

void WindowMachine::dac_write_data(std::uint8_t value) {
    if (halted()) {
        return;
    }
    vga_.dac.write_data(value);
    // Just marks the change; a whole palette written between two retraces goes out as one frame
    // from wait_retrace.
    unpublished_change_ = true;
}

void WindowMachine::tell(const char* what) {
    if (!verbose_) {
        return;
    }
    const int tick = song_ != nullptr ? song_->song_tick() : -1;
    std::fprintf(stderr, "luminax: %s at retrace %llu (presentation %llu, song tick %d)\n", what,
                 static_cast<unsigned long long>(retrace_),
                 static_cast<unsigned long long>(presentations_), tick);
}

// The one place that decides whether the song sounds: it must have started, and the run must be
// live, not halted and not paused. A queued step counts as not paused. song_playing_ holds the
// last state told to the sink, so repeated calls are harmless.
void WindowMachine::update_song() {
    if (song_ == nullptr) {
        return;
    }
    bool paused = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        paused = paused_ && steps_ == 0;
    }
    const bool play = song_started_.has_value() && !is_virtual() && !paused && !halted();
    if (play != song_playing_) {
        song_->set_paused(!play);
        song_playing_ = play;
    }
}

// Takes up requests in a fixed order: halt, seek, pause, step. A seek comes before the pause, so
// it works while paused, and a virtual run passes the pause until it arrives. Returns whether it
// had to wait for a resume or a step.
bool WindowMachine::take_requests(std::unique_lock<std::mutex>& lock) {
    bool waited = false;
    bool stepping = false;
    for (;;) {
        if (halted_.load()) {
            return waited;
        }
        if (seek_) {
            const std::uint64_t target = *seek_;
            seek_.reset();
            // The machine cannot run backwards, so a target at or before the present means a new
            // run. From retrace 500 to 200, the record is cut after 200 and the new run follows it
            // unslept to 200.
            if (target <= retrace_) {
                // Backwards: the path up to the target stays, the run starts again.
                if (!replaying_) {
                    session_.cut_after(target);
                    follow_until_ = target;
                }
                virtual_until_ = target;
                restart_ = true;
                abandoning_ = true;
                return false;
            }
            virtual_until_ = target;
            return false;  // the target's picture and song come with going live there
        }
        if (is_virtual() || !paused_) {
            break;
        }
        if (steps_ > 0) {
            --steps_;
            stepping = true;
            break;
        }
        if (!waited) {
            // update_song and tell run unlocked, as update_song takes this same mutex, which is
            // not recursive.
            lock.unlock();
            update_song();
            tell("paused");
            lock.lock();
            waited = true;
            continue;  // a request may have come meanwhile
        }
        changed_.wait(lock);
    }
    if (stepping) {
        step_now_ = true;  // the next retrace begins now
    } else if (waited) {
        // The clock stood still while paused; it goes on from here.
        anchor_retrace_ = retrace_;
        // Without a new anchor, next_live_retrace would take the whole pause for lateness and
        // record its retraces as missed.
        anchor_ns_ = clock_.now_ns();
    }
    return waited;
}

// Picks the first retrace that has not begun, sleeps until it and records those skipped. If the
// last was 100 and the clock is in 102, the next is 103, with 101 and 102 missed.
std::uint64_t WindowMachine::next_live_retrace() {
    const std::int64_t now = clock_.now_ns();
    const std::uint64_t current =
        anchor_retrace_ + vga::retraces_started_by(
                              now > anchor_ns_ ? static_cast<std::uint64_t>(now - anchor_ns_) : 0);
    const std::uint64_t next = std::max(retrace_ + 1, current + 1);
    clock_.sleep_until_ns(retrace_time_ns(next));
    {
        // Locked after the sleep, so a request from the host need not wait out a retrace.
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint64_t missed = retrace_ + 1; missed < next; ++missed) {
            session_.missed.push_back(missed);
        }
    }
    // Latched after the sleep, so a key sent during it is already in the port at this retrace.
    latch_key(next);
    return next;
}

// Records changes only: a byte equal to the one in the port adds no event, and a replay still
// reads the same port.
void WindowMachine::set_port(std::uint64_t retrace, std::uint8_t byte) {
    if (byte != port_) {
        port_ = byte;
        const std::lock_guard<std::mutex> lock(mutex_);
        session_.keys.push_back(KeyEvent{retrace, port_});
    }
}

void WindowMachine::play_script(std::uint64_t retrace) {
    keys_.play_until(retrace, [this, retrace](std::uint8_t byte) { set_port(retrace, byte); });
}

void WindowMachine::latch_key(std::uint64_t retrace) {
    // A key sent since the last wait came before the script's keys of the retraces since.
    const int key = pending_key_.exchange(-1);
    // The exchange leaves -1, which no byte can equal, so each sent key is taken once.
    if (key >= 0) {
        set_port(retrace, static_cast<std::uint8_t>(key));
    }
    play_script(retrace);
}

// Ends a virtual run at its target. The song is moved to the time between its own start and this
// retrace before update_song lets it sound.
void WindowMachine::go_live() {
    anchor_retrace_ = retrace_;
    anchor_ns_ = clock_.now_ns();
    publish(presentations_, retrace_);
    if (song_ != nullptr && song_started_) {
        song_->seek_to(vga::retrace_start_ns(retrace_) - vga::retrace_start_ns(*song_started_));
    }
    update_song();
    tell("seeked");
}

// Advances the run by one wait: requests first, then the choice of the next retrace, then the
// picture and the observers. halted() is asked again after each part that may have slept, so a
// halt meanwhile ends the wait early.
void WindowMachine::wait_retrace() {
    if (halted()) {
        return;
    }
    bool waited = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waited = take_requests(lock);
    }
    if (halted()) {
        return;
    }
    if (waited) {
        update_song();
        tell(paused() ? "stepping" : "resumed");
    }
    // Read before retrace_ moves; comparing it with is_virtual() afterwards shows the arrival at a
    // target.
    const bool was_virtual = is_virtual();
    const bool step = step_now_;
    step_now_ = false;
    std::uint64_t next = 0;
    if (retrace_ < follow_until_) {
        next = retrace_ + 1;
        // Skips what the recorded run missed: from 100, with 101 and 102 missed, the next is 103.
        while (session_.is_missed(next)) {
            ++next;
        }
        // Goes straight to port_ and not through set_port, because these keys are in the session
        // already.
        input_.play_until(next, [this](std::uint8_t byte) { port_ = byte; });
        if (!was_virtual && !step) {
            clock_.sleep_until_ns(retrace_time_ns(next));
        }
    } else if (was_virtual || step) {
        // On the way to a target the keyboard stands still (the script plays on); a step
        // takes what was sent.
        next = retrace_ + 1;
        if (step) {
            latch_key(next);
        } else {
            play_script(next);
        }
    } else {
        next = next_live_retrace();
    }
    if (step) {
        // A step ignores the schedule, so the retraces after it are timed from this moment.
        anchor_retrace_ = next;
        anchor_ns_ = clock_.now_ns();
    }
    if (!was_virtual && retrace_ != 0 && next > retrace_ + 1) {
        ++stats_.late_frames;
        // Going from 100 to 103 loses two retraces.
        stats_.retraces_lost += next - retrace_ - 1;
    }
    retrace_ = next;
    if (halted()) {
        return;
    }
    if (was_virtual) {
        if (!is_virtual()) {
            go_live();
        }
        // On the way to a target no retrace is shown or reported; go_live publishes just the
        // arrival.
        return;
    }
    shown_retrace_.store(retrace_);
    // The card shows a new palette at once; the window shows it from this retrace on.
    if (unpublished_change_) {
        publish(0, retrace_);
    }
    for (FrameObserver* observer : observers_) {
        observer->on_retrace(retrace_, vga_.screen.data(), vga_.dac.entries());
    }
}

// Counts a finished picture and publishes it when live. Observers are told each number once, also
// on the way to a target: with logged_ at 40, a restarted run stays silent until presentation 41.
void WindowMachine::frame_presented() {
    if (halted()) {
        return;
    }
    const std::uint64_t presentation = ++presentations_;
    presented_at_.push_back(retrace_);
    if (!is_virtual()) {
        ++stats_.presentations;
        // Numbered by the retrace it waited for, as in the headless machine's log.
        publish(presentation, retrace_);
    }
    if (presentation > logged_) {
        logged_ = presentation;
        for (FrameObserver* observer : observers_) {
            observer->on_presented(presentation, retrace_, vga_.screen.data(), vga_.dac.entries());
        }
    }
    if (replaying_ && session_.stop && presentation >= *session_.stop) {
        halt();  // where the replayed run was quit
    }
}

std::uint16_t WindowMachine::tick_word() {
    // Only the low 16 bits are kept, so the word wraps from 65535 to 0.
    return static_cast<std::uint16_t>(session_.tick_base + vga::ticks_at_retrace(retrace_));
}

std::uint8_t WindowMachine::keyboard_port() {
    if (halted()) {
        return escape_make_code;  // held down until the intro has run out
    }
    return port_;
}

void WindowMachine::key_sent(const ScanBytes& bytes) {
    if (!bytes.empty() && !replaying_) {
        // The port holds one byte, so the last of a sequence stays: releasing Home sends E0 C7 and
        // leaves C7. A newer key replaces one not yet latched.
        pending_key_.store(bytes.bytes[bytes.size - 1]);
    }
}

FileHandle WindowMachine::create_file(const char* name) {
    if (halted()) {
        return no_file;
    }
    return memory_dos() ? memory_file : DosHost::create_file(name);
}

bool WindowMachine::write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    if (halted()) {
        return false;
    }
    return handle == memory_file ? true : DosHost::write_file(handle, data, size);
}

bool WindowMachine::close_file(FileHandle handle) {
    // Always closed: a handle left open would outlive the run.
    return handle == memory_file ? true : DosHost::close_file(handle);
}

void WindowMachine::delete_file(const char* name) {
    // Always allowed: the machine's own end removes the file anyway.
    DosHost::delete_file(name);
}

// Outside memory mode the program is really launched and the player's result remembered. In memory
// mode only the resident player is accepted and that result is given again, so a rerun takes the
// same path.
bool WindowMachine::load_and_execute(const char* path, const ExecBlock& block) {
    if (halted()) {
        return false;
    }
    if (!memory_dos()) {
        // The first launch is the real one; every later run is told what it told.
        const bool loaded = DosHost::load_and_execute(path, block);
        return_code_ = DosHost::child_return_code();
        if (std::strcmp(path, resident_player_path) == 0) {
            const bool failed = !loaded || (return_code_ & 0xff) != 0;
            music_failed_ = failed;
            const std::lock_guard<std::mutex> lock(mutex_);
            session_.music_failed = failed;
            if (!failed) {
                song_started_ = retrace_;
                song_playing_ = song_ != nullptr;
                song_loaded_ = true;
            }
        }
        update_song();  // on the way to a seek's target the song waits there
        return loaded;
    }
    if (std::strcmp(path, resident_player_path) != 0) {
        return false;
    }
    // The result must be known by now, from the real launch or from replay().
    return_code_ = *music_failed_ ? player_cannot_play : player_stayed_resident;
    if (!*music_failed_) {
        song_started_ = retrace_;
        if (song_ != nullptr && !song_loaded_) {
            // A replay: the song had not been handed to the player yet.
            const auto song = embedded_song();
            std::string why;
            // Set before the attempt, so a song that fails to start is not tried again.
            song_loaded_ = true;
            if (!song_->start_song(std::vector<std::uint8_t>(song.begin(), song.end()), why)) {
                std::fprintf(stderr, "luminax: no music: %s\n", why.c_str());
                song_ = nullptr;
            } else {
                song_playing_ = true;
            }
        }
        // A live run starts the song from its beginning; a virtual one leaves the position to
        // go_live.
        if (song_ != nullptr && !is_virtual()) {
            song_->seek_to(0);
            update_song();
        }
    }
    return true;
}

std::uint16_t WindowMachine::child_return_code() {
    return return_code_;
}

void WindowMachine::end_of_run() {
    if (halted() || ended_.load()) {
        return;
    }
    if (is_virtual()) {
        go_live();  // a seek past the end shows the end
    }
    stats_.retraces = retrace_;
    // Fixed here, so stats() gives the same figures however long the ended picture stays up.
    stats_.elapsed_ns = static_cast<std::uint64_t>(clock_.now_ns() - start_ns_);
    for (FrameObserver* observer : observers_) {
        observer->on_end(retrace_, vga_.screen.data(), vga_.dac.entries());
    }
    // Set before the host is woken, so it sees the end when it looks.
    ended_.store(true);
    if (frame_ready_) {
        frame_ready_();
    }
}

// Puts the card, counters, port and key cursors back to retrace 0, for a first run or one
// restarted by a seek. The session and virtual_until_ are kept, as they lead the new run to its
// target.
void WindowMachine::begin_run(const IntroState* state) {
    state_ = state;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        restart_ = false;
    }
    abandoning_ = false;
    release_blocks();
    vga_ = VgaCard{};
    unpublished_change_ = false;
    retrace_ = 0;
    presentations_ = 0;
    input_ = KeyCursor(&session_.keys);
    port_ = 0;
    input_.play_until(0, [this](std::uint8_t byte) { port_ = byte; });
    song_started_.reset();
    if (!replaying_) {
        // The script's keys up to the path's end are in the session already.
        keys_ = KeyCursor(&script_);
        if (follow_until_ > 0) {
            // Moves the cursor past these keys without sending them, or they would be recorded
            // twice.
            keys_.play_until(follow_until_, [](std::uint8_t) {});
        } else {
            play_script(0);
        }
    }
    // What this run shows again, the observers have seen already.
    std::uint64_t kept = 0;
    // Counts the presentations before the target. With retraces 3, 6, 9 and 12 and a target of 9,
    // two are kept, observers rewind to 2 and the third is reported anew.
    while (kept < presented_at_.size() && presented_at_[kept] < virtual_until_) {
        ++kept;
    }
    if (kept < presented_at_.size() || logged_ > kept) {
        presented_at_.resize(kept);
        logged_ = kept;
        for (FrameObserver* observer : observers_) {
            observer->on_rewind(kept);
        }
    }
    // Cleared only after the count above; the new run enters its presentations again from the
    // first.
    presented_at_.clear();
    anchor_retrace_ = 0;
    anchor_ns_ = clock_.now_ns();
    update_song();
}

bool WindowMachine::restart_pending() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return restart_ && !halted_.load();
}

// Starts a fresh pass with an empty record, except in a replay, which needs its session again.
// With logged_ at 0 the observers hear of presentations from 1 on.
void WindowMachine::begin_next_pass() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!replaying_) {
            session_.keys.clear();
            session_.missed.clear();
            follow_until_ = 0;
        }
    }
    ended_.store(false);
    ++pass_;
    if (verbose_) {
        std::fprintf(stderr, "luminax: pass %llu\n", static_cast<unsigned long long>(pass_));
    }
    virtual_until_ = 0;
    logged_ = 0;
    presented_at_.clear();
}

void WindowMachine::halt() {
    halted_.store(true);
    // Taking the mutex after setting the flag means a paused thread either sees the flag or is
    // already waiting for the notice. The caller must not hold the mutex.
    const std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

void WindowMachine::set_paused(bool paused) {
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    changed_.notify_all();
}

bool WindowMachine::paused() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

void WindowMachine::step() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) {
        ++steps_;
        changed_.notify_all();
    }
}

void WindowMachine::seek(std::uint64_t retrace) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A later request replaces one not yet taken up, so only the newest target counts.
    seek_ = retrace;
    changed_.notify_all();
}

Session WindowMachine::session() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    Session session = session_;
    if (halted_.load() && !ended_.load()) {
        // Tells a replay where to quit: frame_presented halts once it reaches this presentation.
        session.stop = logged_;  // asked once the intro's thread has ended
    }
    return session;
}

WindowRunStats WindowMachine::stats() {
    WindowRunStats stats = stats_;
    if (!ended_.load()) {
        stats.retraces = retrace_;
        stats.elapsed_ns = static_cast<std::uint64_t>(clock_.now_ns() - start_ns_);
    }
    return stats;
}

}  // namespace luminax
