/*
 * Turns a character number and a set of joint angles into a palette-indexed picture of a jointed
 * figure. The character number gives limb lengths and colours, the joints are chained outward from
 * the hips by those lengths, and the picture is painted as discs along the lines between them. A
 * pose number runs through three tables in a row (standing, walking, then the fixed list), so
 * their sizes and order must agree with the pose enum. The walker's movement rows come from the
 * same leg lengths, and its animation rows from the sizes of the first two pose tables. The builds
 * and the standing and walking poses are made on first use and then shared by reference.
 */
#include "tools/datagen/game_fighter_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace datagen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Multipliers and remainders spread the sizes without a table: the torso runs from 22 to 30
// pixels, each leg segment from 15 to 20, the width from 3 to 5. Character 1 gets a thigh of 15 +
// 11 % 6 = 20 and a shin of 15 + 13 % 6 = 16.
FighterBuild makeBuild(uint32_t ch) {
    // Proportions vary by character in small steps; colours walk the hue circle.
    FighterBuild b{};
    b.head = uint8_t(7 + ch % 3);
    b.torso = uint8_t(22 + (ch * 7) % 9);
    b.upper_arm = uint8_t(12 + (ch * 5) % 5);
    b.fore_arm = uint8_t(11 + (ch * 3) % 5);
    b.thigh = uint8_t(15 + (ch * 11) % 6);
    b.shin = uint8_t(15 + (ch * 13) % 6);
    b.width = uint8_t(3 + ch % 3);
    // Full-saturation hue to colour: h picks one of six sectors, one channel is full, one is the
    // ramp x and the third stays 0. The remainder by 360 keeps h below 6. Degree 180 at level 160
    // gives h = 3 and x = 1, so 0xff00a0a0.
    auto hue = [](uint32_t deg, uint32_t level) {
        const double h = (deg % 360) / 60.0;
        const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
        double r = 0, g = 0, bl = 0;
        switch (int(h)) {
        case 0: r = 1, g = x; break;
        case 1: r = x, g = 1; break;
        case 2: g = 1, bl = x; break;
        case 3: g = x, bl = 1; break;
        case 4: r = x, bl = 1; break;
        default: r = 1, bl = x; break;
        }
        auto c = [level](double v) { return uint32_t(v * level) & 255; };
        return 0xff000000u | c(r) << 16 | c(g) << 8 | c(bl);
    };
    b.colours[0] = 0xff101010u;
    b.colours[1] = hue(20 + (ch * 7) % 20, 230);
    // Steps of 18 degrees take twenty characters once round the circle, so no two share a clothes
    // colour. The belt lies opposite on the circle and is darker.
    b.colours[2] = hue(ch * 18, 220);
    b.colours[3] = hue(ch * 18 + 180, 160);
    return b;
}

// A square of palette indexes that starts clear (0). Each dot overwrites what is there, so the
// order of drawing decides what lies in front.
struct Canvas {
    std::vector<uint8_t> px = std::vector<uint8_t>(kFigureEdge * kFigureEdge);
    void dot(int x, int y, int r, uint8_t c) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int X = x + dx, Y = y + dy;
                if (dx * dx + dy * dy > r * r) continue;
                // Parts of a disc beyond the edge are dropped; without this test a limb reaching
                // out of the picture would write outside the buffer or wrap into a neighbouring
                // row.
                if (X >= 0 && Y >= 0 && X < int(kFigureEdge) && Y < int(kFigureEdge))
                    px[size_t(Y) * kFigureEdge + size_t(X)] = c;
            }
    }
    void limb(double x0, double y0, double x1, double y1, int r, uint8_t c) {
        // One more step than the whole pixels of the length keeps neighbouring discs less than a
        // pixel apart, so the limb has no gaps. It also makes n at least 1, so a limb of no length
        // does not divide by zero.
        const int n = int(std::hypot(x1 - x0, y1 - y0)) + 1;
        for (int i = 0; i <= n; ++i) {
            const double t = double(i) / n;
            dot(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), r, c);
        }
    }
};

// The end of a segment of length len from (x, y) at angle deg from straight down (screen y down).
void segment(double x, double y, double len, double deg, double& ex, double& ey) {
    // Angle 0 points down, 90 to the right and 180 up, because sine drives x and cosine drives the
    // downward y.
    const double a = deg * kPi / 180.0;
    ex = x + std::sin(a) * len;
    ey = y + std::cos(a) * len;
}

}  // namespace

// The remainder makes any number valid: 20 gives character 0 again. The table never changes after
// it is built, so the reference stays good.
const FighterBuild& fighterBuild(uint32_t ch) {
    static const std::vector<FighterBuild> builds = [] {
        std::vector<FighterBuild> v;
        for (uint32_t c = 0; c < kFighterChars; ++c) v.push_back(makeBuild(c));
        return v;
    }();
    return builds[ch % kFighterChars];
}

// The fourth frame repeats the second, so the figure sinks and rises again without a jump when the
// cycle restarts. There must be kPoseWalk frames here, since fighterPose indexes this table with
// each number below it.
const std::vector<FighterPose>& fighterStandPoses() {
    static const std::vector<FighterPose> poses = {
        {4, {{30, 100}, {-20, 120}}, {{12, 5}, {-10, 8}}},
        {5, {{32, 104}, {-18, 124}}, {{12, 7}, {-10, 10}}},
        {6, {{34, 108}, {-16, 128}}, {{12, 9}, {-10, 12}}},
        {5, {{32, 104}, {-18, 124}}, {{12, 7}, {-10, 10}}},
    };
    return poses;
}

const std::vector<FighterPose>& fighterWalkPoses() {
    static const std::vector<FighterPose> poses = [] {
        std::vector<FighterPose> v;
        for (int i = 0; i < 6; ++i) {
            // Six frames, 60 degrees apart, cover one full stride. In frame 1 the sine is 0.866
            // and swing is 19: the near leg goes to 19 and the far one to -19, while the arms go
            // the other way, to 1 and 9. The number of frames must equal kPoseTurn - kPoseWalk.
            const double s = std::sin(i * kPi / 3.0);
            const int16_t swing = int16_t(std::lround(s * 22));
            v.push_back({int16_t(6), {{int16_t(20 - swing), 90}, {int16_t(-10 + swing), 100}},
                         {{int16_t(swing), int16_t(s > 0 ? -20 : 0)},
                          {int16_t(-swing), int16_t(s < 0 ? -20 : 0)}}});
        }
        return v;
    }();
    return poses;
}

// Each joint starts from the one before it, and an elbow or knee angle is added to the angle of
// the segment above, so turning a shoulder or hip carries the whole limb. The torso and head use
// 180 - lean because they point up; a positive lean moves them toward positive x.
FigureJoints fighterJoints(uint32_t ch, const FighterPose& pose) {
    const FighterBuild& b = fighterBuild(ch);
    FigureJoints j{};
    // Joints from hips at (0, 0), then moved so that the lowest drawn point is on the last row.
    segment(0, 0, b.torso, 180 - pose.lean, j.neck.x, j.neck.y);
    segment(j.neck.x, j.neck.y, b.head, 180 - pose.lean, j.head.x, j.head.y);
    j.shoulder = {j.neck.x, j.neck.y + 2};
    // Tracks the lowest extent, not just the lowest joint: the head counts with its radius, and
    // the limb joints and hips with a margin taken from the limb width.
    double lowest = j.head.y + b.head;
    for (int side = 0; side < 2; ++side) {
        segment(0, 0, b.thigh, pose.leg[side][0], j.knee[side].x, j.knee[side].y);
        segment(j.knee[side].x, j.knee[side].y, b.shin, pose.leg[side][0] + pose.leg[side][1], j.foot[side].x,
                j.foot[side].y);
        segment(j.shoulder.x, j.shoulder.y, b.upper_arm, pose.arm[side][0], j.elbow[side].x, j.elbow[side].y);
        segment(j.elbow[side].x, j.elbow[side].y, b.fore_arm, pose.arm[side][0] + pose.arm[side][1],
                j.hand[side].x, j.hand[side].y);
        for (const FigurePoint* p : {&j.knee[side], &j.foot[side], &j.elbow[side], &j.hand[side]})
            lowest = std::max(lowest, p->y + b.width + 1);
    }
    lowest = std::max(lowest, double(b.width + 2));
    const double dx = kFigureEdge / 2.0, dy = kFigureEdge - 1.0 - lowest;
    // Every joint has to be in this list, the hips included; one left out would stay in
    // hip-relative coordinates and its limbs would be drawn toward the corner.
    for (FigurePoint* p : {&j.hip, &j.neck, &j.head, &j.shoulder, &j.elbow[0], &j.elbow[1], &j.hand[0], &j.hand[1],
                           &j.knee[0], &j.knee[1], &j.foot[0], &j.foot[1]}) {
        p->x += dx;
        p->y += dy;
    }
    return j;
}

// Paints from back to front: far leg, near leg, torso, belt, head, far arm, near arm. Index n
// shows colours[n - 1] of the build, and the far leg takes the belt's index so that it stands
// apart from the near one.
std::vector<uint8_t> fighterPicture(uint32_t ch, const FighterPose& pose) {
    const FighterBuild& b = fighterBuild(ch);
    const FigureJoints j = fighterJoints(ch, pose);
    Canvas cv;
    // Legs, the far one first.
    for (int side = 1; side >= 0; --side) {
        const uint8_t c = side ? 4 : 3;
        cv.limb(j.hip.x, j.hip.y, j.knee[side].x, j.knee[side].y, b.width + 1, c);
        cv.limb(j.knee[side].x, j.knee[side].y, j.foot[side].x, j.foot[side].y, b.width, c);
        // The foot points along the shin turned a right angle toward the facing.
        const double a = (pose.leg[side][0] + pose.leg[side][1] - 90) * kPi / 180.0;
        cv.limb(j.foot[side].x, j.foot[side].y, j.foot[side].x + std::sin(a) * 5, j.foot[side].y + std::cos(a) * 5, 1,
                1);
    }
    cv.limb(j.hip.x, j.hip.y, j.neck.x, j.neck.y, b.width + 2, 3);
    cv.dot(int(std::lround(j.hip.x)), int(std::lround(j.hip.y)), b.width + 1, 4);  // belt
    cv.dot(int(std::lround(j.head.x)), int(std::lround(j.head.y)), b.head, 2);
    for (int side = 1; side >= 0; --side) {
        cv.limb(j.shoulder.x, j.shoulder.y, j.elbow[side].x, j.elbow[side].y, b.width, 2);
        // The forearm is a pixel slimmer in radius than the upper arm, and the hand's disc is
        // wider than the forearm, so the outline-coloured hand stands out at its end.
        cv.limb(j.elbow[side].x, j.elbow[side].y, j.hand[side].x, j.hand[side].y, b.width - 1, 2);
        cv.dot(int(std::lround(j.hand[side].x)), int(std::lround(j.hand[side].y)), b.width, 1);
    }
    return cv.px;
}

namespace {

// The rows below follow the enum from kPoseTurn on, so a pose's row is its number less kPoseTurn:
// kPoseJab is 29 and uses row 19. A pose added in one place needs its row at the same position in
// the other.
struct PoseDef {
    FighterPose pose;
    // Returned by fighterPoseStrike; it has no effect on the drawing.
    uint8_t strike;
};

// lean; near arm, far arm (shoulder, elbow); near leg, far leg (hip, knee).
constexpr PoseDef kPoseDefs[kFighterPoses - kPoseTurn] = {
    {{0, {{10, 20}, {-10, 20}}, {{5, 0}, {-5, 0}}}, 0},            // turn
    {{8, {{30, 100}, {-10, 110}}, {{50, -60}, {10, -60}}}, 0},     // crouch half
    {{15, {{40, 100}, {0, 110}}, {{85, -105}, {40, -110}}}, 0},    // crouch
    {{5, {{60, 60}, {20, 80}}, {{95, -125}, {60, -120}}}, 0},      // jump tuck
    {{0, {{80, 60}, {60, 70}}, {{60, -90}, {20, -60}}}, 0},        // jump top
    {{0, {{70, 40}, {50, 40}}, {{20, -10}, {-10, -20}}}, 0},       // jump fall
    {{25, {{-40, 60}, {-60, 60}}, {{50, -40}, {-40, -30}}}, 0},    // dash
    {{-15, {{50, 90}, {30, 90}}, {{20, -10}, {-50, -40}}}, 0},     // dash back
    {{-5, {{70, 120}, {50, 130}}, {{15, 5}, {-15, 10}}}, 0},       // guard
    {{10, {{80, 100}, {60, 110}}, {{85, -105}, {40, -110}}}, 0},   // guard low
    {{10, {{90, 10}, {60, 60}}, {{25, -10}, {-15, 5}}}, 0},        // parry
    {{-25, {{-30, 40}, {-50, 30}}, {{20, 0}, {-10, 10}}}, 0},      // hit
    {{-15, {{-20, 40}, {-40, 40}}, {{80, -100}, {40, -110}}}, 0},  // hit low
    {{-90, {{-150, 10}, {-120, 20}}, {{90, 0}, {80, 10}}}, 0},     // down
    {{-45, {{-120, 20}, {-90, 20}}, {{60, -20}, {30, -30}}}, 0},   // air hit
    {{15, {{85, 10}, {75, 15}}, {{25, -10}, {-20, 5}}}, 0},        // grab
    {{-20, {{160, 20}, {150, 20}}, {{10, 0}, {-30, 0}}}, 0},       // toss
    {{30, {{-20, 30}, {-40, 30}}, {{30, -40}, {0, -40}}}, 0},      // held
    {{-5, {{-20, 120}, {30, 100}}, {{20, 0}, {-15, 5}}}, 0},       // windup
    {{10, {{90, 5}, {-10, 120}}, {{20, 0}, {-15, 5}}}, 1},         // jab
    {{20, {{95, 0}, {-30, 100}}, {{35, -10}, {-25, 5}}}, 1},       // straight
    {{0, {{150, 15}, {-10, 110}}, {{25, -20}, {-15, 0}}}, 1},      // uppercut
    {{-10, {{40, 100}, {10, 110}}, {{55, 0}, {-10, 5}}}, 2},       // low kick
    {{-20, {{40, 100}, {10, 110}}, {{90, 0}, {-10, 5}}}, 2},       // middle kick
    {{-30, {{50, 100}, {20, 110}}, {{130, 0}, {-10, 5}}}, 2},      // high kick
    {{15, {{90, 5}, {-10, 120}}, {{85, -105}, {40, -110}}}, 1},    // crouching jab
    {{25, {{-20, 60}, {10, 40}}, {{95, -5}, {70, -130}}}, 2},      // sweep
    {{10, {{60, 0}, {-10, 100}}, {{95, -125}, {60, -120}}}, 1},    // air punch
    {{-15, {{60, 90}, {30, 100}}, {{70, 0}, {60, -120}}}, 2},      // air kick
    {{10, {{90, 0}, {85, 0}}, {{35, -10}, {-30, 5}}}, 1},          // fireball
    {{-5, {{170, 0}, {20, 80}}, {{60, -90}, {-5, 0}}}, 1},         // rising blow
    {{-35, {{-90, 0}, {90, 0}}, {{100, 0}, {-10, 0}}}, 2},         // spin kick
    {{40, {{60, 20}, {40, 30}}, {{45, -20}, {-45, 10}}}, 1},       // charge
    {{30, {{110, 60}, {100, 60}}, {{40, -60}, {-10, -40}}}, 1},    // slam
    {{0, {{110, 0}, {-110, 0}}, {{30, 0}, {-30, 0}}}, 1},          // super art
    {{0, {{170, 0}, {-20, 30}}, {{10, 0}, {-10, 0}}}, 0},          // win
    {{35, {{-5, 10}, {5, 10}}, {{40, -70}, {10, -60}}}, 0},        // lose
};

}  // namespace

// A number past the last pose falls back to row 0 of the fixed list, the turn pose, so the result
// is always a valid reference.
const FighterPose& fighterPose(uint32_t id) {
    if (id < kPoseWalk) return fighterStandPoses()[id];
    if (id < kPoseTurn) return fighterWalkPoses()[id - kPoseWalk];
    return kPoseDefs[id < kFighterPoses ? id - kPoseTurn : 0].pose;
}

// Standing, walking and out-of-range numbers have no strike entry and give 0.
uint8_t fighterPoseStrike(uint32_t id) {
    return id >= kPoseTurn && id < kFighterPoses ? kPoseDefs[id - kPoseTurn].strike : 0;
}

std::vector<uint8_t> fighterMoveRows(uint32_t ch) {
    const FighterBuild& b = fighterBuild(ch);
    // In 1/256 pixel: legs of 15 + 15 give 256, one pixel a step, and character 1's 20 + 16 give
    // 352. Walking back takes three quarters of it, 192 and 264.
    const int16_t walk = int16_t(256 + 16 * (b.thigh + b.shin - 30));  // longer legs walk faster
    // Rows that are not copied into below stay all zero, which leaves the figure at rest for row 0
    // and the spare rows.
    int16_t rows[11][6] = {};
    const int16_t fwd[6] = {walk, 0, 0, 0, 0, 0};
    const int16_t back[6] = {int16_t(-walk * 3 / 4), 0, 0, 0, 0, 0};
    const int16_t air[6] = {0, 0, 1, 0, -200, 0};
    std::memcpy(rows[1], fwd, sizeof fwd);
    std::memcpy(rows[2], back, sizeof back);
    std::memcpy(rows[10], air, sizeof air);
    // The words are copied as they lie in memory, so the bytes follow the build machine's byte
    // order.
    std::vector<uint8_t> out(sizeof rows);
    std::memcpy(out.data(), rows, sizeof rows);
    return out;
}

std::vector<std::vector<AnimScript>> fighterAnimRows(uint32_t ch, uint16_t first_sprite) {
    (void)ch;
    // Builds a script of n consecutive sprites beginning at pose number base. With first_sprite
    // 100, the walk has base 4 and shows sprites 104 to 109.
    auto loop = [first_sprite](uint16_t base, size_t n, uint8_t wait) {
        AnimScript s;
        for (size_t i = 0; i < n; ++i) {
            AnimFrameSpec f;
            f.wait = i + 1 == n ? 255 : wait;  // the last frame holds
            f.sprite = uint16_t(first_sprite + base + i);
            f.move = uint16_t(i == 0 ? 1 : 0);
            s.entries.push_back(animFrame(f));
        }
        return s;
    };
    const uint16_t nStand = uint16_t(fighterStandPoses().size());
    const uint16_t nWalk = uint16_t(fighterWalkPoses().size());
    // Both walking columns play the same frames in the same order, the backward one a little
    // slower. The walk's base is the number of standing frames, which matches kPoseWalk only while
    // that table holds four.
    return {{loop(0, nStand, 8), loop(nStand, nWalk, 5), loop(nStand, nWalk, 6)}};
}

}  // namespace datagen
