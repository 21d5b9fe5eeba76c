/*
 * Draws shapes and text into an array of pixels in memory. Text takes two walks over its bytes:
 * GdiFont first adds up the advances to get a width, then collects one coverage byte per pixel,
 * and GdiSurface::textOut blends the colour through that coverage. Lines and ellipses write
 * through setPixel, while fillRect and textOut write to the array themselves and do their own
 * clipping. The surface keeps only a pointer to its font, so the font must outlive its use there.
 */
#include "servicemode/gdi_surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/font/overlay_font.h"

// --- font ----------------------------------------------------------------------------------------

GdiFont::GdiFont() = default;
// Defined here, where OverlayFont is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
GdiFont::~GdiFont() = default;

// A failed call also drops a font opened earlier, after which measure counts 8 pixels a byte.
bool GdiFont::open(const std::vector<std::string>& candidates) {
    auto font = std::make_unique<OverlayFont>();
    if (!font->open(candidates.empty() ? OverlayFont::defaultPaths() : candidates, kCellHeight)) {
        mFont.reset();
        return false;
    }
    mFont = std::move(font);
    return true;
}

bool GdiFont::isOpen() const {
    return mFont && mFont->isOpen();
}

const std::string& GdiFont::path() const {
    static const std::string none;
    return mFont ? mFont->path() : none;
}

int32_t GdiFont::measure(const char* text) const {
    if (!text) return 0;
    const size_t length = std::strlen(text);
    if (!isOpen()) return int32_t(length) * kCellWidth;
    int32_t width = 0;
    for (size_t at = 0; at < length;) {
        size_t taken = 0;
        width += mFont->drawGlyph(nullptr, 0, 0, text + at, length - at, 0, &taken);
        // A glyph that reports no bytes taken still moves the walk on by one, or the loop would
        // not end.
        at += taken ? taken : 1;
    }
    return width;
}

std::vector<uint8_t> GdiFont::render(const char* text, int32_t* width) const {
    const int32_t w = measure(text);
    *width = w;
    std::vector<uint8_t> coverage(size_t(w) * kCellHeight, 0);
    // A null text measures 0 and leaves here, before strlen could read it. Without an open font
    // the coverage is all zero but keeps its measured width.
    if (!isOpen() || w <= 0) return coverage;
    std::vector<uint32_t> argb(coverage.size(), 0);
    const size_t length = std::strlen(text);
    int32_t x = 0;
    for (size_t at = 0; at < length;) {
        size_t taken = 0;
        x += mFont->drawGlyph(argb.data(), w, kCellHeight, text + at, length - at, x, &taken);
        at += taken ? taken : 1;
    }
    // The glyphs are drawn as ARGB words and only the alpha byte is kept, as the coverage.
    for (size_t i = 0; i < argb.size(); ++i) coverage[i] = uint8_t(argb[i] >> 24);
    return coverage;
}

// --- surface -------------------------------------------------------------------------------------

uint32_t rgbOf(float red, float green, float blue) {
    auto channel = [](float v) {
        // Truncates before clamping: 0.5 gives 127.5 and so 127, 2.0 gives 510 and so 255, -1.0
        // gives 0.
        const int32_t c = int32_t(v * 255.0f);
        return uint32_t(std::clamp(c, 0, 255));
    };
    return channel(red) << 16 | channel(green) << 8 | channel(blue);
}

GdiSurface::GdiSurface(int32_t width, int32_t height)
    : mWidth(std::max(width, 1)),
      mHeight(std::max(height, 1)),
      mPixels(size_t(mWidth) * size_t(mHeight), 0xFF000000u) {}

uint32_t GdiSurface::pixel(int32_t x, int32_t y) const {
    // Outside the surface the result is 0, which differs from a black pixel, 0xFF000000.
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    return mPixels[size_t(y) * size_t(mWidth) + size_t(x)];
}

void GdiSurface::setPixel(int32_t x, int32_t y, uint32_t rgb) {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
    mPixels[size_t(y) * size_t(mWidth) + size_t(x)] = 0xFF000000u | (rgb & 0xFFFFFFu);
}

void GdiSurface::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t rgb) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, mWidth);
    bottom = std::min(bottom, mHeight);
    const uint32_t value = 0xFF000000u | (rgb & 0xFFFFFFu);
    for (int32_t y = top; y < bottom; ++y)
        std::fill_n(mPixels.begin() + ptrdiff_t(y) * mWidth + left, std::max(right - left, 0),
                    value);
}

void GdiSurface::line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb) {
    const int32_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    // Bresenham's error term, with dy held negative. From (0, 0) to (4, 4) it starts at 4 - 4 = 0
    // and both tests below pass each time, giving four diagonal steps.
    int32_t error = dx + dy;
    int32_t x = x1, y = y1;
    while (x != x2 || y != y2) {
        setPixel(x, y, rgb);
        // Taken once, so that both tests judge the same error even after the first has changed it.
        const int32_t e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void GdiSurface::ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t rgb) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    // An empty box has no radius to divide by in the test below.
    if (rx <= 0 || ry <= 0) return;
    const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    auto inside = [&](int32_t x, int32_t y) {
        // Tests the pixel's centre. In the box (0, 0, 8, 6), pixel (0, 3) gives u = -0.875 and v =
        // 0.167, a sum of about 0.79, so it is inside.
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    const int32_t x0 = std::max(left, 0), x1 = std::min(right, mWidth);
    const int32_t y0 = std::max(top, 0), y1 = std::min(bottom, mHeight);
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            if (!inside(x, y)) continue;
            // An inside pixel with a neighbour outside the ellipse is outline. Neighbours are
            // tested against the ellipse, not the surface, so a clipped ellipse gets no outline
            // along the cut.
            const bool edge =
                !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            setPixel(x, y, edge ? mPen : rgb);
        }
}

int32_t GdiSurface::textWidth(const char* text) const {
    if (!text) return 0;
    return mFont ? mFont->measure(text) : int32_t(std::strlen(text)) * GdiFont::kCellWidth;
}

void GdiSurface::textOut(int32_t x, int32_t y, const char* text, uint32_t rgb) {
    if (!mFont || !text || !*text) return;
    int32_t w = 0;
    const std::vector<uint8_t> coverage = mFont->render(text, &w);
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    for (int32_t row = 0; row < GdiFont::kCellHeight; ++row) {
        const int32_t py = y + row;
        if (py < 0 || py >= mHeight) continue;
        for (int32_t col = 0; col < w; ++col) {
            const int32_t px = x + col;
            if (px < 0 || px >= mWidth) continue;
            const uint32_t a = coverage[size_t(row) * size_t(w) + size_t(col)];
            if (!a) continue;
            uint32_t& p = mPixels[size_t(py) * size_t(mWidth) + size_t(px)];
            auto mix = [a](uint32_t from, uint32_t to) {
                // Adding 127 rounds to nearest: white over black at coverage 128 gives 32767 / 255
                // = 128, and coverage 255 gives exactly the text colour.
                return (from * (255 - a) + to * a + 127) / 255;
            };
            p = 0xFF000000u | mix(p >> 16 & 0xFF, r) << 16 | mix(p >> 8 & 0xFF, g) << 8 |
                mix(p & 0xFF, b);
        }
    }
}
