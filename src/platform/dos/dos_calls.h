// The few real-mode services both DOS programs (the intro and the resident player) make from
// C++: the ports, INT 21h with DS:DX, and far pointers for the program's own pointers, which
// are offsets from the base of its segment.
#pragma once

#include <cstdint>

namespace luminax::dos {

inline std::uint16_t own_segment() {
    std::uint16_t segment;
    asm volatile("mov %%cs, %0" : "=r"(segment));
    return segment;
}

// A DOS far pointer.
struct FarPointer {
    std::uint16_t segment;
    std::uint16_t offset;
};

inline FarPointer far_pointer(const void* pointer) {
    const std::uint32_t linear =
        std::uint32_t{own_segment()} * 16 +
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
    return {static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 15)};
}

inline std::uint8_t in_byte(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void out_byte(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// INT 21h with AX, BX, CX and DS:DX; returns AX, and whether DOS set the carry flag.
struct DosResult {
    std::uint16_t ax;
    bool failed;
};

inline DosResult dos_call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, FarPointer dx) {
    bool carry;
    asm volatile(
        "pushw %%ds\n\t"
        "mov %[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax), "=@ccc"(carry), "+b"(bx), "+c"(cx)
        : "d"(dx.offset), [segment] "r"(dx.segment)
        : "memory");
    return {ax, carry};
}

}  // namespace luminax::dos
