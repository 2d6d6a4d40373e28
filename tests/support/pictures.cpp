// Test pictures (see pictures.h). Everything is deterministic: the random
// parts come from a small linear congruential generator with a fixed seed.
#include "pictures.h"

#include "codec/buffer.h"
#include "codec/dot_renderer.h"
#include "codec/image_encoder.h"

#include <dmtx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace tarvik_test {

namespace {

struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    double uniform() { return (next() & 0xFFFFFF) / 16777216.0; }
    double gaussian() {
        const double u1 = std::max(uniform(), 1e-9);
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }
};

uint8_t clamp8(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); }

struct EncodeDeleter {
    void operator()(DmtxEncode* e) const { dmtxEncodeDestroy(&e); }
};

double sampleBilinear(const Picture& p, double x, double y, uint8_t ground) {
    if (x < -0.5 || y < -0.5 || x > p.width - 0.5 || y > p.height - 0.5) {
        return ground;
    }
    x = std::min(std::max(x, 0.0), p.width - 1.0);
    y = std::min(std::max(y, 0.0), p.height - 1.0);
    const int x0 = std::min(static_cast<int>(x), p.width - 1);
    const int y0 = std::min(static_cast<int>(y), p.height - 1);
    const int x1 = std::min(x0 + 1, p.width - 1);
    const int y1 = std::min(y0 + 1, p.height - 1);
    const double fx = x - x0, fy = y - y0;
    const double a = p.at(x0, y0) + fx * (p.at(x1, y0) - p.at(x0, y0));
    const double b = p.at(x0, y1) + fx * (p.at(x1, y1) - p.at(x0, y1));
    return a + fy * (b - a);
}

void fillRect(Picture& p, int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = std::max(0, y0); y < std::min(p.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) {
            p.at(x, y) = v;
        }
    }
}

// Solves the 8x8 system for a homography by Gaussian elimination.
bool solve8(double a[8][9]) {
    for (int c = 0; c < 8; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 8; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
                pivot = r;
            }
        }
        if (std::fabs(a[pivot][c]) < 1e-12) {
            return false;
        }
        for (int k = 0; k < 9; ++k) {
            std::swap(a[c][k], a[pivot][k]);
        }
        for (int r = 0; r < 8; ++r) {
            if (r != c) {
                const double f = a[r][c] / a[c][c];
                for (int k = c; k < 9; ++k) {
                    a[r][k] -= f * a[c][k];
                }
            }
        }
    }
    for (int r = 0; r < 8; ++r) {
        a[r][8] /= a[r][r];
    }
    return true;
}

} // namespace

Modules encodeModules(const std::vector<uint8_t>& data, int scheme) {
    Modules m;
    std::unique_ptr<DmtxEncode, EncodeDeleter> enc(dmtxEncodeCreate());
    if (!enc) {
        return m;
    }
    dmtxEncodeSetProp(enc.get(), DmtxPropScheme, scheme);
    dmtxEncodeSetProp(enc.get(), DmtxPropSizeRequest, DmtxSymbolSquareAuto);
    dmtxEncodeSetProp(enc.get(), DmtxPropModuleSize, 1);
    dmtxEncodeSetProp(enc.get(), DmtxPropMarginSize, 0);
    std::vector<uint8_t> copy(data);
    if (dmtxEncodeDataMatrix(enc.get(), static_cast<int>(copy.size()), copy.data()) != DmtxPass) {
        return m;
    }
    return placedModules(*enc->message, enc->region.sizeIdx);
}

Picture dmtxRendered(const std::vector<uint8_t>& data, int moduleSize, int margin) {
    Picture p;
    std::unique_ptr<DmtxEncode, EncodeDeleter> enc(dmtxEncodeCreate());
    std::vector<uint8_t> copy(data);
    if (!enc || dmtxEncodeSetProp(enc.get(), DmtxPropScheme, DmtxSchemeBase256) != DmtxPass ||
        dmtxEncodeSetProp(enc.get(), DmtxPropModuleSize, moduleSize) != DmtxPass ||
        dmtxEncodeSetProp(enc.get(), DmtxPropMarginSize, margin) != DmtxPass ||
        dmtxEncodeDataMatrix(enc.get(), static_cast<int>(copy.size()), copy.data()) != DmtxPass) {
        return p;
    }
    DmtxImage* image = enc->image;
    const int bytesPerPixel = dmtxImageGetProp(image, DmtxPropBytesPerPixel);
    const int rowBytes = dmtxImageGetProp(image, DmtxPropRowSizeBytes);
    p.width = dmtxImageGetProp(image, DmtxPropWidth);
    p.height = dmtxImageGetProp(image, DmtxPropHeight);
    p.grey.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    // The encoder's first row in memory is the top of its picture.
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            p.at(x, y) = image->pxl[static_cast<size_t>(y) * static_cast<size_t>(rowBytes) +
                                    static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel)];
        }
    }
    return p;
}

Modules placedModules(const DmtxMessage& message, int sizeIdx) {
    Modules m;
    m.rows = dmtxGetSymbolAttribute(DmtxSymAttribSymbolRows, sizeIdx);
    m.cols = dmtxGetSymbolAttribute(DmtxSymAttribSymbolCols, sizeIdx);
    m.dark.resize(static_cast<size_t>(m.rows) * static_cast<size_t>(m.cols));
    // dmtxSymbolModuleStatus takes a non-const message but only reads it.
    DmtxMessage* const placed = const_cast<DmtxMessage*>(&message);
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            // The library counts rows from the bottom.
            const int status = dmtxSymbolModuleStatus(placed, sizeIdx, m.rows - 1 - r, c);
            m.dark[static_cast<size_t>(r) * static_cast<size_t>(m.cols) + static_cast<size_t>(c)] =
                (status & DmtxModuleOnRed) ? 1 : 0;
        }
    }
    return m;
}

Picture roundDots(const Modules& modules, int m) {
    const size_t rows = static_cast<size_t>(modules.rows);
    const size_t cols = static_cast<size_t>(modules.cols);
    // The renderer counts symbol rows from the bottom, as libdmtx does.
    std::vector<unsigned char> states(rows * cols);
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < cols; ++c) {
            states[(rows - 1 - r) * cols + c] =
                modules.at(static_cast<int>(r), static_cast<int>(c))
                    ? TarvikSDK::kModuleOnRed | TarvikSDK::kModuleOnGreen | TarvikSDK::kModuleOnBlue
                    : 0;
        }
    }
    const size_t width = TarvikSDK::pictureSide(cols, static_cast<unsigned>(m));
    const size_t height = TarvikSDK::pictureSide(rows, static_cast<unsigned>(m));
    std::vector<unsigned int> image(2 + width * height);
    image[0] = static_cast<unsigned int>(width);
    image[1] = static_cast<unsigned int>(height);
    TarvikSDK::drawDots(states.data(), rows, cols, static_cast<unsigned>(m), image.data() + 2);
    return fromImageBuffer(image.data());
}

Picture ownPicture(const std::vector<uint8_t>& data, int moduleSize) {
    const TarvikSDK::MallocPtr<unsigned int> image(TarvikSDK::encodeBlockImage(
        data.data(), static_cast<unsigned short>(data.size()), static_cast<unsigned char>(moduleSize)));
    return image ? fromImageBuffer(image.get()) : Picture{};
}

Picture fromImageBuffer(const unsigned int* image) {
    Picture p;
    p.width = static_cast<int>(image[0]);
    p.height = static_cast<int>(image[1]);
    p.grey.resize(size_t{image[0]} * image[1]);
    for (size_t i = 0; i < p.grey.size(); ++i) {
        p.grey[i] = static_cast<uint8_t>(image[2 + i] & 0xFF);
    }
    return p;
}

Picture squareModules(const Modules& modules, int m, int margin) {
    Picture p;
    p.width = m * modules.cols + 2 * margin;
    p.height = m * modules.rows + 2 * margin;
    p.grey.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 255);
    for (int row = 0; row < modules.rows; ++row) {
        for (int col = 0; col < modules.cols; ++col) {
            if (modules.at(row, col)) {
                fillRect(p, margin + m * col, margin + m * row, margin + m * (col + 1), margin + m * (row + 1), 0);
            }
        }
    }
    return p;
}

std::string asciiArt(const Modules& modules) {
    std::string s;
    for (int r = 0; r < modules.rows; ++r) {
        for (int c = 0; c < modules.cols; ++c) {
            s += modules.at(r, c) ? '#' : '.';
        }
        s += '\n';
    }
    return s;
}

Homography quadToSource(const double quad[8], int sw, int sh) {
    // Source corners in pixel-edge coordinates.
    const double src[8] = {-0.5, -0.5, sw - 0.5, -0.5, sw - 0.5, sh - 0.5, -0.5, sh - 0.5};
    double a[8][9];
    for (int i = 0; i < 4; ++i) {
        const double x = quad[2 * i], y = quad[2 * i + 1];
        const double u = src[2 * i], v = src[2 * i + 1];
        const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::copy(r0, r0 + 9, a[2 * i]);
        std::copy(r1, r1 + 9, a[2 * i + 1]);
    }
    Homography h{};
    if (solve8(a)) {
        for (int i = 0; i < 8; ++i) {
            h.m[i] = a[i][8];
        }
        h.m[8] = 1;
    }
    return h;
}

Picture warp(const Picture& source, const Homography& h, int width, int height, int ss, uint8_t ground) {
    Picture out;
    out.width = width;
    out.height = height;
    out.grey.assign(static_cast<size_t>(width) * static_cast<size_t>(height), ground);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int j = 0; j < ss; ++j) {
                for (int i = 0; i < ss; ++i) {
                    const double px = x - 0.5 + (i + 0.5) / ss;
                    const double py = y - 0.5 + (j + 0.5) / ss;
                    const double w = h.m[6] * px + h.m[7] * py + h.m[8];
                    const double u = (h.m[0] * px + h.m[1] * py + h.m[2]) / w;
                    const double v = (h.m[3] * px + h.m[4] * py + h.m[5]) / w;
                    sum += sampleBilinear(source, u, v, ground);
                }
            }
            out.at(x, y) = clamp8(sum / (ss * ss));
        }
    }
    return out;
}

Picture rotateScale(const Picture& source, double degrees, double scale, int border, uint8_t ground) {
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double w = source.width * scale, hgt = source.height * scale;
    const double bw = std::fabs(w * c) + std::fabs(hgt * s);
    const double bh = std::fabs(w * s) + std::fabs(hgt * c);
    const int width = static_cast<int>(std::ceil(bw)) + 2 * border;
    const int height = static_cast<int>(std::ceil(bh)) + 2 * border;
    const double cx = width / 2.0, cy = height / 2.0;
    double quad[8];
    const double corners[4][2] = {{-w / 2, -hgt / 2}, {w / 2, -hgt / 2}, {w / 2, hgt / 2}, {-w / 2, hgt / 2}};
    for (int i = 0; i < 4; ++i) {
        quad[2 * i] = cx + c * corners[i][0] - s * corners[i][1] - 0.5;
        quad[2 * i + 1] = cy + s * corners[i][0] + c * corners[i][1] - 0.5;
    }
    const int ss = scale < 1.0 ? 4 : 2;
    return warp(source, quadToSource(quad, source.width, source.height), width, height, ss, ground);
}

Picture perspective(const Picture& source, double fraction, uint32_t seed, int border) {
    Random rnd(seed);
    const double w = source.width, h = source.height;
    double quad[8] = {0, 0, w, 0, w, h, 0, h};
    for (int i = 0; i < 8; ++i) {
        const double side = (i % 2 == 0) ? w : h;
        quad[i] += (2 * rnd.uniform() - 1) * fraction * side + fraction * side + border;
    }
    const int width = source.width + 2 * border + static_cast<int>(2 * fraction * w) + 1;
    const int height = source.height + 2 * border + static_cast<int>(2 * fraction * h) + 1;
    for (int i = 0; i < 8; ++i) {
        quad[i] -= 0.5;
    }
    return warp(source, quadToSource(quad, source.width, source.height), width, height, 2, 255);
}

Picture gaussianBlur(const Picture& source, double sigma) {
    const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> k(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
        k[static_cast<size_t>(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
        sum += k[static_cast<size_t>(i + r)];
    }
    for (auto& v : k) {
        v /= sum;
    }
    std::vector<double> tmp(source.grey.size());
    const int w = source.width, h = source.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i) {
                s += k[static_cast<size_t>(i + r)] * source.at(std::min(std::max(x + i, 0), w - 1), y);
            }
            tmp[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = s;
        }
    }
    Picture out = source;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i) {
                const int yy = std::min(std::max(y + i, 0), h - 1);
                s += k[static_cast<size_t>(i + r)] * tmp[static_cast<size_t>(yy) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            }
            out.at(x, y) = clamp8(s);
        }
    }
    return out;
}

Picture addNoise(const Picture& source, double sigma, uint32_t seed) {
    Random rnd(seed);
    Picture out = source;
    for (auto& v : out.grey) {
        v = clamp8(v + sigma * rnd.gaussian());
    }
    return out;
}

Picture blockCompress(const Picture& source, int quality) {
    // The common luminance quantization table, scaled by quality.
    static const int base[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                 14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                 18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    int q[64];
    for (int i = 0; i < 64; ++i) {
        q[i] = std::max(1, (base[i] * scale + 50) / 100);
    }
    double cosTable[8][8];
    for (int x = 0; x < 8; ++x) {
        for (int u = 0; u < 8; ++u) {
            cosTable[x][u] = std::cos((2 * x + 1) * u * M_PI / 16) * (u == 0 ? std::sqrt(0.125) : 0.5);
        }
    }
    Picture out = source;
    for (int by = 0; by < source.height; by += 8) {
        for (int bx = 0; bx < source.width; bx += 8) {
            double block[8][8], coef[8][8];
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    block[y][x] = source.at(std::min(bx + x, source.width - 1), std::min(by + y, source.height - 1)) - 128.0;
                }
            }
            for (int v = 0; v < 8; ++v) {
                for (int u = 0; u < 8; ++u) {
                    double s = 0;
                    for (int y = 0; y < 8; ++y) {
                        for (int x = 0; x < 8; ++x) {
                            s += block[y][x] * cosTable[x][u] * cosTable[y][v];
                        }
                    }
                    coef[v][u] = std::round(s / q[v * 8 + u]) * q[v * 8 + u];
                }
            }
            for (int y = 0; y < 8 && by + y < source.height; ++y) {
                for (int x = 0; x < 8 && bx + x < source.width; ++x) {
                    double s = 0;
                    for (int v = 0; v < 8; ++v) {
                        for (int u = 0; u < 8; ++u) {
                            s += coef[v][u] * cosTable[x][u] * cosTable[y][v];
                        }
                    }
                    out.at(bx + x, by + y) = clamp8(s + 128.0);
                }
            }
        }
    }
    return out;
}

Picture lightGradient(const Picture& source, double depth) {
    Picture out = source;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const double f = 1.0 - depth * (x + 0.5 * y) / (1.5 * source.width);
            out.at(x, y) = clamp8(source.at(x, y) * f);
        }
    }
    return out;
}

Picture remapLevels(const Picture& source, uint8_t low, uint8_t high) {
    Picture out = source;
    for (auto& v : out.grey) {
        v = clamp8(low + (high - low) * (v / 255.0));
    }
    return out;
}

Picture invert(const Picture& source) {
    Picture out = source;
    for (auto& v : out.grey) {
        v = static_cast<uint8_t>(255 - v);
    }
    return out;
}

Picture clutterAround(const Picture& source, int width, int height, int px, int py, int clearance, uint32_t seed) {
    Picture out = clutter(width, height, seed);
    // Clear the symbol's place and its clearance, then put it there.
    fillRect(out, px - clearance, py - clearance, px + source.width + clearance, py + source.height + clearance, 255);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            if (px + x >= 0 && py + y >= 0 && px + x < width && py + y < height) {
                out.at(px + x, py + y) = source.at(x, y);
            }
        }
    }
    return out;
}

Picture plain(int width, int height, uint8_t value) {
    Picture p;
    p.width = width;
    p.height = height;
    p.grey.assign(static_cast<size_t>(width) * static_cast<size_t>(height), value);
    return p;
}

Picture noise(int width, int height, uint32_t seed) {
    Random rnd(seed);
    Picture p = plain(width, height, 0);
    for (auto& v : p.grey) {
        v = static_cast<uint8_t>(rnd.next() & 0xFF);
    }
    return p;
}

Picture clutter(int width, int height, uint32_t seed) {
    Random rnd(seed);
    Picture p = plain(width, height, 255);
    const int n = width * height / 6000 + 4;
    for (int i = 0; i < n; ++i) {
        const int kind = static_cast<int>(rnd.next() % 4);
        const int x = static_cast<int>(rnd.next() % static_cast<uint32_t>(width));
        const int y = static_cast<int>(rnd.next() % static_cast<uint32_t>(height));
        if (kind == 0) { // a line, horizontal or vertical
            const int len = 20 + static_cast<int>(rnd.next() % 200);
            const int t = 1 + static_cast<int>(rnd.next() % 3);
            if (rnd.next() % 2) {
                fillRect(p, x, y, x + len, y + t, 0);
            } else {
                fillRect(p, x, y, x + t, y + len, 0);
            }
        } else if (kind == 1) { // a box outline
            const int w = 15 + static_cast<int>(rnd.next() % 80), h = 15 + static_cast<int>(rnd.next() % 60);
            fillRect(p, x, y, x + w, y + 2, 0);
            fillRect(p, x, y + h - 2, x + w, y + h, 0);
            fillRect(p, x, y, x + 2, y + h, 0);
            fillRect(p, x + w - 2, y, x + w, y + h, 0);
        } else { // a line of text-like marks
            const int glyph = 6 + static_cast<int>(rnd.next() % 8);
            for (int k = 0; k < 12; ++k) {
                const int gx = x + k * (glyph + 2);
                for (int s = 0; s < 3; ++s) {
                    const int sx = gx + static_cast<int>(rnd.next() % static_cast<uint32_t>(glyph));
                    const int sy = y + static_cast<int>(rnd.next() % static_cast<uint32_t>(glyph));
                    if (rnd.next() % 2) {
                        fillRect(p, gx, sy, gx + glyph, sy + 2, 0);
                    } else {
                        fillRect(p, sx, y, sx + 2, y + glyph + 4, 0);
                    }
                }
            }
        }
    }
    return p;
}

std::vector<unsigned int> imageBuffer(const Picture& picture, uint32_t alphaSeed) {
    Random rnd(alphaSeed);
    std::vector<unsigned int> out(2 + picture.grey.size());
    out[0] = static_cast<unsigned int>(picture.width);
    out[1] = static_cast<unsigned int>(picture.height);
    for (size_t i = 0; i < picture.grey.size(); ++i) {
        const unsigned int g = picture.grey[i];
        out[2 + i] = ((rnd.next() & 0xFFu) << 24) | (g << 16) | (g << 8) | g;
    }
    return out;
}

std::vector<uint8_t> peerRead(const Picture& p, long milliseconds) {
    std::vector<uint8_t> out;
    DmtxImage* image = dmtxImageCreate(const_cast<uint8_t*>(p.grey.data()), p.width, p.height, DmtxPack8bppK);
    DmtxDecode* decoder = image != nullptr ? dmtxDecodeCreate(image, 1) : nullptr;
    DmtxTime deadline;
    if (milliseconds >= 0) {
        deadline = dmtxTimeAdd(dmtxTimeNow(), milliseconds);
    }
    DmtxRegion* region = decoder != nullptr ? dmtxRegionFindNext(decoder, milliseconds >= 0 ? &deadline : nullptr)
                                            : nullptr;
    if (region != nullptr) {
        DmtxMessage* message = dmtxDecodeMatrixRegion(decoder, region, DmtxUndefined);
        if (message != nullptr && message->outputIdx > 0) {
            out.assign(message->output, message->output + message->outputIdx);
            dmtxMessageDestroy(&message);
        }
        dmtxRegionDestroy(&region);
    }
    if (decoder != nullptr) {
        dmtxDecodeDestroy(&decoder);
    }
    if (image != nullptr) {
        dmtxImageDestroy(&image);
    }
    return out;
}

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    Random rnd(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        b = static_cast<uint8_t>(rnd.next() & 0xFF);
    }
    return out;
}

} // namespace tarvik_test
