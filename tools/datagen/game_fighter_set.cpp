#include "tools/datagen/game_fighter_set.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "game/logic/fighters/attack_reach.h"
#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/throws.h"
#include "game/logic/runtime/attack_finish.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_script_data.h"

namespace datagen {

namespace {

// ---- Bytes -------------------------------------------------------------------------------------

void fsWords(std::vector<uint8_t>& out, std::initializer_list<int32_t> words) {
    for (int32_t w : words) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(uint32_t(w) >> 8));
    }
}

void fsBox(std::vector<uint8_t>& out, const FighterBox& b) {
    fsWords(out, {b.x, b.w, b.y, b.h});
}

// ---- Boxes -------------------------------------------------------------------------------------

// The box around picture points, widened by `r` pixels.
FighterBox fsBoxAround(std::initializer_list<FigurePoint> points, double r) {
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const FigurePoint& p : points) {
        x0 = std::min(x0, p.x - r);
        x1 = std::max(x1, p.x + r);
        y0 = std::min(y0, p.y - r);
        y1 = std::max(y1, p.y + r);
    }
    const int32_t left = int32_t(std::floor(x0)), right = int32_t(std::ceil(x1));
    const int32_t top = int32_t(std::floor(y0)), bottom = int32_t(std::ceil(y1));
    // Picture column x is stage x - kFigureEdge / 2; picture row kFigureEdge - 1 is the floor.
    return {int16_t(left - int32_t(kFigureEdge / 2)), int16_t(right - left + 1),
            int16_t(int32_t(kFigureEdge) - 1 - bottom), int16_t(bottom - top + 1)};
}

// ---- Specials
// ------------------------------------------------------------------------------------

// The pose of each ground motion, in the order of cmd_ground_motion.
constexpr uint16_t kFsMotionPose[16] = {kPoseFireball, kPoseRising,   kPoseSpin,     kPoseUpper,
                                        kPoseGrab,     kPoseCharge,   kPoseSlam,     kPoseRising,
                                        kPoseStraight, kPoseSpin,     kPoseKickHigh, kPoseKickMid,
                                        kPoseSweep,    kPoseFireball, kPoseJab,      kPoseSpin};

// The same for characters 16-19, whose command lists repeat the motions of characters 0-3.
constexpr uint16_t kFsMotionPoseLate[16] = {
    kPoseStraight, kPoseUpper, kPoseKickHigh, kPoseRising,  kPoseSlam, kPoseFireball,
    kPoseCharge,   kPoseSpin,  kPoseFireball, kPoseKickMid, kPoseSpin, kPoseKickHigh,
    kPoseCharge,   kPoseSlam,  kPoseUpper,    kPoseRising};

uint32_t fsClassCount(uint32_t ch, int k) {
    const int start = cmd_class_start[k], end = cmd_class_end[ch % kCmdChars][k];
    return end > start ? uint32_t(end - start) : 0;
}

// ---- Animation scripts
// ---------------------------------------------------------------------------

struct FsFrame {
    uint16_t pose;
    uint8_t wait;
    uint8_t event = 0;
    int16_t attack = 0;
    uint8_t cancel = 0;
    uint16_t hold = 0;  // hold-position row of a throw frame
    uint8_t callback = 0;      // animation callback the frame starts (2: a thrown object)
    uint8_t callback_arg = 0;  // its argument (the thrown object's sub-kind)
    uint16_t sound = 0;        // sound code the frame asks for when it is shown
};

// The frame asking for a sound code.
FsFrame fsSounded(FsFrame f, uint16_t code) {
    f.sound = code;
    return f;
}
// The swing of an attack's strength (0 light, 1 medium, 2 heavy) and the voices of the
// character's specials and super arts.
uint16_t fsSwing(uint32_t strength) {
    return game_sound::kSwingCodes[std::min(strength, 2u)];
}
uint16_t fsSpecialVoice(uint32_t ch, uint32_t special) {
    return game_sound::voiceCode(ch, game_sound::kSpecialVoices[special % 4]);
}
uint16_t fsSuperVoice(uint32_t ch, uint32_t art) {
    return game_sound::voiceCode(ch, game_sound::kSuperVoices[art % 4]);
}

enum class FsEnd : uint8_t { Loop, Hold };

struct FsScripts {
    uint32_t ch;
    uint16_t first_sprite;

    // Frames in turn; Loop: back to the first frame; Hold: the last frame shows again and again.
    // `slot0` (row, column, entry) names the animation a landing switches to and its first entry.
    // `commands` run before the first frame.
    AnimScript make(std::initializer_list<FsFrame> frames, FsEnd end, uint8_t hdr_a = 0,
                    const int16_t* slot0 = nullptr,
                    std::initializer_list<std::vector<uint8_t>> commands = {}) const {
        AnimScript s;
        s.hdr_a = hdr_a;
        if (slot0) s.entries.push_back(animCommand(16, slot0[0], slot0[1], slot0[2]));
        for (const std::vector<uint8_t>& c : commands) s.entries.push_back(c);
        const size_t first = s.entries.size();
        const size_t n = frames.size();
        size_t i = 0;
        for (const FsFrame& f : frames) {
            AnimFrameSpec spec;
            spec.event = f.event;
            spec.wait = f.wait ? f.wait : 1;
            spec.sprite = uint16_t(first_sprite + f.pose);
            spec.box_set = uint16_t(f.pose + 1);
            spec.attack = f.attack;
            spec.flags = f.cancel;
            spec.hold = f.hold;
            spec.callback = f.callback;
            spec.callback_arg = f.callback_arg;
            spec.sound = f.sound;
            if (++i == n) spec.jump = uint8_t(end == FsEnd::Loop ? first + 1 : first + n);
            s.entries.push_back(animFrame(spec));
        }
        return s;
    }
};

// Script bytes deduplicated: every column is an offset into the shared scripts.
struct FsAnimFile {
    std::vector<std::vector<AnimScript>> rows;

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out(4 + 4 * rows.size());
        dataPut32(out, 0, uint32_t(rows.size()));
        std::vector<size_t> tables;
        for (size_t r = 0; r < rows.size(); ++r) {
            tables.push_back(out.size());
            dataPut32(out, 4 + 4 * r, uint32_t(out.size()));
            out.resize(out.size() + 4 * rows[r].size());
        }
        std::map<std::vector<uint8_t>, size_t> placed;  // script bytes -> header position
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                const AnimScript& s = rows[r][c];
                std::vector<uint8_t> bytes(8);
                dataPut32(bytes, 0,
                          uint32_t(s.words) | uint32_t(s.hdr_a) << 16 | uint32_t(s.hdr_b) << 24);
                dataPut32(bytes, 4, s.hdr2);
                for (const std::vector<uint8_t>& e : s.entries)
                    bytes.insert(bytes.end(), e.begin(), e.end());
                auto it = placed.find(bytes);
                if (it == placed.end()) {
                    it = placed.emplace(bytes, out.size()).first;
                    out.insert(out.end(), bytes.begin(), bytes.end());
                }
                dataPut32(out, tables[r] + 4 * c, uint32_t(it->second + 8 - tables[r]));
            }
        return out;
    }
};

constexpr uint8_t kFsCrouchClass = 32;  // move class of crouching animations
constexpr uint32_t kFsAirJumper = 9;     // the character whose rules allow the air jump
// Move class of the jump animations, row 0 columns 14-22: the jump actions 18-26 show columns 17,
// 18, 19, 14, 15, 16, 20, 21, 22 and carry the airborne classes 14, 16, ... 30 in that order (the
// class picks the air attack set and the jump an air attack returns to).
constexpr uint8_t kFsJumpClass[9] = {20, 22, 24, 14, 16, 18, 26, 28, 30};
constexpr uint8_t kFsEvMove = 1, kFsEvOver = 64, kFsEvEnd = 255, kFsLoopMark = 0x81;
constexpr uint8_t kFsCancelSpecial = 0x20, kFsCancelSuper = 0x40;
constexpr uint8_t kFsAirClass = 20;      // move class of an airborne attack
constexpr int16_t kFsThrowClash = 6;     // frames of a throw's clash window
constexpr uint8_t kFsKnockGroup = 4;     // movement group of the knock-back of strength 0
constexpr uint32_t kFsSlideDown = 68;    // row 1: the first slide into a knock-down
constexpr int16_t kFsLyingEntry = 2;     // entry of a knock-down column (row 1, 32 on) that lies

// A pose a throw can take: not while held nor lying.
bool fsThrowable(uint32_t pose) {
    return pose != kPoseHeld && pose != kPoseDown;
}

// The moves whose characters' own routines step on events of their own animations, with the
// special-table words 0 and 2 of the ground special whose command names them: character 0's
// dive beside the opponent (move 17: aim frames and the fall row, whose rest makes the aim rise
// from the floor to the aim point), its flight to the screen centre and drop (move 22),
// character 19's two hops (move 18: the first hop's movement row, the second follows it). The second hop plays in column kFsSecondHopColumn,
// where the first one's landing switches.
enum class FsOwnMove : uint8_t { kDive, kFlight, kHops };
struct FsOwnSpecial {
    uint8_t ch, move;
    FsOwnMove kind;
    int16_t w0, w2;
};
constexpr FsOwnSpecial kFsOwnSpecials[] = {
    {0, 17, FsOwnMove::kDive, 20, 7}, {0, 22, FsOwnMove::kFlight, 4, 4}, {19, 18, FsOwnMove::kHops, 9, 4}};
constexpr int16_t kFsSecondHopColumn = 15;

// The own move of ground special i (slot 28 + i), null for the others.
const FsOwnSpecial* fsOwnSpecial(uint32_t ch, uint32_t special) {
    const int16_t move = cmd_slot_move(int(ch % kCmdChars), int(28 + special), 0);
    for (const FsOwnSpecial& o : kFsOwnSpecials)
        if (o.ch == ch && o.move == move) return &o;
    return nullptr;
}

bool fsHasSecondHop(uint32_t ch) {
    for (const FsOwnSpecial& o : kFsOwnSpecials)
        if (o.ch == ch && o.kind == FsOwnMove::kHops) return true;
    return false;
}

std::vector<std::vector<AnimScript>> fsAnimRows(uint32_t ch, uint16_t first_sprite) {
    const FighterBuild& b = fighterBuild(ch);
    const FsScripts m{ch, first_sprite};
    const uint8_t breath = uint8_t(6 + ch % 4), stride = uint8_t(4 + (b.thigh + b.shin) % 3);
    const int16_t landing[3] = {0, kFighterLandingColumn, 1};
    // A move that leaps lands into a landing of its own, which is the move's recovery: the
    // fighter is still in the move there, and whatever waits for the move to be over sees it.
    const int16_t moveLanding[3] = {0, kFighterMoveLandingColumn, 1};
    // An airborne reaction lands lying: the knock-down column from its lying entry, past the
    // blow's standing frame.
    const int16_t floored[3] = {1, 40, kFsLyingEntry};
    std::vector<std::vector<AnimScript>> rows(kFighterAnimRows);

    // Row 0: the free actions.
    const AnimScript stand = m.make({{kPoseStand, breath},
                                     {kPoseStand + 1, breath},
                                     {kPoseStand + 2, breath},
                                     {kPoseStand + 3, breath}},
                                    FsEnd::Loop);
    const AnimScript standEnd = m.make({{kPoseStand, 30, kFsEvEnd}}, FsEnd::Hold);
    // Dashes by the character's kind: a hop lands into the landing column, a slide moves between
    // its two event-1 frames, a step only shows.
    auto dash = [&](uint16_t pose, bool forward) {
        switch (free_dash_kind(int(ch), forward)) {
            case 0:
                return m.make({{kPoseCrouchHalf, 2}, {pose, 1, kFsEvMove}, {pose, 60}}, FsEnd::Hold,
                              0, landing);
            case 1:
                return m.make({{kPoseCrouchHalf, 2},
                               {pose, 1, kFsEvMove},
                               {pose, 10},
                               {pose, 1, kFsEvMove},
                               {kPoseCrouchHalf, 3},
                               {kPoseStand, 30, kFsEvEnd}},
                              FsEnd::Hold);
            default:
                return m.make({{pose, 6}, {pose, 6}, {kPoseStand, 30, kFsEvEnd}}, FsEnd::Hold);
        }
    };
    auto jump = [&m, &landing](uint8_t move_class) {
        return m.make({{kPoseJumpTuck, 6}, {kPoseJumpTop, 10}, {kPoseJumpFall, 30}}, FsEnd::Hold,
                      move_class, landing);
    };
    const AnimScript guard = m.make({{kPoseGuard, 2}, {kPoseGuard, 30}}, FsEnd::Loop);
    const AnimScript guardLow =
        m.make({{kPoseGuardLow, 2}, {kPoseGuardLow, 30}}, FsEnd::Loop, kFsCrouchClass);
    const AnimScript knocked = m.make({{kPoseHit, 6, kFsLoopMark},
                                       {kPoseHit, 4, kFsEvMove},
                                       {kPoseHit, 10},
                                       {kPoseStand, 30, kFsEvEnd}},
                                      FsEnd::Hold, 0, landing);
    std::vector<AnimScript>& free = rows[0];
    free.assign(kFighterColumns, stand);
    free[1] = m.make({{kPoseTurn, 3}, {kPoseStand, 30, kFsEvEnd}}, FsEnd::Hold);
    free[2] = m.make({{kPoseWalk, stride},
                      {kPoseWalk + 1, stride},
                      {kPoseWalk + 2, stride},
                      {kPoseWalk + 3, stride},
                      {kPoseWalk + 4, stride},
                      {kPoseWalk + 5, stride}},
                     FsEnd::Loop);
    free[3] = m.make({{kPoseWalk + 5, uint8_t(stride + 1)},
                      {kPoseWalk + 4, uint8_t(stride + 1)},
                      {kPoseWalk + 3, uint8_t(stride + 1)},
                      {kPoseWalk + 2, uint8_t(stride + 1)},
                      {kPoseWalk + 1, uint8_t(stride + 1)},
                      {kPoseWalk, uint8_t(stride + 1)}},
                     FsEnd::Loop);
    free[4] = dash(kPoseDash, true);
    free[5] = dash(kPoseDashBack, false);
    free[6] =
        m.make({{kPoseCrouchHalf, 2}, {kPoseCrouch, 30, kFsEvEnd}}, FsEnd::Hold, kFsCrouchClass);
    free[7] = m.make({{kPoseCrouch, 30}}, FsEnd::Loop, kFsCrouchClass);
    free[8] = m.make({{kPoseCrouch, 3}, {kPoseCrouch, 30, kFsEvEnd}}, FsEnd::Hold, kFsCrouchClass);
    free[11] = m.make({{kPoseCrouchHalf, 2}, {kPoseStand, 30, kFsEvEnd}}, FsEnd::Hold);
    free[12] = m.make({{kPoseCrouchHalf, 3}, {kPoseCrouchHalf, 30, kFsEvEnd}}, FsEnd::Hold);
    free[13] = m.make({{kPoseCrouch, 4}, {kPoseCrouch, 30, kFsEvEnd}}, FsEnd::Hold);
    for (int c = 14; c <= 22; ++c) free[size_t(c)] = jump(kFsJumpClass[c - 14]);
    free[23] = standEnd;
    for (int c = 24; c <= 26; ++c)
        free[size_t(c)] =
            m.make({{kPoseParry, 4, kFsLoopMark}, {kPoseParry, 6}, {kPoseStand, 30, kFsEvEnd}},
                   FsEnd::Hold);
    // The air parry ends once into the jump's fall (event 255), which then holds to the landing.
    free[27] = m.make({{kPoseParry, 4, kFsLoopMark}, {kPoseJumpFall, 1, kFsEvEnd}, {kPoseJumpFall, 30}},
                      FsEnd::Hold, 0, landing);
    for (int c = 28; c <= 32; ++c) free[size_t(c)] = c == 30 || c == 32 ? guardLow : guard;
    for (int c = 38; c <= 47; ++c) free[size_t(c)] = knocked;
    free[44] = free[46] = m.make({{kPoseGrab, 6, kFsLoopMark},
                                  {kPoseGrab, 4, kFsEvMove},
                                  {kPoseToss, 10},
                                  {kPoseStand, 30, kFsEvEnd}},
                                 FsEnd::Hold, 0, landing);
    free[48] = free[49] =
        m.make({{kPoseJumpTuck, 6}, {kPoseJumpTop, 30, kFsEvEnd}}, FsEnd::Hold, 0, landing);
    free[50] =
        m.make({{kPoseJumpFall, 2, kFsEvMove}, {kPoseCrouchHalf, 4}, {kPoseStand, 30, kFsEvEnd}},
               FsEnd::Hold, 0, landing);
    free[kFighterLandingColumn] =
        m.make({{kPoseCrouchHalf, 4}, {kPoseStand, 30, kFsEvEnd}}, FsEnd::Hold);
    free[kFighterMoveLandingColumn] =
        m.make({{kPoseCrouchHalf, 4, kFsEvOver}, {kPoseStand, 30, kFsEvEnd}}, FsEnd::Hold);

    // Row 1: reactions on the ground: standing flinches, crouching flinches, knock-downs. The
    // slides into a knock-down (columns 68 and 69) hand over to the knock-down, which plays on to
    // the lying, at the event-1 frame where the fighter is down.
    auto slidesDown = [](uint32_t c) { return c == kFsSlideDown || c == kFsSlideDown + 1; };
    std::vector<AnimScript>& react = rows[1];
    react.resize(kFighterReactColumns);
    for (uint32_t c = 0; c < kFighterReactColumns; ++c) {
        const uint8_t len = uint8_t(6 + 3 * (c % 4));
        if (c < 16)
            react[c] =
                m.make({{kPoseHit, len, kFsLoopMark}, {kPoseHit, 4}, {kPoseStand, 30, kFsEvEnd}},
                       FsEnd::Hold);
        else if (c < 32)
            react[c] = m.make(
                {{kPoseHitLow, len, kFsLoopMark}, {kPoseHitLow, 4}, {kPoseCrouch, 30, kFsEvEnd}},
                FsEnd::Hold, kFsCrouchClass);
        else
            react[c] =
                m.make({{kPoseHit, 4, kFsLoopMark},
                        {kPoseDown, uint8_t(20 + len), slidesDown(c) ? kFsEvMove : uint8_t(0)},
                        {kPoseCrouchHalf, 6},
                        {kPoseStand, 30, kFsEvEnd}},
                       FsEnd::Hold);
    }
    // Rows 2 and 3: throwing and being held. The thrower's frames name the hold rows (fsHoldRows)
    // that place the thrown player and pick its frames; the thrown player's frame 5 lets it go
    // into a launch (reaction 91) before the thrower ends the throw (event 7).
    const std::vector<uint8_t> throwWords = animCommand(34, kFsThrowClash << 8, 0, 0);
    auto throwScript = [&](int16_t after_action, bool turn, const int16_t* slot0) {
        return m.make({{kPoseGrab, 6, 0, kAttackThrow, 0, 1},
                       {kPoseGrab, 6, uint8_t(turn ? 6 : 0), 0, 0, 2},
                       {kPoseToss, 3, 2, 0, 0, 3},
                       {kPoseToss, 3, 3, 0, 0, 3},
                       {kPoseToss, 2, 9, 0, 0, 4},
                       {kPoseToss, 8},
                       {slot0 ? kPoseJumpFall : kPoseStand, 2, 7},
                       {slot0 ? kPoseJumpFall : kPoseStand, 30}},
                      FsEnd::Hold, 0, slot0, {animCommand(58, 0, after_action, 0), throwWords});
    };
    rows[2].assign(kFighterColumns, throwScript(1, false, nullptr));
    rows[2][kThrowColumnBack] = throwScript(1, true, nullptr);
    rows[2][kThrowColumnAir] = throwScript(38, false, landing);
    rows[3].assign(kFighterColumns, m.make({{kPoseHeld, 30},
                                            {kPoseHeld, 30},
                                            {kPoseAirHit, 30},
                                            {kPoseAirHit, 4, 9},
                                            {kPoseAirHit, 30}},
                                           FsEnd::Hold, 0, nullptr, {animCommand(58, 1, 91, 0)}));

    // Row 4: normal attacks: standing, crouching and jumping, punches then kicks. An attack's
    // recovery (event 64) is followed by its end (event 255) in its stance, so that a recovery
    // that runs on without input (as at the round's end) stands again.
    static const uint16_t kNormalPose[18] = {
        kPoseJab,       kPoseStraight,  kPoseUpper,     kPoseKickLow, kPoseKickMid, kPoseKickHigh,
        kPoseCrouchJab, kPoseCrouchJab, kPoseCrouchJab, kPoseSweep,   kPoseSweep,   kPoseSweep,
        kPoseAirPunch,  kPoseAirPunch,  kPoseAirPunch,  kPoseAirKick, kPoseAirKick, kPoseAirKick};
    std::vector<AnimScript>& normals = rows[4];
    normals.resize(kFighterColumns);
    for (uint32_t c = 0; c < kFighterColumns; ++c) {
        const uint32_t k = c % 18, strength = k % 3;
        const uint16_t pose = kNormalPose[k];
        const int16_t attack = int16_t(kAttackStanding + k);
        const uint8_t w = uint8_t(2 + 2 * strength);
        if (k < 6)
            normals[c] =
                m.make({{kPoseWindup, w},
                        fsSounded({pose, uint8_t(3 + strength), 0, int16_t(-attack), kFsCancelSpecial},
                                  fsSwing(strength)),
                        {pose, uint8_t(2 + strength), 0, attack},
                        {kPoseWindup, uint8_t(4 + 3 * strength)},
                        {kPoseStand, 30, kFsEvOver},
                        {kPoseStand, 30, kFsEvEnd}},
                       FsEnd::Hold);
        else if (k < 12)
            normals[c] =
                m.make({{kPoseCrouchHalf, w},
                        fsSounded({pose, uint8_t(3 + strength), 0, int16_t(-attack), kFsCancelSpecial},
                                  fsSwing(strength)),
                        {pose, uint8_t(2 + strength), 0, attack},
                        {kPoseCrouchHalf, uint8_t(4 + 3 * strength)},
                        {kPoseCrouch, 30, kFsEvOver},
                        {kPoseCrouch, 30, kFsEvEnd}},
                       FsEnd::Hold, kFsCrouchClass);
        else
            normals[c] = m.make({{kPoseJumpTuck, w},
                                 fsSounded({pose, uint8_t(4 + strength), 0, int16_t(-attack)},
                                           fsSwing(strength)),
                                 {pose, uint8_t(6 + strength), 0, attack},
                                 {kPoseJumpFall, 30, kFsEvOver},
                                 {kPoseJumpFall, 30, kFsEvEnd}},
                                FsEnd::Hold, 0, landing);
        if (k < 12) {  // move-range byte: the ground attack's reach in 8-pixel units
            const uint16_t* pair = kAttackReachPairs[attack_reach_group(k % 6 >= 3, strength)];
            normals[c].hdr2 = uint32_t((pair[k < 6 ? 0 : 1] + 7) / 8);
        }
    }

    // Row 4: the throw attempts by direction, on the ground and in the air; a connected throw
    // goes on with the throw of slot 10 (facing the thrown player) or 11 (at its back).
    for (int16_t d = 0; d < 3; ++d) {
        const int16_t front = d == 1 ? kThrowColumnBack : kThrowColumnFront;
        normals[size_t(kThrowTryColumn + d)] =
            m.make({{kPoseWindup, 2},
                    {kPoseGrab, 3, 0, int16_t(-kAttackThrow)},
                    {kPoseWindup, 10},
                    {kPoseStand, 30, kFsEvOver},
                    {kPoseStand, 30, kFsEvEnd}},
                   FsEnd::Hold, 0, nullptr,
                   {animCommand(35, 2, 1, front), animCommand(36, 2, 1, kThrowColumnFront)});
        normals[size_t(kAirThrowTryColumn + d)] =
            m.make({{kPoseGrab, 4, 0, int16_t(-kAttackThrow)},
                    {kPoseJumpFall, 30, kFsEvOver},
                    {kPoseJumpFall, 30, kFsEvEnd}},
                   FsEnd::Hold, kFsAirClass, landing,
                   {animCommand(35, 2, 3, kThrowColumnAir), animCommand(36, 2, 3, kThrowColumnAir)});
    }

    // Rows 5 and 8: special moves (each its own pose), super arts and air specials. A move's
    // recovery (event 64) is followed by its end (event 255), where the recovering fighter
    // stands again.
    std::vector<AnimScript>& specials = rows[5];
    specials.resize(kFighterColumns);
    const uint32_t nSpecial = std::max(fighterSpecialCount(ch), 1u);
    // The heavy-pair move (heavy punch and kick together) shows its column like a special; the
    // characters whose move leaps land from it into the landing column.
    const uint32_t pairColumn = uint32_t(kHeavyPairRow[1]);
    for (uint32_t c = 0; c < kFighterColumns; ++c) {
        if (ch == 0 && c == uint32_t(kSuperColumn) + 1) {
            // Character 0's revival refill (super-art slot 21): its events raise the vitality
            // gain (event 22 two points a frame, 26 four) while the fighter charges; once the
            // vitality is full the move switches to the landing column, which ends it.
            specials[c] = m.make({fsSounded({kPoseCharge, 4, 22}, fsSuperVoice(ch, 1)),
                                  {kPoseCharge, 6, 26},
                                  {kPoseCharge, 90}},
                                 FsEnd::Hold, 0, moveLanding);
        } else if (c >= uint32_t(kSuperColumn) && c < uint32_t(kSuperColumn) + 4) {
            const int16_t attack = int16_t(kAttackSuper + c - kSuperColumn);
            // A super art speaks, darkens the fight from its start through the strike and leaves
            // a trail of afterimages from the windup to its recovery.
            specials[c] = m.make({{kPoseWindup, 1, 0, 0, 0, 0, kFsImageOnCallback, kFsSuperImageSwitch,
                                   fsSuperVoice(ch, c - kSuperColumn)},
                                  {kPoseWindup, 11, 0, 0, 0, 0, kFsDarkenCallback, kFsSuperDarkFrames},
                                  fsSounded({kPoseSuper, 10, 0, int16_t(-attack)}, fsSwing(2)),
                                  {kPoseFireball, 8, 0, attack},
                                  {kPoseSuper, 10, 0, attack},
                                  {kPoseStand, 30, kFsEvOver, 0, 0, 0, kFsImageOffCallback, 0},
                                  {kPoseStand, 30, kFsEvEnd}},
                                 FsEnd::Hold);
        } else if (c >= uint32_t(kAirSpecialColumn) && c < uint32_t(kAirSpecialColumn) + 4) {
            const uint32_t i = c - kAirSpecialColumn;
            const int16_t attack = int16_t(kAttackAir + i);
            // Event 20 loads the fall row (the move's third word): the fighter falls to the
            // landing from wherever in the air the move began.
            specials[c] = m.make({fsSounded({kPoseJumpTuck, 3, 20}, fsSpecialVoice(ch, i)),
                                  fsSounded({i & 1 ? kPoseAirKick : kPoseAirPunch, 8, 0, int16_t(-attack)},
                                            fsSwing(2)),
                                  {kPoseJumpFall, 30, kFsEvOver},
                                  {kPoseJumpFall, 30, kFsEvEnd}},
                                 FsEnd::Hold, 0, moveLanding);
        } else if (const FsOwnSpecial* own =
                       c < fighterSpecialCount(ch) ? fsOwnSpecial(ch, c) : nullptr) {
            // Event 20 starts the dive's leap, the flight, its drop and the second hop; event 30
            // ends the flight. The moves land into the landing column.
            const uint16_t pose = fighterSpecialPose(ch, c);
            const int16_t attack = int16_t(kAttackSpecial + c);
            const int16_t secondHop[3] = {5, kFsSecondHopColumn, 1};
            const uint16_t voice = fsSpecialVoice(ch, c);
            switch (own->kind) {
                case FsOwnMove::kDive:
                    specials[c] = m.make({fsSounded({kPoseWindup, 6}, voice),
                                          {kPoseJumpTuck, 2, 20},
                                          {pose, 4, 0, int16_t(-attack), kFsCancelSuper},
                                          {pose, 60, 0, attack}},
                                         FsEnd::Hold, 0, moveLanding);
                    break;
                case FsOwnMove::kFlight:
                    specials[c] = m.make({fsSounded({kPoseCharge, 4}, voice),
                                          {kPoseJumpTuck, 1, 20},
                                          {kPoseJumpTop, 20},
                                          {kPoseJumpTop, 1, 30},
                                          {kPoseCharge, 8},
                                          {pose, 1, 20, int16_t(-attack), kFsCancelSuper},
                                          {pose, 60, 0, attack}},
                                         FsEnd::Hold, 0, moveLanding);
                    break;
                case FsOwnMove::kHops:
                    specials[c] = m.make({fsSounded({kPoseJumpTuck, 4, 0, int16_t(-attack), kFsCancelSuper}, voice),
                                          {pose, 60, 0, attack}},
                                         FsEnd::Hold, 0, secondHop);
                    specials[size_t(kFsSecondHopColumn)] =
                        m.make({{kPoseCrouchHalf, 3},
                                {kPoseJumpTuck, 2, 20, int16_t(-attack)},
                                {pose, 60, 0, attack}},
                               FsEnd::Hold, 0, moveLanding);
                    break;
            }
        } else if (c == uint32_t(kFsSecondHopColumn) && fsHasSecondHop(ch)) {
            // Made with the first hop.
        } else {
            const uint32_t i = c % 16 % nSpecial;
            const uint16_t pose = fighterSpecialPose(ch, i);
            const int16_t attack = int16_t(kAttackSpecial + i);
            // A projectile special throws its object as the arm comes out, any other one flashes
            // at the hand; a special in the grab pose reaches with the throw box and goes on as a
            // throw does when it takes hold.
            const bool fireball = pose == kPoseFireball;
            const uint8_t shot = fireball ? kFsThrownCallback : kFsFlashCallback;
            const uint8_t shotArg = fireball ? fighterThrownSubKind(ch) : kFsFlashRow;
            // A spinning special leaves a trail of afterimages of its last poses.
            const bool spin = pose == kPoseSpin;
            std::initializer_list<std::vector<uint8_t>> grab = {
                animCommand(35, 2, 1, kThrowColumnFront), animCommand(36, 2, 1, kThrowColumnFront)};
            specials[c] =
                m.make({{kPoseWindup, uint8_t(4 + i % 3), 0, 0, 0, 0, uint8_t(spin ? kFsImageOnCallback : 0),
                         uint8_t(spin ? kFsSpinImageSwitch : 0), fsSpecialVoice(ch, i)},
                        {pose, uint8_t(8 + ch % 3), 0, int16_t(-attack), kFsCancelSuper, 0, shot, shotArg,
                         fsSwing(2)},
                        {pose, 6, 0, attack},
                        {kPoseWindup, 8},
                        {kPoseStand, 30, kFsEvOver},
                        {kPoseStand, 30, kFsEvEnd}},
                       FsEnd::Hold, 0, c == pairColumn ? moveLanding : nullptr,
                       pose == kPoseGrab ? grab : std::initializer_list<std::vector<uint8_t>>{});
        }
    }
    rows[8] = specials;

    // Row 6: reactions in the air, landing in a knock-down.
    rows[6].assign(kFighterColumns, m.make({{kPoseAirHit, 4, kFsLoopMark}, {kPoseAirHit, 30}},
                                           FsEnd::Loop, 0, floored));
    rows[7].assign(kFighterColumns, stand);
    // Row 9: the round-start intros (columns 0-23 and 60-62) and the round-end poses (68 columns):
    // lose poses at 24-31 and 56-59, win poses at the other columns from 32 on. An intro column of
    // 21 frames passes the cues the intro sequences wait for: 9 midway, 1-4 in turn, 255 at its
    // end, where it holds.
    static const uint16_t kIntroPose[8] = {kPoseWin,   kPoseCharge, kPoseSuper, kPoseGuard,
                                           kPoseJumpTop, kPoseParry, kPoseWindup, kPoseUpper};
    rows[9].resize(kPoseColumns);
    for (uint32_t c = 0; c < kPoseColumns; ++c) {
        const uint16_t pose = kIntroPose[(c + ch) % 8];
        const bool lose = (c >= 24 && c < 32) || (c >= 56 && c < 60);
        if (c < 24 || (c >= 60 && c <= 62))
            rows[9][c] = m.make({{kPoseStand, 6},     {kPoseStand + 1, 2}, {pose, 2},
                                 {kPoseStand + 2, 2}, {pose, 2},          {kPoseStand + 3, 2},
                                 {pose, 2},           {kPoseStand, 2},    {pose, 2},
                                 {kPoseStand + 1, 2}, {pose, 2},          {kPoseStand + 2, 2},
                                 {pose, 8, 9},        {pose, 6, 1},       {kPoseStand + 1, 6, 2},
                                 {pose, 6, 3},        {kPoseStand + 2, 6, 4}, {pose, 4},
                                 {kPoseStand + 3, 4}, {kPoseStand, 4},    {kPoseStand, 30, kFsEvEnd}},
                                FsEnd::Hold);
        else
            rows[9][c] = m.make({{kPoseStand, uint8_t(c < 32 ? 10 + c % 8 : 6)}, {lose ? kPoseLose : kPoseWin, 30}},
                                FsEnd::Hold);
    }
    return rows;
}

// ---- Movement rows
// -------------------------------------------------------------------------------

std::vector<uint8_t> fsMoveRows(uint32_t ch) {
    const FighterBuild& b = fighterBuild(ch);
    const int32_t legs = b.thigh + b.shin;
    const int32_t walk = 256 + 16 * (legs - 30);
    // Character 9 jumps again in the air from 64-80 pixels up (its computer tactics wait for
    // those heights): its jumps rise 6 pixels a frame, its high jumps 7 (about 75 and 100 pixels
    // high); the others' jumps top out near 55 pixels.
    const int32_t rise = ch == kFsAirJumper ? 1536 : 1280 + 8 * (legs - 30);
    const int32_t gravity = -64;  // pixels x 256 a frame

    std::vector<uint8_t> out;
    auto row = [&out](int32_t vx, int32_t ax, int32_t sx, int32_t vy, int32_t ay, int32_t sy) {
        fsWords(out, {vx, ax, sx, vy, ay, sy});
    };
    row(walk, 0, 0, 0, 0, 0);           // 0 walk forward
    row(-walk * 3 / 4, 0, 0, 0, 0, 0);  // 1 walk back
    // 2 and 3: the forward and back dash, a slide slowing to rest or a hop.
    if (free_dash_kind(int(ch), true) == 1)
        row(1536, -96, 1, 0, 0, 0);
    else
        row(1152, 0, 0, 640, -80, 0);
    if (free_dash_kind(int(ch), false) == 1)
        row(-1280, 96, 1, 0, 0, 0);
    else
        row(-1024, 0, 0, 512, -80, 0);
    row(0, 0, 0, 0, 0, 0);
    row(0, 0, 0, 0, 0, 0);
    row(512, 0, 0, rise / 2, gravity, 0);   // 6 short hop forward
    row(0, 0, 0, 0, gravity, 0);            // 7 fall
    row(-512, 0, 0, rise / 2, gravity, 0);  // 8 short hop back
    row(768, 0, 0, rise, gravity, 0);       // 9-11 jumps: forward, up, back
    row(0, 0, 0, rise, gravity, 0);
    row(-768, 0, 0, rise, gravity, 0);
    row(1024, 0, 0, rise + 256, gravity, 0);  // 12-14 high jumps
    row(0, 0, 0, rise + 256, gravity, 0);
    row(-1024, 0, 0, rise + 256, gravity, 0);
    // Knock-back rows: groups of four rows (an attack names its group, the defender reads the
    // row of its offset in it), group 4 + s of strength s % 4. They fall: a defender struck in
    // the air is aimed along them with their gravity (the grounded reactions drop the y speeds).
    while (out.size() < 12 * 4 * size_t(kThrowKnockRow)) {
        const int32_t level = int32_t(out.size() / 48 % 4);
        row(-(512 + 256 * level), 32, 1, 384 + 128 * level, gravity, 0);
    }
    while (out.size() < 12 * kFighterMoveRows) {  // the throw's arcs, away from the thrower
        const int32_t k = int32_t(out.size() / 12 % 4);
        row(-(640 + 128 * k), 0, 0, rise + 128 * k, gravity, 0);
    }
    return out;
}

// ---- Attack rows
// ---------------------------------------------------------------------------------

// Hit marks (rows of the hit-mark type table, byte 7 of an attack row): the sparks 13-44 sound
// 256 + (row - 13) % 8 and guard with the light marks 1-4. Normals take their strength's row,
// kicks four rows on; specials, supers, air attacks and throws one row each.
constexpr uint32_t kMarkNormal = 13, kMarkKick = 4;
constexpr uint32_t kMarkSpecial = 24, kMarkSuper = 36, kMarkAir = 23, kMarkThrow = 31;
// Chip damage through a guard (the divisor of the blow's damage, high nibble of byte 11): the
// specials chip a quarter, the super arts half; normals and air attacks chip nothing.
constexpr uint32_t kChipSpecial = 4, kChipSuper = 2;
// Byte 14: the hit-stop an attack's armed hit response gives the one who strikes into it.
constexpr uint32_t kHoldNormal = 6, kHoldSpecial = 14, kHoldSuper = 20, kHoldAir = 10;

// How a knock-out by each super art (k = 0-3, attack kAttackSuper + k) finishes the round, as the
// finish codes of the attack row's flags byte (attack_finish.h): every art finishes as a super
// art (code 1); character 14's second art, the grab its own routine throws with (the art of
// slot 39 plays the same row), is the special finish (code 3).
constexpr uint8_t kFsArtFinish[20][4] = {
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 3, 1, 1},
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
};

// Damage levels (byte 8; the hit check deals 5 x the level, scaled down by the defender's
// defence: at the default damage setting a level is about 2/3 of a point of the 160 vitality).
// Normals by strength, a kick one (a heavy kick two) above its punch: 5, 11 and 18 points or so;
// specials 20-24 by attack and character, super arts a third of the vitality, air specials 17,
// throws 21. A round of ordinary blows ends after a dozen or so.
constexpr uint32_t kDamageNormal[3] = {8, 17, 28};
constexpr uint32_t kDamageSpecial = 30, kDamageSuper = 80, kDamageAir = 26, kDamageThrow = 32;

// One attack row and the super-art gauge gain of the attack (the extra tables' gauge column).
struct FsAttack {
    uint8_t row[16];
    uint16_t gain;
};

std::vector<FsAttack> fsAttacks(uint32_t ch) {
    std::vector<FsAttack> out(kFighterAttacks, FsAttack{});  // attack 0: none
    for (uint32_t n = 1; n < kFighterAttacks; ++n) {
        uint8_t* r = out[n].row;
        uint32_t level = 0, guard = 0x1b, damage = 0, gain = 0, stun = 2, mark = kMarkNormal;
        uint32_t chip = 0, hold = 0;
        const bool special = n >= uint32_t(kAttackSpecial) && n < uint32_t(kAttackSuper);
        const bool grabs = n == uint32_t(kAttackThrow) ||
                           (special && fighterSpecialPose(ch, n - kAttackSpecial) == kPoseGrab);
        if (grabs) {  // the throw and the command throws
            level = 3;
            guard = 0;
            damage = kDamageThrow;
            gain = 24;
            stun = 6;
            mark = kMarkThrow;
        } else if (n < uint32_t(kAttackSpecial)) {  // normals
            level = (n - 1) % 3;
            const uint32_t group = (n - 1) / 6;
            const bool kick = (n - 1) % 6 >= 3;
            guard = group == 1 && kick ? 0x09 : group == 2 ? 0x36 : 0x1b;
            damage = kDamageNormal[level] + (kick ? 1 + level / 2 : 0);
            gain = 2 * (2 + 3 * level + (kick ? 1 : 0));
            stun = 1 + 2 * level;
            mark = kMarkNormal + level + (kick ? kMarkKick : 0);
            hold = kHoldNormal + 2 * level;
        } else if (special) {
            level = 2;
            damage = kDamageSpecial + 2 * ((n + ch) % 4);
            gain = 2 * (8 + (n + ch) % 4);
            stun = 5;
            mark = kMarkSpecial;
            chip = kChipSpecial;
            hold = kHoldSpecial;
        } else if (n < uint32_t(kAttackAir)) {
            level = 3;
            damage = kDamageSuper;
            gain = 40;
            stun = 0;
            mark = kMarkSuper;
            chip = kChipSuper;
            hold = kHoldSuper;
        } else {
            level = 2;
            guard = 0x36;
            damage = kDamageAir;
            gain = 16;
            stun = 4;
            mark = kMarkAir;
            hold = kHoldAir;
        }
        r[0] = uint8_t(32 + std::min(level, 2u));  // reaction: the standing flinch of its strength
        r[1] = uint8_t(level << 4);
        r[3] = uint8_t(grabs ? kThrowKnockRow : kFsKnockGroup + level);  // movement group
        r[4] = special && fighterSpecialPose(ch, n - kAttackSpecial) == kPoseFireball ? 0x02 : 0;
        if (n >= uint32_t(kAttackSuper) && n < uint32_t(kAttackAir))
            r[kAtkFinishByte] |= attack_finish_bits(kFsArtFinish[ch % 20][n - kAttackSuper]);
        r[5] = uint8_t(guard & 0x3f);
        r[7] = uint8_t(mark);
        r[8] = uint8_t(damage);
        r[9] = uint8_t(level);
        r[10] = uint8_t(stun);
        r[11] = uint8_t(chip << 4 | (grabs ? 1 : 0));  // the thrown player's action: held
        r[12] = int8_t(8 + 2 * level);
        r[13] = int8_t(10 + 3 * level);
        r[14] = uint8_t(hold);
        out[n].gain = uint16_t(gain);
    }
    return out;
}

std::vector<uint8_t> fsAttackRows(uint32_t ch) {
    std::vector<uint8_t> out;
    for (const FsAttack& a : fsAttacks(ch)) out.insert(out.end(), a.row, a.row + 16);
    return out;
}

// The hold-position rows of the throws (8 bytes: x, y, priority flag, frame, facing, spare):
// row 0 none; 1 held at arm's length, 2 lifted, 3 over the thrower's head, 4 flung.
std::vector<uint8_t> fsHoldRows(uint32_t ch) {
    const FighterBuild& b = fighterBuild(ch);
    const int32_t arm = b.upper_arm + b.fore_arm;
    std::vector<uint8_t> out(8, 0);
    auto row = [&out](int32_t x, int32_t y, uint8_t prio, uint8_t frame) {
        fsWords(out, {x, y});
        out.insert(out.end(), {prio, frame, 1, 0});
    };
    row(-(arm + 6), 0, 1, 2);
    row(-(b.fore_arm + 10), b.torso / 2, 1, 3);
    row(-4, b.torso + 8, 2, 4);
    row(-(arm + 16), b.torso / 2, 1, 5);
    return out;
}

FighterExtra fsExtra(uint32_t ch) {
    FighterExtra e{};
    for (uint32_t i = 0; i < 16; ++i) e.stun[i] = uint16_t(i * (3 + ch % 2));
    const std::vector<FsAttack> attacks = fsAttacks(ch);
    for (uint32_t n = 0; n < kFighterAttacks; ++n) e.gauge[n] = attacks[n].gain;
    for (uint32_t i = 0; i < 4; ++i) e.defence[i] = uint16_t(24 + 4 * i + ch % 3);
    for (uint32_t p = 0; p < 3; ++p)
        for (uint32_t l = 0; l < 4; ++l) e.reaction[p][l] = uint16_t(p * 16 + std::min(l, 2u) + 1);
    const uint32_t supers = fighterSuperCount(ch);
    for (uint32_t k = 0; k < 4 && k < supers; ++k)
        e.super_art[k][0] = uint16_t(96 + 16 * ((ch + k) % 4)),
        e.super_art[k][1] = uint16_t(1 + (ch + k) % 3),
        e.super_art[k][2] = uint16_t(kAttackSuper + k),
        e.super_art[k][3] = uint16_t(kSuperColumn + k);
    return e;
}

// How each character's normal attacks chain, how open its air attacks leave it, what its heavy
// buttons cost and where its heavy-pair move leaps: the one place where the characters' attack
// tables differ. Chains: 0 light to medium to heavy of one limb, 1 to the next strength of either
// limb, 2 punches to the next kick and kicks to the next punch, 3 lights to the other light or
// either medium.
struct FsAttackStyle {
    uint8_t chain;
    uint8_t close;       // a standing medium farther than this does not chain
    uint8_t air_lag;     // frames added to an air attack that met nothing or was guarded
    uint8_t heavy_pair;  // the heavy buttons cost their punch-and-kick pair
    int16_t pair_row;    // the heavy-pair move's second movement row (its leap)
};
constexpr FsAttackStyle kFsAttackStyle[kFighterChars] = {
    {0, 64, 1, 0, 4}, {1, 72, 0, 0, 4}, {0, 60, 0, 0, 4}, {2, 64, 2, 1, 4}, {1, 68, 1, 0, 4},
    {3, 56, 0, 0, 4}, {0, 80, 2, 1, 4}, {2, 64, 0, 0, 9}, {1, 60, 1, 0, 4}, {3, 72, 0, 0, 4},
    {0, 64, 1, 1, 4}, {2, 76, 0, 0, 4}, {1, 64, 2, 0, 6}, {3, 60, 1, 0, 4}, {0, 68, 0, 0, 4},
    {2, 56, 1, 1, 4}, {1, 80, 0, 0, 4}, {0, 72, 2, 0, 4}, {3, 64, 1, 1, 4}, {2, 60, 0, 0, 4},
};

constexpr uint16_t kFsButtonMask[6] = {0x10, 0x20, 0x40, 0x100, 0x200, 0x400};

// The buttons a normal of button b (0-2 punches, 3-5 kicks, light to heavy) chains into.
uint16_t fsChainButtons(uint32_t style, uint32_t b) {
    const uint32_t strength = b % 3, limb = b / 3;
    if (strength == 2) return 0;
    switch (style) {
        case 1:
            return strength == 0 ? 0x220 : 0x440;
        case 2:
            return kFsButtonMask[(1 - limb) * 3 + strength + 1];
        case 3:
            return strength == 0 ? uint16_t(0x220 | (limb ? 0x10 : 0x100)) : 0;
        default:
            return kFsButtonMask[limb * 3 + strength + 1];
    }
}

// The attack tables behind the super-art table: standing (row 4 columns 0-5) and crouching
// (6-11) normals on the still row, jumping ones (12-17) as jump attacks on the fall row; variant
// 2 of a standing medium, taken beyond the character's close distance, does not chain.
CharAttackTables fsAttackTables(uint32_t ch) {
    constexpr int16_t kStillRow = 4, kFallRow = 7, kGroundKind = 0, kJumpKind = 3;
    const FsAttackStyle& st = kFsAttackStyle[ch];
    CharAttackTables t{};
    t.tag = kCharAttackTag;
    for (uint32_t b = 0; b < 6; ++b) {
        const int16_t chain = int16_t(fsChainButtons(st.chain, b));
        for (uint32_t v = 0; v < 3; ++v) {
            const int16_t far_chain = v == 2 && b % 3 == 1 ? 0 : chain;
            const int16_t standing[4] = {kGroundKind, int16_t(b), kStillRow, far_chain};
            const int16_t crouching[4] = {kGroundKind, int16_t(6 + b), kStillRow, chain};
            const int16_t air[4] = {kJumpKind, int16_t(12 + b), kFallRow, 0};
            std::memcpy(t.normal[0][b][v], standing, sizeof standing);
            std::memcpy(t.normal[1][b][v], crouching, sizeof crouching);
            for (int32_t s = 2; s < kNormalSets; ++s) std::memcpy(t.normal[s][b][v], air, sizeof air);
        }
        if (b % 3 == 1) t.conditions[0][b][0] = int16_t(st.close);  // distance code: variant 2
        const bool heavy = b % 3 == 2;
        t.cost[b][0] = heavy && st.heavy_pair ? 0 : kFsButtonMask[b];
        t.cost[b][1] = heavy && st.heavy_pair ? 0x440 : 0;
    }
    t.heavy_pair[0] = kHeavyPairRow[0];
    t.heavy_pair[1] = kHeavyPairRow[1];
    t.heavy_pair[2] = st.pair_row;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t i = 0; i < 8; ++i)
            t.air_lag[r][i] = uint8_t(kAirLagDefault[r][i] + (r == 0 || r == 3 ? st.air_lag : 0));
    return t;
}

// The special table (ground specials in slots 28-37 at slot x 24 - 672, air specials in slots
// 46-55 at slot x 24 - 552) and the super-art table (slots 20-27 at slot x 24 - 480): per
// strength a row (first movement row, animation column, second movement row). Ground moves
// stand on the still row, air moves keep falling.
std::vector<uint8_t> fsMoveTables(uint32_t ch) {
    constexpr int16_t kStillRow = 4, kFallRow = 7;
    std::vector<uint8_t> out(kCharSpecialTableBytes + kCharSuperTableBytes, 0);
    auto put = [&out](uint32_t at, int16_t w0, int16_t column, int16_t w2) {
        for (uint32_t j = 0; j < 4; ++j) {
            const int16_t row[3] = {w0, column, w2};
            std::memcpy(out.data() + at + 6 * j, row, sizeof row);
        }
    };
    for (uint32_t i = 0; i < fighterSpecialCount(ch); ++i) {
        const FsOwnSpecial* own = fsOwnSpecial(ch, i);
        put((28 + i) * 24 - 672, own ? own->w0 : kStillRow, int16_t(kSpecialColumn + i),
            own ? own->w2 : kStillRow);
    }
    for (uint32_t i = 0; i < fighterAirSpecialCount(ch) && i < 4; ++i) {
        put((46 + i) * 24 - 552, kFallRow, int16_t(kAirSpecialColumn + i), kFallRow);
    }
    for (uint32_t k = 0; k < 8; ++k)
        put(kCharSpecialTableBytes + k * 24, kStillRow, int16_t(kSuperColumn + std::min(k, 3u)), kStillRow);
    return out;
}

}  // namespace

FighterBoxes fighterBoxes(uint32_t ch, uint32_t pose) {
    const FighterBuild& b = fighterBuild(ch);
    const FighterPose& p = fighterPose(pose);
    const FigureJoints j = fighterJoints(ch, p);
    FighterBoxes out{};
    out.hurt[0] = fsBoxAround({j.head}, b.head);
    out.hurt[1] = fsBoxAround({j.hip, j.neck}, b.width + 2);
    out.hurt[2] = fsBoxAround({j.hip, j.knee[0], j.knee[1], j.foot[0], j.foot[1]}, b.width + 1);
    out.hurt[3] = fsBoxAround({j.shoulder, j.elbow[0], j.elbow[1], j.hand[0], j.hand[1]}, b.width);
    switch (fighterPoseStrike(pose)) {
        case 1:
            out.attack = fsBoxAround({j.elbow[0], j.hand[0]}, b.width + 1);
            break;
        case 2:
            out.attack = fsBoxAround({j.knee[0], j.foot[0]}, b.width + 1);
            break;
        default:
            break;
    }
    FighterBox push = fsBoxAround({j.hip, j.neck}, b.width + 8);
    push.h = int16_t(push.h + push.y);
    push.y = 0;
    out.push = push;
    out.grab = {0, int16_t(24 + b.fore_arm), int16_t(kFigureEdge - 1 - j.hip.y), int16_t(b.torso)};
    out.body = out.hurt[1];
    return out;
}

uint16_t fighterSpecialPose(uint32_t ch, uint32_t i) {
    const int motion = cmd_ground_motion(int(ch % kCmdChars), int(i));
    return ch % kCmdChars >= 16 ? kFsMotionPoseLate[motion] : kFsMotionPose[motion];
}

const char* fighterOwnSpecialName(uint32_t ch, uint32_t move) {
    if (ch == 0 && move == 21) return "Revival (refills the vitality while it charges)";
    for (const FsOwnSpecial& o : kFsOwnSpecials) {
        if (o.ch != ch || o.move != move) continue;
        switch (o.kind) {
            case FsOwnMove::kDive: return "Dive (leaps and comes down beside the opponent)";
            case FsOwnMove::kFlight: return "Flight (flies to the middle of the screen and drops)";
            case FsOwnMove::kHops: return "Double hop";
        }
    }
    return nullptr;
}

uint8_t fighterThrownSubKind(uint32_t ch) {
    return ch == 0 ? 0 : uint8_t(4 + ch % 8);  // rows 4-11: straight shots of the 16 looks
}

uint32_t fighterSpecialCount(uint32_t ch) {
    return fsClassCount(ch, 3);
}

uint32_t fighterSuperCount(uint32_t ch) {
    return std::min(fsClassCount(ch, 1), 4u);
}

uint32_t fighterAirSpecialCount(uint32_t ch) {
    return std::min(fsClassCount(ch, 6), 4u);
}

FighterTables fighterTables(uint32_t ch, uint16_t first_sprite) {
    FighterTables t{};
    std::vector<uint8_t>& out = t.bytes;
    auto place = [&out](const std::vector<uint8_t>& bytes) {
        out.resize((out.size() + 3) & ~size_t(3));
        const uint32_t at = uint32_t(out.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
        return at;
    };
    const uint32_t empty = place(std::vector<uint8_t>(512, 0));

    FsAnimFile anim;
    anim.rows = fsAnimRows(ch, first_sprite);
    const std::vector<uint8_t> animBytes = anim.build();
    const uint32_t animAt = place(animBytes);
    static const uint8_t kRecordOfRow[kFighterAnimRows] = {0, 1, 3, 4, 5, 6, 2, 7, 8, 9};
    for (uint32_t r = 0; r < kFighterAnimRows; ++r) {
        uint32_t table = 0;
        std::memcpy(&table, animBytes.data() + 4 + 4 * r, 4);
        t.record[kRecordOfRow[r]] = animAt + table;
    }

    std::vector<uint8_t> steps;
    for (int32_t i = 0; i < 16; ++i) fsWords(steps, {i, 0});
    t.record[10] = place(steps);
    t.record[11] = place(fsMoveRows(ch));
    t.record[12] = t.record[14] = t.record[15] = empty;
    t.record[13] = place(fsHoldRows(ch));

    // Box rows and lists (kinds and word order of box_kinds.h): pose p uses box row p + 1 and
    // entry p + 1 of each list; the hurt index counts in 4-byte steps, the attack index in sets
    // of four boxes (one live box and three empty ones).
    std::vector<uint8_t> rows(16, 0), hurt(32, 0), grab(8, 0), body(8, 0), attack(32, 0), push(8, 0);
    for (uint32_t p = 0; p < kFighterPoses; ++p) {
        const FighterBoxes bx = fighterBoxes(ch, p);
        const int32_t n = int32_t(p + 1);
        int16_t row[8] = {};
        row[kBoxRowWord[kBoxHurt]] = int16_t(n * 4 * kBoxBytes / kBoxStride[kBoxHurt]);
        row[kBoxRowWord[kBoxThrow]] = int16_t(p == kPoseGrab ? n : 0);  // only the grab reaches to throw
        row[kBoxRowWord[kBoxThrowable]] = int16_t(fsThrowable(p) ? n : 0);  // held or lying: not throwable
        row[kBoxRowWord[kBoxAttack]] = int16_t(bx.attack.w ? n : 0);
        row[kBoxRowWord[kBoxPush]] = int16_t(p == kPoseHeld ? 0 : n);  // the held body is not pushed away
        fsWords(rows, {row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7]});
        for (const FighterBox& h : bx.hurt) fsBox(hurt, h);
        fsBox(grab, bx.grab);
        fsBox(body, bx.body);
        fsBox(attack, bx.attack);
        for (int i = 0; i < 3; ++i) fsBox(attack, FighterBox{});
        fsBox(push, bx.push);
    }
    t.record[16] = place(rows);
    t.record[17] = place(fsAttackRows(ch));
    t.record[kBoxRecordFirst + kBoxHurt] = place(hurt);
    t.record[kBoxRecordFirst + kBoxExtHurt] = empty;
    t.record[kBoxRecordFirst + kBoxThrow] = place(grab);
    t.record[kBoxRecordFirst + kBoxThrowable] = place(body);
    t.record[kBoxRecordFirst + kBoxAttack] = place(attack);
    t.record[kBoxRecordFirst + kBoxPush] = place(push);

    const FighterExtra e = fsExtra(ch);
    static_assert(sizeof e == kCharExtSpecialOffset);
    std::vector<uint8_t> extra(sizeof e);
    std::memcpy(extra.data(), &e, sizeof e);  // 16-bit words, little-endian on the build machine
    const std::vector<uint8_t> moves = fsMoveTables(ch);
    extra.insert(extra.end(), moves.begin(), moves.end());
    static_assert(kCharExtAttackOffset == sizeof e + kCharSpecialTableBytes + kCharSuperTableBytes);
    const CharAttackTables attacks = fsAttackTables(ch);
    const uint8_t* attackBytes = reinterpret_cast<const uint8_t*>(&attacks);
    extra.insert(extra.end(), attackBytes, attackBytes + sizeof attacks);
    t.record[24] = place(extra);
    return t;
}

}  // namespace datagen
