// The fight effects' colour row, shared by the generator and the tests: colour row 32 of the
// fighters' palette set (attribute 0x2020), which the hit marks, hand flashes, sparks, dust and
// trails draw with. Every stage's palette rows begin with it, so the effects keep their colours
// on every stage. Three ramps, each from its dim end to its bright end: the puffs' pale greys
// and creams, a cool blue-white, and the hot red-orange-yellow-white of the sparks and flashes.
// A picture for this row takes its pixels from one ramp by brightness (ramp_index).
#pragma once

#include <cstdint>

namespace fight_fx_colours {

inline constexpr uint16_t kRow = 32;          // the colour row
inline constexpr uint16_t kAttr = 0x2020;     // the attribute word that draws with it

enum Ramp : uint8_t { kPuff, kCool, kHot, kRamps };

struct Key {
    uint8_t at;     // the colour index
    uint32_t argb;  // its colour
};

// The key colours of each ramp, dim end first; the indices between two keys blend them.
inline constexpr Key kPuffKeys[] = {{1, 0xFF8C8070}, {8, 0xFFC8C0B0}, {16, 0xFFE8E2D6}, {23, 0xFFFFFCF4}};
inline constexpr Key kCoolKeys[] = {{24, 0xFF1838B0}, {30, 0xFF3090F0}, {35, 0xFF90E0FF}, {39, 0xFFF4FCFF}};
inline constexpr Key kHotKeys[] = {{40, 0xFFB01008}, {46, 0xFFF05010}, {52, 0xFFFFA020}, {58, 0xFFFFE860},
                                   {63, 0xFFFFFFF4}};

struct RampSpan {
    const Key* keys;
    uint32_t count;
};
inline constexpr RampSpan ramp(Ramp r) {
    return r == kPuff ? RampSpan{kPuffKeys, 4} : r == kCool ? RampSpan{kCoolKeys, 4} : RampSpan{kHotKeys, 5};
}
inline constexpr uint8_t rampFirst(Ramp r) { return ramp(r).keys[0].at; }
inline constexpr uint8_t rampLast(Ramp r) { return ramp(r).keys[ramp(r).count - 1].at; }

// The colour index of brightness b (0 the ramp's dim end, 1 its bright end) in ramp r.
inline constexpr uint8_t ramp_index(Ramp r, double b) {
    const double c = b < 0.0 ? 0.0 : b > 1.0 ? 1.0 : b;
    return uint8_t(rampFirst(r) + int(c * (rampLast(r) - rampFirst(r)) + 0.5));
}

// Colour i of the row as 0xAARRGGBB (index 0 and indices past the ramps clear).
inline constexpr uint32_t colour(uint32_t i) {
    for (uint8_t r = 0; r < kRamps; ++r) {
        const RampSpan s = ramp(Ramp(r));
        if (i < s.keys[0].at || i > s.keys[s.count - 1].at) continue;
        for (uint32_t k = 0; k + 1 < s.count; ++k) {
            const Key a = s.keys[k], b = s.keys[k + 1];
            if (i > b.at) continue;
            const uint32_t t = (i - a.at) * 256 / (b.at - a.at);
            uint32_t out = 0xFF000000u;
            for (uint32_t sh = 0; sh < 24; sh += 8) {
                const uint32_t ca = (a.argb >> sh) & 0xFF, cb = (b.argb >> sh) & 0xFF;
                out |= ((ca * (256 - t) + cb * t) / 256) << sh;
            }
            return out;
        }
    }
    return 0;
}

}  // namespace fight_fx_colours
