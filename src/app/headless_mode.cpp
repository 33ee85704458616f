// --headless: the intro on the virtual-clock machine, with an optional frame log and shots.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/modes.h"
#include "app/run_outputs.h"
#include "driver/driver.h"
#include "platform/headless/headless_machine.h"

namespace luminax {

// Carries over the tick base and the keys only; other settings keep the defaults of
// HeadlessConfig.
HeadlessConfig headless_config(const Options& options) {
    HeadlessConfig config;
    config.tick_base = options.tick_base;
    for (const KeyEvent& key : options.keys) {
        config.keys.push_back(ScheduledKey{key.retrace, key.byte});
    }
    return config;
}

int run_headless_mode(const Options& options) {
    RunOutputs outputs;
    std::string error;
    // Opened before the machine exists, so that an output that cannot be opened ends the program
    // without a run.
    if (!outputs.open(options, error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        return 1;
    }
    SilentSongSink sink;
    HeadlessMachine machine(sink, headless_config(options));
    // Added before run_intro, so that the outputs see the run from its start.
    machine.add_observer(outputs);
    auto state = std::make_unique<IntroState>();
    state->machine = &machine;
    run_intro(*state);
    // Closing can fail too, and then the status is 1 even when the intro ran to its end.
    if (!outputs.close(error)) {
        std::fprintf(stderr, "luminax: %s\n", error.c_str());
        return 1;
    }
    return machine.ended() ? 0 : 1;
}

}  // namespace luminax
