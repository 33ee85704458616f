// The player: how long an exact seek takes (the intro run again on the virtual clock up to
// the target, the picture there handed over), and what the intro's thread costs while paused
// (it should sleep).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/pc/resident_player.h"
#include "platform/pc/retrace_clock.h"
#include "platform/player/player.h"

namespace luminax::bench {
namespace {

// The player on its own, without a window: paused, so that each seek ends with the intro
// waiting at the target and its picture handed over. DOS's drive is in memory.
class PausedPlayer : public FrameObserver {
public:
    PausedPlayer() {
        player_.add_screen(*this);
        player_.set_paused(true);
        intro_ = std::thread([this] { player_.run(); });
    }
    ~PausedPlayer() override {
        player_.halt();
        intro_.join();
    }

    void on_presented(std::uint64_t /*presentation*/, std::uint64_t retrace,
                      const std::uint8_t* /*screen*/, const Palette6& /*palette*/) override {
        shown_.store(retrace);
    }

    // Seeks and waits for the picture at `retrace`; false when none came.
    bool seek(std::uint64_t retrace) {
        shown_.store(0);
        player_.seek(retrace);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (shown_.load() >= retrace) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    std::thread& intro() { return intro_; }

private:
    SilentSongSink sink_;
    SteadyClock clock_;
    Player player_{clock_, sink_, PlayerSetup{}};
    std::atomic<std::uint64_t> shown_ = 0;
    std::thread intro_;
};

// A seek to retrace `range(0)` from near the end (backwards: a whole rerun up to it) and from
// the start (forwards); either way the intro runs again on the virtual clock up to it.
void player_seek(benchmark::State& st) {
    PausedPlayer player;
    const auto target = static_cast<std::uint64_t>(st.range(0));
    const bool backwards = st.range(1) != 0;
    st.SetLabel(backwards ? "back from 5990" : "ahead from 1");
    for (auto _ : st) {
        if (!player.seek(backwards ? 5990 : 1)) {
            st.SkipWithError("no picture after the seek");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!player.seek(target)) {
            st.SkipWithError("no picture after the seek");
            return;
        }
        st.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(player_seek)
    ->ArgsProduct({{100, 1500, 3000, 4500, 5980}, {1}})
    ->Args({5980, 0})
    ->Args({3000, 0})
    ->UseManualTime()
    // Each seek first goes to its start point, which the manual time leaves out: a few are
    // plenty, however quick the seek itself.
    ->Iterations(8)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

std::uint64_t thread_cpu_ns(std::thread& thread) {
    clockid_t clock = 0;
    timespec now{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &now) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The intro's thread paused in the middle of the swarm: its CPU time over a second.
void player_paused_cpu(benchmark::State& st) {
    PausedPlayer player;
    if (!player.seek(2000)) {
        st.SkipWithError("no picture after the seek");
        return;
    }
    double share = 0;
    for (auto _ : st) {
        const std::uint64_t cpu_before = thread_cpu_ns(player.intro());
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        share = static_cast<double>(thread_cpu_ns(player.intro()) - cpu_before) / 1e9 / wall;
    }
    st.counters["cpu_share_percent"] = 100.0 * share;
}

BENCHMARK(player_paused_cpu)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace luminax::bench
