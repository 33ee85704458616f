// A scriptable machine for driving the intro core in tests: the headless machine's clock and
// screen, plus control of the tick word and the keyboard, and a log of DOS requests with
// failures that can be injected one by one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/dac.h"
#include "platform/pc/vga_timing.h"
#include "state/intro_state.h"

namespace luminax::testing {

class TestMachine : public Machine {
public:
    TestMachine() : prefix(program_prefix_bytes, 0) {
        prefix[0x2c] = 0x34;  // environment segment 1234h
        prefix[0x2d] = 0x12;
    }

    // --- what the test sets ---
    std::uint16_t ticks = 0;  // the tick word, unless tick_for_retrace is set
    std::function<std::uint16_t(std::uint64_t)> tick_for_retrace;
    // The tick word of the headless machine's virtual clock, so the phases end as in a run.
    void use_virtual_clock() {
        tick_for_retrace = [](std::uint64_t r) {
            return static_cast<std::uint16_t>(vga::ticks_at_retrace(r));
        };
    }
    std::uint8_t keyboard = 0;  // the port byte, unless key_for_retrace is set
    std::function<std::uint8_t(std::uint64_t)> key_for_retrace;
    bool fail_create = false;
    bool fail_write = false;
    bool fail_close = false;
    bool fail_load = false;
    std::uint16_t return_code = 0;
    std::function<void()> on_presented;  // called after each presentation

    // --- what the test reads ---
    std::vector<std::uint8_t> prefix;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::vector<std::uint8_t> screen_memory = std::vector<std::uint8_t>(screen_bytes, 0);
    Dac dac;
    std::uint64_t retrace = 0;
    std::uint64_t presentations = 0;
    std::vector<std::string> requests;  // "create ~.MID", "write 19892", "close", "load PATH", ...
    std::vector<std::uint8_t> written;
    ExecBlock exec_block;
    std::vector<std::uint8_t> exec_tail;  // the tail as seen at the load: length, text, end byte
    bool ended = false;

    const std::uint8_t* program_prefix() override { return prefix.data(); }
    std::uint16_t prefix_segment() override { return 0x0800; }
    void shrink_program_block(std::uint16_t paragraphs) override {
        requests.push_back("shrink " + std::to_string(paragraphs));
    }
    std::uint8_t* obtain_block(std::uint16_t paragraphs) override {
        blocks.emplace_back(new std::uint8_t[std::size_t{paragraphs} * 16]());
        return blocks.back().get();
    }
    void set_mode_13h() override {
        std::fill(screen_memory.begin(), screen_memory.end(), 0);
        dac.load_default();
    }
    std::uint8_t* screen() override { return screen_memory.data(); }
    void wait_retrace() override { ++retrace; }
    void frame_presented() override {
        ++presentations;
        if (on_presented) {
            on_presented();
        }
    }
    void dac_write_index(std::uint8_t index) override { dac.write_index(index); }
    void dac_write_data(std::uint8_t value) override { dac.write_data(value); }
    std::uint16_t tick_word() override {
        return tick_for_retrace ? tick_for_retrace(retrace) : ticks;
    }
    std::uint8_t keyboard_port() override {
        return key_for_retrace ? key_for_retrace(retrace) : keyboard;
    }
    FileHandle create_file(const char* name) override {
        requests.push_back(std::string("create ") + name);
        return fail_create ? no_file : 5;
    }
    bool write_file(FileHandle, const std::uint8_t* data, std::size_t size) override {
        requests.push_back("write " + std::to_string(size));
        written.assign(data, data + size);
        return !fail_write;
    }
    bool close_file(FileHandle) override {
        requests.push_back("close");
        return !fail_close;
    }
    void delete_file(const char* name) override {
        requests.push_back(std::string("delete ") + name);
    }
    bool load_and_execute(const char* path, const ExecBlock& block) override {
        requests.push_back(std::string("load ") + path);
        exec_block = block;
        if (block.command_tail != nullptr) {
            exec_tail.assign(block.command_tail, block.command_tail + block.command_tail[0] + 2);
        }
        return !fail_load;
    }
    std::uint16_t child_return_code() override {
        requests.push_back("return code");
        return return_code;
    }
    void end_of_run() override {
        requests.push_back("end");
        ended = true;
    }
};

// An IntroState on a TestMachine with its four blocks obtained, as start-up leaves them.
struct IntroFixture {
    TestMachine machine;
    std::unique_ptr<IntroState> state = std::make_unique<IntroState>();

    IntroFixture() {
        state->machine = &machine;
        state->texture = machine.obtain_block(texture_paragraphs);
        state->background.bytes = machine.obtain_block(surface_paragraphs);
        state->work.bytes = machine.obtain_block(surface_paragraphs);
        state->light.bytes = machine.obtain_block(surface_paragraphs);
    }
    IntroState& s() { return *state; }
    std::uint8_t& work(int row, int column) { return state->work.bytes[row * 320 + column]; }
    std::uint8_t& background(int row, int column) {
        return state->background.bytes[row * 320 + column];
    }
    std::uint8_t& light(int row, int column) { return state->light.bytes[row * 320 + column]; }
    std::uint8_t& screen(int row, int column) { return machine.screen_memory[row * 320 + column]; }
};

}  // namespace luminax::testing
