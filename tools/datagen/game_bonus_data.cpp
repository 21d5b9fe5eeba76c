// The bonus stages' pictures in the bonus bank: the counters' digits, marks and labels, the
// counter bar's cells from empty to full, and the set titles.
#include <string>
#include <vector>

#include "game/logic/effects/bonus_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint8_t kBonusInk = 1;
constexpr uint8_t kBonusShade = 2;

// `text` in the 5 x 7 font at `scale`, with a shade one step down-right, in a cell of class
// `size_class` of `w` x `h`.
BankPicture bonusText(const std::string& text, uint32_t scale, uint32_t size_class, uint32_t w, uint32_t h) {
    BankPicture p{size_class, w, h, std::vector<uint8_t>(w * h, 0)};
    const uint32_t advance = 6 * scale;
    const uint32_t left = (w - std::min<uint32_t>(w, uint32_t(text.size()) * advance - scale)) / 2;
    const uint32_t top = (h - std::min<uint32_t>(h, 7 * scale)) / 2;
    for (uint32_t k = 0; k < text.size(); ++k) {
        const uint8_t* rows = fontGlyph(text[k]);
        if (!rows) continue;
        for (uint32_t gy = 0; gy < 7; ++gy)
            for (uint32_t gx = 0; gx < 5; ++gx) {
                if (!((rows[gy] >> (4 - gx)) & 1)) continue;
                for (uint32_t sy = 0; sy < scale; ++sy)
                    for (uint32_t sx = 0; sx < scale; ++sx) {
                        const uint32_t x = left + k * advance + gx * scale + sx, y = top + gy * scale + sy;
                        if (x + 1 < w && y + 1 < h && p.pixels[(y + 1) * w + x + 1] == 0)
                            p.pixels[(y + 1) * w + x + 1] = kBonusShade;
                        if (x < w && y < h) p.pixels[y * w + x] = kBonusInk;
                    }
            }
    }
    return p;
}

// A bar cell at fill phase 0 (an empty frame) to 4 (full): the inside fills from the bottom.
BankPicture bonusBarCell(uint32_t phase) {
    BankPicture p{1, 16, 16, std::vector<uint8_t>(256, 0)};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const bool frame = x == 1 || x == 14 || y == 1 || y == 14;
            const bool inside = x > 1 && x < 14 && y > 1 && y < 14;
            if (frame && x >= 1 && x <= 14 && y >= 1 && y <= 14)
                p.pixels[y * 16 + x] = kBonusShade;
            else if (inside && 14 - y <= phase * 3)
                p.pixels[y * 16 + x] = kBonusInk;
        }
    return p;
}

}  // namespace

std::vector<MenuGlyph> bonusGlyphs(uint32_t bank) {
    using namespace bonus_data;
    std::vector<MenuGlyph> out;
    if (bank != game_bank::kBonus) return out;
    for (uint32_t d = 0; d < 10; ++d) {
        const std::string digit(1, char('0' + d));
        out.push_back({uint16_t(kCounterDigit + d), bonusText(digit, 2, 1, 16, 16)});
        out.push_back({uint16_t(kCountUpDigit + d), bonusText(digit, 2, 1, 16, 16)});
        out.push_back({uint16_t(kSetDigit + d), bonusText(digit, 2, 1, 16, 16)});
        if (d < 5) out.push_back({uint16_t(kTitleDigit + d), bonusText(digit, 3, 3, 32, 32)});
    }
    for (uint32_t phase = 0; phase < 4; ++phase) out.push_back({uint16_t(kBarCell + phase), bonusBarCell(phase)});
    out.push_back({kCounterMark, bonusBarCell(4)});
    out.push_back({kSetLabel, bonusText("SET", 1, 3, 32, 32)});
    out.push_back({kTitleLabel, bonusText("SET", 1, 3, 32, 32)});
    return out;
}

}  // namespace datagen
