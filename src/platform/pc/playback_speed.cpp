// The speed steps, their words and --speed's exact reading.
#include "platform/pc/playback_speed.h"

#include <cstddef>

namespace luminax {

namespace {

// a/b against c/d, exactly: negative, zero or positive.
int compare(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    const WideProduct left = multiply_wide(a, d);
    const WideProduct right = multiply_wide(c, b);
    if (left.high != right.high) {
        return left.high < right.high ? -1 : 1;
    }
    return left.low < right.low ? -1 : (left.low > right.low ? 1 : 0);
}

// Reads the digits of `text` as a whole number; none when there are none, another character,
// or more digits than can be compared exactly.
std::optional<std::uint64_t> digits_of(std::string_view text) {
    constexpr std::size_t most_digits = 18;
    if (text.empty() || text.size() > most_digits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

struct Fraction {
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
};

// "1/4", "0.25", ".25", "2", "2.0" as a fraction; none for anything else.
std::optional<Fraction> fraction_of(std::string_view text) {
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const auto top = digits_of(text.substr(0, slash));
        const auto bottom = digits_of(text.substr(slash + 1));
        if (!top || !bottom || *bottom == 0) {
            return std::nullopt;
        }
        return Fraction{*top, *bottom};
    }
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        const auto whole = digits_of(text);
        return whole ? std::optional<Fraction>(Fraction{*whole, 1}) : std::nullopt;
    }
    const std::string_view whole_part = text.substr(0, dot);
    std::string_view tenths_part = text.substr(dot + 1);
    // Trailing zeros say nothing and must not make a value too long to compare.
    while (!tenths_part.empty() && tenths_part.back() == '0') {
        tenths_part.remove_suffix(1);
    }
    if (whole_part.empty() && text.size() == dot + 1) {
        return std::nullopt;  // "." alone
    }
    const auto whole = whole_part.empty() ? std::optional<std::uint64_t>(0) : digits_of(whole_part);
    const auto part =
        tenths_part.empty() ? std::optional<std::uint64_t>(0) : digits_of(tenths_part);
    if (!whole || !part) {
        return std::nullopt;
    }
    std::uint64_t scale = 1;
    for (std::size_t i = 0; i < tenths_part.size(); ++i) {
        scale *= 10;
    }
    // A whole part above the fastest step is far from every step; refused before it is
    // multiplied, so that the product fits.
    if (*whole > 2) {
        return std::nullopt;
    }
    return Fraction{*whole * scale + *part, scale};
}

}  // namespace

PlaybackSpeed slower(PlaybackSpeed speed) {
    PlaybackSpeed result = speed_steps[0];
    for (const PlaybackSpeed step : speed_steps) {
        if (compare(step.times, step.per, speed.times, speed.per) < 0) {
            result = step;
        }
    }
    return result;
}

PlaybackSpeed faster(PlaybackSpeed speed) {
    for (const PlaybackSpeed step : speed_steps) {
        if (compare(step.times, step.per, speed.times, speed.per) > 0) {
            return step;
        }
    }
    return speed_steps[std::size(speed_steps) - 1];
}

std::string speed_text(PlaybackSpeed speed) {
    if (speed.per == 1) {
        return std::to_string(speed.times);
    }
    return std::to_string(speed.times) + "/" + std::to_string(speed.per);
}

std::string speed_message(PlaybackSpeed speed) {
    return "speed " + speed_text(speed);
}

std::optional<PlaybackSpeed> speed_named(std::string_view text) {
    const std::optional<Fraction> value = fraction_of(text);
    if (!value) {
        return std::nullopt;
    }
    for (const PlaybackSpeed step : speed_steps) {
        if (compare(value->numerator, value->denominator, step.times, step.per) == 0) {
            return step;
        }
    }
    return std::nullopt;
}

std::string speed_values_listed() {
    return "0.125, 0.25, 0.5, 1 or 2";
}

}  // namespace luminax
