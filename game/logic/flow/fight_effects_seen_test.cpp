// What a person sees of the blows in a booted fight, drawn by the game screen unit: a landed
// kick's hit mark bursts at the contact in the fight effects' bright colours, a knock-down
// raises pale dust puffs against the stage, a special that throws nothing flashes at the hand,
// and a projectile special's object is drawn as it flies. The pictures are read back from the
// game screen; the effect records say where to look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/fight_fx_colours.h"
#include "game/logic/effects/hit_mark_data.h"
#include "game/logic/effects/move_fx_data.h"
#include "game/logic/effects/thrown_objects.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/fight_script_test_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"
#include "os/gpu/gpu_golden_test_support.h"

namespace fight_effects_seen {

using gpu::Rgba8;

constexpr uint8_t kKicker = 1, kStander = 14;  // two characters without a projectile look alike
constexpr uint16_t kHeavyKick = 0x0400, kDown = 0x0002;
constexpr uint8_t kHitMarkNumber = 0x02, kTrailCopyNumber = 0xa9, kHandFlashNumber = 0x9e;

// The ground motion of ch's first special in a pose that throws nothing and grabs nothing, -1
// when it has none.
int strikeMotion(int ch) {
    for (uint32_t i = 0; i < datagen::fighterSpecialCount(uint32_t(ch)); ++i) {
        const int motion = cmd_ground_motion(ch, int(i));
        const uint16_t pose = datagen::fighterSpecialPose(uint32_t(ch), i);
        if (pose != datagen::kPoseFireball && pose != datagen::kPoseGrab && motion >= 0 && motion != 7 &&
            motion != 9 && motion != 15)
            return motion;
    }
    return -1;
}

uint32_t luminance(Rgba8 c) {
    return (299u * c.r + 587u * c.g + 114u * c.b) / 1000u;
}

// The colour a palette entry of the effects' row shows on the screen (five bits a channel).
Rgba8 shown(uint32_t argb) {
    auto ch = [](uint32_t v) { return uint8_t((v >> 3) << 3 | (v >> 3) >> 2); };
    return Rgba8{ch((argb >> 16) & 0xFF), ch((argb >> 8) & 0xFF), ch(argb & 0xFF), 255};
}

bool near(Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

// Whether c is one of the colours of ramp r of the effects' row.
bool inRamp(Rgba8 c, fight_fx_colours::Ramp r) {
    for (uint32_t i = fight_fx_colours::rampFirst(r); i <= fight_fx_colours::rampLast(r); ++i)
        if (near(c, shown(fight_fx_colours::colour(i)))) return true;
    return false;
}

// The pixels of a picture that differ from the same place of `before`, and are of ramp r, in
// the box of half-size `half` around (cx, cy).
struct Patch {
    uint32_t count = 0, bright = 0;
    int32_t minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
};
Patch rampPixels(const std::vector<Rgba8>& now, const std::vector<Rgba8>& before, fight_fx_colours::Ramp r,
                 int32_t cx, int32_t cy, int32_t half) {
    Patch p;
    for (int32_t y = std::max(0, cy - half); y < std::min(224, cy + half); ++y)
        for (int32_t x = std::max(0, cx - half); x < std::min(384, cx + half); ++x) {
            const Rgba8 c = now[size_t(y) * 384 + size_t(x)], b = before[size_t(y) * 384 + size_t(x)];
            if (near(c, b) || !inRamp(c, r)) continue;
            ++p.count;
            if (luminance(c) >= 200) ++p.bright;
            p.minX = std::min(p.minX, x), p.maxX = std::max(p.maxX, x);
            p.minY = std::min(p.minY, y), p.maxY = std::max(p.maxY, y);
        }
    return p;
}

const ObjWork* liveEffect(uint8_t number) {
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == number && e.R_No[0] >= 1 && e.disp_mode) return &e;
    return nullptr;
}

class FightEffectsSeen : public runtime_test::ScreenTest {
protected:
    void SetUp() override {
        runtime_test::ScreenTest::SetUp();
        flow_test::keepFlowBytes(mKeeper);
        mKeeper.keep(gs().ko_happened);
        mKeeper.keep(gs().frame_counter);
        game_power_on();
        std::memset(gs().flow_marks, 0, sizeof gs().flow_marks);
        gs().ko_happened = 0;
        random_counters_reset();
    }
    void TearDown() override {
        mKeeper.restore();
        io().pad_raw[0] = io().pad_raw[1] = PadRaw{};
        runtime_test::ScreenTest::TearDown();
    }
    void hold(uint32_t side, uint16_t word) { io().pad_raw[side].held = flow_test::rawWord(word); }
    // A one-round versus match of `c0` against `c1` to the round's fight.
    void fightOf(uint8_t c0, uint8_t c1) {
        boot(system_task);
        for (int i = 0; i < 6; ++i) frame();
        battle_test::versusStart(0, true, c0, c1);
        for (int n = 0; n < 1500 && !battle_test::fighting(); ++n) frame();
        ASSERT_TRUE(battle_test::fighting());
    }
    // 1P walks up to 2P and stands.
    void walkUp() {
        for (uint32_t f = 0; f < 400 && gs().player_work[1].x - gs().player_work[0].x > (40 << 16); ++f) {
            hold(0, fight_script::kFightRight);
            frame();
            ASSERT_FALSE(game_stopped()) << game_stop_report();
        }
        hold(0, 0);
        for (int f = 0; f < 20; ++f) frame();
    }
    // The screen place of an effect drawn at display position (x, y) on the stage: the stage
    // view's scroll taken off (its centre at the picture's), y up from the stage's floor line.
    static int32_t screenX(const ObjWork& e) { return e.disp_x - bg_scroll_x() + 192; }
    static int32_t screenY(const ObjWork& e) { return 240 - e.disp_y - gs().stage_disp_offset_y; }

    flow_test::FlowBytesKeeper mKeeper;
};

// A heavy kick that lands: the hit mark starts, and each of its frames draws a burst of the hot
// colours around the contact, its heart near white, where the picture before the kick showed
// none of them.
TEST_F(FightEffectsSeen, ALandedKickBurstsInHotColoursAtTheContact) {
    ASSERT_NO_FATAL_FAILURE(fightOf(kKicker, kStander));
    ASSERT_NO_FATAL_FAILURE(walkUp());
    const std::vector<Rgba8> before = gamePicture();
    const int16_t vitality = gs().player_work[1].vitality;
    uint32_t markFrames = 0, shownFrames = 0;
    for (uint32_t f = 0; f < 60; ++f) {
        hold(0, f < 4 ? kHeavyKick : 0);
        frame();
        const ObjWork* mark = liveEffect(kHitMarkNumber);
        if (!mark) continue;
        ++markFrames;
        const std::vector<Rgba8> now = gamePicture();
        const Patch p = rampPixels(now, before, fight_fx_colours::kHot, screenX(*mark), screenY(*mark), 24);
        SCOPED_TRACE(testing::Message() << "mark frame " << markFrames << " at " << screenX(*mark) << ","
                                        << screenY(*mark) << " sprite " << mark->frame.sprite);
        if (p.count >= 12) ++shownFrames;
        if (markFrames <= 2) {
            EXPECT_GE(p.count, 30u) << "hot pixels at the contact";
            EXPECT_GE(p.bright, 8u) << "a bright heart";
        }
    }
    EXPECT_LT(gs().player_work[1].vitality, vitality) << "the kick landed";
    EXPECT_GE(markFrames, 6u) << "the hit mark lives a few frames";
    EXPECT_GE(shownFrames, 6u) << "and is seen in them";
}

// 2P's sweep knocks 1P down; the dust that rises as 1P hits the floor is drawn in the puffs'
// pale colours, lighter than the stage it stands on.
TEST_F(FightEffectsSeen, AKnockDownRaisesPalePuffs) {
    ASSERT_NO_FATAL_FAILURE(fightOf(kKicker, kStander));
    ASSERT_NO_FATAL_FAILURE(walkUp());
    const std::vector<Rgba8> before = gamePicture();
    uint32_t puffFrames = 0, lightFrames = 0;
    for (uint32_t f = 0; f < 120; ++f) {
        hold(1, f < 4 ? uint16_t(kDown | kHeavyKick) : 0);
        frame();
        const ObjWork* puff = liveEffect(kTrailCopyNumber);
        if (!puff) continue;
        ++puffFrames;
        const std::vector<Rgba8> now = gamePicture();
        // The puff stands on the floor: its pixels above the floor line, where the stage shows.
        const Patch p = rampPixels(now, before, fight_fx_colours::kPuff, screenX(*puff), screenY(*puff) - 14, 14);
        if (p.count < 40) continue;
        // The stage where the puff lies, as the picture before showed it, and the puff's pixels.
        uint64_t stage = 0, n = 0, light = 0, m = 0;
        for (int32_t y = p.minY; y <= p.maxY; ++y)
            for (int32_t x = p.minX; x <= p.maxX; ++x) {
                const Rgba8 c = now[size_t(y) * 384 + size_t(x)], b = before[size_t(y) * 384 + size_t(x)];
                stage += luminance(b), ++n;
                if (!near(c, b) && inRamp(c, fight_fx_colours::kPuff)) light += luminance(c), ++m;
            }
        if (m && light / m >= 170 && light / m > stage / n) ++lightFrames;
    }
    EXPECT_GT(puffFrames, 0u) << "the knock-down raised dust";
    EXPECT_GT(lightFrames, 0u) << "pale puffs, lighter than the stage, in " << puffFrames << " frames";
}

// The dust copies of a side blink: drawn on the frames where their phase (the fallen side's
// number) and the game's frame counter add up to an even number, hidden on the others. A sweep
// knocks side `fallen` down in a booted fight; the frames with its dust in the air show the
// puffs' pale pixels on every drawn frame and not on the hidden ones.
uint32_t gDustDrawn = 0;
uint8_t gDustSide = 0;
void noteDust(const ObjWork* obj) {
    if (obj->number == kTrailCopyNumber && obj->blink_phase == gDustSide) ++gDustDrawn;
}

class KnockDownDust : public FightEffectsSeen, public ::testing::WithParamInterface<uint8_t> {
protected:
    void TearDown() override {
        gs().disp_observer = nullptr;
        FightEffectsSeen::TearDown();
    }
};

TEST_P(KnockDownDust, IsDrawnOnAlternateFramesOfTheFrameCounter) {
    const uint8_t fallen = GetParam(), sweeper = uint8_t(1 - fallen);
    ASSERT_NO_FATAL_FAILURE(fightOf(kKicker, kStander));
    ASSERT_NO_FATAL_FAILURE(walkUp());
    const std::vector<Rgba8> before = gamePicture();
    const int16_t vitality = gs().player_work[fallen].vitality;
    gDustSide = fallen;
    gs().disp_observer = noteDust;
    uint32_t onFrames = 0, offFrames = 0, drawnOn = 0, drawnOff = 0, seenOn = 0, seenOff = 0;
    uint32_t lastCounter = gs().frame_counter;
    for (uint32_t f = 0; f < 120; ++f) {
        hold(sweeper, f < 4 ? uint16_t(kDown | kHeavyKick) : 0);
        gDustDrawn = 0;
        frame();
        EXPECT_EQ(gs().frame_counter, lastCounter + 1) << "the game counts every frame";
        lastCounter = gs().frame_counter;
        const ObjWork* puff = nullptr;
        for (const ObjWork& e : gs().effect_pool)
            if (e.active && e.number == kTrailCopyNumber && e.R_No[0] >= 1 && e.disp_mode == 2 &&
                e.blink_phase == fallen)
                puff = &e;
        if (!puff) continue;
        const bool on = ((fallen + gs().frame_counter) & 1) == 0;
        const Patch p = rampPixels(gamePicture(), before, fight_fx_colours::kPuff, screenX(*puff),
                                   screenY(*puff) - 14, 14);
        (on ? onFrames : offFrames)++;
        (on ? drawnOn : drawnOff) += gDustDrawn;
        if (p.count >= 100) (on ? seenOn : seenOff)++;  // the fallen fighter shows a few
    }
    EXPECT_LT(gs().player_work[fallen].vitality, vitality) << "the sweep landed";
    EXPECT_GT(onFrames, 2u) << "dust in the air on frames it shows";
    EXPECT_GT(offFrames, 2u) << "and on frames it hides";
    EXPECT_GT(drawnOn, 0u) << "the copies were drawn on their frames";
    EXPECT_EQ(drawnOff, 0u) << "and on no other";
    EXPECT_EQ(seenOn, onFrames) << "pale puffs seen on every frame they show";
    EXPECT_EQ(seenOff, 0u) << "no puff seen in " << offFrames << " hidden frames";
}

INSTANTIATE_TEST_SUITE_P(EitherSide, KnockDownDust, ::testing::Values(uint8_t(0), uint8_t(1)),
                         [](const ::testing::TestParamInfo<uint8_t>& i) {
                             return i.param ? std::string("Side2") : std::string("Side1");
                         });

// A special of a pose that throws nothing: as its blow comes out a hand flash starts, and its
// frames draw the hot colours before the fighter.
TEST_F(FightEffectsSeen, AStrikingSpecialFlashesAtTheHand) {
    const int motion = strikeMotion(kKicker);
    ASSERT_GE(motion, 0) << "the character has a striking special";
    ASSERT_NO_FATAL_FAILURE(fightOf(kKicker, kStander));
    const std::vector<Rgba8> before = gamePicture();
    const std::vector<uint16_t> cycle = fight_script::projectileCycle(motion);
    uint32_t flashFrames = 0, shownFrames = 0;
    for (uint32_t f = 0; f < cycle.size(); ++f) {
        hold(0, cycle[f]);
        frame();
        const ObjWork* flash = liveEffect(kHandFlashNumber);
        if (!flash) continue;
        ++flashFrames;
        const Patch p = rampPixels(gamePicture(), before, fight_fx_colours::kHot, screenX(*flash), screenY(*flash), 18);
        if (p.count >= 20 && p.bright >= 4) ++shownFrames;
    }
    EXPECT_GT(flashFrames, 0u) << "the special flashed";
    EXPECT_GT(shownFrames, 0u) << "and the flash was seen in " << flashFrames << " frames";
}

// A projectile special: the thrown object starts, flies toward the opponent, and is drawn where
// it is, in the thrower's colours, where the picture before the throw showed the stage.
TEST_F(FightEffectsSeen, AProjectileSpecialThrowsAnObjectThatIsDrawnAsItFlies) {
    int thrower = 0;
    while (thrower < 20 && fight_script::projectileMotion(thrower) < 0) ++thrower;
    ASSERT_LT(thrower, 20);
    ASSERT_NO_FATAL_FAILURE(fightOf(uint8_t(thrower), uint8_t(thrower)));
    for (int f = 0; f < 90; ++f) {  // back off to throwing distance
        hold(0, fight_script::kFightLeft);
        hold(1, fight_script::kFightRight);
        frame();
    }
    hold(1, 0);
    const std::vector<Rgba8> before = gamePicture();
    const std::vector<uint16_t> cycle = fight_script::projectileCycle(fight_script::projectileMotion(thrower));
    int32_t firstX = 0, lastX = 0;
    uint32_t flying = 0, drawn = 0;
    for (uint32_t f = 0; f < cycle.size(); ++f) {
        hold(0, cycle[f]);
        frame();
        const int16_t at = effect_find(kThrownLayer, 1, kThrownNumber);
        if (at < 0 || gs().effect_pool[at].R_No[1] != 0) continue;
        const ObjWork& shot = gs().effect_pool[at];
        if (!flying++) firstX = shot.x >> 16;
        lastX = shot.x >> 16;
        const std::vector<Rgba8> now = gamePicture();
        uint32_t changed = 0;
        for (int32_t y = screenY(shot) - 8; y <= screenY(shot) + 8; ++y)
            for (int32_t x = screenX(shot) - 8; x <= screenX(shot) + 8; ++x)
                if (x >= 0 && x < 384 && y >= 0 && y < 224 &&
                    !near(now[size_t(y) * 384 + size_t(x)], before[size_t(y) * 384 + size_t(x)]))
                    ++changed;
        if (changed >= 100) ++drawn;
    }
    EXPECT_GE(flying, 10u) << "the object flew";
    EXPECT_GT(lastX, firstX + 30) << "toward the opponent";
    EXPECT_GE(drawn, flying / 2) << "drawn where it was";
}

}  // namespace fight_effects_seen




