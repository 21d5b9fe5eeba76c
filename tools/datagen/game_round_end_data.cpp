// The pictures of the round-end tally and the staff roll: the tally digits and labels of the
// language bank, the staff roll's two fonts (the first plain, the second bold; where two characters
// name the same sprite, the first font's wins) and its five pictures; and the name entry's letters
// and place badges on the system graphics pack's first page.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_select_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint8_t kRoundEndInk = 1;
constexpr uint8_t kRoundEndShade = 2;
using round_end_tally::kTallyInk;
using round_end_tally::kTallyShade;

// Character `c` in an 8 x 8 cell: ink with a shade one step down-right, or, bold, the ink doubled
// one column right without the shade. Column 7 stays clear, so a cell sampled one texel early shows
// nothing of its neighbour.
BankPicture roundGlyph(char c, bool bold, uint8_t inkIndex = kRoundEndInk, uint8_t shadeIndex = kRoundEndShade) {
    BankPicture p{0, 8, 8, std::vector<uint8_t>(64, 0)};
    const uint8_t* rows = fontGlyph(c);
    if (!rows) return p;
    auto ink = [&](int32_t gx, int32_t gy) {
        auto at = [&](int32_t x) { return x >= 0 && x < 5 && gy >= 0 && gy < 7 && (rows[gy] >> (4 - x)) & 1; };
        return at(gx) || (bold && at(gx - 1));
    };
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            if (ink(x - 1, y))
                p.pixels[size_t(y * 8 + x)] = inkIndex;
            else if (!bold && ink(x - 2, y - 1))
                p.pixels[size_t(y * 8 + x)] = shadeIndex;
        }
    return p;
}

// A staff-roll picture: a 32 x 32 framed plate with a ramp and the picture's letter.
BankPicture staffPicture(uint32_t k) {
    BankPicture p{3, 32, 32, std::vector<uint8_t>(32 * 32, 0)};
    const uint8_t* rows = fontGlyph(char('A' + k));
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint8_t v = uint8_t(8 + (x + y + 9 * k) % 40);
            if (x < 2 || y < 2 || x > 29 || y > 29) v = kRoundEndShade;
            const uint32_t gx = (x - 6) / 4, gy = (y - 2) / 4;
            if (rows && x >= 6 && gx < 5 && y >= 2 && gy < 7 && (rows[gy] >> (4 - gx) & 1)) v = kRoundEndInk;
            p.pixels[y * 32 + x] = v;
        }
    return p;
}

// The name entry's glyph of letter code 26-47 beyond the letters and digits: further
// characters, the back arrow, the end mark and the placeholder; 0 for a font character.
constexpr char kNameSymbols[] = ".!?-&*/'";  // codes 26-32 and 43

int32_t nameArrowTexel(uint32_t code, uint32_t x, uint32_t y) {
    if (code == 45) {  // back: an arrow to the left
        const bool head = x >= 1 && x <= 3 && (y == 3 || (x >= 2 && (y == 2 || y == 4)) || (x == 3 && (y == 1 || y == 5)));
        return head || (y == 3 && x <= 6) ? kRoundEndInk : 0;
    }
    if (code == 46) {  // end: a return mark
        return (x == 6 && y >= 1 && y <= 4) || (y == 4 && x >= 1 && x <= 6) ||
                       (x == 2 && (y == 3 || y == 5)) || (x == 1 && y == 4)
                   ? kRoundEndInk
                   : 0;
    }
    return y == 6 && x >= 1 && x <= 5 ? kRoundEndShade + 40 : 0;  // the placeholder: a low bar
}

char nameCodeChar(uint32_t code) {
    if (code < 26) return char('A' + code);
    if (code >= 33 && code <= 42) return char('0' + code - 33);
    if (code <= 32) return kNameSymbols[code - 26];
    if (code == 43) return kNameSymbols[7];
    return ' ';
}

constexpr char kNameBadges[4][3] = {"ST", "ND", "RD", "TH"};

}  // namespace

std::vector<SelectPicture> roundEndLabels() {
    std::vector<SelectPicture> out;
    for (uint32_t k = 0; k < round_end_tally::kLabels; ++k) {
        const std::string text = round_end_tally::kLabelTexts[k];
        const uint32_t w = uint32_t(8 * text.size());
        SelectPicture p{uint16_t(round_end_tally::kLabelSprite + k), w, 8, int32_t(w), 0,
                        std::vector<uint8_t>(w * 8, 0)};
        for (uint32_t i = 0; i < text.size(); ++i) {
            const BankPicture g = roundGlyph(text[i], false, kTallyInk, kTallyShade);
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x) p.pixels[y * w + 8 * i + x] = g.pixels[y * 8 + x];
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<MenuGlyph> roundEndGlyphs(uint32_t bank) {
    std::vector<MenuGlyph> out;
    if (bank == game_bank::kLanguage) {
        for (uint32_t d = 0; d < 10; ++d)
            out.push_back({uint16_t(kTallyDigitSprite + d), roundGlyph(char('0' + d), false, kTallyInk, kTallyShade)});
    } else if (bank == game_bank::kStaffRoll) {
        std::set<uint16_t> taken;
        for (uint32_t font = 0; font < 2; ++font)
            for (uint32_t c = 0x21; c < 0x7f; ++c) {
                const uint16_t sprite = staff_char_sprite(uint8_t(c), font);
                if (sprite && taken.insert(sprite).second) out.push_back({sprite, roundGlyph(char(c), font == 1)});
            }
        const uint16_t pictures[] = {kStaffPictureC, kStaffPictureA, kStaffPictureB, kStaffPictureStill};
        for (uint32_t k = 0; k < 4; ++k)
            if (taken.insert(pictures[k]).second) out.push_back({pictures[k], staffPicture(k)});
    }
    return out;
}

int32_t nameEntryTexel(uint32_t x, uint32_t y) {
    const uint32_t u = x / 8, v = y / 8, cx = x % 8, cy = y % 8;
    if (v >= 22 && v <= 24 && u < 16) {
        const uint32_t code = (v - 22) * 16 + u;
        if (code >= 44) return nameArrowTexel(code, cx, cy);
        const uint8_t* rows = fontGlyph(nameCodeChar(code));
        auto ink = [&](int32_t gx, int32_t gy) {
            return rows && gx >= 0 && gx < 5 && gy >= 0 && gy < 7 && (rows[gy] >> (4 - gx)) & 1;
        };
        if (ink(int32_t(cx) - 1, int32_t(cy))) return kRoundEndInk;
        if (ink(int32_t(cx) - 2, int32_t(cy) - 1)) return kRoundEndShade;
        return 0;
    }
    if (v == 25 && u < 8) {
        // The place badges: two letters, each in its own cell.
        const uint8_t* rows = fontGlyph(kNameBadges[u / 2][u % 2]);
        const int32_t gx = int32_t(cx) - 1, gy = int32_t(cy);
        return rows && gx >= 0 && gx < 5 && gy < 7 && (rows[gy] >> (4 - gx) & 1) ? kRoundEndInk : 0;
    }
    return -1;
}

}  // namespace datagen
