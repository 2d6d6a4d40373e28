// Data Matrix symbols with any data codewords, for testing and fuzzing what
// libdmtx's decoder does with malformed data: the error correction words are computed
// (ISO/IEC 16022, Reed-Solomon over GF(256), polynomial 301), so the symbol
// passes correction and its codewords reach the data decoding as given.
// Only symbol sizes with one interleaved block; the placement and the
// correction words are checked once against libdmtx's own encoder.
#ifndef TARVIK_TEST_SYMBOL_BUILDER_H
#define TARVIK_TEST_SYMBOL_BUILDER_H

#include "pictures.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvik_test {

using Bytes = std::vector<uint8_t>;

// The square ECC 200 size indices 0 (10 x 10) to 12 (44 x 44).
constexpr int kSymbolSizes = 13;

// Data codewords of the symbol; missing ones are pad (129).
size_t symbolDataWords(int sizeIdx);

// The modules of the symbol carrying `data` as its data codewords (drawn
// with squareModules).
Modules symbolModules(int sizeIdx, const Bytes& data);

// The data codewords that libdmtx's encoder makes for `text` in `scheme`,
// and the size index it chose; false when it fails or needs more than one
// block. Seeds the codeword target with well-formed streams of each scheme.
bool encoderCodewords(const Bytes& text, int scheme, int& sizeIdx, Bytes& data);

} // namespace tarvik_test

#endif
