// The difficulty setting over whole rounds: a computer side (1P) against a side fed seeded random
// input (2P), difficulty 0-7 at level clocks 481, 721 and 1171. The press delays and the waits
// before a tactic fall as the difficulty rises; the guard, counter and win rates at difficulty 7
// lie above those at 0 beyond a binomial bound, the share of blows blocked not below it. The
// larger table runs in bench/cpu_bench.cpp (--difficulty N).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/logic/cpu/cpu_round_test_support.h"
#include "game/logic/runtime/runtime_test_support.h"

namespace {

// Samples pooled over the rounds of one difficulty.
struct DfPool {
    double sum = 0, squares = 0, n = 0;
    void add(uint64_t s, uint64_t sq, uint32_t count) {
        sum += double(s), squares += double(sq), n += count;
    }
    double mean() const { return n ? sum / n : 0; }
    // The variance of the mean.
    double meanVariance() const {
        if (n < 2) return 0;
        const double m = mean();
        return (squares / n - m * m) / (n - 1);
    }
};

// Successes out of trials.
struct DfRate {
    double hits = 0, trials = 0;
    double rate() const { return trials ? hits / trials : 0; }
};

struct DfRow {
    DfPool delay, wait;
    DfRate guard, block, counter, win;
};

// Welch: how many standard errors the mean of a lies above that of b.
double dfAbove(const DfPool& a, const DfPool& b) {
    const double se = std::sqrt(a.meanVariance() + b.meanVariance());
    return se > 0 ? (a.mean() - b.mean()) / se : (a.mean() > b.mean() ? 1e9 : 0);
}

// Two binomial rates: how many standard deviations of the difference (pooled rate) a lies above
// b; with both rates 0 or both 1 the difference is 0.
double dfRateAbove(const DfRate& a, const DfRate& b) {
    if (!a.trials || !b.trials) return 0;
    const double p = (a.hits + b.hits) / (a.trials + b.trials);
    const double sd = std::sqrt(p * (1 - p) * (1 / a.trials + 1 / b.trials));
    return sd > 0 ? (a.rate() - b.rate()) / sd : 0;
}

class CpuDifficulty : public cpu_round::RoundTest {
protected:

    // `rounds` rounds at each clock, characters and seeds spread over them, pooled.
    DfRow row(uint8_t difficulty, int rounds) {
        const int16_t kClock[3] = {481, 721, 1171};
        DfRow r;
        for (int ci = 0; ci < 3; ++ci)
            for (int k = 0; k < rounds; ++k) {
                const int n = ci * rounds + k + difficulty;
                cpu_round::RoundSetup s;
                s.chars[0] = uint8_t((3 * n + 1) % 20);
                s.chars[1] = uint8_t((7 * n + 4) % 20);
                s.computer[1] = 0;
                s.difficulty = difficulty;
                s.level_clock = kClock[ci];
                s.seed = 500u + uint32_t(n);
                cpu_round::prepare(s);
                boot(cpu_round::battleFrame);
                auto step = [this] { frame(); };
                EXPECT_TRUE(cpu_round::start(s, step)) << game_stop_report();
                const cpu_round::RoundResult res = cpu_round::run(s, 60 * 600, step);
                EXPECT_TRUE(res.knocked_out) << "difficulty " << int(difficulty) << ", damage "
                                             << res.side[0].damage << " and " << res.side[1].damage;
                const cpu_round::SideCount& c = res.side[0];
                r.delay.add(c.delay_sum, c.delay_squares, c.delays);
                r.wait.add(c.wait_sum, c.wait_squares, c.waits);
                r.guard.hits += c.guarded;
                r.guard.trials += c.attacks_in_reach;
                r.block.hits += c.guards;
                r.block.trials += c.guards + c.hits_taken;
                r.counter.hits += c.counters;
                r.counter.trials += res.side[1].attacks;
                r.win.hits += res.winner == 0;
                r.win.trials += 1;
            }
        return r;
    }

};

TEST_F(CpuDifficulty, DelaysFallGuardsCountersAndWinsRiseWithTheDifficulty) {
    DfRow rows[8];
    // The two ends play 24 rounds a clock: their guard rates differ by about a fifth (0.32 against
    // 0.39), which 12 rounds a clock put beyond 3 deviations for only about half of the seeds.
    for (uint8_t d = 0; d < 8; ++d) rows[d] = row(d, d == 0 || d == 7 ? 24 : 3);
    DfPool low_wait, high_wait, low_delay, high_delay;
    for (int d = 0; d < 8; ++d) {
        SCOPED_TRACE("difficulty " + std::to_string(d));
        ASSERT_GT(rows[d].delay.n, 20) << "presses";
        ASSERT_GT(rows[d].wait.n, 5) << "waits";
        DfPool& w = d < 4 ? low_wait : high_wait;
        DfPool& p = d < 4 ? low_delay : high_delay;
        w.sum += rows[d].wait.sum, w.squares += rows[d].wait.squares, w.n += rows[d].wait.n;
        p.sum += rows[d].delay.sum, p.squares += rows[d].delay.squares, p.n += rows[d].delay.n;
    }
    // The level rows move by -30 % at difficulty 0 and +60 % at 7 (the wait rows by -5 and +10 of
    // 20): the means at 0 must lie more than 3 standard errors above those at 7 (a chance of about
    // 1 in 700 for equal means), and difficulties 0-3 above 4-7.
    EXPECT_GT(dfAbove(rows[0].wait, rows[7].wait), 3.0)
        << rows[0].wait.mean() << " frames at 0, " << rows[7].wait.mean() << " at 7";
    EXPECT_GT(dfAbove(rows[0].delay, rows[7].delay), 3.0)
        << rows[0].delay.mean() << " frames at 0, " << rows[7].delay.mean() << " at 7";
    EXPECT_GT(dfAbove(low_wait, high_wait), 3.0);
    EXPECT_GT(dfAbove(low_delay, high_delay), 0.0);
    // Binomial rates: with n0 and n7 trials and the pooled rate p, one standard deviation of the
    // difference is sqrt(p (1 - p) (1/n0 + 1/n7)). Blows blocked per blow received at 7 must not
    // lie more than 3 of them below the rate at 0: the random side's blows land mostly while the
    // computer attacks itself, which it does more often the higher the difficulty.
    EXPECT_GT(dfRateAbove(rows[7].block, rows[0].block), -3.0)
        << rows[0].block.rate() << " at 0, " << rows[7].block.rate() << " at 7";
    // Guards per attack of the random side begun in reach (the answer rows let fewer through),
    // counters per attack and rounds won rise: at 7 more than 3 standard deviations above the
    // rate at 0 (a chance of about 1 in 700 for equal rates).
    EXPECT_GT(dfRateAbove(rows[7].guard, rows[0].guard), 3.0)
        << rows[0].guard.rate() << " at 0, " << rows[7].guard.rate() << " at 7";
    EXPECT_GT(dfRateAbove(rows[7].counter, rows[0].counter), 3.0)
        << rows[0].counter.rate() << " at 0, " << rows[7].counter.rate() << " at 7";
    EXPECT_GT(dfRateAbove(rows[7].win, rows[0].win), 3.0)
        << rows[0].win.rate() << " at 0, " << rows[7].win.rate() << " at 7";
    EXPECT_GT(rows[7].win.rate(), 0.5) << "the computer at difficulty 7 loses to random input";
}

}  // namespace
