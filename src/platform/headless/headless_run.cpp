// --headless: the intro on the virtual-clock machine, with an optional frame log, shots (of the
// picture or of another view) and state log.
#include "platform/headless/headless_run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "platform/outputs/run_signals.h"
#include "platform/outputs/run_stats.h"
#include "platform/outputs/state_log.h"

namespace luminax {

int run_headless(const PcSetup& machine_config, const RunOutputsConfig& outputs_config,
                 bool stats) {
    install_run_signals();
    const std::uint64_t start_ns = monotonic_ns();
    StateLog state_log;
    RunOutputs outputs;
    std::string error;
    // When the state log cannot be opened the outputs are not tried, so `error` holds the first
    // failure.
    if (!state_log.open(outputs_config.state_log, error) || !outputs.open(outputs_config, error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        return 1;
    }
    SilentSongSink sink;
    // Declared after the sink, the log and the outputs, so it is destroyed before them.
    EmulatedPc machine(sink, machine_config);
    auto state = std::make_unique<IntroState>();
    outputs.watch_intro(*state);
    state_log.watch(*state, machine);
    machine.add_observer(outputs);
    machine.add_observer(state_log);
    state->machine = &machine;
    run_intro(*state);
    if (stats) {
        print_run_stats(machine.presentations(), machine.retrace(), monotonic_ns() - start_ns);
    }
    // Closed ahead of the outputs and with a string of its own, so that the log is closed even
    // when the outputs fail and neither reason overwrites the other; when both fail, only the
    // outputs' reason is told.
    std::string state_log_error;
    const bool state_log_written = state_log.close(state_log_error);
    if (!outputs.close(error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        return 1;
    }
    if (!state_log_written) {
        std::fprintf(stderr, "luminax: %s\n", state_log_error.c_str());
        return 1;
    }
    // Written outputs are not enough: a run that neither ended nor halted still gives 1.
    return machine.ended() || machine.halted() ? 0 : 1;
}

}  // namespace luminax
