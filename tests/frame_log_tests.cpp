// The frame log's own CRC-32 against zlib's, and its lines.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/machine.h"
#include "platform/outputs/frame_log.h"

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

TEST(FrameLog, LinesAreDecimalWithEightHexDigits) {
    EXPECT_EQ(frame_log_line(1, 1, 0x0000abcd), "1 1 0000abcd");
    EXPECT_EQ(frame_log_line(5672, 5912, 0xfb0d5589), "5672 5912 fb0d5589");
    EXPECT_EQ(frame_log_end_line(6002), "end 6002");
}

}  // namespace
}  // namespace luminax
