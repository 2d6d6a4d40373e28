// Writes the image buffer that Signature::encodeImage returns as a PNG file,
// for the example program; the library itself writes no files.
#ifndef TARVIK_EXAMPLE_PNG_WRITER_H
#define TARVIK_EXAMPLE_PNG_WRITER_H

// writePng writes `image` (word 0 the width, word 1 the height, then the
// pixel words 0xFFRRGGBB, top row first) to `path` as an 8-bit PNG: grey when
// every pixel has equal red, green and blue, RGB otherwise. Returns false
// when the image is empty or the file cannot be written.
bool writePng(const char* path, const unsigned int* image);

#endif
