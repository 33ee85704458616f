#include "platform/sdl/window_machine.h"

#include <cstring>

namespace luminax {

WindowMachine::WindowMachine(SongSink& sink, MonotonicClock& clock, FrameMailbox& mailbox)
    : DosHost(sink), mailbox_(mailbox), schedule_(clock) {}

void WindowMachine::stay_if_halted(std::unique_lock<std::mutex>& lock) {
    while (halted_) {
        never_.wait(lock);
    }
}

void WindowMachine::publish(std::uint64_t presentation, std::uint64_t retrace) {
    Frame& frame = mailbox_.back();
    std::memcpy(frame.pixels.data(), screen_.data(), screen_.size());
    frame.palette = dac_.entries();
    frame.presentation = presentation;
    frame.retrace = retrace;
    mailbox_.publish();
    unpublished_change_ = false;
}

void WindowMachine::set_mode_13h() {
    screen_.fill(0);
    dac_.load_default();
    unpublished_change_ = true;
}

void WindowMachine::dac_write_index(std::uint8_t index) { dac_.write_index(index); }

void WindowMachine::dac_write_data(std::uint8_t value) {
    dac_.write_data(value);
    unpublished_change_ = true;
}

void WindowMachine::wait_retrace() {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    lock.unlock();

    const std::uint64_t retrace = schedule_.wait_next_retrace();

    lock.lock();
    stay_if_halted(lock);
    if (last_waited_retrace_ != 0 && retrace > last_waited_retrace_ + 1) {
        ++stats_.late_frames;
        stats_.retraces_lost += retrace - last_waited_retrace_ - 1;
    }
    last_waited_retrace_ = retrace;
    // On the card a new palette shows at once; here it shows from the next scan-out.
    if (unpublished_change_) {
        publish(0, retrace);
    }
    for (FrameObserver* observer : observers_) {
        observer->on_retrace(retrace, screen_.data(), dac_.entries());
    }
}

void WindowMachine::frame_presented() {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    const std::uint64_t presentation = ++stats_.presentations;
    const std::uint64_t retrace = schedule_.current_retrace();
    publish(presentation, retrace);
    for (FrameObserver* observer : observers_) {
        observer->on_presented(presentation, retrace, screen_.data(), dac_.entries());
    }
}

std::uint16_t WindowMachine::tick_word() { return schedule_.tick_word(); }

std::uint8_t WindowMachine::keyboard_port() {
    std::lock_guard lock(keyboard_mutex_);
    if (!key_bytes_.empty()) {
        port_byte_ = key_bytes_.front();
        key_bytes_.pop_front();
    }
    return port_byte_;
}

void WindowMachine::send_key_bytes(const ScanBytes& bytes, bool auto_repeat) {
    std::lock_guard lock(keyboard_mutex_);
    if (auto_repeat && !key_bytes_.empty()) {
        return;
    }
    for (std::size_t i = 0; i < bytes.size; ++i) {
        if (key_bytes_.size() == keyboard_buffer_bytes) {
            key_bytes_.pop_front();
        }
        key_bytes_.push_back(bytes.bytes[i]);
    }
}

FileHandle WindowMachine::create_file(const char* name) {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    return DosHost::create_file(name);
}

bool WindowMachine::write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    return DosHost::write_file(handle, data, size);
}

bool WindowMachine::close_file(FileHandle handle) {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    return DosHost::close_file(handle);
}

void WindowMachine::delete_file(const char* name) {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    DosHost::delete_file(name);
}

bool WindowMachine::load_and_execute(const char* path, const ExecBlock& block) {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    return DosHost::load_and_execute(path, block);
}

void WindowMachine::end_of_run() {
    std::unique_lock lock(gate_);
    stay_if_halted(lock);
    if (ended_.load()) {
        return;
    }
    stats_.retraces = schedule_.current_retrace();
    stats_.elapsed_ns = schedule_.elapsed_ns();
    for (FrameObserver* observer : observers_) {
        observer->on_end(stats_.retraces, screen_.data(), dac_.entries());
    }
    ended_.store(true);
    mailbox_.wake();
}

void WindowMachine::halt() {
    std::lock_guard lock(gate_);
    if (halted_) {
        return;
    }
    halted_ = true;
    if (!ended_.load()) {
        stats_.retraces = schedule_.current_retrace();
        stats_.elapsed_ns = schedule_.elapsed_ns();
    }
}

std::uint64_t WindowMachine::current_retrace() { return schedule_.current_retrace(); }

WindowRunStats WindowMachine::stats() {
    std::lock_guard lock(gate_);
    return stats_;
}

}  // namespace luminax
