// Computer-opponent fight frames per second, headless: the fight benchmark's fights (the battle
// frame over the generated data, vitality filled up again before a knock-out) with both sides
// played by the computer, beside the same fights under seeded random input in the same run.
// Every repetition plays one fixed fight: the first 6,000 frames from the fight's start, both
// sides back at that start, so that runs of one build measure the same frames. Goal: the
// computer fight at 0.9 times the random-input fight's frames a second or more (counter
// `vs_random`, and the five pairs together at the end of the report). On a shared machine run it
// with repetitions of half a second or more in random order (shorter ones, of two or three
// fights, swing with the neighbours' load), and read the medians beside the fastest:
//   cpu_bench --benchmark_min_time=0.5 --benchmark_repetitions=6
//             --benchmark_enable_random_interleaving=true
//
// `cpu_bench --table` instead runs whole rounds and prints three tables: every pair of the 20
// characters, both sides computer, at difficulties 0, 3, 7 and level clocks 481 and 2048 (rounds,
// knock-outs, damage, tactic starts per family, the longest hold and attack gap); difficulty
// 0-7 at clocks 481, 721 and 1171 against a seeded random-input side (press delays, waits,
// guards per attack in reach, blows blocked per blow, counter and win rates); and difficulty 0-7
// against the top-level controller of the host's --autoplay side (round and match win rates at
// the first match's rank, midway and at the difficulty's rank ceiling). `cpu_bench --pairs D C`
// runs the one row of the first table at difficulty D and clock C (-1: every value), so that
// rows can run side by side; `cpu_bench --top N` the last table alone with N rounds a cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/game_data_support.h"
#include "game/logic/cpu/cpu_round_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_state.h"

namespace {

// The logic over the generated data; each round boots it anew with the battle frame and starts
// the fight.
struct BenchLogic {
    RuntimeGameLogic logic;

    BenchLogic() {
        installGeneratedGameData(logic.io());
        game_set_host(&logic.io());
    }
    ~BenchLogic() {
        game_set_system_task(nullptr);
        game_set_host(nullptr);
    }
    bool start(const cpu_round::RoundSetup& s) {
        for (TaskSlot& slot : gs().task_slot) slot = TaskSlot{};
        gs().random_index_64 = gs().random_index_128 = gs().random_index_64b = 0;
        cpu_round::prepare(s);
        game_set_system_task(cpu_round::battleFrame);
        game_boot();
        return cpu_round::start(s, [this] { frame(); });
    }
    void frame() {
        GameHostIo& io = logic.io();
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
        game_main();
    }
};

// Frames each repetition plays from the fight's start: 100 seconds of fight.
constexpr uint32_t kCpuBenchFrames = 6000;

// A pair's fight, played again from the same start by every repetition: the fight under way
// (both fighters set up, the round run up to its first free frame) saved once, restored before
// each repetition with the random pads' seed, so that every repetition plays the same frames.
// The fight state at the end of the first repetition is kept; a repetition that ends elsewhere
// stops the benchmark. The restore and the check lie outside the measured time.
void fightFrames(benchmark::State& state, bool computer) {
    cpu_round::RoundSetup s;
    s.chars[0] = uint8_t(state.range(0));
    s.chars[1] = uint8_t(state.range(1));
    s.computer[0] = s.computer[1] = computer ? 1 : 0;
    BenchLogic fight;
    if (!fight.start(s)) {
        state.SkipWithError("the fight did not start");
        return;
    }
    const std::unique_ptr<GameState> start = game_state_save();
    uint64_t end_hash = 0;
    uint32_t attacks = 0;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        game_state_restore(*start);
        random_fight::RandomPads pads{20260};
        int16_t prev[2] = {};
        uint32_t started = 0;
        state.ResumeTiming();
        for (uint32_t f = 0; f < kCpuBenchFrames && !game_stopped(); ++f) {
            if (!computer) pads.next();
            random_fight::refillVitality();
            fight.frame();
            for (int i = 0; i < 2; ++i) {
                const int16_t cls = gs().player_work[i].R_No[1];
                started += cls == 4 && prev[i] != 4;
                prev[i] = cls;
            }
        }
        state.PauseTiming();
        if (game_stopped()) {
            state.SkipWithError(game_stop_report());
            break;
        }
        if (gs().pl_phase != 1) {
            state.SkipWithError("the fight ended");
            break;
        }
        const uint64_t hash = cpu_round::roundHash();
        if (!first && (hash != end_hash || started != attacks)) {
            state.SkipWithError("a repetition played another fight");
            break;
        }
        first = false;
        end_hash = hash;
        attacks = started;
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kCpuBenchFrames,
                                                    benchmark::Counter::kIsRate);
    state.counters["attacks"] = double(attacks);
    // The low half of the end state's hash: equal in every run of one build.
    state.counters["end"] = double(uint32_t(end_hash));
}

void BM_RandomFightFrame(benchmark::State& state) {
    fightFrames(state, false);
}
void BM_CpuFightFrame(benchmark::State& state) {
    fightFrames(state, true);
}

// Each pair's random-input fight, then its computer fight, so that the two of a pair run side
// by side.
const int kCpuBenchPairs[5][2] = {{1, 2}, {8, 15}, {0, 19}, {12, 7}, {2, 2}};
void registerFightBenchmarks() {
    for (const auto& pair : kCpuBenchPairs) {
        benchmark::RegisterBenchmark("BM_RandomFightFrame", BM_RandomFightFrame)
            ->Args({pair[0], pair[1]})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_CpuFightFrame", BM_CpuFightFrame)
            ->Args({pair[0], pair[1]})
            ->Unit(benchmark::kMillisecond);
    }
}

// The console report with each computer fight's frames/s beside its pair's random-input fight
// (counter `vs_random`, in runs without repetitions), and at the end each pair and the five
// pairs together: the mean time a frame of each kind and their ratio, by the median of the
// repetitions (or the one run) and by the fastest repetition. Every repetition plays the same
// frames, so the fastest is the one a busy machine slowed least.
class FightRatioReporter : public benchmark::ConsoleReporter {
public:
    FightRatioReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> out = runs;
        for (Run& run : out) {
            // The end hash goes to the summary alone.
            const auto end = run.counters.find("end");
            const uint32_t end_hash = end != run.counters.end() ? uint32_t(end->second.value) : 0;
            if (end != run.counters.end()) run.counters.erase(end);
            const auto rate = run.counters.find("frames/s");
            if (run.error_occurred || rate == run.counters.end()) continue;
            const bool computer = run.run_name.function_name == "BM_CpuFightFrame";
            Side* pair = mPairs[run.run_name.args];
            Side& side = pair[computer];
            const double r = rate->second.value;
            if (run.aggregate_name.empty()) {
                side.best = std::max(side.best, r);
                side.end = end_hash;
                if (run.repetitions > 1) continue;
                side.median = r;
                if (computer && pair[0].median > 0)
                    run.counters["vs_random"] = benchmark::Counter(r / pair[0].median);
            } else if (run.aggregate_name == "median") {
                side.median = r;
            }
        }
        ConsoleReporter::ReportRuns(out);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double us[2][2] = {};  // [median, best][random, computer]
        int pairs = 0;
        std::printf("\n%-6s %17s %17s %8s %8s  %s\n", "pair", "random median/best",
                    "computer med/best", "x median", "x best", "end states");
        for (const auto& [args, sides] : mPairs) {
            if (sides[0].median <= 0 || sides[1].median <= 0) continue;
            std::printf("%-6s %8.0f %8.0f %8.0f %8.0f %8.3f %8.3f  %08x %08x\n", args.c_str(),
                        sides[0].median, sides[0].best, sides[1].median, sides[1].best,
                        sides[1].median / sides[0].median, sides[1].best / sides[0].best,
                        sides[0].end, sides[1].end);
            for (int k = 0; k < 2; ++k) {
                us[0][k] += 1e6 / sides[k].median;
                us[1][k] += 1e6 / sides[k].best;
            }
            ++pairs;
        }
        if (!pairs) return;
        const char* kBy[2] = {"median", "best"};
        for (int m = 0; m < 2; ++m)
            std::printf("%d pairs, %-6s: random %.2f us a frame, computer %.2f us a frame: x%.3f\n",
                        pairs, kBy[m], us[m][0] / pairs, us[m][1] / pairs, us[m][0] / us[m][1]);
    }

private:
    struct Side {
        double median = 0;  // frames/s: the median of the repetitions, or the one run
        double best = 0;    // the fastest repetition
        uint32_t end = 0;
    };
    // By pair: random input [0], computer [1].
    std::map<std::string, Side[2]> mPairs;
};

// --- The tables ---

// One whole round from the state the logic had before it.
cpu_round::RoundResult playRound(BenchLogic& logic, const GameState& before,
                                 const cpu_round::RoundSetup& s) {
    game_state_restore(before);
    cpu_round::RoundResult r;
    if (logic.start(s)) r = cpu_round::run(s, 60 * 600, [&logic] { logic.frame(); });
    return r;
}

// `--round c0 c1 difficulty clock`: one round of the table, with each side's controller and
// fighter position printed whenever it changes during the side's longest attack gap and its
// longest hold.
void traceRound(BenchLogic& logic, const GameState& before, char** arg) {
    cpu_round::RoundSetup s;
    s.chars[0] = uint8_t(std::atoi(arg[0]));
    s.chars[1] = uint8_t(std::atoi(arg[1]));
    s.difficulty = uint8_t(std::atoi(arg[2]));
    s.level_clock = int16_t(std::atoi(arg[3]));
    const cpu_round::RoundResult r = playRound(logic, before, s);
    std::printf("ko %d frames %u gap %u/%u hold %u/%u\n", r.knocked_out, r.frames,
                r.side[0].attack_gap, r.side[1].attack_gap, r.side[0].held, r.side[1].held);
    game_state_restore(before);
    if (!logic.start(s)) return;
    uint32_t f = 0;
    uint8_t last[2][10] = {};
    cpu_round::run(s, 60 * 600, [&logic] { logic.frame(); }, [&] {
        for (int i = 0; i < 2; ++i) {
            const cpu_round::SideCount& n = r.side[i];
            auto within = [f](uint32_t length, uint32_t end) {
                return f + length + 20 >= end && f <= end + 20;
            };
            if (!within(n.attack_gap, n.gap_end) && !within(n.held, n.held_end)) continue;
            const PlayerWork& p = gs().player_work[i];
            const CpuWork& c = gs().cpu_work[i];
            const uint8_t now[10] = {uint8_t(p.R_No[1]),  uint8_t(p.R_No[2]), uint8_t(p.R_No[3]),
                                     c.cpu_state[0],      c.cpu_state[1],      c.cpu_state[2],
                                     uint8_t(c.tactic_no), c.cpu_step[0],      c.cpu_step[1],
                                     c.cpu_step[2]};
            if (std::memcmp(now, last[i], sizeof now) == 0) continue;
            std::memcpy(last[i], now, sizeof now);
            std::printf("%5u side %d class %u/%u/%u state %u/%u/%u tactic %d step %u/%u/%u "
                        "timer %d sw %04x x %d/%d y %d\n",
                        f, i, now[0], now[1], now[2], now[3], now[4], now[5], c.tactic_no, now[7],
                        now[8], now[9], c.timer, c.cpu_sw, p.x,
                        gs().player_work[i ^ 1].x, p.y >> 16);
        }
        ++f;
        return true;
    });
}

// `only_diff`/`only_clock` below 0 run every row; else only that difficulty or clock.
void pairsTable(BenchLogic& logic, const GameState& before, int only_diff = -1,
                int only_clock = -1) {
    const uint8_t kDiff[3] = {0, 3, 7};
    const int16_t kClock[2] = {481, 2048};
    std::printf("All pairs, both sides computer (20 x 20 rounds per row)\n");
    std::printf("%4s %5s %6s %4s %8s %9s %7s %7s %7s %7s %6s %6s %5s %6s\n", "diff", "clock",
                "rounds", "KOs", "frames", "damage", "tac A", "tac 4", "tac B", "tac C", "hold",
                "gap", "busy", "fails");
    for (int16_t clock : kClock)
        for (uint8_t d : kDiff) {
            if ((only_diff >= 0 && d != only_diff) || (only_clock >= 0 && clock != only_clock))
                continue;
            uint32_t rounds = 0, kos = 0, hold = 0, gap = 0, busy = 0, fails = 0;
            uint64_t frames = 0, damage = 0, tactics[4] = {};
            for (uint8_t c0 = 0; c0 < 20; ++c0)
                for (uint8_t c1 = 0; c1 < 20; ++c1) {
                    cpu_round::RoundSetup s;
                    s.chars[0] = c0;
                    s.chars[1] = c1;
                    s.difficulty = d;
                    s.level_clock = clock;
                    const cpu_round::RoundResult r = playRound(logic, before, s);
                    ++rounds;
                    kos += r.knocked_out;
                    frames += r.frames;
                    bool bad = !r.started || !r.knocked_out;
                    for (const cpu_round::SideCount& n : r.side) {
                        damage += uint64_t(n.damage);
                        for (int f = 0; f < 4; ++f) tactics[f] += n.tactics[f];
                        hold = std::max(hold, n.held);
                        gap = std::max(gap, n.attack_gap);
                        busy += n.busy_ends;
                        bad = bad || n.held > 600 || n.attack_gap > 600 || n.busy_ends;
                    }
                    if (bad) {
                        ++fails;
                        std::printf("  fault: %u v %u: ko %d frames %u hold %u/%u gap %u/%u\n",
                                    c0, c1, r.knocked_out, r.frames, r.side[0].held,
                                    r.side[1].held, r.side[0].attack_gap, r.side[1].attack_gap);
                        for (int i = 0; i < 2; ++i) {
                            const cpu_round::SideCount& n = r.side[i];
                            if (n.attack_gap > 600)
                                std::printf("    side %d gap ends at frame %u in state %u tactic %d "
                                            "step %u\n",
                                            i, n.gap_end, n.gap_state, n.gap_tactic, n.gap_step);
                        }
                    }
                }
            std::printf("%4u %5d %6u %4u %8llu %9llu %7llu %7llu %7llu %7llu %6u %6u %5u %6u\n", d,
                        clock, rounds, kos, (unsigned long long)frames,
                        (unsigned long long)damage, (unsigned long long)tactics[0],
                        (unsigned long long)tactics[1], (unsigned long long)tactics[2],
                        (unsigned long long)tactics[3], hold, gap, busy, fails);
            std::fflush(stdout);
        }
}

void difficultyTable(BenchLogic& logic, const GameState& before, int rounds_per) {
    const int16_t kClock[3] = {481, 721, 1171};
    std::printf("\nComputer side 1P against seeded random input 2P (%d rounds per cell)\n",
                rounds_per);
    std::printf("%4s %5s %8s %8s %7s %7s %8s %6s %7s\n", "diff", "clock", "delay", "wait", "guard",
                "block", "counter", "wins", "damage");
    for (uint8_t d = 0; d < 8; ++d)
        for (int16_t clock : kClock) {
            uint64_t delay_sum = 0, delays = 0, wait_sum = 0, waits = 0, damage = 0;
            uint32_t guards = 0, hits = 0, counters = 0, opp_attacks = 0, wins = 0;
            uint32_t guarded = 0, in_reach = 0;
            for (int k = 0; k < rounds_per; ++k) {
                cpu_round::RoundSetup s;
                s.chars[0] = uint8_t(k % 20);
                s.chars[1] = uint8_t((7 * k + 3) % 20);
                s.computer[1] = 0;
                s.difficulty = d;
                s.level_clock = clock;
                s.seed = 1000u + uint32_t(k);
                const cpu_round::RoundResult r = playRound(logic, before, s);
                const cpu_round::SideCount& n = r.side[0];
                delay_sum += n.delay_sum, delays += n.delays;
                wait_sum += n.wait_sum, waits += n.waits;
                guards += n.guards, hits += n.hits_taken;
                guarded += n.guarded, in_reach += n.attacks_in_reach;
                counters += n.counters, opp_attacks += r.side[1].attacks;
                wins += r.winner == 0;
                damage += uint64_t(n.damage);
            }
            std::printf("%4u %5d %8.2f %8.2f %7.3f %7.3f %8.3f %6.3f %7.1f\n", d, clock,
                        delays ? double(delay_sum) / double(delays) : 0.0,
                        waits ? double(wait_sum) / double(waits) : 0.0,
                        in_reach ? double(guarded) / double(in_reach) : 0.0,
                        guards + hits ? double(guards) / double(guards + hits) : 0.0,
                        opp_attacks ? double(counters) / double(opp_attacks) : 0.0,
                        double(wins) / double(rounds_per), double(damage) / double(rounds_per));
            std::fflush(stdout);
        }
}

// The computer at each difficulty against the controller at its highest level (difficulty 7, the
// level clock past every threshold: the host's `--autoplay` side), side by side: the top-level
// side plays side 0 in even rounds and side 1 in odd ones, over every ordered pair of characters. The opponent's level clock is the one the game gives it: 481 at the first match (the
// rank of a new game at every difficulty), midway to the ceiling (the rank climbs by 40 a round
// the player wins and by 1 a second of fighting) and the rank ceiling of the difficulty, which
// the last matches reach. Prints the share of rounds the difficulty's computer wins and, from it,
// of matches to two won rounds (the default rounds setting).
void topLevelTable(BenchLogic& logic, const GameState& before, int rounds_per) {
    std::printf("\nComputer at each difficulty against the top-level controller (--autoplay), "
                "%d rounds per cell\n",
                rounds_per);
    std::printf("%4s %7s %10s %10s %10s %10s %10s %10s\n", "diff", "ceiling", "481 round",
                "481 match", "mid round", "mid match", "ceil round", "ceil match");
    for (uint8_t d = 0; d < 8; ++d) {
        game_state_restore(before);
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty] = d;
        cpu_rank_ceiling_update();
        const int16_t ceiling = gs().cpu_rank_ceiling;
        std::printf("%4u %7d", d, ceiling);
        for (int16_t clock : {int16_t(481), int16_t((481 + ceiling) / 2), ceiling}) {
            uint32_t wins = 0, decided = 0;
            for (int k = 0; k < rounds_per; ++k) {
                const int top = k & 1;
                cpu_round::RoundSetup s;
                s.chars[0] = uint8_t((k >> 1) % 20);
                s.chars[1] = uint8_t((k / 40) % 20);
                s.computer[top] = 0;
                s.difficulty = d;
                s.level_clock = clock;
                logic.logic.io().autoplay_player = uint8_t(top + 1);
                // Both controllers read the same random streams, so each round starts them at
                // other places: 800 rounds play every ordered pair with the top level on either
                // side, and further rounds the pairs again with other draws.
                const uint32_t k32 = uint32_t(k);
                game_state_restore(before);
                cpu_round::RoundResult r;
                if (logic.start(s)) {
                    gs().cpu_random_index_128 = uint16_t((k32 * 37u) & 127u);
                    gs().cpu_random_index_64 = uint16_t((k32 * 13u) & 63u);
                    gs().random_index_64 = uint16_t((k32 * 29u) & 63u);
                    gs().random_index_128 = uint16_t((k32 * 53u) & 127u);
                    r = cpu_round::run(s, 60 * 600, [&logic] { logic.frame(); });
                }
                logic.logic.io().autoplay_player = 0;
                if (r.winner < 0) continue;
                ++decided;
                wins += r.winner != top;
            }
            const double p = decided ? double(wins) / double(decided) : 0.0;
            std::printf(" %10.3f %10.3f", p, p * p * (3.0 - 2.0 * p));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--pairs") == 0) {
        BenchLogic logic;
        const std::unique_ptr<GameState> before = game_state_save();
        pairsTable(logic, *before, std::atoi(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "--round") == 0) {
        BenchLogic logic;
        const std::unique_ptr<GameState> before = game_state_save();
        traceRound(logic, *before, argv + 2);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--top") == 0) {
        BenchLogic logic;
        const std::unique_ptr<GameState> before = game_state_save();
        topLevelTable(logic, *before, argc > 2 ? std::max(1, std::atoi(argv[2])) : 80);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const bool pairs = std::strcmp(argv[i], "--table") == 0;
        if (!pairs && std::strcmp(argv[i], "--difficulty") != 0) continue;
        const int rounds = i + 1 < argc ? std::max(1, std::atoi(argv[i + 1])) : 40;
        BenchLogic logic;
        const std::unique_ptr<GameState> before = game_state_save();
        if (pairs) pairsTable(logic, *before);
        difficultyTable(logic, *before, rounds);
        if (pairs) topLevelTable(logic, *before, 2 * rounds);
        return 0;
    }
    registerFightBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FightRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
