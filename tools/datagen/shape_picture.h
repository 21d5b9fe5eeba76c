// The indexed pictures (0 clear) the scene pieces of the opening and the ending are drawn as:
// a few plain shapes, letters of the 5 x 7 font and an outline. Pure functions.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/datagen/game_select_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

inline constexpr double kShapePi = 3.14159265358979323846;

// An indexed picture (0 clear) drawn with a few plain shapes.
struct ShapePic {
    uint32_t w, h;
    std::vector<uint8_t> px;
    ShapePic(uint32_t width, uint32_t height) : w(width), h(height), px(size_t(width) * height, 0) {}

    void set(int32_t x, int32_t y, uint8_t v) {
        if (x >= 0 && y >= 0 && uint32_t(x) < w && uint32_t(y) < h) px[size_t(y) * w + x] = v;
    }
    uint8_t at(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && uint32_t(x) < w && uint32_t(y) < h ? px[size_t(y) * w + x] : 0;
    }
    void disc(double cx, double cy, double r, uint8_t v) {
        for (int32_t y = int32_t(cy - r) - 1; y <= int32_t(cy + r) + 1; ++y)
            for (int32_t x = int32_t(cx - r) - 1; x <= int32_t(cx + r) + 1; ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                if (dx * dx + dy * dy <= r * r) set(x, y, v);
            }
    }
    void line(double x0, double y0, double x1, double y1, double r, uint8_t v) {
        const int32_t n = int32_t(std::hypot(x1 - x0, y1 - y0)) + 1;
        for (int32_t i = 0; i <= n; ++i) {
            const double t = double(i) / n;
            disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r, v);
        }
    }
    // A filled polygon (even-odd rule over pixel centres).
    void poly(const std::vector<std::pair<double, double>>& p, uint8_t v) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const double X = x + 0.5, Y = y + 0.5;
                bool in = false;
                for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                    const auto [xi, yi] = p[i];
                    const auto [xj, yj] = p[j];
                    if ((yi > Y) != (yj > Y) && X < (xj - xi) * (Y - yi) / (yj - yi) + xi) in = !in;
                }
                if (in) set(int32_t(x), int32_t(y), v);
            }
    }
    // A star of `points` spikes about (cx, cy), turned by `turn` radians.
    void star(double cx, double cy, double outer, double inner, uint32_t points, double turn, uint8_t v) {
        std::vector<std::pair<double, double>> p;
        for (uint32_t i = 0; i < 2 * points; ++i) {
            const double a = turn + kShapePi * i / points, r = i % 2 ? inner : outer;
            p.push_back({cx + std::sin(a) * r, cy - std::cos(a) * r});
        }
        poly(p, v);
    }
    // Letters of the 5 x 7 font, `scale` pixels a dot, with a shade one dot down and right.
    void text(const char* s, int32_t x, int32_t y, int32_t scale, uint8_t ink, uint8_t shade) {
        for (int32_t pass = 0; pass < 2; ++pass)
            for (int32_t i = 0; s[i]; ++i) {
                const uint8_t* rows = fontGlyph(s[i]);
                if (!rows) continue;
                for (int32_t gy = 0; gy < 7; ++gy)
                    for (int32_t gx = 0; gx < 5; ++gx) {
                        if (!((rows[gy] >> (4 - gx)) & 1)) continue;
                        const int32_t off = pass == 0 ? scale / 2 : 0;
                        for (int32_t yy = 0; yy < scale; ++yy)
                            for (int32_t xx = 0; xx < scale; ++xx)
                                set(x + (6 * i + gx) * scale + xx + off, y + gy * scale + yy + off,
                                    pass == 0 ? shade : ink);
                    }
            }
    }
    // Clear pixels next to drawn ones take the outline colour.
    void outline(uint8_t v) {
        std::vector<uint8_t> out = px;
        for (int32_t y = 0; y < int32_t(h); ++y)
            for (int32_t x = 0; x < int32_t(w); ++x)
                if (!at(x, y) && (at(x - 1, y) || at(x + 1, y) || at(x, y - 1) || at(x, y + 1)))
                    out[size_t(y) * w + x] = v;
        px = std::move(out);
    }
};

inline SelectPicture centred(uint16_t sprite, ShapePic&& p) {
    return {sprite, p.w, p.h, int32_t(p.w / 2), int32_t(p.h / 2), std::move(p.px)};
}

}  // namespace datagen
