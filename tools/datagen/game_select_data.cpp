#include "tools/datagen/game_select_data.h"

#include <algorithm>
#include <cstring>

#include "game/logic/effects/between_screen_data.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/runtime/character_names.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

uint8_t charMain(uint32_t ch) {
    return uint8_t(kSelCharFirst + 2 * (ch % kSelectChars));
}
uint8_t charDark(uint32_t ch) {
    return uint8_t(charMain(ch) + 1);
}

struct SelCanvas {
    uint32_t w, h;
    std::vector<uint8_t> px;

    SelCanvas(uint32_t width, uint32_t height) : w(width), h(height), px(width * height, 0) {}
    void put(int32_t x, int32_t y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < int32_t(w) && y < int32_t(h)) px[size_t(y) * w + size_t(x)] = v;
    }
    uint8_t at(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < int32_t(w) && y < int32_t(h) ? px[size_t(y) * w + size_t(x)] : 0;
    }
    void fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) put(x, y, v);
    }
    void frame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t, uint8_t v) {
        fill(x0, y0, x1, y0 + t, v);
        fill(x0, y1 - t, x1, y1, v);
        fill(x0, y0, x0 + t, y1, v);
        fill(x1 - t, y0, x1, y1, v);
    }
    // Text of the 5 x 7 font at `scale`, its letters `scale` x 6 apart, with a shade one step
    // down-right; `x` < 0 centres it.
    void text(int32_t x, int32_t y, const char* s, int32_t scale, uint8_t ink, uint8_t shade) {
        const int32_t width = int32_t(std::strlen(s)) * 6 * scale - scale;
        if (x < 0) x = (int32_t(w) - width) / 2;
        for (const uint8_t pass : {shade, ink}) {
            const int32_t off = pass == ink ? 0 : scale > 1 ? scale / 2 + 1 : 1;
            if (pass == 0) continue;
            for (size_t i = 0; s[i]; ++i) {
                const uint8_t* rows = fontGlyph(s[i]);
                if (!rows) continue;
                for (int32_t gy = 0; gy < 7; ++gy)
                    for (int32_t gx = 0; gx < 5; ++gx)
                        if (rows[gy] >> (4 - gx) & 1)
                            fill(x + int32_t(i) * 6 * scale + gx * scale + off, y + gy * scale + off,
                                 x + int32_t(i) * 6 * scale + (gx + 1) * scale + off,
                                 y + (gy + 1) * scale + off, pass);
            }
        }
    }
    SelectPicture picture(uint16_t sprite) const {
        return {sprite, w, h, int32_t(w / 2), int32_t(h / 2), px};
    }
};

// The fighter generator's figure entries (clear, outline, skin, clothes, belt) in the select row.
uint8_t figureInk(uint32_t ch, uint8_t v) {
    switch (v) {
        case 1: return kSelShade;
        case 2: return kSelSkin;
        case 3: return charMain(ch);
        case 4: return charDark(ch);
        default: return 0;
    }
}

// Copies the figure of `ch` in `pose` from picture rectangle (sx, sy, w, h) to (dx, dy).
void copyFigure(SelCanvas& cv, uint32_t ch, uint32_t pose, int32_t sx, int32_t sy, int32_t w, int32_t h,
                int32_t dx, int32_t dy) {
    const std::vector<uint8_t> fig = fighterPicture(ch, fighterPose(pose));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t fx = sx + x, fy = sy + y;
            if (fx < 0 || fy < 0 || fx >= int32_t(kFigureEdge) || fy >= int32_t(kFigureEdge)) continue;
            const uint8_t v = figureInk(ch, fig[size_t(fy) * kFigureEdge + size_t(fx)]);
            if (v) cv.put(dx + x, dy + y, v);
        }
}

// A grid face: head and shoulders over a lit panel, the name on a band of the character's colour,
// a rim of `rim`. 32 x 24, so that the grid's seven rows fit the screen under the timer.
SelCanvas portraitCanvas(uint32_t ch, uint8_t rim) {
    SelCanvas cv(32, 24);
    cv.fill(0, 0, 32, 24, kSelPanel);
    for (int32_t y = 1; y < 15; ++y)
        for (int32_t x = 1; x < 31; ++x)
            if ((x + y) % 6 < 3) cv.put(x, y, kSelPanelLight);
    const FigureJoints j = fighterJoints(ch, fighterPose(kPoseStand));
    const int32_t top = int32_t(j.head.y) - int32_t(fighterBuild(ch).head) - 2;
    copyFigure(cv, ch, kPoseStand, int32_t(j.head.x) - 15, top, 30, 14, 1, 1);
    cv.fill(1, 15, 31, 23, charMain(ch));
    cv.text(-1, 16, selectCharName(ch), 1, kSelInk, kSelShade);
    cv.frame(0, 0, 32, 24, 1, rim);
    return cv;
}

SelectPicture portrait(uint32_t ch) {
    return portraitCanvas(ch, kSelGold).picture(uint16_t(kSelPortrait + ch));
}

// The candidate of the opponent choice that the cursor is on: the character's grid face at twice
// its size, 64 x 48, in a wider gold rim (the other candidate shows its grid face).
SelectPicture candidatePanel(uint32_t ch) {
    const SelCanvas face = portraitCanvas(ch, kSelGold);
    SelCanvas cv(face.w * 2, face.h * 2);
    for (int32_t y = 0; y < int32_t(cv.h); ++y)
        for (int32_t x = 0; x < int32_t(cv.w); ++x) cv.put(x, y, face.at(x / 2, y / 2));
    cv.frame(0, 0, int32_t(cv.w), int32_t(cv.h), 1, kSelGoldDark);
    return cv.picture(uint16_t(kSelCandidate + ch));
}

// The character's preview on the select screen: its standing figure at one and a half times
// its size, 112 x 144, feet on the last row. Its top stands 176 pixels above its place (y up), so
// that the sides' places, which stand up to 64 pixels apart in y, all keep it in view and clear
// of the plates.
SelectPicture standing(uint32_t ch) {
    constexpr int32_t kW = 112, kH = 144, kFig = int32_t(kFigureEdge) * 3 / 2;
    SelCanvas cv(kW, kH);
    const std::vector<uint8_t> fig = fighterPicture(ch, fighterPose(kPoseStand));
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // Drawn facing left: side 0's picture, turned by its facing, faces the grid.
            const int32_t fx = (kW - 1 - x + (kFig - kW) / 2) * 2 / 3, fy = (y + kFig - kH) * 2 / 3;
            if (fx < 0 || fy < 0 || fx >= int32_t(kFigureEdge) || fy >= int32_t(kFigureEdge)) continue;
            const uint8_t v = figureInk(ch, fig[size_t(fy) * kFigureEdge + size_t(fx)]);
            if (v) cv.put(x, y, v);
        }
    SelectPicture p = cv.picture(uint16_t(kSelStanding + ch));
    p.origin_y = 176;
    return p;
}

// A digit of the select timer: large gold numerals, a clear column on either side.
SelectPicture timerDigit(uint32_t d) {
    SelCanvas cv(16, 18);
    const char text[2] = {char('0' + d), 0};
    cv.text(1, 1, text, 2, kSelGold, kSelShade);
    return cv.picture(uint16_t(kSelDigit + d));
}

// The character standing in its win pose, on a picture 20 rows taller than the figure, which
// stands at its top. The name is not drawn here: the screens that show the figure name the
// character on its name plate.
SelectPicture figure(uint32_t ch) {
    SelCanvas cv(96, 116);
    copyFigure(cv, ch, kPoseWin, 0, 0, 96, 96, 0, 0);
    // Cut to the figure's own rectangle; the origin keeps the figure where it stood.
    int32_t x0 = int32_t(cv.w), y0 = int32_t(cv.h), x1 = 0, y1 = 0;
    for (int32_t y = 0; y < int32_t(cv.h); ++y)
        for (int32_t x = 0; x < int32_t(cv.w); ++x)
            if (cv.at(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
    if (x1 <= x0) return cv.picture(uint16_t(kSelFigure + ch));
    SelCanvas cut(uint32_t(x1 - x0), uint32_t(y1 - y0));
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) cut.put(x - x0, y - y0, cv.at(x, y));
    SelectPicture p = cut.picture(uint16_t(kSelFigure + ch));
    p.origin_x = int32_t(cv.w / 2) - x0;
    p.origin_y = int32_t(cv.h / 2) - y0;
    return p;
}

// The name on a band of the character's colour, as wide as the name: the plates' places keep
// the widest names of five letters inside the view.
SelectPicture namePlate(uint32_t ch) {
    const int32_t w = int32_t(std::strlen(selectCharName(ch))) * 12 + 4;
    SelCanvas cv(uint32_t(w), 20);
    cv.fill(0, 0, w, 20, charMain(ch));
    cv.frame(0, 0, w, 20, 1, kSelShade);
    cv.text(-1, 3, selectCharName(ch), 2, kSelInk, kSelShade);
    // Its place 16 rows below its top (y up): the plates the versus screen puts 24 rows above the
    // screen's foot and 8 below its top both keep inside it.
    SelectPicture p = cv.picture(uint16_t(kSelNamePlate + ch));
    p.origin_y = 16;
    return p;
}

// Super art `art` (0-2) of a character: its name and the art's numeral on a framed panel.
SelectPicture artPanel(uint32_t ch, uint32_t art) {
    static constexpr const char* kArt[3] = {"ART I", "ART II", "ART III"};
    SelCanvas cv(56, 24);
    cv.fill(0, 0, 56, 24, kSelPanel);
    cv.frame(0, 0, 56, 24, 2, charMain(ch));
    cv.text(-1, 3, selectCharName(ch), 1, kSelInk, kSelShade);
    cv.text(-1, 13, kArt[art], 1, kSelGold, kSelShade);
    return cv.picture(uint16_t(kSelArtPanel + 3 * ch + art));
}

// The marker: a rim around a super-art panel, gold or lit.
SelectPicture marker(bool lit) {
    SelCanvas cv(64, 32);
    cv.frame(0, 0, 64, 32, 4, lit ? kSelInk : kSelGold);
    cv.frame(0, 0, 64, 32, 1, lit ? kSelGold : kSelGoldDark);
    return cv.picture(uint16_t(kSelMarker + (lit ? 1 : 0)));
}

// A lever button: a triangle pointing up or down, pressed ones darker.
SelectPicture button(bool down, bool pressed) {
    SelCanvas cv(16, 12);
    for (int32_t y = 0; y < 12; ++y) {
        const int32_t row = down ? 11 - y : y, half = row * 8 / 11;
        for (int32_t x = 8 - half - 1; x <= 8 + half; ++x)
            cv.put(x, y, x == 8 - half - 1 || x == 8 + half || row == 11 ? kSelShade
                                                                          : pressed ? kSelGoldDark : kSelGold);
    }
    return cv.picture(uint16_t(kSelButton + (down ? 2 : 0) + (pressed ? 1 : 0)));
}

// A side's cursor: a rim in the side's colour over the face, with the side's tag.
SelectPicture cursor(uint32_t side) {
    SelCanvas cv(32, 24);
    const uint8_t ink = side ? kSelSide1 : kSelSide0;
    cv.frame(0, 0, 32, 24, 3, ink);
    cv.frame(0, 0, 32, 24, 1, kSelShade);
    cv.fill(0, 0, 15, 10, ink);
    cv.text(2, 2, side ? "2P" : "1P", 1, kSelInk, 0);
    return cv.picture(uint16_t(kSelCursor + side));
}

SelectPicture playerPlate(uint32_t side) {
    SelCanvas cv(56, 14);
    cv.fill(0, 0, 56, 14, side ? kSelSide1 : kSelSide0);
    cv.frame(0, 0, 56, 14, 1, kSelShade);
    cv.text(-1, 3, side ? "PLAYER 2" : "PLAYER 1", 1, kSelInk, kSelShade);
    return cv.picture(uint16_t(kSelPlayerPlate + side));
}

// An arrow of the opponent choice, gold with a dark rim: up beside the upper candidate, down
// beside the lower one, the lever's way to each. Its place is the candidate's middle (the label's
// place is 3 pixels right of it and a row below); it stands clear of the candidate's face at its
// larger size (64 x 48), 6 pixels right of its edge.
SelectPicture choiceArrow(bool down) {
    constexpr int32_t kW = 17, kH = 10, kClear = 32 + 6;
    SelCanvas cv(kW, kH);
    for (int32_t y = 0; y < kH; ++y) {
        const int32_t row = down ? kH - 1 - y : y, half = row * 8 / (kH - 1);
        for (int32_t x = 8 - half; x <= 8 + half; ++x)
            cv.put(x, y, x == 8 - half || x == 8 + half || row == kH - 1 ? kSelShade : kSelGold);
    }
    SelectPicture p = cv.picture(uint16_t(kSelArrow + (down ? 1 : 0)));
    p.origin_x = 3 - kClear;
    p.origin_y = kH / 2 - 1;
    return p;
}

// A grade badge: the grade's letter on a gold plate with a dark rim, standing on the top-right
// corner of its progress face (32 x 24 about its place).
SelectPicture gradeBadge(uint32_t letter) {
    constexpr int32_t kEdge = 11;
    SelCanvas cv(kEdge, kEdge);
    cv.fill(1, 1, kEdge - 1, kEdge - 1,
            uint8_t(letter + 1 == between_screen_data::kGradeLetters ? kSelInk : kSelGold));
    cv.frame(0, 0, kEdge, kEdge, 1, kSelShade);
    const char text[2] = {between_screen_data::kGradeLetterText[letter], 0};
    cv.text(3, 2, text, 1, kSelShade, 0);
    SelectPicture p = cv.picture(uint16_t(kSelGradeBadge + letter));
    p.origin_x = -(16 - kEdge + 2);
    p.origin_y = 12 + 3;
    return p;
}

// A progress marker: a gem in gold (the matches before the last two), in the 1P red (the last
// two) or in the 2P blue (a bonus stage coming), lit along its upper edges.
SelectPicture progressMarker(uint32_t kind) {
    constexpr int32_t kEdge = 13, kMid = kEdge / 2;
    static constexpr uint8_t kFill[3] = {kSelGold, kSelSide0, kSelSide1};
    SelCanvas cv(kEdge, kEdge);
    for (int32_t y = 0; y < kEdge; ++y)
        for (int32_t x = 0; x < kEdge; ++x) {
            const int32_t d = (x > kMid ? x - kMid : kMid - x) + (y > kMid ? y - kMid : kMid - y);
            if (d > kMid) continue;
            cv.put(x, y, d == kMid ? uint8_t(kSelShade) : d == kMid - 1 && y < kMid ? uint8_t(kSelInk) : kFill[kind]);
        }
    return cv.picture(uint16_t(kSelProgressMarker + kind));
}

uint32_t argb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Grid values 20-22 show character 0, entry 23 character 14's variant.
uint16_t byEntry(uint16_t first, uint32_t entry) {
    return uint16_t(first + (entry < kSelectChars ? entry : entry == 23 ? 14 : 0));
}

AnimFrameSpec frameOf(uint16_t sprite, uint8_t wait, uint8_t event = 0) {
    AnimFrameSpec f;
    f.sprite = sprite;
    f.wait = wait;
    f.event = event;
    return f;
}

void addFrame(AnimScript& s, const AnimFrameSpec& f) {
    s.entries.push_back(animFrame(f, 2));
}
void addJump(AnimScript& s, int16_t entry) {
    s.entries.push_back(animCommand(2, 0, 0, entry, 2));
}

// Frames 1-n each holding a still picture, then a hold on the last.
AnimScript stills(uint32_t n, uint16_t (*sprite)(uint32_t f), uint8_t event = 0) {
    AnimScript s;
    s.words = 2;
    for (uint32_t f = 1; f <= n; ++f) addFrame(s, frameOf(sprite(f), event ? 4 : 255, event));
    addJump(s, int16_t(n));
    return s;
}

// Pictures that hold while their piece steps its animation: picture k (0 to n - 1) on frame
// k x kCandidateFrameStep + 1, each followed by a jump back to it.
AnimScript heldStills(uint32_t n, uint16_t (*sprite)(uint32_t k)) {
    AnimScript s;
    s.words = 2;
    for (uint32_t k = 0; k < n; ++k) {
        addFrame(s, frameOf(sprite(k), 255));
        addJump(s, int16_t(k * kCandidateFrameStep + 1));
    }
    return s;
}

// A two-frame cycle of one picture: `event` on the first frame.
AnimScript cycle(uint16_t a, uint16_t b, uint8_t wait, uint8_t event) {
    AnimScript s;
    s.words = 2;
    addFrame(s, frameOf(a, wait, event));
    addFrame(s, frameOf(b, wait));
    addJump(s, 1);
    return s;
}

}  // namespace

const char* selectCharName(uint32_t ch) {
    return characterName(ch);
}

std::array<uint32_t, 64> selectPaletteColours() {
    std::array<uint32_t, 64> c{};
    c[kSelInk] = argb(250, 245, 235);
    c[kSelShade] = argb(20, 16, 24);
    c[kSelPanel] = argb(28, 36, 64);
    c[kSelPanelLight] = argb(48, 62, 104);
    c[kSelGold] = argb(244, 200, 64);
    c[kSelGoldDark] = argb(150, 108, 24);
    c[kSelSkin] = argb(236, 188, 150);
    c[kSelGrey] = argb(128, 128, 128);
    c[kSelSide0] = argb(228, 52, 44);
    c[kSelSide1] = argb(52, 112, 236);
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) {
        c[charMain(ch)] = fighterBuild(ch).colours[2];
        c[charDark(ch)] = fighterBuild(ch).colours[3];
    }
    return c;
}

std::vector<uint8_t> selectPaletteFile() {
    const std::array<uint32_t, 64> colours = selectPaletteColours();
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < colours.size(); ++i) {
        const uint32_t c = colours[i];
        const uint16_t v = i == 0 ? 0
                                  : uint16_t(0x8000 | (c >> 19 & 0x1F) | (c >> 11 & 0x1F) << 5 |
                                             (c >> 3 & 0x1F) << 10);
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

std::vector<SelectPicture> selectPictures() {
    std::vector<SelectPicture> out;
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) out.push_back(portrait(ch));
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) out.push_back(figure(ch));
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) out.push_back(namePlate(ch));
    for (uint32_t ch = 0; ch < kSelectChars; ++ch)
        for (uint32_t art = 0; art < 3; ++art) out.push_back(artPanel(ch, art));
    for (const bool lit : {false, true}) out.push_back(marker(lit));
    for (const bool down : {false, true})
        for (const bool pressed : {false, true}) out.push_back(button(down, pressed));
    for (uint32_t side = 0; side < 2; ++side) out.push_back(cursor(side));
    for (uint32_t side = 0; side < 2; ++side) out.push_back(playerPlate(side));
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) out.push_back(standing(ch));
    for (uint32_t d = 0; d < 10; ++d) out.push_back(timerDigit(d));
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) out.push_back(candidatePanel(ch));
    for (const bool down : {false, true}) out.push_back(choiceArrow(down));
    for (uint32_t k = 0; k < between_screen_data::kGradeLetters; ++k) out.push_back(gradeBadge(k));
    for (uint32_t k = 0; k < 3; ++k) out.push_back(progressMarker(k));
    return out;
}

bool selectColumnScript(uint32_t col, AnimScript* out) {
    constexpr uint8_t kLoop1 = 0x81, kLoop2 = 0x82;
    switch (col) {
        case 0:  // faces' still pictures by face number
            *out = stills(24, [](uint32_t f) { return uint16_t(f <= kSelectChars ? kSelPortrait + f - 1 : 0); });
            return true;
        case 13:  // faces appearing: the loop mark at once
            *out = stills(24, [](uint32_t f) { return uint16_t(f <= kSelectChars ? kSelPortrait + f - 1 : 0); },
                          kLoop1);
            return true;
        case 1:  // name plates by plate entry
            *out = stills(24, [](uint32_t f) { return byEntry(kSelNamePlate, f - 1); });
            return true;
        case 10:  // the large previews by picture entry (23: character 0)
            *out = stills(24, [](uint32_t f) {
                return uint16_t(kSelStanding + (f - 1 < kSelectChars ? f - 1 : 0));
            });
            return true;
        case 3:  // timer digits: 0-9, and again for the second layout
            *out = stills(20, [](uint32_t f) { return uint16_t(kSelDigit + (f - 1) % 10); });
            return true;
        case 16:  // standing figures by picture entry
            *out = stills(24, [](uint32_t f) { return byEntry(kSelFigure, f - 1); });
            return true;
        case 7:  // super-art panels: (character + 20 x side) x 3 + art
            *out = stills(2 * 3 * kSelectChars, [](uint32_t f) {
                return uint16_t(kSelArtPanel + ((f - 1) / 3 % kSelectChars) * 3 + (f - 1) % 3);
            });
            return true;
        case 15:  // player plates: (versus x 2 + side) or side + 2
            *out = stills(4, [](uint32_t f) { return uint16_t(kSelPlayerPlate + (f - 1) % 2); });
            return true;
        case 14: {  // the marker: appearing (loop mark 1), then dropping (loop mark 2); again from 31
            AnimScript s;
            s.words = 2;
            for (const int16_t base : {0, 30}) {
                addFrame(s, frameOf(kSelMarker, 6, kLoop1));
                addFrame(s, frameOf(kSelMarker + 1, 6, kLoop2));
                addJump(s, int16_t(base + 2));
                while (s.entries.size() < uint32_t(base + 30)) addFrame(s, frameOf(kSelMarker, 255));
            }
            *out = s;
            return true;
        }
        case 27:
        case 28:
        case 29:
        case 30: {  // buttons: up, up pressed, down, down pressed; the loop mark on every turn
            const uint16_t sprite = uint16_t(kSelButton + (col - 27));
            *out = cycle(sprite, sprite, 8, kLoop1);
            return true;
        }
        case 31:
            *out = stills(2, [](uint32_t f) { return uint16_t(kSelButton + 2 * (f - 1)); });
            return true;
        case uint32_t(kCandidateColumn):  // the opponent choice's candidates by character
            *out = heldStills(kSelectChars, [](uint32_t k) { return uint16_t(kSelPortrait + k); });
            return true;
        case uint32_t(kCandidateLitColumn):  // and the one the cursor is on
            *out = heldStills(kSelectChars, [](uint32_t k) { return uint16_t(kSelCandidate + k); });
            return true;
        case uint32_t(between_screen_data::kArrowColumn):  // the choice's arrows by item
            *out = stills(2, [](uint32_t f) { return uint16_t(kSelArrow + f - 1); });
            return true;
        case uint32_t(between_screen_data::kFaceColumn):  // progress faces (23: character 14's variant)
            *out = stills(between_screen_data::kFaceFrames, [](uint32_t f) { return byEntry(kSelPortrait, f - 1); });
            return true;
        case uint32_t(between_screen_data::kGradeColumn):  // grade badges by grade
            *out = stills(between_screen_data::kGrades, [](uint32_t f) {
                return uint16_t(kSelGradeBadge + between_screen_data::gradeLetter(f - 1));
            });
            return true;
        case uint32_t(between_screen_data::kMarkerColumn):
        case uint32_t(between_screen_data::kFinalMarkerColumn):
        case uint32_t(between_screen_data::kBonusMarkerColumn): {  // the markers, one gem each
            const uint16_t gem =
                uint16_t(kSelProgressMarker + col - uint32_t(between_screen_data::kMarkerColumn));
            AnimScript s;
            s.words = 2;
            for (int16_t f = 0; f < between_screen_data::kMarkers; ++f) addFrame(s, frameOf(gem, 255));
            addJump(s, between_screen_data::kMarkers);
            *out = s;
            return true;
        }
        default:
            break;
    }
    if (col >= 43 && col <= 54) {  // cursors: frame, deciding flash, decided; then the shadows
        const uint32_t k = col - 43, type = k / 3, phase = k % 3;
        const uint16_t sprite = type < 2 ? uint16_t(kSelCursor + type) : 0;
        *out = phase == 1 ? cycle(sprite, 0, 2, 0) : cycle(sprite, sprite, 30, 0);
        return true;
    }
    return false;
}

}  // namespace datagen
