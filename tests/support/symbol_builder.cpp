/*
 * Turns data codewords into Data Matrix modules: codewords pads the data and appends the
 * correction words, mapping lays the bits out through Placement, and symbolModules copies the
 * result into a libdmtx message for placedModules to draw. The first symbolModules call compares
 * both steps with libdmtx's encoder at every supported size and aborts on a mismatch.
 * encoderCodewords instead runs that encoder on a text and hands back the data codewords, without
 * the correction words.
 */
#include "symbol_builder.h"

#include <dmtx.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

namespace tarvik_test {

namespace {

// A broken builder must not pass for a decoder fault: stop at once.
[[noreturn]] void fail(const char* what, int line) {
    std::fprintf(stderr, "symbol_builder.cpp:%d: %s\n", line, what);
    std::abort();
}

#define SYMBOL_CHECK(condition) ((condition) ? (void)0 : fail(#condition, __LINE__))

constexpr uint8_t kPad = 129;

int attribute(int which, int sizeIdx) { return dmtxGetSymbolAttribute(which, sizeIdx); }

// Log and antilog tables of powers of 2, so a product becomes a sum of exponents. log[0] and
// exp[255] stay 0 as fillers that mul does not read.
struct Field {
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
    Field() {
        unsigned v = 1;
        for (unsigned i = 0; i < 255; ++i) {
            exp[i] = static_cast<uint8_t>(v);
            log[v] = static_cast<uint8_t>(i);
            v <<= 1;
            // Polynomial 301 has bit 8 set, so the XOR brings v back below 256, a valid log index:
            // 128 doubles to 256, and 256 ^ 301 gives exp[8] = 45.
            if (v & 0x100) {
                v ^= 301;
            }
        }
    }
    uint8_t mul(uint8_t a, uint8_t b) const {
        // Zero has no logarithm and must be caught first. Exponents repeat after 255; for 2 * 128
        // they add up to 1 + 7 = 8, giving exp[8] = 45.
        return (a == 0 || b == 0) ? 0 : exp[(log[a] + log[b]) % 255];
    }
};

// Remainder of data(x) * x^n by the generator (x - a^1) ... (x - a^n).
Bytes correctionWords(const Bytes& data, size_t n) {
    static const Field f;
    Bytes generator{1}; // highest power first
    for (size_t i = 1; i <= n; ++i) {
        generator.push_back(0);
        // Multiplies by (x - a^i) in place, where minus equals XOR. Going downwards keeps
        // generator[j - 1] at its old value: {1, 2, 0} becomes {1, 6, 8} for i = 2.
        for (size_t j = generator.size() - 1; j > 0; --j) {
            generator[j] ^= f.mul(generator[j - 1], f.exp[i]);
        }
    }
    Bytes remainder(n, 0);
    // Long division, one data word per step. The generator's leading 1 cancels the top term, hence
    // j + 1 below. n must be at least 1, as remainder[0] is read.
    for (const uint8_t d : data) {
        const uint8_t factor = d ^ remainder[0];
        remainder.erase(remainder.begin());
        remainder.push_back(0);
        for (size_t j = 0; j < n; ++j) {
            remainder[j] ^= f.mul(factor, generator[j + 1]);
        }
    }
    return remainder;
}

// ECC 200 module placement (ISO/IEC 16022 Annex F) of the codewords into
// the mapping matrix, as libdmtx stores it: row 0 on top, DmtxModuleOnRGB
// for a dark module.
class Placement {
public:
    // Holds a reference to code, which must outlive the object. A cell of -1 is not yet placed.
    Placement(const Bytes& code, int rows, int cols) : code_(code), rows_(rows), cols_(cols), cells_(rows * cols, -1) {}

    // Sweeps diagonally up and down, taking the next codeword at each free anchor. In an 8 x 8
    // matrix the anchors begin (4,0), (2,2), (0,4), then (1,7), (3,5). The corner cases must be
    // tested before each upward sweep, because chr numbers the codewords in visiting order.
    Bytes place() {
        int chr = 0;
        int row = 4;
        int col = 0;
        do {
            if (row == rows_ && col == 0) {
                corner(chr++, {{rows_ - 1, 0}, {rows_ - 1, 1}, {rows_ - 1, 2}, {0, cols_ - 2}, {0, cols_ - 1},
                               {1, cols_ - 1}, {2, cols_ - 1}, {3, cols_ - 1}});
            }
            if (row == rows_ - 2 && col == 0 && cols_ % 4 != 0) {
                corner(chr++, {{rows_ - 3, 0}, {rows_ - 2, 0}, {rows_ - 1, 0}, {0, cols_ - 4}, {0, cols_ - 3},
                               {0, cols_ - 2}, {0, cols_ - 1}, {1, cols_ - 1}});
            }
            if (row == rows_ - 2 && col == 0 && cols_ % 8 == 4) {
                corner(chr++, {{rows_ - 3, 0}, {rows_ - 2, 0}, {rows_ - 1, 0}, {0, cols_ - 2}, {0, cols_ - 1},
                               {1, cols_ - 1}, {2, cols_ - 1}, {3, cols_ - 1}});
            }
            if (row == rows_ + 4 && col == 2 && cols_ % 8 == 0) {
                corner(chr++, {{rows_ - 1, 0}, {rows_ - 1, cols_ - 1}, {0, cols_ - 3}, {0, cols_ - 2},
                               {0, cols_ - 1}, {1, cols_ - 3}, {1, cols_ - 2}, {1, cols_ - 1}});
            }
            do {
                // The range tests must precede the cell lookup, since a sweep can start outside
                // the matrix. An occupied cell already belongs to an earlier codeword.
                if (row < rows_ && col >= 0 && cells_[row * cols_ + col] < 0) {
                    utah(row, col, chr++);
                }
                row -= 2;
                col += 2;
            } while (row >= 0 && col < cols_);
            row += 1;
            col += 3;
            do {
                if (row >= 0 && col < cols_ && cells_[row * cols_ + col] < 0) {
                    utah(row, col, chr++);
                }
                row += 2;
                col -= 2;
            } while (row < rows_ && col >= 0);
            row += 3;
            col += 1;
        } while (row < rows_ || col < cols_);
        // The fixed pattern of an untouched lower right corner.
        if (cells_[rows_ * cols_ - 1] < 0) {
            cells_[rows_ * cols_ - 1] = 1;
            // The other two cells of this 2 x 2 corner stay at -1 and come out light below.
            cells_[rows_ * cols_ - cols_ - 2] = 1;
        }
        Bytes array(cells_.size());
        for (size_t i = 0; i < cells_.size(); ++i) {
            array[i] = cells_[i] > 0 ? DmtxModuleOnRGB : DmtxModuleOff;
        }
        return array;
    }

private:
    // Bit 1 is the codeword's most significant bit.
    void module(int row, int col, int chr, int bit) {
        // A module beyond the top or left edge wraps to the opposite side with a shift. With 10
        // rows, row -1 becomes 9 and the column moves by 4 - 6 = -2. That can make the column
        // negative, so rows are wrapped before columns.
        if (row < 0) {
            row += rows_;
            col += 4 - ((rows_ + 4) % 8);
        }
        if (col < 0) {
            col += cols_;
            row += 4 - ((cols_ + 4) % 8);
        }
        const uint8_t word = static_cast<size_t>(chr) < code_.size() ? code_[chr] : 0;
        cells_[row * cols_ + col] = (word >> (8 - bit)) & 1;
    }
    // The anchor (row, col) is the lower right module and takes the least significant bit. The
    // others may have negative coordinates, which module wraps.
    void utah(int row, int col, int chr) {
        corner(chr, {{row - 2, col - 2}, {row - 2, col - 1}, {row - 1, col - 2}, {row - 1, col - 1},
                     {row - 1, col}, {row, col - 2}, {row, col - 1}, {row, col}});
    }
    // Places the codeword's eight bits, most significant first.
    void corner(int chr, std::initializer_list<std::pair<int, int>> at) {
        int bit = 1;
        for (const auto& [row, col] : at) {
            module(row, col, chr, bit++);
        }
    }

    const Bytes& code_;
    int rows_;
    int cols_;
    std::vector<int> cells_;
};

struct MessageFree {
    // The destroy call wants the address of a pointer; the local copy m provides it.
    void operator()(DmtxMessage* m) const { dmtxMessageDestroy(&m); }
};
struct EncodeFree {
    void operator()(DmtxEncode* e) const { dmtxEncodeDestroy(&e); }
};

// Data longer than the symbol's capacity is cut by the resize. The correction words cover the pads
// too, so padding comes first.
Bytes codewords(int sizeIdx, const Bytes& data) {
    Bytes code(data);
    code.resize(symbolDataWords(sizeIdx), kPad);
    const Bytes ecc = correctionWords(code, static_cast<size_t>(attribute(DmtxSymAttribSymbolErrorWords, sizeIdx)));
    code.insert(code.end(), ecc.begin(), ecc.end());
    return code;
}

Bytes mapping(int sizeIdx, const Bytes& code) {
    return Placement(code, attribute(DmtxSymAttribMappingMatrixRows, sizeIdx),
                     attribute(DmtxSymAttribMappingMatrixCols, sizeIdx))
        .place();
}

// libdmtx's encoder agrees with this file on a sample of every size.
void checkAgainstEncoder() {
    for (int sizeIdx = 0; sizeIdx < kSymbolSizes; ++sizeIdx) {
        const std::unique_ptr<DmtxEncode, EncodeFree> enc(dmtxEncodeCreate());
        SYMBOL_CHECK(enc != nullptr);
        dmtxEncodeSetProp(enc.get(), DmtxPropScheme, DmtxSchemeBase256);
        dmtxEncodeSetProp(enc.get(), DmtxPropSizeRequest, sizeIdx);
        // Base 256 spends one codeword on the latch and one on the length, so this text fills the
        // symbol without pads: 3 data words leave 1 byte.
        Bytes text(symbolDataWords(sizeIdx) - 2);
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<uint8_t>(i * 37 + sizeIdx);
        }
        SYMBOL_CHECK(dmtxEncodeDataMatrix(enc.get(), static_cast<int>(text.size()), text.data()) == DmtxPass);
        const DmtxMessage& m = *enc->message;
        // Starting from the encoder's own data words limits the comparison to correction and
        // placement.
        const Bytes data(m.code, m.code + symbolDataWords(sizeIdx));
        const Bytes code = codewords(sizeIdx, data);
        SYMBOL_CHECK(Bytes(m.code, m.code + m.codeSize) == code);
        const Bytes array = mapping(sizeIdx, code);
        SYMBOL_CHECK(array.size() == m.arraySize);
        for (size_t i = 0; i < m.arraySize; ++i) {
            // The encoder's cells can carry further flag bits, so only the colour bits are
            // compared.
            SYMBOL_CHECK((m.array[i] & DmtxModuleOnRGB) == array[i]);
        }
    }
}

} // namespace

size_t symbolDataWords(int sizeIdx) { return static_cast<size_t>(attribute(DmtxSymAttribSymbolDataWords, sizeIdx)); }

Modules symbolModules(int sizeIdx, const Bytes& data) {
    // The static initialiser runs the check once per process. The check must not call
    // symbolModules, which would re-enter this initialisation.
    static const bool checked = (checkAgainstEncoder(), true);
    (void)checked;
    const std::unique_ptr<DmtxMessage, MessageFree> message(dmtxMessageCreate(sizeIdx, DmtxFormatMatrix));
    SYMBOL_CHECK(message != nullptr);
    const Bytes array = mapping(sizeIdx, codewords(sizeIdx, data));
    std::copy(array.begin(), array.end(), message->array);
    return placedModules(*message, sizeIdx);
}

// sizeIdx and data are written only on success.
bool encoderCodewords(const Bytes& text, int scheme, int& sizeIdx, Bytes& data) {
    const std::unique_ptr<DmtxEncode, EncodeFree> enc(dmtxEncodeCreate());
    if (!enc) {
        return false;
    }
    dmtxEncodeSetProp(enc.get(), DmtxPropScheme, scheme);
    dmtxEncodeSetProp(enc.get(), DmtxPropSizeRequest, DmtxSymbolSquareAuto);
    // The encoder takes a non-const pointer, so it gets a copy.
    Bytes input = text;
    // Automatic sizing can pick a symbol above the supported range, so the index is tested before
    // it is used.
    if (dmtxEncodeDataMatrix(enc.get(), static_cast<int>(input.size()), input.data()) != DmtxPass ||
        enc->region.sizeIdx < 0 || enc->region.sizeIdx >= kSymbolSizes) {
        return false;
    }
    sizeIdx = enc->region.sizeIdx;
    // The correction words follow the data words in message->code and are left out.
    data.assign(enc->message->code, enc->message->code + symbolDataWords(sizeIdx));
    return true;
}

} // namespace tarvik_test
