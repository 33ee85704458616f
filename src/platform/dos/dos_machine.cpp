// The DOS machine: each method is one BIOS or DOS request or one port access.
#include "platform/dos/dos_machine.h"

#include <cstring>

#include "platform/dos/dos_calls.h"

extern "C" {
extern std::uint8_t __image_end[];
std::uint32_t dos_exec(std::uint32_t path_segment, std::uint32_t path_offset,
                       std::uint32_t block_segment, std::uint32_t block_offset);
void enter_big_real_mode();
}

namespace luminax {

namespace {

using dos::dos_call;
using dos::DosResult;
using dos::far_pointer;
using dos::FarPointer;
using dos::in_byte;
using dos::out_byte;
using dos::own_segment;

constexpr std::uint16_t status_port = 0x3da;
constexpr std::uint8_t retrace_bit = 0x08;
constexpr std::uint16_t dac_index_port = 0x3c8;
constexpr std::uint16_t dac_data_port = 0x3c9;
constexpr std::uint8_t keyboard_data_port = 0x60;
// The POST diagnostic port: a PC ignores what is written there, an emulator may count it.
constexpr std::uint8_t presented_port = 0x80;
constexpr std::uint32_t video_memory = 0xa0000;

// The core's pointer to a linear address below 1 MB.
std::uint8_t* flat_pointer(std::uint32_t linear) {
    return reinterpret_cast<std::uint8_t*>(
        static_cast<std::uintptr_t>(linear - std::uint32_t{own_segment()} * 16));
}

}  // namespace

std::uint16_t kept_paragraphs(std::uint16_t asked) {
    const auto image_last =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(__image_end) - 1);
    const auto own = static_cast<std::uint16_t>((image_last + 1000) / 16 + 1);
    return own > asked ? own : asked;
}

const std::uint8_t* DosMachine::program_prefix() {
    return flat_pointer(std::uint32_t{own_segment()} * 16);
}

std::uint16_t DosMachine::prefix_segment() {
    return own_segment();
}

void DosMachine::shrink_program_block(std::uint16_t paragraphs) {
    const std::uint16_t segment = own_segment();
    std::uint16_t bx = kept_paragraphs(paragraphs);
    std::uint16_t ax = 0x4a00;
    asm volatile(
        "pushw %%es\n\t"
        "mov %[segment], %%es\n\t"
        "int $0x21\n\t"
        "popw %%es"
        : "+a"(ax), "+b"(bx)
        : [segment] "r"(segment)
        : "cc", "memory");
}

std::uint8_t* DosMachine::obtain_block(std::uint16_t paragraphs) {
    const DosResult result = dos_call(0x4800, paragraphs, 0, {0, 0});
    if (result.failed) {
        out_of_memory_ = true;
        return nullptr;
    }
    // DOS leaves a block as the last program left it. Every host hands the intro zeroed
    // blocks, and the bytes of a surface beyond the picture (which the intro never fills) do
    // reach the screen through the blur, so this one does too.
    std::uint8_t* block = flat_pointer(std::uint32_t{result.ax} * 16);
    std::memset(block, 0, std::size_t{paragraphs} * paragraph_bytes);
    return block;
}

void DosMachine::set_mode_13h() {
    std::uint16_t ax = 0x0013;
    asm volatile("int $0x10" : "+a"(ax) : : "cc", "memory", "bx", "cx", "dx", "si", "di");
}

std::uint8_t* DosMachine::screen() {
    return flat_pointer(video_memory);
}

void DosMachine::wait_retrace() {
    while ((in_byte(status_port) & retrace_bit) != 0) {
    }
    while ((in_byte(status_port) & retrace_bit) == 0) {
    }
}

void DosMachine::frame_presented() {
    out_byte(presented_port, 0);
}

void DosMachine::dac_write_index(std::uint8_t index) {
    out_byte(dac_index_port, index);
}

void DosMachine::dac_write_data(std::uint8_t value) {
    out_byte(dac_data_port, value);
}

std::uint16_t DosMachine::tick_word() {
    std::uint16_t ticks;
    asm volatile(
        "pushw %%fs\n\t"
        "mov %[bios], %%fs\n\t"
        "movw %%fs:0x6c, %[ticks]\n\t"
        "popw %%fs"
        : [ticks] "=r"(ticks)
        : [bios] "r"(std::uint16_t{0x40})
        : "memory");
    return ticks;
}

std::uint8_t DosMachine::keyboard_port() {
    return in_byte(keyboard_data_port);
}

FileHandle DosMachine::create_file(const char* name) {
    const DosResult result = dos_call(0x3c00, 0, 0, far_pointer(name));
    return result.failed ? no_file : FileHandle{result.ax};
}

bool DosMachine::write_file(FileHandle handle, const std::uint8_t* data, std::size_t size) {
    return !dos_call(0x4000, static_cast<std::uint16_t>(handle), static_cast<std::uint16_t>(size),
                     far_pointer(data))
                .failed;
}

bool DosMachine::close_file(FileHandle handle) {
    return !dos_call(0x3e00, static_cast<std::uint16_t>(handle), 0, {0, 0}).failed;
}

void DosMachine::delete_file(const char* name) {
    dos_call(0x4100, 0, 0, far_pointer(name));
}

bool DosMachine::load_and_execute(const char* path, const ExecBlock& block) {
    // DOS's own layout: far pointers as offset, then segment.
    struct [[gnu::packed]] DosExecBlock {
        std::uint16_t environment;
        FarPointer tail;
        FarPointer fcb1;
        FarPointer fcb2;
    };
    auto dos_far = [](const std::uint8_t* pointer) {
        const FarPointer p = pointer == nullptr ? FarPointer{0, 0} : far_pointer(pointer);
        return FarPointer{p.offset, p.segment};  // stored offset first
    };
    static DosExecBlock dos_block;
    dos_block = {block.environment_segment, dos_far(block.command_tail), dos_far(block.first_fcb),
                 dos_far(block.second_fcb)};
    const FarPointer path_at = far_pointer(path);
    const FarPointer block_at = far_pointer(&dos_block);
    const std::uint32_t result =
        dos_exec(path_at.segment, path_at.offset, block_at.segment, block_at.offset);
    enter_big_real_mode();  // the child may have left the segment limits at 64 KB
    return result == 0;
}

std::uint16_t DosMachine::child_return_code() {
    return dos_call(0x4d00, 0, 0, {0, 0}).ax;
}

void DosMachine::end_of_run() {
    if (out_of_memory_) {
        // Back to the text screen with one line, and to DOS.
        std::uint16_t ax = 0x0003;
        asm volatile("int $0x10" : "+a"(ax) : : "cc", "memory", "bx", "cx", "dx", "si", "di");
        static const char message[] =
            "LUMINAX needs about 240 KB of free conventional memory.\r\n$";
        dos_call(0x0900, 0, 0, far_pointer(message));
        dos_call(0x4c01, 0, 0, {0, 0});
    }
    asm volatile("ljmp $0xf000, $0xfff0");
    __builtin_unreachable();
}

}  // namespace luminax
