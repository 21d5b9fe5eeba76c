#include "tools/tactic_gen/tactic_choice.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "game/logic/cpu/cpu_tactic_limits.h"

namespace tactic_choice {

namespace {

using tactic_listing::Listing;
using tactic_listing::Routine;
using tactic_listing::Step;

// splitmix64: the same numbers on every build machine.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x5EED) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return n > 0 ? int(next() % uint64_t(n)) : 0; }
    template <typename T>
    void shuffle(T* v, int n) {
        for (int i = n - 1; i > 0; --i) std::swap(v[i], v[below(i + 1)]);
    }
};

// One seed per table and index, so one table's change leaves the others as they were.
uint64_t seed(int table, int a, int b = 0, int c = 0) {
    return (uint64_t(table) << 48) ^ (uint64_t(a) << 32) ^ (uint64_t(b) << 16) ^ uint64_t(c);
}

bool named(const Step& s, const char* name) {
    return std::strcmp(s.primitive->name, name) == 0;
}

bool isPress(const Step& s) {
    static const char* const kPress[] = {
        "cpu_attack",          "cpu_attack_hold",        "cpu_attack_crouch", "cpu_attack_dir",
        "cpu_attack_dir_hold", "cpu_attack_if_in_range", "cpu_press_hp_hk",   "cpu_command",
        "cpu_do_command",      "cpu_command_mash"};
    for (const char* n : kPress)
        if (named(s, n)) return true;
    return false;
}

bool isJump(const Step& s) {
    const std::string n = s.primitive->name;
    return n.find("jump") != std::string::npos;
}

// A step that attacks: a press, a command or a jump that attacks or plays a command.
bool attacks(const Step& s) {
    return isPress(s) || (isJump(s) && !named(s, "cpu_jump") && !named(s, "cpu_jump_command"));
}

bool lead(const Step& s) {
    return named(s, "cpu_clear_lever_next") || named(s, "cpu_set_lever_next") ||
           named(s, "cpu_output_word") || named(s, "cpu_step_next_rerun") ||
           named(s, "cpu_step_rerun");
}

int16_t arg(const Step& s, size_t i) {
    return int16_t(s.args[i].word);
}

const Routine& entry(const Listing& l, int character, int family, int number) {
    return l.routines[size_t(l.entries[character][family][size_t(number)])];
}

bool hasAttack(const Routine& r) {
    for (const Step& s : r.steps)
        if (attacks(s)) return true;
    return false;
}

int limitOf(int character, int family) {
    return kCpuTacticLimit[character][family];
}

// Fills `row` (n columns) with `fixed` first and picks from `pool` after (the first fixed value
// again while the pool is empty), then shuffles.
void fillRow(uint8_t* row, int n, const std::vector<uint8_t>& fixed,
             const std::vector<uint8_t>& pool, Random& rnd) {
    int i = 0;
    for (uint8_t v : fixed)
        if (i < n) row[i++] = v;
    for (; i < n; ++i) {
        if (!pool.empty())
            row[i] = pool[size_t(rnd.below(int(pool.size())))];
        else
            row[i] = fixed.empty() ? 0 : fixed[0];
    }
    rnd.shuffle(row, n);
}

void makeTacticA(const Listing& l, Tables& out) {
    for (int ch = 0; ch < 20; ++ch) {
        const int limit = limitOf(ch, 0);
        std::vector<Kind> kind(size_t(limit) + 1);
        for (int n = 0; n <= limit; ++n) kind[size_t(n)] = routine_kind(entry(l, ch, 0, n));
        std::vector<uint8_t> pauses, pool[4];
        for (int n = 0; n <= limit; ++n) {
            if (kind[size_t(n)] == Kind::kPause) {
                pauses.push_back(uint8_t(n));
                continue;
            }
            if (kind[size_t(n)] == Kind::kEmpty) continue;
            for (int d = 0; d < 4; ++d)
                if (fits_class(kind[size_t(n)], d)) pool[d].push_back(uint8_t(n));
        }
        // Numbers no switch reaches: each gets a column of a class it fits, spread over the rows;
        // an empty routine (it ends at once) one of every class, as no class draws it often.
        const std::vector<bool> reached = switch_targets(l, ch);
        std::vector<uint8_t> required[4];
        int turn = 0;
        for (int n = 0; n <= limit; ++n) {
            if (reached[size_t(n)] || kind[size_t(n)] == Kind::kPause) continue;
            if (kind[size_t(n)] == Kind::kEmpty) {
                for (std::vector<uint8_t>& r : required) r.push_back(uint8_t(n));
                continue;
            }
            int d = -1;
            for (int k = 0; k < 4 && d < 0; ++k) {
                const int c = (turn + k) & 3;
                if (fits_class(kind[size_t(n)], c)) d = c;
            }
            ++turn;
            required[d].push_back(uint8_t(n));
        }
        for (int d = 0; d < 4; ++d) {
            Random rnd(seed(1, ch, d));
            for (int row = 0; row < 8; ++row) {
                std::vector<uint8_t> fixed;
                const int p = pauses.empty() ? 0 : kPausesA[row];
                for (int i = 0; i < p; ++i) fixed.push_back(pauses[size_t(i) % pauses.size()]);
                for (size_t i = size_t(row); i < required[d].size(); i += 8)
                    fixed.push_back(required[d][i]);
                const std::vector<uint8_t>& from = pool[d].empty() ? pauses : pool[d];
                fillRow(out.tactic_a[d][ch][row], 32, fixed, from, rnd);
            }
        }
    }
}

bool isArtRoutine(const Routine& r) {
    for (const Step& s : r.steps) {
        if (named(s, "cpu_super_art_by_gauge")) return true;
        if ((named(s, "cpu_command") || named(s, "cpu_do_command")) && (s.args[1].word & 0x8000))
            return true;
    }
    return false;
}

void makeArt(const Listing& l, Tables& out) {
    for (int k = 0; k < 4; ++k) {
        const int* chars = kArtChars[k];
        int limit = 255;
        for (int i = 0; i < 2; ++i)
            if (chars[i] >= 0) limit = std::min(limit, limitOf(chars[i], 0));
        for (int d = 0; d < 4; ++d) {
            std::vector<uint8_t> pauses, arts, pool;
            for (int n = 0; n <= limit; ++n) {
                bool pause = true, fit = true, art = true;
                for (int i = 0; i < 2; ++i) {
                    if (chars[i] < 0) continue;
                    const Routine& r = entry(l, chars[i], 0, n);
                    const Kind kd = routine_kind(r);
                    pause = pause && kd == Kind::kPause;
                    fit = fit && kd != Kind::kEmpty && kd != Kind::kPause && fits_class(kd, d);
                    art = art && isArtRoutine(r);
                }
                if (pause) pauses.push_back(uint8_t(n));
                if (fit) pool.push_back(uint8_t(n));
                if (fit && art) arts.push_back(uint8_t(n));
            }
            Random rnd(seed(2, k, d));
            for (int row = 0; row < 4; ++row) {
                std::vector<uint8_t> fixed;
                const int p = pauses.empty() ? 0 : kPausesArt[row];
                for (int i = 0; i < p; ++i) fixed.push_back(pauses[size_t(i) % pauses.size()]);
                const int a = arts.empty() ? 0 : 4 + 2 * row;
                for (int i = 0; i < a; ++i)
                    fixed.push_back(arts[size_t(rnd.below(int(arts.size())))]);
                fillRow(out.tactic_a_art[d][k][row], 32, fixed, pool.empty() ? pauses : pool, rnd);
            }
        }
    }
}

void makeTactic4(Tables& out) {
    for (int c = 0; c < 7; ++c) {
        Random rnd(seed(3, c));
        for (int mode = 0; mode < 8; ++mode)
            for (int result = 0; result < 2; ++result) {
                uint8_t* row = out.tactic4_class[c][mode][result];
                for (int i = 0; i < 32; ++i) row[i] = uint8_t(i >> 3);
                rnd.shuffle(row, 32);
            }
        for (int cls = 0; cls < 4; ++cls)
            for (int d = 0; d < 4; ++d) out.tactic4_no[c][cls][d] = uint8_t(rnd.below(4));
    }
}

// Codes that every opponent raises often: the idle reaction (9) and the opponent's damage action
// (2), at every distance class. Each tactic of a character's family-B table gets cells of these
// codes at a class it fits (and each pause a pause cell), so that every entry is reachable in
// play, not only by the rarer codes' few answers.
constexpr int kReactionCommonCodes[2] = {9, 2};

int reactionFreeCells(int row) {
    return 16 - kNoneReaction[row] - kPausesReaction[row];
}

// The misses or pauses of a reaction row in columns 8-15: the larger half. cpu_reaction_column
// reads 0-7 only while both sides are calm, so the picks while a side is low read 8-15 alone,
// and these must miss and pause at least as often as the row does, or the rows' rates (and with
// them the counter trigger that a miss leaves to act) would not hold late in a round.
constexpr int reactionHighShare(int cells) {
    return (cells + 1) / 2;
}

// Columns of a common code's row that every pick reads, left by the misses and pauses.
int reactionFreeHighCells(int row, bool pauses) {
    return 8 - reactionHighShare(kNoneReaction[row]) -
           (pauses ? reactionHighShare(kPausesReaction[row]) : 0);
}

// The entries of one character's family-B table placed in the common codes' cells, by distance
// class, common code and row: each entry at the class and code with the fewest so far (of those
// it fits that have room in the columns every pick reads, else room at all), then in the row
// with the most such room left; the cells left take the entries again. The first copies come
// first in each row, so that they take the columns every pick reads.
struct ReactionSpread {
    std::vector<uint8_t> cells[4][2][4];
    size_t first[4][2][4] = {};  // of `cells`, the entries' first copies (they lead)
    std::vector<uint8_t> pauses[4][2][4];
};

void spreadReactions(const Listing& l, int ch, ReactionSpread& out) {
    const int limit = limitOf(ch, 1);
    std::vector<int> copies(size_t(limit) + 1, 0);
    std::vector<Kind> kinds(size_t(limit) + 1, Kind::kEmpty);
    bool pauses = false;
    for (int n = 1; n <= limit; ++n)
        pauses = pauses || routine_kind(entry(l, ch, 1, n)) == Kind::kPause;
    auto room = [&](int d, int k, int row, bool high) {
        return (high ? reactionFreeHighCells(row, pauses) : reactionFreeCells(row)) -
               int(out.cells[d][k][row].size());
    };
    int pauseTurn = 0;
    // The entries that fit the fewest classes first: they take those classes' cells before the
    // entries that fit any class.
    std::vector<int> order;
    auto classes = [](Kind kd) {
        int n = 0;
        for (int d = 0; d < 4; ++d) n += fits_class(kd, d);
        return n;
    };
    for (int n = 1; n <= limit; ++n) {
        kinds[size_t(n)] = routine_kind(entry(l, ch, 1, n));
        order.push_back(n);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return classes(kinds[size_t(a)]) < classes(kinds[size_t(b)]);
    });
    for (const int n : order) {
        const Kind kd = kinds[size_t(n)];
        if (kd == Kind::kEmpty) continue;
        if (kd == Kind::kPause) {
            // Pause cells in turn, the lower rows first (they hold more).
            for (int tries = 0; tries < 32; ++tries, ++pauseTurn) {
                const int d = pauseTurn % 4, k = pauseTurn / 4 % 2, row = pauseTurn / 8 % 4;
                if (int(out.pauses[d][k][row].size()) < kPausesReaction[row]) {
                    out.pauses[d][k][row].push_back(uint8_t(n));
                    ++pauseTurn;
                    break;
                }
            }
            continue;
        }
        for (const bool high : {true, false}) {
            int bd = -1, bk = -1, br = -1, bestLoad = 0, bestRoom = 0;
            for (int d = 0; d < 4; ++d)
                for (int k = 0; k < 2; ++k) {
                    if (!fits_class(kd, d)) continue;
                    int load = 0, row = -1;
                    for (int r = 0; r < 4; ++r) {
                        load += int(out.cells[d][k][r].size());
                        if (room(d, k, r, high) > 0 &&
                            (row < 0 || room(d, k, r, high) > room(d, k, row, high)))
                            row = r;
                    }
                    if (row < 0) continue;
                    const int left = room(d, k, row, high);
                    if (bd < 0 || load < bestLoad || (load == bestLoad && left > bestRoom)) {
                        bd = d;
                        bk = k;
                        br = row;
                        bestLoad = load;
                        bestRoom = left;
                    }
                }
            if (bd < 0) continue;
            out.cells[bd][bk][br].push_back(uint8_t(n));
            ++copies[size_t(n)];
            break;
        }
    }
    // The room left: the entries that fit the class again, the fewest copies first, so that each
    // has as many cells as the codes hold.
    for (int d = 0; d < 4; ++d)
        for (int k = 0; k < 2; ++k)
            for (int row = 0; row < 4; ++row) {
                out.first[d][k][row] = out.cells[d][k][row].size();
                while (int(out.cells[d][k][row].size()) < reactionFreeCells(row)) {
                    int best = -1;
                    for (int n = 1; n <= limit; ++n)
                        if (copies[size_t(n)] > 0 && fits_class(kinds[size_t(n)], d) &&
                            (best < 0 || copies[size_t(n)] < copies[size_t(best)]))
                            best = n;
                    if (best < 0) break;
                    out.cells[d][k][row].push_back(uint8_t(best));
                    ++copies[size_t(best)];
                }
            }
}

// The later copies' order in a common code's row: a stream of its own, drawn from the row's.
constexpr uint64_t kReactionOrderStream = 6;

// A common code's row: the misses (the first `misses` of `fixed`) and the pauses (the rest) in
// columns at random, the larger half of each in 8-15, then the spread's first copies (the first
// `first` of `entries`) in the columns left of 8-15, as every pick reads those, and the other
// entries in the columns left at random. Columns the entries leave take the code's own answers
// (`pool`), or miss.
void placeCommonRow(uint8_t* row, const std::vector<uint8_t>& fixed, size_t misses,
                    const std::vector<uint8_t>& entries, size_t first,
                    const std::vector<uint8_t>& pool, Random& rnd) {
    int low[8], high[8];
    for (int i = 0; i < 8; ++i) {
        low[i] = i;
        high[i] = 8 + i;
    }
    rnd.shuffle(low, 8);
    rnd.shuffle(high, 8);
    size_t highUsed = 0, lowUsed = 0;
    auto place = [&](size_t from, size_t to) {
        const size_t up = size_t(reactionHighShare(int(to - from)));
        for (size_t i = from; i < to; ++i) {
            if (i - from < up ? highUsed < 8 : lowUsed >= 8)
                row[high[highUsed++]] = fixed[i];
            else
                row[low[lowUsed++]] = fixed[i];
        }
    };
    const size_t n = std::min<size_t>(fixed.size(), 16);
    place(0, std::min(misses, n));
    place(std::min(misses, n), n);
    std::vector<int> free;
    for (size_t k = highUsed; k < 8; ++k) free.push_back(high[k]);
    for (size_t k = lowUsed; k < 8; ++k) free.push_back(low[k]);
    const size_t lead = std::min(first, 8 - std::min<size_t>(highUsed, 8));
    Random order(rnd.next() + kReactionOrderStream);
    order.shuffle(free.data() + lead, int(free.size() - lead));
    for (size_t k = 0; k < free.size(); ++k)
        row[free[k]] = k < entries.size() ? entries[k]
                       : pool.empty()     ? uint8_t(255)
                                          : pool[size_t(rnd.below(int(pool.size())))];
}

void makeReactions(const Listing& l, Tables& out) {
    for (int ch = 0; ch < 20; ++ch) {
        const int limit = limitOf(ch, 1);
        std::vector<uint8_t> pauses, pool[4];
        for (int n = 1; n <= limit; ++n) {
            const Kind kd = routine_kind(entry(l, ch, 1, n));
            if (kd == Kind::kPause) pauses.push_back(uint8_t(n));
            if (kd == Kind::kPause || kd == Kind::kEmpty) continue;
            for (int d = 0; d < 4; ++d)
                if (fits_class(kd, d)) pool[d].push_back(uint8_t(n));
        }
        ReactionSpread spread;
        spreadReactions(l, ch, spread);
        for (int d = 0; d < 4; ++d) {
            const int codes = d == 3 ? 16 : 32;
            for (int code = 0; code < codes; ++code) {
                Random rnd(seed(4, ch, d, code));
                int common = -1;
                for (int k = 0; k < 2; ++k)
                    if (code == kReactionCommonCodes[k]) common = k;
                // Each code answers with a few tactics of its own.
                std::vector<uint8_t> answers;
                for (int i = 0; i < 6 && !pool[d].empty(); ++i)
                    answers.push_back(pool[d][size_t(rnd.below(int(pool[d].size())))]);
                for (int row = 0; row < 4; ++row) {
                    uint8_t* cells = d == 3 ? out.reaction_far[ch][code][row]
                                            : out.reaction_near[d][ch][code][row];
                    std::vector<uint8_t> fixed(size_t(kNoneReaction[row]), 255);
                    if (!pauses.empty()) {
                        const std::vector<uint8_t>* own =
                            common >= 0 ? &spread.pauses[d][common][row] : nullptr;
                        for (int i = 0; i < kPausesReaction[row]; ++i)
                            fixed.push_back(own && size_t(i) < own->size() ? (*own)[size_t(i)]
                                                                           : pauses[0]);
                    }
                    if (common >= 0) {
                        placeCommonRow(cells, fixed, size_t(kNoneReaction[row]),
                                       spread.cells[d][common][row],
                                       spread.first[d][common][row], answers, rnd);
                        continue;
                    }
                    if (answers.empty()) fixed.resize(16, 255);
                    fillRow(cells, 16, fixed, answers, rnd);
                }
            }
        }
    }
}

void makeFamilyC(const Listing& l, Tables& out) {
    for (int ch = 0; ch < 20; ++ch) {
        // Every tactic of the table but 9 and 10 (the counter and the re-pick as kind 0, which
        // the answer itself gives their meaning).
        const int limit = limitOf(ch, 2);
        std::vector<uint8_t> plain, strong;
        for (int n = 1; n <= limit; ++n) {
            if (n == 9 || n == 10) continue;
            const Routine& r = entry(l, ch, 2, n);
            if (routine_kind(r) == Kind::kEmpty) continue;
            (hasAttack(r) ? strong : plain).push_back(uint8_t(n));
        }
        for (int kind = 0; kind < 4; ++kind) {
            Random rnd(seed(5, ch, kind));
            for (int row = 0; row < 8; ++row) {
                std::vector<uint8_t> fixed;
                if (kind > 0 && limit >= 10)
                    for (int i = 0; i < kRepickC; ++i) fixed.push_back(10);
                // The plain jumps in turn, then each attacking answer once while there is room,
                // so that every answer of the character is in the row.
                if (!plain.empty() && !strong.empty())
                    for (int i = 0; i < kPlainC[row]; ++i)
                        fixed.push_back(plain[size_t(row + i) % plain.size()]);
                const std::vector<uint8_t>& from = strong.empty() ? plain : strong;
                for (size_t i = 0; i < from.size() && fixed.size() < 16; ++i)
                    fixed.push_back(from[(size_t(row) + i) % from.size()]);
                fillRow(out.family_c[ch][kind][row], 16, fixed, from, rnd);
            }
        }
    }
}

}  // namespace

Kind routine_kind(const Routine& r) {
    for (const Step& s : r.steps) {
        if (lead(s)) continue;
        if (isPress(s)) return Kind::kPress;
        if (isJump(s)) return Kind::kMove;
        if (named(s, "cpu_walk")) return arg(s, 1) == 3 ? Kind::kOther : Kind::kMove;
        if (named(s, "cpu_walk_frames")) return arg(s, 0) == 0 ? Kind::kMove : Kind::kOther;
        if (named(s, "cpu_wait") || named(s, "cpu_wait_kept")) return Kind::kPause;
        return Kind::kOther;
    }
    return r.steps.empty() ? Kind::kEmpty : Kind::kOther;
}

bool fits_class(Kind kind, int dist_class) {
    if (dist_class == 1) return true;
    if (kind == Kind::kPress) return dist_class == 0;
    if (kind == Kind::kMove) return dist_class >= 2;
    return true;
}

std::vector<bool> switch_targets(const Listing& l, int character) {
    const int limit = limitOf(character, 0);
    std::vector<bool> reached(size_t(limit) + 1, false);
    auto mark = [&](int state, int tac) {
        if (state == 2 && tac >= 0 && tac <= limit) reached[size_t(tac)] = true;
    };
    for (int fam = 0; fam < 3; ++fam) {
        for (int idx : l.entries[character][fam]) {
            for (const Step& s : l.routines[size_t(idx)].steps) {
                const std::string n = s.primitive->name;
                if (n == "cpu_switch_by_distance" || n == "cpu_switch_random") {
                    for (size_t i = 1; i < 5; ++i) mark(arg(s, 0), arg(s, i));
                } else if (n == "cpu_super_art_by_gauge") {
                    for (size_t i = 0; i < 3; ++i) mark(2, arg(s, i));
                } else if (n == "cpu_restart_family_a") {
                    for (int t = 56; t <= 60; ++t) mark(2, t);
                } else if (n.compare(0, 10, "cpu_switch") == 0 || n == "cpu_attack_if_in_range" ||
                           n == "cpu_wait_until" || n == "cpu_wait_projectile") {
                    // (state, tactic) are the last two arguments, or the two before an ignored one.
                    const size_t k = n == "cpu_wait_projectile" ? 3 : s.args.size() - 1;
                    mark(arg(s, k - 1), arg(s, k));
                }
            }
        }
    }
    return reached;
}

void make(const Listing& listing, Tables& out) {
    std::memset(&out, 0, sizeof out);
    makeTacticA(listing, out);
    makeArt(listing, out);
    makeTactic4(out);
    makeReactions(listing, out);
    makeFamilyC(listing, out);
}

}  // namespace tactic_choice
