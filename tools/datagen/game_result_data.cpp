#include "tools/datagen/game_result_data.h"

#include <cstring>

#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

// Text of the 5 x 7 font at `scale` with a shade one step down-right, on a picture just large
// enough, its origin in the middle.
SelectPicture resultText(uint16_t sprite, const char* s, uint32_t scale, uint8_t ink, uint8_t shade) {
    const uint32_t n = uint32_t(std::strlen(s));
    const uint32_t w = n ? n * 6 * scale - scale + 2 * scale : 8, h = 7 * scale + 2 * scale;
    SelectPicture p{sprite, w, h, int32_t(w / 2), int32_t(h / 2), std::vector<uint8_t>(w * h, 0)};
    auto put = [&](uint32_t x, uint32_t y, uint8_t v) {
        if (x < w && y < h) p.pixels[y * w + x] = v;
    };
    for (const uint8_t pass : {shade, ink}) {
        const uint32_t off = pass == ink ? 0 : scale > 1 ? scale / 2 + 1 : 1;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* rows = fontGlyph(s[i]);
            if (!rows) continue;
            for (uint32_t gy = 0; gy < 7; ++gy)
                for (uint32_t gx = 0; gx < 5; ++gx)
                    if (rows[gy] >> (4 - gx) & 1)
                        for (uint32_t y = 0; y < scale; ++y)
                            for (uint32_t x = 0; x < scale; ++x)
                                put(i * 6 * scale + gx * scale + x + off, gy * scale + y + off, pass);
        }
    }
    return p;
}

// A dark panel with a gold rim: the backing of a caption without text.
SelectPicture resultBand(uint16_t sprite, uint32_t w, uint32_t h) {
    SelectPicture p{sprite, w, h, int32_t(w / 2), int32_t(h / 2), std::vector<uint8_t>(w * h, kSelPanel)};
    for (uint32_t x = 0; x < w; ++x) p.pixels[x] = p.pixels[(h - 1) * w + x] = kSelGoldDark;
    return p;
}

// Captions without text are backings: frame 2 the plate under the winner, frames 5 and 6 the
// win count's, frame 8 the score's.
SelectPicture resultCaption(uint16_t sprite, uint32_t frame, const char* text) {
    // The score's label stands beside its small digits, at their size.
    if (*text) return resultText(sprite, text, frame == 1 ? 1 : 2, kSelGold, kSelShade);
    // The translucent backings stay within one 32-row cell: no seam shows through them.
    if (frame == 2) return resultBand(sprite, 160, 20);
    return frame == 8 ? resultBand(sprite, 152, 20) : resultBand(sprite, 104, 32);
}

AnimFrameSpec resultStill(uint16_t sprite) {
    AnimFrameSpec f;
    f.sprite = sprite;
    f.wait = 255;
    return f;
}

// Frames 1-64 of still pictures (frame f shows `sprite(f - 1)`, 0 none), then a hold.
template <typename Sprite>
AnimScript resultStills(Sprite sprite) {
    AnimScript s;
    s.words = 2;
    for (uint32_t f = 1; f <= 64; ++f) s.entries.push_back(animFrame(resultStill(sprite(f - 1)), 2));
    s.entries.push_back(animCommand(2, 0, 0, 64, 2));
    return s;
}

// Character pictures 20-23 are variants: 23 shows character 14's, the others character 0's.
uint16_t resultChar(uint16_t first, uint32_t c) {
    return uint16_t(first + (c < kSelectChars ? c : c == 23 ? 14 : 0));
}

// The character in its standing pose at one and a half times its size. Its origin is 90
// pixels left of its middle and 30 rows below its feet (y runs up the screen): on the pictures'
// places it stands whole above the captions at the bottom, right of the results and the quote.
SelectPicture winnerFigure(uint32_t ch) {
    constexpr uint32_t w = kFigureEdge * 3 / 2, h = kFigureEdge * 3 / 2;
    SelectPicture p{uint16_t(kWinnerFigure + ch), w, h, int32_t(w / 2) - 90, int32_t(h) + 30,
                    std::vector<uint8_t>(w * h, 0)};
    const std::vector<uint8_t> fig = fighterPicture(ch, fighterPose(kPoseStand));
    const uint8_t clothes = uint8_t(kSelCharFirst + 2 * ch), belt = uint8_t(clothes + 1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = fig[(y * 2 / 3) * kFigureEdge + x * 2 / 3];
            p.pixels[y * w + x] = v == 1 ? kSelShade : v == 2 ? kSelSkin : v == 3 ? clothes : v == 4 ? belt : 0;
        }
    return p;
}

// A round lamp of the continue screen's rolling cells at a light level 0-9: dark at 0, a dim
// amber from 3, lit gold from 6 with a white core that grows to 9. The cells beside "PRESS
// START" count their level down through each second of the count or flicker at random levels:
// the lamps pulse with the count and twinkle around it.
SelectPicture rollLamp(uint16_t sprite, uint32_t level) {
    constexpr uint32_t d = 18;
    constexpr int32_t c2 = int32_t(d) - 1;  // twice the centre
    SelectPicture p{sprite, d, d, int32_t(d / 2), int32_t(d / 2), std::vector<uint8_t>(d * d, 0)};
    const uint8_t fill = level >= 6 ? kSelGold : level >= 3 ? kSelGoldDark : kSelShade;
    const int32_t core = level >= 6 ? int32_t(level - 5) * 2 : 0;  // the core's radius, doubled
    for (uint32_t y = 0; y < d; ++y)
        for (uint32_t x = 0; x < d; ++x) {
            const int32_t dx = 2 * int32_t(x) - c2, dy = 2 * int32_t(y) - c2;
            const int32_t r2 = dx * dx + dy * dy;  // four times the squared distance
            if (r2 > 17 * 17) continue;
            uint8_t v = fill;
            if (r2 > 14 * 14) v = kSelGoldDark;  // the rim
            else if (r2 <= core * core) v = kSelInk;
            p.pixels[y * d + x] = v;
        }
    return p;
}

}  // namespace

std::vector<SelectPicture> resultPictures() {
    std::vector<SelectPicture> out;
    for (uint32_t k = 0; k < kResultCaptions; ++k)
        out.push_back(resultCaption(uint16_t(kResultCaption + k), k, kResultCaptionTexts[k]));
    for (uint32_t k = 0; k < kContinueCaptions; ++k)
        if (*kContinueCaptionTexts[k])
            out.push_back(resultText(uint16_t(kContinueCaption + k), kContinueCaptionTexts[k], 2, kSelGold, kSelShade));
    for (uint32_t k = 0; k < kEndCaptions; ++k)
        out.push_back(resultText(uint16_t(kEndCaption + k), kEndCaptionTexts[k], 2, kSelGold, kSelShade));
    for (uint32_t d = 0; d < 10; ++d) {
        const char digit[2] = {char('0' + d), 0};
        SelectPicture count = resultText(uint16_t(kCountDigit + d), digit, 8, kSelInk, kSelShade);
        count.origin_y = int32_t(count.h) + 12;  // its foot 12 rows above its place (y runs up)
        out.push_back(std::move(count));
    }
    for (uint32_t k = 0; k < kRollLamps; ++k) out.push_back(rollLamp(uint16_t(kRollLamp + k), k));
    out.push_back(resultText(kContinueBanner, "CONTINUE?", 4, kSelInk, kSelShade));
    out.push_back(resultText(kGameOverBanner, "GAME OVER", 4, kSelInk, kSelShade));
    for (uint32_t ch = 0; ch < kSelectChars; ++ch) out.push_back(winnerFigure(ch));
    return out;
}

bool resultColumnScript(uint32_t t, uint32_t c, AnimScript* out) {
    if (t == 0 && c == 2) {  // the characters standing, one and a half times their size
        *out = resultStills([](uint32_t b) { return resultChar(kWinnerFigure, b); });
    } else if (t == 0 && c == 4) {
        *out = resultStills([](uint32_t b) { return b < kResultCaptions ? uint16_t(kResultCaption + b) : uint16_t(0); });
    } else if (t == 0 && c == 9) {  // names; from 21 on the same names again (the shadows)
        *out = resultStills([](uint32_t b) { return resultChar(kSelNamePlate, b >= 21 ? b - 21 : b); });
    } else if (t == 0 && c == 83) {
        *out = resultStills([](uint32_t b) { return b < kContinueCaptions ? uint16_t(kContinueCaption + b) : uint16_t(0); });
    } else if (t == 0 && c == 86) {
        *out = resultStills([](uint32_t b) { return b < kEndCaptions ? uint16_t(kEndCaption + b) : uint16_t(0); });
    } else if (t == 0 && (c == 55 || c == 32)) {
        *out = c == 55 ? resultStills([](uint32_t) { return kContinueBanner; })
                       : resultStills([](uint32_t) { return kGameOverBanner; });
    } else if (t == 2 && (c == 84 || c == 85)) {  // digits 0-9 and lamp levels 0-9, 10 as 0
        *out = c == 84 ? resultStills([](uint32_t b) { return uint16_t(kCountDigit + b % 10); })
                       : resultStills([](uint32_t b) { return uint16_t(kRollLamp + b % kRollLamps); });
    } else {
        return false;
    }
    return true;
}

}  // namespace datagen
