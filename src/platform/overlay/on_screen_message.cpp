// The messages' dots, timing and words.
#include "platform/overlay/on_screen_message.h"

#include "drawing/font.h"

namespace luminax {

// Turns text into dots and lines, keeps the one message on show with the time it was given, and
// words the messages. MessageBoard reads no clock itself: show, current and ns_left must be given
// times from the same clock. The word functions touch none of its state.
TextDots text_dots(std::string_view text) {
    TextDots dots;
    dots.width = static_cast<int>(text.size()) * 8;
    dots.lit.assign(static_cast<std::size_t>(dots.width) * 8, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* glyph = font_8x8[static_cast<unsigned char>(text[i])];
        for (int row = 0; row < 8; ++row) {
            for (int column = 0; column < 8; ++column) {
                const std::size_t x = i * 8 + static_cast<std::size_t>(column);
                // The high bit of a glyph's row is its leftmost dot, so column 0 shifts by 7 and
                // column 7 by 0.
                dots.lit[static_cast<std::size_t>(row) * static_cast<std::size_t>(dots.width) + x] =
                    (glyph[row] >> (7 - column)) & 1;
            }
        }
    }
    return dots;
}

// `chars` must be at least 1, or a pass would remove nothing and the loop would not end. Empty
// text gives no lines.
std::vector<std::string> wrap_at_spaces(std::string_view text, std::size_t chars) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        if (text.size() <= chars) {
            lines.emplace_back(text);
            break;
        }
        // The search includes index `chars`, so a space just after a full line counts: with 5,
        // "hello world" cuts at 5, drops the space and leaves "world".
        std::size_t cut = text.rfind(' ', chars);
        // A space at index 0 would make an empty line, so it is not a break.
        const bool at_space = cut != std::string_view::npos && cut > 0;
        if (!at_space) {
            cut = chars;
        }
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(at_space ? cut + 1 : cut);
    }
    return lines;
}

void MessageBoard::show(std::string text, std::int64_t now_ns) {
    text_ = std::move(text);
    since_ns_ = now_ns;
    any_ = true;
}

const std::string* MessageBoard::current(std::int64_t now_ns) const {
    return ns_left(now_ns) > 0 ? &text_ : nullptr;
}

std::int64_t MessageBoard::ns_left(std::int64_t now_ns) const {
    if (!any_) {
        return -1;
    }
    // At exactly shown_ns nothing is left, and current() already returns nullptr.
    const std::int64_t left = since_ns_ + shown_ns - now_ns;
    return left > 0 ? left : -1;
}

std::string volume_message(int percent, bool muted) {
    if (muted) {
        return "muted";
    }
    return "volume " + std::to_string(percent) + "%";
}

std::string seek_message(std::string_view time) {
    return "to " + std::string(time);
}

std::string screenshot_message(std::string_view name) {
    return "saved " + std::string(name);
}

std::string screenshot_moved_message(std::string_view name) {
    return "folder refused: saved " + std::string(name);
}

std::string_view no_sound_message(std::string_view why) {
    // The song players begin their reason so when no device opens.
    return why.starts_with("no audio device") ? no_audio_device_message : synth_failed_message;
}

}  // namespace luminax
