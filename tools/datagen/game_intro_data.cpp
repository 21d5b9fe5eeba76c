// The round-start intros' data: the pictures of the intro pieces (a car, a motorbike, a crate,
// bystanders, a companion, birds, rush figures, runners, sparkles and a ball) in the stage bank
// after the scenery's, and the intro script file's tables (game_file::kIntroScripts): 0 the intro
// pieces, 1 the move props, 2 the bystanders, 3 the companion.
#include <cmath>
#include <cstdint>
#include <vector>

#include "game/logic/effects/companion_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_logic_data.h"
#include "tools/datagen/game_script_data.h"

namespace datagen {

namespace {

constexpr uint32_t kIdEdge = 32;
constexpr uint32_t kIdColumns = 112;

// Palette indexes of the pictures, a ramp from dark to light in the row the piece uses.
constexpr uint8_t kIdOutline = 2, kIdDark = 14, kIdBody = 30, kIdLight = 50, kIdGlass = 58;

struct IdCanvas {
    std::vector<uint8_t> px = std::vector<uint8_t>(kIdEdge * kIdEdge, 0);
    void set(int32_t x, int32_t y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < int32_t(kIdEdge) && y < int32_t(kIdEdge))
            px[uint32_t(y) * kIdEdge + uint32_t(x)] = v;
    }
    void rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) set(x, y, v);
    }
    void disc(double cx, double cy, double r, uint8_t v) {
        for (int32_t y = 0; y < int32_t(kIdEdge); ++y)
            for (int32_t x = 0; x < int32_t(kIdEdge); ++x)
                if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r)
                    set(x, y, v);
    }
    void line(double x0, double y0, double x1, double y1, double w, uint8_t v) {
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int32_t y = 0; y < int32_t(kIdEdge); ++y)
            for (int32_t x = 0; x < int32_t(kIdEdge); ++x) {
                const double px0 = x + 0.5 - x0, py0 = y + 0.5 - y0;
                double t = len2 > 0 ? (px0 * dx + py0 * dy) / len2 : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                const double ex = px0 - t * dx, ey = py0 - t * dy;
                if (ex * ex + ey * ey <= w * w / 4) set(x, y, v);
            }
    }
    // An outline around everything drawn: clear pixels next to drawn ones.
    void outline() {
        std::vector<uint8_t> out = px;
        for (int32_t y = 0; y < int32_t(kIdEdge); ++y)
            for (int32_t x = 0; x < int32_t(kIdEdge); ++x) {
                if (px[uint32_t(y) * kIdEdge + uint32_t(x)]) continue;
                for (int32_t d = 0; d < 4; ++d) {
                    const int32_t nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
                    if (nx >= 0 && ny >= 0 && nx < int32_t(kIdEdge) && ny < int32_t(kIdEdge) &&
                        px[uint32_t(ny) * kIdEdge + uint32_t(nx)] &&
                        px[uint32_t(ny) * kIdEdge + uint32_t(nx)] != kIdOutline)
                        out[uint32_t(y) * kIdEdge + uint32_t(x)] = kIdOutline;
                }
            }
        px = out;
    }
};

// A stick figure with a round head; `stride` spreads the legs, `arms` raises the arms.
IdCanvas idFigure(double stride, double arms, uint8_t clothes) {
    IdCanvas c;
    c.line(16, 12, 16, 21, 5, clothes);           // body
    c.line(16, 21, 16 - stride, 31, 3, kIdDark);  // legs
    c.line(16, 21, 16 + stride, 31, 3, kIdDark);
    c.line(16, 13, 16 - 5, 13 + 7 - arms, 2.5, clothes);  // arms
    c.line(16, 13, 16 + 5, 13 + 7 - arms, 2.5, clothes);
    c.disc(16, 7, 4.2, kIdLight);  // head
    c.outline();
    return c;
}

// The car: a body with windows and two wheels over 64 x 32, its front (and lamp) to the left as
// the pictures face; half 0 the left, 1 the right. The motorbike likewise.
IdCanvas idVehicle(uint32_t half, bool bike) {
    IdCanvas c;
    const int32_t o = half ? -32 : 0;
    auto wide = [&c, o](int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v) {
        c.rect(x0 + o, y0, x1 + o, y1, v);
    };
    if (bike) {
        wide(14, 14, 50, 21, kIdBody);
        wide(22, 8, 36, 13, kIdLight);
        wide(16, 6, 19, 14, kIdDark);  // the handlebar
        for (double wx : {14.0, 50.0}) {
            c.disc(wx + o, 25, 6.5, kIdDark);
            c.disc(wx + o, 25, 2.5, kIdLight);
        }
    } else {
        wide(2, 13, 61, 24, kIdBody);
        wide(14, 4, 46, 12, kIdBody);
        wide(17, 6, 29, 12, kIdGlass);
        wide(32, 6, 43, 12, kIdGlass);
        wide(2, 17, 61, 18, kIdLight);
        wide(2, 14, 6, 16, kIdLight);  // the lamp
        for (double wx : {14.0, 49.0}) {
            c.disc(wx + o, 25, 6.5, kIdDark);
            c.disc(wx + o, 25, 2.5, kIdLight);
        }
    }
    c.outline();
    return c;
}

// The car's driver seen through the window: head, shoulders and a waving arm.
IdCanvas idDriver() {
    IdCanvas c;
    c.rect(9, 21, 23, 31, kIdBody);
    c.disc(16, 15, 5.5, kIdLight);
    c.line(22, 22, 28, 8, 3, kIdBody);
    c.disc(28, 7, 2.5, kIdLight);
    c.outline();
    return c;
}

IdCanvas idCrate() {
    IdCanvas c;
    c.rect(6, 8, 25, 27, kIdBody);
    c.line(7, 9, 24, 26, 2, kIdDark);
    c.line(24, 9, 7, 26, 2, kIdDark);
    c.rect(6, 8, 25, 9, kIdLight);
    c.outline();
    return c;
}

IdCanvas idBird(bool up) {
    IdCanvas c;
    c.disc(16, 18, 5, kIdBody);
    c.disc(21, 15, 3, kIdLight);
    c.line(24, 15, 28, 16, 2, kIdDark);  // the beak
    c.line(14, 17, 5, up ? 7 : 25, 3, kIdBody);
    c.line(18, 17, 11, up ? 5 : 27, 3, kIdBody);
    c.outline();
    return c;
}

IdCanvas idRushFigure() {
    IdCanvas c;
    c.line(16, 14, 14, 23, 6, kIdDark);
    c.line(14, 23, 8, 31, 3, kIdDark);
    c.line(14, 23, 22, 31, 3, kIdDark);
    c.line(16, 15, 26, 12, 2.5, kIdBody);
    c.disc(17, 9, 4, kIdBody);
    c.rect(14, 8, 21, 9, kIdLight);  // the mask's eye slit
    c.outline();
    return c;
}

IdCanvas idSpark(bool big) {
    IdCanvas c;
    const double r = big ? 13 : 8;
    for (int k = 0; k < 4; ++k) {
        const double a = k * 3.14159265358979 / 4;
        c.line(16 - r * std::cos(a), 16 - r * std::sin(a), 16 + r * std::cos(a),
               16 + r * std::sin(a), k % 2 ? 2 : 3.5, k % 2 ? kIdBody : kIdLight);
    }
    c.disc(16, 16, big ? 4 : 3, kIdGlass);
    c.outline();
    return c;
}

IdCanvas idBall() {
    IdCanvas c;
    c.disc(16, 16, 9, kIdBody);
    c.disc(13, 13, 3.5, kIdLight);
    c.outline();
    return c;
}

// The pictures in cell order (one 32 x 32 cell each).
std::vector<IdCanvas> idCells() {
    return {idVehicle(0, false),
            idVehicle(1, false),      // 0, 1 the car
            idDriver(),               // 2 the car's driver waving
            idCrate(),                // 3
            idFigure(2, 0, kIdBody),  // 4 a bystander standing
            idFigure(7, 4, kIdBody),  // 5 running
            idFigure(3, 2, kIdDark),  // 6 the companion
            idBird(true),
            idBird(false),             // 7, 8
            idRushFigure(),            // 9
            idFigure(6, 8, kIdLight),  // 10 a runner
            idSpark(true),
            idSpark(false),  // 11, 12
            idBall(),        // 13
            idVehicle(0, true),
            idVehicle(1, true)};  // 14, 15 the motorbike
}

// Sprites: the cells they are made of (two for the vehicles).
enum IdSprite : uint16_t {
    kIdCar,
    kIdDriver,
    kIdCrateSprite,
    kIdStand,
    kIdRun,
    kIdCompanion,
    kIdBirdUp,
    kIdBirdDown,
    kIdRush,
    kIdRunner,
    kIdSparkBig,
    kIdSparkSmall,
    kIdBallSprite,
    kIdBike,
    kIdSprites
};
std::vector<std::vector<int16_t>> idSpriteCells() {
    // Cell places run on from the previous cell's: x to the left, y up; pictures stand on y 0.
    // The vehicles lie behind their place (x -64 to 0 as the pictures face), so that one stopped
    // at the screen's edge shows whole; the driver sits in the car's rear window.
    std::vector<std::vector<int16_t>> s(kIdSprites);
    s[kIdCar] = {64, 32, 0, 0, -32, 0, 0, 1};
    s[kIdBike] = {64, 32, 0, 14, -32, 0, 0, 15};
    const int16_t single[] = {-1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (uint16_t k = kIdDriver; k <= kIdBallSprite; ++k) s[k] = {16, 32, 0, single[k]};
    s[kIdDriver] = {44, 44, 0, 2};
    return s;
}

uint16_t idSprite(uint16_t k) {
    return uint16_t(sceneryFirstSprite() + kIntroPictureBase + k);
}

enum class IdKind { Loop, Marked, Once, Fly, Cue12, Hold, Pose };

// A column's script: Loop alternates two pictures (Marked with a loop mark on the first);
// Once passes the cues 2, 9, 1, 3, 4 and ends
// (255) holding its last frame; Fly shows one picture long before its first cue; Cue12 passes
// cue 1 before cue 2 and ends; Hold is a run of twelve frames of one picture that others step;
// Pose passes cue 10 once and holds its last frame.
AnimScript idScript(IdKind kind, uint16_t a, uint16_t b) {
    AnimScript s;
    struct F {
        uint16_t sprite;
        uint8_t wait, event;
    };
    std::vector<F> frames;
    switch (kind) {
        case IdKind::Loop:
            frames = {{a, 6, 0}, {b, 6, 0}};
            break;
        case IdKind::Marked:
            frames = {{a, 6, 0x82}, {b, 6, 0}};
            break;
        case IdKind::Once:
            frames = {{a, 8, 0}, {b, 8, 2}, {a, 8, 9},   {b, 8, 1},
                      {a, 8, 3}, {b, 8, 4}, {a, 30, 255}};
            break;
        case IdKind::Fly:
            frames = {{a, 40, 0}, {b, 6, 1}, {b, 30, 255}};
            break;
        case IdKind::Cue12:
            frames = {{a, 10, 0}, {b, 6, 1}, {a, 8, 0}, {b, 6, 2}, {b, 30, 255}};
            break;
        case IdKind::Hold:
            for (int k = 0; k < 12; ++k) frames.push_back({k % 2 ? b : a, 4, 0});
            break;
        case IdKind::Pose:
            frames = {{a, 8, 0}, {b, 8, 10}, {a, 60, 0}};
            break;
    }
    const size_t n = frames.size();
    for (size_t i = 0; i < n; ++i) {
        AnimFrameSpec spec;
        spec.sprite = idSprite(frames[i].sprite);
        spec.wait = frames[i].wait;
        spec.event = frames[i].event;
        const bool loops = kind == IdKind::Loop || kind == IdKind::Marked || kind == IdKind::Hold;
        if (i + 1 == n) spec.jump = uint8_t(loops ? 1 : n);
        s.entries.push_back(animFrame(spec));
    }
    return s;
}

bool idIn(uint32_t c, std::initializer_list<uint32_t> set) {
    for (uint32_t v : set)
        if (v == c) return true;
    return false;
}

std::vector<AnimScript> idPieceTable() {
    std::vector<AnimScript> t;
    for (uint32_t c = 0; c < kIdColumns; ++c) {
        if (c == 8)
            t.push_back(idScript(IdKind::Loop, kIdCar, kIdCar));
        else if (c == 9)
            t.push_back(idScript(IdKind::Once, kIdCar, kIdCar));
        else if (c == 10)
            t.push_back(idScript(IdKind::Loop, kIdDriver, kIdDriver));
        else if (c == 11 || c == 19)
            t.push_back(idScript(IdKind::Once, kIdDriver, kIdDriver));
        else if (c == 12)
            t.push_back(idScript(IdKind::Hold, kIdCrateSprite, kIdCrateSprite));
        else if (c == 13)
            t.push_back(idScript(IdKind::Fly, kIdCrateSprite, kIdCrateSprite));
        else if (c == 103)
            t.push_back(idScript(IdKind::Loop, kIdBike, kIdBike));
        else if (c == 104)
            t.push_back(idScript(IdKind::Once, kIdBike, kIdBike));
        else if (c == 105)
            t.push_back(idScript(IdKind::Loop, kIdDriver, kIdDriver));
        else if (c == 106)
            t.push_back(idScript(IdKind::Once, kIdDriver, kIdDriver));
        else if (c == 0)
            t.push_back(idScript(IdKind::Loop, kIdRush, kIdRush));
        else if (c == 108)
            t.push_back(idScript(IdKind::Cue12, kIdRush, kIdRush));
        else if (c == 43)
            t.push_back(idScript(IdKind::Loop, kIdBirdUp, kIdBirdDown));
        else if (idIn(c, {44, 45}))
            t.push_back(idScript(IdKind::Marked, kIdBirdUp, kIdBirdDown));
        else if (idIn(c, {33, 34, 35, 42}))
            t.push_back(idScript(IdKind::Loop, kIdRunner, kIdStand));
        else
            t.push_back(idScript(IdKind::Once, kIdSparkBig, kIdSparkSmall));
    }
    return t;
}

std::vector<AnimScript> idPropTable() {
    std::vector<AnimScript> t;
    for (uint32_t c = 0; c < kIdColumns; ++c) {
        if (idIn(c, {26, 96}))
            t.push_back(idScript(IdKind::Loop, kIdBallSprite, kIdBallSprite));
        else if (idIn(c, {28, 29, 46, 48, 51, 64, 97, 98}))
            t.push_back(idScript(IdKind::Loop, kIdRun, kIdStand));
        else if (idIn(c, {20, 21, 22, 23, 85, 87, 101, 102}))
            t.push_back(idScript(IdKind::Loop, kIdBirdUp, kIdBirdDown));
        else if (idIn(c, {61}))
            t.push_back(idScript(IdKind::Hold, kIdCrateSprite, kIdCrateSprite));
        else
            t.push_back(idScript(IdKind::Once, kIdSparkBig, kIdSparkSmall));
    }
    return t;
}

template <size_t N>
bool idListed(uint32_t c, const int16_t (&list)[N]) {
    for (int16_t v : list)
        if (uint32_t(v) == c) return true;
    return false;
}

// The bystanders: runs that loop, and the once-played columns (stops, looks, entries) that end.
std::vector<AnimScript> idBystanderTable() {
    std::vector<AnimScript> t;
    for (uint32_t c = 0; c < kIdColumns; ++c)
        t.push_back(idListed(c, companion_data::kOnceColumns)
                        ? idScript(IdKind::Once, kIdStand, kIdStand)
                        : idScript(IdKind::Loop, c == 52 || c == 55 ? kIdRunner : kIdRun, kIdStand));
    return t;
}

// The companions (rows 0 and 1 read the same table): the walk, the arrival and the run-outs play
// once and end, the poses pass their cue 10 and hold, the taunts pass cue 9 and end, the rest loop.
std::vector<AnimScript> idCompanionTable() {
    namespace cd = companion_data;
    std::vector<AnimScript> t;
    for (uint32_t c = 0; c < kIdColumns; ++c) {
        if (idListed(c, cd::kPoseColumns))
            t.push_back(idScript(IdKind::Pose, kIdCompanion, kIdStand));
        else if (c == uint32_t(cd::kArriveColumn) || c == 13 || c == uint32_t(cd::kRoundEndColumn) ||
                 c == uint32_t(cd::kRoundEndColumn + 1) || idListed(c, cd::kRunOutColumns) ||
                 idListed(c, cd::kTauntColumns))
            t.push_back(idScript(IdKind::Once, kIdCompanion, kIdStand));
        else
            t.push_back(idScript(IdKind::Loop, kIdCompanion, kIdRun));
    }
    return t;
}

}  // namespace

std::vector<BankPicture> introPictures() {
    std::vector<BankPicture> out;
    for (IdCanvas& c : idCells()) out.push_back(BankPicture{3, kIdEdge, kIdEdge, std::move(c.px)});
    return out;
}

std::vector<std::vector<int16_t>> introSpriteCells() {
    return idSpriteCells();
}

std::vector<uint8_t> introScripts() {
    return animDataFile({idPieceTable(), idPropTable(), idBystanderTable(), idCompanionTable()});
}

}  // namespace datagen
