// One frame of each scene, everything it does but the wait for the retrace.
#include <benchmark/benchmark.h>

#include "bench_inputs.h"
#include "display/kernel_set.h"

namespace luminax::bench {
namespace {

// Escape held, so each scene call renders exactly one frame and returns.
struct SceneBench {
    BenchIntro intro;
    IntroState& s = *intro.state;

    explicit SceneBench(std::uint16_t elapsed_ticks) {
        make_ball_texture(s);
        make_stripes(s);
        intro.machine.keyboard = 0x01;
        intro.set_elapsed(elapsed_ticks);
    }
};

bool use(benchmark::State& st) {
    if (!select_kernels(static_cast<KernelSet>(st.range(0)))) {
        st.SkipWithError("this processor has no AVX2");
        return false;
    }
    st.SetLabel(st.range(0) == 0 ? "portable" : "avx2");
    return true;
}

// The opening: the caption in the stripes, both balls.
void blob_frame(benchmark::State& st) {
    if (!use(st)) {
        return;
    }
    SceneBench b(100);
    start_opening_phase(b.s);
    for (auto _ : st) {
        run_blob_scene(b.s);
    }
}

// Sixteen stars, the blur, both copies and the letterbox, on the trails of 300 frames.
void swarm_frame(benchmark::State& st) {
    if (!use(st)) {
        return;
    }
    SceneBench b(300);
    for (int frame = 0; frame < 300; ++frame) {
        run_swarm_scene(b.s);
    }
    for (auto _ : st) {
        run_swarm_scene(b.s);
    }
}

// A swarm frame from 765 ticks on: the same, presented through one lit blob frame.
void swarm_frame_lit(benchmark::State& st) {
    if (!use(st)) {
        return;
    }
    SceneBench b(800);
    for (int frame = 0; frame < 300; ++frame) {
        run_swarm_scene(b.s);
    }
    for (auto _ : st) {
        run_swarm_scene(b.s);
    }
}

BENCHMARK(blob_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(swarm_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(swarm_frame_lit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace luminax::bench
