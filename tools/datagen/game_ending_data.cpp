/*
 * Draws the ending scenes' pictures in code and chooses the place, sky and pose for a scene.
 * endingPictures walks the columns and frames, has fountainPic or columnPic draw the shape in
 * palette ramp indexes, and stores it under the id from endingPictureSprite with an anchor that
 * suits the column. Frames count from 1, so the drawing and the id must be given the same column
 * and frame. endingSceneLook is a separate lookup that uses none of the pictures.
 */
#include "tools/datagen/game_ending_data.h"

#include <cmath>
#include <iterator>

#include "game/logic/effects/ending_effects.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/stage/ending_places.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/shape_picture.h"

namespace datagen {

namespace {

constexpr double kEndPi = 3.14159265358979323846;

// Ramp indexes of the pictures' palette row, dark to bright.
constexpr uint8_t kEndOutline = 4, kEndDeep = 18, kEndBody = 34, kEndLight = 50, kEndShine = 62;

// The scene pieces' columns: the hanging lantern, the sparkle and the two petals.
constexpr uint32_t kLanternColumn = 19, kSparkleColumn = 29, kPetalColumns[2] = {34, 35};

// A column's character figure: character column mod 20, a pose by frame.
ShapePic figurePic(uint32_t column, uint32_t frame) {
    // Frame 1 stands and frame 2 shows the win pose; the lookup subtracts 1 because frames start
    // at 1.
    static constexpr uint32_t kPoses[kEndingPictureFrames] = {kPoseStand, kPoseWin};
    const uint32_t ch = column % kFighterChars;
    const std::vector<uint8_t> figure = fighterPicture(ch, fighterPose(kPoses[(frame - 1) % kEndingPictureFrames]));
    static constexpr uint8_t kShade[5] = {0, kEndShine, kEndLight, kEndBody, kEndDeep};
    // Four extra pixels each way, with the figure shifted by 2, leave a clear border on every side
    // for the outline. Figure value 0 stays unset, and values above 4 take the darkest shade
    // instead of reading past kShade.
    ShapePic p(kFigureEdge + 4, kFigureEdge + 4);
    for (uint32_t y = 0; y < kFigureEdge; ++y)
        for (uint32_t x = 0; x < kFigureEdge; ++x)
            if (const uint8_t v = figure[y * kFigureEdge + x]; v)
                p.set(int32_t(x + 2), int32_t(y + 2), kShade[v < 5 ? v : 4]);
    p.outline(kEndOutline);
    return p;
}

ShapePic lanternPic(uint32_t frame) {
    ShapePic p(24, 40);
    for (int32_t y = 0; y < 10; ++y) p.set(12, y, kEndDeep);
    p.disc(12, 24, 10, kEndBody);
    // The glow pulses: radius 7 on frame 1, 6 on frame 2.
    p.disc(12, 24, 6 + (frame % 2), kEndShine);
    p.outline(kEndOutline);
    return p;
}

ShapePic sparklePic(uint32_t frame) {
    ShapePic p(32, 32);
    // Odd frames get r = 8 and even frames r = 4. The arms reach 1.6 r, so at most 12.8 pixels
    // from the centre at 16, which stays inside the 32-pixel canvas.
    const double r = 4.0 + 4.0 * double(frame % 2);
    // Four lines through the centre, 45 degrees apart, make eight rays; the diagonal ones are
    // dimmer.
    for (int32_t k = 0; k < 4; ++k) {
        const double a = kEndPi / 4 * k;
        for (double t = -r * 1.6; t <= r * 1.6; t += 0.5)
            p.set(int32_t(16 + std::cos(a) * t), int32_t(16 + std::sin(a) * t), k % 2 ? kEndLight : kEndShine);
    }
    p.disc(16, 16, r / 2, kEndShine);
    return p;
}

ShapePic petalPic(uint32_t column, uint32_t frame) {
    ShapePic p(20, 20);
    // Each frame turns the petal 60 degrees; the second petal column runs a quarter turn ahead.
    const double turn = kEndPi / 3 * frame + (column == kPetalColumns[1] ? kEndPi / 2 : 0);
    for (double t = -7; t <= 7; t += 0.5) {
        // Half width along the petal's length: 4 at the middle, 3 at t = 3.5, 0 at the tips.
        // Half-pixel steps in t and s keep the rotated shape free of holes.
        const double half = 4.0 * (1.0 - (t * t) / 49.0);
        for (double s = -half; s <= half; s += 0.5)
            p.set(int32_t(10 + std::cos(turn) * t - std::sin(turn) * s),
                  int32_t(10 + std::sin(turn) * t + std::cos(turn) * s), column == kPetalColumns[0] ? kEndLight : kEndBody);
    }
    p.outline(kEndOutline);
    return p;
}

// The picture that an animation callback starts in a corner of the scene (0xa7, placed at the
// foot of the screen's right side): sparkles rising in a fountain, higher on the second frame.
constexpr uint32_t kFountainW = 48, kFountainH = 72;
ShapePic fountainPic(uint32_t frame) {
    ShapePic p(kFountainW, kFountainH);
    const int32_t rise = frame % 2 ? 0 : 10;
    for (int32_t k = 0; k < 7; ++k) {
        // The seven stars swing through one sine wave, up to 16 pixels either side of the middle.
        const double x = 24 + 16 * std::sin(kEndPi * (k + 0.5) / 3.5);
        // On frame 1 the lowest star is at y = 64 and the highest at y = 10; odd stars sit 4
        // lower, so the gaps alternate between 5 and 13.
        const double y = kFountainH - 8 - k * 9 - rise + (k % 2) * 4;
        const double r = 2.0 + (k % 3);
        p.line(x - r * 1.6, y, x + r * 1.6, y, 0.5, kEndLight);
        p.line(x, y - r * 1.6, x, y + r * 1.6, 0.5, kEndLight);
        p.disc(x, y, r / 2 + 0.5, kEndShine);
    }
    p.outline(kEndOutline);
    return p;
}

// Any column without a scene piece of its own falls through to a character figure.
ShapePic columnPic(uint32_t column, uint32_t frame) {
    if (column == kLanternColumn) return lanternPic(frame);
    if (column == kSparkleColumn) return sparklePic(frame);
    if (column == kPetalColumns[0] || column == kPetalColumns[1]) return petalPic(column, frame);
    return figurePic(column, frame);
}

}  // namespace

EndingSceneLook endingSceneLook(uint32_t ending, uint32_t scene) {
    static constexpr uint32_t kScenePoses[] = {kPoseWin, kPoseStand, kPoseSuper, kPoseGuard, kPoseStraight,
                                               kPoseKickHigh, kPoseWin, kPoseCharge, kPoseUpper, kPoseSpin};
    // Wrapped before it indexes the places, so ending 23 looks like ending 3. Poses repeat every
    // ten scenes.
    const uint32_t e = ending % 20;
    return {kEndingPlaces[e], kEndingSkyArc[endingSceneLight(e, scene)], kScenePoses[scene % std::size(kScenePoses)]};
}

uint16_t endingPictureSprite(uint32_t column, uint32_t frame) {
    // A column's frames take adjacent ids, and columns past the last wrap round to the first.
    return uint16_t(bank_descriptor[game_bank::kEnding].first_sprite + (column % kEndingPictureColumns) * kEndingPictureFrames +
                    (frame - 1) % kEndingPictureFrames);
}

std::vector<SelectPicture> endingPictures() {
    std::vector<SelectPicture> out;
    for (uint32_t c = 0; c < kEndingPictureColumns; ++c)
        for (uint32_t f = 1; f <= kEndingPictureFrames; ++f) {
            if (c == kEndingCallbackPicColumn) {
                // Its place is the view's right edge at its foot: the fountain stands to the left of
                // it, on the letterbox bar (its foot 64 pixels up).
                ShapePic p = fountainPic(f);
                // The anchor lies outside the picture, 24 pixels right of its right edge and 64
                // below its bottom: (72, 136) for the 48 x 72 fountain.
                out.push_back({endingPictureSprite(c, f), p.w, p.h, int32_t(p.w + 24), int32_t(p.h + 64), std::move(p.px)});
                continue;
            }
            if (c >= kEndingStandingColumns[0] && c <= kEndingStandingColumns[1]) {
                ShapePic p = columnPic(c, f);
                // Anchored at mid-width and 20 pixels below the bottom edge, so the picture stands
                // above its position.
                out.push_back({endingPictureSprite(c, f), p.w, p.h, int32_t(p.w / 2), int32_t(p.h + 20), std::move(p.px)});
                continue;
            }
            out.push_back(centred(endingPictureSprite(c, f), columnPic(c, f)));
        }
    return out;
}

}  // namespace datagen
