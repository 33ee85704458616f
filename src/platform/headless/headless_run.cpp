// --headless: the intro on the virtual-clock machine, with an optional frame log and shots.
#include "platform/headless/headless_run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "platform/outputs/run_signals.h"
#include "platform/outputs/run_stats.h"

namespace luminax {

// Runs the intro once with the outputs attached as an observer, and turns the result into an exit
// status. The outputs are opened before the run, so a failure there costs no run, and closed
// before the status is chosen, so a failed close gives 1.
int run_headless(const PcSetup& machine_config, const RunOutputsConfig& outputs_config,
                 bool stats) {
    install_run_signals();
    const std::uint64_t start_ns = monotonic_ns();
    RunOutputs outputs;
    std::string error;
    if (!outputs.open(outputs_config, error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        return 1;
    }
    SilentSongSink sink;
    EmulatedPc machine(sink, machine_config);
    // Declared after `outputs`, and so destroyed before the observer it points to.
    machine.add_observer(outputs);
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    run_intro(*state);
    if (stats) {
        print_run_stats(machine.presentations(), machine.retrace(), monotonic_ns() - start_ns);
    }
    if (!outputs.close(error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        return 1;
    }
    return machine.ended() || machine.halted() ? 0 : 1;
}

}  // namespace luminax
