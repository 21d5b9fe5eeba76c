// Checks of the tactic listing against the game's data: the argument scan (every step of every
// routine a character's tables name, its arguments against the primitive's domain and that
// character's command lists) and the reachability walk (which table entries the game's choice
// tables, reaction and family-C tables, switch targets and fixed entries can start).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/tactic_gen/tactic_listing.h"

namespace tactic_scan {

inline constexpr int kChars = 20;
inline constexpr int kListSlots = 56;

// One slot of a command list: whether it holds a command (not the inert entry) and, when it
// does, its header flags word (0x80: no button step) and the type of its first step.
struct CommandSlot {
    bool present = false;
    uint16_t flags = 0;
    uint16_t first_type = 0;
};
// The normal (0) and alternate (1) command lists of every character.
struct CommandLists {
    CommandSlot slot[kChars][2][kListSlots];
};

// The game's choice tables, as the controller reads them.
struct ChoiceTables {
    uint8_t tactic_a[4][kChars][8][32];
    uint8_t tactic_a_art[4][4][4][32];
    uint8_t tactic4_class[kChars][8][2][32];
    uint8_t tactic4_no[kChars][4][4];
    uint8_t reaction_near[3][kChars][32][4][16];
    uint8_t reaction_far[kChars][16][4][16];
    uint8_t family_c[kChars][4][8][16];
    uint8_t restart_a[4][16];
};

// What the game can put into the reaction pick and the family-C choice: which reaction codes the
// reaction checks can raise against some opponent at each distance class (and the columns the
// pick then reads), the codes the condition waits' attack answer picks, the distance classes the
// pick of codes 11 and 30 can take by each character's far thresholds, and the family-C kinds of
// the effects an opponent can send. `all()` allows everything (no game data).
inline constexpr int kReactionCodes = 32;
struct Raisable {
    uint16_t columns[4][kReactionCodes] = {};  // bit per column 0-15; 0: never raised
    std::string why[4][kReactionCodes];        // what raises the code there
    uint32_t wait_codes[4] = {};               // cpu_wait_until's attack answer, bit per code
    uint8_t far_classes[kChars] = {};          // bit per distance class
    bool family_c_kind[4] = {};
    std::string kind_why[4];
    static Raisable all();
};
// The columns a reaction pick of `code` reads at distance class `d` for character `c`: codes 11
// and 30 are picked at the class of the character's far thresholds, whatever class raised them
// (cpu_reaction_pick); 0 when never.
uint16_t pick_columns(const Raisable& raisable, int d, int c, int code);

// The reaction table's tactic for (distance class, character, code, row, column); 255 none.
uint8_t reaction_cell(const ChoiceTables& tables, int d, int c, int code, int row, int col);

// Families of the walk: A, B and C (the listing's tables) and the state-4 family (one routine).
enum Family : int { kA = 0, kB = 1, kC = 2, k4 = 3 };
const char* family_name(int family);  // "A", "B", "C", "4"
int family_limit(int character, int family);
int family_replacement(int family);
// Slot of (family, character, tactic) in the dispatch counters: the listing's tables one after
// the other as cpu_tactic_table_offset lays them out, then the state-4 family by character.
int entry_slot(int character, int family, int tactic);
inline constexpr int kState4Tactics = 4;
int entry_slot_count();

// --- Argument scan ---

struct Finding {
    int character = 0;
    std::string label;  // the routine
    int step = 0;
    std::string call;                    // the step as the listing writes it
    std::string problem;                 // what is outside the domain
    std::vector<std::string> positions;  // where the character's tables name the routine
    bool reachable = false;              // one of those positions is reachable
    // The finding without its positions and reachability: what the committed report is matched on.
    std::string key() const;
    std::string text() const;
};

// Every finding, ordered by character, family, tactic number and step. `reach` (optional, from
// `walk`) marks the findings in reachable entries.
struct Reach;
std::vector<Finding> scan(const tactic_listing::Listing& listing, const CommandLists& commands,
                          const Reach* reach);
// The step as the listing writes it: name(args).
std::string step_text(const tactic_listing::Step& step);

// --- Reachability ---

// How an entry is first reached: from a root (a choice table cell, a fixed entry), or from a
// step of another entry.
struct Way {
    bool reached = false;
    std::string root;  // set for a root
    int from = -1;     // entry slot of the step's routine, for a step
    int step = -1;
    std::string how;  // what the step does: "switch", "chain", ...
};
struct Reach {
    std::vector<Way> way;                    // by entry slot
    std::vector<std::vector<int>> named_by;  // entry slots whose steps name the entry
    bool reachable(int character, int family, int tactic) const;
    // The path from a root to the entry, one hop per element, root first.
    std::vector<std::string> path(int slot) const;
};
std::unique_ptr<Reach> walk(const tactic_listing::Listing& listing, const ChoiceTables& tables,
                            const Raisable& raisable = Raisable::all());
// (character, family, tactic) of an entry slot.
void slot_entry(int slot, int& character, int& family, int& tactic);
std::string position(int character, int family, int tactic);  // B7:35, 4-3:1 for state 4

// --- Reports ---

// The argument scan report; `findings` from `scan`.
std::string scan_report(const std::vector<Finding>& findings);
// The reachability report: counts by family and every unreachable entry with the reason.
// With `raisable`, the report also lists the reaction codes and family-C kinds it allowed.
std::string reach_report(const tactic_listing::Listing& listing, const Reach& reach,
                         const Raisable* raisable = nullptr);
// The finding keys of a committed scan report (its lines that hold findings).
std::vector<std::string> report_keys(const std::string& report);
std::vector<std::string> reach_report_keys(const std::string& report);

// --- The coverage report (bench/tactic_coverage) ---

// A digest of which entries the walk marks reachable, in hexadecimal: the coverage report records
// the digest of the walk it was made against.
std::string reach_digest(const Reach& reach);
inline constexpr const char* kCoverageDigest = "walk digest ";
std::string walk_digest_line(const Reach& reach);  // the report's line of the digest
inline constexpr const char* kCoverageNever = "never run ";
inline constexpr const char* kCoverageStray = "ran though unreachable ";
inline constexpr const char* kCoverageReason = " reason: ";
// What a committed coverage report breaks against the current walk: a digest other than the
// walk's (the report is stale), a reachable entry never run without its reason, an entry that
// ran though the walk finds it unreachable (the walk misses a way). Empty when it holds.
std::vector<std::string> coverage_problems(const std::string& report, const Reach& reach);
// The reasons kept for entries that never run: lines "POSITION: reason" ('#' comments).
std::vector<std::pair<std::string, std::string>> coverage_reasons(const std::string& text);

}  // namespace tactic_scan
