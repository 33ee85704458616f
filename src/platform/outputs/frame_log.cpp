// The frame log's lines, and the CRC of a screen (frame_crc.cpp).
#include "platform/outputs/frame_log.h"

#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace luminax {

// Checksums a whole screen and formats the log's lines; the buffer must hold all screen_bytes
// bytes.
std::uint32_t screen_crc(const std::uint8_t* screen) {
    return crc32_of(screen, screen_bytes);
}

std::string frame_log_line(std::uint64_t presentation, std::uint64_t retrace, std::uint32_t crc) {
    char line[64];
    // Two numbers of up to 20 digits, two spaces, 8 hex digits and the terminator need 51 bytes,
    // so 64 suffice.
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
