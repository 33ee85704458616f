// The whole intro on the emulated PC's virtual clock, without a frame log: start-up, every scene
// and the closing card, 6,002 retraces of the virtual clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "display/kernel_set.h"
#include "driver/driver.h"
#include "platform/pc/emulated_pc.h"
#include "platform/pc/resident_player.h"

namespace luminax::bench {
namespace {

void headless_run(benchmark::State& st) {
    if (!select_kernels(static_cast<KernelSet>(st.range(0)))) {
        st.SkipWithError("this processor has no AVX2");
        return;
    }
    st.SetLabel(st.range(0) == 0 ? "portable" : "avx2");
    std::uint64_t retraces = 0;
    double run_seconds = 0;
    for (auto _ : st) {
        SilentSongSink sink;
        EmulatedPc machine(sink, PcSetup{});
        auto state = std::make_unique<IntroState>();
        state->machine = &machine;
        const auto start = std::chrono::steady_clock::now();
        run_intro(*state);
        run_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        retraces = machine.retrace();
        if (!machine.ended()) {
            st.SkipWithError("the run did not end");
            return;
        }
    }
    // How many times faster than the real intro, which shows 70.086 retraces a second.
    const double real_seconds = static_cast<double>(retraces) * 359200.0 / 25175000.0;
    st.counters["times_real_time"] =
        real_seconds * static_cast<double>(st.iterations()) / run_seconds;
}

BENCHMARK(headless_run)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace luminax::bench
