// The window's machine: the retrace schedule, frames handed to the mailbox, halt on close.
#include "platform/sdl/window_machine.h"

#include <cstring>
#include <utility>

namespace luminax {

namespace {
constexpr std::uint8_t escape_make_code = 0x01;
}  // namespace

WindowMachine::WindowMachine(SongSink& sink, MonotonicClock& clock, FrameMailbox& mailbox,
                             std::function<void()> frame_ready, WindowMachineSetup setup)
    : DosHost(sink, setup.drive),
      mailbox_(mailbox),
      schedule_(clock, setup.tick_base),
      frame_ready_(std::move(frame_ready)),
      keys_(std::move(setup.keys)) {
    // Puts bytes scheduled for retrace 0 in the port before the intro can read it, since the next
    // call comes only after a retrace wait.
    keys_.play_until(0, [this](std::uint8_t byte) { port_byte_.store(byte); });
}

// Fills every field of the back slot before the mailbox swaps it away; after that the slot must
// not be written through this reference. The callback comes last, so whoever it wakes finds the
// frame ready.
void WindowMachine::publish(std::uint64_t presentation, std::uint64_t retrace) {
    Frame& frame = mailbox_.back();
    std::memcpy(frame.pixels.data(), vga_.screen.data(), vga_.screen.size());
    frame.palette = vga_.dac.entries();
    frame.presentation = presentation;
    frame.retrace = retrace;
    mailbox_.publish();
    unpublished_change_ = false;
    if (frame_ready_) {
        frame_ready_();
    }
}

void WindowMachine::set_mode_13h() {
    if (halted()) {
        return;
    }
    vga_.set_mode_13h();
    // Only noted here: the next retrace wait or presentation hands the change over, so a whole
    // palette load costs one frame and not one for each byte.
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
    unpublished_change_ = true;
}

void WindowMachine::wait_retrace() {
    if (halted()) {
        return;
    }
    const std::uint64_t retrace = schedule_.wait_next_retrace();
    // Asked again because halt may arrive during the wait; that retrace then reaches neither the
    // window nor the observers.
    if (halted()) {
        return;
    }
    // Waiting at 10 and then waking at 13 counts one late frame and two lost retraces, 11 and 12.
    // Zero means no wait yet, so the first one is never late.
    if (last_waited_retrace_ != 0 && retrace > last_waited_retrace_ + 1) {
        ++stats_.late_frames;
        stats_.retraces_lost += retrace - last_waited_retrace_ - 1;
    }
    last_waited_retrace_ = retrace;
    keys_.play_until(retrace, [this](std::uint8_t byte) { port_byte_.store(byte); });
    // The card shows a new palette at once; the window shows it from this retrace on.
    if (unpublished_change_) {
        // Presentation 0 marks a frame sent only for a palette or mode change, as real
        // presentations count from 1. A presentation clears the flag, so its colours are not sent
        // a second time.
        publish(0, retrace);
    }
    for (FrameObserver* observer : observers_) {
        observer->on_retrace(retrace, vga_.screen.data(), vga_.dac.entries());
    }
}

void WindowMachine::frame_presented() {
    if (halted()) {
        return;
    }
    const std::uint64_t presentation = ++stats_.presentations;
    // Numbered by the retrace it waited for, as in the headless machine's log.
    const std::uint64_t retrace = last_waited_retrace_;
    publish(presentation, retrace);
    for (FrameObserver* observer : observers_) {
        observer->on_presented(presentation, retrace, vga_.screen.data(), vga_.dac.entries());
    }
}

std::uint16_t WindowMachine::tick_word() {
    return schedule_.tick_word();
}

std::uint8_t WindowMachine::keyboard_port() {
    if (halted()) {
        return escape_make_code;  // held down until the intro has run out
    }
    return port_byte_.load();
}

void WindowMachine::key_sent(const ScanBytes& bytes) {
    // With no bytes, size - 1 would index outside the array. The port is atomic because this runs
    // on the window's thread while the intro reads it.
    if (!bytes.empty()) {
        port_byte_.store(bytes.bytes[bytes.size - 1]);
    }
}

FileHandle WindowMachine::create_file(const char* name) {
    if (halted()) {
        return no_file;
    }
    return DosHost::create_file(name);
}

bool WindowMachine::write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    if (halted()) {
        return false;
    }
    return DosHost::write_file(handle, data, size);
}

bool WindowMachine::close_file(FileHandle handle) {
    // Always closed: a handle left open would outlive the run.
    return DosHost::close_file(handle);
}

void WindowMachine::delete_file(const char* name) {
    // Always allowed: the machine's own end removes the file anyway.
    DosHost::delete_file(name);
}

bool WindowMachine::load_and_execute(const char* path, const ExecBlock& block) {
    if (halted()) {
        return false;
    }
    return DosHost::load_and_execute(path, block);
}

void WindowMachine::end_of_run() {
    // A halted run leaves here without setting ended_, so ended() stays false and the observers
    // get no on_end.
    if (halted()) {
        return;
    }
    if (ended_.load()) {
        return;
    }
    stats_.retraces = schedule_.current_retrace();
    stats_.elapsed_ns = schedule_.elapsed_ns();
    for (FrameObserver* observer : observers_) {
        observer->on_end(stats_.retraces, vga_.screen.data(), vga_.dac.entries());
    }
    // Set after the figures are stored, so a thread that sees the end also sees them complete, and
    // before the callback, so that a window woken by it finds ended() true.
    ended_.store(true);
    if (frame_ready_) {
        frame_ready_();
    }
}

}  // namespace luminax

namespace luminax {

// Works on a copy: for a run that never recorded its end, the time and retraces are read from the
// schedule at each call and so keep growing. The stored counters are not atomic, which is why the
// intro's thread must be done first.
WindowRunStats WindowMachine::stats() {
    WindowRunStats stats = stats_;
    if (!ended_.load()) {
        stats.retraces = schedule_.current_retrace();
        stats.elapsed_ns = schedule_.elapsed_ns();
    }
    return stats;
}

}  // namespace luminax
