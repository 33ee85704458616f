// A machine for the benchmarks: a screen, memory blocks, and a tick word and keyboard byte that
// the benchmark sets. Waiting for a retrace costs nothing, so only the intro's own work is
// timed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "state/intro_state.h"

namespace luminax::bench {

class BenchMachine : public Machine {
public:
    std::uint16_t ticks = 0;
    std::uint8_t keyboard = 0;

    const std::uint8_t* program_prefix() override { return prefix_.data(); }
    std::uint16_t prefix_segment() override { return 0x0800; }
    void shrink_program_block(std::uint16_t /*paragraphs*/) override {}
    std::uint8_t* obtain_block(std::uint16_t paragraphs) override {
        blocks_.emplace_back(new std::uint8_t[std::size_t{paragraphs} * paragraph_bytes]());
        return blocks_.back().get();
    }
    void set_mode_13h() override { screen_.fill(0); }
    std::uint8_t* screen() override { return screen_.data(); }
    void wait_retrace() override {}
    void frame_presented() override {}
    void dac_write_index(std::uint8_t /*index*/) override {}
    void dac_write_data(std::uint8_t /*value*/) override {}
    std::uint16_t tick_word() override { return ticks; }
    std::uint8_t keyboard_port() override { return keyboard; }
    FileHandle create_file(const char* /*name*/) override { return no_file; }
    bool write_file(FileHandle /*handle*/, const std::uint8_t* /*data*/,
                    std::size_t /*size*/) override {
        return false;
    }
    bool close_file(FileHandle /*handle*/) override { return false; }
    void delete_file(const char* /*name*/) override {}
    bool load_and_execute(const char* /*path*/, const ExecBlock& /*block*/) override {
        return false;
    }
    std::uint16_t child_return_code() override { return 0; }
    void end_of_run() override {}

private:
    std::array<std::uint8_t, program_prefix_bytes> prefix_{};
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::array<std::uint8_t, screen_bytes> screen_{};
};

// An intro state on a BenchMachine with its surfaces and ball texture, as start-up leaves them.
struct BenchIntro {
    BenchMachine machine;
    std::unique_ptr<IntroState> state = std::make_unique<IntroState>();

    BenchIntro() {
        state->machine = &machine;
        state->texture = machine.obtain_block(texture_paragraphs);
        state->background.bytes = machine.obtain_block(surface_paragraphs);
        state->work.bytes = machine.obtain_block(surface_paragraphs);
        state->light.bytes = machine.obtain_block(surface_paragraphs);
    }

    // Sets the tick word so that the next clock refresh reads `elapsed_ticks`.
    void set_elapsed(std::uint16_t elapsed_ticks) {
        machine.ticks = static_cast<std::uint16_t>(state->clock_start + elapsed_ticks);
    }
};

}  // namespace luminax::bench
