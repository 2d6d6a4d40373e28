// PNG files through libpng's simplified writer and reader, which report
// failure by their results instead of a long jump, so the buffers here are
// ordinary C++ objects.
#include "png_file.h"

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <vector>

bool writePng(const char* path, const unsigned int* image) {
    if (path == nullptr || image == nullptr || image[0] == 0 || image[1] == 0) {
        return false;
    }
    const size_t width = image[0];
    const size_t height = image[1];
    // libpng takes 32-bit sizes and strides; a picture from encodeImage is at
    // most 1314 pixels a side.
    if (width > 0x7FFFFFFF / 3 / height) {
        return false;
    }
    const unsigned int* pixels = image + 2;
    const size_t count = width * height;
    bool grey = true;
    for (size_t i = 0; i < count && grey; ++i) {
        const unsigned int w = pixels[i];
        grey = ((w >> 16) & 0xFF) == (w & 0xFF) && ((w >> 8) & 0xFF) == (w & 0xFF);
    }
    const size_t channels = grey ? 1 : 3;
    std::vector<unsigned char> bytes(count * channels);
    for (size_t i = 0; i < count; ++i) {
        const unsigned int w = pixels[i];
        if (grey) {
            bytes[i] = static_cast<unsigned char>(w & 0xFF);
        } else {
            bytes[3 * i] = static_cast<unsigned char>((w >> 16) & 0xFF);
            bytes[3 * i + 1] = static_cast<unsigned char>((w >> 8) & 0xFF);
            bytes[3 * i + 2] = static_cast<unsigned char>(w & 0xFF);
        }
    }
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    const bool written = png_image_write_to_file(&png, path, 0, bytes.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return written;
}

ImageBuffer readPng(const char* path) {
    ImageBuffer image(nullptr, &std::free);
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (path == nullptr || png_image_begin_read_from_file(&png, path) == 0) {
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    const size_t width = png.width;
    const size_t height = png.height;
    // Two header words and one word a pixel, all within 32-bit sizes.
    if (width == 0 || height == 0 || width > (0x7FFFFFFF / 4 - 2) / height) {
        png_image_free(&png);
        return image;
    }
    std::vector<unsigned char> bytes(width * height * 3);
    if (png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr) == 0) {
        return image;
    }
    image.reset(static_cast<unsigned int*>(std::malloc((width * height + 2) * sizeof(unsigned int))));
    if (!image) {
        return image;
    }
    unsigned int* words = image.get();
    words[0] = static_cast<unsigned int>(width);
    words[1] = static_cast<unsigned int>(height);
    for (size_t i = 0; i < width * height; ++i) {
        words[2 + i] = 0xFF000000u | uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 |
                       uint32_t{bytes[3 * i + 2]};
    }
    return image;
}
