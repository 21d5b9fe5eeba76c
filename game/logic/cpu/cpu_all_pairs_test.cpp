// Whole rounds with computer sides over the generated data, headless: every character against
// every other at the difficulty settings and level clocks, the round ending by a knock-out, no
// controller step held with one fighter action over 10 seconds, each side attacking in every
// 10 seconds it stands free outside the controller's own timed pauses; the same round run twice
// gives the same state frame by frame. The whole matrix runs
// in bench/cpu_bench.cpp (--table); here a spread subset of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/logic/cpu/cpu_round_test_support.h"
#include "game/logic/runtime/runtime_test_support.h"

namespace {

constexpr uint32_t kApLimit = 60 * 600;  // ten minutes of fight at most
constexpr uint32_t kApHold = 600;        // ten seconds

class CpuRounds : public cpu_round::RoundTest {
protected:

    cpu_round::RoundResult round(const cpu_round::RoundSetup& s,
                                 std::vector<uint64_t>* hashes = nullptr) {
        cpu_round::prepare(s);
        boot(cpu_round::battleFrame);
        auto step = [this] { frame(); };
        if (!cpu_round::start(s, step)) return {};
        return cpu_round::run(s, kApLimit, step, [hashes] {
            if (hashes) hashes->push_back(cpu_round::roundHash());
            return true;
        });
    }

};

std::string describe(const cpu_round::RoundSetup& s) {
    return "characters " + std::to_string(s.chars[0]) + " v " + std::to_string(s.chars[1]) +
           ", difficulty " + std::to_string(s.difficulty) + ", clock " +
           std::to_string(s.level_clock);
}

// Every character once on each side (c1 = 7 c0 + 3 mod 20 is a permutation), the six settings
// in turn, and the six settings again on two fixed pairs.
std::vector<cpu_round::RoundSetup> spreadSubset() {
    const uint8_t kDiff[3] = {0, 3, 7};
    const int16_t kClock[2] = {481, 2048};
    std::vector<cpu_round::RoundSetup> v;
    auto add = [&v, &kDiff, &kClock](uint8_t c0, uint8_t c1, int setting) {
        cpu_round::RoundSetup s;
        s.chars[0] = c0;
        s.chars[1] = c1;
        s.difficulty = kDiff[setting % 3];
        s.level_clock = kClock[setting / 3];
        v.push_back(s);
    };
    for (uint8_t c0 = 0; c0 < 20; ++c0) add(c0, uint8_t((7 * c0 + 3) % 20), c0 % 6);
    for (int setting = 0; setting < 6; ++setting) {
        add(2, 14, setting);
        add(17, 9, setting);
    }
    // Character 19 picks the pause routine at its family-A position 55 as well as at 0.
    add(19, 13, 0);
    return v;
}

TEST_F(CpuRounds, EveryRoundEndsWithNoSideHeldOrIdle) {
    for (const cpu_round::RoundSetup& s : spreadSubset()) {
        SCOPED_TRACE(describe(s));
        const cpu_round::RoundResult r = round(s);
        ASSERT_TRUE(r.started) << game_stop_report();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_TRUE(r.knocked_out) << "no knock-out in " << r.frames << " frames, damage "
                                   << r.side[0].damage << " and " << r.side[1].damage;
        for (int i = 0; i < 2; ++i) {
            const cpu_round::SideCount& n = r.side[i];
            EXPECT_LE(n.held, kApHold) << "side " << i << " held one step and action";
            EXPECT_LE(n.attack_gap, kApHold) << "side " << i << " stood free 10 s without an attack";
            EXPECT_GT(n.tactics[0], 0u) << "side " << i << " started no family-A tactic";
            EXPECT_EQ(n.busy_ends, 0u) << "side " << i << " waited out a follow-up";
        }
    }
}

// A tactic that mashes all buttons after its command until the move's attack-active byte clears
// (character 12's A49) starts the heavy pair with the mash and, once the move that leaps has landed
// (its recovery), the tactic ends: it does not start the move again and again while the cornered
// opponent guards for minutes. The settings of two such rounds.
TEST_F(CpuRounds, AMashAfterACommandEndsWithTheLeapingMoveItStarted) {
    struct Case {
        uint8_t c0, c1, difficulty;
    };
    for (const Case& c : {Case{8, 12, 3}, Case{12, 0, 7}}) {
        cpu_round::RoundSetup s;
        s.chars[0] = c.c0;
        s.chars[1] = c.c1;
        s.difficulty = c.difficulty;
        s.level_clock = 2048;
        SCOPED_TRACE(describe(s));
        const cpu_round::RoundResult r = round(s);
        ASSERT_TRUE(r.started) << game_stop_report();
        EXPECT_TRUE(r.knocked_out);
        for (int i = 0; i < 2; ++i) {
            EXPECT_LE(r.side[i].held, kApHold) << "side " << i;
            EXPECT_LE(r.side[i].attack_gap, kApHold)
                << "side " << i << " stood free without an attack up to frame " << r.side[i].gap_end;
        }
    }
}

// The pause routine counts as the controller's own wait wherever a table lists it, and only it:
// not character 9's own family-A tactic 0 nor the family-B tactic 1 of characters 2 and 5.
TEST(CpuRoundPause, ThePauseRoutineIsATimedWaitAtEveryPositionThatListsIt) {
    struct Case {
        uint8_t chr, state;
        int16_t tactic;
        bool pause;
    };
    const Case kCases[] = {
        {0, 2, 0, true},    {19, 2, 55, true},  {19, 6, 1, true},   {14, 6, 1, true},
        {19, 2, 5, false},  {9, 2, 0, false},   {2, 6, 1, false},   {5, 6, 1, false},
        {19, 8, 0, false},  {19, 2, -1, false}, {19, 2, 200, false}, {4, 3, 0, true},
        {4, 5, 7, true},    {4, 7, 0, false},
    };
    for (const Case& c : kCases) {
        CpuWork w{};
        w.cpu_state[0] = c.state;
        w.tactic_no = c.tactic;
        EXPECT_EQ(cpu_round::timedPause(w, c.chr), c.pause)
            << "character " << int(c.chr) << " state " << int(c.state) << " tactic " << c.tactic;
    }
}

// The same computer round twice: equal state hashes at every frame. A round against the random
// side with another seed goes elsewhere, so the hash does see the fight.
TEST_F(CpuRounds, TheSameRoundRunsTheSameFrameByFrame) {
    cpu_round::RoundSetup s;
    s.chars[0] = 6;
    s.chars[1] = 11;
    s.difficulty = 5;
    s.level_clock = 721;
    std::vector<uint64_t> first, second;
    const cpu_round::RoundResult a = round(s, &first);
    const cpu_round::RoundResult b = round(s, &second);
    ASSERT_TRUE(a.started && b.started);
    ASSERT_GT(first.size(), 600u);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "frame " << i;
    EXPECT_EQ(a.side[0].damage, b.side[0].damage);
    EXPECT_EQ(a.side[1].damage, b.side[1].damage);

    s.computer[1] = 0;
    std::vector<uint64_t> third, fourth;
    round(s, &third);
    round(s, &fourth);
    EXPECT_EQ(third, fourth);
    s.seed = 77;
    std::vector<uint64_t> fifth;
    round(s, &fifth);
    size_t same = 0;
    for (size_t i = 0; i < std::min(third.size(), fifth.size()); ++i) same += third[i] == fifth[i];
    EXPECT_LT(same, std::min(third.size(), fifth.size()) / 2);
}

}  // namespace
