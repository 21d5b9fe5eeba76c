// Pictures of the screen effects in the system graphics pack: the round-win marks, one 16 x 16
// emblem per mark kind on cell rows 26-27 (kind k at cells 2k, 2k + 1): a ring in the page's
// ramp around a doubled letter in the page's ink, a different letter for each kind; and the
// button pictures of the UI sprite and icon tables on rows 28-31: a rounded plate in a shade of
// its own, a dark rim and a two-letter label in the page's ink.
#include <cstdint>

#include "game/logic/runtime/text.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint32_t kMarkTop = 26 * 8;
constexpr uint32_t kMarkKinds = 8;
constexpr char kMarkLetters[kMarkKinds + 1] = "VSCTPDXE";

constexpr char kButtonLabels[kUiSprites][3] = {"LP", "MP", "HP", "LK", "MK", "HK",
                                               "L2", "R2", "ST", "SE", "L1", "R1"};

}  // namespace

int32_t uiPictureTexel(uint32_t x, uint32_t y) {
    for (uint32_t n = 0; n < kUiSprites; ++n) {
        const UiRect& r = ui_sprite_table[n];
        if (x < r.u || x >= r.u + r.w || y < r.v || y >= r.v + r.h) continue;
        const uint32_t px = x - r.u, py = y - r.v, w = r.w, h = r.h;
        const bool corner = (px == 0 || px == w - 1) && (py == 0 || py == h - 1);
        if (corner) return 0;
        if (px == 0 || py == 0 || px == w - 1 || py == h - 1) return 2;
        const uint32_t left = (w - 11) / 2, top = (h - 7) / 2;
        if (py >= top && py < top + 7 && px >= left && px < left + 11 && px != left + 5) {
            const uint32_t k = px < left + 5 ? 0 : 1, gx = px - left - 6 * k;
            const uint8_t* rows = fontGlyph(kButtonLabels[n][k]);
            if (rows && (rows[py - top] >> (4 - gx) & 1)) return 1;
        }
        return int32_t(3 + n * 5 + py / 4);
    }
    return -1;
}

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
