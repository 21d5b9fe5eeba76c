/*
 * Judges the tactic listing in two independent ways and prints both as text. The scan holds each
 * step's arguments against a letter-coded domain. The walk treats table entries as a graph, starts
 * at the entries the choice tables name and follows what each step may start, breadth first. All
 * of it shares one flat slot number per entry, which entry_slot makes and slot_entry takes apart.
 * A walk's result can be handed to the scan, which then marks its findings as reachable, so the
 * walk has to run first for that. The report writers and the key readers below them agree on line
 * formats, so a change to one needs the other changed too.
 */
#include "tools/tactic_gen/tactic_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "game/logic/cpu/cpu_tactic_limits.h"

namespace tactic_scan {

namespace {

using tactic_listing::Listing;
using tactic_listing::Routine;
using tactic_listing::Step;

// The role of each argument after the player record, one letter each:
//   m follow-up mode (low 7 bits 0-14)      c command (list slot in the low byte, mash mode)
//   k button kind and flags of a command    b button and lever bits
//   B the same, or -1                       J the same with bit 15 (down-forward), or -1
//   W air answer word: -1, bits as b, or with bit 14 a command (list slot in the low 14 bits)
//   s state of a switch                     t tactic of that state's family
//   T the same, or 255 (none)               a family-A tactic of a super art, or -1
//   d direction 0 (toward) or 1 (away)      D the same, or -1
//   j jump direction 0-2                    l lever of the heavy pair: 0-3 or -1
//   o back-off kind 0-3                     n character 0-19 (its high jump)
//   h check 0-8 of the condition waits      x check 0-9 of the check switch
//   p projectile reach row 0-3              r switch-random row 0-5
//   - no domain
struct Roles {
    // The name is matched exactly, and the role string has one letter per argument, so its length
    // is also the argument count that checkStep and the walk demand before they index by it.
    const char* name;
    const char* roles;
};
// Order inside a role string matters, because both readers go left to right and carry values: an
// 's' has to stand before the 't' and 'T' letters that it gives a family, and a 'c' before the 'k'
// whose check looks at the command.
const Roles kRoles[] = {
    {"cpu_tactic_end", ""},
    {"cpu_state_reset", ""},
    {"cpu_tactic_end_alt", "-"},
    {"cpu_step_next_rerun", ""},
    {"cpu_step_rerun", ""},
    {"cpu_clear_lever_next", ""},
    {"cpu_output_word", "-"},
    {"cpu_set_lever_next", "d-"},
    {"cpu_switch_tactic", "st"},
    {"cpu_switch_unless_stage_mode1", "st"},
    {"cpu_switch_if_stage_mode1", "st"},
    {"cpu_switch_by_distance", "stttt"},
    {"cpu_switch_random", "sTTTTr"},
    {"cpu_switch_if_cornered", "-st"},
    {"cpu_switch_unless_gauge_a", "st"},
    {"cpu_switch_unless_gauge_b", "st"},
    {"cpu_switch_unless_status40", "st"},
    {"cpu_switch_unless_charged", "cst"},
    {"cpu_super_art_by_gauge", "aaa-"},
    {"cpu_restart_family_a", ""},
    {"cpu_wait_by_distance", "----"},
    {"cpu_wait", "-"},
    {"cpu_wait_kept", "-"},
    {"cpu_wait_opponent_low", ""},
    {"cpu_walk", "--"},
    {"cpu_walk_frames", "d--"},
    {"cpu_back_off", "-o"},
    {"cpu_hold_while_attacked", "bD"},
    {"cpu_hold_while_opponent_airborne", "-"},
    {"cpu_guard", "--"},
    {"cpu_guard_until_clear", "--"},
    {"cpu_enter_projectile_state", "-"},
    {"cpu_projectile_state_if_near", "-"},
    {"cpu_attack", "mb"},
    {"cpu_attack_hold", "mb-"},
    {"cpu_attack_crouch", "mb"},
    {"cpu_attack_dir", "mdb"},
    {"cpu_attack_dir_hold", "mdb-"},
    {"cpu_attack_if_in_range", "mbst"},
    {"cpu_wait_attack_end", "-"},
    {"cpu_press_hp_hk", "l"},
    {"cpu_wait_until", "--hst"},
    {"cpu_wait_projectile", "phst-"},
    {"cpu_switch_by_check", "xst"},
    {"cpu_command", "mckB"},
    {"cpu_do_command", "mckB"},
    {"cpu_command_mash", "-cb-"},
    {"cpu_jump", "j"},
    {"cpu_jump_command", "nj"},
    {"cpu_jump_attack", "m-Jj"},
    {"cpu_jump_attack_cond", "--mJj--W"},
    {"cpu_high_jump_attack", "m-Jj"},
    {"cpu_high_jump_attack_cond", "--mJj--W"},
    {"cpu_double_jump_attack", "mj-j--J--W"},
    {"cpu_high_double_jump_attack", "mj-j--J--W"},
    {"cpu_jump_command_cond", "mj-j--ckB--W"},
    {"cpu_jump_command_cond_b", "mj-j--ckB--W"},
    {"cpu_jump_command_attack", "mckB--j--W"},
    {"cpu_jump_command_attack_b", "mckB--j--W"},
};

// The roles of a primitive; a primitive missing here gets none, which the scan reports.
const char* rolesOf(const char* name) {
    // A linear search by text; the table is small and the tool runs offline, so the entries need
    // no sorting.
    for (const Roles& r : kRoles)
        if (std::strcmp(r.name, name) == 0) return r.roles;
    // The two callers treat null differently: checkStep turns it into a finding, while the walk
    // skips the step and so follows no switch from it.
    return nullptr;
}

// Indexed by family number; the last name serves the totals of the reachability report, while
// position() writes the state-4 family in its own form.
const char kFamilyNames[4][2] = {"A", "B", "C", "4"};

// Upper-case digits without padding, so 31 gives 0x1F. Report keys contain this text, so another
// format would make the old findings look new.
std::string hex(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Takes a long so that int, int16_t and uint16_t values all pass through one signed decimal form.
std::string num(long v) {
    return std::to_string(v);
}

// Character 7 gives c07. report_keys recognises a finding line by this 'c' followed by a digit.
std::string charText(int c) {
    char b[8];
    std::snprintf(b, sizeof b, "c%02d", c);
    return b;
}

// Family of a switch's state: 2 A, 4 the state-4 family, 5 (wait, then B) and 6 B, 8 C; -1 for
// state 1 (the tactic ends) and 3 (the state-4 choice picks the tactic); -2 for any other state.
int familyOfState(int state) {
    // The two negative results are kept apart because only -2 is a finding. Both stop a tactic
    // number from being checked against a limit, and the walk handles state 3 itself before it
    // asks here.
    switch (state) {
        case 2:
            return kA;
        case 4:
            return k4;
        case 5:
        case 6:
            return kB;
        case 8:
            return kC;
        case 1:
        case 3:
            return -1;
        default:
            return -2;
    }
}

// The state-4 routine's steps (one routine for every character): tactics 0 and 2, 1 and 3.
struct FixedStep {
    // The step as a report prints it; null marks the end of the shorter sequence.
    const char* text;
    uint16_t mode;
};
// The first index is the tactic number's low bit, the second the step. The command step is
// therefore [1][1], which scan() quotes for tactics 1 and 3.
const FixedStep kState4Steps[2][3] = {
    {{"cpu_attack(8, 0x10)", 8}, {"cpu_attack(8, 0x20)", 8}, {"cpu_attack(8, 0x200)", 8}},
    {{"cpu_attack(8, 0x20)", 8}, {"cpu_command(8, 28, 0x8, -1)", 8}, {nullptr, 0}},
};
// These two repeat the command and the kind written in the text of step [1][1], cpu_command(8, 28,
// 0x8, -1). The scan checks the constants but prints the text, so they have to be changed
// together.
constexpr uint16_t kState4Command = 28;
constexpr uint16_t kState4Kind = 8;

// No bounds are checked: n must lie within the entries of that character and family, and the
// listing must be resolved so that each entry holds a routine index.
const Routine& routineOf(const Listing& l, int c, int f, int n) {
    return l.routines[size_t(l.entries[c][f][size_t(n)])];
}

// The command slot's checks: in the 56-entry list, a command in both lists.
void checkCommand(const CommandLists& lists, int c, uint16_t command,
                  std::vector<std::string>& out) {
    // The word packs several fields. 0x21C, for example, is slot 28 (0x1C) with mash mode 2.
    const int slot = command & 0xff;
    // The bound is tested first because the later branches index the list with the slot. The chain
    // gives at most one slot finding, so a slot empty in both lists is reported for the main list
    // only.
    if (slot >= kListSlots) {
        out.push_back("command " + num(slot) + " beyond the " + num(kListSlots) + "-entry list");
    } else if (!lists.slot[c][0][slot].present) {
        out.push_back("command " + num(slot) + ": an empty slot of the list");
    } else if (!lists.slot[c][1][slot].present) {
        out.push_back("command " + num(slot) + ": an empty slot of the alternate list");
    }
    // The mash mode sits in bits 8-11 and is checked even when the slot was already refused, so
    // one command word can yield several findings.
    const int mash = (command >> 8) & 0xf;
    if (mash != 0 && mash != 1 && mash != 2 && mash != 4)
        out.push_back("command " + hex(command) + ": mash mode " + num(mash) +
                      " is none of 0, 1, 2, 4");
    // The mask covers bits 12-14; bit 15 is let through without a finding.
    if (command & 0x7000)
        out.push_back("command " + hex(command) + ": bits " + hex(command & 0x7000) +
                      " have no meaning");
}

void checkKind(uint16_t flags, std::vector<std::string>& out) {
    // The kind is the low four bits, of which 8 to 11 are accepted.
    const int kind = flags & 0xf;
    if (kind < 8 || kind > 11) out.push_back("button kind " + num(kind) + " is none of 8-11");
    // Bit 14 is accepted beside the kind. For 0x4018 the kind is 8 and the mask leaves 0x10, which
    // is reported as an extra bit.
    const uint16_t extra = flags & ~uint16_t(0x400f);
    if (extra)
        out.push_back("button kind " + hex(flags) + ": bits " + hex(extra) +
                      " beyond the kind, ignored (kind " + num(kind) + ")");
}

// True when w has no bit outside `allowed`; a word of 0 passes. The callers test for -1 first
// where the role permits it, since 0xffff would fail here.
bool buttonBits(uint16_t w, uint16_t allowed) {
    return (w & ~allowed) == 0;
}

// What the arguments of one step break, for character c.
std::vector<std::string> checkStep(const Step& s, int c, const CommandLists& lists) {
    // Collects every problem of the step instead of stopping at the first; an empty result means
    // that nothing was found.
    std::vector<std::string> out;
    const char* roles = rolesOf(s.primitive->name);
    if (!roles) {
        out.push_back("primitive without a known domain");
        return out;
    }
    const size_t n = std::strlen(roles);
    // A wrong count ends the check, because the loop below uses one index for both the roles and
    // the arguments and the super-art part reads argument 3 directly.
    if (n != s.args.size()) {
        out.push_back("argument count " + num(long(s.args.size())) + ", the domain has " +
                      num(long(n)));
        return out;
    }
    // The state and the command seen so far in this step. -1 stands for none yet, and
    // familyOfState(-1) is negative, so a tactic whose state is unknown goes unchecked.
    int state = -1;
    int command = -1;
    for (size_t i = 0; i < n; ++i) {
        // The value is only known while the game runs. Skipping it also leaves `state` or
        // `command` unset, so the arguments that depend on it are not judged by a guess.
        if (s.args[i].chain_input) continue;
        const uint16_t w = s.args[i].word;
        // The same 16 bits read as signed, so that 0xffff compares as -1; bit masks and slots use
        // the unsigned w.
        const int v = int16_t(w);
        const std::string arg = "argument " + num(long(i) + 1) + " ";
        switch (roles[i]) {
            case 'm': {
                // Bit 7 is not part of the mode: 0x88 is checked as mode 8.
                const int m = w & 0x7f;
                if (m > 14)
                    out.push_back("follow-up mode " + num(m) + " is none of 0-14 (runs as 8)");
                break;
            }
            case 'c':
                // Kept for the 'k' role that may follow, which needs the list slot to know whether
                // the kind is read at all.
                command = w;
                checkCommand(lists, c, w, out);
                break;
            case 'k':
                // A command without a button step never reads its kind.
                if (command >= 0 && (command & 0xff) < kListSlots &&
                    lists.slot[c][0][command & 0xff].present &&
                    lists.slot[c][0][command & 0xff].flags == 0x80)
                    break;
                checkKind(w, out);
                break;
            case 'W':
                // This has to come before the test of bit 14, which is also set in 0xffff;
                // otherwise -1 would be taken for command slot 0x3fff.
                if (w == 0xffff) break;
                if (w & 0x4000) {
                    // An air answer has a 14-bit slot and no mash mode, so checkCommand, which
                    // cuts the slot to its low byte, cannot be used. 0x4003 names slot 3.
                    const uint16_t slot = w & 0x3fff;
                    if (slot >= kListSlots)
                        out.push_back("air answer command " + num(slot) + " beyond the " +
                                      num(kListSlots) + "-entry list");
                    else if (!lists.slot[c][0][slot].present)
                        out.push_back("air answer command " + num(slot) +
                                      ": an empty slot of the list");
                    break;
                }
                // The mask 0x077f admits bits 0-6 and 8-10; bit 7 and the bits from 11 up are
                // reported.
                if (!buttonBits(w, 0x077f))
                    out.push_back(arg + hex(w) + ": bits " + hex(w & ~0x077fu) +
                                  " are no lever or button");
                break;
            case 'b':
                if (!buttonBits(w, 0x077f))
                    out.push_back(arg + hex(w) + ": bits " + hex(w & ~0x077fu) +
                                  " are no lever or button");
                break;
            case 'B':
                if (w != 0xffff && !buttonBits(w, 0x077f))
                    out.push_back(arg + hex(w) + ": bits " + hex(w & ~0x077fu) +
                                  " are no lever or button");
                break;
            case 'J':
                if (w != 0xffff && !buttonBits(w, 0x877f))
                    out.push_back(arg + hex(w) + ": bits " + hex(w & ~0x877fu) +
                                  " are no lever or button");
                break;
            case 's':
                // Stored even when the state is unknown: the finding is made here once, and the
                // tactic numbers after it are then passed over.
                state = v;
                if (familyOfState(v) == -2) out.push_back("state " + num(v) + " runs no tactic");
                break;
            case 't':
            case 'T':
            case 'a': {
                if (roles[i] == 'T' && w == 255) break;
                if (roles[i] == 'a' && v == -1) break;
                // Character 2's third word is its cancel flags; character 9's art 1 is checked
                // below.
                if (roles[i] == 'a' && ((c == 2 && i == 2) || (c == 9 && i == 1))) break;
                // A super-art argument is a family-A number whatever the step's state; the other
                // two roles take their family from the state read before them.
                const int fam = roles[i] == 'a' ? int(kA) : familyOfState(state);
                // Nothing to compare against: the state ends the tactic, leaves the choice to the
                // state-4 tables, or was reported above as running none.
                if (fam < 0) break;
                const int limit = family_limit(c, fam);
                // The comparison is unsigned, so a negative number counts as above the limit, as
                // it does in the walk. The message prints it signed and names the entry that runs
                // in its place.
                if (w > limit)
                    out.push_back("tactic " + num(v) + " above the family-" + kFamilyNames[fam] +
                                  " limit " + num(limit) + ": runs " +
                                  position(c, fam, family_replacement(fam)));
                break;
            }
            case 'd':
            case 'D':
                if (!(v == 0 || v == 1 || (roles[i] == 'D' && v == -1)))
                    out.push_back("direction " + num(v) +
                                  " is neither toward (0) nor away (1): no lever");
                break;
            case 'j':
                if (v < 0 || v > 2)
                    out.push_back("jump direction " + num(v) + " is none of 0-2: away");
                break;
            case 'l':
                if (v != -1 && (v < 0 || v > 3))
                    out.push_back("lever " + num(v) + " is none of 0-3, -1");
                break;
            case 'o':
                if (v < 0 || v > 3)
                    out.push_back("back-off kind " + num(v) +
                                  " is none of 0-3 (the step does nothing)");
                break;
            case 'n':
                // The argument is itself a character, so its own list is looked up, not that of
                // the character being scanned. The range test must come first, as v indexes the
                // lists.
                if (v < 0 || v >= kChars)
                    out.push_back("character " + num(v) + " is none of 0-19");
                else if (!lists.slot[v][0][2].present)
                    out.push_back("character " + num(v) + " has no high-jump command");
                break;
            case 'h':
                if (v < 0 || v > 8) out.push_back("check " + num(v) + " is none of 0-8");
                break;
            case 'x':
                if (v < 0 || v > 9) out.push_back("check " + num(v) + " is none of 0-9");
                break;
            case 'p':
                if (v < 0 || v > 3) out.push_back("reach row " + num(v) + " is none of 0-3");
                break;
            case 'r':
                if (v < 0 || v > 5) out.push_back("random row " + num(v) + " is none of 0-5");
                break;
            default:
                break;
        }
    }
    // The super art's replacements by character.
    if (std::strcmp(s.primitive->name, "cpu_super_art_by_gauge") == 0) {
        // The fourth argument has the role '-', so the loop left it unchecked; what it means
        // depends on the character. The count test above ensures that it exists.
        const int dcond = int16_t(s.args[3].word);
        // For character 2 it is the family-A tactic to restart with. A negative or too high number
        // ends up at the replacement, shown as position 0 of the family.
        if (c == 2 && (dcond < 0 || dcond > family_limit(c, kA)))
            out.push_back("restart tactic " + num(dcond) + " above the family-A limit " +
                          num(family_limit(c, kA)) + ": runs " + position(c, kA, 0));
        // For character 9 it replaces the art-1 tactic, unless that art is switched off with -1.
        // Zero means a random pick from 100-103, so testing the highest, 103, covers all four; any
        // other value is the tactic itself.
        if (c == 9 && s.args[1].word != 0xffff) {
            if (dcond == 0) {
                if (103 > family_limit(c, kA))
                    out.push_back(
                        "art-1 tactic 100-103 by the gauge random: above the family-A limit " +
                        num(family_limit(c, kA)) + " runs " + position(c, kA, 0));
            } else if (dcond < 0 || dcond > family_limit(c, kA)) {
                out.push_back("art-1 tactic " + num(dcond) + " above the family-A limit " +
                              num(family_limit(c, kA)) + ": runs " + position(c, kA, 0));
            }
        }
    }
    return out;
}

}  // namespace

const char* family_name(int family) {
    // The mask keeps the index inside the four names for any family value.
    return kFamilyNames[family & 3];
}

// The limit is the highest tactic number, not a count, so loops over a table run up to and
// including it.
int family_limit(int character, int family) {
    if (family == k4) return kCpuTacticLimit[character][3];
    return kCpuTacticLimit[character][family];
}

// The tactic number that runs when a family is asked for one above its limit; it depends on the
// family alone, not on the character.
int family_replacement(int family) {
    return kCpuTacticReplacement[family & 3];
}

// The tables of families A to C come first, then a block of kState4Tactics slots per character.
// State-4 tactic 1 of character 2 is slot kCpuTacticEntryCount + 2 * kState4Tactics + 1. The
// tactic is not checked, and one past its table would land in the next table's slots.
int entry_slot(int character, int family, int tactic) {
    if (family == k4) return kCpuTacticEntryCount + character * kState4Tactics + tactic;
    return cpu_tactic_table_offset(character, family) + tactic;
}

// One past the highest slot; the walk sizes its per-slot arrays with it.
int entry_slot_count() {
    return kCpuTacticEntryCount + kChars * kState4Tactics;
}

// The inverse of entry_slot. The three results are written only when a table holds the slot, so
// the slot must not lie below the first table's offset.
void slot_entry(int slot, int& character, int& family, int& tactic) {
    if (slot >= kCpuTacticEntryCount) {
        character = (slot - kCpuTacticEntryCount) / kState4Tactics;
        family = k4;
        tactic = (slot - kCpuTacticEntryCount) % kState4Tactics;
        return;
    }
    // Searching from the last table backwards, the first offset not above the slot belongs to the
    // table that holds it. This relies on the offsets rising by character and, within a character,
    // by family.
    for (int c = kChars - 1; c >= 0; --c)
        for (int f = 2; f >= 0; --f)
            if (slot >= cpu_tactic_table_offset(c, f)) {
                character = c;
                family = f;
                tactic = slot - cpu_tactic_table_offset(c, f);
                return;
            }
}

// Gives A7:17 for family A and 4-7:1 for the state-4 family, where the dash keeps the family digit
// apart from the character. reach_report_keys depends on there being no space after the colon.
std::string position(int character, int family, int tactic) {
    if (family == k4) return "4-" + num(character) + ":" + num(tactic);
    return std::string(kFamilyNames[family]) + num(character) + ":" + num(tactic);
}

// Writes the step as a call, without parentheses when it has no arguments. The primitive's kind
// string must have a letter for each argument.
std::string step_text(const Step& s) {
    std::string t = s.primitive->name;
    if (s.args.empty()) return t;
    t += "(";
    for (size_t i = 0; i < s.args.size(); ++i) {
        if (i) t += ", ";
        const auto& a = s.args[i];
        if (a.chain_input)
            t += "chain_input";
        else if (a.word == 0xffff)
            t += "-1";
        else if (s.primitive->args[i] == 's')
            t += num(int16_t(a.word));
        else
            t += hex(a.word);
    }
    return t + ")";
}

// Identifies a finding between two runs. Table positions and reachability are left out, so a
// routine that moves in a table or becomes reachable does not count as a new finding.
std::string Finding::key() const {
    return charText(character) + " " + label + " step " + num(step) + ": " + call + ": " + problem;
}

// The key followed by the bracketed positions and the verdict; report_keys gets the key back by
// cutting at the last opening bracket.
std::string Finding::text() const {
    std::string t = key() + " [";
    for (size_t i = 0; i < positions.size(); ++i) t += (i ? " " : "") + positions[i];
    return t + "] " + (reachable ? "reachable" : "unreachable");
}

// A routine shared by several characters is checked again for each of them, because limits and
// command lists differ. `reach` may be null, in which case no finding is marked reachable here.
std::vector<Finding> scan(const Listing& listing, const CommandLists& commands,
                          const Reach* reach) {
    std::vector<Finding> out;
    for (int c = 0; c < kChars; ++c) {
        // Each routine once per character, with every position of the character's tables.
        std::map<int, std::vector<int>> seen;  // routine index -> entry slots
        // The routines in order of first use. Going through the map instead would sort the
        // findings by routine index rather than by table position.
        std::vector<int> order;
        for (int f = 0; f < 3; ++f)
            for (int n = 0; n <= family_limit(c, f); ++n) {
                const int r = listing.entries[c][f][size_t(n)];
                auto& slots = seen[r];
                // An empty slot list means that the routine is new for this character; the test
                // has to come before the push below.
                if (slots.empty()) order.push_back(r);
                slots.push_back(entry_slot(c, f, n));
            }
        // Writes all of a routine's positions into the finding. One reached position is enough to
        // mark the whole finding as reachable.
        auto positionsOf = [&](const std::vector<int>& slots, Finding& f) {
            for (int slot : slots) {
                int ch, fam, t;
                slot_entry(slot, ch, fam, t);
                f.positions.push_back(position(ch, fam, t));
                if (reach && reach->way[size_t(slot)].reached) f.reachable = true;
            }
        };
        for (int r : order) {
            const Routine& routine = listing.routines[size_t(r)];
            for (size_t k = 0; k < routine.steps.size(); ++k) {
                // Each problem becomes a finding of its own, so a step that breaks two rules gives
                // two lines and two keys.
                for (const std::string& problem : checkStep(routine.steps[k], c, commands)) {
                    Finding f;
                    f.character = c;
                    f.label = routine.label;
                    // Steps count from 0, here and in the paths of the walk.
                    f.step = int(k);
                    f.call = step_text(routine.steps[k]);
                    f.problem = problem;
                    positionsOf(seen[r], f);
                    out.push_back(f);
                }
            }
        }
        // The state-4 routine's command step.
        std::vector<std::string> problems;
        // This routine is fixed in code and absent from the listing, so the loop above does not
        // meet it. Its command can still hit an empty slot in some character's list, hence the
        // check for each character.
        checkCommand(commands, c, kState4Command, problems);
        checkKind(kState4Kind, problems);
        for (const std::string& problem : problems) {
            Finding f;
            f.character = c;
            f.label = "state-4";
            f.step = 1;
            f.call = kState4Steps[1][1].text;
            f.problem = problem;
            // Only the odd state-4 tactics contain the command step, so just their two slots are
            // named.
            positionsOf({entry_slot(c, k4, 1), entry_slot(c, k4, 3)}, f);
            out.push_back(f);
        }
    }
    return out;
}

// --- Reachability ---

bool Reach::reachable(int character, int family, int tactic) const {
    // Expects a tactic number that exists in its table; the replacement for higher numbers is not
    // applied here.
    return way[size_t(entry_slot(character, family, tactic))].reached;
}

// Rebuilds how an entry was first reached, by following the `from` links back to a root. An entry
// that was not reached gives an empty list.
std::vector<std::string> Reach::path(int slot) const {
    std::vector<std::string> hops;
    std::set<int> visited;
    // The visited set ends the loop should the links ever form a ring.
    for (int s = slot; s >= 0 && way[size_t(s)].reached && visited.insert(s).second;) {
        const Way& w = way[size_t(s)];
        int c, f, t;
        slot_entry(s, c, f, t);
        // Roots carry a text and no predecessor, so the chain ends here. A result might read: a
        // choice cell -> A3:5, then A3:5 step 2 cpu_switch_tactic -> B3:7.
        if (!w.root.empty()) {
            hops.push_back(w.root + " -> " + position(c, f, t));
            break;
        }
        int fc, ff, ft;
        slot_entry(w.from, fc, ff, ft);
        hops.push_back(position(fc, ff, ft) + " step " + num(w.step) + " " + w.how + " -> " +
                       position(c, f, t));
        s = w.from;
    }
    // The hops were gathered from the target backwards; the reader gets them starting at the root.
    std::reverse(hops.begin(), hops.end());
    return hops;
}

// Distance class 3 has a table of its own. The loops in this file pass it only codes below 16,
// against 32 for the near classes, and the caller has to keep to that.
uint8_t reaction_cell(const ChoiceTables& tables, int d, int c, int code, int row, int col) {
    return d == 3 ? tables.reaction_far[c][code][row][col]
                  : tables.reaction_near[d][c][code][row][col];
}

// The result has one bit per column the pick can read; 0 means the code starts nothing for this
// character at this distance class.
uint16_t pick_columns(const Raisable& raisable, int d, int c, int code) {
    // Codes 11 and 30 go by the character's own distance classes instead of the class the code was
    // raised in.
    if (code != 11 && code != 30) return raisable.columns[d][code];
    // Bit d stands for distance class d: with far_classes at 0x8, only class 3 gets any columns
    // for these two codes.
    if (!(raisable.far_classes[c] & (1 << d))) return 0;
    // The class in which the code was raised need not be the one in which the pick happens, so the
    // columns of all four classes are merged.
    uint16_t any = 0;
    for (int from = 0; from < 4; ++from) any |= raisable.columns[from][code];
    return any;
}

// Opens every column of every code, all four far classes and every family-C kind, for a walk that
// is not narrowed by what the game can raise.
Raisable Raisable::all() {
    Raisable r;
    for (int d = 0; d < 4; ++d)
        for (int code = 0; code < kReactionCodes; ++code) {
            r.columns[d][code] = 0xffff;
            r.why[d][code] = "any code";
        }
    for (uint8_t& f : r.far_classes) f = 0xf;
    for (int k = 0; k < 4; ++k) {
        r.family_c_kind[k] = true;
        r.kind_why[k] = "any kind";
    }
    return r;
}

std::unique_ptr<Reach> walk(const Listing& listing, const ChoiceTables& tables,
                            const Raisable& raisable) {
    auto reach = std::make_unique<Reach>();
    // Both arrays below are indexed by entry slot and get their full size here, so references into
    // `way` stay valid while the walk runs.
    const int count = entry_slot_count();
    reach->way.assign(size_t(count), Way{});
    reach->named_by.assign(size_t(count), {});
    std::deque<int> queue;
    // A tactic number of a family as the dispatch takes it: above the limit, the replacement.
    auto resolve = [](int c, int f, int v, std::string* note) {
        // The cast makes a negative number large: -1 becomes 65535 and takes the replacement, just
        // like a number above the limit. The note keeps the original number, which the path would
        // otherwise hide.
        if (uint16_t(v) > family_limit(c, f)) {
            if (note) *note += " (" + num(v) + " above the limit)";
            return entry_slot(c, f, family_replacement(f));
        }
        return entry_slot(c, f, v);
    };
    // Marks a starting entry. Only the first cell that names it is recorded, so the order of the
    // loops below decides which reason a path shows.
    auto root = [&](int c, int f, int v, const std::string& why) {
        std::string note;
        const int slot = resolve(c, f, v, &note);
        Way& w = reach->way[size_t(slot)];
        if (w.reached) return;
        w.reached = true;
        w.root = why + note;
        queue.push_back(slot);
    };
    // Records that `from` names the target and, if that is news, reaches it. As roots are all
    // queued before the first step is followed and the queue is first in, first out, the recorded
    // path has the fewest hops.
    auto edge = [&](int from, int step, int c, int f, int v, const std::string& how) {
        std::string note;
        const int slot = resolve(c, f, v, &note);
        // Noted before the reachability test, so that names given by unreachable entries are kept
        // for the report; the search keeps each namer once however many steps repeat it.
        auto& by = reach->named_by[size_t(slot)];
        if (std::find(by.begin(), by.end(), from) == by.end()) by.push_back(from);
        Way& w = reach->way[size_t(slot)];
        // An entry that is itself not reached cannot make another reachable. The pass at the end
        // of the walk relies on this to add names only.
        if (w.reached || !reach->way[size_t(from)].reached) return;
        w.reached = true;
        w.from = from;
        w.step = step;
        w.how = how + note;
        queue.push_back(slot);
    };

    // Roots: the family-A choice, the super-art choice, the reaction tables, the family-C table
    // and its fixed counter tactic 9. Every row and distance class of the choice tables occurs:
    // the 8- and 4-row level rows take each row by the level clock and stay inside the rows with
    // every difficulty (cpu_level_row, cpu_level_adjust), and every character's near thresholds
    // rise (cpu_near_thr_table), so each distance class has its distances. The reaction pick's
    // rows are the 4-row row and the 8-row row halved (cpu_reaction_row), rows 0-3 both.
    for (int d = 0; d < 4; ++d)
        for (int c = 0; c < kChars; ++c)
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 32; ++col)
                    root(c, kA, tables.tactic_a[d][c][row][col],
                         "choice d" + num(d) + " row " + num(row) + " column " + num(col));
    // The first index is the super-art choice table, with up to two characters that use it; -1
    // fills the gap. Character 9 takes part in two tables, the others in one.
    static const int kArtChars[4][2] = {{3, 10}, {9, -1}, {9, -1}, {17, -1}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 2; ++i) {
            const int c = kArtChars[k][i];
            if (c < 0) continue;
            for (int d = 0; d < 4; ++d)
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 32; ++col)
                        root(c, kA, tables.tactic_a_art[d][k][row][col],
                             "super-art choice " + num(k + 1) + " d" + num(d) + " row " + num(row) +
                                 " column " + num(col));
        }
    // A reaction cell starts its tactic when the checks can raise its code at its distance class
    // and the pick reads its column (`raisable`, pick_columns).
    for (int d = 0; d < 4; ++d)
        for (int c = 0; c < kChars; ++c)
            for (int code = 0; code < (d == 3 ? 16 : 32); ++code) {
                // A bit mask over the 16 columns: 0x0005 would let only columns 0 and 2 start
                // tactics. It does not depend on the row, so it is fetched once per code.
                const uint16_t cols = pick_columns(raisable, d, c, code);
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 16; ++col) {
                        const uint8_t v = reaction_cell(tables, d, c, code, row, col);
                        // 255 marks a cell without a reaction and must be dropped before root(),
                        // where it could pass for a number above the limit and wrongly reach the
                        // replacement.
                        if (v != 255 && (cols >> col & 1))
                            root(c, kB, v,
                                 "reaction d" + num(d) + " code " + num(code) + " row " + num(row) +
                                     " column " + num(col));
                    }
            }
    // Family-C cells of the kinds an opponent's effect can have (`raisable`). A cell of 10 draws
    // the kind-0 row again (cpu_start_family_c): the kind-0 row is then read whatever kind the
    // effect had, and a 10 drawn there runs as a tactic.
    bool anyKind = false;
    for (bool k : raisable.family_c_kind) anyKind = anyKind || k;
    for (int c = 0; c < kChars; ++c) {
        // Set when a kind that can occur has a 10 somewhere in this character's rows; it has to be
        // known before the cells are read, since it opens the kind-0 row.
        bool repick = false;
        for (int kind = 0; kind < 4; ++kind)
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 16; ++col)
                    repick = repick || (raisable.family_c_kind[kind] &&
                                        tables.family_c[c][kind][row][col] == 10);
        for (int kind = 0; kind < 4; ++kind) {
            // Kind 0 is read even if no effect has it, provided another kind can send the draw
            // there.
            if (!raisable.family_c_kind[kind] && !(kind == 0 && repick)) continue;
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 16; ++col) {
                    const uint8_t v = tables.family_c[c][kind][row][col];
                    const std::string cell =
                        "family-C kind " + num(kind) + " row " + num(row) + " column " + num(col);
                    if (v == 0) continue;  // the pass state, no tactic
                    // In kinds 1-3 a 10 only redirects the draw and is no tactic. In the kind-0
                    // row it gets past this test and becomes a root for tactic 10.
                    if (v == 10 && !(kind == 0 && repick)) continue;
                    root(c, kC, v, v == 10 ? cell + " drawn again" : cell);
                }
        }
        // The close answer of any effect (cpu_choose_family_c).
        if (anyKind) root(c, kC, 9, "counter chance of a close projectile");
    }

    // Steps: switches, super arts, restarts, chains and waits before the state-4 tactic. `to`
    // gets (step, family, tactic, how) for every entry a step of the entry may start.
    auto follow = [&](int slot, auto&& to) {
        // The callback receives the raw number, not a slot, so the limit and its replacement are
        // applied in one place, in edge(). An entry may be reported many times over.
        int c, f, n;
        slot_entry(slot, c, f, n);
        if (f == k4) return;  // presses and a command with follow-up mode 8: no switch
        auto state4 = [&](int step, int mode, const std::string& how) {
            // A negative mode stands for all of modes 0-7; mode 3 runs the loop for 3 alone.
            for (int m = mode < 0 ? 0 : mode; m < (mode < 0 ? 8 : mode + 1); ++m)
                for (int res = 0; res < 2; ++res)
                    for (int col = 0; col < 32; ++col) {
                        // The choice has two stages: the low two bits of this cell select a class,
                        // and the class with the distance class gives the tactic. Every
                        // combination is followed, as the walk knows neither.
                        const int cls = tables.tactic4_class[c][m][res][col] & 3;
                        for (int d = 0; d < 4; ++d)
                            to(step, int(k4), int(tables.tactic4_no[c][cls][d]), how);
                    }
        };
        const Routine& routine = routineOf(listing, c, f, n);
        for (size_t k = 0; k < routine.steps.size(); ++k) {
            const Step& s = routine.steps[k];
            const int step = int(k);
            const std::string name = s.primitive->name;
            const char* roles = rolesOf(s.primitive->name);
            // Such a step cannot be read by its roles and adds no edges; the argument scan reports
            // it.
            if (!roles || std::strlen(roles) != s.args.size()) continue;
            int state = -1;
            for (size_t i = 0; roles[i]; ++i) {
                // With the value unknown no edge can be drawn. If it was the state, the tactics
                // after it are skipped as well, because `state` stays -1.
                if (s.args[i].chain_input) continue;
                const uint16_t w = s.args[i].word;
                switch (roles[i]) {
                    case 's':
                        state = int16_t(w);
                        break;
                    case 't':
                    case 'T': {
                        if (roles[i] == 'T' && w == 255) break;
                        // Tested before the family lookup, which answers -1 for state 3. The
                        // step's own tactic number is ignored, since the state-4 tables pick the
                        // tactic.
                        if (state == 3) {
                            state4(step, -1, name + " to state 3, state-4 choice");
                            break;
                        }
                        const int fam = familyOfState(state);
                        if (fam >= 0) to(step, fam, int(int16_t(w)), name);
                        break;
                    }
                    case 'm': {
                        // Mode 13 chains into family-B tactic 0 and modes 0-7 lead to a state-4
                        // choice. The remaining modes start no tactic that the walk follows.
                        const int m = w & 0x7f;
                        if (m == 13) to(step, int(kB), 0, std::string("chain (mode 13)"));
                        if (m <= 7)
                            state4(step, m, "follow-up mode " + num(m) + ", state-4 choice");
                        break;
                    }
                    default:
                        break;
                }
            }
            if (name == "cpu_super_art_by_gauge") {
                int t[3] = {int16_t(s.args[0].word), int16_t(s.args[1].word),
                            int16_t(s.args[2].word)};
                const int dcond = int16_t(s.args[3].word);
                // The third word holds flags for this character, so it must not be followed as a
                // tactic. If it is not -1, tactic 55 is followed in its place, together with the
                // restart tactic from the fourth argument.
                if (c == 2 && t[2] != -1) {
                    t[2] = 55;
                    to(step, int(kA), dcond, std::string("super art 2, then restart"));
                }
                // Mirrors the rule in checkStep: a nonzero fourth argument is the art-1 tactic,
                // while zero stands for any of 100-103.
                if (c == 9 && t[1] != -1) {
                    if (dcond) {
                        t[1] = dcond;
                    } else {
                        for (int g = 0; g < 4; ++g)
                            to(step, int(kA), 100 + g,
                               std::string("super art 1 by the gauge random"));
                        // The four random tactics were already passed on, so the argument is
                        // cleared to keep the loop below from following it too.
                        t[1] = -1;
                    }
                }
                for (int a = 0; a < 3; ++a)
                    if (t[a] != -1) to(step, int(kA), t[a], "super art " + num(a));
            } else if (name == "cpu_wait_until") {
                // The wait picks a reaction itself: check 7 raises code 26 when the opponent
                // comes down low below distance class 3, and the opponent-attack answer before
                // the checks raises the codes of `raisable.wait_codes` (cpu_checks.cpp).
                const int check = int16_t(s.args[2].word);
                // Here the columns are not narrowed by pick_columns; all 16 columns of a raised
                // code are followed.
                for (int d = 0; d < 4; ++d) {
                    uint32_t codes = raisable.wait_codes[d];
                    // Bit 26 stands for code 26. Class 3 is left out, and its loop below would
                    // stop at code 15 anyway.
                    if (check == 7 && d < 3) codes |= 1u << 26;
                    for (int code = 0; code < (d == 3 ? 16 : 32); ++code) {
                        if (!(codes >> code & 1)) continue;
                        for (int row = 0; row < 4; ++row)
                            for (int col = 0; col < 16; ++col) {
                                const uint8_t v = reaction_cell(tables, d, c, code, row, col);
                                if (v != 255)
                                    to(step, int(kB), int(v),
                                       name + " reaction d" + num(d) + " code " + num(code));
                            }
                    }
                }
            } else if (name == "cpu_restart_family_a") {
                // The restart draws from a table by distance class that is the same for every
                // character, and each of its 16 columns is followed.
                for (int d = 0; d < 4; ++d)
                    for (int col = 0; col < 16; ++col)
                        to(step, int(kA), int(tables.restart_a[d][col]), "restart d" + num(d));
            }
        }
    };
    // Ends because a slot is queued only when it is first marked as reached, hence at most once.
    while (!queue.empty()) {
        const int slot = queue.front();
        queue.pop_front();
        int c, f, n;
        slot_entry(slot, c, f, n);
        // The character is the same on both ends of an edge: a step can change the family and the
        // tactic, but not whose tables are used.
        follow(slot, [&](int step, int fam, int v, const std::string& how) {
            edge(slot, step, c, fam, v, how);
        });
    }
    // Who names the entries left: the steps of the unreachable entries.
    for (int slot = 0; slot < count; ++slot) {
        // Entries already reached were followed in the loop above, so between them the two passes
        // follow every slot once. What is left in named_by for an unreached entry can only come
        // from other unreached ones.
        if (reach->way[size_t(slot)].reached) continue;
        int c, f, n;
        slot_entry(slot, c, f, n);
        follow(slot, [&](int step, int fam, int v, const std::string& how) {
            edge(slot, step, c, fam, v, how);
        });
    }
    return reach;
}

// --- Reports ---

std::string scan_report(const std::vector<Finding>& findings) {
    // The heading lines start with '#', and the totals line with a word, so report_keys passes
    // over both when a report is read back.
    std::ostringstream o;
    o << "# Argument scan of the computer opponent's tactic routines: every step of every routine "
         "a\n"
         "# character's tables name, against its primitive's argument domain and that character's\n"
         "# command lists. Each line: character, routine, step, the step, the finding, the table\n"
         "# positions that name the routine, whether one of them is reachable.\n"
         "# Made by: build/tools/tactic_report --write game/logic/cpu/data\n";
    size_t reachable = 0;
    for (const Finding& f : findings) reachable += f.reachable;
    o << "findings " << findings.size() << " (" << reachable << " in reachable entries)\n";
    for (const Finding& f : findings) o << f.text() << "\n";
    return o.str();
}

// `raisable` may be null, which leaves out the lists of raised codes and kinds; the counts and the
// unreachable entries are written either way.
std::string reach_report(const Listing& listing, const Reach& reach, const Raisable* raisable) {
    std::ostringstream o;
    o << "# Static reachability of the computer opponent's tactic table entries: from the "
         "family-A\n"
         "# and super-art choice tables, the reaction tables, the family-C table and its counter\n"
         "# tactic, through every switch, super-art branch, restart, chain and wait before the\n"
         "# state-4 tactic, numbers above a limit taken as the family's replacement. Reaction\n"
         "# cells count for the codes the reaction checks raise against the opponents' moves of\n"
         "# the generated data, family-C cells for the kinds of the effects they send (below).\n"
         "# Made by: build/tools/tactic_report --write game/logic/cpu/data\n";
    if (raisable) {
        for (int d = 0; d < 4; ++d) {
            o << "raised d" << d << ":";
            for (int code = 0; code < kReactionCodes; ++code) {
                const uint16_t cols = raisable->columns[d][code];
                if (!cols) continue;
                o << " " << code;
                // The columns are shown only when the code is limited to some of them; a full mask
                // goes without saying.
                if (cols != 0xffff) o << " (columns " << hex(cols) << ")";
                o << " by " << raisable->why[d][code] << ";";
            }
            // Codes answered during a condition wait are a separate set, so they appear even if
            // the same code has no columns in the line's first part.
            if (raisable->wait_codes[d]) {
                o << " condition-wait answer codes";
                for (int code = 0; code < kReactionCodes; ++code)
                    if (raisable->wait_codes[d] >> code & 1) o << " " << code;
                o << ";";
            }
            o << "\n";
        }
        o << "family-C kinds:";
        for (int k = 0; k < 4; ++k)
            if (raisable->family_c_kind[k]) o << " " << k << " by " << raisable->kind_why[k] << ";";
        o << "\n";
    }
    // Counted per family over all characters, with the family number of slot_entry as the index.
    int total[4] = {}, reached[4] = {};
    const int count = entry_slot_count();
    for (int slot = 0; slot < count; ++slot) {
        int c, f, t;
        slot_entry(slot, c, f, t);
        ++total[f];
        reached[f] += reach.way[size_t(slot)].reached;
    }
    int allTotal = 0, allReached = 0;
    for (int f = 0; f < 4; ++f) {
        o << "family " << kFamilyNames[f] << ": " << reached[f] << " of " << total[f]
          << " reachable\n";
        allTotal += total[f];
        allReached += reached[f];
    }
    // The report tool looks for a line that starts with "reachable " to print its summary, so this
    // has to stay the only such line.
    o << "reachable " << allReached << " unreachable " << allTotal - allReached << "\n";
    for (int slot = 0; slot < count; ++slot) {
        if (reach.way[size_t(slot)].reached) continue;
        int c, f, t;
        slot_entry(slot, c, f, t);
        // State-4 entries have no label in the listing, so a fixed word stands in for it; the
        // other families take the label their table gives.
        std::string label = f == k4 ? "state-4" : listing.entry_labels[c][f][size_t(t)];
        std::string why;
        const auto& by = reach.named_by[size_t(slot)];
        if (by.empty()) {
            why = "no choice, reaction or family-C cell and no step names it";
        } else {
            // The wording holds because a reached namer would have made this entry reachable
            // during the walk.
            why = "named only by unreachable";
            for (int from : by) {
                int fc, ff, ft;
                slot_entry(from, fc, ff, ft);
                why += " " + position(fc, ff, ft);
            }
        }
        // Everything before the first colon with a space after it is the key; the reason behind it
        // may change without the entry counting as new.
        o << "unreachable " << position(c, f, t) << " " << label << ": " << why << "\n";
    }
    return o.str();
}

// Gives back the finding keys in file order, for comparison with those of a freshly made report.
std::vector<std::string> report_keys(const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        // The length test comes first, so the characters read after it exist. The digit after the
        // 'c' keeps ordinary words that begin with that letter out.
        if (line.size() < 4 || line[0] != 'c' || line[1] < '0' || line[1] > '9') continue;
        // The last bracket is the right one to cut at, because position lists contain none,
        // whatever the text before them holds.
        const size_t at = line.rfind(" [");
        if (at != std::string::npos) line.resize(at);
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> reach_report_keys(const std::string& report) {
    std::vector<std::string> out;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 12, "unreachable ") != 0) continue;
        // A line such as "unreachable A7:17 A07.17: named only by ..." becomes "unreachable A7:17
        // A07.17". The colon inside the position is skipped because a digit follows it, not a
        // space.
        const size_t at = line.find(": ");
        if (at != std::string::npos) line.resize(at);
        out.push_back(line);
    }
    return out;
}

// --- The coverage report ---

std::string reach_digest(const Reach& reach) {
    // Only the flags enter, in slot order. Another route to the same set of entries leaves the
    // digest alone, while a single entry gained or lost is meant to change it.
    uint32_t h = 2166136261u;  // FNV-1a over the slots' reachable flags
    for (const Way& w : reach.way) {
        h ^= w.reached ? 1u : 0u;
        h *= 16777619u;
    }
    return hex(h);
}

// coverage_problems looks for the same prefix and compares the rest of the line exactly, so
// nothing may be added after the digest.
std::string walk_digest_line(const Reach& reach) {
    return kCoverageDigest + reach_digest(reach);
}

// Checks three things: that the report belongs to this walk, that each never-run entry has a
// reason, and that nothing ran which the walk calls unreachable. An empty result means the report
// is accepted.
std::vector<std::string> coverage_problems(const std::string& report, const Reach& reach) {
    std::vector<std::string> out;
    std::istringstream in(report);
    bool digest = false;
    const std::string want = reach_digest(reach);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test.
        if (line.rfind(kCoverageDigest, 0) == 0) {
            digest = true;
            const std::string kept = line.substr(std::strlen(kCoverageDigest));
            if (kept != want)
                out.push_back("made against another walk (digest " + kept + ", the walk's " +
                              want + "): regenerate the coverage report");
        } else if (line.rfind(kCoverageNever, 0) == 0) {
            const size_t at = line.find(kCoverageReason);
            // The marker alone is not enough; at least one character has to follow it on the line.
            if (at == std::string::npos || at + std::strlen(kCoverageReason) >= line.size())
                out.push_back("no reason given: " + line);
        } else if (line.rfind(kCoverageStray, 0) == 0) {
            // An entry that ran although the walk did not reach it shows a missing edge or root in
            // the walk, so the line is always a problem and no reason excuses it.
            out.push_back("the walk misses a way: " + line);
        }
    }
    // Without a digest line nothing ties the report to a walk, so an empty file fails here as
    // well.
    if (!digest) out.push_back("no walk digest: regenerate the coverage report");
    return out;
}

// Reads lines of a key, a colon with a space, and a reason, and keeps their order and any
// duplicates.
std::vector<std::pair<std::string, std::string>> coverage_reasons(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t at = line.find(": ");
        // Lines without the separator or with nothing behind it are dropped without a message, so
        // they yield no reason.
        if (at == std::string::npos || at + 2 >= line.size()) continue;
        // The split is at the first separator, so "A7:17: waits: long" gives the key A7:17 and the
        // reason "waits: long".
        out.emplace_back(line.substr(0, at), line.substr(at + 2));
    }
    return out;
}

}  // namespace tactic_scan
