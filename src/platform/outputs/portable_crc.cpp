// The frame log's CRC-32 without zlib, for the page. The CRC is linear, and three things
// follow from that.
//
// Q(x) = x^24048 + x^22928 + x^17720 + 1 is a multiple of the CRC's polynomial P (checked
// below; the multiple of four terms with the smallest degree whose terms all fall on whole
// bytes, found by a search over pairs of powers of x^8 mod P). So one byte value at offsets
// t, t + 140, t + 791 and t + 3006 adds nothing to the CRC, and any byte but the last 3006 can
// be moved onto the three bytes 140, 791 and 3006 after it: one pass from the front, each
// byte the xor of four, which compilers vectorise. What is left is the CRC of the last 3006
// bytes so changed, behind zeros.
//
// Those bytes, and short data, go through tables, slicing by 16: one step folds 16 bytes
// into the register through 16 tables of 256 words. A step needs the register of the one
// before, so the data runs as two halves side by side, whose steps do not wait on each other,
// joined at the end: the first half's register times x^(8 x the second half's length) mod P,
// plus the second half's register run from zero.
//
// Zero bytes only multiply the register by x^8 mod P, so the zeros at either end (a screen's
// black bars above and below the picture, a quarter of its bytes) and the zeros in front of
// the moved bytes are folded in by a few multiplications.
#include "platform/outputs/portable_crc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace luminax {

namespace {

constexpr std::uint32_t polynomial = 0xedb88320u;  // reflected: x^0 in bit 31
constexpr std::uint32_t one = 1u << 31;
constexpr int slices = 16;  // bytes a table step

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
    for (std::uint32_t bit = one; bit != 0; bit >>= 1) {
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
    p[0] = one >> 8;  // x^8
    for (std::size_t k = 1; k < p.size(); ++k) {
        p[k] = multiply_mod(p[k - 1], p[k - 1]);
    }
    return p;
}

constexpr std::array<std::uint32_t, 64> powers = make_powers();

// The register after `n` zero bytes more.
constexpr std::uint32_t after_zeros(std::uint32_t c, std::size_t n) {
    for (std::size_t k = 0; n != 0; ++k, n >>= 1) {
        if ((n & 1) != 0) {
            c = multiply_mod(c, powers[k]);
        }
    }
    return c;
}

// Q's terms as byte offsets: a byte moves onto the bytes `moves` after it.
constexpr std::size_t moved_span = 3006;
constexpr std::array<std::size_t, 3> moves = {140, 791, moved_span};
static_assert((after_zeros(one, 3006) ^ after_zeros(one, 2866) ^ after_zeros(one, 2215) ^ one) == 0,
              "Q is a multiple of P");
static_assert(moves[0] == 3006 - 2866 && moves[1] == 3006 - 2215);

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

// Below this the join of two halves costs more than it saves.
constexpr std::size_t split_from = 2048;

// The register `c` carried through `size` bytes by the tables.
std::uint32_t through_tables(std::uint32_t c, const std::uint8_t* data, std::size_t size) {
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
    return c;
}

// The most bytes moved at once, and the fewest worth moving.
constexpr std::size_t part_bytes = 65536;
constexpr std::size_t moved_from = 2 * moved_span;

// The register `c` carried through `size` bytes (moved_from to part_bytes) by moving them.
std::uint32_t through_moves(std::uint32_t c, const std::uint8_t* data, std::size_t size) {
    // The bytes as moved onto, behind moved_span zeros (the bytes before the data move
    // nothing); then the last moved_span bytes, which are not moved on.
    std::array<std::uint8_t, moved_span + part_bytes> moved;
    std::array<std::uint8_t, moved_span> kept;
    std::fill_n(moved.begin(), moved_span, std::uint8_t{0});
    std::uint8_t* at = moved.data() + moved_span;
    const auto with_moves = [&](std::size_t t) {
        return static_cast<std::uint8_t>(data[t] ^ at[t - moves[0]] ^ at[t - moves[1]] ^
                                         at[t - moves[2]]);
    };
    const std::size_t kept_from = size - moved_span;
    for (std::size_t t = 0; t < kept_from; ++t) {
        at[t] = with_moves(t);
    }
    std::fill(at + kept_from, at + size, std::uint8_t{0});
    for (std::size_t t = kept_from; t < size; ++t) {
        kept[t - kept_from] = with_moves(t);
    }
    return through_tables(after_zeros(c, kept_from), kept.data(), moved_span);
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

}  // namespace

std::uint32_t portable_crc32(const std::uint8_t* data, std::size_t size) {
    const std::size_t leading = zeros_at_start(data, size);
    data += leading;
    size -= leading;
    const std::size_t trailing = zeros_at_end(data, size);
    size -= trailing;
    std::uint32_t c = after_zeros(0xffffffffu, leading);
    while (size != 0) {
        const std::size_t part = std::min(size, part_bytes);
        c = part >= moved_from ? through_moves(c, data, part) : through_tables(c, data, part);
        data += part;
        size -= part;
    }
    return after_zeros(c, trailing) ^ 0xffffffffu;
}

}  // namespace luminax
