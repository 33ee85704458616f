// The DOS program's entry from start.S, and the few run-time pieces a freestanding build
// needs: the static initialisers, memcpy and memset, and what a virtual destructor refers to.
#include <cstddef>
#include <cstdint>

#include "driver/driver.h"
#include "platform/dos/dos_machine.h"
#include "state/intro_state.h"

extern "C" {
using Initialiser = void (*)();
extern Initialiser __init_array_start[];
extern Initialiser __init_array_end[];

// 32-bit addressing (the 67h prefix) throughout: a bare 16-bit string instruction would wrap
// inside 64 KB of a block.
void* memcpy(void* destination, const void* source, std::size_t size) {
    void* d = destination;
    std::size_t words = size / 4;
    asm volatile("addr32 rep movsl" : "+D"(d), "+S"(source), "+c"(words) : : "memory");
    std::size_t rest = size % 4;
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(source), "+c"(rest) : : "memory");
    return destination;
}

void* memset(void* destination, int value, std::size_t size) {
    void* d = destination;
    const std::uint32_t byte = static_cast<std::uint8_t>(value);
    std::size_t words = size / 4;
    asm volatile("addr32 rep stosl" : "+D"(d), "+c"(words) : "a"(byte * 0x01010101u) : "memory");
    std::size_t rest = size % 4;
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(rest) : "a"(byte) : "memory");
    return destination;
}

// Static objects would register their destructors here; the run never exits normally.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}

void __cxa_pure_virtual() {
    asm volatile("ljmp $0xf000, $0xfff0");
    __builtin_unreachable();
}
}

// Nothing is ever allocated; the virtual destructor of Machine names these all the same.
void operator delete(void* /*pointer*/) noexcept {}
void operator delete(void* /*pointer*/, std::size_t /*size*/) noexcept {}

namespace {
luminax::DosMachine machine;
luminax::IntroState state;
}  // namespace

extern "C" [[noreturn]] void dos_main() {
    for (Initialiser* initialiser = __init_array_start; initialiser != __init_array_end;
         ++initialiser) {
        (*initialiser)();
    }
    state.machine = &machine;
    luminax::run_intro(state);
    machine.end_of_run();
}
