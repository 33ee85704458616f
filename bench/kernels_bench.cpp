// Each per-frame kernel three ways: written plainly (the reference twin of the tests), and the
// core's kernel with the portable and with the AVX2 set selected.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

#include "bench_inputs.h"
#include "display/kernel_set.h"
#include "plain_kernels.h"
#include "scenes/effects.h"

namespace luminax::bench {
namespace {

enum class Variant { plain, portable, avx2 };

// The pictures are loaded once per benchmark run, before the timed loop: the swarm into the
// background, the lit blob into work and light. Kernels that change their input in place need a
// restore function on top of this.
struct KernelBench {
    BenchIntro intro;
    // Bound to the state that `intro` owns, so `intro` has to stay declared before it: members are
    // initialised in declaration order.
    IntroState& s = *intro.state;

    KernelBench() {
        const KernelInputs& in = kernel_inputs();
        std::copy(in.texture.begin(), in.texture.end(), s.texture);
        std::copy(in.swarm_picture.begin(), in.swarm_picture.end(), s.background.bytes);
        std::copy(in.blob_work.begin(), in.blob_work.end(), s.work.bytes);
        std::copy(in.blob_light.begin(), in.blob_light.end(), s.light.bytes);
    }
};

// Runs `kernel` per iteration; `restore`, untimed, puts back the input of an in-place kernel.
void run(benchmark::State& st, Variant variant, const std::function<void(KernelBench&)>& fast,
         const std::function<void(KernelBench&)>& plain,
         const std::function<void(KernelBench&)>& restore, std::int64_t bytes) {
    // The selection holds for the whole process, not for one state, so it is made before the
    // kernel runs. The plain variant calls no core kernel and skips it. Returning before the loop
    // after SkipWithError reports this variant as an error and lets the others go on.
    if (variant != Variant::plain &&
        !select_kernels(variant == Variant::avx2 ? KernelSet::avx2 : KernelSet::portable)) {
        st.SkipWithError("this processor has no AVX2");
        return;
    }
    KernelBench b;
    const auto& kernel = variant == Variant::plain ? plain : fast;
    for (auto _ : st) {
        // An empty function, from the nullptr passed at registration, means no restore. Pausing
        // and resuming the timer has a cost of its own, so only the kernels that need their input
        // back pay for it.
        if (restore) {
            st.PauseTiming();
            restore(b);
            st.ResumeTiming();
        }
        kernel(b);
        // Makes the compiler treat memory as read here, so that it cannot drop the kernel's writes
        // as unused.
        benchmark::ClobberMemory();
    }
    // `bytes` is what one iteration counts as processed; a fill of 64000 bytes run 1000 times is
    // reported as 64,000,000 bytes over the measured time.
    st.SetBytesProcessed(st.iterations() * bytes);
    // Puts back the best set the processor supports, so that a portable run does not leave the
    // portable set selected for whatever runs next.
    select_kernels(kernels_supported(KernelSet::avx2) ? KernelSet::avx2 : KernelSet::portable);
}

// One call makes three benchmarks, for example "add_ball/plain", "add_ball/portable" and
// "add_ball/avx2". The functions come by value because the benchmarks run long after this has
// returned.
void register_kernel(const std::string& name, std::function<void(KernelBench&)> fast,
                     std::function<void(KernelBench&)> plain,
                     std::function<void(KernelBench&)> restore, std::int64_t bytes) {
    const std::pair<const char*, Variant> variants[] = {
        {"plain", Variant::plain}, {"portable", Variant::portable}, {"avx2", Variant::avx2}};
    for (const auto& [label, variant] : variants) {
        // Captures by copy: the loop variables and the parameters are gone by the time the library
        // calls this.
        benchmark::RegisterBenchmark((name + "/" + label).c_str(), [=](benchmark::State& st) {
            run(st, variant, fast, plain, restore, bytes);
        })->Unit(benchmark::kMicrosecond);
    }
}

// Goes to the work surface, not to the background where the constructor puts this picture, because
// the blur reads and writes work.
void restore_swarm_picture(KernelBench& b) {
    const KernelInputs& in = kernel_inputs();
    std::copy_n(in.swarm_picture.begin(), 64000, b.s.work.bytes);
}

// Without this, each shading pass would start from the output of the one before. Only work is put
// back; the light stays as the constructor loaded it.
void restore_blob_work(KernelBench& b) {
    const KernelInputs& in = kernel_inputs();
    std::copy_n(in.blob_work.begin(), 64000, b.s.work.bytes);
}

// The initialiser runs during static initialisation and fills the library's list of benchmarks;
// the value itself carries nothing.
const bool registered = [] {
    register_kernel(
        "fill_surface", [](KernelBench& b) { fill_surface(b.s, SurfaceId::light, 1); },
        [](KernelBench& b) { plain::fill_surface(b.s.light.bytes, 1); }, nullptr, 64000);
    register_kernel(
        "copy_background_to_work", [](KernelBench& b) { copy_background_to_work(b.s); },
        [](KernelBench& b) { plain::copy_picture(b.s.work.bytes, b.s.background.bytes); }, nullptr,
        64000);
    register_kernel(
        "copy_work_to_background", [](KernelBench& b) { copy_work_to_background(b.s); },
        [](KernelBench& b) { plain::copy_picture(b.s.background.bytes, b.s.work.bytes); }, nullptr,
        64000);
    register_kernel(
        "present_letterbox", [](KernelBench& b) { present_letterbox(b.s); },
        [](KernelBench& b) { plain::present_letterbox(b.intro.machine.screen(), b.s.work.bytes); },
        nullptr, 48000);
    register_kernel(
        "present_quad", [](KernelBench& b) { present_quad(b.s); },
        [](KernelBench& b) { plain::present_quad(b.intro.machine.screen(), b.s.work.bytes); },
        nullptr, 48000);
    register_kernel(
        "add_ball", [](KernelBench& b) { add_ball(b.s, 60, 181); },
        [](KernelBench& b) { plain::add_ball(b.s.light.bytes, b.s.texture, 60, 181); }, nullptr,
        16384);
    register_kernel(
        "stamp_ring_x16",
        [](KernelBench& b) {
            // Sixteen stamps make one iteration, at positions from (60, 40) to (135, 265), so that
            // the time does not rest on a single place. The byte count, 16 * 56 = 896, covers all
            // of them.
            for (std::uint16_t i = 0; i < 16; ++i) {
                stamp_ring(b.s, static_cast<std::uint16_t>(60 + 5 * i),
                           static_cast<std::uint16_t>(40 + 15 * i));
            }
        },
        [](KernelBench& b) {
            for (std::uint16_t i = 0; i < 16; ++i) {
                plain::stamp_ring(b.s.work.bytes, static_cast<std::uint16_t>(60 + 5 * i),
                                  static_cast<std::uint16_t>(40 + 15 * i));
            }
        },
        nullptr, 16 * 56);
    register_kernel(
        "shade_with_light", [](KernelBench& b) { shade_with_light(b.s); },
        [](KernelBench& b) { plain::shade_with_light(b.s.work.bytes, b.s.light.bytes); },
        restore_blob_work, 48000);
    register_kernel(
        "feedback_blur", [](KernelBench& b) { feedback_blur(b.s); },
        [](KernelBench& b) { plain::feedback_blur(b.s.work.bytes); }, restore_swarm_picture, 57600);
    return true;
}();

}  // namespace
}  // namespace luminax::bench
