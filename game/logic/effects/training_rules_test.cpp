// The training rule controllers run frame by frame in layer 3 over two bare players: the binding
// to the player, the set-up of each request and the rule-word bits of every frame for the guard,
// stand, stun and gauge modes of play types 3 and 4.
#include "game/logic/effects/training_rules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

// The guard rules as written into rules_a.
uint32_t ruleA(uint32_t r) {
    return (r & ~0x10u) | 0xc0;
}
uint32_t ruleB(uint32_t r) {
    return (r & ~0x50u) | 0x80;
}
uint32_t ruleC(uint32_t r) {
    return (r & ~0xf80u) | 0x40;
}
uint32_t ruleAll(uint32_t r) {
    return r | 0xd0;
}

constexpr uint32_t kRulesA = 0x00010f3f;  // bits on both sides of every guard mask
constexpr uint32_t kRulesB = 0x000f0201;

class TrainingRules : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        fresh();
    }
    // Bare players with the test's rule words, no controller, every setting 0, play type 3.
    void fresh() {
        effect_free_all();
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p = PlayerWork{};
            p.kind = kKindPlayer;
            p.number = int16_t(s);
            p.target = &gs().player_work[s ^ 1];
        }
        std::memset(gs().training_settings, 0, sizeof gs().training_settings);
        gs().play_type = 3;
        gs().dummy_side = 1;
        gs().frame_counter = 0;
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.cmd_work = &gs().cmd_work[s];
            p.stun = &gs().stun_work[s];
            p.sa_gauge = &gs().sa_gauge_work[s];
            p.rules_a = kRulesA;
            p.rules_b = kRulesB;
            p.trainer_a_no = p.trainer_b_no = -1;
            gs().stun_work[s] = StunWork{};
            gs().stun_work[s].limit = 60;
            gs().sa_gauge_work[s].stock = 1;
            gs().sa_gauge_work[s].stock_max = 3;
            gs().sa_gauge_work[s].length = 64;
            gs().side_gauge_mode[s] = 0;
            gs().side_rules_a[s] = gs().side_rules_b[s] = 0;
        }
    }
    void TearDown() override {
        gs().play_type = 0;
        gs().dummy_side = 0;
        std::memset(gs().training_settings, 0, sizeof gs().training_settings);
        for (int s = 0; s < 2; ++s) {
            gs().stun_work[s] = StunWork{};
            gs().sa_gauge_work[s] = SaGauge{};
            gs().side_gauge_mode[s] = 0;
        }
        FighterFxTest::TearDown();
    }
    static PlayerWork& dummy() { return gs().player_work[1]; }
    static PlayerWork& other() { return gs().player_work[0]; }
    // One frame of layer 3 at global frame `counter`.
    void frameAt(uint32_t counter) {
        gs().frame_counter = counter;
        step(3);
    }
    static int32_t stunOf(int s) { return gs().stun_work[s].value >> 16; }
};

TEST_F(TrainingRules, SpawnBindsTheRecordToItsPlayer) {
    PlayerWork& p = dummy();
    ASSERT_EQ(effect_spawn(0x8f, &p, 0), 0);
    ASSERT_EQ(effect_spawn(0x90, &p, 0), 0);
    ObjWork* a = first(3, 0x8f);
    ObjWork* b = first(3, 0x90);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(p.trainer_a_no, a->own_no);
    EXPECT_EQ(p.trainer_b_no, b->own_no);
    EXPECT_EQ(p.trainer_a_req, 1);
    EXPECT_EQ(p.trainer_b_req, 1);
    EXPECT_EQ(a->owner, &p);
    EXPECT_EQ(a->side, 1);
    EXPECT_EQ(a->owner_kind, int16_t(kKindPlayer));
    EXPECT_EQ(saved_rules_a(a), kRulesA);
    EXPECT_EQ(saved_rules_b(a), kRulesB);
    EXPECT_EQ(saved_rules_a(b), kRulesA);
}

TEST_F(TrainingRules, FullPoolGivesMinusOne) {
    while (effect_alloc(3) >= 0) {
    }
    EXPECT_EQ(effect_8f_spawn(&dummy()), -1);
    EXPECT_EQ(effect_90_spawn(&dummy()), -1);
    EXPECT_EQ(dummy().trainer_a_no, -1);
}

// Outside play types 3 and 4 both controllers free themselves within two frames.
TEST_F(TrainingRules, OutsideTrainingBothFreeThemselves) {
    for (const uint8_t type : {0, 1, 2, 5}) {
        effect_8f_spawn(&dummy());
        effect_90_spawn(&dummy());
        gs().play_type = type;
        frameAt(1);
        EXPECT_NE(first(3, 0x8f), nullptr) << int(type);
        frameAt(2);
        EXPECT_EQ(first(3, 0x8f), nullptr) << int(type);
        EXPECT_EQ(first(3, 0x90), nullptr) << int(type);
        // Nothing was applied: the requests stay, the rules are untouched.
        EXPECT_EQ(dummy().rules_a, kRulesA);
        EXPECT_EQ(dummy().trainer_a_req, 1);
    }
}

TEST_F(TrainingRules, EndRequestFreesTheController) {
    effect_8f_spawn(&dummy());
    first(3, 0x8f)->end_req = 1;
    frameAt(1);
    frameAt(2);
    EXPECT_EQ(first(3, 0x8f), nullptr);
}

// A newer controller for the same player retires the older one.
TEST_F(TrainingRules, SecondSpawnRetiresTheOlder) {
    effect_8f_spawn(&dummy());
    ObjWork* older = first(3, 0x8f);
    const int16_t olderNo = older->own_no;
    effect_8f_spawn(&dummy());
    frameAt(1);
    frameAt(2);
    const auto left = records(3, 0x8f);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0]->own_no, olderNo);
    EXPECT_EQ(left[0]->own_no, dummy().trainer_a_no);
}

// The set-up of play type 3 by guard mode: the dummy's rules_a, the stun cleared, both sides'
// rule words published; the other player keeps its guard.
TEST_F(TrainingRules, SetUpGuardRuleByGuardMode) {
    const uint32_t expected[7] = {ruleA(kRulesA), ruleA(kRulesA), ruleB(kRulesA), ruleC(kRulesA),
                                  ruleB(kRulesA), ruleC(kRulesA), ruleA(kRulesA)};
    for (uint8_t mode = 0; mode < 7; ++mode) {
        fresh();
        gs().training_settings[1] = mode;
        gs().training_settings[4] = 4;  // no gauge mode
        gs().stun_work[1].value = 30 << 16;
        effect_8f_spawn(&dummy());
        effect_8f_spawn(&other());
        frameAt(7);
        EXPECT_EQ(dummy().rules_a, expected[mode]) << int(mode);
        EXPECT_EQ(dummy().rules_b, kRulesB) << int(mode);
        EXPECT_EQ(other().rules_a, kRulesA) << int(mode);
        EXPECT_EQ(stunOf(1), 0) << int(mode);
        EXPECT_EQ(dummy().trainer_a_req, 0);
        EXPECT_EQ(gs().side_rules_a[1], expected[mode]);
        EXPECT_EQ(gs().side_rules_b[1], kRulesB);
        EXPECT_EQ(gs().side_rules_a[0], kRulesA);
    }
}

// Guard modes 1-3 and 5-6: the rule of every frame by the frame counter.
TEST_F(TrainingRules, GuardModesByFrameCounter) {
    struct Case {
        uint8_t mode;
        uint32_t (*rule)(uint32_t r, uint32_t counter);
    };
    const Case cases[] = {
        {1, [](uint32_t r, uint32_t) { return ruleAll(r); }},
        {2, [](uint32_t r, uint32_t) { return ruleB(r); }},
        {3, [](uint32_t r, uint32_t) { return ruleC(r); }},
        {5, [](uint32_t r, uint32_t c) { return (c & 2) ? ruleC(r) : ruleAll(r); }},
        {6,
         [](uint32_t r, uint32_t c) {
             return c % 3 == 1 ? ruleAll(r) : c % 3 == 2 ? ruleB(r) : ruleC(r);
         }},
    };
    for (const Case& c : cases) {
        fresh();
        gs().training_settings[1] = c.mode;
        gs().training_settings[4] = 4;
        effect_8f_spawn(&dummy());
        frameAt(100);
        uint32_t r = dummy().rules_a;
        for (uint32_t counter = 101; counter < 113; ++counter) {
            frameAt(counter);
            r = c.rule(r, counter);
            EXPECT_EQ(dummy().rules_a, r) << int(c.mode) << " at " << counter;
        }
    }
}

// Guard mode 6 gives all, B and C in turn (counter mod 3 = 1, 2, 0), each on the rules the frame
// before left.
TEST_F(TrainingRules, GuardModeSixCyclesEveryThreeFrames) {
    gs().training_settings[1] = 6;
    gs().training_settings[4] = 4;
    effect_8f_spawn(&dummy());
    frameAt(0);
    EXPECT_EQ(dummy().rules_a, 0x10fefu);
    const uint32_t expected[9] = {0x10fff, 0x10faf, 0x1006f, 0x100ff, 0x100af,
                                  0x1006f, 0x100ff, 0x100af, 0x1006f};
    for (uint32_t counter = 1; counter <= 9; ++counter) {
        frameAt(counter);
        EXPECT_EQ(dummy().rules_a, expected[counter - 1]) << counter;
    }
}

// Guard mode 0: the automatic guard (0x40) goes off while the dummy is hit or thrown and returns
// on the twelfth frame after.
TEST_F(TrainingRules, AutoGuardReturnsTwelveFramesAfterTheHit) {
    gs().training_settings[4] = 4;
    effect_8f_spawn(&dummy());
    frameAt(0);
    frameAt(1);
    EXPECT_TRUE(dummy().rules_a & 0x40);
    for (const int16_t category : {1, 3}) {
        dummy().R_No[1] = category;
        for (uint32_t f = 2; f < 5; ++f) {
            frameAt(f);
            EXPECT_FALSE(dummy().rules_a & 0x40) << category;
        }
        dummy().R_No[1] = 0;
        for (int k = 1; k <= 12; ++k) {
            frameAt(uint32_t(10 + k));
            EXPECT_EQ((dummy().rules_a & 0x40) != 0, k == 12) << category << " frame " << k;
        }
    }
}

// Guard mode 4: only damage actions 4-13 hold the guard off; afterwards the guard is off on
// frames whose counter has bit 2 set.
TEST_F(TrainingRules, RandomGuardBlocksOnDamageActionsFourToThirteen) {
    struct Case {
        int16_t category, action;
        bool blocks;
    };
    const Case cases[] = {{1, 3, false},  {1, 4, true},  {1, 13, true},
                          {1, 14, false}, {3, 5, false}, {0, 5, false}};
    for (const Case& c : cases) {
        fresh();
        gs().training_settings[1] = 4;
        gs().training_settings[4] = 4;
        effect_8f_spawn(&dummy());
        frameAt(0);
        dummy().R_No[1] = c.category;
        dummy().R_No[2] = c.action;
        frameAt(3);  // bit 2 clear: the guard is on unless blocked
        EXPECT_EQ((dummy().rules_a & 0x40) == 0, c.blocks) << c.category << "/" << c.action;
    }
    SetUp();
    gs().training_settings[1] = 4;
    gs().training_settings[4] = 4;
    effect_8f_spawn(&dummy());
    frameAt(0);
    for (uint32_t counter = 1; counter < 17; ++counter) {
        frameAt(counter);
        EXPECT_EQ((dummy().rules_a & 0x40) != 0, (counter & 4) == 0) << counter;
    }
}

// Stand mode: 0 sets bit 0x200, 1 clears it, 2 toggles it on every sixteenth frame; the ready
// timer of command slot 7 is 2 every frame.
TEST_F(TrainingRules, StandModesAndTheReadySlot) {
    for (uint8_t mode = 0; mode < 3; ++mode) {
        fresh();
        gs().training_settings[2] = mode;
        gs().training_settings[1] = 1;
        gs().training_settings[4] = 4;
        effect_8f_spawn(&dummy());
        frameAt(0);
        bool on = (kRulesB & 0x200) != 0;
        for (uint32_t counter = 1; counter <= 40; ++counter) {
            gs().cmd_work[1].ready[7] = 0;
            frameAt(counter);
            if (mode == 0) on = true;
            if (mode == 1) on = false;
            if (mode == 2 && counter % 16 == 0) on = !on;
            EXPECT_EQ((dummy().rules_b & 0x200) != 0, on) << int(mode) << " at " << counter;
            EXPECT_EQ(gs().cmd_work[1].ready[7], 2);
        }
    }
}

// Stun mode 1: the stun stands at the limit - 1, and twenty frames after a hit or a throw it is
// put back; a guard reaction does not hold it.
TEST_F(TrainingRules, StunModeRefillsTwentyFramesAfterAHit) {
    gs().training_settings[3] = 1;
    gs().training_settings[1] = 1;
    gs().training_settings[4] = 4;
    effect_8f_spawn(&dummy());
    frameAt(0);
    EXPECT_EQ(stunOf(1), 0);
    frameAt(1);
    EXPECT_EQ(stunOf(1), 59);
    struct Case {
        int16_t category;
        uint8_t react_class;
        bool holds;
    };
    const Case cases[] = {{1, 6, true}, {3, 0, true}, {1, 2, false}};
    uint32_t counter = 2;
    for (const Case& c : cases) {
        gs().stun_work[1].value = 10 << 16;
        dummy().R_No[1] = c.category;
        dummy().react_class = c.react_class;
        frameAt(counter++);
        if (!c.holds) {
            EXPECT_EQ(stunOf(1), 59) << c.category;
            continue;
        }
        EXPECT_EQ(stunOf(1), 10);
        dummy().R_No[1] = 0;
        dummy().react_class = 0;
        for (int k = 1; k <= 20; ++k) {
            frameAt(counter++);
            EXPECT_EQ(stunOf(1), k == 20 ? 59 : 10) << c.category << " frame " << k;
        }
    }
}

TEST_F(TrainingRules, StunModeOffLeavesTheStun) {
    gs().training_settings[1] = 1;
    gs().training_settings[4] = 4;
    effect_8f_spawn(&dummy());
    frameAt(0);
    gs().stun_work[1].value = 10 << 16;
    for (uint32_t counter = 1; counter < 30; ++counter) frameAt(counter);
    EXPECT_EQ(stunOf(1), 10);
}

// Gauge modes 0-3 of play type 3 for both players: the rule bits and the gauge reset or filled.
TEST_F(TrainingRules, GaugeModesOfPlayTypeThree) {
    struct Case {
        uint8_t mode;
        uint32_t rules_b;
        int16_t stock;
    };
    const Case cases[] = {{0, kRulesB | 0xd0000, 0},
                          {1, (kRulesB & ~0x40000u) | 0x90000, 3},
                          {2, (kRulesB & ~0x10000u) | 0xc0000, 0},
                          {3, (kRulesB & ~0x80000u) | 0x50000, 3},
                          {4, kRulesB, 1}};
    for (const Case& c : cases) {
        fresh();
        gs().training_settings[4] = c.mode;
        gs().training_settings[2] = 3;  // no stand mode
        effect_8f_spawn(&dummy());
        effect_8f_spawn(&other());
        frameAt(0);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(gs().player_work[s].rules_b, c.rules_b) << int(c.mode) << " side " << s;
            EXPECT_EQ(gs().sa_gauge_work[s].stock, c.stock) << int(c.mode) << " side " << s;
            EXPECT_EQ(gs().side_rules_b[s], c.rules_b);
        }
    }
}

TEST_F(TrainingRules, CounterModeSetsTheGaugeModeWord) {
    for (const uint8_t counter : {0, 1, 2}) {
        fresh();
        gs().training_settings[7] = counter;
        gs().training_settings[4] = 4;
        effect_8f_spawn(&other());
        frameAt(0);
        EXPECT_EQ(gs().side_gauge_mode[0], counter == 0 ? 3 : 1);
    }
}

// A special action (setting 0 = 3 or 4) gives the dummy its own guard bits and no per-frame rule.
TEST_F(TrainingRules, SpecialActionTakesNoFrameRules) {
    for (const uint8_t action : {3, 4}) {
        fresh();
        gs().training_settings[0] = action;
        gs().training_settings[1] = 6;
        gs().training_settings[4] = 4;
        effect_8f_spawn(&dummy());
        frameAt(0);
        const uint32_t r = (kRulesA & ~0xf10u) | 0xc0;
        EXPECT_EQ(dummy().rules_a, r);
        for (uint32_t counter = 1; counter < 8; ++counter) {
            frameAt(counter);
            EXPECT_EQ(dummy().rules_a, r);
            EXPECT_EQ(gs().cmd_work[1].ready[7], 0);
        }
    }
}

// A new request puts the spawn-time rule words back before the settings apply again, so a change
// of setting never stacks bits.
TEST_F(TrainingRules, NewRequestRestoresTheSpawnRulesFirst) {
    gs().training_settings[1] = 3;  // guard C clears 0xf80
    gs().training_settings[4] = 4;
    gs().training_settings[2] = 3;
    effect_8f_spawn(&dummy());
    frameAt(0);
    EXPECT_EQ(dummy().rules_a, ruleC(kRulesA));
    gs().training_settings[1] = 2;
    trainer_req_set_all();
    frameAt(1);
    EXPECT_EQ(dummy().rules_a, kRulesA);
    EXPECT_EQ(dummy().rules_b, kRulesB);
    frameAt(2);
    EXPECT_EQ(dummy().rules_a, ruleB(kRulesA));
    EXPECT_EQ(dummy().trainer_a_req, 0);
    frameAt(3);
    EXPECT_EQ(dummy().rules_a, ruleB(kRulesA));
}

// Play type 4: the dummy and the other player each take their gauge mode and guard rule once per
// request; in play type 3 the request is only cleared.
TEST_F(TrainingRules, PlayTypeFourGaugeAndGuardRules) {
    struct Case {
        uint8_t guard_rule;  // setting 10
        uint32_t other_a;
    };
    const Case cases[] = {{0, (kRulesA & ~0x10000u) | 0x80}, {1, (kRulesA & ~0x10000u) & ~0xf80u}};
    for (const Case& c : cases) {
        fresh();
        gs().play_type = 4;
        gs().training_settings[9] = 1;   // the dummy's gauge filled
        gs().training_settings[11] = 2;  // the other's reset
        gs().training_settings[10] = c.guard_rule;
        effect_90_spawn(&dummy());
        effect_90_spawn(&other());
        frameAt(0);
        EXPECT_EQ(dummy().rules_a, (kRulesA & ~0x10000u) | 0x80);
        EXPECT_EQ(dummy().rules_b, (kRulesB & ~0x40000u) | 0x90000);
        EXPECT_EQ(gs().sa_gauge_work[1].stock, 3);
        EXPECT_EQ(other().rules_a, c.other_a);
        EXPECT_EQ(other().rules_b, (kRulesB & ~0x10000u) | 0xc0000);
        EXPECT_EQ(gs().sa_gauge_work[0].stock, 0);
        EXPECT_EQ(gs().side_gauge_mode[0], 1);
        EXPECT_EQ(gs().side_gauge_mode[1], 1);
        EXPECT_EQ(gs().side_rules_a[0], c.other_a);
        EXPECT_EQ(dummy().trainer_b_req, 0);
        // No request: nothing more changes.
        dummy().rules_a = 0;
        frameAt(1);
        EXPECT_EQ(dummy().rules_a, 0u);
        EXPECT_NE(first(3, 0x90), nullptr);
    }
    fresh();
    effect_90_spawn(&dummy());
    frameAt(0);
    EXPECT_EQ(dummy().trainer_b_req, 0);
    EXPECT_EQ(dummy().rules_a, kRulesA);
    EXPECT_EQ(dummy().rules_b, kRulesB);
}

}  // namespace
