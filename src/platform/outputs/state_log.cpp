// The state log: one readout a presentation, written as the run goes.
#include "platform/outputs/state_log.h"

#include <cerrno>
#include <cstdio>

#include "platform/files/printable.h"
#include "platform/outputs/run_outputs.h"

namespace luminax {

bool StateLog::open(const std::string& path, std::string& error) {
    path_ = path;
    if (path_ == "-") {
        claim_standard_output();
    } else if (!path_.empty()) {
        std::string why;
        if (!file_.create(path_, why)) {
            error = "cannot write the state log: " + why;
            return false;
        }
    }
    return true;
}

void StateLog::watch(const IntroState& state, Machine& machine) {
    state_ = &state;
    machine_ = &machine;
    if (!path_.empty()) {
        write_line(state_log_header());
    }
}

void StateLog::write_line(const std::string& line) {
    const std::string text = line + "\n";
    if (path_ == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Each line reaches its reader at once; a reader gone ends the run, cleaned up.
        check_standard_output();
        return;
    }
    std::string why;
    if (error_.empty() && !write_whole(file_, text.data(), text.size(), why)) {
        error_ = "cannot write the state log " + shown_name(path_) + ": " + why;
    }
}

void StateLog::write_pending() {
    if (pending_) {
        write_line(state_log_line(*pending_));
        pending_.reset();
    }
}

void StateLog::on_presented(std::uint64_t presentation, std::uint64_t retrace,
                            const std::uint8_t* /*screen*/, const Palette6& /*palette*/) {
    if (path_.empty() || state_ == nullptr) {
        return;
    }
    write_pending();
    pending_ = read_intro(*state_, presentation, retrace, machine_->tick_word());
}

void StateLog::on_end(std::uint64_t /*retrace*/, const std::uint8_t* /*screen*/,
                      const Palette6& /*palette*/) {
    if (pending_) {
        pending_->scene = Scene::closing;  // the run's last presentation is its closing card
    }
    write_pending();
}

bool StateLog::close(std::string& error) {
    if (path_.empty()) {
        return true;
    }
    write_pending();  // a run quit before its end: the last line as its state told it
    if (path_ != "-") {
        std::string why;
        if (error_.empty() && !file_.commit(why)) {
            error_ = "cannot write the state log: " + why;
        }
        if (!error_.empty()) {
            file_.discard();
        }
    }
    error = error_;
    return error_.empty();
}

}  // namespace luminax
