// The frame log's CRC-32 (slicing by eight, as fast as zlib's on this data) and its lines.
#include "platform/outputs/frame_log.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace luminax {

namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
        }
    }
    return t;
}

constexpr CrcTables tables = make_tables();

}  // namespace

std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xffffffffu;
    while (size >= 8) {
        // Byte by byte into two words, so the result does not depend on the host's byte order.
        const std::uint32_t lo = c ^ (std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                      std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
        const std::uint32_t hi = std::uint32_t{data[4]} | std::uint32_t{data[5]} << 8 |
                                 std::uint32_t{data[6]} << 16 | std::uint32_t{data[7]} << 24;
        c = tables[7][lo & 0xff] ^ tables[6][(lo >> 8) & 0xff] ^ tables[5][(lo >> 16) & 0xff] ^
            tables[4][lo >> 24] ^ tables[3][hi & 0xff] ^ tables[2][(hi >> 8) & 0xff] ^
            tables[1][(hi >> 16) & 0xff] ^ tables[0][hi >> 24];
        data += 8;
        size -= 8;
    }
    while (size-- != 0) {
        c = tables[0][(c ^ *data++) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

std::uint32_t screen_crc(const std::uint8_t* screen) {
    return crc32_of(screen, screen_bytes);
}

std::string frame_log_line(std::uint64_t presentation, std::uint64_t retrace, std::uint32_t crc) {
    char line[64];
    std::snprintf(line, sizeof line, "%llu %llu %08x",
                  static_cast<unsigned long long>(presentation),
                  static_cast<unsigned long long>(retrace), crc);
    return line;
}

std::string frame_log_end_line(std::uint64_t retrace) {
    char line[32];
    std::snprintf(line, sizeof line, "end %llu", static_cast<unsigned long long>(retrace));
    return line;
}

}  // namespace luminax
