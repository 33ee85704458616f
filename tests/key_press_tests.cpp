// The live keyboard's bytes into the port: Escape shaped to one retrace, held past the
// typematic delay as a PC keyboard holds it, every other byte (and plain timing) as sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/key_press.h"

namespace luminax {
namespace {

// A hand at the keyboard: at each retrace from 1 on, what it sends just before that retrace.
struct Step {
    std::uint64_t retrace;
    std::vector<std::uint8_t> sent;
};

// The port's byte at each retrace 1 to `until`, 00h before anything arrives.
std::vector<std::uint8_t> port_through(KeyPress& keys, const std::vector<Step>& steps,
                                       std::uint64_t until) {
    std::vector<std::uint8_t> port;
    std::uint8_t now = 0;
    std::size_t next = 0;
    for (std::uint64_t r = 1; r <= until; ++r) {
        while (next < steps.size() && steps[next].retrace == r) {
            for (const std::uint8_t byte : steps[next].sent) {
                keys.sent(byte);
            }
            ++next;
        }
        if (const auto byte = keys.at_retrace(r)) {
            now = *byte;
        }
        port.push_back(now);
    }
    return port;
}

std::vector<std::uint8_t> run_of(std::initializer_list<std::pair<std::uint8_t, int>> runs) {
    std::vector<std::uint8_t> bytes;
    for (const auto& [byte, count] : runs) {
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), byte);
    }
    return bytes;
}

TEST(KeyPress, APressOfEscapeHoldsThePortForOneRetrace) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::uint8_t> expected;  // retraces 1 to 12
    };
    const Case cases[] = {
        {"a tap between two retraces is still seen",
         {{3, {0x01, 0x81}}},
         run_of({{0x00, 2}, {0x01, 1}, {0x81, 9}})},
        {"an 80 ms press (six retraces) with the keyboard's repeats",
         {{3, {0x01}}, {5, {0x01}}, {7, {0x01}}, {9, {0x81}}},
         run_of({{0x00, 2}, {0x01, 1}, {0x81, 9}})},
        {"another key while Escape is down passes as sent",
         {{3, {0x01}}, {6, {0x1e}}, {8, {0x9e}}, {10, {0x81}}},
         run_of({{0x00, 2}, {0x01, 1}, {0x81, 2}, {0x1e, 2}, {0x9e, 5}})},
        {"two presses, two scenes",
         {{2, {0x01}}, {4, {0x81}}, {6, {0x01}}, {7, {0x81}}},
         run_of({{0x00, 1}, {0x01, 1}, {0x81, 3}, {0x01, 1}, {0x81, 6}})},
    };
    for (const Case& c : cases) {
        KeyPress keys;
        EXPECT_EQ(port_through(keys, c.steps, 12), c.expected) << c.what;
    }
}

TEST(KeyPress, HeldPastTheTypematicDelayThePortHoldsEscape) {
    KeyPress keys;
    // Down at retrace 2 for a second (70 retraces), then up.
    const std::vector<std::uint8_t> port = port_through(keys, {{2, {0x01}}, {72, {0x81}}}, 80);
    const std::vector<std::uint8_t> expected =
        run_of({{0x00, 1}, {0x01, 1}, {0x81, 34}, {0x01, 35}, {0x81, 9}});
    EXPECT_EQ(port, expected);
    EXPECT_EQ(typematic_delay_retraces, 35u) << "500 ms of 70.086 retraces a second";
}

TEST(KeyPress, PlainTimingPassesEveryByteAsSent) {
    KeyPress keys(false);
    const std::vector<std::uint8_t> port =
        port_through(keys, {{3, {0x01}}, {5, {0x01}}, {9, {0x81}}, {10, {0x1e, 0x9e}}}, 12);
    EXPECT_EQ(port, run_of({{0x00, 2}, {0x01, 6}, {0x81, 1}, {0x9e, 3}}));
}

}  // namespace
}  // namespace luminax
