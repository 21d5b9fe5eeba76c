// The pictures of the move-bound sprites, bursts and trails (shared bank, from
// move_fx_data::kFirstSprite): dust puffs of four sizes, sparks, a shard, debris stones, hand
// flashes, the marker and the 1P and 2P marks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/logic/effects/fight_fx_colours.h"
#include "game/logic/effects/hit_mark_data.h"
#include "game/logic/effects/move_fx_data.h"
#include "tools/datagen/game_logic_data.h"

namespace datagen {

namespace {

constexpr uint32_t kMfEdge = 32;
constexpr double kMfCentre = 15.5;

BankPicture mfBlank() {
    return BankPicture{3, kMfEdge, kMfEdge, std::vector<uint8_t>(kMfEdge * kMfEdge, 0)};
}

// A small hash for the grain of the dust and the stones: the same on every run.
uint32_t mfGrain(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 0xff;
}

// A puff of three overlapping soft discs around the centre, grainy at its rim.
BankPicture mfDust(uint32_t size) {
    BankPicture p = mfBlank();
    const double r = 6.0 + 2.0 * size;
    const double lobes[3][3] = {{0.0, 0.0, 1.0}, {-0.45, 0.25, 0.7}, {0.45, 0.3, 0.75}};
    for (uint32_t y = 0; y < kMfEdge; ++y)
        for (uint32_t x = 0; x < kMfEdge; ++x) {
            double best = 2.0;
            for (const auto& l : lobes)
                best = std::min(best, std::hypot(x - kMfCentre - l[0] * r, y - kMfCentre + l[1] * r) /
                                          (r * l[2]));
            const double grain = (int32_t(mfGrain(x, y, size)) - 128) / 900.0;
            if (best + grain > 1.0) continue;
            // Light at the heart, a touch greyer at the rim: a pale cloud on any stage.
            p.pixels[y * kMfEdge + x] = fight_fx_colours::ramp_index(fight_fx_colours::kPuff, 1.0 - 0.7 * best);
        }
    return p;
}

// A star of `rays` rays of length `len` around a bright core.
BankPicture mfStar(double len, uint32_t rays, double core) {
    BankPicture p = mfBlank();
    for (uint32_t y = 0; y < kMfEdge; ++y)
        for (uint32_t x = 0; x < kMfEdge; ++x) {
            const double dx = x - kMfCentre, dy = y - kMfCentre;
            const double d = std::hypot(dx, dy);
            const double ray = std::abs(std::cos(std::atan2(dy, dx) * rays / 2.0));
            const double reach = core + (len - core) * std::pow(ray, 8.0);
            if (d <= reach)
                p.pixels[y * kMfEdge + x] = fight_fx_colours::ramp_index(fight_fx_colours::kHot, 1.0 - d / (len + 2.0));
        }
    return p;
}

// An irregular stone of radius about r, lit from the top left.
BankPicture mfStone(double r, uint32_t seed) {
    BankPicture p = mfBlank();
    for (uint32_t y = 0; y < kMfEdge; ++y)
        for (uint32_t x = 0; x < kMfEdge; ++x) {
            const double dx = x - kMfCentre, dy = y - kMfCentre;
            const double a = std::atan2(dy, dx);
            const double edge = r * (1.0 + 0.25 * std::sin(3.0 * a + seed) + 0.12 * std::cos(5.0 * a + 2.0 * seed));
            if (std::hypot(dx, dy) > edge) continue;
            const double light = (-dx - dy) / (2.0 * r);
            p.pixels[y * kMfEdge + x] = fight_fx_colours::ramp_index(fight_fx_colours::kPuff, 0.25 + 0.35 * light);
        }
    return p;
}

// A chevron pointing down with `digit` (0 none, 1 or 2) above it in a 3 x 5 font drawn twice as
// large.
BankPicture mfPointer(uint32_t digit) {
    static const uint8_t kDigits[3][5] = {{0, 0, 0, 0, 0}, {2, 6, 2, 2, 7}, {6, 1, 2, 4, 7}};
    BankPicture p = mfBlank();
    for (uint32_t y = 16; y < 28; ++y)
        for (uint32_t x = 4; x < 28; ++x) {
            const int32_t across = std::abs(int32_t(x) - 16), down = int32_t(y) - 16;
            if (across <= 12 - down && across >= 6 - down)
                p.pixels[y * kMfEdge + x] = fight_fx_colours::ramp_index(fight_fx_colours::kHot, 0.75);
        }
    for (uint32_t row = 0; row < 5; ++row)
        for (uint32_t col = 0; col < 3; ++col)
            if (kDigits[digit][row] >> (2 - col) & 1)
                for (uint32_t k = 0; k < 4; ++k)
                    p.pixels[(3 + 2 * row + k / 2) * kMfEdge + 13 + 2 * col + k % 2] =
                        fight_fx_colours::rampLast(fight_fx_colours::kHot);
    return p;
}

// A hit mark's picture: every pixel's brightness in ramp r from `shade` (distance, angle), or a
// value below 0 for a clear pixel.
template <typename Shade>
BankPicture hmPicture(fight_fx_colours::Ramp r, Shade shade) {
    BankPicture p = mfBlank();
    for (uint32_t y = 0; y < kMfEdge; ++y)
        for (uint32_t x = 0; x < kMfEdge; ++x) {
            const double dx = x - kMfCentre, dy = y - kMfCentre;
            const double b = shade(std::hypot(dx, dy), std::atan2(dy, dx));
            if (b >= 0.0) p.pixels[y * kMfEdge + x] = fight_fx_colours::ramp_index(r, b);
        }
    return p;
}

// A star of `rays` rays reaching `len` around a core of radius `core`: white at the heart,
// through yellow and orange to red tips.
BankPicture hmStar(fight_fx_colours::Ramp r, double len, double core, uint32_t rays, double tilt) {
    return hmPicture(r, [=](double d, double a) {
        const double ray = std::pow(std::abs(std::cos((a + tilt) * rays / 2.0)), 10.0);
        const double reach = core + (len - core) * ray;
        return d <= reach ? 1.0 - 0.85 * d / len : -1.0;
    });
}

// `count` round sparks of radius `size` on a circle of radius `radius`, of brightness `bright`
// at their hearts, with a faint ring between them when `ring` is set.
BankPicture hmRing(fight_fx_colours::Ramp r, uint32_t count, double radius, double size, double bright, bool ring) {
    return hmPicture(r, [=](double d, double a) {
        const double step = 2.0 * 3.14159265358979 / count;
        const double nearest = std::round(a / step) * step;
        const double sx = radius * std::cos(nearest), sy = radius * std::sin(nearest);
        const double px = d * std::cos(a), py = d * std::sin(a);
        const double e = std::hypot(px - sx, py - sy);
        if (e <= size) return bright * (1.0 - 0.4 * e / size);
        if (ring && std::abs(d - radius) <= 1.0) return 0.35 * bright;
        return -1.0;
    });
}

}  // namespace

std::vector<BankPicture> hitMarkPictures() {
    using namespace hit_mark_data;
    using fight_fx_colours::kHot;
    std::vector<BankPicture> out(kPictures);
    out[kHotFlash] = hmStar(kHot, 10.0, 5.5, 4, 0.0);
    out[kHotBurstS] = hmStar(kHot, 12.0, 4.0, 8, 0.2);
    out[kHotBurstL] = hmStar(kHot, 15.5, 5.0, 8, 0.0);
    out[kHotRing] = hmRing(kHot, 8, 10.5, 3.0, 0.85, true);
    out[kHotEmbers] = hmRing(kHot, 6, 13.0, 1.8, 0.55, false);
    return out;
}

std::vector<BankPicture> moveFxPictures() {
    using namespace move_fx_data;
    std::vector<BankPicture> out(kPictures);
    for (uint32_t k = 0; k < 4; ++k) out[kDust0 + k] = mfDust(k);
    out[kSpark0] = mfStar(7.0, 4, 1.5);
    out[kSpark1] = mfStar(10.0, 4, 2.0);
    out[kShard] = mfStar(5.0, 2, 1.0);
    for (uint32_t k = 0; k < 3; ++k) out[kDebris0 + k] = mfStone(3.0 + k, k);
    out[kFlash0] = mfStar(11.0, 8, 3.0);
    out[kFlash1] = mfStar(15.0, 8, 4.0);
    out[kMarker] = mfPointer(0);
    out[kMark1P] = mfPointer(1);
    out[kMark2P] = mfPointer(2);
    return out;
}

}  // namespace datagen
