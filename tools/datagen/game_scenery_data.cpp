// The stage scenery's data: the animation tables of the scenery script file and the pictures of
// the stage bank that their frames show.
#include <cmath>
#include <cstdint>
#include <string>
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

// The round announcement's pictures after the scenery pictures: three words of three cells each,
// then the round numbers 1-7 of one cell each.
constexpr uint32_t kAnnounceWords = 3;
constexpr uint32_t kAnnounceWordCells = 3;
constexpr uint32_t kAnnounceDigits = 7;
constexpr const char* kAnnounceWord[kAnnounceWords] = {"ROUND", "FINAL", "FIGHT"};
enum AnnounceWord : uint32_t { kWordRound, kWordFinal, kWordFight };

uint16_t announceSprite(uint32_t k) {
    return uint16_t(sceneryFirstSprite() + kPictures + k);
}

// The announcement's frames (columns and frames as the announcement effects play them): column 2
// holds the word (frame 4 the final round's, 5 the fight call), column 3 the round numbers,
// column 4 the fight call's closing.
uint16_t announceFrameSprite(uint32_t c, uint32_t f) {
    if (c == 3)
        return announceSprite(kAnnounceWords + (f >= 1 && f <= kAnnounceDigits ? f - 1 : 0));
    if (c == 2 && f == 4) return announceSprite(kWordFinal);
    if ((c == 2 && f == 5) || c == 4) return announceSprite(kWordFight);
    // Frames 3, 6 and 7 belong to the stage's announcement pictures, which show nothing here.
    if (c == 2 && (f == 3 || f == 6 || f == 7)) return 0;
    return announceSprite(kWordRound);
}

// Sprite of frame f of table t, column c: stage pictures for the stage group's tables, the test
// sprites for the figure's table and the announcement's own pictures.
uint16_t frameSprite(uint32_t t, uint32_t c, uint32_t f) {
    if (t == scenery_table::kAnnounce) return announceFrameSprite(c, f);
    if (t == scenery_table::kFigure) return (f & 1) ? test_sprite::kRing : test_sprite::kArrow;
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

// Picture k: a disc, a box, a triangle or a diamond in a colour band of its own, with an outline.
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
    return p;
}

// A 32 x 32 large cell with `text` in the 5 x 7 font at three times its size from x `left`: bright
// letters shading down the row with a dark outline.
std::vector<uint8_t> announceCell(const std::string& text, int32_t left) {
    constexpr int32_t kScale = 3, kAdvance = 6 * kScale;
    std::vector<uint8_t> px(32 * 32, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* rows = fontGlyph(text[i]);
        if (!rows) continue;
        for (int32_t gy = 0; gy < 7; ++gy)
            for (int32_t gx = 0; gx < 5; ++gx) {
                if (!(rows[gy] >> (4 - gx) & 1)) continue;
                for (int32_t sy = 0; sy < kScale; ++sy)
                    for (int32_t sx = 0; sx < kScale; ++sx) {
                        const int32_t x = left + int32_t(i) * kAdvance + gx * kScale + sx;
                        const int32_t y = 5 + gy * kScale + sy;
                        if (x >= 0 && x < 32) px[size_t(y * 32 + x)] = uint8_t(63 - (y - 5) / 2);
                    }
            }
    }
    // A one-pixel outline round the letters.
    std::vector<uint8_t> out = px;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            if (px[size_t(y * 32 + x)]) continue;
            for (int32_t d = 0; d < 4; ++d) {
                const int32_t nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
                if (nx >= 0 && nx < 32 && ny >= 0 && ny < 32 && px[size_t(ny * 32 + nx)])
                    out[size_t(y * 32 + x)] = 2;
            }
        }
    return out;
}

}  // namespace

std::vector<AnnouncePicture> announcePictures() {
    std::vector<AnnouncePicture> out;
    // A word spans three cells of 32: its 90 pixels start 3 pixels into the first.
    for (const char* word : kAnnounceWord) {
        AnnouncePicture p;
        for (uint32_t k = 0; k < kAnnounceWordCells; ++k)
            p.cells.push_back({3, 32, 32, announceCell(word, 3 - 32 * int32_t(k))});
        out.push_back(p);
    }
    for (uint32_t d = 1; d <= kAnnounceDigits; ++d) {
        AnnouncePicture p;
        p.cells.push_back({3, 32, 32, announceCell(std::string(1, char('0' + d)), 7)});
        out.push_back(p);
    }
    return out;
}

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
