// Marks a fighter raises on itself: effect 0x6b (a hit mark of the fighter's own type, at the
// fighter, coloured and owned by the opponent) and effect 0x7f (a mark at a point of the
// fighter's body by character and variant).
#include "game/logic/effects/fighter_marks.h"

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

// Fixture with two fighters who differ in character (3 and 4), attribute (0x40 and 0x41) and x
// (150 and 250), so that a field copied from the wrong side shows up in the expected values.
class FighterMarks : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        effect_kinds_install();
        gs().battle_fx_end = gs().battle_fx_hold = 0;
        gs().bg_quake_y = 0;
        gs().last_hit_sound = 0;
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.char_id = int16_t(3 + s);
            p.base_attr = uint16_t(0x40 + s);
            // Position is written both as fixed point and as whole display pixels; the two must
            // agree, since the tests compare marks with either.
            p.x = (150 + 100 * s) << 16;
            p.y = 12 << 16;
            p.disp_x = int16_t(150 + 100 * s);
            p.disp_y = 12;
            p.prio = 40;
        }
    }
    void TearDown() override {
        gs().bg_quake_y = 0;
        gs().last_hit_sound = 0;
        FighterFxTest::TearDown();
    }
    // Looks the record up anew on each call, so a loop can use it to see whether the mark has been
    // freed.
    ObjWork* first(int16_t number) {
        const auto r = records(2, number);
        return r.empty() ? nullptr : r[0];
    }
};

TEST_F(FighterMarks, SelfMarkRefusesARecordThatIsNotAPlayer) {
    const int16_t at = effect_alloc(3);
    ASSERT_GE(at, 0);
    ObjWork& fx = gs().effect_pool[at];
    fx.kind = kKindPlayer;  // a kind word alone does not make a player
    EXPECT_EQ(effect_6b_spawn(&fx), -1);
    EXPECT_EQ(effect_6b_spawn(nullptr), -1);
    // A player record whose kind word no longer reads player is refused too.
    gs().player_work[0].kind = 0;
    // A valid row, so that the refusal below can only come from the kind word.
    gs().player_work[0].hit_extra_b = 46;
    EXPECT_EQ(effect_6b_spawn(&gs().player_work[0]), -1);
    EXPECT_TRUE(records(2, 0x6b).empty());
}

// With no target set, the opponent has to be found from the side number. Both sides are tried,
// because a fixed choice of player would pass for one of them.
TEST_F(FighterMarks, SelfMarkWithoutATargetIsOwnedByTheOtherSide) {
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        effect_free_all();
        PlayerWork& p = gs().player_work[side];
        PlayerWork& other = gs().player_work[side ^ 1];
        p.target = nullptr;
        p.hit_extra_b = 46;
        ASSERT_EQ(effect_6b_spawn(&p), 0);
        ObjWork* e = first(0x6b);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->owner, &other);
        EXPECT_EQ(e->side, side ^ 1);
        EXPECT_EQ(e->owner_char, other.char_id);
        EXPECT_EQ(e->base_attr, uint16_t(other.base_attr + 1));
        // Restored so that the pass for the other side runs with this fighter's target in place.
        p.target = &other;
    }
}

TEST_F(FighterMarks, SelfMarkStandsAtTheFighterOwnedByTheOpponent) {
    PlayerWork& p = gs().player_work[0];
    p.hit_extra_b = 46;  // a plain row: no jitter, no offset record
    p.facing = 1;
    p.hit_result.hit_x = 400;  // a hit point the mark must not use
    // A hit mark made by a player adds this push; here it would move the mark from 150 to 159.
    p.push_done = 9;
    ASSERT_EQ(effect_6b_spawn(&p), 0);
    ObjWork* e = first(0x6b);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kKindHitMark);
    EXPECT_EQ(hit_type(e), 46);
    EXPECT_EQ(e->target, &p);
    EXPECT_EQ(e->owner, &gs().player_work[1]);
    EXPECT_EQ(e->side, 1);
    EXPECT_EQ(e->owner_char, 4);
    // One above the opponent's 0x41. It is read before the first step because the routine then
    // replaces the attribute with the one its row selects.
    EXPECT_EQ(e->base_attr, 0x42);
    EXPECT_EQ(e->base_prio_e, 26);
    EXPECT_EQ(e->blink_phase, 1);
    step(2);
    EXPECT_EQ(e->disp_x, 150);
    EXPECT_EQ(e->disp_y, 12);
    EXPECT_EQ(e->x >> 16, 150);
}

TEST_F(FighterMarks, SelfMarkPlaysTheRowSoundWithoutTheHitSoundSwap) {
    // A hit mark on character 13 swaps sound 266 for 280; the fighter's own mark does not.
    PlayerWork& p = gs().player_work[0];
    // The mark's target is the fighter itself, so character 13 here is what would set off the swap
    // if the mark took the ordinary sound path.
    p.char_id = 13;
    p.hit_extra_b = 2;  // sound 266
    // What sound 266 requests from where the mark stands.
    ObjWork probe{};
    probe.disp_x = 150;
    probe.disp_y = 12;
    // Empties earlier requests so that `plain` holds only the probe's. Row 2 jitters, but the
    // routine plays its sound before it moves the mark, so the probe's position matches.
    drainSounds();
    sound_obj_play(&probe, 266);
    const std::vector<uint16_t> plain = drainSounds();
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(effect_6b_spawn(&p), 0);
    const auto shot = step(2);
    EXPECT_EQ(gs().last_hit_sound, 266);
    EXPECT_EQ(shot.sounds, plain);
}

TEST_F(FighterMarks, SelfMarkWithoutAPictureSoundsQuakesAndEndsAtOnce) {
    // Row 89 has quake entry 3, whose value 10 must arrive on the first step instead of after six
    // ticks.
    const HitMarkRow& row = hit_mark_row(89);
    ASSERT_EQ(row.column, 0);
    ASSERT_NE(row.quake, 0);
    gs().player_work[1].hit_extra_b = 89;
    ASSERT_EQ(effect_6b_spawn(&gs().player_work[1]), 0);
    step(2);
    EXPECT_TRUE(records(2, 0x6b).empty());
    EXPECT_EQ(gs().last_hit_sound, row.sound);
    EXPECT_EQ(gs().bg_quake_y, uint16_t(hit_mark_quake_table[row.quake][1]));
}

TEST_F(FighterMarks, SelfMarkTypeOutsideTheTableIsSilentAndEnds) {
    gs().player_work[0].hit_extra_b = 30000;
    // A value no row 0 mark would leave, so that reading 0 afterwards proves the silent row wrote
    // it.
    gs().last_hit_sound = 77;
    ASSERT_EQ(effect_6b_spawn(&gs().player_work[0]), 0);
    step(2);
    EXPECT_TRUE(records(2, 0x6b).empty());
    EXPECT_EQ(gs().last_hit_sound, 0);
}

// `dx` is the displacement expected on screen, already mirrored: the same table point gives 64
// with facing 1 and -64 with facing 0.
struct BodyCase {
    uint8_t variant;
    int16_t character;
    uint8_t facing;
    int16_t dx, dy;
};

TEST_F(FighterMarks, BodyMarkSitsAtTheCharactersPointOnTheFacingSide) {
    const BodyCase cases[] = {
        {0, 0, 1, 64, 96},   {0, 0, 0, -64, 96}, {1, 4, 1, 51, 18},
        {2, 6, 0, -28, 116}, {2, 19, 1, 22, 73},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "variant " << int(c.variant) << " character " << c.character);
        effect_free_all();
        PlayerWork& p = gs().player_work[0];
        p.char_id = c.character;
        p.facing = c.facing;
        ASSERT_EQ(effect_7f_spawn(&p, c.variant), 0);
        const auto shot = step(2);
        const auto draws = drawsOf(shot, 0x7f);
        ObjWork* e = first(0x7f);
        ASSERT_NE(e, nullptr);
        // For the first two cases this is 150 + 64 = 214 and 150 - 64 = 86, both at y 12 + 96 =
        // 108.
        EXPECT_EQ(e->disp_x, 150 + c.dx);
        EXPECT_EQ(e->disp_y, 12 + c.dy);
        EXPECT_EQ(e->prio, 26);
        // The fighter's own priority from the fixture, while the mark itself draws at 26.
        EXPECT_EQ(e->base_prio, 40);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_NE(draws[0].sprite, 0);
    }
}

TEST_F(FighterMarks, BodyMarkDoesNotFollowTheFighter) {
    PlayerWork& p = gs().player_work[0];
    p.facing = 1;
    ASSERT_EQ(effect_7f_spawn(&p, 0), 0);
    step(2);
    p.disp_x = 300;
    step(2);
    ObjWork* e = first(0x7f);
    ASSERT_NE(e, nullptr);
    // Index 3 is character 3 in variant 0; the x expected is still counted from 150, where the
    // fighter stood at the spawn.
    EXPECT_EQ(e->disp_x, 150 + mark_offsets[3][0]);
}

TEST_F(FighterMarks, BodyMarkRefusesVariantsAndCharactersOutsideItsTable) {
    gs().player_work[0].char_id = 3;
    EXPECT_EQ(effect_7f_spawn(&gs().player_work[0], 3), -1);
    EXPECT_EQ(effect_7f_spawn(&gs().player_work[0], 255), -1);
    // The character needs its own range check: in the flat table, character 20 of variant 0 would
    // read variant 1's character 0, and -1 of variant 1 would read variant 0's character 19.
    gs().player_work[0].char_id = 20;
    EXPECT_EQ(effect_7f_spawn(&gs().player_work[0], 0), -1);
    gs().player_work[0].char_id = -1;
    EXPECT_EQ(effect_7f_spawn(&gs().player_work[0], 1), -1);
    EXPECT_TRUE(records(2, 0x7f).empty());
}

TEST_F(FighterMarks, BodyMarkEndsOnRequestWithinThreeRunsWithoutDrawing) {
    ASSERT_EQ(effect_7f_spawn(&gs().player_work[1], 1), 0);
    step(2);
    first(0x7f)->end_req = 1;
    int runs = 0;
    // The bound of ten stops the loop if the mark never ends, and the check below then fails.
    while (first(0x7f) && runs < 10) {
        EXPECT_TRUE(drawsOf(step(2), 0x7f).empty());
        ++runs;
    }
    EXPECT_LE(runs, 3);
}

TEST_F(FighterMarks, BodyMarkPlaysItsAnimationOnceAndEnds) {
    ASSERT_EQ(effect_7f_spawn(&gs().player_work[0], 2), 0);
    int frames = 0;
    while (first(0x7f) && frames < 100) {
        step(2);
        ++frames;
    }
    // Reaching 100 would mean the animation repeats or sticks; more than 3 shows that it was not
    // cut short at the start.
    EXPECT_LT(frames, 100);
    EXPECT_GT(frames, 3);
}

TEST_F(FighterMarks, BodyMarkHoldsOnFrozenFramesButStaysDrawn) {
    for (int slow_skip = 0; slow_skip < 2; ++slow_skip) {
        SCOPED_TRACE(slow_skip ? "knock-out slow frames" : "play stopped");
        effect_free_all();
        ASSERT_EQ(effect_7f_spawn(&gs().player_work[0], 0), 0);
        step(2);
        const int16_t pos = first(0x7f)->anim_pos;
        if (slow_skip)
            gs().ko_slow_skip = 1;
        else
            gs().play_stop = 1;
        for (int i = 0; i < 50; ++i) EXPECT_EQ(drawsOf(step(2), 0x7f).size(), 1u);
        // Both bytes are cleared before the next assertion can leave the test, so a failure does
        // not keep play frozen.
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        ASSERT_NE(first(0x7f), nullptr);
        EXPECT_EQ(first(0x7f)->anim_pos, pos);
    }
}

TEST_F(FighterMarks, AnimationCallbackSixSpawnsTheBodyMarkWithItsArgument) {
    gs().player_work[0].char_id = 5;
    anim_callback_call(6, &gs().player_work[0], 2);
    ObjWork* e = first(0x7f);
    ASSERT_NE(e, nullptr);
    // The callback's argument is stored as the variant in the first work word.
    EXPECT_EQ(e->work2[0], 2);
    EXPECT_EQ(e->owner, &gs().player_work[0]);
    EXPECT_EQ(e->owner_char, 5);
}

// Checked without a step, so these are the values the spawn itself writes. Facing, layer and side
// follow the fighter, while the attribute is 0x2020 and not the fighter's 0x41.
TEST_F(FighterMarks, BodyMarkTakesItsFieldsFromTheFighter) {
    PlayerWork& p = gs().player_work[1];
    p.facing = 1;
    p.bg_layer = 5;
    ASSERT_EQ(effect_7f_spawn(&p, 1), 0);
    ObjWork* e = first(0x7f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kKindHitMark);
    EXPECT_EQ(e->facing, 1);
    EXPECT_EQ(e->bg_layer, 5);
    EXPECT_EQ(e->side, 1);
    EXPECT_EQ(e->owner_kind, kKindPlayer);
    EXPECT_EQ(e->owner_char, 4);
    EXPECT_EQ(e->attr_flags, 0x4200);
    EXPECT_EQ(e->base_attr, 0x2020);
    EXPECT_EQ(e->draw_flag, 1);
    EXPECT_EQ(e->tables[0], hit_mark_anim_table());
}

}  // namespace
