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

// Tones of the bonus object's colour ramp.
constexpr uint8_t kObjDark = 4, kObjEdge = 60, kObjGlass = 62;

// A picture of the object's parts laid out in stage space: x from the record's x, y up from its
// feet.
struct ObjCanvas {
    SelectPicture pic;
    int32_t x0, y1;  // the stage-space corner of pixel (0, 0)
    ObjCanvas(uint16_t sprite, int32_t xa, int32_t xb, int32_t ya, int32_t yb)
        : pic{sprite, uint32_t(xb - xa), uint32_t(yb - ya), -xa, yb, {}}, x0(xa), y1(yb) {
        pic.pixels.assign(pic.w * pic.h, 0);
    }
    // Pixel at stage offset (x, y).
    void put(int32_t x, int32_t y, uint8_t v) {
        const int32_t px = x - x0, py = y1 - 1 - y;
        if (px >= 0 && py >= 0 && px < int32_t(pic.w) && py < int32_t(pic.h)) pic.pixels[uint32_t(py) * pic.w + uint32_t(px)] = v;
    }
};

// A small stable hash of a picture cell, for cracks and missing chunks.
uint32_t objHash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 73856093u ^ b * 19349663u ^ c * 83492791u;
    h ^= h >> 13;
    return h * 0x5bd1e995u >> 7;
}

// Damage `level` 0-7 at stage pixel (x, y) of part `part`: 0 whole, 1 a crack, 2 gone. Cracks
// spread from level 1; from level 3 chunks of 6 x 6 fall out, at level 7 all but a stub.
uint32_t objDamageAt(uint32_t part, uint32_t level, int32_t x, int32_t y, int32_t bottom) {
    if (level == 0) return 0;
    const uint32_t bx = uint32_t(x + 128) / 6, by = uint32_t(y + 128) / 6;
    if (level >= 7) return y - bottom > 8 || objHash(bx, by, part) % 3 == 0 ? 2 : 0;
    if (level >= 3 && objHash(bx, by, part + 9) % 10 < level - 2) return 2;
    for (uint32_t c = 0; c < level; ++c) {
        const int32_t start = int32_t(objHash(c, part, 5) % 24) - 12;
        if (std::abs((x - start) - (y - bottom) * (c % 2 ? 1 : -1) / 2) == 0) return 1;
    }
    return 0;
}

// The pennant on the body's top, `lean` pixels over with the body's top: a pole and its flag.
void objPennant(ObjCanvas& c, int32_t top, int32_t lean) {
    for (int32_t y = 0; y < 48; ++y) {
        c.put(lean, top + y, kObjEdge);
        c.put(lean + 1, top + y, 30);
        for (int32_t x = 2; y >= 30 && x < 2 + (y - 30); ++x)
            c.put(lean + x, top + y, x == 1 + (y - 30) ? uint8_t(kObjEdge) : uint8_t(kObjGlass));
    }
}

// The body: a cabinet 112 wide and 96 high, planks, a top beam and the dark recess behind the
// doors. `lean` shifts its top by up to 3 pixels, `give` lowers its top under the player.
SelectPicture objBodyPicture(uint16_t sprite, int32_t lean, int32_t give) {
    ObjCanvas c(sprite, -60, 60, 0, 96 + 48);
    const int32_t top = 96 - give;
    objPennant(c, top, lean);
    for (int32_t y = 0; y < top; ++y) {
        const int32_t shift = lean * y / top;
        for (int32_t x = -56; x < 56; ++x) {
            const bool edge = x < -53 || x >= 53 || y < 3 || y >= top - 3;
            const bool beam = y >= top - 12;
            const bool recess = x >= -56 && x < 4 && y >= 8 && y < 68;
            uint8_t v = uint8_t(20 + (y * 16) / top + ((y / 8) % 2) * 3);
            if (beam) v = 34;
            if (recess) v = 8;
            if (edge || (beam && y == top - 12)) v = kObjEdge;
            c.put(x + shift, y, v);
        }
    }
    return c.pic;
}

// Piece `piece` 1-7 at damage `level`, `give` pixels lower when its top rides on the body's.
SelectPicture objPiecePicture(uint16_t sprite, uint32_t piece, uint32_t level, int32_t give) {
    // Stage boxes of the pieces: 1, 2 round windows at the top, 3 the roof stone, 4 and 5 the
    // doors, 6 and 7 the wheels.
    static const int32_t kBox[8][4] = {{0, 0, 0, 0},     {10, 34, 70, 94},  {-50, -26, 70, 94}, {-20, 20, 88, 112},
                                       {-26, 4, 8, 68},  {-56, -26, 8, 68}, {24, 40, 0, 16},    {-44, -28, 0, 16}};
    const int32_t* b = kBox[piece];
    const int32_t drop = piece <= 3 ? give : 0;
    ObjCanvas c(sprite, b[0], b[1], b[2] - drop, b[3] - drop);
    const int32_t cx2 = b[0] + b[1], cy2 = b[2] + b[3], w = b[1] - b[0], h = b[3] - b[2];
    for (int32_t y = b[2]; y < b[3]; ++y)
        for (int32_t x = b[0]; x < b[1]; ++x) {
            const int32_t dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;  // doubled offsets from the centre
            uint8_t v = 0;
            if (piece == 1 || piece == 2 || piece == 6 || piece == 7) {
                const int32_t r2 = dx * dx + dy * dy, r = w * w;
                if (r2 >= r) continue;
                const bool rim = r2 >= r * 5 / 8;
                const bool spoke = piece >= 6 ? (dx == 0 || dy == 0 || dx == dy || dx == -dy) : (std::abs(dx) < 2 || std::abs(dy) < 2);
                v = rim ? kObjEdge : spoke ? uint8_t(piece >= 6 ? 30 : 40) : uint8_t(piece >= 6 ? 14 : kObjGlass);
            } else if (piece == 3) {
                // A roof stone wider at its top, a carved line along it.
                const int32_t inset = (b[3] - 1 - y) / 3;
                if (x < b[0] + inset || x >= b[1] - inset) continue;
                const bool edge = x < b[0] + inset + 2 || x >= b[1] - inset - 2 || y < b[2] + 2 || y >= b[3] - 2;
                v = edge ? kObjEdge : y == b[2] + h / 2 ? uint8_t(12) : uint8_t(44 + (y - b[2]) / 3);
            } else {
                // A door: frame, two panels, a brace across the lower one, a handle.
                const int32_t lx = x - b[0], ly = y - b[2];
                const bool frame = lx < 3 || lx >= w - 3 || ly < 3 || ly >= h - 3 || ly == h / 2;
                const bool brace = ly < h / 2 && std::abs(lx * (h / 2) / w - ly) < 2;
                const bool handle = (piece == 4 ? lx < 6 : lx >= w - 6) && ly >= h / 2 - 6 && ly < h / 2 - 2;
                v = frame ? kObjEdge : handle ? kObjGlass : brace ? uint8_t(30) : uint8_t(24 + ly / 6);
            }
            const uint32_t d = objDamageAt(piece, level, x, y, b[2]);
            if (d == 2) continue;
            if (d == 1) v = kObjDark;
            c.put(x, y - drop, v);
        }
    return c.pic;
}

// The wreck at damage stage `stage` 0-7: a heap of the cabinet's boards, lower at every stage.
SelectPicture objWreck(uint16_t sprite, uint32_t stage) {
    const int32_t h = 48 - 4 * int32_t(stage);
    ObjCanvas c(sprite, -64, 64, 0, 48);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = -60; x < 60; ++x) {
            const int32_t reach = 60 - (y * y * 28) / (h * h);  // a mound
            if (x < -reach || x >= reach) continue;
            uint8_t v = uint8_t(18 + (y * 20) / h + ((x + 64) / 12 % 2) * 4);
            if (y >= h - 2 || x < -reach + 2 || x >= reach - 2) v = kObjEdge;
            const uint32_t d = objDamageAt(40, stage, x, y, 0);
            if (d == 2 && y > 4) continue;
            if (d == 1 || (y % 9 == 0 && (x + int32_t(stage) * 7) % 23 < 9)) v = kObjDark;
            c.put(x, y, v);
        }
    return c.pic;
}

// The cabinet breaking down: `k` 0 a cracked cabinet on its way down, then ever lower heaps.
SelectPicture objCollapse(uint16_t sprite, uint32_t k) {
    if (k == 0) {
        SelectPicture p = objBodyPicture(sprite, 2, 6);
        for (uint32_t i = 0; i < p.pixels.size(); ++i)
            if (p.pixels[i] && objHash(i % p.w / 5, i / p.w / 5, 77) % 6 == 0) p.pixels[i] = kObjDark;
        return p;
    }
    return objWreck(sprite, 6 - k);
}

// The thrown wreck turned by `turn` eighths of a full turn: a board bundle around its centre.
SelectPicture objTumble(uint16_t sprite, uint32_t turn) {
    static const int32_t kCos[4] = {256, 181, 0, -181}, kSin[4] = {0, 181, 256, 181};
    SelectPicture p{sprite, 96, 96, 48, 48, std::vector<uint8_t>(96 * 96, 0)};
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = 0; x < 96; ++x) {
            const int32_t dx = x - 48, dy = y - 48;
            const int32_t u = (dx * kCos[turn] + dy * kSin[turn]) / 256, v = (-dx * kSin[turn] + dy * kCos[turn]) / 256;
            if (u < -44 || u >= 44 || v < -18 || v >= 18) continue;
            const bool edge = u < -42 || u >= 42 || v < -16 || v >= 16;
            p.pixels[uint32_t(y) * 96 + uint32_t(x)] = edge ? kObjEdge : (v + 18) % 9 == 0 ? kObjDark : uint8_t(22 + (v + 18) / 3);
        }
    return p;
}

// The object's shadow on the floor: a flat ellipse `half` wide each way, drawn with the shadow
// colours.
SelectPicture objShadow(uint16_t sprite, int32_t half) {
    constexpr int32_t kHalfHeight = 5;
    ObjCanvas c(sprite, -half, half, -kHalfHeight, kHalfHeight);
    for (int32_t y = -kHalfHeight; y < kHalfHeight; ++y)
        for (int32_t x = -half; x < half; ++x)
            if (x * x * kHalfHeight * kHalfHeight + y * y * half * half <= half * half * kHalfHeight * kHalfHeight) c.put(x, y, 1);
    return c.pic;
}

// A tumbling chunk or a spark star.
SelectPicture bonusChunk(uint16_t sprite, uint32_t k, bool spark) {
    const uint32_t e = 16;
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

// Lean of the body's frames 1-8 (the pieces' sway of its hit reactions: +1 to +3, -1 to -3),
// then a squeeze and a stretch; 9 still. Frames 10-18 the same under the player's weight.
int32_t objFrameLean(uint32_t frame) {
    return bonus_object_data::frameLean(frame);
}
int32_t objFrameGive(uint32_t frame) {
    const uint32_t k = (frame - 1) % 9;
    return (frame > 9 ? 2 : 0) + (k == 6 ? 2 : k == 7 ? -1 : 0);
}

}  // namespace

std::vector<SelectPicture> bonusObjectPictures() {
    using namespace bonus_data;
    std::vector<SelectPicture> out;
    for (uint32_t f = 1; f <= kBodyFrames; ++f) out.push_back(objBodyPicture(uint16_t(kBodyFrame + f), objFrameLean(f), objFrameGive(f)));
    for (uint32_t piece = 1; piece <= 7; ++piece)
        for (uint32_t level = 0; level < 8; ++level) {
            const uint16_t k = uint16_t(8 * (piece - 1) + level);
            out.push_back(objPiecePicture(uint16_t(kPieceLook + k), piece, level, 0));
            out.push_back(objPiecePicture(uint16_t(kPieceLoaded + k), piece, level, 2));
        }
    for (uint32_t stage = 0; stage < 8; ++stage) out.push_back(objWreck(uint16_t(kWreckStage + stage), stage));
    for (uint32_t turn = 0; turn < 4; ++turn) out.push_back(objTumble(uint16_t(kTumble + turn), turn));
    for (uint32_t k = 0; k < kCollapseFrames; ++k) out.push_back(objCollapse(uint16_t(kWreckFrame + k), k));
    out.push_back(objShadow(kSwayPart, 62));
    out.push_back(objShadow(kWreckShadow, 64));
    out.push_back(objPiecePicture(kDebrisLook, 3, 6, 0));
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

// One frame of a column of the object: picture, frames shown, frame event.
struct ObjFrame {
    uint16_t sprite;
    uint8_t wait, event;
};

// Column `column` playing `frames` once and then holding the last, its saved animation (the
// switch at a landing) at frame `saved`; with `loop` it plays from its first frame again. The
// first entry sets the saved animation, so frame n of the column is entry n - 1.
AnimScript objColumn(uint32_t column, const std::vector<ObjFrame>& frames, int16_t saved, bool loop) {
    AnimScript s;
    s.entries.push_back(animCommand(16, 0, int16_t(column), saved));
    for (const ObjFrame& f : frames) {
        AnimFrameSpec spec;
        spec.sprite = f.sprite;
        spec.wait = f.wait;
        spec.event = f.event;
        s.entries.push_back(animFrame(spec));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(loop ? 2 : s.entries.size())));
    return s;
}

// The body's columns (70-99).
AnimScript objBodyColumn(uint32_t column) {
    using namespace bonus_object_data;
    using bonus_data::kBodyFrame;
    const auto body = [](uint32_t frame, uint8_t wait, uint8_t event) {
        return ObjFrame{uint16_t(kBodyFrame + frame), wait, event};
    };
    if (column == kWreckColumn) {  // a stage for every level the wreck falls to
        std::vector<ObjFrame> f;
        for (uint32_t stage = 0; stage < 8; ++stage) f.push_back({uint16_t(bonus_data::kWreckStage + stage), 255, uint8_t(stage == 7 ? 255 : 0)});
        return objColumn(column, f, 1, false);
    }
    if (column == kCollapseColumn) {
        std::vector<ObjFrame> f;
        const uint8_t kWait[bonus_data::kCollapseFrames] = {255, 5, 6, 6, 6, 8};
        const uint8_t kEvent[bonus_data::kCollapseFrames] = {0, 0, 2, 0, 3, 0};
        for (uint32_t k = 0; k < bonus_data::kCollapseFrames; ++k)
            f.push_back({uint16_t(bonus_data::kWreckFrame + k), kWait[k], kEvent[k]});
        f.push_back({uint16_t(bonus_data::kWreckFrame + bonus_data::kCollapseFrames - 1), 1, 255});
        return objColumn(column, f, 1, false);
    }
    if (column == kStepOffColumn)  // springs back; the pieces rock
        return objColumn(column, {body(17, 3, 8), body(8, 3, 9), body(9, 3, 10), body(7, 3, 11), body(9, 3, 12), body(9, 1, 255)}, 1, false);
    if (column == kStepOnColumn)  // gives under the player's landing
        return objColumn(column, {body(16, 2, 1), body(16, 2, 2), body(16, 3, 3), body(16, 3, 4), body(18, 3, 5),
                                  body(18, 3, 6), body(18, 1, 255)},
                         1, false);
    if (column >= kHitColumn && column < kHitColumn + 2 * kCarryHitOffset) {
        // Leaning away from the blow: odd columns (struck from the front) toward +x, even toward -x.
        const uint32_t k = column - kHitColumn, level = (k % kCarryHitOffset) / 2;
        const uint32_t base = k >= kCarryHitOffset ? 9 : 0, still = base + 9;
        const uint8_t sway = k % 2 ? 0 : 3;  // events 1-3 or 4-6, frames 1-3 or 4-6
        std::vector<ObjFrame> f;
        for (uint32_t n = 1; n <= level + 1; ++n) f.push_back(body(base + sway + n, 2, uint8_t(sway + n)));
        for (uint32_t n = level; n >= 1; --n) f.push_back(body(base + sway + n, 2, uint8_t(sway + n)));
        f.push_back(body(still, 2, 0));
        f.push_back(body(still, 1, 255));
        return objColumn(column, f, 1, false);
    }
    if (column >= kFlyColumn && column < kFlyColumn + kFlyColumns) {
        // Tumbling through the air, faster at higher hit levels; landed, it slides to a stop.
        const uint8_t wait = uint8_t(5 - (column - kFlyColumn) % 4);
        std::vector<ObjFrame> f;
        for (uint32_t turn = 0; turn < 4; ++turn) f.push_back({uint16_t(bonus_data::kTumble + turn), wait, 0});
        AnimScript s = objColumn(column, f, int16_t(f.size() + 3), true);
        const uint16_t landed = uint16_t(bonus_data::kWreckStage + 7);
        for (const ObjFrame& g : {ObjFrame{landed, 4, 2}, ObjFrame{landed, 6, 1}, ObjFrame{landed, 6, 1}, ObjFrame{landed, 1, 255}}) {
            AnimFrameSpec spec;
            spec.sprite = g.sprite;
            spec.wait = g.wait;
            spec.event = g.event;
            s.entries.push_back(animFrame(spec));
        }
        s.entries.push_back(animCommand(2, 0, 0, int16_t(s.entries.size())));
        return s;
    }
    return bonusCycleColumn(column, bonus_data::kDebris, 1, 0, 255);
}

// A piece's column base + 7: the piece broken loose, frame n (no command before it) over body
// frame n.
AnimScript objPieceBreakColumn(uint32_t piece) {
    AnimScript s;
    for (uint32_t frame = 1; frame <= bonus_object_data::kLookFrames; ++frame) {
        AnimFrameSpec spec;
        spec.sprite = uint16_t((frame > 9 ? bonus_data::kPieceLoaded : bonus_data::kPieceLook) + 8 * (piece - 1) + 7);
        spec.wait = 255;
        s.entries.push_back(animFrame(spec));
    }
    s.entries.push_back(animCommand(2, 0, 0, int16_t(s.entries.size())));
    return s;
}

}  // namespace

// The pieces' looks: on a standing body or one carrying the player, by level; pieces 3-5 can be
// struck until they are broken through.
std::vector<bonus_object_data::PieceLook> bonusPieceLooks() {
    using namespace bonus_object_data;
    std::vector<PieceLook> looks(kLooks, PieceLook{0, 0});
    for (uint32_t piece = 1; piece < 8; ++piece)
        for (uint32_t level = 0; level < 8; ++level)
            for (uint32_t frame = 1; frame <= kLookFrames; ++frame) {
                const uint16_t first = frame > 9 ? bonus_data::kPieceLoaded : bonus_data::kPieceLook;
                const bool struck = piece >= 3 && piece <= 5 && level < 7;
                looks[lookIndex(piece, level, frame)] = {uint16_t(first + 8 * (piece - 1) + level), int16_t(struck ? piece : 0)};
            }
    return looks;
}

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
        } else if (c == kShadowColumn) {
            rows[0].push_back(bonusCycleColumn(c, bonus_data::kSwayPart, 1, 0, 255));
        } else if (c == kWreckShadowColumn) {
            rows[0].push_back(bonusCycleColumn(c, bonus_data::kWreckShadow, 1, 0, 255));
        } else if (c >= kWreckColumn && c < kFlyColumn + kFlyColumns) {
            rows[0].push_back(objBodyColumn(c));
        } else if (c < kWreckColumn && c % 10 == kPieceBreakOffset) {
            for (uint32_t piece = 1; piece < 8; ++piece)
                if (kColumnBase[piece] + kPieceBreakOffset == c) rows[0].push_back(objPieceBreakColumn(piece));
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
    for (const PieceLook& look : bonusPieceLooks()) bonusAppend(sections[kSecLooks], look);
    return dataSectionFile(sections);
}

}  // namespace datagen
