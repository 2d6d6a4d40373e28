// The symbol search: candidate Data Matrix regions in a picture, likeliest
// first. A candidate is the symbol's four outer corners in the Data Matrix
// library's pixel coordinates (pixel centres at whole numbers, y = 0 the
// bottom row) and the colour plane to read it in. The search makes a few
// passes over the pixels per level of detail, allocates per picture and per
// component (never per pixel), and keeps nothing between calls.
#ifndef TARVIK_SYMBOL_SEARCH_H
#define TARVIK_SYMBOL_SEARCH_H

#include "image_view.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TarvikSDK {

struct Point {
    double x = 0;
    double y = 0;
};

struct Candidate {
    Point corner00; // corner of the solid L
    Point corner10; // end of the bar along the symbol's bottom row
    Point corner11; // corner opposite the L
    Point corner01; // end of the bar along the symbol's left column
    int plane = 0;
    double score = 0;
};

class SymbolSearch {
public:
    explicit SymbolSearch(const ImageView& view);
    ~SymbolSearch();
    SymbolSearch(const SymbolSearch&) = delete;
    SymbolSearch& operator=(const SymbolSearch&) = delete;

    // The next candidate; false once every level and polarity is exhausted,
    // or when `deadline` (monotonic milliseconds) has passed before the next
    // level or polarity begins.
    bool next(Candidate& out, int64_t deadline);
    bool timedOut() const;
    // Once next() has begun: the picture as width x height grey bytes, rows
    // top first, when every pixel's colour bytes are equal; otherwise null.
    const unsigned char* greyPlane() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace TarvikSDK

#endif
