// Test pictures, made deterministically: Data Matrix symbols drawn as round
// dots or as the Data Matrix library's square modules, and the transforms a
// camera, a scanner or a compressor puts on them. A picture is an 8-bit grey
// plane, top row first; it becomes an image buffer or a grey raster at the end.
#ifndef TARVIK_TEST_PICTURES_H
#define TARVIK_TEST_PICTURES_H

#include <cstdint>
#include <string>
#include <vector>

struct DmtxMessage_struct;

namespace tarvik_test {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey; // width * height, top row first

    uint8_t& at(int x, int y) { return grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    uint8_t at(int x, int y) const {
        return grey[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// Symbol modules of an ECC 200 symbol, row 0 the top row, true = dark.
struct Modules {
    int rows = 0;
    int cols = 0;
    std::vector<uint8_t> dark;
    bool at(int row, int col) const { return dark[static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(col)] != 0; }
};

// The Data Matrix library's encoding of `data` (square symbol, smallest that
// fits) in `scheme` (DmtxSchemeBase256 by default). Empty on failure.
Modules encodeModules(const std::vector<uint8_t>& data, int scheme = 5);

// The modules of a symbol of size index `sizeIdx` whose mapping matrix the
// Data Matrix library holds in `message`, finder and timing pattern included.
Modules placedModules(const DmtxMessage_struct& message, int sizeIdx);

// Round dots drawn by the library's own renderer: margin one module, discs
// 0 with a rim of 128 on 255.
Picture roundDots(const Modules& modules, int moduleSize);

// The picture that the library's image encoder makes of `data`, as
// Signature::encodeImage makes it of a signature block. Empty on failure.
Picture ownPicture(const std::vector<uint8_t>& data, int moduleSize);

// The grey levels (low byte) of an image buffer.
Picture fromImageBuffer(const unsigned int* image);

// Filled square modules, as the Data Matrix library renders them.
Picture squareModules(const Modules& modules, int moduleSize, int margin);

// The Data Matrix library's own rendering of `data` (Base256, square modules
// of `moduleSize` pixels, quiet zone of `margin` pixels). Empty on failure.
Picture dmtxRendered(const std::vector<uint8_t>& data, int moduleSize, int margin);

// ASCII art of the modules, '#' dark, '.' light, one line per row.
std::string asciiArt(const Modules& modules);

// Transforms. Every one returns a new picture.
struct Homography {
    double m[9]; // maps output (x, y, 1) to source coordinates, row major
};

// The homography sending the four output points (in order: the source's
// top-left, top-right, bottom-right, bottom-left corners) to the source.
Homography quadToSource(const double quad[8], int sourceWidth, int sourceHeight);

// Resamples through `h` into a width x height picture, averaging
// `supersample`^2 bilinear samples per pixel; outside the source: `ground`.
Picture warp(const Picture& source, const Homography& h, int width, int height, int supersample, uint8_t ground);

// Rotation by `degrees` about the centre and scaling by `scale`, on a canvas
// large enough to hold the result plus `border` pixels on every side.
Picture rotateScale(const Picture& source, double degrees, double scale, int border, uint8_t ground = 255);

// Moves each corner by up to `fraction` of the side (fixed pattern by seed).
Picture perspective(const Picture& source, double fraction, uint32_t seed, int border);

Picture gaussianBlur(const Picture& source, double sigma);
Picture addNoise(const Picture& source, double sigma, uint32_t seed);
// 8x8 DCT blocks quantized as a block compressor at low quality does.
Picture blockCompress(const Picture& source, int quality);
// Light falling off from left to right: v * (1 - depth * x / width).
Picture lightGradient(const Picture& source, double depth);
// Dark to `low`, light to `high`, linearly.
Picture remapLevels(const Picture& source, uint8_t low, uint8_t high);
Picture invert(const Picture& source);
// The picture at (x, y) on a width x height canvas of lines, boxes and
// text-like marks, all kept `clearance` pixels away from it.
Picture clutterAround(const Picture& source, int width, int height, int x, int y, int clearance, uint32_t seed);
// Pictures without a symbol.
Picture plain(int width, int height, uint8_t value);
Picture noise(int width, int height, uint32_t seed);
Picture clutter(int width, int height, uint32_t seed);

// The picture as an image buffer: word 0 width, word 1 height, then one
// word per pixel with the grey level in the low three bytes and a random
// top byte (fixed by seed).
std::vector<unsigned int> imageBuffer(const Picture& picture, uint32_t alphaSeed);

// The Data Matrix library's own reader, an independent peer: its region
// search (with a deadline of `milliseconds`, none when negative: the
// library's time type differs from ours on some targets) and the decoding
// of the first region. The symbol's bytes, or empty.
std::vector<uint8_t> peerRead(const Picture& picture, long milliseconds);

// Deterministic bytes.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

} // namespace tarvik_test

#endif
