// Hit marks (effect 0x02): the spawn from a player or a projectile, the switch off, the type rows
// with their guard rows, sound-only rows, placing by hit point, push and offset records, the
// column offset, jitter, the zoomed column, sounds, the delayed quake, one animation run frame by
// frame, and the flow bytes that hold, freeze or end it.
#include "game/logic/effects/hit_marks.h"

#include <vector>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;
using effect_test::FrameShot;

// Fixture in which player 0 attacks player 1. The attacker stands at (200, 10) and its hit point
// is (230, 70), which gives the offset (30, 60) that many expected positions build on.
class HitMarks : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        gs().battle_fx_end = gs().battle_fx_hold = 0;
        gs().hit_mark_off = 0;
        gs().bg_quake_y = 0;
        gs().last_hit_sound = 0;
        for (int s = 0; s < 2; ++s) {
            // Characters 4 and 5 and attributes 0x20 and 0x21 tell attacker and target apart in
            // the copied fields.
            gs().player_work[s].char_id = int16_t(4 + s);
            gs().player_work[s].base_attr = uint16_t(0x20 + s);
        }
        attacker().x = 200 << 16;
        attacker().y = 10 << 16;
        attacker().hit_result.hit_x = 230;
        attacker().hit_result.hit_y = 70;
    }
    void TearDown() override {
        gs().bg_quake_y = 0;
        gs().last_hit_sound = 0;
        FighterFxTest::TearDown();
    }

    PlayerWork& attacker() { return gs().player_work[0]; }
    // Writes the three attack bytes the spawn reads. The defaults clear direction and guard
    // variant, so nothing carries over from an earlier case in the same test.
    void markType(ObjWork& o, uint8_t type, uint8_t dir = 0, uint8_t guard_variant = 0) {
        o.attack.attack_data[kAtkMarkByte] = type;
        o.attack.attack_data[kAtkDirByte] = dir;
        o.attack.attack_data[kAtkGuardVarByte] = guard_variant;
    }
    // Null once the mark has been freed, which the tests use as their sign that it ended.
    ObjWork* mark() {
        const auto r = records(2, 0x02);
        return r.empty() ? nullptr : r[0];
    }
    // Frames the mark lives after its spawn.
    int lifeFrames(int limit = 100) {
        // The step that frees the mark is counted too, so a sound-only mark lives 1 frame. The
        // limit keeps a mark that never ends from hanging the test.
        int n = 0;
        while (mark() && n < limit) {
            step(2);
            ++n;
        }
        return n;
    }
};

// No step runs before the checks, so the attribute is still the attacker's 0x20; the row would
// replace it on the first run.
TEST_F(HitMarks, SpawnFromAPlayerTakesItsPlaceColoursAndCharacter) {
    markType(attacker(), 20, 3, 1);
    ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 5, 1, 1), 0);
    ObjWork* e = mark();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, kKindHitMark);
    EXPECT_EQ(e->owner, &attacker());
    EXPECT_EQ(e->target, &gs().player_work[1]);
    EXPECT_EQ(e->side, 0);
    EXPECT_EQ(e->owner_char, 4);
    EXPECT_EQ(e->base_attr, 0x20);
    EXPECT_EQ(e->attr_flags, 0x4200);
    EXPECT_EQ(e->bg_layer, 2);
    EXPECT_EQ(e->disp_x, 200);
    EXPECT_EQ(e->ofs_x, 30);
    EXPECT_EQ(e->ofs_y, 60);
}

TEST_F(HitMarks, SpawnFromAProjectileCreditsItsOwner) {
    ObjWork shot{};
    // Not the player kind, so the spawn takes the projectile branch and reads owner, side and
    // character from the record.
    shot.kind = 2;
    shot.owner = &gs().player_work[1];
    shot.side = 1;
    shot.owner_kind = kKindPlayer;
    shot.owner_char = 5;
    shot.x = 50 << 16;
    shot.hit_result.hit_x = 60;
    markType(shot, 20);
    ASSERT_EQ(effect_02_spawn_hit_mark(&shot, 0, 1, 0), 0);
    ObjWork* e = mark();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->owner, &gs().player_work[1]);
    EXPECT_EQ(e->side, 1);
    // Comes from the owner's target, as the shot itself has none set.
    EXPECT_EQ(e->target, &gs().player_work[0]);
    EXPECT_EQ(e->base_attr, 0x21);
    EXPECT_EQ(e->owner_char, 5);
    EXPECT_EQ(e->blink_phase, 1);
    // Hit point 60 less the shot's x of 50.
    EXPECT_EQ(e->ofs_x, 10);
}

TEST_F(HitMarks, SwitchedOffOrFullPoolCreatesNothing) {
    gs().hit_mark_off = 0x80;
    EXPECT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
    EXPECT_EQ(mark(), nullptr);
    gs().hit_mark_off = 0x7f;  // only bit 7 switches them off
    EXPECT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
    EXPECT_NE(mark(), nullptr);
    effect_free_all();
    effect_pool_init();
    // Filling the pool through another layer is enough to make the spawn fail, since the records
    // are shared between layers.
    while (effect_alloc(5) >= 0) {
    }
    EXPECT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), -1);
}

struct RowCase {
    const char* name;
    uint8_t type, guard, guard_variant;
    int16_t want_column;  // -1: freed on its first frame
    uint16_t want_sound;
};

TEST_F(HitMarks, TypeRowsAndGuardRows) {
    // Type 13 names guard row 1, or row 5 with the variant word, and row 5 shows column 2. Type 50
    // names guard row 0, so its guard mark is silent and freed at once.
    const RowCase cases[] = {
        {"light mark", 2, 1, 0, 2, 266},
        {"heavy punch spark", 13, 1, 0, 38, 256},
        {"guard mark takes byte 3", 13, 2, 0, 1, 266},
        {"guard mark with the variant word takes byte 4", 13, 2, 1, 2, 266},
        {"guard mark of a row without one is silent", 50, 2, 0, -1, 0},
        {"sound-only row", 88, 1, 0, -1, 260},
        {"row 0 is silent and empty", 0, 1, 0, -1, 0},
        {"type outside the table reads row 0", 200, 1, 0, -1, 0},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        effect_pool_init();
        drainSounds();
        // Preset to a code none of the cases expects, so that a silent row has to write its 0.
        gs().last_hit_sound = 99;
        markType(attacker(), c.type, 0, c.guard_variant);
        ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, int8_t(c.guard), 0), 0);
        const FrameShot shot = step(2);
        if (c.want_column < 0) {
            EXPECT_EQ(mark(), nullptr);
            EXPECT_TRUE(drawsOf(shot, 0x02).empty());
        } else {
            ASSERT_NE(mark(), nullptr);
            EXPECT_EQ(mark()->anim_col, c.want_column);
            EXPECT_EQ(drawsOf(shot, 0x02).size(), 1u);
        }
        EXPECT_EQ(gs().last_hit_sound, c.want_sound);
        EXPECT_EQ(shot.sounds.empty(), c.want_sound == 0);
    }
}

// The value must be there after a single step, although the same table entry gives pictured marks
// a delay of six ticks.
TEST_F(HitMarks, SoundOnlyRowQuakesAtOnce) {
    markType(attacker(), 89);  // quake entry 3: value 10
    ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
    step(2);
    EXPECT_EQ(mark(), nullptr);
    EXPECT_EQ(gs().bg_quake_y, 10);
}

TEST_F(HitMarks, PlacedAtTheHitPointPlusThePush) {
    markType(attacker(), 13);
    attacker().push_done = -4;
    ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
    const FrameShot shot = step(2);
    ASSERT_EQ(drawsOf(shot, 0x02).size(), 1u);
    // 200 + 30 from the hit point, less the push of 4. Row 13 has no jitter, so the position is
    // exact.
    EXPECT_EQ(drawsOf(shot, 0x02)[0].x, 226);
    EXPECT_EQ(drawsOf(shot, 0x02)[0].y, 70);
    EXPECT_EQ(drawsOf(shot, 0x02)[0].prio, 26);
}

// The expected x and y are absolute positions, with the mirroring already applied.
struct OffsetCase {
    const char* name;
    uint8_t type;
    uint8_t facing;
    int16_t want_x, want_y, want_column;
};

// The hit point (230, 70) must play no part: type 85 lands at 200 - 44 = 156 and 10 + 60 = 70,
// counted from the attacker. Type 62 is tried with both facings to show that only x is mirrored.
TEST_F(HitMarks, OffsetRecordsPlaceTheMark) {
    // Rows 62, 63, 85 and 132 use the fixed set.
    const OffsetCase cases[] = {
        {"fixed 0", 62, 0, 200 - 92, 10, 10}, {"fixed 0 facing", 62, 1, 200 + 92, 10, 10},
        {"fixed 1", 63, 0, 296, 10, 10},      {"fixed 2", 85, 0, 156, 70, 13},
        {"fixed 3", 132, 0, 182, 10, 18},
    };
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        effect_free_all();
        effect_pool_init();
        attacker().facing = c.facing;
        markType(attacker(), c.type);
        ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, c.facing), 0);
        mark()->facing = c.facing;  // these rows take the facing the record has
        step(2);
        ASSERT_NE(mark(), nullptr);
        EXPECT_EQ(mark()->disp_x, c.want_x);
        EXPECT_EQ(mark()->disp_y, c.want_y);
        EXPECT_EQ(mark()->anim_col, c.want_column);
    }
}

TEST_F(HitMarks, BigSplashTakesTheTargetsCharacterAndItsAttribute) {
    markType(attacker(), 143);
    ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 1), 0);
    step(2);
    ASSERT_NE(mark(), nullptr);
    EXPECT_EQ(mark()->owner_char, 5);  // flag 0x40: the target's character
    EXPECT_EQ(mark()->base_attr, 484);  // attribute select 5
    EXPECT_EQ(mark()->facing, 1);       // flag 0x04
    EXPECT_EQ(mark()->anim_col, 74);    // per-character set 1: (74, 0, 29), with jitter
    EXPECT_GE(mark()->disp_x, 200 - 7);
    EXPECT_LE(mark()->disp_x, 200 + 8);
    // The attacker's y of 10 plus the record's 29 gives 39, and the jitter moves it by -3 to 4.
    EXPECT_GE(mark()->disp_y, 39 - 3);
    EXPECT_LE(mark()->disp_y, 39 + 4);
    EXPECT_EQ(gs().last_hit_sound, 383);
}

// Row 13 starts at column 38. Direction 3 adds 3 and mirrors, 8 adds 8 and 15 adds 1 without
// mirroring, and 19 wraps to 3.
TEST_F(HitMarks, ColumnOffsetByDirection) {
    const struct {
        uint8_t dir;
        int16_t column;
        uint8_t facing;
    } cases[] = {{0, 38, 0}, {3, 41, 1}, {8, 46, 0}, {15, 39, 0}, {19, 41, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << int(c.dir));
        effect_free_all();
        effect_pool_init();
        markType(attacker(), 13, c.dir);
        ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
        step(2);
        ASSERT_NE(mark(), nullptr);
        EXPECT_EQ(mark()->anim_col, c.column);
        EXPECT_EQ(mark()->facing, c.facing);
    }
}

TEST_F(HitMarks, JitterStaysInItsRange) {
    // Repeated because each mark draws new random numbers and a single one would say little about
    // the range. The bounds are counted from the hit point (230, 70).
    for (int k = 0; k < 40; ++k) {
        effect_free_all();
        effect_pool_init();
        markType(attacker(), 1);  // flag 0x02
        ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
        step(2);
        ASSERT_NE(mark(), nullptr);
        EXPECT_GE(mark()->disp_x, 230 - 7);
        EXPECT_LE(mark()->disp_x, 230 + 8);
        EXPECT_GE(mark()->disp_y, 70 - 3);
        EXPECT_LE(mark()->disp_y, 70 + 4);
    }
}

TEST_F(HitMarks, ZoomedColumnDoublesTheWidthAndMarksSideTwo) {
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        effect_free_all();
        effect_pool_init();
        PlayerWork& p = gs().player_work[side];
        p.x = 100 << 16;
        markType(p, 100);
        ASSERT_EQ(effect_02_spawn_hit_mark(&p, 0, 1, 0), 0);
        step(2);
        ASSERT_NE(mark(), nullptr);
        EXPECT_EQ(mark()->anim_col, 75);
        EXPECT_EQ(mark()->zoom_on, 1);
        EXPECT_EQ(mark()->zoom_x, 127);
        EXPECT_EQ(mark()->zoom_y, 63);
        // Row 100 selects attribute 0x2020, in which this bit is clear, so finding it set can only
        // come from the side.
        EXPECT_EQ(mark()->base_attr & 0x10, side ? 0x10 : 0);
    }
}

// The target decides the swap, not the attacker. Type 2 plays 266 and type 7 plays 267, so both
// swapped codes are covered.
TEST_F(HitMarks, CharacterThirteenHearsItsOwnLightHit) {
    gs().player_work[1].char_id = 13;
    for (uint8_t type : {2, 7}) {  // sounds 266 and 267
        SCOPED_TRACE(testing::Message() << "type " << int(type));
        effect_free_all();
        effect_pool_init();
        markType(attacker(), type);
        ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
        step(2);
        EXPECT_EQ(gs().last_hit_sound, 280);
    }
    ObjWork listener{};
    hit_sound_play(&listener, &gs().player_work[1], 256);  // other codes are unchanged
    EXPECT_EQ(gs().last_hit_sound, 256);
}

TEST_F(HitMarks, OneAnimationFrameByFrameThenFreed) {
    markType(attacker(), 13);  // no quake entry 0 for 13: entry 9
    ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
    std::vector<uint16_t> sprites;
    int frames = 0;
    while (mark() && frames < 50) {
        const FrameShot shot = step(2);
        const auto d = drawsOf(shot, 0x02);
        // A tick without a draw is noted as 0, which lets the checks below tell picture ticks from
        // closing ticks.
        sprites.push_back(d.empty() ? 0 : d[0].sprite);
        ++frames;
    }
    // Four frames of three ticks, the end frame, then the two closing steps.
    ASSERT_EQ(sprites.size(), 15u);
    for (size_t i = 0; i < 12; ++i) EXPECT_NE(sprites[i], 0) << i;
    // Ticks 0 and 3 are the first ticks of the first and second frame, so the picture must have
    // changed.
    EXPECT_NE(sprites[0], sprites[3]);
    for (size_t i = 12; i < 15; ++i) EXPECT_EQ(sprites[i], 0) << i;
}

TEST_F(HitMarks, QuakeComesAfterItsDelay) {
    markType(attacker(), 3);  // quake entry 1: six frames, value 6
    ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
    std::vector<int> quake_frames;
    for (int f = 0; f < 15; ++f) {
        const uint16_t before = gs().bg_quake_y;
        step(2);
        if (gs().bg_quake_y != before) quake_frames.push_back(f);
    }
    // Tick 0 is the starting run, which only loads the count of six. The next six runs bring it to
    // zero, so the change falls on tick 6 and happens once.
    EXPECT_EQ(quake_frames, std::vector<int>{6});
    EXPECT_EQ(gs().bg_quake_y, 6);
}

TEST_F(HitMarks, QuakeEntryZeroNeverTouchesTheQuake) {
    // A mark with a picture that plays its animation, and a sound-only mark freed at once.
    const struct {
        uint8_t type;
        bool pictured;
    } cases[] = {{2, true}, {88, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type));
        ASSERT_EQ(hit_mark_row(c.type).quake, 0);
        ASSERT_EQ(hit_mark_row(c.type).column != 0, c.pictured);
        effect_free_all();
        effect_pool_init();
        markType(attacker(), c.type);
        // Any nonzero value serves here: a mark that wrote a quake of 0 would be noticed as well.
        gs().bg_quake_y = 33;
        ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
        if (c.pictured)
            EXPECT_GT(lifeFrames(), 10);
        else
            EXPECT_EQ(lifeFrames(), 1);
        EXPECT_EQ(gs().bg_quake_y, 33);
    }
}

// Every row with a picture, spawned by player 1 (character 4, attribute 0x20) on player 2
// (character 5, attribute 0x21) with facing argument 1: its flags and attribute select decide the
// blink, the character, the colours, the facing and the sound.
TEST_F(HitMarks, EveryRowsFlagsDecideBlinkCharacterColoursFacingAndSound) {
    // A second copy of the attribute list private to hit_marks.cpp; a change there has to be made
    // here too. Entry 0 is not used by the check.
    const uint16_t attr_list[6] = {8192, 8224, 8224, 8224, 4, 484};
    // Most rows set neither flag, so these confirm that the table has rows with just one of the
    // two, such as 49 for the character and 55 for the facing. Without them, mixing the flags up
    // could go unnoticed.
    bool seen_character_without_facing = false, seen_facing_without_character = false;
    for (uint32_t type = 0; type < kHitMarkTypes; ++type) {
        const HitMarkRow& row = hit_mark_row(type);
        if (row.column == 0) continue;
        SCOPED_TRACE(testing::Message() << "type " << type);
        effect_free_all();
        effect_pool_init();
        // The attacker faces 0 while the argument is 1, so a facing of 1 on the mark must come
        // from flag 0x04. Direction stays 0, which mirrors nothing.
        attacker().facing = 0;
        markType(attacker(), uint8_t(type));
        ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 1), 0);
        step(2);
        const ObjWork* e = mark();
        ASSERT_NE(e, nullptr);
        const bool character = row.flags & 0x40, facing = row.flags & 0x04;
        seen_character_without_facing |= character && !facing;
        seen_facing_without_character |= facing && !character;
        EXPECT_EQ(e->disp_mode, (row.flags & 0x08) ? 2 : 1);
        EXPECT_EQ(e->owner_char, character ? 5 : 4);
        uint16_t attr = 0x20;
        if (row.attr_select >= 1 && row.attr_select <= 5)
            attr = attr_list[row.attr_select];
        else if (row.flags & 0x80)
            attr = 0x21;
        EXPECT_EQ(e->base_attr, attr);
        EXPECT_EQ(e->facing, facing ? 1 : 0);
        EXPECT_EQ(gs().last_hit_sound, row.sound);
    }
    EXPECT_TRUE(seen_character_without_facing);
    EXPECT_TRUE(seen_facing_without_character);
}

// Takes one mark through the three bytes in turn: hold stops both drawing and animation, the
// slow-frame byte stops only the animation, and the end byte closes the mark.
TEST_F(HitMarks, FlowBytesHoldFreezeAndEnd) {
    markType(attacker(), 13);
    ASSERT_EQ(effect_02_spawn_hit_mark(&attacker(), 0, 1, 0), 0);
    step(2);
    const int16_t pos = mark()->anim_pos;
    gs().battle_fx_hold = 1;
    for (int f = 0; f < 6; ++f) EXPECT_TRUE(drawsOf(step(2), 0x02).empty());
    EXPECT_EQ(mark()->anim_pos, pos);
    gs().battle_fx_hold = 0;
    gs().ko_slow_skip = 1;
    for (int f = 0; f < 6; ++f) EXPECT_EQ(drawsOf(step(2), 0x02).size(), 1u);
    EXPECT_EQ(mark()->anim_pos, pos);
    gs().ko_slow_skip = 0;
    gs().battle_fx_end = 1;
    EXPECT_TRUE(drawsOf(step(2), 0x02).empty());
    gs().battle_fx_end = 0;
    // The end byte is already clear again, but the mark has entered its closing stages: one step
    // moves it on and the next frees it.
    EXPECT_EQ(lifeFrames(), 2);
}

TEST_F(HitMarks, RegisteredSpawnerMakesAHitMark) {
    markType(attacker(), 13);
    // Goes through the spawner that hit_marks_register installs, in place of calling the spawn
    // function directly.
    ASSERT_EQ(effect_spawn(0x02, &attacker(), 0), 0);
    ASSERT_NE(mark(), nullptr);
    EXPECT_TRUE(effect_kind_built(0x02));
    EXPECT_TRUE(effect_kind_built(0x01));
}

}  // namespace
