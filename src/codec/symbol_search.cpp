// The symbol search (see symbol_search.h). Per level of detail (a reduced
// copy first for large pictures) and per polarity (dark symbol on light
// ground first): a locally adaptive threshold, connected dark runs bridged
// across one-pixel gaps, the convex hull of each component, and at a hull
// corner whose two sides are solid bars, the L of a finder pattern. Each L is
// refined on the full picture: its two bars and the outer edges of the two
// alternating bars are fitted by least squares on sub-pixel edge points, and
// the four corners are the intersections of those four lines.
#include "symbol_search.h"

#include "../platform/clock.h"
#include "buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TarvikSDK {

namespace {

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
        const int x0 = std::min(static_cast<int>(x), w - 1);
        const int y0 = std::min(static_cast<int>(y), h - 1);
        const int x1 = std::min(x0 + 1, w - 1);
        const int y1 = std::min(y0 + 1, h - 1);
        const double fx = x - x0;
        const double fy = y - y0;
        const double top = at(x0, y0) + fx * (at(x1, y0) - at(x0, y0));
        const double bottom = at(x0, y1) + fx * (at(x1, y1) - at(x0, y1));
        return top + fy * (bottom - top);
    }
};

// Mean of the three colour bytes, or the grey raster itself.
void makeWorkingPlane(const ImageView& view, Plane& plane) {
    plane.w = view.width;
    plane.h = view.height;
    if (view.pixelBytes == 1) {
        plane.p = view.data;
        plane.stride = view.stride;
        return;
    }
    plane.own.resize(static_cast<size_t>(view.width) * static_cast<size_t>(view.height));
    for (int y = 0; y < view.height; ++y) {
        const unsigned char* row = view.data + static_cast<size_t>(y) * view.stride;
        uint8_t* out = plane.own.data() + static_cast<size_t>(y) * static_cast<size_t>(view.width);
        for (int x = 0; x < view.width; ++x) {
            const unsigned char* px = row + 4 * static_cast<size_t>(x);
            // (b0 + b1 + b2) / 3 by multiplication: exact to one level.
            out[x] = static_cast<uint8_t>(((px[0] + px[1] + px[2]) * 21846u) >> 16);
        }
    }
    plane.p = plane.own.data();
    plane.stride = static_cast<size_t>(view.width);
}

// Box average by `f` in each direction (the last partial block is dropped).
void reducePlane(const Plane& src, int f, Plane& out) {
    out.w = src.w / f;
    out.h = src.h / f;
    out.stride = static_cast<size_t>(out.w);
    out.own.assign(static_cast<size_t>(out.w) * static_cast<size_t>(out.h), 0);
    // Column sums of f rows first (a loop the compiler vectorises), then
    // groups of f columns.
    Buffer<uint16_t> columns;
    columns.resize(static_cast<size_t>(out.w) * static_cast<size_t>(f));
    const uint32_t area = static_cast<uint32_t>(f * f);
    const size_t used = columns.size();
    for (int y = 0; y < out.h; ++y) {
        std::memset(columns.data(), 0, columns.size() * sizeof(uint16_t));
        uint16_t* col = columns.data();
        for (int r = 0; r < f; ++r) {
            const uint8_t* row = src.p + static_cast<size_t>(y * f + r) * src.stride;
            for (size_t x = 0; x < used; ++x) {
                col[x] = static_cast<uint16_t>(col[x] + row[x]);
            }
        }
        uint8_t* o = out.own.data() + static_cast<size_t>(y) * out.stride;
        for (int x = 0; x < out.w; ++x) {
            uint32_t sum = 0;
            for (int c = 0; c < f; ++c) {
                sum += col[static_cast<size_t>(x * f + c)];
            }
            o[x] = static_cast<uint8_t>((sum + area / 2) / area);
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

    int at(int x, int y) const { return t[static_cast<size_t>(y / kBlock) * static_cast<size_t>(bw) + x / kBlock]; }

    void build(const Plane& g) {
        bw = (g.w + kBlock - 1) / kBlock;
        bh = (g.h + kBlock - 1) / kBlock;
        const size_t n = static_cast<size_t>(bw) * static_cast<size_t>(bh);
        Buffer<uint8_t> lo, hi;
        lo.assign(n, 255);
        hi.assign(n, 0);
        for (int y = 0; y < g.h; ++y) {
            const uint8_t* row = g.p + static_cast<size_t>(y) * g.stride;
            uint8_t* l = lo.data() + static_cast<size_t>(y / kBlock) * static_cast<size_t>(bw);
            uint8_t* hh = hi.data() + static_cast<size_t>(y / kBlock) * static_cast<size_t>(bw);
            for (int bx = 0; bx < bw; ++bx) {
                const int x0 = bx * kBlock;
                const int x1 = std::min(x0 + kBlock, g.w);
                uint8_t mn = l[bx], mx = hh[bx];
                for (int x = x0; x < x1; ++x) {
                    mn = std::min(mn, row[x]);
                    mx = std::max(mx, row[x]);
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

void unite(Buffer<int>& parent, int a, int b) {
    a = findRoot(parent, a);
    b = findRoot(parent, b);
    if (a != b) {
        if (a < b) {
            parent[static_cast<size_t>(b)] = a;
        } else {
            parent[static_cast<size_t>(a)] = b;
        }
    }
}

struct Component {
    int minX, maxX, minY, maxY;
    long pixels;
};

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
    long attempts = 0;
    int64_t deadline = 0;
    int polarity = 0;          // 0 dark on light, 1 light on dark
    const Level* level = nullptr;

    ThresholdMap threshold;
    const Level* thresholdLevel = nullptr;
    Buffer<Run> runs;
    Buffer<int> parent;
    Buffer<size_t> rowStart;
    Buffer<uint8_t> rowBits;
    Buffer<uint8_t> rowThreshold;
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
    size_t nextShape = 0;

    explicit State(const ImageView& v) : view(v) {}

    bool dark(double value, int t) const { return polarity == 0 ? value < t : value >= t; }

    // Polarity-normalised value of the full plane: dark symbol parts low.
    double value(double x, double y) const {
        const double v = full.sample(x, y);
        return polarity == 0 ? v : 255.0 - v;
    }

    void setUp() {
        makeWorkingPlane(view, full);
        // Reduced copies while they keep at least a quarter megapixel.
        int factors[kMaxReduced];
        int count = 0;
        for (int f = 2; f <= 8 && count < kMaxReduced; f *= 2) {
            if (static_cast<long>(full.w / f) * (full.h / f) < 250000L) {
                break;
            }
            factors[count++] = f;
        }
        for (int i = 0; i < count; ++i) {
            reducePlane(full, factors[i], reduced[i]);
        }
        for (int i = count; i > 0; --i) {
            levels[levelCount++] = {factors[i - 1], &reduced[i - 1]};
        }
        levels[levelCount++] = {1, &full};
    }

    void collectRuns(const Plane& g) {
        runs.clear();
        rowBits.assign(static_cast<size_t>(g.w) + 2, 0);
        rowThreshold.assign(static_cast<size_t>(g.w), 0);
        for (int y = 0; y < g.h; ++y) {
            const uint8_t* row = g.p + static_cast<size_t>(y) * g.stride;
            const int16_t* tRow = threshold.t.data() + static_cast<size_t>(y / kBlock) * static_cast<size_t>(threshold.bw);
            if (y % kBlock == 0) {
                // The block thresholds of this band of rows, one per pixel.
                for (int x = 0; x < g.w; ++x) {
                    rowThreshold[static_cast<size_t>(x)] = static_cast<uint8_t>(tRow[x / kBlock]);
                }
            }
            const uint8_t flip = static_cast<uint8_t>(polarity);
            uint8_t* bits = rowBits.data();
            const uint8_t* tx = rowThreshold.data();
            for (int x = 0; x < g.w; ++x) {
                bits[x] = static_cast<uint8_t>((row[x] < tx[x]) ^ flip);
            }
            constexpr uint64_t kAllSet = 0x0101010101010101ull;
            const int w = g.w;
            int x = 0;
            for (;;) {
                // Unset stretches, then set ones, eight pixels at a time.
                uint64_t word = 0;
                while (x + 8 <= w && (std::memcpy(&word, bits + x, 8), word == 0)) {
                    x += 8;
                }
                while (x < w && !bits[x]) {
                    ++x;
                }
                if (x >= w) {
                    break;
                }
                const int start = x;
                for (;;) {
                    while (x + 8 <= w && (std::memcpy(&word, bits + x, 8), word == kAllSet)) {
                        x += 8;
                    }
                    while (x < w && bits[x]) {
                        ++x;
                    }
                    // Bridge gaps of one pixel.
                    if (x + 1 < w && bits[x + 1]) {
                        ++x;
                        continue;
                    }
                    break;
                }
                runs.push_back({y, start, x - 1});
                ++x;
            }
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
            if (y >= 2) {
                linkRows(a, aEnd, rowStart[static_cast<size_t>(y) - 2], rowStart[static_cast<size_t>(y) - 1], 1);
            }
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
            for (size_t m = j; m < bEnd && runs[m].x0 <= runs[k].x1 + reach; ++m) {
                unite(parent, static_cast<int>(k), static_cast<int>(m));
            }
        }
    }

    // Fraction of points on segment start + s*dir (s in [0.1, 0.9] * len)
    // shifted by `offset` along `normal` that are dark at the level.
    double darkFraction(const Plane& g, Point start, Point dir, double len, Point normal, double offset) const {
        int total = 0, hits = 0;
        const int n = std::max(8, std::min(24, static_cast<int>(len)));
        for (int k = 0; k < n; ++k) {
            const double s = len * (0.1 + 0.8 * (k + 0.5) / n);
            const Point p = start + s * dir + offset * normal;
            const int x = static_cast<int>(std::floor(p.x + 0.5));
            const int y = static_cast<int>(std::floor(p.y + 0.5));
            if (x < 0 || y < 0 || x >= g.w || y >= g.h) {
                continue;
            }
            ++total;
            hits += dark(g.at(x, y), threshold.at(x, y)) ? 1 : 0;
        }
        return total > 0 ? static_cast<double>(hits) / total : 0.0;
    }

    // Solidity of a bar along an edge: best dark fraction over inward offsets,
    // and the bar's width from the offsets that stay dark.
    double barSolidity(const Plane& g, Point start, Point dir, double len, Point normal, double& width) const {
        const double step = 0.5;
        const double maxOffset = std::max(1.5, len / 6.0);
        double best = 0;
        width = 0;
        bool inBar = false;
        for (double o = 0.25; o <= maxOffset; o += step) {
            const double f = darkFraction(g, start, dir, len, normal, o);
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

    void findShapes(const Plane& g) {
        shapes.clear();
        nextShape = 0;
        if (runs.empty()) {
            return;
        }
        // Component statistics.
        slot.assign(runs.size(), -1);
        comps.clear();
        for (size_t i = 0; i < runs.size(); ++i) {
            const int r = findRoot(parent, static_cast<int>(i));
            int& s = slot[static_cast<size_t>(r)];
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
        chosen.clear(); // components worth a hull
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
        // Largest first; at most a few hundred.
        std::sort(chosen.begin(), chosen.end(), [&](int a, int b) {
            return comps[static_cast<size_t>(a)].pixels > comps[static_cast<size_t>(b)].pixels;
        });
        if (chosen.size() > 300) {
            chosen.resize(300);
        }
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
            const int s = slot[static_cast<size_t>(findRoot(parent, static_cast<int>(i)))];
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
        for (size_t k = 0; k < chosen.size(); ++k) {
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
            findL(g);
        }
        std::stable_sort(shapes.begin(), shapes.end(), [](const LShape& a, const LShape& b) { return a.score > b.score; });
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
            if (sa < 0.8) {
                continue;
            }
            const double sb = barSolidity(g, v, db, lb, nb, wb);
            if (sb < 0.8) {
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
                thresholdLevel = level;
            }
            collectRuns(*level->plane);
            label(level->plane->h);
            findShapes(*level->plane);
            if (!shapes.empty()) {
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
                 double& coverage, Buffer<double>* dots = nullptr) {
        EdgeFit fit(edgePoints, keep);
        const double ds = probeStep(module);
        const double tOut = 0.8 * module + 0.75;
        // Inward, short of the module behind a light one.
        const double tIn = 0.45 * module + 0.25;
        const double tolerance = 0.25 * module + 0.3;
        int probes = 0, found = 0;
        Line current = line;
        double chunkEnd = s0 + 4 * module;
        for (double s = s0; s <= s1; s += ds) {
            const double predicted = fit.used >= 2 && track ? fit.a + fit.b * s : 0.0;
            const Point q = current.p + s * current.d + predicted * n;
            double t = 0;
            ++probes;
            if (probe(q, n, tOut, tIn, minContrast, module >= 2.5 ? 0.2 * module : 0.0, t)) {
                ++found;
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

    // Walks the centre line of a bar from its corner; returns the distance to
    // the bar's far end (last dark point plus half a pixel).
    double barLength(Point corner, Point dir, Point inward, double module, double mid, double limit) const {
        const Point start = corner + (0.5 * module) * inward;
        double last = 0;
        const double step = 0.5;
        double gap = 0;
        for (double s = 0.5; s <= limit; s += step) {
            const Point p = start + s * dir;
            if (value(p.x, p.y) < mid) {
                last = s;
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
        for (int k = 1; k < 16; ++k) {
            const double a = k / 16.0;
            const Point nu = unit(w - dot(w, u) * u);
            const Point nw = unit(u - dot(u, w) * w);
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
        const double mid = 0.5 * (darkLevel + lightLevel);
        lenU = barLength(corner, u, nBottom, module, mid, 1.3 * lenU + 2 * module);
        lenW = barLength(corner, w, nLeft, module, mid, 1.3 * lenW + 2 * module);
        if (lenU < 8 || lenW < 8) {
            return false;
        }

        // The alternating bars: the top edge from the left bar's end, the
        // right edge from the bottom bar's end, each followed as it goes.
        Line top, right;
        Timing timingTop, timingRight;
        for (int pass = 0; pass < 2; ++pass) {
            top = Line{corner + lenW * w, u};
            right = Line{corner + lenU * u, w};
            double coverTop = 0, coverRight = 0;
            // Under perspective the far sides may be longer than the bars.
            const double reachTop = 1.3 * lenU + module;
            const double reachRight = 1.3 * lenW + module;
            if (!fitEdge(top, -1.0 * nBottom, 0.0, reachTop, module, minContrast, true, coverTop, &scratchTop) ||
                !fitEdge(right, -1.0 * nLeft, 0.0, reachRight, module, minContrast, true, coverRight,
                         &scratchRight)) {
                return false;
            }
            // Dots on every other module: neither empty nor solid.
            if (coverTop < 0.15 || coverTop > 0.9 || coverRight < 0.15 || coverRight > 0.9 ||
                !timingModel(scratchTop, probeStep(module), timingTop) ||
                !timingModel(scratchRight, probeStep(module), timingRight)) {
                return false;
            }
            const double pitch = 0.5 * (timingTop.pitch + timingRight.pitch);
            if (std::fabs(pitch - module) <= 0.35 * pitch) {
                break;
            }
            // The bars looked thinner or wider than the modules are: once
            // more with the timing pattern's pitch.
            module = pitch;
        }
        // The dots must span what the solid bars span (a fifth either way
        // for perspective); a run cut short is no calibration edge.
        const double spanTop = timingTop.at(timingTop.last + 1.5) - timingTop.at(-0.5);
        const double spanRight = timingRight.at(timingRight.last + 1.5) - timingRight.at(-0.5);
        if (timingTop.last < 6 || timingRight.last < 6 || spanTop < 0.75 * lenU || spanTop > 1.3 * lenU ||
            spanRight < 0.75 * lenW || spanRight > 1.3 * lenW) {
            return false;
        }
        // Each alternating bar places the far edges along it: the outer edge
        // of its last module and of its first. Shift the four lines to
        // agree; edge points of dots sit a little off the module boundary
        // once a picture is blurred or scaled, dot centres do not.
        {
            Point p11, p01, p10;
            if (!intersect(top, right, p11) || !intersect(top, left, p01) || !intersect(bottom, right, p10)) {
                return false;
            }
            const double endTop = timingTop.at(timingTop.last + 1.5);
            const double endRight = timingRight.at(timingRight.last + 1.5);
            const double startTop = timingTop.at(-0.5);
            const double startRight = timingRight.at(-0.5);
            const Line oldTop = top, oldRight = right;
            shiftLine(right, oldTop.p + endTop * oldTop.d - p11, u);
            shiftLine(top, oldRight.p + endRight * oldRight.d - p11, w);
            shiftLine(left, oldTop.p + startTop * oldTop.d - p01, u);
            shiftLine(bottom, oldRight.p + startRight * oldRight.d - p10, w);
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
    static void shiftLine(Line& line, Point delta, Point across) {
        const Point d = unit(line.d);
        const Point n = unit(across - dot(across, d) * d);
        line.p = line.p + dot(delta, n) * n;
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
        while (s.nextShape < s.shapes.size()) {
            // The deadline is tested after an L that gave no candidate.
            if (s.attempts > 0 && monotonicMilliseconds() > deadline) {
                s.expired = true;
                return false;
            }
            ++s.attempts;
            const LShape& shape = s.shapes[s.nextShape++];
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
