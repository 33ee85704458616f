// A monotonic clock for tests: time stands still except when someone sleeps or the test moves
// it, and every sleep's deadline is noted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pc/retrace_clock.h"

namespace luminax::testing {

class FakeClock : public MonotonicClock {
public:
    explicit FakeClock(std::int64_t start_ns = 5'000'000'000) : now(start_ns) {}
    std::int64_t now_ns() override { return now; }
    void sleep_until_ns(std::int64_t deadline_ns) override {
        sleeps.push_back(deadline_ns);
        now = std::max(now, deadline_ns);
    }

    std::int64_t now = 0;
    std::vector<std::int64_t> sleeps;
};

}  // namespace luminax::testing
