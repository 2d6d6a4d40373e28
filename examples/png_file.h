// PNG files to and from the image buffers of Signature::encodeImage and
// Signature::decode, for the example program; the library itself touches no
// files.
#ifndef TARVIK_EXAMPLE_PNG_FILE_H
#define TARVIK_EXAMPLE_PNG_FILE_H

#include <cstdlib>
#include <memory>

// writePng writes `image` (word 0 the width, word 1 the height, then the
// pixel words 0xFFRRGGBB, top row first) to `path` as an 8-bit PNG: grey when
// every pixel has equal red, green and blue, RGB otherwise. Returns false
// when the image is empty or the file cannot be written.
bool writePng(const char* path, const unsigned int* image);

using ImageBuffer = std::unique_ptr<unsigned int, decltype(&std::free)>;

// readPng reads the PNG file at `path` into an image buffer of the same
// layout (pixel words 0xFFRRGGBB), or an empty one when the file cannot be
// read or is too large for the buffer's 32-bit words.
ImageBuffer readPng(const char* path);

#endif
