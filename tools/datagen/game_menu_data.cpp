// The menu texts' glyph pictures: the plain glyphs (sprite = byte + the plain glyph base) and the
// wide font's (16 x 16, sprite = byte + the wide font base) of the language bank, and the narrow
// and wide glyph lists of the system bank, in the order of the lists the text layout searches.
#include <cstdint>
#include <vector>

#include "game/logic/effects/ending_effects.h"
#include "game/logic/effects/menu_labels.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/results_glyph_data.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_ending_data.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_opening_data.h"
#include "tools/datagen/game_result_data.h"
#include "tools/datagen/game_script_data.h"
#include "tools/datagen/game_select_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint8_t kInk = 1;
constexpr uint8_t kShade = 2;

// Character `c` at `scale` in a cell of edge 8 x scale: ink with a shade one step down-right.
BankPicture glyph(char c, uint32_t scale) {
    const uint32_t edge = 8 * scale;
    BankPicture p{scale - 1, edge, edge, std::vector<uint8_t>(edge * edge, 0)};
    const uint8_t* rows = fontGlyph(c);
    if (!rows) return p;
    auto ink = [&](int32_t gx, int32_t gy) {
        return gx >= 0 && gx < 5 && gy >= 0 && gy < 7 && (rows[gy] >> (4 - gx)) & 1;
    };
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x) {
            const int32_t gx = int32_t(x / scale) - 1, gy = int32_t(y / scale);
            if (ink(gx, gy))
                p.pixels[y * edge + x] = kInk;
            else if (ink(gx - 1, gy - 1))
                p.pixels[y * edge + x] = kShade;
        }
    return p;
}

// The character a list entry stands for: the byte itself, or the second byte of a "^" pair or
// of a two-byte form.
char listChar(const char* s) {
    if (!s[0]) return 0;
    if (s[0] == '^') return s[1];
    if (uint8_t(s[0]) == 0x82) {
        const uint8_t b = uint8_t(s[1]);
        if (b >= 0x4f && b <= 0x58) return char('0' + b - 0x4f);
        if (b >= 0x60 && b <= 0x79) return char('A' + b - 0x60);
        return char(b - 0x1f);
    }
    return s[0];
}

// ---- Results and records glyphs (language bank) ----

constexpr uint8_t kFrameInk = kShade;

// A picture of edge 16 with a one-pixel frame.
BankPicture framedPicture() {
    BankPicture p{1, 16, 16, std::vector<uint8_t>(256, 0)};
    for (uint32_t i = 0; i < 16; ++i)
        p.pixels[i] = p.pixels[15 * 16 + i] = p.pixels[i * 16] = p.pixels[i * 16 + 15] = kFrameInk;
    return p;
}

// A bar segment `tenths` / 10 of a full segment wide (10 pixels), 3 pixels high: the four
// rating bars stand 4 pixels apart.
BankPicture barPicture(uint32_t tenths, bool end) {
    BankPicture p{1, 16, 16, std::vector<uint8_t>(256, 0)};
    for (uint32_t y = 6; y < 9; ++y)
        for (uint32_t x = 0; x < (end ? (y == 7 ? 4u : 3u) : tenths); ++x)
            p.pixels[y * 16 + x] = y == 8 ? kShade : kInk;
    return p;
}

void resultsGlyphs(std::vector<MenuGlyph>& out) {
    using namespace results_sprite;
    auto add = [&out](uint32_t sprite, BankPicture p) { out.push_back({uint16_t(sprite), std::move(p)}); };
    for (uint32_t c = 0; c < 20; ++c) {
        BankPicture p = framedPicture();
        const BankPicture letter = glyph(char('A' + c), 1);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                if (letter.pixels[y * 8 + x]) p.pixels[(y + 4) * 16 + x + 4] = letter.pixels[y * 8 + x];
        add(kCharMark + c, std::move(p));
    }
    for (uint32_t d = 0; d < 10; ++d) {
        add(kWinDigit + d, glyph(char('0' + d), 2));
        add(kSmallDigit + d, glyph(char('0' + d), 1));
        add(kStageGlyph + d, glyph(char('0' + d), 2));
        add(kScoreDigit + d, glyph(char('0' + d), 1));
    }
    for (uint32_t k = 0; k < 5; ++k) add(kStampExtra + k, glyph(k < 2 ? '+' : '*', 1));
    add(kDot, glyph('.', 1));
    add(kDash, glyph('-', 1));
    add(kColon, glyph(':', 1));
    add(kColon + 1, glyph('!', 1));
    for (uint32_t k = 0; k < 21; ++k) add(kPairLow + k, glyph(char('a' + k % 26), 1));
    add(kMark, glyph('*', 2));
    add(kMark + 1, glyph('o', 2));
    add(kMark + 2, glyph('O', 2));
    for (uint32_t k = 0; k < 32; ++k) add(kPairHigh + k, glyph(char(k < 26 ? 'A' + k : '0' + k - 26), 1));
    constexpr char kGrades[7] = {'S', 'A', 'B', 'C', 'D', 'E', 'F'};
    for (uint32_t k = 0; k < 7; ++k) add(kGradeLetter + k, glyph(kGrades[k], 2));
    for (uint32_t k = kGradeFrame; k <= kGradeFrame + 10; ++k) add(k, framedPicture());
    add(kGradePlus, glyph('+', 1));
    add(kGradeMinus, glyph('-', 1));
    for (uint32_t t = 1; t <= 9; ++t) add(kBarPart + t, barPicture(t, false));
    add(kBarFull, barPicture(10, false));
    add(kStageEnd, glyph('-', 2));
    add(kBarEnd, barPicture(0, true));
}

// Table 2's records columns: the records font and the characters' marks, one still a frame.
bool recordsColumnScript(uint32_t t, uint32_t c, AnimScript* out) {
    if (t != 2 || (c != uint32_t(kRecordsFontColumn) && c != uint32_t(kRecordsCharColumn))) return false;
    AnimScript s;
    s.words = 2;
    for (uint32_t f = 1; f <= uint32_t(kScreenFrames); ++f) {
        AnimFrameSpec spec;
        spec.wait = 255;
        if (c == uint32_t(kRecordsFontColumn))
            spec.sprite = f <= kRecordsFontCodes ? uint16_t(kWideGlyphFirst + f - 1) : 0;
        else
            spec.sprite = f <= 20 ? uint16_t(results_sprite::kCharMark + f - 1) : 0;
        s.entries.push_back(animFrame(spec, 2));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(kScreenFrames), 2));
    *out = s;
    return true;
}

constexpr uint32_t kScriptColumns = 96;
constexpr uint32_t kScriptFrames = 6;
constexpr uint32_t kOpeningScriptFrames = 32;  // table 2: the opening's pieces start on frames up to 27

// A large (16 x 16) glyph of the system bank: digit 0-9, or letter 10-35.
uint16_t wideGlyph(uint32_t n) {
    return uint16_t(kWideGlyphFirst + n % 36);
}

// Frame f (1-64) of a still picture of column c of the screen table. The round-end tally's labels
// (column 61) show their label pictures on frames 1-6; every other frame a large letter picked by
// column and frame, different from its neighbours. (The select-timer digits, column 3, are select
// pictures.)
uint16_t stillSprite(uint32_t c, uint32_t f) {
    if (c == uint32_t(round_end_tally::kLabelColumn) && f <= round_end_tally::kLabels)
        return uint16_t(round_end_tally::kLabelSprite + f - 1);
    return wideGlyph(10 + (c * 7 + f) % 26);
}

bool stillColumn(uint32_t t, uint32_t c) {
    if (t != 0) return false;
    for (const uint32_t still : kScreenPictureColumns)
        if (c == still) return true;
    return false;
}

// Column c of table t: six frames (32 in table 2) of five ticks showing letters of the plain
// glyphs picked by table, column and frame; frame 2 marks the loop, frame 3 carries cue 1, the
// last ends and holds.
// Table 0's columns go on after the hold with still pictures up to frame kScreenFrames (the screen
// parts show any frame their flow byte names); its picture columns hold kScreenFrames stills of
// four ticks, the last held.
// Table 3, the ending pictures: column c shows six frames of six ticks; frame 3 carries cue 1,
// frame 4 mark 9 (a hanging piece's release, a picture's hidden frame), the last ends and holds.
// Two columns differ: the callback column runs animation callback 4 (the picture of column 51) as
// it reaches frame 3, and the cue column's frame 3 is its only mark (no mark 9).
AnimScript endingColumnScript(uint32_t c) {
    AnimScript s;
    s.words = 2;
    constexpr uint32_t kFrames = 6;
    for (uint32_t f = 1; f <= kFrames; ++f) {
        if (c == kEndingCallbackColumn && f == 3)
            s.entries.push_back(animCommand(43, kEndingPictureCallback, 0, 0, 2));
        AnimFrameSpec spec;
        spec.wait = f == kFrames ? 255 : 6;
        spec.event = f == 3 ? 1 : f == 4 && c != kEndingCueColumn ? 9 : f == kFrames ? 255 : 0;
        spec.sprite = endingPictureSprite(c, f);
        s.entries.push_back(animFrame(spec, 2));
    }
    // Holds the last frame (the entry after the callback's command in its column).
    s.entries.push_back(animCommand(2, 0, 0, int16_t(s.entries.size()), 2));
    return s;
}

AnimScript columnScript(uint32_t t, uint32_t c) {
    if (t == 3) return endingColumnScript(c);
    AnimScript s;
    s.words = 2;
    if (t == 0 && selectColumnScript(c, &s)) return s;
    if (t == 0 && c == uint32_t(kMenuPanelColumn)) {  // the menu panel's three-band picture
        AnimFrameSpec spec;
        spec.wait = 255;
        spec.sprite = kPanelBandSprite;
        s.entries.push_back(animFrame(spec, 2));
        s.entries.push_back(animCommand(2, 0, 0, 1, 2));
        return s;
    }
    if (resultColumnScript(t, c, &s)) return s;
    if (recordsColumnScript(t, c, &s)) return s;
    const bool still = stillColumn(t, c);
    const uint32_t frames = t == 2 ? kOpeningScriptFrames : kScriptFrames;
    for (uint32_t f = 1; f <= kScreenFrames; ++f) {
        AnimFrameSpec spec;
        if (still) {
            spec.wait = 4;
            spec.sprite = stillSprite(c, f);
        } else if (f <= frames) {
            spec.wait = f == frames ? 255 : 5;
            spec.event = f == 2 ? 0x82 : f == 3 ? 1 : f == frames ? 255 : 0;
            // The opening's columns show its scene pieces; the others letters.
            const uint16_t piece = t == 2 ? openingPieceSprite(c, f) : 0;
            spec.sprite = piece ? piece : uint16_t(kPlainGlyphBase + 'A' + (t * 11 + c * 7 + f) % 26);
        } else if (f == frames + 1) {
            s.entries.push_back(animCommand(2, 0, 0, int16_t(frames), 2));
            continue;
        } else if (t == 0) {
            spec.wait = 255;
            spec.sprite = stillSprite(c, f);
        } else {
            break;
        }
        s.entries.push_back(animFrame(spec, 2));
    }
    if (still || t == 0) s.entries.push_back(animCommand(2, 0, 0, int16_t(kScreenFrames), 2));
    return s;
}

}  // namespace

std::vector<uint8_t> menuScripts() {
    std::vector<std::vector<AnimScript>> tables(4);
    for (uint32_t t = 0; t < tables.size(); ++t)
        for (uint32_t c = 0; c < kScriptColumns; ++c) tables[t].push_back(columnScript(t, c));
    return animDataFile(tables);
}

std::vector<SelectPicture> panelBandPictures() {
    // A title bar, the body and a foot, 320 pixels wide, each standing on its bottom edge.
    constexpr uint32_t kWidth = 320;
    constexpr uint32_t kHeights[kPanelBands] = {16, 80, 16};
    std::vector<SelectPicture> out;
    for (uint32_t k = 0; k < kPanelBands; ++k) {
        const uint32_t h = kHeights[k];
        SelectPicture p{uint16_t(kPanelBandSprite + k), kWidth, h, int32_t(kWidth / 2), int32_t(h),
                        std::vector<uint8_t>(kWidth * h, 0)};
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool side = x < 2 || x >= kWidth - 2;
                const bool edge = (k == 0 && y < 2) || (k == 2 && y >= h - 2);
                uint8_t v = uint8_t(k == 1 ? 12 + (y * 8) / h : 40 - y);  // bars bright, the body dim
                if (side || edge) v = 60;
                p.pixels[y * kWidth + x] = v;
            }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<MenuGlyph> menuGlyphs(uint32_t bank) {
    std::vector<MenuGlyph> out;
    if (bank == game_bank::kLanguage) {
        for (uint32_t c = 0x21; c < 0x7f; ++c)
            out.push_back({uint16_t(kPlainGlyphBase + c), glyph(char(c), 1)});
        for (uint32_t c = 0x21; c < 0x7f; ++c)
            out.push_back({uint16_t(kWideFontBase + c), glyph(char(c), 2)});
        resultsGlyphs(out);
    } else if (bank == game_bank::kSystem) {
        for (uint32_t i = 0; i < kNarrowLists; ++i)
            for (uint32_t j = 0; j < kGlyphListSize; ++j)
                if (const char c = listChar(narrow_glyphs.s[i][j]); c > ' ')
                    out.push_back(
                        {uint16_t(kNarrowGlyphFirst + kGlyphListSize * i + j), glyph(c, 1)});
        for (uint32_t i = 0; i < kWideLists; ++i)
            for (uint32_t j = 0; j < kGlyphListSize; ++j)
                if (const char c = listChar(wide_glyphs.s[i][j]); c > ' ')
                    out.push_back(
                        {uint16_t(kWideGlyphFirst + kGlyphListSize * i + j), glyph(c, 2)});
    }
    return out;
}

}  // namespace datagen
