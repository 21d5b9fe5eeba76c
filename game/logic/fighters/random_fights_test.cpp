// Every pairing of the generated characters fights under seeded random pad input in the whole
// battle frame (the fight's routines linked, the effect layers run), vitality filled up before a
// knock-out; every frame keeps the fight's invariants. Two runs of one pairing with one seed give
// the same states frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/fighter_link.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/runtime_test_support.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"

namespace {

constexpr uint32_t kRfChars = datagen::kFighterChars;
constexpr uint32_t kRfFrames = 8000;     // frames of each pairing
constexpr int32_t kRfEffectLimit = 48;   // live effect records the two fighters may hold (21 seen)
constexpr uint32_t kRfStuckLimit = 600;  // frames a player may stay in one action step
constexpr uint32_t kRfStartLimit = 600;  // frames the round start may take

// The whole battle frame over the generated data. Keeps and gives back the globals it changes
// beyond the fighters' (the hooks, the frame counter, the sides' characters and entries, the
// data records).
class RandomFight : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        mKeeper.keep(gs().fighter_hooks), mKeeper.keep(gs().frame_counter),
            mKeeper.keep(gs().side_char);
        mKeeper.keep(gs().side_human), mKeeper.keep(gs().throws_on),
            mKeeper.keep(gs().char_data_records);
        runtime_test::RuntimeTest::SetUp();
    }
    void TearDown() override {
        runtime_test::RuntimeTest::TearDown();
        random_fight::fightersReset();
        mKeeper.restore();
    }

    // Boots the fight of c0 and c1 as a fresh program does (no data record filled yet) and runs
    // it until both players fight.
    bool start(uint8_t c0, uint8_t c1) {
        std::memset(gs().char_data_records, 0, sizeof gs().char_data_records);
        gs().fighter_hooks = FighterHooks{};
        fighter_routines_link();
        random_fight::setUp(c0, c1);
        gs().frame_counter = 0;
        boot(random_fight::battleFrame);
        random_fight::afterBoot();
        for (uint32_t i = 0; i < kRfStartLimit && gs().pl_phase != 1 && !game_stopped(); ++i)
            frame();
        return gs().pl_phase == 1;
    }

    // `frames` frames of random input from `seed`: the first broken invariant (with its frame),
    // or "". Each frame's state hash goes to `hashes` when given.
    std::string fight(uint32_t seed, uint32_t frames, std::vector<uint64_t>* hashes = nullptr) {
        random_fight::RandomPads pads{seed};
        random_fight::Invariants invariants{kRfEffectLimit, kRfStuckLimit};
        for (uint32_t i = 0; i < frames; ++i) {
            pads.next();
            random_fight::refillVitality();
            frame();
            const std::string broken = invariants.broken();
            if (!broken.empty()) return "frame " + std::to_string(i) + ": " + broken;
            if (gs().pl_phase != 1) return "frame " + std::to_string(i) + ": the fight ended";
            if (hashes) hashes->push_back(random_fight::stateHash());
        }
        return "";
    }

    flow_test::FlowBytesKeeper mKeeper;
};

// One case per 1P character: it fights every character as 2P, each pairing with its own seed.
class RandomFights : public RandomFight, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RandomFights, EveryOpponentKeepsTheInvariants) {
    const uint32_t c0 = GetParam();
    for (uint32_t c1 = 0; c1 < kRfChars; ++c1) {
        SCOPED_TRACE("characters " + std::to_string(c0) + " and " + std::to_string(c1));
        ASSERT_TRUE(start(uint8_t(c0), uint8_t(c1))) << game_stop_report();
        EXPECT_EQ(fight(20260 + 97 * c0 + c1, kRfFrames), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Pairings, RandomFights, ::testing::Range(0u, kRfChars),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "char" + std::to_string(info.param);
                         });

// Every character's heavy-pair move (heavy punch and kick together, move 30) over the generated
// data: it starts, and the player is back in its free actions within 300 frames (the leaping
// ones land into an animation that ends).
TEST_F(RandomFight, EveryHeavyPairMoveEnds) {
    constexpr uint16_t kHeavyPunchKick = 0x440;
    for (uint32_t ch = 0; ch < kRfChars; ++ch) {
        SCOPED_TRACE("character " + std::to_string(ch));
        ASSERT_TRUE(start(uint8_t(ch), 0));
        gs().side_pad[0] = kHeavyPunchKick;
        bool started = false;
        uint32_t i = 0;
        for (; i < 300 && !(started && gs().player_work[0].R_No[1] == 0); ++i) {
            frame();
            if (i == 1) gs().side_pad[0] = 0;
            started =
                started || (gs().player_work[0].R_No[1] == 4 && gs().player_work[0].R_No[2] == 30);
            ASSERT_FALSE(game_stopped()) << game_stop_report();
        }
        EXPECT_TRUE(started);
        EXPECT_EQ(gs().player_work[0].R_No[1], 0)
            << "still in action " << gs().player_work[0].R_No[2] << " step "
            << gs().player_work[0].R_No[3] << " after " << i << " frames";
    }
}

// The specials shown in the grab pose are command throws: from their motion and button next to a
// standing opponent, the thrower goes on into its throw and the opponent is held (not left in a
// thrown action of none), and both are back in their free actions within 600 frames.
TEST_F(RandomFight, GrabSpecialsThrowAndEnd) {
    uint32_t tried = 0;
    for (uint32_t ch = 0; ch < kRfChars; ++ch)
        for (uint32_t i = 0; i < datagen::fighterSpecialCount(ch); ++i) {
            if (datagen::fighterSpecialPose(ch, i) != datagen::kPoseGrab) continue;
            SCOPED_TRACE("character " + std::to_string(ch) + " special " + std::to_string(i));
            ++tried;
            ASSERT_TRUE(start(uint8_t(ch), 0));
            PlayerWork& a = gs().player_work[0];
            PlayerWork& b = gs().player_work[1];
            a.x = -20 << 16;
            b.x = 20 << 16;
            std::vector<fighter_test::CmdPress> input = {{5, 0, 3}};
            const std::vector<fighter_test::CmdPress> motion =
                fighter_test::cmdMotionInput(cmd_ground_motion(int(ch), int(i)));
            input.insert(input.end(), motion.begin(), motion.end());
            input.push_back({5, (i & 1) ? fighter_test::kCmdLK : fighter_test::kCmdLP,
                             2});  // odd specials kick
            for (const fighter_test::CmdPress& in : input)
                for (int f = 0; f < in.frames; ++f) {
                    gs().side_pad[0] =
                        uint16_t(fighter_test::cmdPadWord(in.lever, a.facing != 0) | in.buttons);
                    frame();
                }
            gs().side_pad[0] = 0;
            bool threw = false, held = false;
            for (uint32_t f = 0; f < 600 && !(threw && a.R_No[1] == 0 && b.R_No[1] == 0); ++f) {
                frame();
                ASSERT_FALSE(game_stopped()) << game_stop_report();
                threw = threw || a.R_No[1] == 2;
                if (b.R_No[1] == 3) {
                    held = true;
                    ASSERT_TRUE(b.R_No[2] == 1 || b.R_No[2] == 2) << "thrown action " << b.R_No[2];
                }
            }
            EXPECT_TRUE(threw);
            EXPECT_TRUE(held);
            EXPECT_EQ(a.R_No[1], 0);
            EXPECT_EQ(b.R_No[1], 0);
        }
    EXPECT_GT(tried, 0u);
}

// Two runs of one pairing with one seed: the same state every frame, for 100,000 frames; another
// seed parts from them.
using RandomFightDeterminism = RandomFight;

TEST_F(RandomFightDeterminism, SameSeedGivesTheSameStatesFor100000Frames) {
    constexpr uint32_t kFrames = 100000;
    std::vector<uint64_t> a, b, c;
    a.reserve(kFrames);
    b.reserve(kFrames);
    ASSERT_TRUE(start(1, 2));
    ASSERT_EQ(fight(4242, kFrames, &a), "");
    ASSERT_TRUE(start(1, 2));
    ASSERT_EQ(fight(4242, kFrames, &b), "");
    ASSERT_EQ(a.size(), size_t(kFrames));
    ASSERT_EQ(b.size(), size_t(kFrames));
    for (uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(a[i], b[i]) << "frame " << i;
    ASSERT_TRUE(start(1, 2));
    ASSERT_EQ(fight(4243, 2000, &c), "");
    EXPECT_NE(a[1999], c[1999]);
}

}  // namespace
