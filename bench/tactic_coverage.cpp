// Dispatch coverage of the computer opponent's tactic table entries, headless, over the
// generated game data: whole rounds of every pair of the 20 characters with both sides played
// by the computer, then a long fight per character (vitality filled up again before a
// knock-out, the opponent, difficulty and level clock changing every segment, the odd opponents
// that throw nothing fed from a seeded random pad), then the projectile scenarios (each character
// against each opponent that throws, at every level clock, at difficulty 7 and another, and at
// the lowest clock at difficulties 0-3), the idle scenarios (each character against a side that
// presses nothing, both calm) and the dizzy scenarios (the same, the side's stun one short of its
// limit, held at a distance class while it stands dizzy).
// The dispatch counts of the game state (frames and the highest step by entry) are summed over
// all of it and set against the static reachability walk of the listing: the report gives per
// family the entries reachable, run and run to their end, every reachable entry that never ran
// with its path, and every entry that ran though the walk finds it unreachable. An entry reached
// its last step when the highest step it ran with is its routine's last (an empty routine: when
// it ran).
//
// Usage: tactic_coverage [--frames N] [--scenario-frames N] [--idle-frames N] [--dizzy-frames N]
//                        [--round-limit N] [--listing DIR] [--out FILE]
//   --frames: frames of the long fight per character (200000)
//   --scenario-frames: frames of each projectile scenario (8000; 0 none)
//   --idle-frames: frames of each idle scenario (16000; 0 none)
//   --dizzy-frames: frames of each dizzy scenario (6000; 0 none)
//   --round-limit: frame limit of a whole round (36000)
//   --listing: the tactic listings (the source tree's game/logic/cpu/data)
//   --out: the report file (standard output)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/game_data_support.h"
#include "game/logic/cpu/cpu_round_support.h"
#include "game/logic/cpu/cpu_tables.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/random_fight_support.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/state/game_state.h"
#include "tools/tactic_gen/tactic_game_inputs.h"
#include "tools/tactic_gen/tactic_scan.h"

namespace {

struct Options {
    uint32_t frames = 200000;
    uint32_t round_limit = 36000;
    uint32_t scenario_frames = 8000;
    uint32_t idle_frames = 16000;
    uint32_t dizzy_frames = 6000;
    std::string listing = JX_TACTIC_LISTING_DIR;
    std::string out;
};

// The counts summed over every round (each round starts from the same saved state).
struct Totals {
    std::vector<uint64_t> frames = std::vector<uint64_t>(kCpuTacticCountEntries);
    std::vector<int> top_step = std::vector<int>(kCpuTacticCountEntries, -1);
    void add(const CpuTacticCounts& n) {
        for (int i = 0; i < kCpuTacticCountEntries; ++i) {
            if (!n.frames[i]) continue;
            frames[size_t(i)] += n.frames[i];
            if (n.top_step[i] > top_step[size_t(i)]) top_step[size_t(i)] = n.top_step[i];
        }
    }
};

struct Fight {
    RuntimeGameLogic logic;

    Fight() {
        installGeneratedGameData(logic.io());
        game_set_host(&logic.io());
    }
    ~Fight() {
        game_set_system_task(nullptr);
        game_set_host(nullptr);
    }
    void frame() {
        GameHostIo& io = logic.io();
        io.draw.draw_cmd_count = 0;
        for (SoundReq& req : io.sound.sound_req) req = SoundReq{};
        game_main();
    }
    // Characters c0 and c1, both computer, at a difficulty and level clock, up to the fight;
    // the counts start from 0 there.
    bool start(const cpu_round::RoundSetup& s) {
        for (TaskSlot& slot : gs().task_slot) slot = TaskSlot{};
        gs().random_index_64 = gs().random_index_128 = gs().random_index_64b = 0;
        cpu_round::prepare(s);
        game_set_system_task(random_fight::battleFrame);
        game_boot();
        const bool started = cpu_round::start(s, [this] { frame(); });
        std::memset(&gs().tactic_counts, 0, sizeof gs().tactic_counts);
        return started;
    }
};

// Why entries never run, by table position, kept beside the listings.
constexpr const char* kReasonsFile = "coverage_reasons.txt";

// The host's raw pad bits of a pad word's lever: the side's input word then holds the lever, as
// a player's does (the computer opponent reads the other side's input word).
uint16_t rawLever(uint16_t word) {
    uint16_t raw = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (pad_bit_table[bit] & word & 0xf) raw = uint16_t(raw | 1u << bit);
    return raw;
}

// Level clocks whose raw 8-row level rows are 0-7 (and 4-row rows 0-3).
const int16_t kClocks[8] = {481, 571, 631, 691, 751, 811, 871, 2048};
// Level clocks two by two in the 4-row level rows 0-3 (those of the 8-row rows halved alike):
// the rows that the picks of the dizzy and the idle reaction read.
const int16_t kRowClocks[8] = {481, 631, 691, 751, 811, 871, 1000, 2048};

cpu_round::RoundSetup roundSetup(int c0, int c1, int difficulty, int16_t clock) {
    cpu_round::RoundSetup s;
    s.chars[0] = uint8_t(c0);
    s.chars[1] = uint8_t(c1);
    s.computer[0] = s.computer[1] = 1;
    s.difficulty = uint8_t(difficulty);
    s.level_clock = clock;
    return s;
}

// The dizzy scenarios' opponent (side 1, pressing nothing): its stun one short of its limit while
// it is not dizzy, so that the next blow dizzies it; while it stands dizzy (damage action 25) the
// two sides are set apart, about their middle and inside the play area, to a distance of class
// `d` by the thresholds of side 0's character `c`. The computer side then watches a dizzy
// opponent at every distance class (reaction code 2), and meets it standing idle there after.
void holdDizzy(int c, int d) {
    PlayerWork& own = gs().player_work[0];
    PlayerWork& opp = gs().player_work[1];
    StunWork& stun = gs().stun_work[1];
    const bool dizzy = opp.R_No[1] == 1 && opp.R_No[2] == 25;
    if (!dizzy) {
        if (!stun.dizzy && (stun.value >> 16) < stun.limit - 1)
            stun.value = int32_t(stun.limit - 1) << 16;
        return;
    }
    const int16_t* thr = cpu_near_thr_table[c];
    const int32_t want = d == 0 ? thr[0] - 8 : d == 3 ? thr[2] + 24 : (thr[d - 1] + thr[d]) / 2;
    const int32_t left = gs().edge_left + 48, right = gs().edge_right - 48;
    const int32_t ownX = own.x >> 16, oppX = opp.x >> 16;
    const bool oppRight = oppX != ownX ? oppX > ownX : own.facing != 0;
    int32_t lo = (ownX + oppX) / 2 - want / 2;
    if (lo + want > right) lo = right - want;
    if (lo < left) lo = left;
    const int32_t hi = lo + want < right ? lo + want : right;
    own.x = (oppRight ? lo : hi) << 16;
    opp.x = (oppRight ? hi : lo) << 16;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--frames")
            o.frames = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--scenario-frames")
            o.scenario_frames = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--idle-frames")
            o.idle_frames = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--dizzy-frames")
            o.dizzy_frames = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--round-limit")
            o.round_limit = uint32_t(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--listing")
            o.listing = v;
        else if (a == "--out")
            o.out = v;
        else
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse(argc, argv, opt)) {
        std::fprintf(
            stderr,
            "usage: tactic_coverage [--frames N] [--scenario-frames N] [--idle-frames N] "
            "[--dizzy-frames N] [--round-limit N] "
            "[--listing DIR] [--out FILE]\n");
        return 2;
    }
    tactic_listing::Listing listing;
    tactic_listing::Error error;
    if (!tactic_listing::load(opt.listing, listing, error)) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        return 1;
    }
    auto tables = std::make_unique<tactic_scan::ChoiceTables>();
    tactic_scan::game_choice_tables(*tables);
    auto raisable = std::make_unique<tactic_scan::Raisable>();
    tactic_scan::game_raisable(*raisable);
    const auto reach = tactic_scan::walk(listing, *tables, *raisable);
    // Why entries never run: by table position, or by the start of the root of their path
    // ("reaction d2 code 13").
    std::map<std::string, std::string> reasons;
    {
        std::ifstream in(opt.listing + "/" + kReasonsFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        for (auto& [pos, why] : tactic_scan::coverage_reasons(text.str())) reasons[pos] = why;
    }

    Totals totals;
    uint64_t roundFrames = 0, longFrames = 0, scenarioFrames = 0, idleFrames = 0, dizzyFrames = 0;
    uint32_t rounds = 0, knockOuts = 0, failed = 0;
    {
        Fight fight;
        const std::unique_ptr<GameState> before = game_state_save();
        // Every pair, one whole round each.
        for (int c0 = 0; c0 < 20; ++c0)
            for (int c1 = 0; c1 < 20; ++c1) {
                game_state_restore(*before);
                const int k = c0 * 20 + c1;
                const cpu_round::RoundSetup setup = roundSetup(c0, c1, k % 8, kClocks[(k / 8) % 8]);
                if (!fight.start(setup)) {
                    ++failed;
                    continue;
                }
                const cpu_round::RoundResult r =
                    cpu_round::run(setup, opt.round_limit, [&fight] { fight.frame(); });
                ++rounds;
                knockOuts += r.knocked_out;
                roundFrames += r.frames;
                totals.add(gs().tactic_counts);
            }
        std::fprintf(stderr, "tactic_coverage: %u rounds, %llu frames\n", rounds,
                     (unsigned long long)roundFrames);
        // The long fight of each character: 20 segments, one against each opponent. Every
        // difficulty meets a computer opponent whose specials throw (the difficulties go round
        // the throwers by their rank), so that the close counter of difficulty 7 is met; the odd
        // opponents that throw nothing play from a seeded random pad, its lever shown in its
        // input word as a player's is (it walks in with its lever; a computer side's input word
        // shows none).
        std::vector<int> throwerRank(20, -1);
        for (int o = 0, rank = 0; o < 20; ++o)
            if (!tactic_scan::generated_move_headers(o).thrown_sub_kinds.empty())
                throwerRank[size_t(o)] = rank++;
        // The idle scenarios keep both sides calm: vitality above 48 and no super-art stock ready
        // (an art under way is left alone). The reaction pick then reads the columns 0-7 too,
        // which a low vitality or a ready stock turn into 8-15.
        auto calm = [] {
            for (PlayerWork& p : gs().player_work) {
                if (p.vitality <= 48) p.vitality = gs().vital_max;
                if (p.sa_gauge && p.sa_gauge->ready_flag == 1 && !p.sa_gauge->use_signal &&
                    !p.sa_gauge->full_signal)
                    sa_gauge_reset(&p);
            }
        };
        // One segment of a long fight: vitality filled up again before a knock-out, a side that
        // the computer does not play fed from its seeded pad with its lever in its input word.
        // `hold`: the distance class of a dizzy scenario (-1: none).
        auto segment = [&](const cpu_round::RoundSetup& setup, uint32_t n, uint64_t& frames,
                           bool idle, int hold = -1) {
            game_state_restore(*before);
            if (!fight.start(setup)) {
                ++failed;
                return;
            }
            cpu_round::RandomPad pad{setup.seed};
            fight.logic.io().pad_raw[0] = fight.logic.io().pad_raw[1] = PadRaw{};
            uint32_t f = 0;
            for (; f < n && gs().pl_phase == 1 && !game_stopped(); ++f) {
                random_fight::refillVitality();
                if (idle) calm();
                if (hold >= 0) holdDizzy(setup.chars[0], hold);
                if (!setup.computer[1]) {
                    gs().side_pad[1] = idle ? 0 : pad.next();
                    fight.logic.io().pad_raw[1].held = rawLever(gs().side_pad[1]);
                }
                fight.frame();
            }
            frames += f;
            totals.add(gs().tactic_counts);
        };
        for (int c = 0; c < 20; ++c) {
            for (int o = 0; o < 20; ++o) {
                const int rank = throwerRank[size_t(o)];
                cpu_round::RoundSetup setup = roundSetup(
                    c, o, (c + (rank >= 0 ? rank : o)) % 8, kClocks[(c + 3 * o + o / 8) % 8]);
                if (rank < 0 && o % 2) {
                    setup.computer[1] = 0;
                    setup.seed = uint32_t(c * 20 + o + 1);
                }
                segment(setup, opt.frames / 20 + (uint32_t(o) < opt.frames % 20 ? 1 : 0), longFrames, false);
            }
            std::fprintf(stderr, "tactic_coverage: character %d done\n", c);
        }
        // The projectile scenarios: each character against every opponent whose specials throw,
        // at every level clock, at difficulty 7 (the close counter) and at a difficulty by the
        // clock, so that each family-C row of each kind of effect is drawn; then four more at the
        // lowest clock and difficulties 0-3, family-C row 0 (which difficulty 7 lifts to 4 and
        // which only the lowest clock gives at the others).
        if (opt.scenario_frames) {
            for (int c = 0; c < 20; ++c)
                for (int o = 0; o < 20; ++o) {
                    if (throwerRank[size_t(o)] < 0) continue;
                    for (int k = 0; k < 20; ++k)
                        segment(k < 16 ? roundSetup(c, o, k < 8 ? 7 : (c + o + k) % 7, kClocks[k % 8])
                                       : roundSetup(c, o, k - 16, kClocks[0]),
                                opt.scenario_frames, scenarioFrames, false);
                }
            std::fprintf(stderr, "tactic_coverage: projectile scenarios done\n");
        }
        // The idle scenarios: each character against a side that presses nothing, both calm, at
        // every level clock and difficulty, the opponents in turn. The idle reaction (code 9) is raised again
        // and again, and the opponent's damage action (code 2) after every hit, so that every cell
        // of these codes is drawn.
        if (opt.idle_frames) {
            for (int c = 0; c < 20; ++c)
                for (int k = 0; k < 32; ++k) {
                    cpu_round::RoundSetup setup =
                        roundSetup(c, (c + 1 + k) % 20, k % 8, kClocks[(k + k / 8) % 8]);
                    setup.computer[1] = 0;
                    segment(setup, opt.idle_frames, idleFrames, true);
                }
            std::fprintf(stderr, "tactic_coverage: idle scenarios done\n");
        }
        // The dizzy scenarios: each character against a side that presses nothing, both calm,
        // at every distance class and level clock: the side dizzied by the next blow and held at
        // the distance class while it stands dizzy.
        if (opt.dizzy_frames) {
            for (int c = 0; c < 20; ++c)
                for (int d = 0; d < 4; ++d)
                    for (int k = 0; k < 8; ++k) {
                        cpu_round::RoundSetup setup =
                            roundSetup(c, (c + 1 + k + 8 * d) % 20, (k + d) % 8, kRowClocks[k]);
                        setup.computer[1] = 0;
                        segment(setup, opt.dizzy_frames, dizzyFrames, true, d);
                    }
            std::fprintf(stderr, "tactic_coverage: dizzy scenarios done\n");
        }
    }

    // The report.
    std::ostringstream o;
    o << "# Dispatch coverage of the computer opponent's tactic table entries: every pair of the "
         "20\n"
         "# characters in one whole round (both sides computer, difficulty and level clock by "
         "pair),\n"
         "# then per character a long fight in 20 segments against each opponent (vitality filled "
         "up\n"
         "# again, the odd opponents that throw nothing fed from a random pad), then the projectile\n"
         "# scenarios (each character against each opponent that throws, at every level clock, at\n"
         "# difficulty 7 and another, and at the lowest clock at difficulties 0-3), the idle\n"
         "# scenarios (each character against a side that presses nothing, vitality kept above 48\n"
         "# and no super-art stock ready) and the\n"
         "# dizzy scenarios (the same, the side dizzied by the next blow and held at each distance\n"
         "# class while it stands dizzy), against the static reachability walk\n"
         "# (reachability.txt). Every reachable entry that never ran carries its reason\n"
         "# (coverage_reasons.txt: by position, or by the root its path starts from).\n"
         "# Made by: build/bench/tactic_coverage --out game/logic/cpu/data/coverage.txt\n";
    o << "rounds " << rounds << " (" << knockOuts << " knock-outs, " << roundFrames
      << " frames, limit " << opt.round_limit << "), long fights " << longFrames << " frames ("
      << opt.frames << " per character), projectile scenarios " << scenarioFrames << " frames ("
      << opt.scenario_frames << " each), idle scenarios " << idleFrames << " frames ("
      << opt.idle_frames << " each), dizzy scenarios " << dizzyFrames << " frames ("
      << opt.dizzy_frames << " each), starts failed " << failed << "\n";
    struct Sum {
        int entries = 0, reachable = 0, ran = 0, last = 0, never = 0, unreachableRan = 0;
    } sum[4], all;
    std::vector<int> never, stray;
    const int count = tactic_scan::entry_slot_count();
    for (int slot = 0; slot < count; ++slot) {
        int c, f, t;
        tactic_scan::slot_entry(slot, c, f, t);
        const bool r = reach->way[size_t(slot)].reached;
        const bool ran = totals.frames[size_t(slot)] > 0;
        const int steps =
            f == tactic_scan::k4
                ? (t == 0 || t == 2 ? 3 : 2)
                : int(listing.routines[size_t(listing.entries[c][f][size_t(t)])].steps.size());
        Sum& s = sum[f];
        ++s.entries;
        s.reachable += r;
        s.ran += ran;
        s.last += ran && totals.top_step[size_t(slot)] >= steps - 1;
        if (r && !ran) {
            ++s.never;
            never.push_back(slot);
        }
        if (!r && ran) {
            ++s.unreachableRan;
            stray.push_back(slot);
        }
    }
    for (int f = 0; f < 4; ++f) {
        const Sum& s = sum[f];
        o << "family " << tactic_scan::family_name(f) << ": entries " << s.entries << ", reachable "
          << s.reachable << ", ran " << s.ran << " (reached their last step " << s.last
          << "), reachable never run " << s.never << ", ran though unreachable " << s.unreachableRan
          << "\n";
        all.entries += s.entries;
        all.reachable += s.reachable;
        all.ran += s.ran;
        all.last += s.last;
        all.never += s.never;
        all.unreachableRan += s.unreachableRan;
    }
    o << "all: entries " << all.entries << ", reachable " << all.reachable << ", ran " << all.ran
      << " (reached their last step " << all.last << "), reachable never run " << all.never
      << ", ran though unreachable " << all.unreachableRan << "\n";
    auto label = [&](int slot) {
        int c, f, t;
        tactic_scan::slot_entry(slot, c, f, t);
        return tactic_scan::position(c, f, t) + " " +
               (f == tactic_scan::k4 ? std::string("state-4")
                                     : listing.entry_labels[c][f][size_t(t)]);
    };
    // The never-run entries by the root of their path: a reaction code, a choice table, ...
    std::map<std::string, int> byRoot;
    for (int slot : never) {
        std::string root = reach->path(slot).front();
        const size_t cut = root.find(" row ");
        root = root.substr(0, root.compare(0, 9, "reaction ") == 0 ? cut : root.find(' '));
        if (root.compare(0, 9, "reaction ") == 0) {
            const std::string code = root.substr(root.find(" code ") + 6);
            root = "reaction code " + std::string(code.size() < 2 ? "0" : "") + code;
        }
        ++byRoot[root];
    }
    // How far the run reached into each raisable reaction code's cells: the cells that name a
    // tactic, and those whose tactic ran (that tactic may have run by another way).
    for (int d = 0; d < 4; ++d) {
        o << "reaction cells run d" << d << ":";
        for (int code = 0; code < (d == 3 ? 16 : 32); ++code) {
            uint32_t cells = 0, ran = 0;
            for (int c = 0; c < 20; ++c) {
                const uint16_t cols = tactic_scan::pick_columns(*raisable, d, c, code);
                if (!cols) continue;
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 16; ++col) {
                        if (!(cols >> col & 1)) continue;
                        const uint8_t v = tactic_scan::reaction_cell(*tables, d, c, code, row, col);
                        if (v == 255) continue;
                        ++cells;
                        const int n = v > tactic_scan::family_limit(c, tactic_scan::kB)
                                          ? tactic_scan::family_replacement(tactic_scan::kB)
                                          : v;
                        ran += totals.frames[size_t(tactic_scan::entry_slot(c, tactic_scan::kB, n))] > 0;
                    }
            }
            if (cells) o << " code " << code << " " << ran << "/" << cells << ";";
        }
        o << "\n";
    }
    o << "roots of the never-run entries' paths:";
    for (const auto& [root, n] : byRoot) o << " " << root << " " << n << ";";
    o << "\n";
    o << tactic_scan::walk_digest_line(*reach) << "\n";
    for (int slot : stray) o << tactic_scan::kCoverageStray << label(slot) << "\n";
    for (int slot : never) {
        int c, f, t;
        tactic_scan::slot_entry(slot, c, f, t);
        const std::vector<std::string> path = reach->path(slot);
        o << tactic_scan::kCoverageNever << label(slot) << ":";
        for (const std::string& hop : path) o << " " << hop << ";";
        // The entry's own reason; for an entry that a cell starts, the reason of its first
        // cell's root; for one that only steps start, which of the entries naming it ran.
        std::string reason;
        const auto own = reasons.find(tactic_scan::position(c, f, t));
        const tactic_scan::Way& way = reach->way[size_t(slot)];
        if (own != reasons.end()) {
            reason = own->second;
        } else if (!way.root.empty()) {
            for (const auto& [root, why] : reasons)
                if (reason.empty() && (way.root == root || way.root.rfind(root + " ", 0) == 0))
                    reason = why + " (the run drew none of the cells that start it)";
        } else {
            std::string ran, idle;
            for (int from : reach->named_by[size_t(slot)]) {
                if (!reach->way[size_t(from)].reached) continue;
                int fc, ff, ft;
                tactic_scan::slot_entry(from, fc, ff, ft);
                (totals.frames[size_t(from)] ? ran : idle) += " " + tactic_scan::position(fc, ff, ft);
            }
            reason = "no cell starts it, only steps of other entries";
            if (!ran.empty())
                reason += "; of those, the entries that ran (" + ran.substr(1) +
                          ") never went on to it";
            if (!idle.empty()) reason += "; the entries that never ran: " + idle.substr(1);
        }
        if (!reason.empty()) o << tactic_scan::kCoverageReason << reason;
        o << "\n";
    }
    const std::string text = o.str();
    if (opt.out.empty()) {
        std::fputs(text.c_str(), stdout);
    } else {
        std::ofstream out(opt.out, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "tactic_coverage: cannot write %s\n", opt.out.c_str());
            return 1;
        }
    }
    return 0;
}
