// make_icon IN.png WxH+X+Y OUT.png SIZE [OUT.png SIZE...]
//
// Cuts the rectangle WxH at X,Y out of IN.png and writes it as square SIZE x SIZE RGB
// pictures, one per OUT.png, for the desktop icon. The rectangle is stretched to the square,
// so the caller picks one that looks square on the screen it came from (on a 4:3 screen of
// 320 x 200 pixels, 6 columns look as wide as 5 rows are high).
//
// Each output pixel is the average of the source area it covers, weighted by how much of each
// source pixel falls inside; the average is taken in linear light, so thin bright lines keep
// their brightness when the picture shrinks.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Crop {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

bool parse_crop(const char* text, Crop& crop) {
    char tail = 0;
    const int fields =
        std::sscanf(text, "%dx%d+%d+%d%c", &crop.width, &crop.height, &crop.x, &crop.y, &tail);
    return fields == 4 && crop.width > 0 && crop.height > 0 && crop.x >= 0 && crop.y >= 0;
}

double srgb_to_linear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

unsigned char linear_to_srgb_byte(double v) {
    const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<unsigned char>(std::clamp(std::lround(s * 255.0), 0L, 255L));
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<double> linear;  // RGB, row by row, in linear light 0..1
};

bool read_picture(const char* path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) {
        std::fprintf(stderr, "make_icon: cannot read %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "make_icon: cannot read %s: %s\n", path, image.message);
        return false;
    }
    std::array<double, 256> to_linear{};
    for (int i = 0; i < 256; ++i) {
        to_linear[static_cast<std::size_t>(i)] = srgb_to_linear(i / 255.0);
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.linear.resize(bytes.size());
    std::transform(bytes.begin(), bytes.end(), picture.linear.begin(),
                   [&](unsigned char b) { return to_linear[b]; });
    return true;
}

// How much of the source cell [cell, cell + 1) lies inside [from, to).
double overlap(int cell, double from, double to) {
    return std::max(0.0, std::min(to, cell + 1.0) - std::max(from, static_cast<double>(cell)));
}

std::vector<unsigned char> resample(const Picture& picture, const Crop& crop, int size) {
    const double step_x = static_cast<double>(crop.width) / size;
    const double step_y = static_cast<double>(crop.height) / size;
    std::vector<unsigned char> out(static_cast<std::size_t>(size) * size * 3);
    for (int oy = 0; oy < size; ++oy) {
        const double y0 = crop.y + oy * step_y;
        const double y1 = y0 + step_y;
        for (int ox = 0; ox < size; ++ox) {
            const double x0 = crop.x + ox * step_x;
            const double x1 = x0 + step_x;
            std::array<double, 3> sum{};
            double weight = 0.0;
            for (int sy = static_cast<int>(y0); sy < y1 && sy < picture.height; ++sy) {
                const double wy = overlap(sy, y0, y1);
                for (int sx = static_cast<int>(x0); sx < x1 && sx < picture.width; ++sx) {
                    const double w = wy * overlap(sx, x0, x1);
                    const std::size_t at = (static_cast<std::size_t>(sy) * picture.width + sx) * 3;
                    for (std::size_t c = 0; c < 3; ++c) {
                        sum[c] += w * picture.linear[at + c];
                    }
                    weight += w;
                }
            }
            const std::size_t at = (static_cast<std::size_t>(oy) * size + ox) * 3;
            for (std::size_t c = 0; c < 3; ++c) {
                out[at + c] = linear_to_srgb_byte(weight > 0.0 ? sum[c] / weight : 0.0);
            }
        }
    }
    return out;
}

bool write_picture(const char* path, const std::vector<unsigned char>& rgb, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path, image.message);
        std::remove(path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Crop crop;
    if (argc < 5 || argc % 2 != 1 || !parse_crop(argv[2], crop)) {
        std::fprintf(stderr, "usage: make_icon IN.png WxH+X+Y OUT.png SIZE [OUT.png SIZE...]\n");
        return 2;
    }
    Picture picture;
    if (!read_picture(argv[1], picture)) {
        return 1;
    }
    if (crop.x + crop.width > picture.width || crop.y + crop.height > picture.height) {
        std::fprintf(stderr, "make_icon: %s does not fit in the %dx%d picture %s\n", argv[2],
                     picture.width, picture.height, argv[1]);
        return 2;
    }
    for (int i = 3; i < argc; i += 2) {
        char* end = nullptr;
        const long size = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || size < 1 || size > 4096) {
            std::fprintf(stderr, "make_icon: '%s' is not a size from 1 to 4096\n", argv[i + 1]);
            return 2;
        }
        const int side = static_cast<int>(size);
        if (!write_picture(argv[i], resample(picture, crop, side), side)) {
            return 1;
        }
    }
    return 0;
}
