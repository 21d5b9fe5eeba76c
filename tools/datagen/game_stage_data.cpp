// The background pictures of the game data file: per stage a tile pack and a picture pack, per
// screen background and per ending a tile pack, the maker logo and the title. Every stage has
// its own hue and shape family and carries its number and layer on each layer, so a wrong stage
// or layer shows at a glance. Tiles are 128 x 128 texels of 16-bit colour (0x1555, one alpha
// bit), zlib-compressed, in the chunk order the loaders read (game/logic/stage/stage_files.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "game/host/game_data_file.h"
#include "game/logic/runtime/character_names.h"
#include "game/logic/stage/ending_places.h"
#include "game/logic/stage/stage_files.h"
#include "tools/datagen/game_ending_data.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr uint32_t kArea = 1024;
constexpr uint32_t kTile = 128;
constexpr uint32_t kClear = 0x00000000u;

uint32_t mix(uint32_t a, uint32_t b, uint32_t t) {  // t of 256 toward b
    uint32_t out = 0xFF000000u;
    for (uint32_t s = 0; s < 24; s += 8) {
        const uint32_t ca = (a >> s) & 0xFF, cb = (b >> s) & 0xFF;
        out |= ((ca * (256 - t) + cb * t) >> 8) << s;
    }
    return out;
}

uint32_t pastel(uint32_t hue, uint32_t level) {
    return mix(packHueColour(hue, level), 0xFFFFFFFFu, 110);
}

// An RGBA picture (0xAARRGGBB, alpha 0 or 255) with the few shapes the backgrounds use.
struct Canvas {
    uint32_t w, h;
    std::vector<uint32_t> px;
    Canvas(uint32_t width, uint32_t height, uint32_t fill) : w(width), h(height), px(size_t(width) * height, fill) {}

    void set(int32_t x, int32_t y, uint32_t c) {
        if (x >= 0 && y >= 0 && uint32_t(x) < w && uint32_t(y) < h) px[size_t(y) * w + x] = c;
    }
    void rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) set(x, y, c);
    }
    void frame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t, uint32_t c) {
        rect(x0, y0, x1, y0 + t, c);
        rect(x0, y1 - t, x1, y1, c);
        rect(x0, y0, x0 + t, y1, c);
        rect(x1 - t, y0, x1, y1, c);
    }
    void disc(int32_t cx, int32_t cy, int32_t r, uint32_t c) {
        for (int32_t y = -r; y <= r; ++y)
            for (int32_t x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r) set(cx + x, cy + y, c);
    }
    // A triangle standing on y = base with its peak at (px, top).
    void peak(int32_t px0, int32_t top, int32_t base, int32_t half, uint32_t c) {
        for (int32_t y = top; y < base; ++y) {
            const int32_t reach = half * (y - top) / std::max(1, base - top);
            rect(px0 - reach, y, px0 + reach + 1, y + 1, c);
        }
    }
    // 5 x 7 glyphs scaled by `scale`, with a dark outline so the text reads on any colour.
    void text(const std::string& s, int32_t x, int32_t y, int32_t scale, uint32_t c) {
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < s.size(); ++i) {
                const uint8_t* rows = fontGlyph(s[i]);
                if (!rows) continue;
                const int32_t gx = x + int32_t(i) * 6 * scale;
                for (int32_t r = 0; r < 7; ++r)
                    for (int32_t col = 0; col < 5; ++col) {
                        if (!((rows[r] >> (4 - col)) & 1)) continue;
                        if (pass == 0) rect(gx + col * scale - 2, y + r * scale - 2, gx + (col + 1) * scale + 2,
                                            y + (r + 1) * scale + 2, 0xFF101010u);
                        else rect(gx + col * scale, y + r * scale, gx + (col + 1) * scale, y + (r + 1) * scale, c);
                    }
            }
    }
    static int32_t textWidth(const std::string& s, int32_t scale) { return int32_t(s.size()) * 6 * scale - scale; }
};

std::string two(uint32_t n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02u", n % 100);
    return b;
}

// ---- Chunks ------------------------------------------------------------------------------------

uint16_t colour1555(uint32_t argb) {
    return uint16_t(packColourValue(argb >> 24 ? argb | 0xFF000000u : 0, 0x1555));
}

std::vector<uint8_t> textureChunk(const Canvas& c, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(w) * h * 2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t v = colour1555(c.px[size_t(y0 + y) * c.w + x0 + x]);
            raw.push_back(uint8_t(v >> 8));
            raw.push_back(uint8_t(v));
        }
    const uint8_t fields[8] = {uint8_t(w / 16), uint8_t(h / 16), 2, 2, 0x15, 0x55, 0, 0};
    return packChunk("pTEX", fields, packCompress(raw, 2));
}

// `count` palettes of 16 colours: a ramp of a hue.
std::vector<uint8_t> paletteChunk(uint32_t hue, uint16_t count) {
    std::vector<uint8_t> raw;
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t i = 0; i < 16; ++i) {
            const uint16_t v = i ? colour1555(packHueColour(hue + 40 * k, 60 + i * 12)) : 0;
            raw.push_back(uint8_t(v >> 8));
            raw.push_back(uint8_t(v));
        }
    const uint8_t fields[8] = {0, 0, 0, 0, 0x15, 0x55, uint8_t(count >> 8), uint8_t(count)};
    return packChunk("pPAL", fields, raw);
}

std::vector<uint8_t> packEnd(std::vector<uint8_t> pack) {
    const uint8_t none[8] = {};
    packAppend(pack, packChunk("pEND", none, {}));
    return pack;
}

// The tiles of an area whose bits are set (most significant first, `bits` tiles from tile
// `firstTile` counted row by row).
void appendTiles(std::vector<uint8_t>& pack, const Canvas& area, uint64_t mask, uint32_t bits, uint32_t firstTile) {
    for (uint32_t i = 0; i < bits; ++i) {
        if (!((mask >> (bits - 1 - i)) & 1)) continue;
        const uint32_t t = firstTile + i;
        packAppend(pack, textureChunk(area, (t % 8) * kTile, (t / 8) * kTile, kTile, kTile));
    }
}

// ---- Stage layers ------------------------------------------------------------------------------

uint32_t stageHue(uint32_t s) {
    return (s * 137 + 20) % 360;
}

// Layer `layer` of a scene with its hue and shape family; `opaque` fills the sky,
// `phase` varies the lamps and accents (animation pictures). Rows from `top` on are drawn.
Canvas sceneLayer(uint32_t hue, uint32_t family, uint32_t layer, bool opaque, uint32_t phase, uint32_t top) {
    Canvas c(kArea, kArea, kClear);
    const int32_t ground = 984;  // 40 above the bottom: where the fighters stand
    if (opaque)
        for (uint32_t y = top; y < kArea; ++y) c.rect(0, int32_t(y), kArea, int32_t(y) + 1, pastel(hue, 110 + (y - top) * 120 / (kArea - top)));
    const uint32_t shape = packHueColour(hue + 180, 150);
    const uint32_t dark = packHueColour(hue, 90);
    const uint32_t accent = packHueColour(hue + 60 + 70 * phase, 255);
    if (layer == 0 || opaque) {
        for (int32_t i = 0; i < 9; ++i) {
            const int32_t x = 40 + i * 120;
            switch (family) {
            case 0: c.peak(x, 640 + (i % 3) * 60, ground, 90, shape); break;
            case 1: c.disc(x, 780 + (i % 2) * 60, 50 + (i % 3) * 12, shape); break;
            case 2: c.rect(x - 30, 620 + (i % 4) * 50, x + 30, ground, shape); break;
            case 3:
                for (int32_t k = 0; k < 6; ++k) c.rect(x - 50 + k * 16, 700 + ((k + i) % 3) * 40, x - 40 + k * 16, ground, shape);
                break;
            default: c.frame(x - 50, 700, x + 50, ground, 10, shape); break;
            }
        }
        for (int32_t i = 0; i < 8; ++i) c.disc(64 + i * 128, 560, 14, accent);  // lamps high in the sky
    }
    if (layer == 1) {
        for (int32_t i = 0; i < 8; ++i) {  // pillars with a lamp
            const int32_t x = 64 + i * 128;
            c.rect(x - 12, 740, x + 12, ground, dark);
            c.rect(x - 30, 728, x + 30, 744, mix(dark, 0xFFFFFFFFu, 60));
            c.disc(x, 716, 10, accent);
        }
        for (int32_t x = 0; x < int32_t(kArea); x += 32)  // the floor: a checker under a bright line
            for (int32_t y = ground; y < int32_t(kArea); y += 20)
                c.rect(x, y, x + 32, y + 20, ((x / 32 + y / 20) & 1) ? packHueColour(hue + 30, 170) : packHueColour(hue + 30, 110));
        c.rect(0, ground - 3, kArea, ground + 1, 0xFFF0F0F0u);
    }
    if (layer == 2) {
        for (int32_t i = 0; i < 4; ++i) {  // near posts at the bottom
            const int32_t x = 100 + i * 260;
            c.rect(x - 12, 880, x + 12, kArea, packHueColour(hue + 200, 70));
            c.rect(x - 40, 872, x + 40, 888, packHueColour(hue + 200, 120));
            c.disc(x, 900, 6, accent);
        }
    }
    return c;
}

// Whether tile `t` (8 x row + column of the area) of a later layer lies next to or on a tile
// that the first, opaque layer of `firstMask` lacks (rows 4-7). The layers scroll at different
// rates, so such a hole may show behind any of the tiles around it; those tiles then carry the
// opaque scenery themselves.
bool nearFirstLayerHole(uint32_t firstMask, uint32_t t) {
    const int32_t row = int32_t(t / 8), column = int32_t(t % 8);
    for (int32_t r = std::max(row - 1, 4); r <= std::min(row + 1, 7); ++r)
        for (int32_t c = std::max(column - 1, 0); c <= std::min(column + 1, 7); ++c)
            if (!((firstMask >> (31 - ((r - 4) * 8 + c))) & 1)) return true;
    return false;
}

// Whether tile `t` of loaded layer `j` of the stage is drawn opaque: every tile of the first
// layer, the tiles of a later one near a hole of the first.
bool stageTileOpaque(const StageGfx& g, uint32_t j, uint32_t t) {
    return j == 0 || nearFirstLayerHole(g.mask[0], t);
}

std::vector<uint8_t> stagePack(uint32_t s) {
    const StageGfx& g = kStageGfx[s];
    std::vector<uint8_t> pack;
    for (uint32_t j = 0; j < g.loaded; ++j) {
        const uint32_t layer = g.first_layer + j;
        const Canvas own = sceneLayer(stageHue(s), s % 5, layer, j == 0, 0, 512);
        if (j == 0) {
            appendTiles(pack, own, g.mask[j], 32, 32);
            continue;
        }
        const Canvas opaque = sceneLayer(stageHue(s), s % 5, layer, true, 0, 512);
        for (uint32_t i = 0; i < 32; ++i) {
            if (!((g.mask[j] >> (31 - i)) & 1)) continue;
            const uint32_t t = 32 + i;
            const Canvas& area = stageTileOpaque(g, j, t) ? opaque : own;
            packAppend(pack, textureChunk(area, (t % 8) * kTile, (t / 8) * kTile, kTile, kTile));
        }
    }
    // Animation pictures: the tile each stands in for, with its lamps and accents changed.
    std::map<uint32_t, Canvas> variants;  // by layer and change
    for (uint32_t k = 0; k < g.extras; ++k) {
        ExtraSource src{};
        if (!stageExtraSource(s, k, &src)) break;
        const uint32_t t = uint32_t(src.tile - 100 - 64 * src.layer);
        const bool opaque = stageTileOpaque(g, src.layer - g.first_layer, t);
        const uint32_t key = src.layer * 32u + src.phase * 2u + (opaque ? 1u : 0u);
        auto at = variants.find(key);
        if (at == variants.end())
            at = variants.emplace(key, sceneLayer(stageHue(s), s % 5, src.layer, opaque, src.phase, 512)).first;
        Canvas tile(kTile, kTile, kClear);
        for (uint32_t y = 0; y < kTile; ++y)
            for (uint32_t x = 0; x < kTile; ++x)
                tile.px[y * kTile + x] = at->second.px[size_t((t / 8) * kTile + y) * kArea + (t % 8) * kTile + x];
        packAppend(pack, textureChunk(tile, 0, 0, kTile, kTile));
    }
    if (s == 7) {  // three panels for the wide palettes
        packAppend(pack, paletteChunk(stageHue(s), 3));
        for (uint32_t i = 0; i < 3; ++i) {
            Canvas panel(256, 256, pastel(stageHue(s) + 120 * i, 200));
            panel.frame(0, 0, 256, 256, 8, packHueColour(stageHue(s), 80));
            panel.text("PANEL " + std::to_string(i), 40, 110, 5, 0xFFFFFFFFu);
            packAppend(pack, textureChunk(panel, 0, 0, 256, 256));
        }
    }
    return packEnd(pack);
}

std::vector<uint8_t> picturePack(uint32_t s) {
    std::vector<uint8_t> pack;
    packAppend(pack, paletteChunk(stageHue(s), 1));
    for (uint32_t i = 0; i < 3; ++i) {
        Canvas panel(128, 256, pastel(stageHue(s) + 30 * i, 180));
        panel.frame(0, 0, 128, 224, 4, packHueColour(stageHue(s), 90));
        panel.text("S" + two(s), 28, 70, 4, 0xFFFFFFFFu);
        panel.text("P" + std::to_string(i), 40, 130, 4, 0xFFFFFFFFu);
        packAppend(pack, textureChunk(panel, 0, 0, 128, 256));
    }
    return packEnd(pack);
}

std::vector<uint8_t> screenPack(uint32_t screen) {
    const ScreenGfx& g = kScreenGfx[screen];
    const uint32_t hue = (screen * 53 + 200) % 360;
    Canvas c(kArea, kArea, kClear);
    for (uint32_t y = 768; y < kArea; ++y) c.rect(0, int32_t(y), kArea, int32_t(y) + 1, pastel(hue, 100 + (y - 768) / 2));
    for (int32_t x = 0; x < int32_t(kArea); x += 64) c.rect(x, 768, x + 4, kArea, packHueColour(hue + 180, 140));
    std::vector<uint8_t> pack;
    appendTiles(pack, c, g.mask, 32, 32);
    return packEnd(pack);
}

// The character's figure, `scale` pixels a dot, its feet at (x, foot), in the character's
// clothes colour.
void endingFigure(Canvas& c, uint32_t ch, uint32_t pose, int32_t x, int32_t foot, int32_t scale) {
    const std::vector<uint8_t> figure = fighterPicture(ch, fighterPose(pose));
    const uint32_t clothes = packHueColour((ch * 47 + 10) % 360, 200);
    const uint32_t shade[5] = {0, 0xFFF8E8D0u, 0xFFE8B890u, clothes, mix(clothes, 0xFF000000u, 120)};
    const int32_t top = foot - int32_t(kFigureEdge) * scale;
    for (uint32_t y = 0; y < kFigureEdge; ++y)
        for (uint32_t fx = 0; fx < kFigureEdge; ++fx) {
            const uint8_t v = figure[y * kFigureEdge + fx];
            if (!v) continue;
            c.rect(x + int32_t(fx) * scale, top + int32_t(y) * scale, x + int32_t(fx + 1) * scale,
                   top + int32_t(y + 1) * scale, shade[v < 5 ? v : 4]);
        }
}

uint32_t endHash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
}
// `c` lighter (t > 0) or darker (t < 0) by |t| of 256.
uint32_t shade(uint32_t c, int32_t t) {
    return t >= 0 ? mix(c, 0xFFF0F0E8u, uint32_t(std::min(t, 255))) : mix(c, 0xFF000000u, uint32_t(std::min(-t, 255)));
}

// The light of a scene: the sky's top and horizon, the sun's or moon's colour, and how the
// land is lit.
struct EndLight {
    uint32_t top, horizon, orb;
    int32_t land;  // the land's shade: darker at dusk and by night
    bool night;
};
EndLight endLight(EndingSky sky) {
    switch (sky) {
        case EndingSky::kDawn: return {rgb(60, 70, 150), rgb(248, 176, 128), rgb(250, 220, 150), -40, false};
        case EndingSky::kDay: return {rgb(56, 128, 224), rgb(196, 226, 240), rgb(250, 244, 200), 0, false};
        case EndingSky::kDusk: return {rgb(80, 44, 120), rgb(240, 128, 64), rgb(248, 160, 72), -70, false};
        default: return {rgb(8, 14, 44), rgb(44, 48, 104), rgb(232, 232, 208), -130, true};
    }
}

// One window's painting, 384 x 224 from (x0, y0): its sky, sun or moon, clouds or stars, the
// place's far land, the ground, and the character standing on it in the scene's pose. The band
// between the letterbox bars (rows 32-175) holds all of it.
void endingScenePaint(Canvas& c, uint32_t e, const EndingSceneLook& look, int32_t x0, int32_t y0, uint32_t seed) {
    constexpr int32_t kW = 384, kH = 224, kHorizon = 122, kFoot = 168;
    const EndLight light = endLight(look.sky);
    auto put = [&](int32_t x, int32_t y, uint32_t col) {
        if (x >= 0 && x < kW && y >= 0 && y < kH) c.set(x0 + x, y0 + y, col);
    };
    auto fill = [&](int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint32_t col) {
        for (int32_t y = ya; y < yb; ++y)
            for (int32_t x = xa; x < xb; ++x) put(x, y, col);
    };
    auto discAt = [&](int32_t cx, int32_t cy, int32_t r, uint32_t col) {
        for (int32_t y = -r; y <= r; ++y)
            for (int32_t x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r) put(cx + x, cy + y, col);
    };
    // The sky: from its top colour down to the horizon's, a little grain so the bands blend.
    for (int32_t y = 0; y < kHorizon + 8; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const int32_t t = std::clamp((y - 24) * 256 / (kHorizon - 24), 0, 255);
            const int32_t grain = int32_t(endHash(x, y, seed) % 13) - 6;
            put(x, y, mix(light.top, light.horizon, uint32_t(std::clamp(t + grain, 0, 255))));
        }
    // The sun with its glow, low at dawn and dusk; by night a crescent moon and stars.
    const int32_t ox = 60 + int32_t(seed * 97 % 240), oy = look.sky == EndingSky::kDay ? 56 : look.sky == EndingSky::kNight ? 60 : 98;
    if (light.night) {
        for (int32_t k = 0; k < 70; ++k) {
            const int32_t sx = int32_t(endHash(k, 1, seed) % kW), sy = 34 + int32_t(endHash(k, 2, seed) % 80);
            const uint32_t star = shade(rgb(200, 210, 240), int32_t(endHash(k, 3, seed) % 60));
            put(sx, sy, star);
            if (k % 7 == 0) put(sx + 1, sy, star), put(sx - 1, sy, star), put(sx, sy + 1, star), put(sx, sy - 1, star);
        }
        discAt(ox, oy, 13, light.orb);
        discAt(ox + 6, oy - 3, 11, mix(light.top, light.horizon, 60));
    } else {
        for (int32_t r = 24; r > 14; r -= 3) discAt(ox, oy, r, mix(mix(light.top, light.horizon, 160), light.orb, uint32_t(170 - (r - 14) * 12)));
        discAt(ox, oy, 14, light.orb);
        // Clouds: rows of overlapping puffs, lit from below at dawn and dusk.
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t cx = int32_t(endHash(k, 5, seed) % kW), cy = 44 + int32_t(endHash(k, 6, seed) % 40);
            const uint32_t cloud = mix(light.horizon, 0xFFF0F0F0u, look.sky == EndingSky::kDay ? 170 : 90);
            for (int32_t p = 0; p < 5; ++p) discAt(cx + p * 11 - 22, cy - (p % 2) * 4, 7 + (p % 3) * 2, cloud);
            for (int32_t x = cx - 28; x < cx + 28; ++x) put(x, cy + 7, shade(cloud, -30));
        }
    }
    // The far land of the place.
    const uint32_t far = shade(mix(light.horizon, light.top, 110), light.land / 2 - 20);
    const uint32_t nearLand = shade(mix(far, 0xFF203020u, 90), light.land / 2);
    switch (look.place) {
        case EndingPlace::kMountains:
            for (int32_t ridge = 0; ridge < 3; ++ridge) {
                const uint32_t rock = shade(mix(far, 0xFF304050u, uint32_t(60 + 70 * ridge)), -15 * ridge);
                for (int32_t k = -1; k < 6; ++k) {
                    const int32_t px = k * 80 + int32_t(endHash(k, 10 + ridge, seed) % 60) + ridge * 30;
                    const int32_t top = 58 + ridge * 16 + int32_t(endHash(k, 20 + ridge, seed) % 24);
                    for (int32_t y = top; y < kHorizon + 6; ++y) {
                        const int32_t reach = (y - top) * (70 - ridge * 10) / 60;
                        for (int32_t x = px - reach; x <= px + reach; ++x) {
                            const bool snow = ridge == 0 && y < top + 12 && !light.night;
                            const bool lit = x < px;  // the side toward the light
                            put(x, y, snow ? rgb(236, 240, 248) : shade(rock, lit ? 18 : -18));
                        }
                    }
                }
            }
            break;
        case EndingPlace::kCity:
            for (int32_t row = 0; row < 2; ++row) {
                const uint32_t wall = shade(mix(far, 0xFF303040u, uint32_t(90 + 80 * row)), light.land / 3);
                for (int32_t x = -10; x < kW; ) {
                    const int32_t bw = 18 + int32_t(endHash(x, 30 + row, seed) % 26);
                    const int32_t top = 60 + row * 20 + int32_t(endHash(x, 40 + row, seed) % 40);
                    fill(x, top, x + bw - 2, kHorizon + 6, wall);
                    fill(x, top, x + 2, kHorizon + 6, shade(wall, 20));
                    for (int32_t wy = top + 5; wy < kHorizon; wy += 7)
                        for (int32_t wx = x + 4; wx < x + bw - 5; wx += 6) {
                            const bool on = light.land < -50 ? endHash(wx, wy, seed) % 3 != 0 : false;
                            fill(wx, wy, wx + 3, wy + 3, on ? rgb(250, 214, 110) : shade(wall, -30));
                        }
                    x += bw;
                }
            }
            break;
        case EndingPlace::kSea:
            for (int32_t y = kHorizon - 16; y < kHorizon + 16; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const uint32_t water = shade(mix(light.top, rgb(20, 80, 140), 150), light.land / 2 + (y - kHorizon) * 2);
                    const bool wave = (x + y * 7 + int32_t(endHash(y, 50, seed) % 40)) % 37 < 4;
                    const bool glint = std::abs(x - ox) < 10 - (y - kHorizon + 16) / 5 && (y + x / 3) % 3 == 0;
                    put(x, y, glint ? light.orb : wave ? shade(water, 40) : water);
                }
            // A lighthouse on a far cape.
            fill(300, kHorizon - 30, 340, kHorizon - 16, nearLand);
            fill(316, kHorizon - 62, 326, kHorizon - 30, rgb(226, 222, 210));
            for (int32_t y = kHorizon - 56; y < kHorizon - 30; y += 10) fill(316, y, 326, y + 4, rgb(200, 56, 48));
            fill(314, kHorizon - 68, 328, kHorizon - 62, light.night ? rgb(255, 230, 120) : rgb(90, 80, 70));
            break;
        case EndingPlace::kForest:
            for (int32_t row = 0; row < 3; ++row) {
                const uint32_t leaf = shade(mix(far, rgb(30, 90, 40), uint32_t(110 + 60 * row)), light.land / 2 - 12 * row);
                for (int32_t k = 0; k < 22; ++k) {
                    const int32_t tx = k * 19 - 10 + int32_t(endHash(k, 60 + row, seed) % 12);
                    const int32_t top = 70 + row * 14 + int32_t(endHash(k, 70 + row, seed) % 18);
                    for (int32_t y = top; y < kHorizon + 8; ++y) {
                        const int32_t reach = (y - top) / 3 + 1;
                        for (int32_t x = tx - reach; x <= tx + reach; ++x) put(x, y, shade(leaf, x < tx ? 14 : -10));
                    }
                }
            }
            break;
        default: {  // a hill with a temple: stacked roofs and a gate
            for (int32_t y = 92; y < kHorizon + 8; ++y) {
                const int32_t reach = (y - 92) * 6;
                for (int32_t x = 190 - reach; x <= 190 + reach; ++x) put(x, y, shade(nearLand, 10));
            }
            const uint32_t roof = shade(rgb(70, 60, 70), light.land / 3), wall = shade(rgb(190, 70, 50), light.land / 2);
            for (int32_t floor = 0; floor < 3; ++floor) {
                const int32_t yb = 100 - floor * 16, half = 34 - floor * 8;
                fill(190 - half + 8, yb - 10, 190 + half - 8, yb, wall);
                for (int32_t y = 0; y < 6; ++y) fill(190 - half - (6 - y), yb - 16 + y, 190 + half + (6 - y), yb - 15 + y, roof);
            }
            fill(188, 38, 192, 52, roof);
            fill(40, 96, 46, kHorizon + 8, wall);  // the gate
            fill(84, 96, 90, kHorizon + 8, wall);
            fill(32, 92, 98, 97, roof);
            fill(38, 101, 92, 104, wall);
            break;
        }
    }
    // The ground: the place's own, shaded toward the viewer, with grain and lines that run away.
    uint32_t ground = rgb(96, 150, 70);
    if (look.place == EndingPlace::kCity) ground = rgb(120, 116, 120);
    if (look.place == EndingPlace::kSea) ground = rgb(222, 196, 140);
    if (look.place == EndingPlace::kForest) ground = rgb(80, 118, 60);
    if (look.place == EndingPlace::kTemple) ground = rgb(176, 164, 140);
    const int32_t groundTop = look.place == EndingPlace::kSea ? kHorizon + 16 : kHorizon + 4;
    for (int32_t y = groundTop; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            int32_t t = light.land - 24 + (y - groundTop) / 2 + int32_t(endHash(x, y, seed + 7) % 17) - 8;
            const int32_t rel = (x - kW / 2) * 32 / std::max(1, y - kHorizon + 8);
            if (look.place == EndingPlace::kCity && std::abs(rel) < 1 && (y / 6) % 2) t += 90;   // the road's middle line
            if (look.place == EndingPlace::kTemple && (rel % 8 == 0 || (y - groundTop) % 12 == 0)) t -= 40;  // the paving
            if ((look.place == EndingPlace::kMountains || look.place == EndingPlace::kForest) && endHash(x, y, seed) % 23 == 0) t -= 50;
            put(x, y, shade(ground, t > 0 ? t / 3 : t));
        }
    // The character, a shadow at its feet.
    for (int32_t y = -4; y <= 4; ++y)
        for (int32_t x = -36; x <= 36; ++x)
            if (x * x * 25 + y * y * 36 * 36 <= 36 * 36 * 25) put(230 + 48 + x, kFoot + y, shade(ground, -90 + light.land / 2));
    endingFigure(c, e, look.pose, x0 + 230, y0 + kFoot + 2, 1);
}

// The sky above a painted scene, `rows` rows of it, for a view that climbs from the scene up
// into its sky: the scene's top colour deepening upward, with clouds by day and stars by night.
void endingSkyAbove(Canvas& c, const EndingSceneLook& look, int32_t x0, int32_t y0, int32_t rows, uint32_t seed) {
    constexpr int32_t kW = 384;
    const EndLight light = endLight(look.sky);
    for (int32_t y = -rows; y < 24; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // Coarser grain than the scene's own sky: the climb shows rows of sky alone.
            const int32_t grain = int32_t(endHash(x, y + 4096, seed) % 33) - 16;
            c.set(x0 + x, y0 + y, shade(light.top, std::min(0, y) * 80 / rows + grain));
        }
    for (int32_t k = 0; k < 9; ++k) {
        const int32_t cx = x0 + int32_t(endHash(k, 7, seed) % kW), cy = y0 - 12 - int32_t(endHash(k, 8, seed) % uint32_t(rows - 24));
        if (light.night) {
            for (int32_t j = 0; j < 8; ++j)
                c.set(cx + int32_t(endHash(j, k, seed) % 60) - 30, cy + int32_t(endHash(j, k + 9, seed) % 30) - 15, shade(rgb(200, 210, 240), int32_t(endHash(j, 3, seed) % 60)));
            continue;
        }
        const uint32_t cloud = mix(light.horizon, 0xFFF0F0F0u, look.sky == EndingSky::kDay ? 170 : 90);
        for (int32_t p = 0; p < 5; ++p) c.disc(cx + p * 11 - 22, cy - (p % 2) * 4, 7 + (p % 3) * 2, cloud);
        c.rect(cx - 28, cy + 7, cx + 28, cy + 8, shade(cloud, -30));
    }
}

// Each scene's view of the ending's picture (its window; ending 0 places its own) painted as the
// scene: its place, its light and the character in a pose of its own; a view that several scenes
// show is painted for the first of them. The later layers carry a second figure standing nearer
// by, in their windows.
void endingScenes(Canvas& c, uint32_t e, uint32_t layer) {
    for (uint32_t k = 0; k < kEndingSceneCounts[e]; ++k) {
        if (layer == 0) {
            // The first layer: where the scene's view starts.
            const EndingView v = endingSceneOrigin(e, k);
            bool first = true;
            for (uint32_t j = 0; j < k; ++j) {
                const EndingView o = endingSceneOrigin(e, j);
                if (o.left == v.left && o.top == v.top) first = false;
            }
            if (!first) continue;
            const EndingSceneLook look = endingSceneLook(e, k);
            endingScenePaint(c, e, look, v.left, v.top, e * 16 + k);
            if (e == 0 && k == 4) endingSkyAbove(c, look, v.left, v.top, kEnding0ClimbRows, e * 16 + k);
            continue;
        }
        const EndingWindow w = endingSceneWindow(e, k, layer);
        bool first = true;
        for (uint32_t j = 0; j < k; ++j) {
            const EndingWindow o = endingSceneWindow(e, j, layer);
            if (o.col == w.col && o.row == w.row) first = false;
        }
        if (!first) continue;
        const EndingSceneLook look = endingSceneLook(e, k);
        endingFigure(c, (e + 7 * layer) % 20, look.pose, endingWindowLeft(w) + 40, endingWindowTop(w) + 170, 1);
    }
}

// A change of a painted tile, for the tiles an ending animates: the light glints on it in
// places of its own for each change, over what the tile shows (never over its clear texels), so
// that stepping through the changes makes the scene sparkle.
Canvas endingTileChange(const Canvas& area, uint32_t e, const ExtraSource& src) {
    const uint32_t t = uint32_t(src.tile - 100 - 64 * src.layer);
    const int32_t left = int32_t((t % 8) * kTile), top = int32_t((t / 8) * kTile);
    Canvas tile(kTile, kTile, kClear);
    for (uint32_t y = 0; y < kTile; ++y)
        for (uint32_t x = 0; x < kTile; ++x)
            tile.px[y * kTile + x] = area.px[size_t(top + int32_t(y)) * area.w + size_t(left + int32_t(x))];
    const uint32_t seed = e * 977u + uint32_t(src.tile) * 31u + src.phase;
    for (uint32_t k = 0; k < 5; ++k) {
        const int32_t gx = 3 + int32_t(endHash(int32_t(k), 1, seed) % (kTile - 6));
        const int32_t gy = 3 + int32_t(endHash(int32_t(k), 2, seed) % (kTile - 6));
        if (!(tile.px[size_t(gy) * kTile + size_t(gx)] >> 24)) continue;
        const int32_t reach = 1 + int32_t(endHash(int32_t(k), 3, seed) % 3);
        const uint32_t glint = mix(tile.px[size_t(gy) * kTile + size_t(gx)], rgb(255, 240, 190), 200);
        for (int32_t d = -reach; d <= reach; ++d) {
            for (const auto& [px, py] : {std::pair{gx + d, gy}, std::pair{gx, gy + d}})
                if (px >= 0 && py >= 0 && px < int32_t(kTile) && py < int32_t(kTile) && (tile.px[size_t(py) * kTile + size_t(px)] >> 24))
                    tile.set(px, py, d == 0 ? rgb(255, 246, 214) : glint);
        }
    }
    return tile;
}

// An ending's pictures in the order its pack holds them: the tiles of each layer, the
// animation tiles, then (endings 14 and 19) the pictures.
struct EndingTextures {
    std::vector<Canvas> layers, extras, pictures;
};

EndingTextures endingTextures(uint32_t e) {
    const EndingGfx& g = kEndingGfx[e];
    const uint32_t hue = (e * 71 + 330) % 360;
    EndingTextures out;
    std::vector<Canvas> painted;
    for (uint32_t n = 0; n < g.layers; ++n) {
        Canvas last = sceneLayer(hue, e % 5, n, n == 0, 0, 0);
        endingScenes(last, e, n);
        const uint64_t mask = uint64_t(g.mask[n][0]) << 32 | g.mask[n][1];
        for (uint32_t i = 0; i < 64; ++i) {
            if (!((mask >> (63 - i)) & 1)) continue;
            Canvas tile(kTile, kTile, kClear);
            for (uint32_t y = 0; y < kTile; ++y)
                for (uint32_t x = 0; x < kTile; ++x)
                    tile.px[y * kTile + x] = last.px[size_t((i / 8) * kTile + y) * last.w + (i % 8) * kTile + x];
            out.layers.push_back(std::move(tile));
        }
        painted.push_back(std::move(last));
    }
    for (uint32_t k = 0; k < g.extras; ++k) {
        ExtraSource src{};
        if (!endingExtraSource(e, k, &src) || src.layer >= painted.size())
            throw std::runtime_error("ending " + std::to_string(e) + " animation tile " + std::to_string(k) + " stands in for no tile");
        out.extras.push_back(endingTileChange(painted[src.layer], e, src));
    }
    const uint32_t pictures = e == 14 ? 24 : e == 19 ? 1 : 0;
    for (uint32_t k = 0; k < pictures; ++k) {
        if (e == 14) {
            ExtraSource src{};
            endingExtraSource(e, 1000 + k, &src);
            out.pictures.push_back(endingTileChange(painted[0], e, src));
            continue;
        }
        // The rippling picture: a sunset over the sea with a tower, all in the texture's
        // upper rows (the strips show rows 0-47), so its lines bend with the ripple.
        Canvas tile(kTile, kTile, pastel(hue + 180, 120 + 5 * k));
        for (int32_t y = 0; y < int32_t(kTile); ++y)
            tile.rect(0, y, int32_t(kTile), y + 1,
                      y < 20 ? mix(0xFFF8A040u, 0xFFD04070u, uint32_t(y * 12)) : mix(0xFF3060B0u, 0xFF102040u, uint32_t(std::min(255, (y - 20) * 6))));
        tile.disc(52, 16, 9, 0xFFFFE080u);
        tile.rect(0, 20, int32_t(kTile), int32_t(kTile), 0xFF204C90u);
        for (int32_t y = 22; y < 48; y += 3) tile.rect(6 + (y * 7) % 20, y, 122 - (y * 5) % 18, y + 1, 0xFF70A0E0u);
        tile.rect(44, 20, 60, 22, 0xFFFFE080u);
        tile.rect(92, 2, 100, 40, 0xFFF0F0F0u);
        tile.rect(92, 8, 100, 12, 0xFFE03030u);
        tile.rect(92, 20, 100, 24, 0xFFE03030u);
        out.pictures.push_back(std::move(tile));
    }
    return out;
}

std::vector<uint8_t> endingPack(uint32_t e) {
    const EndingTextures t = endingTextures(e);
    std::vector<uint8_t> pack;
    for (const Canvas& c : t.layers) packAppend(pack, textureChunk(c, 0, 0, kTile, kTile));
    for (const Canvas& c : t.extras) packAppend(pack, textureChunk(c, 0, 0, kTile, kTile));
    if (!t.pictures.empty()) {
        packAppend(pack, paletteChunk((e * 71 + 330) % 360, 1));
        for (const Canvas& c : t.pictures) packAppend(pack, textureChunk(c, 0, 0, kTile, kTile));
    }
    return packEnd(pack);
}

// The title: "ARENA" on a night sky in the top left 384 x 192 texels of a 512 x 256 texture.
// The sky ends at texel row 176 (screen row 170, the picture being drawn 6 rows up): the
// rows below stay clear for the coin message (text row 22) and the notice lines.
constexpr int32_t kTitleSkyRows = 176;
std::vector<uint8_t> titlePack() {
    Canvas c(512, 256, kClear);
    for (int32_t y = 0; y < kTitleSkyRows; ++y)
        c.rect(0, y, 385, y + 1, mix(0xFF081040u, 0xFF6030A0u, uint32_t(y * 256 / kTitleSkyRows)));
    for (int32_t i = 0; i < 40; ++i) c.set((i * 97) % 384, (i * 53) % 120, 0xFFFFFFFFu);
    c.frame(6, 6, 379, kTitleSkyRows - 5, 4, 0xFFF0C040u);
    c.text("ARENA", (385 - Canvas::textWidth("ARENA", 10)) / 2, 50, 10, 0xFFF8D040u);
    c.rect(60, 140, 325, 146, 0xFFF0C040u);
    std::vector<uint8_t> pack;
    packAppend(pack, textureChunk(c, 0, 0, 512, 256));
    return packEnd(pack);
}

// The maker logo: a ring and the maker's name on a 256 x 128 texture, with its palette.
std::vector<uint8_t> logoPack() {
    Canvas c(256, 128, kClear);
    c.disc(40, 64, 34, 0xFF2060E0u);
    c.disc(40, 64, 22, kClear);
    c.text("ARENA", 88, 36, 5, 0xFFFFFFFFu);
    c.text("GAMES", 100, 82, 3, 0xFF80C0FFu);
    std::vector<uint8_t> pack;
    packAppend(pack, paletteChunk(220, 1));
    packAppend(pack, textureChunk(c, 0, 0, 256, 128));
    return packEnd(pack);
}


// The opening's 91 pictures (256 x 256 each, textures 1-91 in chunk order): groups of pictures
// that the grids place side by side (or two over two) carry one word across the group on a
// gradient of the group's hue; pictures outside a group carry the game's name and their number.
struct OpeningGroup {
    uint8_t first, count;
    bool square;  // two over two: the first two on top
    const char* word;
    const char* second;  // the bottom word of a square group
};

// Groups that some shots show mirrored (the pair swapped with each cell mirrored, flipped upside
// down or turned about): they carry a symmetric emblem instead of a word, so that no shot shows
// writing mirrored.
constexpr OpeningGroup kOpeningEmblems[] = {
    {50, 2, false, nullptr, nullptr}, {52, 2, false, nullptr, nullptr}, {60, 2, false, nullptr, nullptr},
    {69, 2, false, nullptr, nullptr}, {83, 2, false, nullptr, nullptr},
};

constexpr OpeningGroup kOpeningGroups[] = {
    {1, 2, false, "ARENA", nullptr},    {3, 2, false, "NIGHT", nullptr},   {5, 2, false, "CLASH", nullptr},
    {7, 3, false, "THE CITY", nullptr}, {10, 3, false, "WAKES UP", nullptr}, {13, 3, false, "ONE STAGE", nullptr},
    {18, 2, false, "READY", nullptr},   {20, 2, false, "RISE UP", nullptr}, {22, 2, false, "STEEL", nullptr},
    {24, 2, false, "FIRE", nullptr},    {26, 4, true, "HIGHER", "AND UP"}, {30, 4, true, "DOWN", "TO EARTH"},
    {34, 2, false, "POWER", nullptr},   {36, 2, false, "ONE", nullptr},     {38, 2, false, "TWO", nullptr},
    {40, 2, false, "THREE", nullptr},   {42, 2, false, "FOUR", nullptr},    {44, 2, false, "FIVE", nullptr},
    {46, 2, false, "SIX", nullptr},     {48, 2, false, "ARENA", nullptr},   {54, 2, false, "GLORY", nullptr},
    {63, 2, false, "CROWD", nullptr},   {65, 2, false, "FLASH", nullptr},   {67, 2, false, "BRAVE", nullptr},
    {71, 2, false, "GUARD", nullptr},   {73, 2, false, "STRIKE", nullptr},  {75, 2, false, "COMBO", nullptr},
    {77, 2, false, "FOCUS", nullptr},   {79, 2, false, "DRIVE", nullptr},   {81, 2, false, "SPIRIT", nullptr},
    {85, 2, false, "VICTORY", nullptr}, {87, 2, false, "ARENA", nullptr},   {89, 2, false, "BEGIN", nullptr},
};

// A picture group's canvas: its word centred, stripes and stars on the group's gradient.
Canvas openingGroupCanvas(uint32_t w, uint32_t h, uint32_t hue, const std::string& top, const std::string& bottom) {
    Canvas c(w, h, 0xFF000000u);
    for (uint32_t y = 0; y < h; ++y)
        c.rect(0, int32_t(y), int32_t(w), int32_t(y + 1), mix(packHueColour(hue, 60), packHueColour(hue + 40, 200), y * 256 / h));
    for (uint32_t i = 0; i < w / 8; ++i) c.set(int32_t((i * 131) % w), int32_t((i * 71) % h), 0xFFFFFFFFu);
    for (int32_t x = -int32_t(h); x < int32_t(w); x += 64) {
        for (int32_t t = 0; t < int32_t(h); ++t) c.rect(x + t, t, x + t + 6, t + 1, mix(packHueColour(hue, 120), 0xFFFFFFFFu, 60));
    }
    auto word = [&](const std::string& s, int32_t cy) {
        int32_t scale = 12;
        while (scale > 2 && Canvas::textWidth(s, scale) > int32_t(w) - 32) --scale;
        c.text(s, (int32_t(w) - Canvas::textWidth(s, scale)) / 2, cy - 7 * scale / 2, scale, 0xFFFFF0A0u);
    };
    if (bottom.empty()) {
        word(top, int32_t(h) / 2);
    } else {
        word(top, int32_t(h) / 4);
        word(bottom, 3 * int32_t(h) / 4);
    }
    c.frame(0, 0, int32_t(w), int32_t(h), 3, 0xFFF0C040u);
    return c;
}

// An emblem group's canvas: rings and a bar about the centre, the same from both sides and from
// above and below.
Canvas openingEmblemCanvas(uint32_t w, uint32_t h, uint32_t hue) {
    Canvas c = openingGroupCanvas(w, h, hue, "", "");
    const int32_t cx = int32_t(w) / 2, cy = int32_t(h) / 2;
    c.disc(cx, cy, 100, 0xFFFFF0A0u);
    c.disc(cx, cy, 84, packHueColour(hue, 60));
    c.disc(cx, cy, 52, 0xFFFFF0A0u);
    c.disc(cx, cy, 36, packHueColour(hue + 40, 200));
    c.rect(cx - 200, cy - 6, cx + 200, cy + 6, 0xFFFFF0A0u);
    return c;
}

std::vector<uint8_t> openingPack() {
    std::vector<std::vector<uint8_t>> chunks(92);
    for (const OpeningGroup& g : kOpeningEmblems) {
        const Canvas c = openingEmblemCanvas(256 * g.count, 256, g.first * 37u);
        for (uint32_t k = 0; k < g.count; ++k) chunks[g.first + k] = textureChunk(c, 256 * k, 0, 256, 256);
    }
    for (const OpeningGroup& g : kOpeningGroups) {
        const uint32_t hue = g.first * 37u;
        if (g.square) {
            const Canvas c = openingGroupCanvas(512, 512, hue, g.word, g.second);
            // Cells (1,1), (2,1) above (1,0), (2,0): the first two pictures are the top half.
            chunks[g.first] = textureChunk(c, 0, 0, 256, 256);
            chunks[g.first + 1] = textureChunk(c, 256, 0, 256, 256);
            chunks[g.first + 2] = textureChunk(c, 0, 256, 256, 256);
            chunks[g.first + 3] = textureChunk(c, 256, 256, 256, 256);
            continue;
        }
        const Canvas c = openingGroupCanvas(256 * g.count, 256, hue, g.word, "");
        for (uint32_t k = 0; k < g.count; ++k) chunks[g.first + k] = textureChunk(c, 256 * k, 0, 256, 256);
    }
    std::vector<uint8_t> pack;
    for (uint32_t n = 1; n <= 91; ++n) {
        if (chunks[n].empty()) chunks[n] = textureChunk(openingGroupCanvas(256, 256, n * 37u, "ARENA", two(n)), 0, 0, 256, 256);
        packAppend(pack, chunks[n]);
    }
    return packEnd(pack);
}
}  // namespace

std::vector<uint32_t> endingSceneView(uint32_t ending, uint32_t scene) {
    const uint32_t e = ending % stage_file::kEndings;
    Canvas last = sceneLayer((e * 71 + 330) % 360, e % 5, 0, true, 0, 0);
    endingScenes(last, e, 0);
    const EndingView v = endingSceneOrigin(e, scene);
    const int32_t x0 = v.left, y0 = v.top;
    std::vector<uint32_t> out(size_t(384) * 224, 0);
    for (int32_t y = 0; y < 224; ++y)
        for (int32_t x = 0; x < 384; ++x)
            if (x0 + x < int32_t(last.w) && y0 + y < int32_t(last.h))
                out[size_t(y) * 384 + size_t(x)] = last.px[size_t(y0 + y) * last.w + size_t(x0 + x)];
    return out;
}

std::vector<std::vector<uint32_t>> endingPackPictures(uint32_t ending) {
    EndingTextures t = endingTextures(ending % stage_file::kEndings);
    std::vector<std::vector<uint32_t>> out;
    for (std::vector<Canvas>* group : {&t.layers, &t.extras, &t.pictures})
        for (Canvas& c : *group) out.push_back(std::move(c.px));
    return out;
}

void addGameStageImages(std::vector<std::vector<uint8_t>>& images) {
    if (images.size() < kGameDataFileCount) images.resize(kGameDataFileCount);
    for (uint32_t s = 0; s < stage_file::kStages; ++s) {
        putImage(images, stage_file::kStagePack + s, stagePack(s));
        putImage(images, stage_file::kPicturePack + s, picturePack(s));
    }
    for (uint32_t n = 0; n < stage_file::kScreens; ++n) putImage(images, stage_file::kScreenPack + n, screenPack(n));
    for (uint32_t e = 0; e < stage_file::kEndings; ++e) putImage(images, stage_file::kEndingPack + e, endingPack(e));
    putImage(images, stage_file::kTitle, titlePack());
    putImage(images, stage_file::kLogo, logoPack());
    putImage(images, stage_file::kOpening, openingPack());
}

}  // namespace datagen
