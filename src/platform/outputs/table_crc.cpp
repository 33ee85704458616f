// The frame log's CRC-32 from tables, for a host without zlib (the page).
//
// Slicing by 16: one step folds 16 bytes into the register through 16 tables of 256 words.
// Each step needs the register of the one before, so a single run of steps waits on its own
// table reads; the data is therefore run as two halves side by side, whose steps do not wait
// on each other, and the halves are joined by the CRC's linearity: the register of the first
// half, times x^(8 x the second half's length) mod P, plus the second half's register run
// from zero. Zero bytes at either end (a screen's black bars above and below the picture, a
// quarter of its bytes) are folded in the same way, by multiplications instead of steps.
#include "platform/outputs/table_crc.h"

#include <array>
#include <cstring>

namespace luminax {

namespace {

constexpr std::uint32_t polynomial = 0xedb88320u;  // reflected: x^0 in bit 31
constexpr int slices = 16;                         // bytes a step

using CrcTables = std::array<std::array<std::uint32_t, 256>, slices>;

// tables[k][b]: the register after byte b followed by k zero bytes.
constexpr CrcTables make_tables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? polynomial ^ (c >> 1) : c >> 1;
        }
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < slices; ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
        }
    }
    return t;
}

constexpr CrcTables tables = make_tables();

// a x b mod P, both in the register's reflected order.
constexpr std::uint32_t multiply_mod(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        b = (b & 1) != 0 ? polynomial ^ (b >> 1) : b >> 1;
    }
    return product;
}

// powers[k] = x^(8 x 2^k) mod P: what 2^k zero bytes do to a register.
constexpr std::array<std::uint32_t, 64> make_powers() {
    std::array<std::uint32_t, 64> p{};
    p[0] = 1u << 23;  // x^8
    for (std::size_t k = 1; k < p.size(); ++k) {
        p[k] = multiply_mod(p[k - 1], p[k - 1]);
    }
    return p;
}

constexpr std::array<std::uint32_t, 64> powers = make_powers();

// The register after `n` zero bytes more.
std::uint32_t after_zeros(std::uint32_t c, std::size_t n) {
    for (std::size_t k = 0; n != 0; ++k, n >>= 1) {
        if ((n & 1) != 0) {
            c = multiply_mod(c, powers[k]);
        }
    }
    return c;
}

inline std::uint32_t step(std::uint32_t c, const std::uint8_t* p) {
    const std::uint32_t a = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                 std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    std::uint32_t next = tables[15][a & 0xff] ^ tables[14][(a >> 8) & 0xff] ^
                         tables[13][(a >> 16) & 0xff] ^ tables[12][a >> 24];
    // The register reaches only the first four bytes; the others index the tables as they are.
    for (int j = 4; j < slices; ++j) {
        next ^= tables[static_cast<std::size_t>(slices - 1 - j)][p[j]];
    }
    return next;
}

// How many of the `size` bytes at `data` are zero, counted from the start or from the end.
std::size_t zeros_at_start(const std::uint8_t* data, std::size_t size) {
    std::size_t n = 0;
    for (std::uint64_t word = 0; n + sizeof word <= size; n += sizeof word) {
        std::memcpy(&word, data + n, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (n < size && data[n] == 0) {
        ++n;
    }
    return n;
}

std::size_t zeros_at_end(const std::uint8_t* data, std::size_t size) {
    std::size_t n = 0;
    for (std::uint64_t word = 0; n + sizeof word <= size; n += sizeof word) {
        std::memcpy(&word, data + size - n - sizeof word, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (n < size && data[size - n - 1] == 0) {
        ++n;
    }
    return n;
}

// Below this the join costs more than the halves save.
constexpr std::size_t split_from = 2048;

}  // namespace

std::uint32_t table_crc32(const std::uint8_t* data, std::size_t size) {
    const std::size_t leading = zeros_at_start(data, size);
    data += leading;
    size -= leading;
    const std::size_t trailing = zeros_at_end(data, size);
    size -= trailing;
    std::uint32_t c = after_zeros(0xffffffffu, leading);
    if (size >= split_from) {
        const std::size_t half = size / (2 * slices) * slices;
        const std::uint8_t* second_half = data + half;
        std::uint32_t second = 0;
        for (std::size_t at = 0; at < half; at += slices) {
            c = step(c, data + at);
            second = step(second, second_half + at);
        }
        c = after_zeros(c, half) ^ second;
        data += 2 * half;
        size -= 2 * half;
    }
    for (; size >= slices; size -= slices, data += slices) {
        c = step(c, data);
    }
    for (; size != 0; --size, ++data) {
        c = tables[0][(c ^ *data) & 0xff] ^ (c >> 8);
    }
    return after_zeros(c, trailing) ^ 0xffffffffu;
}

}  // namespace luminax
