// Scripted key bytes for the keyboard port (--keys): from retrace R on the port holds byte BB.
// The headless machine and the window play the same script on their own retrace clocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace luminax {

struct ScheduledKey {
    std::uint64_t retrace = 0;  // the port holds `byte` from the start of this retrace on
    std::uint8_t byte = 0;
};

class KeySchedule {
public:
    // `keys` in any order; at one retrace the last given wins.
    explicit KeySchedule(std::vector<ScheduledKey> keys = {}) : keys_(std::move(keys)) {
        std::stable_sort(
            keys_.begin(), keys_.end(),
            [](const ScheduledKey& a, const ScheduledKey& b) { return a.retrace < b.retrace; });
    }

    // Calls `send(byte)` for each key that is due by `retrace` and was not sent yet, in order.
    template <typename Send>
    void play_until(std::uint64_t retrace, Send send) {
        while (next_ < keys_.size() && keys_[next_].retrace <= retrace) {
            send(keys_[next_].byte);
            ++next_;
        }
    }

private:
    std::vector<ScheduledKey> keys_;
    std::size_t next_ = 0;
};

}  // namespace luminax
