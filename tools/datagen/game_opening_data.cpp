#include "tools/datagen/game_opening_data.h"

#include <algorithm>
#include <cmath>

#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/shape_picture.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

constexpr double kOpPi = 3.14159265358979323846;

// Colour indexes of a 64-colour ramp row: dark to bright.
constexpr uint8_t kOutline = 4;
constexpr uint8_t kOpDeep = 18;
constexpr uint8_t kOpBody = 34;
constexpr uint8_t kOpLight = 50;
constexpr uint8_t kOpShine = 62;

// The fighters strike their poses: character (frame - 1) mod 20, a pose by frame.
ShapePic fighterPiece(uint32_t frame) {
    static constexpr uint32_t kPoses[] = {kPoseStraight, kPoseKickHigh, kPoseUpper,   kPoseFireball, kPoseAirKick,
                                          kPoseSuper,    kPoseWin,      kPoseKickMid, kPoseCharge,   kPoseSpin};
    const uint32_t ch = (frame - 1) % kFighterChars;
    const uint32_t pose = kPoses[(frame - 1 + (frame - 1) / kFighterChars * 3) % std::size(kPoses)];
    const std::vector<uint8_t> figure = fighterPicture(ch, fighterPose(pose));
    // Figure colours 1 hands, 2 skin, 3 clothes, 4 belt and far leg, on the ramp.
    static constexpr uint8_t kShade[5] = {0, kOpShine, kOpLight, kOpBody, kOpDeep};
    ShapePic p(kFigureEdge + 4, kFigureEdge + 4);
    for (uint32_t y = 0; y < kFigureEdge; ++y)
        for (uint32_t x = 0; x < kFigureEdge; ++x)
            if (const uint8_t v = figure[y * kFigureEdge + x]; v)
                p.set(int32_t(x + 2), int32_t(y + 2), kShade[std::min<uint8_t>(v, 4)]);
    p.outline(kOutline);
    return p;
}

// The title sets' emblems: a star, a lightning bolt, a crossed ring, a flame, a diamond and a
// crescent.
ShapePic emblemPiece(uint32_t frame) {
    ShapePic p(48, 48);
    switch ((frame - 1) % 6) {
        case 0:
            p.star(24, 25, 22, 9, 5, 0, kOpBody);
            p.star(24, 25, 13, 5, 5, 0, kOpShine);
            break;
        case 1:
            p.poly({{30, 2}, {10, 27}, {22, 27}, {16, 46}, {38, 19}, {26, 19}, {34, 2}}, kOpLight);
            break;
        case 2:
            p.disc(24, 24, 21, kOpBody);
            p.disc(24, 24, 15, 0);
            p.line(8, 24, 40, 24, 3, kOpShine);
            p.line(24, 8, 24, 40, 3, kOpShine);
            break;
        case 3:
            p.disc(24, 32, 14, kOpBody);
            p.poly({{10, 32}, {24, 2}, {38, 32}}, kOpBody);
            p.disc(24, 35, 8, kOpShine);
            p.poly({{16, 35}, {24, 16}, {32, 35}}, kOpShine);
            break;
        case 4:
            p.poly({{24, 2}, {45, 24}, {24, 46}, {3, 24}}, kOpBody);
            p.poly({{24, 10}, {37, 24}, {24, 38}, {11, 24}}, kOpShine);
            break;
        default:
            p.disc(24, 24, 21, kOpLight);
            p.disc(33, 18, 18, 0);
            break;
    }
    p.outline(kOutline);
    return p;
}

// A comet whose tail grows and shrinks with the frame.
ShapePic cometPiece(uint32_t frame) {
    ShapePic p(96, 32);
    const double tail = 40 + 24 * std::sin(frame * kOpPi / 8);
    for (int32_t i = 0; i < 4; ++i)
        p.line(80 - tail + i * 6, 16 + (i % 2 ? 5 : -5), 76, 16, 1.5, kOpBody);
    p.line(80 - tail, 16, 76, 16, 4, kOpLight);
    p.disc(80, 16, 9, kOpLight);
    p.disc(80, 16, 5, kOpShine);
    return p;
}

// A slash band across the screen, tilted a little more on each frame.
ShapePic slashPiece(uint32_t frame) {
    ShapePic p(192, 48);
    const double tilt = 4.0 * (int32_t(frame % 7) - 3);
    p.poly({{0, 26 + tilt}, {192, 18 - tilt}, {192, 30 - tilt}, {0, 38 + tilt}}, kOpBody);
    p.poly({{0, 30 + tilt}, {192, 22 - tilt}, {192, 25 - tilt}, {0, 33 + tilt}}, kOpShine);
    p.star(96, 24, 14, 3, 4, 0, kOpShine);
    return p;
}

// One half of an impact burst (the left half when `left`), widening with the frame. The halves
// stand 128 pixels apart: each is centred on its flat side's far edge, so that they meet.
ShapePic burstPiece(uint32_t frame, bool left) {
    ShapePic p(128, 128);
    const double r = std::min(8.0 + 2.0 * frame, 62.0);
    const double cx = left ? 128 : 0, cy = 64;
    std::vector<std::pair<double, double>> spikes;
    for (uint32_t i = 0; i <= 12; ++i) {
        const double a = kOpPi * i / 12, rr = i % 2 ? r * 0.55 : r;
        spikes.push_back({cx + (left ? -1 : 1) * std::sin(a) * rr, cy - std::cos(a) * rr});
    }
    p.poly(spikes, kOpBody);
    p.disc(cx, cy, r * 0.4, kOpShine);
    p.outline(kOutline);
    return p;
}

// Speed lines: horizontal streaks that lengthen with the frame; `thin` the second set.
ShapePic streakPiece(uint32_t frame, bool thin) {
    ShapePic p(192, 32);
    const double length = std::min(48.0 + 8.0 * frame, 190.0);
    for (uint32_t i = 0; i < 4; ++i) {
        const double y = 4 + 8 * i, start = (i * 37 + (thin ? 19 : 0)) % 40;
        p.line(start, y, std::min(start + length * (0.6 + 0.1 * i), 190.0), y, thin ? 1.0 : 2.0,
               i % 2 ? kOpLight : kOpShine);
    }
    return p;
}

// A double chevron pointing right, pulsing with the frame.
ShapePic chevronPiece(uint32_t frame) {
    ShapePic p(80, 64);
    const uint8_t v = frame % 2 ? kOpShine : kOpLight;
    for (int32_t k = 0; k < 2; ++k) {
        const double x = 6 + 34 * k;
        p.poly({{x, 4}, {x + 18, 4}, {x + 38, 32}, {x + 18, 60}, {x, 60}, {x + 20, 32}}, v);
    }
    p.outline(kOutline);
    return p;
}

// The last word of the opening.
ShapePic wordPiece() {
    ShapePic p(160, 40);
    p.text("FIGHT", 5, 4, 5, kOpShine, kOpDeep);
    p.outline(kOutline);
    return p;
}

ShapePic piecePicture(uint32_t column, uint32_t frame) {
    switch (column) {
        case 2: return emblemPiece(frame);
        case 3: {
            if (frame == 27) {  // the closing row of six
                ShapePic p(64, 64);
                p.star(32, 32, 30, 12, 8, 0, kOpBody);
                p.star(32, 32, 18, 7, 8, kOpPi / 8, kOpShine);
                p.outline(kOutline);
                return p;
            }
            return fighterPiece(frame);
        }
        case 4: return cometPiece(frame);
        case 5: return slashPiece(frame);
        case 6: return burstPiece(frame, true);
        case 7: return burstPiece(frame, false);
        case 8: return streakPiece(frame, false);
        case 9: return streakPiece(frame, true);
        case 10: return chevronPiece(frame);
        default: return wordPiece();
    }
}

// Frames with a picture per column from the first: the still columns (the emblems, the slash
// bands, the word) need only the frames the pieces name; the animated ones all.
constexpr uint8_t kColumnFrames[kOpeningPieceColumns] = {6, 32, 32, 8, 32, 32, 32, 32, 32, 1};

}  // namespace

uint16_t openingPieceSprite(uint32_t column, uint32_t frame) {
    if (column < kOpeningPieceFirstColumn || column >= kOpeningPieceFirstColumn + kOpeningPieceColumns ||
        frame < 1 || frame > kColumnFrames[column - kOpeningPieceFirstColumn])
        return 0;
    return uint16_t(bank_descriptor[game_bank::kOpening].first_sprite +
                    (column - kOpeningPieceFirstColumn) * kOpeningPieceFrames + frame - 1);
}

std::vector<SelectPicture> openingPiecePictures() {
    std::vector<SelectPicture> out;
    for (uint32_t c = kOpeningPieceFirstColumn; c < kOpeningPieceFirstColumn + kOpeningPieceColumns; ++c)
        for (uint32_t f = 1; f <= kColumnFrames[c - kOpeningPieceFirstColumn]; ++f) {
            out.push_back(centred(openingPieceSprite(c, f), piecePicture(c, f)));
            // Frame 8 of the fighters is the flashing close-up of the sixth bar, shown at twice
            // its size from 122 pixels below the floor line: it stands on a foot 70 rows above
            // its place (y runs up), so that it rises from the bottom edge to the top of the
            // screen instead of lying wholly under it.
            if (c == kOpeningCloseUpColumn && f == kOpeningCloseUpFrame)
                out.back().origin_y = int32_t(out.back().h) + kOpeningCloseUpLift;
        }
    return out;
}

}  // namespace datagen
