// Pictures of the screen effects in the system graphics pack: the round-win marks, one 16 x 16
// emblem per mark kind on cell rows 26-27 (kind k at cells 2k, 2k + 1): a ring in the page's
// ramp around a doubled letter in the page's ink, a different letter for each kind.
#include <cstdint>

#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint32_t kMarkTop = 26 * 8;
constexpr uint32_t kMarkKinds = 8;
constexpr char kMarkLetters[kMarkKinds + 1] = "VSCTPDXE";

}  // namespace

// The texel of the win-mark emblems at (x, y), or -1 outside them.
int32_t winMarkTexel(uint32_t x, uint32_t y) {
    if (y < kMarkTop || y >= kMarkTop + 16 || x >= 16 * kMarkKinds) return -1;
    const uint32_t kind = x / 16, mx = x % 16, my = y - kMarkTop;
    const int32_t dx = int32_t(2 * mx) - 15, dy = int32_t(2 * my) - 15;
    const int32_t r2 = dx * dx + dy * dy;
    if (r2 > 15 * 15) return 0;
    // The letter: the 5 x 7 font glyph doubled, from (3, 1).
    const uint8_t* rows = fontGlyph(kMarkLetters[kind]);
    const int32_t gx = (int32_t(mx) - 3) / 2, gy = (int32_t(my) - 1) / 2;
    if (rows && mx >= 3 && gx < 5 && my >= 1 && gy < 7 && (rows[gy] >> (4 - gx) & 1)) return 1;
    if (r2 > 12 * 12) return 2;
    return int32_t(3 + (kind * 7 + my * 2) % 60);
}

}  // namespace datagen
