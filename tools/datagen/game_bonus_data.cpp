// The bonus stages' pictures in the bonus bank: the counters' digits, marks and labels, the
// counter bar's cells from empty to full, and the set titles.
#include <cstdlib>
#include <string>
#include <vector>

#include "game/logic/effects/bonus_data.h"
#include "game/logic/effects/bonus_object_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_script_data.h"
#include "tools/datagen/game_select_data.h"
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

namespace datagen {

namespace {

// A plate of `w` x `h` standing on its bottom edge: a frame, a ramp of `tone` inside, and cracks
// that grow with `damage` 0-7 (7: only a few shards).
SelectPicture bonusPlate(uint16_t sprite, uint32_t w, uint32_t h, uint32_t tone, uint32_t damage) {
    SelectPicture p{sprite, w, h, int32_t(w / 2), int32_t(h), std::vector<uint8_t>(w * h, 0)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool edge = x < 2 || y < 2 || x + 2 >= w || y + 2 >= h;
            uint8_t v = uint8_t(tone + (y * 20) / h);
            if (edge) v = 60;
            // Cracks: diagonal lines, more of them as the damage rises.
            for (uint32_t c = 0; c < damage; ++c)
                if ((x + y * (c % 2 ? 1 : 3) + c * 13) % (w / 2 + 7) == 0) v = 4;
            if (damage >= 7 && ((x / 6 + y / 6) % 2)) v = 0;
            p.pixels[y * w + x] = v;
        }
    return p;
}

// A tumbling chunk or a spark star.
SelectPicture bonusChunk(uint16_t sprite, uint32_t k, bool spark) {
    const uint32_t e = spark ? 16 : 16;
    SelectPicture p{sprite, e, e, int32_t(e / 2), int32_t(e / 2), std::vector<uint8_t>(e * e, 0)};
    for (uint32_t y = 0; y < e; ++y)
        for (uint32_t x = 0; x < e; ++x) {
            const int32_t dx = int32_t(x) - 8, dy = int32_t(y) - 8;
            const bool on = spark ? (dx == 0 || dy == 0 || dx == dy || dx == -dy) && dx * dx + dy * dy < 40 + int32_t(k) * 12
                                  : std::abs(dx + int32_t(k) - 2) + std::abs(dy) < 6;
            if (on) p.pixels[y * e + x] = uint8_t(spark ? 62 : 20 + 8 * k);
        }
    return p;
}

}  // namespace

std::vector<SelectPicture> bonusObjectPictures() {
    using namespace bonus_data;
    std::vector<SelectPicture> out;
    // The body: frame 9 standing, 18 under the player's weight, the others its hit reactions.
    for (uint32_t f = 1; f <= kBodyFrames; ++f)
        out.push_back(bonusPlate(uint16_t(kBodyFrame + f), 112, f == 18 ? 92 : 96, 12 + (f % 9 == 0 ? 0 : 6), 0));
    // The pieces by level.
    static const uint32_t kSize[7][2] = {{24, 24}, {24, 24}, {40, 24}, {30, 60}, {30, 60}, {16, 16}, {16, 16}};
    for (uint32_t piece = 1; piece <= 7; ++piece)
        for (uint32_t level = 0; level < 8; ++level)
            out.push_back(bonusPlate(uint16_t(kPieceLook + 8 * (piece - 1) + level), kSize[piece - 1][0],
                                     kSize[piece - 1][1], 28 + 4 * piece, level));
    // The wreck: collapsed, landed, rebuilt, the swaying part's look, thrown off either way.
    static const uint32_t kWreck[6][2] = {{120, 48}, {120, 40}, {120, 48}, {24, 32}, {112, 56}, {112, 56}};
    for (uint32_t k = 0; k < 6; ++k)
        out.push_back(bonusPlate(uint16_t(kWreckFrame + k), kWreck[k][0], kWreck[k][1], 16, k == 3 ? 0 : 5));
    out.push_back(bonusPlate(kDebrisLook, 24, 24, 20, 3));
    for (uint32_t k = 0; k < 4; ++k) out.push_back(bonusChunk(uint16_t(kDebris + k), k, false));
    for (uint32_t k = 0; k < 2; ++k) out.push_back(bonusChunk(uint16_t(kSpark + k), k, true));
    return out;
}

}  // namespace datagen

namespace datagen {

namespace {

template <typename T>
void bonusAppend(std::vector<uint8_t>& out, const T& data) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&data);
    out.insert(out.end(), p, p + sizeof data);
}

// Column `column`, which cycles through `count` pictures from `first`, starting at picture
// `start`, each shown `wait` frames, for good. A landing (the switch to the saved animation)
// starts it again from its first frame.
AnimScript bonusCycleColumn(uint32_t column, uint16_t first, uint32_t count, uint32_t start, uint8_t wait) {
    AnimScript s;
    s.entries.push_back(animCommand(16, 0, int16_t(column), 1));
    for (uint32_t k = 0; k < count; ++k) {
        AnimFrameSpec f;
        f.wait = wait;
        f.sprite = uint16_t(first + (start + k) % count);
        s.entries.push_back(animFrame(f));
    }
    s.entries.push_back(animCommand(2, 0, 0, 3));  // back to the first frame
    return s;
}

}  // namespace

std::vector<uint8_t> bonusObjectData() {
    using namespace bonus_object_data;
    std::vector<std::vector<AnimScript>> rows(1);
    for (uint32_t c = 0; c < kColumns; ++c) {
        if (c >= kDebrisColumn && c < kDebrisColumn + kDebrisColumns) {
            rows[0].push_back(bonusCycleColumn(c, bonus_data::kDebris, 4, c - kDebrisColumn, 3));
        } else if (c == kReactColumn) {
            rows[0].push_back(bonusCycleColumn(c, bonus_data::kDebris, 4, 0, 2));
        } else if (c == kSparkColumn || c == kSparkColumn + 1) {
            rows[0].push_back(bonusCycleColumn(c, bonus_data::kSpark, 2, c - kSparkColumn, 2));
        } else if (c >= kTwinSparkColumn && c < kTwinSparkColumn + kTwinSparkColumns) {
            rows[0].push_back(bonusCycleColumn(c, bonus_data::kSpark, 2, c % 2, uint8_t(2 + c % 3)));
        } else {
            rows[0].push_back(bonusCycleColumn(c, bonus_data::kDebris, 1, 0, 255));
        }
    }
    std::vector<std::vector<uint8_t>> sections(kSections);
    sections[kSecAnim] = animDataFile(rows);
    bonusAppend(sections[kSecDebris], kDebris);
    for (uint32_t n = 0; n < kVelocityRows; ++n) {
        int16_t v[4] = {};
        velocityRow(n, v);
        bonusAppend(sections[kSecVelocity], v);
    }
    return dataSectionFile(sections);
}

}  // namespace datagen
