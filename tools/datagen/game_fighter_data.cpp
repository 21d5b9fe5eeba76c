#include "tools/datagen/game_fighter_data.h"

#include <cmath>
#include <cstring>

namespace datagen {

namespace {

constexpr double kPi = 3.14159265358979323846;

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
    b.colours[2] = hue(ch * 18, 220);
    b.colours[3] = hue(ch * 18 + 180, 160);
    return b;
}

struct Canvas {
    std::vector<uint8_t> px = std::vector<uint8_t>(kFigureEdge * kFigureEdge);
    void dot(int x, int y, int r, uint8_t c) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const int X = x + dx, Y = y + dy;
                if (dx * dx + dy * dy > r * r) continue;
                if (X >= 0 && Y >= 0 && X < int(kFigureEdge) && Y < int(kFigureEdge))
                    px[size_t(Y) * kFigureEdge + size_t(X)] = c;
            }
    }
    void limb(double x0, double y0, double x1, double y1, int r, uint8_t c) {
        const int n = int(std::hypot(x1 - x0, y1 - y0)) + 1;
        for (int i = 0; i <= n; ++i) {
            const double t = double(i) / n;
            dot(int(std::lround(x0 + (x1 - x0) * t)), int(std::lround(y0 + (y1 - y0) * t)), r, c);
        }
    }
};

// The end of a segment of length len from (x, y) at angle deg from straight down (screen y down).
void segment(double x, double y, double len, double deg, double& ex, double& ey) {
    const double a = deg * kPi / 180.0;
    ex = x + std::sin(a) * len;
    ey = y + std::cos(a) * len;
}

}  // namespace

const FighterBuild& fighterBuild(uint32_t ch) {
    static const std::vector<FighterBuild> builds = [] {
        std::vector<FighterBuild> v;
        for (uint32_t c = 0; c < kFighterChars; ++c) v.push_back(makeBuild(c));
        return v;
    }();
    return builds[ch % kFighterChars];
}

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

std::vector<uint8_t> fighterPicture(uint32_t ch, const FighterPose& pose) {
    const FighterBuild& b = fighterBuild(ch);
    Canvas cv;
    const double hipx = kFigureEdge / 2.0;
    const double hipy = kFigureEdge - 1.0 - (b.thigh + b.shin) * std::cos(12 * kPi / 180.0);
    double nx, ny;
    segment(hipx, hipy, b.torso, 180 - pose.lean, nx, ny);  // up from the hips
    // Legs, the far one first.
    for (int side = 1; side >= 0; --side) {
        double kx, ky, fx, fy;
        segment(hipx, hipy, b.thigh, pose.leg[side][0], kx, ky);
        segment(kx, ky, b.shin, pose.leg[side][0] + pose.leg[side][1], fx, fy);
        const uint8_t c = side ? 4 : 3;
        cv.limb(hipx, hipy, kx, ky, b.width + 1, c);
        cv.limb(kx, ky, fx, fy, b.width, c);
        cv.limb(fx, fy, fx + 5, fy, 1, 1);
    }
    cv.limb(hipx, hipy, nx, ny, b.width + 2, 3);
    cv.dot(int(hipx), int(hipy), b.width + 1, 4);  // belt
    cv.dot(int(std::lround(nx)), int(std::lround(ny - b.head)), b.head, 2);
    for (int side = 1; side >= 0; --side) {
        double ex, ey, hx, hy;
        segment(nx, ny + 2, b.upper_arm, pose.arm[side][0], ex, ey);
        segment(ex, ey, b.fore_arm, pose.arm[side][0] + pose.arm[side][1], hx, hy);
        cv.limb(nx, ny + 2, ex, ey, b.width, 2);
        cv.limb(ex, ey, hx, hy, b.width - 1, 2);
        cv.dot(int(std::lround(hx)), int(std::lround(hy)), b.width, 1);
    }
    return cv.px;
}

std::vector<uint8_t> fighterMoveRows(uint32_t ch) {
    const FighterBuild& b = fighterBuild(ch);
    const int16_t walk = int16_t(256 + 16 * (b.thigh + b.shin - 30));  // longer legs walk faster
    int16_t rows[11][6] = {};
    const int16_t fwd[6] = {walk, 0, 0, 0, 0, 0};
    const int16_t back[6] = {int16_t(-walk * 3 / 4), 0, 0, 0, 0, 0};
    const int16_t air[6] = {0, 0, 1, 0, -200, 0};
    std::memcpy(rows[1], fwd, sizeof fwd);
    std::memcpy(rows[2], back, sizeof back);
    std::memcpy(rows[10], air, sizeof air);
    std::vector<uint8_t> out(sizeof rows);
    std::memcpy(out.data(), rows, sizeof rows);
    return out;
}

std::vector<std::vector<AnimScript>> fighterAnimRows(uint32_t ch, uint16_t first_sprite) {
    (void)ch;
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
    return {{loop(0, nStand, 8), loop(nStand, nWalk, 5), loop(nStand, nWalk, 6)}};
}

}  // namespace datagen
