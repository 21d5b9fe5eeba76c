// The stage scenery's data: the animation tables of the scenery script file and the pictures of
// the stage bank that their frames show.
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/logic/effects/scenery_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/test_task.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_script_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint32_t kPictures = 32;
constexpr uint32_t kScriptFrames = 16;

// Sprite of frame f of table t, column c: stage pictures for the stage group's tables, the test
// sprites for the two tables of group 14.
uint16_t frameSprite(uint32_t t, uint32_t c, uint32_t f) {
    if (t == scenery_table::kFigure || t == scenery_table::kAnnounce)
        return (f & 1) ? test_sprite::kRing : test_sprite::kArrow;
    return uint16_t(sceneryFirstSprite() + (t * 7 + c + (f & 1)) % kPictures);
}

// Sixteen frames of four ticks: frame 2 marks loop position 2, frame 3 carries cue 1, frame 4
// cue 2, frame 16 ends the animation and holds.
AnimScript columnScript(uint32_t t, uint32_t c) {
    AnimScript s;
    s.words = 2;
    for (uint32_t f = 1; f <= kScriptFrames; ++f) {
        AnimFrameSpec spec;
        spec.wait = f == kScriptFrames ? 255 : 4;
        spec.event = f == 2 ? 0x82 : f == 3 ? 1 : f == 4 ? 2 : f == kScriptFrames ? 255 : 0;
        spec.sprite = frameSprite(t, c, f);
        s.entries.push_back(animFrame(spec, 2));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(kScriptFrames), 2));
    return s;
}

// Picture k: a disc, a box, a triangle or a diamond in a colour band of its own, with an outline
// and its number.
BankPicture picture(uint32_t k) {
    BankPicture p{3, 32, 32, std::vector<uint8_t>(32 * 32, 0)};
    const uint32_t base = 4 + (k * 13) % 40;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const double dx = x - 15.5, dy = y - 15.5;
            double d;  // distance to the outline: below 0 inside
            switch (k % 4) {
                case 0:
                    d = std::sqrt(dx * dx + dy * dy) - 14.5;
                    break;
                case 1:
                    d = std::max(std::abs(dx), std::abs(dy)) - 13.5;
                    break;
                case 2:
                    d = std::max(std::abs(dx) * 2 - (y + 1.0), y - 29.5);
                    break;
                default:
                    d = std::abs(dx) + std::abs(dy) - 15.0;
                    break;
            }
            if (d > 0) continue;
            p.pixels[y * 32 + x] = uint8_t(d > -1.5 ? 63 : base + y / 2);
        }
    // The number in the middle, two glyphs of 5 x 7.
    const char digits[2] = {char('0' + k / 10), char('0' + k % 10)};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t* rows = fontGlyph(digits[i]);
        for (uint32_t gy = 0; gy < 7 && rows; ++gy)
            for (uint32_t gx = 0; gx < 5; ++gx)
                if (rows[gy] >> (4 - gx) & 1) p.pixels[(13 + gy) * 32 + 10 + 6 * i + gx] = 2;
    }
    return p;
}

}  // namespace

uint16_t sceneryFirstSprite() {
    return bank_descriptor[game_bank::kStage].first_sprite;
}

std::vector<BankPicture> sceneryPictures() {
    std::vector<BankPicture> out;
    for (uint32_t k = 0; k < kPictures; ++k) out.push_back(picture(k));
    return out;
}

std::vector<uint8_t> sceneryScripts() {
    std::vector<std::vector<AnimScript>> tables(scenery_table::kCount);
    for (uint32_t t = 0; t < scenery_table::kCount; ++t)
        for (uint32_t c = 0; c < scenery_table::kColumns; ++c)
            tables[t].push_back(columnScript(t, c));
    return animDataFile(tables);
}

}  // namespace datagen
