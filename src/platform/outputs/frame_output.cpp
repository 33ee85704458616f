// Frame output: paletted PNG pictures of screen memory, and rgb24 pictures (the x-ray views).
#include "platform/outputs/frame_output.h"

#include <png.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/files/descriptors.h"
#include "platform/files/printable.h"
#include "platform/machine.h"
#include "platform/outputs/library_messages.h"
#include "platform/pc/vga.h"

namespace luminax {

namespace {

// Frees both structs on every way out of encode_into; either may still be null, as libpng's
// destroy function accepts that.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

extern "C" void on_png_error(png_structp png, png_const_charp message) {
    library_message("libpng", message);
    // libpng requires its error handler not to return; this lands in the setjmp of encode_png or
    // encode_rgb, which then returns false.
    png_longjmp(png, 1);
}

extern "C" void on_png_warning(png_structp /*png*/, png_const_charp message) {
    // Returning lets libpng go on, so a warning does not fail the picture.
    library_message("libpng", message);
}

// libpng reports errors by longjmp: everything between the setjmp and the last write is
// plain data, and nothing set after the setjmp is read once it has jumped.
bool encode_png(png_structp png, png_infop info, std::FILE* file, const std::uint8_t* screen,
                const png_color* colours, int scale_x, int scale_y, std::uint8_t* row) {
    // Zero on the direct call, 1 when on_png_error jumps back. The row buffer belongs to the
    // caller, because a jump over a local vector's destructor would be undefined.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(screen_width * scale_x),
                 static_cast<png_uint_32>(screen_height * scale_y), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < screen_height; ++y) {
        const std::uint8_t* source = screen + y * screen_width;
        // Each source pixel fills scale_x bytes: at scale 5, x 0 to 4 read column 0 and x 1595 to
        // 1599 read column 319.
        for (int x = 0; x < screen_width * scale_x; ++x) {
            row[x] = source[x / scale_x];
        }
        // The widened row is written scale_y times, so 200 rows at scale 6 give the 1200 that the
        // header promised.
        for (int repeat = 0; repeat < scale_y; ++repeat) {
            png_write_row(png, row);
        }
    }
    png_write_end(png, nullptr);
    return true;
}

// Writes a PNG into `output` through `encode`, which returns false when libpng gave up.
bool encode_into(SafeOutput& output, std::string& error,
                 const std::function<bool(png_structp, png_infop, std::FILE*)>& encode) {
    // A stream on a copy can be closed here while the output's own descriptor stays open for the
    // commit.
    UniqueFile file = stream_on_copy(output.fd(), "wb");
    if (!file) {
        error = "cannot write " + shown_name(output.path()) + ": " + std::strerror(errno);
        return false;
    }
    PngWriter writer;
    writer.png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (writer.png != nullptr) {
        writer.info = png_create_info_struct(writer.png);
    }
    // Cleared so that an older errno is not reported as the cause; if libpng gives up without a
    // system error, the message ends after the name.
    errno = 0;
    const bool encoded = writer.info != nullptr && encode(writer.png, writer.info, file.get());
    // Saved now, because the fclose below may change errno.
    const int encode_error = errno;
    // Closing flushes what stdio still buffers, so a full disk may show only here. The release
    // keeps UniqueFile from closing the stream a second time.
    const bool closed = std::fclose(file.release()) == 0;
    const int reason = closed ? encode_error : errno;
    if (!encoded || !closed) {
        error = "cannot write " + shown_name(output.path()) +
                (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string());
        return false;
    }
    return true;
}

// As encode_png, for rgb24 rows.
bool encode_rgb(png_structp png, png_infop info, std::FILE* file, const std::uint8_t* rgb,
                int width, int height) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows are packed at width * 3 bytes without padding: at width 320, row 2 starts at byte
        // 1920. The cast comes first so that the product is computed in size_t, not int.
        png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool encode_screen_png(SafeOutput& output, const std::uint8_t* screen, const Palette6& palette,
                       int scale_x, int scale_y, std::string& error) {
    // One output row, 1600 bytes at scale 5, allocated before encode_png sets its jump point.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(screen_width * scale_x));
    const Palette8 rgb = expand_palette(palette);
    png_color colours[256];
    for (std::size_t i = 0; i < 256; ++i) {
        // The expanded palette holds red, green and blue in turn, so colour 5 is read from bytes
        // 15 to 17.
        colours[i].red = rgb[i * 3];
        colours[i].green = rgb[i * 3 + 1];
        colours[i].blue = rgb[i * 3 + 2];
    }
    // Capturing by reference holds because encode_into calls this before it returns and does not
    // keep it.
    return encode_into(output, error, [&](png_structp png, png_infop info, std::FILE* file) {
        return encode_png(png, info, file, screen, colours, scale_x, scale_y, row.data());
    });
}

bool write_rgb_png(const std::string& path, const std::uint8_t* rgb, int width, int height,
                   std::string& error) {
    SafeOutput output;
    // The order matters: commit is reached only after create and the whole encoding succeeded, and
    // the first step to fail leaves its reason in `error`.
    return output.create(path, error) &&
           encode_into(output, error,
                       [&](png_structp png, png_infop info, std::FILE* file) {
                           return encode_rgb(png, info, file, rgb, width, height);
                       }) &&
           output.commit(error);
}

bool write_screen_png(const std::string& path, const std::uint8_t* screen, const Palette6& palette,
                      int scale_x, int scale_y, std::string& error) {
    SafeOutput output;
    return output.create(path, error) &&
           encode_screen_png(output, screen, palette, scale_x, scale_y, error) &&
           output.commit(error);
}

}  // namespace luminax
