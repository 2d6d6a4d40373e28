// The symbol search (see symbol_search.h). Per level of detail (halved
// copies first for large pictures) and per polarity (dark symbol on light
// ground first): a locally adaptive threshold into rows of bits, with wide
// areas of pixel-fine texture left out, connected dark runs bridged across
// one-pixel gaps, the convex hull of each component, and at a hull corner
// whose two sides are solid bars, the L of a finder pattern. Each L with dark
// and light modules inside is refined on the full picture: its two bars and
// the outer edges of the two alternating bars are fitted by least squares on
// sub-pixel edge points, and the four corners are the intersections of those
// four lines.
#include "symbol_search.h"

#include "../platform/clock.h"
#include "buffer.h"
#include "grey_row.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TarvikSDK {

namespace {

// Eight bytes as one word, byte 0 lowest, on any byte order: pixels are
// read byte by byte, as the Data Matrix library reads them.
uint64_t loadBytes(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// ---------------------------------------------------------------- geometry

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double norm(Point a) { return std::sqrt(dot(a, a)); }
Point unit(Point a) {
    const double n = norm(a);
    return n > 0 ? (1.0 / n) * a : Point{0, 0};
}

struct Line {
    Point p; // a point on the line
    Point d; // direction, of unit length unless said otherwise
};

bool intersect(const Line& a, const Line& b, Point& out) {
    const double den = cross(a.d, b.d);
    if (std::fabs(den) < 1e-9) {
        return false;
    }
    const double t = cross(b.p - a.p, b.d) / den;
    out = a.p + t * a.d;
    return true;
}

// ---------------------------------------------------------------- planes

// An 8-bit plane, rows top first, pixel centres at whole coordinates.
struct Plane {
    Buffer<uint8_t> own;
    const uint8_t* p = nullptr;
    int w = 0;
    int h = 0;
    size_t stride = 0;

    uint8_t at(int x, int y) const { return p[static_cast<size_t>(y) * stride + static_cast<size_t>(x)]; }

    // Bilinear value at (x, y); outside the plane, the nearest edge value.
    double sample(double x, double y) const {
        x = std::min(std::max(x, 0.0), static_cast<double>(w - 1));
        y = std::min(std::max(y, 0.0), static_cast<double>(h - 1));
        const int x0 = static_cast<int>(x);
        const int y0 = static_cast<int>(y);
        const double fx = x - x0;
        const double fy = y - y0;
        // The right and lower neighbours, or the pixel itself at the edge.
        const uint8_t* q = p + static_cast<size_t>(y0) * stride + static_cast<size_t>(x0);
        const size_t right = x0 + 1 < w ? 1 : 0;
        const size_t down = y0 + 1 < h ? stride : 0;
        const double top = q[0] + fx * (q[right] - q[0]);
        const double bottom = q[down] + fx * (q[down + right] - q[down]);
        return top + fy * (bottom - top);
    }
};

// The grey of each pixel's three colour bytes, or the grey raster itself.
// True when every pixel's three bytes are equal, so that the plane
// is each of the picture's colour planes exactly.
bool makeWorkingPlane(const ImageView& view, Plane& plane) {
    plane.w = view.width;
    plane.h = view.height;
    if (view.pixelBytes == 1) {
        plane.p = view.data;
        plane.stride = view.stride;
        return true;
    }
    const size_t w = static_cast<size_t>(view.width);
    plane.own.resizeUnset(w * static_cast<size_t>(view.height));
    bool grey = true;
    for (int y = 0; y < view.height; ++y) {
        grey &= greyRow(view.data + static_cast<size_t>(y) * view.stride, w,
                        plane.own.data() + static_cast<size_t>(y) * w);
    }
    plane.p = plane.own.data();
    plane.stride = w;
    return grey;
}

// Mean of each 2 x 2 block, rounded (an odd last row or column is dropped).
void halvePlane(const Plane& src, Plane& out) {
    out.w = src.w / 2;
    out.h = src.h / 2;
    out.stride = static_cast<size_t>(out.w);
    out.own.resizeUnset(static_cast<size_t>(out.w) * static_cast<size_t>(out.h));
    for (int y = 0; y < out.h; ++y) {
        const uint8_t* a = src.p + static_cast<size_t>(2 * y) * src.stride;
        const uint8_t* b = a + src.stride;
        uint8_t* o = out.own.data() + static_cast<size_t>(y) * out.stride;
        // Four blocks a step: sixteen-bit sums of byte pairs in a word.
        constexpr uint64_t kEven = 0x00FF00FF00FF00FFull;
        int x = 0;
        for (; x + 4 <= out.w; x += 4) {
            const uint64_t u = loadBytes(a + 2 * x);
            const uint64_t v = loadBytes(b + 2 * x);
            const uint64_t sums = (u & kEven) + ((u >> 8) & kEven) + (v & kEven) + ((v >> 8) & kEven) +
                                  0x0002000200020002ull;
            const uint64_t means = (sums >> 2) & kEven;
            for (int k = 0; k < 4; ++k) {
                o[x + k] = static_cast<uint8_t>(means >> (16 * k));
            }
        }
        for (; x < out.w; ++x) {
            o[x] = static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
        }
    }
    out.p = out.own.data();
}

// ---------------------------------------------------------------- threshold

constexpr int kBlock = 8;        // threshold block side, pixels
constexpr int kWindow = 2;       // blocks on each side that a threshold looks at
constexpr int kFlatRange = 24;   // below this a window is taken to be one colour

// Per-block thresholds from the midpoint of the darkest and lightest pixel
// around the block; one-colour windows take the threshold of the nearest
// block that has contrast, so a wide dark or light area keeps its colour.
struct ThresholdMap {
    int bw = 0;
    int bh = 0;
    Buffer<int16_t> t;
    Buffer<uint8_t> uniform; // 1 for a block whose window is one colour

    void build(const Plane& g) {
        bw = (g.w + kBlock - 1) / kBlock;
        bh = (g.h + kBlock - 1) / kBlock;
        const size_t n = static_cast<size_t>(bw) * static_cast<size_t>(bh);
        Buffer<uint8_t> lo, hi;
        lo.resize(n);
        hi.resize(n);
        // Per band of rows: column minima and maxima first (a loop the
        // compiler vectorises), then those of each block's columns.
        Buffer<uint8_t> columnLo, columnHi;
        columnLo.resize(static_cast<size_t>(bw) * kBlock);
        columnHi.resize(static_cast<size_t>(bw) * kBlock);
        const size_t w = static_cast<size_t>(g.w);
        for (int by = 0; by < bh; ++by) {
            uint8_t* cl = columnLo.data();
            uint8_t* ch = columnHi.data();
            std::memcpy(cl, g.p + static_cast<size_t>(by * kBlock) * g.stride, w);
            std::memcpy(ch, cl, w);
            for (int y = by * kBlock + 1; y < std::min(g.h, (by + 1) * kBlock); ++y) {
                const uint8_t* row = g.p + static_cast<size_t>(y) * g.stride;
                for (size_t x = 0; x < w; ++x) {
                    cl[x] = std::min(cl[x], row[x]);
                    ch[x] = std::max(ch[x], row[x]);
                }
            }
            // The last block's missing columns repeat its last one.
            for (size_t x = w; x < columnLo.size(); ++x) {
                cl[x] = cl[w - 1];
                ch[x] = ch[w - 1];
            }
            uint8_t* l = lo.data() + static_cast<size_t>(by) * static_cast<size_t>(bw);
            uint8_t* hh = hi.data() + static_cast<size_t>(by) * static_cast<size_t>(bw);
            for (int bx = 0; bx < bw; ++bx) {
                uint8_t mn = 255, mx = 0;
                for (int k = 0; k < kBlock; ++k) {
                    mn = std::min(mn, cl[bx * kBlock + k]);
                    mx = std::max(mx, ch[bx * kBlock + k]);
                }
                l[bx] = mn;
                hh[bx] = mx;
            }
        }
        // Window minimum and maximum, rows then columns.
        Buffer<uint8_t> lo2, hi2;
        lo2.resize(n);
        hi2.resize(n);
        for (int by = 0; by < bh; ++by) {
            for (int bx = 0; bx < bw; ++bx) {
                uint8_t mn = 255, mx = 0;
                for (int k = std::max(0, bx - kWindow); k <= std::min(bw - 1, bx + kWindow); ++k) {
                    const size_t i = static_cast<size_t>(by) * static_cast<size_t>(bw) + static_cast<size_t>(k);
                    mn = std::min(mn, lo[i]);
                    mx = std::max(mx, hi[i]);
                }
                const size_t j = static_cast<size_t>(by) * static_cast<size_t>(bw) + static_cast<size_t>(bx);
                lo2[j] = mn;
                hi2[j] = mx;
            }
        }
        t.assign(n, -1);
        Buffer<uint8_t> flat;
        flat.assign(n, 0);
        for (int by = 0; by < bh; ++by) {
            for (int bx = 0; bx < bw; ++bx) {
                uint8_t mn = 255, mx = 0;
                for (int k = std::max(0, by - kWindow); k <= std::min(bh - 1, by + kWindow); ++k) {
                    const size_t i = static_cast<size_t>(k) * static_cast<size_t>(bw) + static_cast<size_t>(bx);
                    mn = std::min(mn, lo2[i]);
                    mx = std::max(mx, hi2[i]);
                }
                const size_t j = static_cast<size_t>(by) * static_cast<size_t>(bw) + static_cast<size_t>(bx);
                if (mx - mn < kFlatRange) {
                    flat[j] = 1;
                } else {
                    t[j] = static_cast<int16_t>((mn + mx + 1) / 2);
                }
            }
        }
        uniform.resize(n);
        std::memcpy(uniform.data(), flat.data(), n);
        // One-colour blocks: forward from the left and above, then back from
        // the right and below for those still without a threshold.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < bh * bw; ++k) {
                const int j = pass == 0 ? k : bh * bw - 1 - k;
                if (!flat[static_cast<size_t>(j)]) {
                    continue;
                }
                const int bx = j % bw;
                const int step = pass == 0 ? -1 : 1;
                int16_t v = -1;
                if (bx + step >= 0 && bx + step < bw) {
                    v = t[static_cast<size_t>(j + step)];
                }
                const int up = j + step * bw;
                if (v < 0 && up >= 0 && up < bh * bw) {
                    v = t[static_cast<size_t>(up)];
                }
                if (v >= 0) {
                    t[static_cast<size_t>(j)] = v;
                    flat[static_cast<size_t>(j)] = 0;
                }
            }
        }
        for (int16_t& v : t) {
            if (v < 0) {
                v = 0; // a picture of one colour: nothing is dark
            }
        }
    }
};

// ---------------------------------------------------------------- bit rows

constexpr int kBusyPairs = 20;     // of a block's 64 horizontal pixel pairs that differ: pixel-fine texture
constexpr int kTextureBlocks = 64; // side of a texture window (512 pixels), wider than any symbol that fine

// First bit at or after x that is set (or, with `clear`, clear) in a row of
// n words; n * 64 when there is none.
int nextBit(const uint64_t* row, int n, int x, bool clear) {
    int i = x >> 6;
    if (i >= n) {
        return 64 * n;
    }
    const uint64_t flip = clear ? ~0ull : 0;
    uint64_t v = (row[i] ^ flip) & (~0ull << (x & 63));
    while (v == 0) {
        if (++i == n) {
            return 64 * n;
        }
        v = row[i] ^ flip;
    }
#if defined(__GNUC__)
    return 64 * i + __builtin_ctzll(v);
#else
    int b = 0;
    while (!((v >> b) & 1)) {
        ++b;
    }
    return 64 * i + b;
#endif
}

// Set bits in each byte of v, as the bytes of the result.
uint64_t bytePopcounts(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    return (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
}

// The pixels of one level below their threshold, as rows of bits (bit x % 64
// of word x / 64; bits past the last column are 0), and per band of block
// rows the pixels kept. Dropped are blocks of pixel-fine texture, such as
// sensor noise, inside a window of mostly such blocks wider than any symbol
// whose modules are that fine: no symbol is there, and its countless small
// runs would cost more than the rest of the search.
struct LevelBits {
    int w = 0;
    int h = 0;
    int words = 0;
    Buffer<uint64_t> dark; // h rows of `words` words
    Buffer<uint64_t> keep; // one row of `words` words per band of kBlock rows

    void build(const Plane& g, const ThresholdMap& map) {
        w = g.w;
        h = g.h;
        words = (w + 63) / 64;
        const size_t n = static_cast<size_t>(words);
        const size_t bw = static_cast<size_t>(map.bw);
        const size_t bh = static_cast<size_t>(map.bh);
        dark.resize(static_cast<size_t>(h) * n);
        Buffer<uint8_t> rowThreshold, below;
        rowThreshold.resize(64 * n);
        below.resize(64 * n); // the padding stays 0
        Buffer<uint64_t> pairs;
        pairs.resize(n);
        Buffer<uint8_t> busy;
        busy.resize(bw * bh);
        // Pairs (x, x + 1) inside the row, in the last word.
        const int lastPairs = w - 1 - 64 * (words - 1);
        const uint64_t lastMask = lastPairs <= 0 ? 0 : lastPairs >= 64 ? ~0ull : (1ull << lastPairs) - 1;
        for (size_t by = 0; by < bh; ++by) {
            const int16_t* t = map.t.data() + by * bw;
            for (size_t bx = 0; bx < bw; ++bx) {
                std::memset(rowThreshold.data() + bx * kBlock, t[bx], kBlock);
            }
            std::memset(pairs.data(), 0, n * sizeof(uint64_t));
            const int y1 = std::min(h, static_cast<int>(by + 1) * kBlock);
            for (int y = static_cast<int>(by) * kBlock; y < y1; ++y) {
                const uint8_t* row = g.p + static_cast<size_t>(y) * g.stride;
                for (int x = 0; x < w; ++x) {
                    below[static_cast<size_t>(x)] = row[x] < rowThreshold[static_cast<size_t>(x)];
                }
                uint64_t* d = dark.data() + static_cast<size_t>(y) * n;
                for (size_t i = 0; i < n; ++i) {
                    // Eight 0/1 bytes to eight bits, byte k to bit k.
                    uint64_t word = 0;
                    for (size_t k = 0; k < 8; ++k) {
                        uint64_t bytes;
                        std::memcpy(&bytes, below.data() + 64 * i + 8 * k, 8);
                        word |= ((bytes * 0x0102040810204080ull) >> 56) << (8 * k);
                    }
                    d[i] = word;
                }
                for (size_t i = 0; i < n; ++i) {
                    const uint64_t next = i + 1 < n ? d[i + 1] : 0;
                    uint64_t differ = d[i] ^ ((d[i] >> 1) | (next << 63));
                    if (i + 1 == n) {
                        differ &= lastMask;
                    }
                    pairs[i] += bytePopcounts(differ);
                }
            }
            for (size_t bx = 0; bx < bw; ++bx) {
                busy[by * bw + bx] = ((pairs[bx / 8] >> (8 * (bx % 8))) & 0xFF) >= kBusyPairs;
            }
        }
        const uint64_t lastValid = w % 64 == 0 ? ~0ull : (1ull << (w % 64)) - 1;
        keep.resize(bh * n);
        for (size_t by = 0; by < bh; ++by) {
            for (size_t i = 0; i < n; ++i) {
                keep[by * n + i] = i + 1 == n ? lastValid : ~0ull;
            }
            // Nothing of a symbol lies where a whole window is one colour:
            // dark or light there is ground (or the inside of a module
            // larger than the window, whose edges still show its shape).
            for (size_t bx = 0; bx < bw; ++bx) {
                if (map.uniform[by * bw + bx]) {
                    keep[by * n + bx / 8] &= ~(0xFFull << (8 * (bx % 8)));
                }
            }
        }
        dropTexture(busy, bw, bh);
    }

    // Clears the kept bits of busy blocks inside some window of
    // kTextureBlocks blocks a side of which seven eighths are busy.
    void dropTexture(const Buffer<uint8_t>& busy, size_t bw, size_t bh) {
        const size_t side = kTextureBlocks;
        if (bw < side || bh < side) {
            return;
        }
        // Busy counts over rectangles, then the windows they fill.
        Buffer<int> sum, cover;
        sum.resize((bw + 1) * (bh + 1));
        cover.resize((bw + 1) * (bh + 1));
        const size_t stride = bw + 1;
        for (size_t y = 0; y < bh; ++y) {
            for (size_t x = 0; x < bw; ++x) {
                sum[(y + 1) * stride + x + 1] =
                    busy[y * bw + x] + sum[y * stride + x + 1] + sum[(y + 1) * stride + x] - sum[y * stride + x];
            }
        }
        const int needed = static_cast<int>(7 * side * side / 8);
        bool any = false;
        for (size_t y = 0; y + side <= bh; ++y) {
            for (size_t x = 0; x + side <= bw; ++x) {
                const int count = sum[(y + side) * stride + x + side] - sum[y * stride + x + side] -
                                  sum[(y + side) * stride + x] + sum[y * stride + x];
                if (count >= needed) {
                    ++cover[y * stride + x];
                    --cover[y * stride + x + side];
                    --cover[(y + side) * stride + x];
                    ++cover[(y + side) * stride + x + side];
                    any = true;
                }
            }
        }
        if (!any) {
            return;
        }
        const size_t n = static_cast<size_t>(words);
        for (size_t y = 0; y < bh; ++y) {
            for (size_t x = 0; x < bw; ++x) {
                const size_t i = y * stride + x;
                cover[i] += (x > 0 ? cover[i - 1] : 0) + (y > 0 ? cover[i - stride] : 0) -
                            (x > 0 && y > 0 ? cover[i - stride - 1] : 0);
            }
        }
        for (size_t y = 0; y < bh; ++y) {
            for (size_t x = 0; x < bw; ++x) {
                if (busy[y * bw + x] && cover[y * stride + x] > 0) {
                    keep[y * n + x / 8] &= ~(0xFFull << (8 * (x % 8)));
                }
            }
        }
    }

    // Pixel (x, y) in `polarity` (1: at or above the threshold), kept or not.
    bool isDark(int x, int y, int polarity) const {
        const uint64_t word = dark[static_cast<size_t>(y) * static_cast<size_t>(words) + static_cast<size_t>(x >> 6)];
        return (((word >> (x & 63)) & 1) ^ static_cast<uint64_t>(polarity != 0)) != 0;
    }

    // Row y in `polarity` (1: pixels at or above the threshold), kept pixels
    // only, with gaps of one pixel between set ones filled.
    void row(int y, int polarity, uint64_t* out) const {
        const size_t n = static_cast<size_t>(words);
        const uint64_t* d = dark.data() + static_cast<size_t>(y) * n;
        const uint64_t* k = keep.data() + static_cast<size_t>(y / kBlock) * n;
        const uint64_t flip = polarity != 0 ? ~0ull : 0;
        uint64_t previous = 0;
        uint64_t current = (d[0] ^ flip) & k[0];
        for (size_t i = 0; i < n; ++i) {
            const uint64_t next = i + 1 < n ? (d[i + 1] ^ flip) & k[i + 1] : 0;
            const uint64_t left = (current << 1) | (previous >> 63);
            const uint64_t right = (current >> 1) | (next << 63);
            out[i] = current | (left & right);
            previous = current;
            current = next;
        }
    }
};

// ---------------------------------------------------------------- components

struct Run {
    int y;
    int x0; // first pixel
    int x1; // last pixel
};

int findRoot(Buffer<int>& parent, int i) {
    while (parent[static_cast<size_t>(i)] != i) {
        parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        i = parent[static_cast<size_t>(i)];
    }
    return i;
}

struct Component {
    int minX, maxX, minY, maxY;
    long pixels;
};

constexpr size_t kMaxComponents = 300; // hulls per stage at most, the largest components
// Under perspective a far side may be this many times as long as the solid
// bar facing it, or as short as its inverse (each corner moved by a tenth of
// the side gives up to one and a half).
constexpr double kFarSide = 1.6;
// Of the points along a solid bar, at least this fraction are dark.
constexpr double kSolid = 0.8;

// An L found at a level: corner, the two bar directions and lengths, and the
// bar width, all in the level's pixels.
struct LShape {
    Point corner;
    Point u;
    Point w;
    double lengthU;
    double lengthW;
    double barWidth;
    double score;
};

// ---------------------------------------------------------------- hull

// Monotone chain over points already in order (y, then x).
void convexHull(const Buffer<Point>& pts, Buffer<Point>& hull) {
    hull.resize(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 1] - hull[k - 2], pts[i] - hull[k - 2]) <= 0) {
            --k;
        }
        hull[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 1] - hull[k - 2], pts[i - 1] - hull[k - 2]) <= 0) {
            --k;
        }
        hull[k++] = pts[i - 1];
    }
    hull.resize(k > 1 ? k - 1 : k);
}

double distanceToSegment(Point p, Point a, Point b) {
    const Point ab = b - a;
    const double l2 = dot(ab, ab);
    double t = l2 > 0 ? dot(p - a, ab) / l2 : 0;
    t = std::min(std::max(t, 0.0), 1.0);
    return norm(p - (a + t * ab));
}

// Douglas-Peucker on the chain hull[i..j] (indices modulo n), appending kept
// vertices after i (j itself excluded).
void simplifyChain(const Buffer<Point>& hull, size_t i, size_t j, double tolerance, Buffer<Point>& out) {
    const size_t n = hull.size();
    size_t best = i;
    double bestDistance = 0;
    for (size_t k = (i + 1) % n; k != j; k = (k + 1) % n) {
        const double d = distanceToSegment(hull[k], hull[i], hull[j]);
        if (d > bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    if (bestDistance > tolerance) {
        simplifyChain(hull, i, best, tolerance, out);
        out.push_back(hull[best]);
        simplifyChain(hull, best, j, tolerance, out);
    }
}

void simplifyHull(const Buffer<Point>& hull, double tolerance, Buffer<Point>& out) {
    out.clear();
    if (hull.size() < 3) {
        return;
    }
    // Split at two far-apart vertices.
    size_t a = 0;
    size_t b = 0;
    double far = 0;
    for (size_t k = 0; k < hull.size(); ++k) {
        const double d = norm(hull[k] - hull[0]);
        if (d > far) {
            far = d;
            b = k;
        }
    }
    far = 0;
    for (size_t k = 0; k < hull.size(); ++k) {
        const double d = norm(hull[k] - hull[b]);
        if (d > far) {
            far = d;
            a = k;
        }
    }
    if (a == b) {
        return;
    }
    out.push_back(hull[a]);
    simplifyChain(hull, a, b, tolerance, out);
    out.push_back(hull[b]);
    simplifyChain(hull, b, a, tolerance, out);
}

// ---------------------------------------------------------------- search state

struct Level {
    int factor;
    const Plane* plane;
};

} // namespace

struct SymbolSearch::State {
    const ImageView& view;
    Plane full;
    static constexpr int kMaxReduced = 3;
    Plane reduced[kMaxReduced];
    Level levels[kMaxReduced + 1]; // coarse first
    size_t levelCount = 0;
    size_t stage = 0;          // level index + polarity * levels
    bool started = false;
    bool expired = false;
    bool grey = false;         // every colour plane equals `full`
    long attempts = 0;
    int64_t deadline = 0;
    int polarity = 0;          // 0 dark on light, 1 light on dark
    const Level* level = nullptr;

    ThresholdMap threshold;
    const Level* thresholdLevel = nullptr;
    Buffer<Run> runs;
    Buffer<int> parent;
    Buffer<size_t> rowStart;
    LevelBits bits;
    Buffer<uint64_t> rowWords;
    Buffer<LShape> shapes;
    Buffer<double> scratchTop;
    Buffer<double> scratchRight;
    // Per-component scratch of findShapes.
    Buffer<int> slot;
    Buffer<Component> comps;
    Buffer<int> chosen;
    Buffer<int> order;
    Buffer<int> extremes;
    Buffer<size_t> extremeStart;
    Buffer<Point> pts;
    Buffer<Point> hull;
    Buffer<Point> poly;
    Buffer<Point> edgePoints;
    Buffer<uint8_t> keep;
    size_t nextComponent = 0; // of `chosen`, the next to take in

    explicit State(const ImageView& v) : view(v) {}

    // Polarity-normalised value of the full plane: dark symbol parts low.
    double value(double x, double y) const {
        const double v = full.sample(x, y);
        return polarity == 0 ? v : 255.0 - v;
    }

    void setUp() {
        grey = makeWorkingPlane(view, full);
        // Reduced copies while they keep at least a quarter megapixel.
        int factors[kMaxReduced];
        int count = 0;
        for (int f = 2; f <= 8 && count < kMaxReduced; f *= 2) {
            if (static_cast<long>(full.w / f) * (full.h / f) < 250000L) {
                break;
            }
            factors[count++] = f;
        }
        // Each copy halves the one before.
        for (int i = 0; i < count; ++i) {
            halvePlane(i == 0 ? full : reduced[i - 1], reduced[i]);
        }
        for (int i = count; i > 0; --i) {
            levels[levelCount++] = {factors[i - 1], &reduced[i - 1]};
        }
        levels[levelCount++] = {1, &full};
    }

    void collectRuns() {
        runs.clear();
        const size_t n = static_cast<size_t>(bits.words);
        // Rows y - 1, y and y + 1; a gap of one row between set pixels of
        // the same column is filled.
        rowWords.resize(4 * n);
        uint64_t* above = rowWords.data();
        uint64_t* here = above + n;
        uint64_t* below = here + n;
        uint64_t* filled = below + n;
        std::memset(above, 0, n * sizeof(uint64_t));
        bits.row(0, polarity, here);
        for (int y = 0; y < bits.h; ++y) {
            if (y + 1 < bits.h) {
                bits.row(y + 1, polarity, below);
            } else {
                std::memset(below, 0, n * sizeof(uint64_t));
            }
            for (size_t i = 0; i < n; ++i) {
                filled[i] = here[i] | (above[i] & below[i]);
            }
            int x = 0;
            for (;;) {
                x = nextBit(filled, static_cast<int>(n), x, false);
                if (x >= bits.w) {
                    break;
                }
                const int end = nextBit(filled, static_cast<int>(n), x, true);
                runs.push_back({y, x, end - 1});
                x = end;
            }
            std::swap(above, here);
            std::swap(here, below);
        }
    }

    void label(int height) {
        parent.resize(runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            parent[i] = static_cast<int>(i);
        }
        rowStart.assign(static_cast<size_t>(height) + 1, runs.size());
        for (size_t i = runs.size(); i > 0; --i) {
            rowStart[static_cast<size_t>(runs[i - 1].y)] = i - 1;
        }
        for (int y = height - 1; y >= 0; --y) {
            if (rowStart[static_cast<size_t>(y)] > rowStart[static_cast<size_t>(y) + 1]) {
                rowStart[static_cast<size_t>(y)] = rowStart[static_cast<size_t>(y) + 1];
            }
        }
        // Runs of each row are in order; link with the row above (diagonal
        // gaps of one pixel bridged) and the one above it (gaps of one row).
        for (int y = 1; y < height; ++y) {
            const size_t a = rowStart[static_cast<size_t>(y)];
            const size_t aEnd = rowStart[static_cast<size_t>(y) + 1];
            linkRows(a, aEnd, rowStart[static_cast<size_t>(y) - 1], a, 2);
        }
        // Every run straight to its root: a root is the first run of its
        // component, and every run's parent comes before it.
        for (size_t i = 0; i < runs.size(); ++i) {
            parent[i] = parent[static_cast<size_t>(parent[i])];
        }
    }

    // Links runs [a, aEnd) with runs [b, bEnd) of an earlier row when they
    // come within `reach` - 1 pixels of each other.
    void linkRows(size_t a, size_t aEnd, size_t b, size_t bEnd, int reach) {
        size_t j = b;
        for (size_t k = a; k < aEnd; ++k) {
            while (j < bEnd && runs[j].x1 + reach < runs[k].x0) {
                ++j;
            }
            // The lower root of two sets becomes the root of both.
            int root = -1;
            for (size_t m = j; m < bEnd && runs[m].x0 <= runs[k].x1 + reach; ++m) {
                if (root < 0) {
                    root = findRoot(parent, static_cast<int>(k));
                }
                const int other = findRoot(parent, static_cast<int>(m));
                if (other < root) {
                    parent[static_cast<size_t>(root)] = other;
                    root = other;
                } else if (other > root) {
                    parent[static_cast<size_t>(other)] = root;
                }
            }
        }
    }

    // Fraction of points on segment start + s*dir (s in [0.1, 0.9] * len)
    // shifted by `offset` along `normal` that are dark at the level: points
    // at an even step or, with `aperiodic`, spread evenly without a period
    // (the golden-ratio sequence).
    double darkFraction(const Plane& g, Point start, Point dir, double len, Point normal, double offset,
                        bool aperiodic) const {
        const int n = std::max(8, std::min(24, static_cast<int>(len)));
        if (!aperiodic) {
            const Point first = start + (0.1 + 0.4 / n) * len * dir + offset * normal;
            const Point step = (0.8 / n * len) * dir;
            return darkFraction(g, n, [&](int k) { return first + static_cast<double>(k) * step; });
        }
        // Fractions of the segment, one step on and wrapped back into [0, 1).
        const Point first = start + (0.1 * len) * dir + offset * normal;
        const Point segment = (0.8 * len) * dir;
        double golden = 0.5;
        return darkFraction(g, n, [&](int) {
            const Point p = first + golden * segment;
            golden += 0.6180339887498949;
            golden -= golden >= 1.0 ? 1.0 : 0.0;
            return p;
        });
    }

    // The dark fraction of the n points that point(k) gives for k = 0, 1, ...
    template <typename Points>
    double darkFraction(const Plane& g, int n, Points point) const {
        int total = 0, hits = 0;
        for (int k = 0; k < n; ++k) {
            // The nearest pixel; those outside the level are left out.
            const Point p = point(k) + Point{0.5, 0.5};
            if (!(p.x >= 0 && p.y >= 0 && p.x < g.w && p.y < g.h)) {
                continue;
            }
            ++total;
            hits += bits.isDark(static_cast<int>(p.x), static_cast<int>(p.y), polarity) ? 1 : 0;
        }
        return total > 0 ? static_cast<double>(hits) / total : 0.0;
    }

    // Solidity of a bar along an edge: best dark fraction over inward offsets,
    // and the bar's width from the offsets that stay dark.
    double barSolidity(const Plane& g, Point start, Point dir, double len, Point normal, double& width) const {
        const double even = barSolidity(g, start, dir, len, normal, width, false);
        // Where the even step is a whole number of modules, every point of a
        // bar of round dots can fall between two dots: then, for a bar half
        // dark at least and long enough for a step of four pixels (dots with
        // gaps between them are that far apart), once more at points without
        // a period.
        const bool evenStepOfDots = len >= 120;
        return even >= kSolid || even < 0.5 || !evenStepOfDots ? even
                                                               : barSolidity(g, start, dir, len, normal, width, true);
    }

    double barSolidity(const Plane& g, Point start, Point dir, double len, Point normal, double& width,
                       bool aperiodic) const {
        const double step = 0.5;
        const double maxOffset = std::max(1.5, len / 6.0);
        double best = 0;
        width = 0;
        bool inBar = false;
        for (double o = 0.25; o <= maxOffset; o += step) {
            const double f = darkFraction(g, start, dir, len, normal, o, aperiodic);
            if (f > best) {
                best = f;
            }
            if (f >= 0.75) {
                inBar = true;
                width = o + 0.25;
            } else if (inBar ? f < 0.6 : o > 2.0) {
                break; // past the bar, or no bar where the hull says
            }
        }
        return best;
    }

    // The components of this stage worth a hull, and where each row of
    // theirs begins and ends.
    void findComponents(const Plane& g) {
        shapes.clear();
        chosen.clear();
        nextComponent = 0;
        if (runs.empty()) {
            return;
        }
        // Component statistics.
        slot.assign(runs.size(), -1);
        comps.clear();
        for (size_t i = 0; i < runs.size(); ++i) {
            int& s = slot[static_cast<size_t>(parent[i])];
            const Run& run = runs[i];
            if (s < 0) {
                s = static_cast<int>(comps.size());
                comps.push_back({run.x0, run.x1, run.y, run.y, 0});
            }
            Component& c = comps[static_cast<size_t>(s)];
            c.minX = std::min(c.minX, run.x0);
            c.maxX = std::max(c.maxX, run.x1);
            c.minY = std::min(c.minY, run.y);
            c.maxY = std::max(c.maxY, run.y);
            c.pixels += run.x1 - run.x0 + 1;
        }
        const int minSide = level->factor == 1 ? 8 : 12;
        for (size_t k = 0; k < comps.size(); ++k) {
            const Component& c = comps[k];
            const int bw = c.maxX - c.minX + 1;
            const int bh = c.maxY - c.minY + 1;
            if (std::min(bw, bh) < minSide || c.pixels < std::max(bw, bh)) {
                continue;
            }
            if (bw >= g.w - 1 && bh >= g.h - 1 && c.pixels > static_cast<long>(g.w) * g.h / 2) {
                continue; // the ground itself
            }
            chosen.push_back(static_cast<int>(k));
        }
        // The largest few hundred, in order of the highest score an L of
        // theirs could have.
        std::sort(chosen.begin(), chosen.end(), [&](int a, int b) {
            return comps[static_cast<size_t>(a)].pixels > comps[static_cast<size_t>(b)].pixels;
        });
        if (chosen.size() > kMaxComponents) {
            chosen.resize(kMaxComponents);
        }
        std::stable_sort(chosen.begin(), chosen.end(),
                         [&](int a, int b) { return scoreBound(static_cast<size_t>(a)) > scoreBound(static_cast<size_t>(b)); });
        // Per chosen component and row: min x, max x (-1 for none).
        order.assign(comps.size(), -1);
        extremeStart.resize(chosen.size() + 1);
        extremeStart[0] = 0;
        for (size_t k = 0; k < chosen.size(); ++k) {
            const Component& c = comps[static_cast<size_t>(chosen[k])];
            order[static_cast<size_t>(chosen[k])] = static_cast<int>(k);
            extremeStart[k + 1] = extremeStart[k] + 2 * static_cast<size_t>(c.maxY - c.minY + 1);
        }
        extremes.assign(extremeStart[chosen.size()], -1);
        for (size_t i = 0; i < runs.size(); ++i) {
            const int s = slot[static_cast<size_t>(parent[i])];
            const int o = order[static_cast<size_t>(s)];
            if (o < 0) {
                continue;
            }
            const Component& c = comps[static_cast<size_t>(s)];
            int* e = extremes.data() + extremeStart[static_cast<size_t>(o)] + 2 * (runs[i].y - c.minY);
            if (e[0] < 0 || runs[i].x0 < e[0]) {
                e[0] = runs[i].x0;
            }
            if (runs[i].x1 > e[1]) {
                e[1] = runs[i].x1;
            }
        }
    }

    // An L's score is at most its shorter bar, and a bar at most the
    // diagonal of the component's box.
    double scoreBound(size_t component) const {
        const Component& c = comps[component];
        const double bw = c.maxX - c.minX + 1.0;
        const double bh = c.maxY - c.minY + 1.0;
        return std::sqrt(bw * bw + bh * bh);
    }

    // The L of highest score at this stage, taking in components only until
    // none left could beat the best L found: a symbol's L, much longer than
    // anything in its data, comes out before the data's dots are looked at.
    bool nextL(LShape& out) {
        const auto lower = [](const LShape& a, const LShape& b) { return a.score < b.score; };
        while (nextComponent < chosen.size() &&
               (shapes.empty() || shapes[0].score < scoreBound(static_cast<size_t>(chosen[nextComponent])))) {
            const size_t first = shapes.size();
            hullPoints(nextComponent++);
            findL(*level->plane);
            for (size_t k = first; k < shapes.size(); ++k) {
                std::push_heap(shapes.begin(), shapes.begin() + k + 1, lower);
            }
        }
        if (shapes.empty()) {
            return false;
        }
        std::pop_heap(shapes.begin(), shapes.end(), lower);
        out = shapes.back();
        shapes.resize(shapes.size() - 1);
        return true;
    }

    // The boundary points of chosen component k into `pts`.
    void hullPoints(size_t k) {
        const Component& c = comps[static_cast<size_t>(chosen[k])];
        pts.clear();
        const int* e = extremes.data() + extremeStart[k];
        // Pixel corners along each boundary between rows r - 1 and r:
        // the leftmost and the rightmost of the two rows, in (y, x) order.
        const int height = c.maxY - c.minY + 1;
        for (int r = 0; r <= height; ++r) {
            int lo = -1, hi = -1;
            for (int q = r - 1; q <= r; ++q) {
                if (q < 0 || q >= height || e[2 * static_cast<size_t>(q)] < 0) {
                    continue;
                }
                const int a = e[2 * static_cast<size_t>(q)], b = e[2 * static_cast<size_t>(q) + 1];
                lo = lo < 0 ? a : std::min(lo, a);
                hi = std::max(hi, b);
            }
            if (lo < 0) {
                continue;
            }
            const double y = c.minY + r - 0.5;
            pts.push_back({lo - 0.5, y});
            if (hi > lo - 1) {
                pts.push_back({hi + 0.5, y});
            }
        }
    }

    void findL(const Plane& g) {
        convexHull(pts, hull);
        if (hull.size() < 3) {
            return;
        }
        double diameter = 0;
        for (const Point& p : hull) {
            diameter = std::max(diameter, norm(p - hull[0]));
        }
        simplifyHull(hull, std::max(1.5, 0.03 * diameter), poly);
        const size_t n = poly.size();
        if (n < 3) {
            return;
        }
        double longest = 0;
        for (size_t i = 0; i < n; ++i) {
            longest = std::max(longest, norm(poly[(i + 1) % n] - poly[i]));
        }
        for (size_t i = 0; i < n; ++i) {
            const Point v = poly[i];
            const Point a = poly[(i + n - 1) % n];
            const Point b = poly[(i + 1) % n];
            const double la = norm(a - v);
            const double lb = norm(b - v);
            const double minLen = std::max(7.0, 0.3 * longest);
            if (la < minLen || lb < minLen || std::max(la, lb) > 2.5 * std::min(la, lb)) {
                continue;
            }
            const Point da = unit(a - v);
            const Point db = unit(b - v);
            const double c = dot(da, db);
            if (std::fabs(c) > 0.7) {
                continue;
            }
            // Inward normals: toward the other bar.
            const Point na = unit(db - c * da);
            const Point nb = unit(da - c * db);
            double wa = 0, wb = 0;
            const double sa = barSolidity(g, v, da, la, na, wa);
            if (sa < kSolid) {
                continue;
            }
            const double sb = barSolidity(g, v, db, lb, nb, wb);
            if (sb < kSolid) {
                continue;
            }
            LShape s;
            s.corner = v;
            // The bottom bar runs so that the left bar is on its left when the
            // picture is upright (y grows downward here).
            if (cross(da, db) < 0) {
                s.u = da, s.w = db, s.lengthU = la, s.lengthW = lb;
            } else {
                s.u = db, s.w = da, s.lengthU = lb, s.lengthW = la;
            }
            // A bar looks wider where dark modules lie along it, never
            // much narrower: the thinner of the two.
            s.barWidth = std::max(1.0, std::min(wa, wb));
            // Every symbol is at least eight modules a side.
            if (std::min(la, lb) < 5 * s.barWidth) {
                continue;
            }
            // Long, solid, square Ls first.
            s.score = std::min(sa, sb) * std::min(la, lb) * (1.0 - 0.5 * std::fabs(c));
            shapes.push_back(s);
        }
    }

    bool prepareStage() {
        const size_t count = levelCount * 2;
        while (stage < count) {
            // Like every later step, a new level or polarity begins only
            // while time is left; the first one always runs.
            if (stage > 0 && monotonicMilliseconds() > deadline) {
                expired = true;
                return false;
            }
            level = &levels[stage / 2];
            polarity = static_cast<int>(stage % 2);
            ++stage;
            // One threshold map per level serves both polarities.
            if (thresholdLevel != level) {
                threshold.build(*level->plane);
                bits.build(*level->plane, threshold);
                thresholdLevel = level;
            }
            collectRuns();
            label(level->plane->h);
            findComponents(*level->plane);
            if (!chosen.empty()) {
                return true;
            }
        }
        return false;
    }

    // ------------------------------------------------------------ refinement

    // First crossing of the midpoint level going inward from `tOut` outside to
    // `tIn` inside along `n` at q; false when the window lacks contrast.
    bool probe(Point q, Point n, double tOut, double tIn, double minContrast, double spread, double& t) const {
        const double step = std::max(0.25, (tOut + tIn) / 20.0);
        // Across the probe, three samples a little apart along the edge
        // damp pixel noise.
        const Point along = spread * Point{-n.y, n.x};
        double v[200];
        int count = 0;
        double lo = 1e9, hi = -1e9;
        for (double s = -tOut; s <= tIn && count < 200; s += step) {
            const Point p = q + s * n;
            v[count] = spread > 0 ? (value(p.x, p.y) + value(p.x + along.x, p.y + along.y) +
                                     value(p.x - along.x, p.y - along.y)) / 3.0
                                  : value(p.x, p.y);
            lo = std::min(lo, v[count]);
            hi = std::max(hi, v[count]);
            ++count;
        }
        if (count < 2 || hi - lo < minContrast) {
            return false;
        }
        const double mid = 0.5 * (hi + lo);
        if (v[0] < mid) {
            return false;
        }
        for (int i = 1; i < count; ++i) {
            if (v[i] < mid) {
                const double frac = (v[i - 1] - mid) / (v[i - 1] - v[i]);
                t = -tOut + (i - 1 + frac) * step;
                return true;
            }
        }
        return false;
    }

    struct EdgeFit {
        Buffer<Point>& st;     // (s, t) pairs
        Buffer<uint8_t>& keep; // scratch of the envelope fit
        double a = 0;          // t = a + b s
        double b = 0;
        int used = 0;
        EdgeFit(Buffer<Point>& points, Buffer<uint8_t>& marks) : st(points), keep(marks) { st.clear(); }
    };

    // Least squares on the outer envelope: points well inside the current fit
    // (between dots, or behind a light module) are dropped in turn.
    static bool fitEnvelope(EdgeFit& fit, double tolerance) {
        // Points far outside are noise or marks beyond the quiet zone.
        const double outside = -1.5 * tolerance;
        Buffer<uint8_t>& keep = fit.keep;
        keep.assign(fit.st.size(), 1);
        for (int iteration = 0; iteration < 5; ++iteration) {
            double n = 0, ss = 0, st = 0, s2 = 0, t = 0;
            for (size_t i = 0; i < fit.st.size(); ++i) {
                if (!keep[i]) {
                    continue;
                }
                n += 1;
                ss += fit.st[i].x;
                t += fit.st[i].y;
                s2 += fit.st[i].x * fit.st[i].x;
                st += fit.st[i].x * fit.st[i].y;
            }
            if (n < 2) {
                return false;
            }
            const double den = n * s2 - ss * ss;
            if (std::fabs(den) < 1e-9) {
                fit.b = 0;
                fit.a = t / n;
            } else {
                fit.b = (n * st - ss * t) / den;
                fit.a = (t - fit.b * ss) / n;
            }
            fit.used = static_cast<int>(n);
            bool changed = false;
            for (size_t i = 0; i < fit.st.size(); ++i) {
                const double r = fit.st[i].y - (fit.a + fit.b * fit.st[i].x);
                const bool k = r <= tolerance && (iteration == 0 || r >= outside);
                if (k != static_cast<bool>(keep[i])) {
                    keep[i] = k;
                    changed = true;
                }
            }
            if (!changed) {
                break;
            }
        }
        return fit.used >= 2;
    }

    // Fits the edge near `line` (normal `n` pointing into the symbol) between
    // s0 and s1; with `track` the line estimate follows the points found.
    bool fitEdge(Line& line, Point n, double s0, double s1, double module, double minContrast, bool track,
                 double& coverage, Buffer<double>* dots = nullptr, bool* lost = nullptr) {
        EdgeFit fit(edgePoints, keep);
        // Along a solid bar two hundred points or so fix the line; along an
        // alternating one every dot needs its own.
        const double ds = dots != nullptr ? probeStep(module) : std::max(probeStep(module), (s1 - s0) / 192);
        const double tOut = 0.8 * module + 0.75;
        // Inward, short of the module behind a light one.
        const double tIn = 0.45 * module + 0.25;
        const double tolerance = 0.25 * module + 0.3;
        int probes = 0, found = 0;
        Line current = line;
        double chunkEnd = s0 + 4 * module;
        double lastFound = s0;
        for (double s = s0; s <= s1; s += ds) {
            // Three dots missed in a row end an alternating bar (the timing
            // model reads no further): so does the search along it.
            if (dots != nullptr && s - lastFound > 7 * module) {
                if (lost != nullptr) {
                    *lost = true;
                }
                break;
            }
            const double predicted = fit.used >= 2 && track ? fit.a + fit.b * s : 0.0;
            const Point q = current.p + s * current.d + predicted * n;
            double t = 0;
            ++probes;
            if (probe(q, n, tOut, tIn, minContrast, module >= 2.5 ? 0.2 * module : 0.0, t)) {
                ++found;
                lastFound = s;
                fit.st.push_back({s, predicted + t});
            }
            if (track && s >= chunkEnd) {
                chunkEnd += 4 * module;
                if (fitEnvelope(fit, tolerance) && fit.st.back().x - fit.st.front().x < 3 * module) {
                    // Too short a stretch for a direction: keep the offset only.
                    double sum = 0;
                    for (const Point& p : fit.st) {
                        sum += p.y;
                    }
                    fit.a = sum / static_cast<double>(fit.st.size());
                    fit.b = 0;
                }
            }
        }
        coverage = probes > 0 ? static_cast<double>(found) / probes : 0.0;
        if (!fitEnvelope(fit, tolerance) || fit.used < 3) {
            return false;
        }
        if (dots != nullptr) {
            dots->clear();
            const double near = std::min(tolerance, 0.3 * module + 0.2);
            for (const Point& p : fit.st) {
                if (p.y - (fit.a + fit.b * p.x) <= near) {
                    dots->push_back(p.x);
                }
            }
        }
        // Back to a point (where s = 0) and a direction, not of unit length:
        // line.p + s * line.d is the fitted point at probe position s.
        line.p = current.p + fit.a * n;
        line.d = current.d + fit.b * n;
        return true;
    }

    static double probeStep(double module) { return std::max(0.5, module / 3.0); }

    // Dot centres along an alternating bar: positions of found edge points
    // grouped into runs, one run per dark module. From them, a quadratic
    // model of position against module index (the first run, the module
    // shared with a solid bar, is index 0 and left out of the fit).
    struct Timing {
        double pitch = 0;
        double c[3] = {0, 0, 0};
        int last = 0; // index of the last dark module
        double at(double k) const { return c[0] + c[1] * k + c[2] * k * k; }
    };

    static bool timingModel(const Buffer<double>& dots, double ds, Timing& timing) {
        constexpr int kMaxRuns = 400;
        double centres[kMaxRuns];
        int n = 0;
        size_t i = 0;
        while (i < dots.size() && n < kMaxRuns) {
            size_t j = i;
            while (j + 1 < dots.size() && dots[j + 1] - dots[j] <= 1.6 * ds) {
                ++j;
            }
            centres[n++] = 0.5 * (dots[i] + dots[j]);
            i = j + 1;
        }
        if (n < 4) {
            return false;
        }
        double gaps[kMaxRuns];
        for (int k = 1; k < n; ++k) {
            gaps[k - 1] = centres[k] - centres[k - 1];
        }
        std::nth_element(gaps, gaps + (n - 1) / 2, gaps + n - 1, [](double x, double y) { return x < y; });
        timing.pitch = 0.5 * gaps[(n - 1) / 2];
        if (!(timing.pitch > 0)) {
            return false;
        }
        // Module indices, even: a missed dot leaves a double gap, a run
        // closer than half the spacing is noise and is dropped, and a gap of
        // more than two missed dots ends the bar.
        double index[kMaxRuns];
        index[0] = 0;
        int kept = 1;
        for (int k = 1; k < n; ++k) {
            const double gap = centres[k] - centres[kept - 1];
            const double steps = std::floor(gap / (2 * timing.pitch) + 0.5);
            if (steps < 1) {
                continue;
            }
            if (steps > 2) {
                break;
            }
            centres[kept] = centres[k];
            index[kept] = index[kept - 1] + 2 * steps;
            ++kept;
        }
        n = kept;
        if (n < 4) {
            return false;
        }
        timing.last = static_cast<int>(index[n - 1]);
        // Least squares for s = c0 + c1 k + c2 k^2 over runs 1 .. n-1.
        double m[3][4] = {{0}};
        for (int k = 1; k < n; ++k) {
            const double p[3] = {1, index[k], index[k] * index[k]};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    m[r][c] += p[r] * p[c];
                }
                m[r][3] += p[r] * centres[k];
            }
        }
        const int unknowns = n - 1 >= 5 ? 3 : 2;
        for (int col = 0; col < unknowns; ++col) {
            int pivot = col;
            for (int r = col + 1; r < unknowns; ++r) {
                if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) {
                    pivot = r;
                }
            }
            if (std::fabs(m[pivot][col]) < 1e-12) {
                return false;
            }
            for (int c = 0; c < 4; ++c) {
                std::swap(m[col][c], m[pivot][c]);
            }
            for (int r = 0; r < unknowns; ++r) {
                if (r != col) {
                    const double f = m[r][col] / m[col][col];
                    for (int c = 0; c < 4; ++c) {
                        m[r][c] -= f * m[col][c];
                    }
                }
            }
        }
        timing.c[2] = 0;
        for (int r = 0; r < unknowns; ++r) {
            timing.c[r] = m[r][3] / m[r][r];
        }
        return true;
    }

    // An alternating bar's outer edge from `line.p`, with dots on every other
    // module: neither empty nor solid, and a timing model of them. Under
    // perspective the edge turns away from the solid bar it starts parallel
    // to, faster than the fit can follow in its first modules; then the
    // start is turned toward the inside or the outside, in turn, by up to
    // 0.3 radian (corners moved by a tenth of the side turn a far side by a
    // quarter). That is for an edge lost on the way: where the straight
    // start follows its edge to the end, a turned one finds no more. A turn
    // whose timing run ends short of what the bar facing it allows is kept
    // only when no other turn follows the dots further. `refused` tells a
    // failure where no edge begins, or a solid one does; `lostEarly` one
    // where every start tried lost its edge short of `length`, so that a
    // longer bar would fail alike; `straightOnly` leaves the turns out.
    bool fitAlternating(Line& line, Point n, double length, double module, double minContrast,
                        Buffer<double>& dots, Timing& timing, bool& refused, bool& lostEarly,
                        bool straightOnly) {
        // Dots found on fewer probes than this: the edge was lost on the way
        // (an alternating bar gives some half); on more, it was followed to
        // its end.
        constexpr double kLostEdge = 0.7;
        const double shortSpan = length / (kFarSide * kFarSide);
        const Line start = line;
        refused = false;
        lostEarly = true;
        bool found = false;
        Line longestLine;
        Timing longestTiming;
        double longestSpan = 0;
        for (double turn : {0.0, 0.1, -0.1, 0.2, -0.2, 0.3, -0.3}) {
            line = Line{start.p, std::cos(turn) * start.d + std::sin(turn) * n};
            double coverage = 0;
            bool lost = false;
            const bool fitted = fitEdge(line, n, 0.0, length, module, minContrast, true, coverage, &dots, &lost);
            lostEarly = lostEarly && lost;
            if (!fitted) {
                if (turn == 0.0) {
                    refused = true; // no edge at all where the bar should begin
                    return false;
                }
                continue;
            }
            const bool followed = !dots.empty() && dots[dots.size() - 1] + 7 * module >= length;
            if (coverage >= 0.15 && coverage <= 0.9 && timingModel(dots, probeStep(module), timing)) {
                const double span = timing.at(timing.last + 1.5) - timing.at(-0.5);
                if (span >= shortSpan) {
                    return true;
                }
                if (!found || span > longestSpan) {
                    found = true;
                    longestSpan = span;
                    longestLine = line;
                    longestTiming = timing;
                }
            } else if (turn == 0.0 && coverage >= kLostEdge) {
                refused = true; // followed to its end: no alternating bar
                return false;
            }
            if (turn == 0.0 && (followed || straightOnly)) {
                break;
            }
        }
        line = longestLine;
        timing = longestTiming;
        return found;
    }

    // Walks the centre line of a bar from its corner; returns the distance to
    // the bar's far end (last dark point plus half a pixel). Up to `bridged`,
    // the length the L showed, dark points half a module and a module
    // further in bridge a gap without moving the end: in noise the bar may
    // have looked thinner than it is, and a line off its centre, or one that
    // the fitted edge turns a little, runs along the dots' rims.
    double barLength(Point corner, Point dir, Point inward, double module, double mid, double bridged,
                     double limit) const {
        const Point start = corner + (0.5 * module) * inward;
        const Point deeper = (0.5 * module) * inward;
        double last = 0;
        const double step = 0.5;
        double gap = 0;
        for (double s = 0.5; s <= limit; s += step) {
            const Point p = start + s * dir;
            const Point q = p + deeper;
            if (value(p.x, p.y) < mid) {
                last = s;
                gap = 0;
            } else if (s < bridged && (value(q.x, q.y) < mid || value(q.x + deeper.x, q.y + deeper.y) < mid)) {
                gap = 0;
            } else {
                gap += step;
                if (gap > 0.6 * module + 1.0) {
                    break;
                }
            }
        }
        return last + 0.5;
    }

    // At least two changes between dark and light along `length` pixels of
    // the line from `start` along `dir`, sampled every half pixel.
    bool alternates(Point start, Point dir, double length, double mid) const {
        int changes = 0;
        bool wasDark = value(start.x, start.y) < mid;
        for (double s = 0.5; s <= length && changes < 2; s += 0.5) {
            const Point p = start + s * dir;
            const bool dark = value(p.x, p.y) < mid;
            changes += dark != wasDark ? 1 : 0;
            wasDark = dark;
        }
        return changes >= 2;
    }

    bool refine(const LShape& shape, Candidate& out) {
        const double f = level->factor;
        const double shift = 0.5 * (f - 1);
        auto toFull = [&](Point p) { return Point{f * p.x + shift, f * p.y + shift}; };
        Point corner = toFull(shape.corner);
        Point u = shape.u;
        Point w = shape.w;
        double lenU = f * shape.lengthU;
        double lenW = f * shape.lengthW;
        double module = std::max(1.0, f * shape.barWidth);

        // Levels: the bars' centre lines and the ground just outside them.
        double darkSum = 0, lightSum = 0;
        int darkCount = 0, lightCount = 0;
        // Normals of the bars, into the symbol.
        const Point nu = unit(w - dot(w, u) * u);
        const Point nw = unit(u - dot(u, w) * w);
        for (int k = 1; k < 16; ++k) {
            const double a = k / 16.0;
            const Point pu = corner + (a * lenU) * u;
            const Point pw = corner + (a * lenW) * w;
            darkSum += value(pu.x + 0.5 * module * nu.x, pu.y + 0.5 * module * nu.y);
            darkSum += value(pw.x + 0.5 * module * nw.x, pw.y + 0.5 * module * nw.y);
            lightSum += value(pu.x - (0.5 * module + 0.5) * nu.x, pu.y - (0.5 * module + 0.5) * nu.y);
            lightSum += value(pw.x - (0.5 * module + 0.5) * nw.x, pw.y - (0.5 * module + 0.5) * nw.y);
            darkCount += 2;
            lightCount += 2;
        }
        const double darkLevel = darkSum / darkCount;
        const double lightLevel = lightSum / lightCount;
        const double contrast = lightLevel - darkLevel;
        if (contrast < 20) {
            return false;
        }
        const double minContrast = 0.4 * contrast;
        const double mid = 0.5 * (darkLevel + lightLevel);
        // Data modules inside the L, dark and light: the corner of a box or
        // of two crossing lines has a blank inside (or a solid one). The
        // points spread evenly without a period (the plastic-number
        // sequence), so that none falls into step with the modules.
        {
            const auto spread = [](int k, double step) {
                const double x = 0.5 + k * step;
                return 0.15 + 0.7 * (x - std::floor(x));
            };
            int darkInside = 0;
            for (int k = 0; k < 64; ++k) {
                const double a = spread(k, 0.7548776662466927);
                const double b = spread(k, 0.5698402909980532);
                const Point p = corner + (a * lenU) * u + (b * lenW) * w;
                darkInside += value(p.x, p.y) < mid ? 1 : 0;
            }
            if (darkInside < 4 || darkInside > 60) {
                return false;
            }
            // Near each bar's far end the alternating bar begins: along its
            // middle, over eight modules as the bars' width suggests, a few
            // changes between dark and light; or a module further in, where
            // perspective turns the bar away from the line. A box's corner
            // has none.
            const auto begins = [&](Point end, Point along, Point normal) {
                return alternates(end - (0.5 * module) * normal, along, 8 * module, mid) ||
                       alternates(end - (1.5 * module) * normal, along, 8 * module, mid);
            };
            if (!begins(corner + lenW * w, u, nu) || !begins(corner + lenU * u, w, nw)) {
                return false;
            }
        }

        // The two solid bars.
        Line bottom{corner, u};
        Line left{corner, w};
        Point nBottom = unit(w - dot(w, u) * u);
        Point nLeft = unit(u - dot(u, w) * w);
        double coverage = 0;
        const double margin = std::max(0.5 * module, 1.0);
        if (!fitEdge(bottom, nBottom, margin, lenU - margin, module, minContrast, false, coverage) ||
            coverage < 0.5) {
            return false;
        }
        if (!fitEdge(left, nLeft, margin, lenW - margin, module, minContrast, false, coverage) || coverage < 0.5) {
            return false;
        }
        if (!intersect(bottom, left, corner)) {
            return false;
        }
        u = unit(dot(bottom.d, u) >= 0 ? bottom.d : -1.0 * bottom.d);
        w = unit(dot(left.d, w) >= 0 ? left.d : -1.0 * left.d);
        nBottom = unit(w - dot(w, u) * u);
        nLeft = unit(u - dot(u, w) * w);
        bottom.p = corner;
        bottom.d = u;
        left.p = corner;
        left.d = w;

        // Bar lengths along their centre lines; the module size from the
        // bars' width as seen at the level.
        lenU = barLength(corner, u, nBottom, module, mid, lenU, 1.3 * lenU + 2 * module);
        lenW = barLength(corner, w, nLeft, module, mid, lenW, 1.3 * lenW + 2 * module);
        if (lenU < 8 || lenW < 8) {
            return false;
        }

        // The alternating bars: the top edge from the left bar's end, the
        // right edge from the bottom bar's end, each followed as it goes.
        Line top, right;
        Timing timingTop, timingRight;
        // The first pass, where the bars are long, follows the edges only for
        // some twenty modules from the corner: the pitch of the dots there
        // tells whether the bars' width gave the module size.
        bool straightOnly = false;
        for (int pass = 0; pass < 3; ++pass) {
            top = Line{corner + lenW * w, u};
            right = Line{corner + lenU * u, w};
            // Under perspective the far sides may be longer than the bars.
            const double fullTop = kFarSide * lenU + module;
            const double fullRight = kFarSide * lenW + module;
            const double limit = pass == 0 ? 20 * module : fullTop + fullRight;
            const bool partial = fullTop > limit || fullRight > limit;
            bool refused = false, lostEarly = false;
            if (!fitAlternating(top, -1.0 * nBottom, std::min(fullTop, limit), module, minContrast, scratchTop,
                                timingTop, refused, lostEarly, straightOnly) ||
                !fitAlternating(right, -1.0 * nLeft, std::min(fullRight, limit), module, minContrast, scratchRight,
                                timingRight, refused, lostEarly, straightOnly)) {
                if (partial && !lostEarly) {
                    // Over the whole bar once more; an edge refused over the
                    // first modules (a blurred bar looks wider than its
                    // modules, and probes reach past a light one) straight
                    // only: its turns would find no more.
                    straightOnly = refused;
                    continue;
                }
                return false;
            }
            const double pitch = 0.5 * (timingTop.pitch + timingRight.pitch);
            if (std::fabs(pitch - module) > 0.35 * pitch) {
                // The bars looked thinner or wider than the modules are:
                // once more with the timing pattern's pitch.
                module = pitch;
            } else if (!partial) {
                break;
            }
            if (pass == 0 && !partial) {
                ++pass; // that was a whole pass already
            }
        }
        // The dots must span what the solid bars span, give or take what
        // perspective does; a run cut short is no calibration edge.
        const double spanTop = timingTop.at(timingTop.last + 1.5) - timingTop.at(-0.5);
        const double spanRight = timingRight.at(timingRight.last + 1.5) - timingRight.at(-0.5);
        if (timingTop.last < 6 || timingRight.last < 6 || spanTop < lenU / kFarSide || spanTop > kFarSide * lenU ||
            spanRight < lenW / kFarSide || spanRight > kFarSide * lenW) {
            return false;
        }
        // Each alternating bar places the far edge across its end: the outer
        // edge of its last module. Shift the two far lines to agree; edge
        // points of dots sit a little off the module boundary once a picture
        // is blurred or scaled, dot centres do not. That is a fraction of a
        // pixel: a larger shift, or one of the solid bars' edges, follows
        // the timing model's ends, which perspective bends off by a pixel or
        // so, and the fitted edge is the better guide.
        {
            Point p11;
            if (!intersect(top, right, p11)) {
                return false;
            }
            const double endTop = timingTop.at(timingTop.last + 1.5);
            const double endRight = timingRight.at(timingRight.last + 1.5);
            const Line oldTop = top, oldRight = right;
            const double limit = std::min(0.5 * module, 0.75);
            shiftLine(right, oldTop.p + endTop * oldTop.d - p11, u, limit);
            shiftLine(top, oldRight.p + endRight * oldRight.d - p11, w, limit);
        }
        Point p00, p10, p11, p01;
        if (!intersect(bottom, left, p00) || !intersect(bottom, right, p10) || !intersect(top, right, p11) ||
            !intersect(top, left, p01)) {
            return false;
        }
        // A convex quadrilateral in the same turn as the L.
        const Point q[4] = {p00, p10, p11, p01};
        for (int k = 0; k < 4; ++k) {
            if (cross(q[(k + 1) % 4] - q[k], q[(k + 2) % 4] - q[(k + 1) % 4]) >= 0) {
                return false;
            }
        }
        const double h = full.h - 1.0;
        auto toLibrary = [&](Point p) {
            // Corners a fraction of a pixel outside are pulled onto the edge.
            p.x = std::min(std::max(p.x, p.x > -1.0 ? 0.0 : p.x), p.x < full.w ? full.w - 1.0 : p.x);
            p.y = std::min(std::max(p.y, p.y > -1.0 ? 0.0 : p.y), p.y < full.h ? full.h - 1.0 : p.y);
            return Point{p.x, h - p.y};
        };
        out.corner00 = toLibrary(p00);
        out.corner10 = toLibrary(p10);
        out.corner11 = toLibrary(p11);
        out.corner01 = toLibrary(p01);
        out.plane = choosePlane(p00, u, w, lenU, lenW, module);
        out.score = shape.score;
        return true;
    }

    // Moves `line` by the part of `delta` along `across` (roughly its normal).
    // A shift of `limit` or more is left out: the timing run that asks for it
    // missed dots at an end, and the fitted edge is the better guide.
    static void shiftLine(Line& line, Point delta, Point across, double limit) {
        const Point d = unit(line.d);
        const Point n = unit(across - dot(across, d) * d);
        const double shift = dot(delta, n);
        if (std::fabs(shift) < limit) {
            line.p = line.p + shift * n;
        }
    }

    // The colour plane with the widest gap between the bars and the ground.
    int choosePlane(Point corner, Point u, Point w, double lenU, double lenW, double module) const {
        if (view.planes == 1) {
            return 0;
        }
        const Point nu = unit(w - dot(w, u) * u);
        const Point nw = unit(u - dot(u, w) * w);
        int best = 0;
        double bestGap = -1;
        for (int plane = 0; plane < view.planes; ++plane) {
            double gap = 0;
            for (int k = 1; k < 12; ++k) {
                const double a = k / 12.0;
                const Point in[2] = {corner + (a * lenU) * u + (0.5 * module) * nu,
                                     corner + (a * lenW) * w + (0.5 * module) * nw};
                const Point outside[2] = {corner + (a * lenU) * u - (0.5 * module + 0.5) * nu,
                                          corner + (a * lenW) * w - (0.5 * module + 0.5) * nw};
                for (int j = 0; j < 2; ++j) {
                    gap += pixel(outside[j], plane) - pixel(in[j], plane);
                }
            }
            gap = std::fabs(gap);
            if (gap > bestGap) {
                bestGap = gap;
                best = plane;
            }
        }
        return best;
    }

    double pixel(Point p, int plane) const {
        const int x = std::min(std::max(static_cast<int>(std::floor(p.x + 0.5)), 0), view.width - 1);
        const int y = std::min(std::max(static_cast<int>(std::floor(p.y + 0.5)), 0), view.height - 1);
        return view.at(x, y, plane);
    }
};

SymbolSearch::SymbolSearch(const ImageView& view) : state(new State(view)) {}

SymbolSearch::~SymbolSearch() = default;

bool SymbolSearch::timedOut() const { return state->expired; }

const unsigned char* SymbolSearch::greyPlane() const { return state->grey ? state->full.p : nullptr; }

bool SymbolSearch::next(Candidate& out, int64_t deadline) {
    State& s = *state;
    s.deadline = deadline;
    if (!s.started) {
        s.started = true;
        if (s.view.width < 8 || s.view.height < 8) {
            s.stage = 1;
            return false;
        }
        s.setUp();
        if (!s.prepareStage()) {
            return false;
        }
    }
    for (;;) {
        LShape shape;
        while (s.nextL(shape)) {
            // The deadline is tested after an L that gave no candidate.
            if (s.attempts > 0 && monotonicMilliseconds() > deadline) {
                s.expired = true;
                return false;
            }
            ++s.attempts;
            if (s.refine(shape, out)) {
                return true;
            }
        }
        if (!s.prepareStage()) {
            return false;
        }
    }
}

} // namespace TarvikSDK
