// The frame log's CRC-32 for the page alone. The native builds take zlib's; the page has no
// zlib (Debian's emscripten ships none, and its port would be fetched at build time), so this
// one is compiled into the browser build only. The page's frame logs, compared with the
// native golden logs, show the two agree.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/outputs/frame_log.h"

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

}  // namespace luminax
