// The frame log's CRC-32 (zlib's, and the page's from tables) against zlib's, and its lines.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/machine.h"
#include "platform/outputs/frame_log.h"
#include "platform/outputs/portable_crc.h"

namespace luminax {
namespace {

std::uint32_t zlib_crc(const std::uint8_t* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

TEST(FrameLog, CrcIsZlibsForEveryLengthAndAlignment) {
    std::mt19937 random(14);
    std::vector<std::uint8_t> bytes(screen_bytes + 16);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    // Lengths around the eight-byte steps, from several start offsets.
    for (std::size_t offset : {0, 1, 3, 7}) {
        for (std::size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 1000}) {
            EXPECT_EQ(crc32_of(bytes.data() + offset, size), zlib_crc(bytes.data() + offset, size))
                << "offset " << offset << " size " << size;
        }
    }
    EXPECT_EQ(screen_crc(bytes.data() + 5), zlib_crc(bytes.data() + 5, screen_bytes));
    const std::vector<std::uint8_t> zeros(screen_bytes, 0), ones(screen_bytes, 0xff);
    EXPECT_EQ(screen_crc(zeros.data()), zlib_crc(zeros.data(), screen_bytes));
    EXPECT_EQ(screen_crc(ones.data()), zlib_crc(ones.data(), screen_bytes));
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32_of(check, sizeof check), 0xcbf43926u);  // the CRC-32 check value
}

// The page's own CRC moves long data onto its last 3006 bytes, up to 65,536 bytes at a time,
// and runs what is left, and short data, through tables in two halves joined at the end:
// lengths around the sixteen-byte steps, the length from which it splits, the length from
// which it moves and the parts it moves at once, from several start offsets; and zeros at
// either end.
TEST(FrameLog, PortableCrcIsZlibsForEveryLengthAndAlignment) {
    std::mt19937 random(22);
    std::vector<std::uint8_t> bytes(3 * 65536);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    for (std::size_t offset : {0, 1, 3, 7}) {
        for (std::size_t size :
             {0,    1,     3,     4,     15,    16,    17,    31,    32,    33,    1000,
              2047, 2048,  2049,  2079,  2080,  4127,  6011,  6012,  6013,  6027,  6028,
              9017, 48000, 63999, 64000, 64001, 65535, 65536, 65537, 71547, 71548, 131075}) {
            EXPECT_EQ(portable_crc32(bytes.data() + offset, size),
                      zlib_crc(bytes.data() + offset, size))
                << "offset " << offset << " size " << size;
        }
    }
    // Zeros at the ends are folded in without steps: runs of every length against a word,
    // a screen's black bars, and data that is all zeros.
    for (std::size_t leading : {0, 1, 7, 8, 9, 8000}) {
        for (std::size_t trailing : {0, 1, 8, 15, 8000}) {
            for (std::size_t middle : {0, 1, 5, 3000, 48000}) {
                std::vector<std::uint8_t> framed(leading + middle + trailing, 0);
                std::copy_n(bytes.begin() + 1, middle, framed.begin() + leading);
                if (middle > 0) {
                    framed[leading] = 0x01;  // the runs end exactly here, at bytes of one bit
                    framed[leading + middle - 1] = 0x80;
                }
                EXPECT_EQ(portable_crc32(framed.data(), framed.size()),
                          zlib_crc(framed.data(), framed.size()))
                    << leading << " zeros, " << middle << " bytes, " << trailing << " zeros";
            }
        }
    }
    const std::vector<std::uint8_t> zeros(screen_bytes, 0), ones(screen_bytes, 0xff);
    EXPECT_EQ(portable_crc32(zeros.data(), screen_bytes), zlib_crc(zeros.data(), screen_bytes));
    EXPECT_EQ(portable_crc32(ones.data(), screen_bytes), zlib_crc(ones.data(), screen_bytes));
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(portable_crc32(check, sizeof check), 0xcbf43926u);
}

TEST(FrameLog, LinesAreDecimalWithEightHexDigits) {
    EXPECT_EQ(frame_log_line(1, 1, 0x0000abcd), "1 1 0000abcd");
    EXPECT_EQ(frame_log_line(5672, 5912, 0xfb0d5589), "5672 5912 fb0d5589");
    EXPECT_EQ(frame_log_end_line(6002), "end 6002");
}

}  // namespace
}  // namespace luminax
