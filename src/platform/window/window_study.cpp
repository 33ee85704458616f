// The window's study keys, its title and the swatch under the pointer.
#include "platform/window/window_study.h"

#include <cstdio>
#include <filesystem>

#include "platform/outputs/run_outputs.h"
#include "platform/overlay/study_words.h"

namespace luminax {

namespace {

// A line on stderr for what the screen says only briefly (a clip's name, why it failed).
void tell(const std::string& line) {
    std::fprintf(stderr, "luminax: %s\n", line.c_str());
}

}  // namespace

// Returns true for each study action, even when a clip could not be started, so false means only
// that the key belongs to someone else. The panel and help cases just flip a flag; update() later
// compares it with what was last drawn and passes the change to the display.
bool WindowStudy::act(HostAction action) {
    switch (action) {
        case HostAction::slower:
        case HostAction::faster:
        case HostAction::speed_of_one:
            display_.show_message(speed_message(player_.step_speed(action)));
            return true;
        case HostAction::next_view:
            view_ = next_view(view_);
            display_.show_message(view_message(view_));
            // Redraws from the frame kept by show(), so the new view appears without waiting for
            // another frame. Before the first frame this does nothing, but view_ is already set
            // for when one comes.
            show_view();
            return true;
        case HostAction::toggle_state:
            panel_ = !panel_;
            return true;
        case HostAction::toggle_help:
            help_ = !help_;
            return true;
        case HostAction::loop_mark: {
            const LoopPress press = player_.press_loop();
            display_.show_message(loop_message(press, player_.loop()));
            return true;
        }
        case HostAction::save_clip: {
            const std::optional<ClipRange> range =
                clip_range(player_.loop(), player_.position(), first_);
            // The order of these tests matters: start() is reached only with a clip maker and a
            // range, as it dereferences both. A false return from it is reported as busy.
            if (clips_ == nullptr) {
                display_.show_message("no clips here");
            } else if (!range) {
                display_.show_message(std::string(clip_empty_message));
            } else if (!clips_->start(player_.session(), *range, view_)) {
                display_.show_message(std::string(clip_busy_message));
            } else {
                display_.show_message(clip_started_message(*range));
            }
            return true;
        }
        default:
            return false;
    }
}

void WindowStudy::show(const Frame& frame) {
    // Only the address is kept, so the frame must stay alive until the next call: a view change
    // and every update() read through it again.
    shown_ = &frame;
    show_view();
}

void WindowStudy::show_view() {
    if (shown_ == nullptr) {
        return;
    }
    if (view_ == View::picture) {
        display_.set_frame(*shown_);
        return;
    }
    // The size depends on the view, so the buffer is fitted before draw_view() writes into it.
    view_rgb_.resize(view_bytes(view_));
    draw_view(view_, shown_->sources(), view_rgb_.data());
    display_.set_view_image(view_rgb_.data(), view_width(view_), view_height(view_));
}

bool WindowStudy::update() {
    bool changed = false;
    if (clips_ != nullptr) {
        if (const std::optional<ClipOutcome> outcome = clips_->take_outcome()) {
            if (outcome->written) {
                // As F12's pictures are told: on stdout, or stderr when stdout is an output.
                std::fprintf(message_stream(), "%s\n", outcome->text.c_str());
                std::fflush(message_stream());
                // The full path went to the message stream; the screen gets just the last
                // component, so "shots/a.gif" shows as "a.gif".
                display_.show_message(
                    clip_saved_message(std::filesystem::path(outcome->text).filename().string()));
            } else {
                tell(clip_failed_message(outcome->text));
                display_.show_message(clip_failed_message(outcome->text));
            }
            changed = true;
        }
    }
    std::vector<std::string> panel;
    std::string label;
    if (shown_ != nullptr) {
        // A presentation of 0 counts as nothing presented yet: the panel stays empty and the title
        // below gets no scene.
        if (panel_ && shown_->presentation != 0) {
            panel = state_panel_lines(shown_->readout);
        }
        if (pointer_) {
            // Off the image there is no point and the label stays empty, which replaces an earlier
            // label below.
            if (const auto at = display_.image_point(pointer_->x, pointer_->y)) {
                label = swatch_label(view_, shown_->palette, at->x, at->y).value_or("");
            }
        }
    }
    // Two toggles between updates cancel out and cost no redraw.
    if (help_ != help_drawn_) {
        help_drawn_ = help_;
        // The window acts on every key of the table.
        display_.set_help(help_ ? key_help_lines([](PlayerAction) { return true; })
                                : std::vector<std::string>{});
        changed = true;
    }
    if (panel != panel_drawn_ || label != label_drawn_) {
        panel_drawn_ = panel;
        label_drawn_ = label;
        display_.set_study_overlay(panel, label);
        changed = true;
    }
    const bool presented = shown_ != nullptr && shown_->presentation != 0;
    // Set on every call, since the position moves on, but not counted as a change that wants a
    // draw.
    display_.set_title(
        window_title(presented ? std::optional<Scene>(shown_->readout.scene) : std::nullopt,
                     player_.position()));
    return changed;
}

}  // namespace luminax
