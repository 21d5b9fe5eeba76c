/*
 * Builds, for each character, a normal and an alternate list of command definitions, and answers
 * which move a slot starts. A definition is a run of 16-bit words in one shared pool: a header,
 * four words per motion step, then an end word and a zero. The first call that needs the lists
 * goes through lists(), which runs ListBuilder once over the CmdLists held in the game state;
 * later calls just return the stored pointers. The builder combines the constant step arrays, the
 * class bounds, the slot-to-move table and the ground motion formula, so a change to one of these
 * shows up only in lists built afterwards. Slots without a command point at a shared inert
 * definition instead of null.
 */
#include "game/logic/fighters/cmd_tables.h"

#include <cstddef>

#include "game/logic/state/game_state.h"

const uint8_t cmd_class_start[kCmdClasses] = {0, 20, 24, 28, 38, 42, 46};

// Ends are exclusive, so an end equal to the class start means the character has no command there.
// Character 0's row gives class 3 slots 28 to 31 (end 32), and its class 4 is empty (38 to 38).
// Class 0 ends at 16 for every character, which leaves slots 16 to 19 on the inert definition.
const uint8_t cmd_class_end[kCmdChars][kCmdClasses] = {
    {16, 23, 26, 32, 38, 42, 46}, {16, 23, 24, 34, 38, 42, 46}, {16, 23, 24, 32, 38, 42, 47},
    {16, 23, 24, 33, 38, 42, 46}, {16, 23, 24, 34, 38, 42, 46}, {16, 23, 24, 33, 38, 42, 46},
    {16, 23, 24, 34, 38, 42, 46}, {16, 22, 24, 35, 39, 42, 47}, {16, 23, 24, 33, 38, 42, 46},
    {16, 23, 25, 32, 38, 42, 48}, {16, 23, 24, 33, 38, 42, 46}, {16, 23, 24, 31, 38, 42, 47},
    {16, 23, 24, 33, 38, 42, 47}, {16, 23, 24, 32, 38, 42, 46}, {16, 23, 26, 36, 40, 42, 48},
    {16, 23, 24, 32, 38, 42, 46}, {16, 23, 24, 32, 38, 42, 47}, {16, 23, 24, 34, 38, 42, 46},
    {16, 22, 24, 30, 39, 42, 50}, {16, 23, 24, 32, 38, 42, 46},
};

namespace {

// One motion step, copied word for word into the pool in this field order. cmd_def_words relies on
// a step being exactly four words with the type first.
struct Step {
    uint16_t type, p1, p2, p3;
};

// The head of a definition before it is flattened. ListBuilder::add fixes the word order: valid at
// 0, the cancels at 1 and 2, the actions at 3 to 6, flags at 7, the buttons at 8 to 11. The
// alternate-list code reads those indices back, so both must change together.
struct Header {
    uint16_t valid, cancel1, cancel2;
    uint16_t action[4];
    uint16_t flags;
    uint16_t button[4];
};

// Four codes, copied into the header's button words in this order; kKick is the counterpart with
// the same layout.
constexpr uint16_t kPunch[4] = {0, 1, 2, 0x13};
constexpr uint16_t kKick[4] = {4, 5, 6, 0x17};

// The motions the characters' command lists are made of.
constexpr Step kQcf[] = {{1, 0, 0, 0x8002}, {1, 10, 0, 0x8006}, {1, 10, 0, 0x8004}};
// The same steps as kQcf with 8 in place of 4 in the last word, which is how several of the paired
// motions here differ.
constexpr Step kQcb[] = {{1, 0, 0, 0x8002}, {1, 10, 0, 0x800a}, {1, 10, 0, 0x8008}};
constexpr Step kQcf2[] = {{1, 0, 0, 0x8002}, {1, 10, 0, 0x8006}, {1, 10, 0, 0x8004}, {1, 14, 0, 0x8002},
                          {1, 10, 0, 0x8006}};
// One step longer than kQcf2, which stops at its second 0x8006 step, so a definition using this
// motion takes four more pool words.
constexpr Step kQcb2[] = {{1, 0, 0, 0x8002},  {1, 10, 0, 0x800a}, {1, 10, 0, 0x8008},
                          {1, 14, 0, 0x8002}, {1, 10, 0, 0x800a}, {1, 10, 0, 0x8008}};
constexpr Step kDp[] = {{27, 1, 0, 0x8004}, {1, 5, 0, 0x8002}, {1, 10, 0, 0x8006}};
constexpr Step kRdp[] = {{1, 0, 0, 0x8008}, {1, 10, 0, 0x8002}, {1, 10, 0, 0x800a}};
constexpr Step kHcb[] = {{1, 0, 0, 0x8004}, {1, 14, 0, 2}, {1, 14, 0, 0x8008}};
constexpr Step kHcf[] = {{1, 0, 0, 0x8008}, {1, 14, 0, 2}, {1, 14, 0, 0x8004}};
constexpr Step kBdf[] = {{1, 0, 0, 0x800a}, {1, 10, 0, 0x8002}, {1, 10, 0, 0x8006}, {1, 10, 0, 0x8004}};
constexpr Step kFdb[] = {{1, 0, 0, 0x8006}, {1, 10, 0, 0x8002}, {1, 10, 0, 0x800a}, {1, 10, 0, 0x8008}};
constexpr Step kBdd[] = {{1, 0, 0, 0x8008}, {1, 10, 0, 0x800a}, {1, 10, 0, 0x8002}, {1, 10, 0, 0x8006}};
constexpr Step kFdbnf[] = {{1, 0, 0, 0x8004}, {1, 10, 0, 2}, {1, 10, 0, 0x8008}, {1, 10, 0, 0x8000},
                           {1, 10, 0, 0x8004}};
constexpr Step kChargeDu[] = {{2, 42, 42, 2}, {1, 10, 0, 1}};
constexpr Step kChargeBf[] = {{2, 42, 42, 8}, {1, 10, 0, 0x8004}};
constexpr Step kSpin[] = {{7, 32, 32, 0}};
constexpr Step kSpin2[] = {{7, 32, 32, 0}, {7, 32, 32, 0}};
constexpr Step kKickMash[] = {{5, 98, 98, 0x100}};
constexpr Step kDownDown3[] = {{22, 1, 1, 0x8002}, {10, 6, 0, 0}, {10, 6, 0, 0x8002}, {10, 6, 0, 0},
                               {10, 6, 0, 0x8002}};
constexpr Step kSequence[] = {{6, 0, 0, 0x10}, {6, 10, 0, 0}, {6, 10, 0, 0x10}, {22, 16, 0, 4}, {6, 10, 0, 0x100}};

// The common commands of slots 0-15.
constexpr Step kDashF[] = {{1, 1, 1, 4}, {1, 6, 0, 0}, {20, 6, 0, 0x8004}, {19, 6, 6, 0x8004}};
constexpr Step kDashB[] = {{1, 1, 0, 8}, {1, 6, 0, 0}, {20, 6, 0, 0x8008}, {19, 6, 6, 0x8008}};
constexpr Step kHighJump[] = {{25, 1, 0, 2}, {25, 8, 0, 1}};
constexpr Step kTapF[] = {{11, 0, 0, 4}};
constexpr Step kTapD[] = {{11, 0, 0, 2}};
constexpr Step kShortTapD[] = {{24, 8, 0, 2}};
constexpr Step kMash6P[] = {{15, 48, 48, 0x10}};
constexpr Step kMash10P[] = {{15, 72, 72, 0x10}};
constexpr Step kMash6K[] = {{15, 48, 48, 0x100}};
constexpr Step kMash10K[] = {{15, 72, 72, 0x100}};
constexpr Step kDownDown[] = {{22, 1, 1, 0x8002}, {10, 6, 0, 0}, {10, 6, 0, 0x8002}};

// A non-owning view of a step array. The arrays have static storage, so the pointer stays valid
// for the whole run.
struct StepList {
    const Step* steps;
    int n;
};
// Takes the step count from the array type, so adding or removing a step in an array needs no
// second edit.
template <size_t N>
constexpr StepList of(const Step (&s)[N]) {
    return {s, int(N)};
}

// The motions of the ground and air specials, by number (the order of `cmd_ground_motion`).
enum Motion : uint8_t {
    // The values double as indices: cmd_ground_motion returns a number that is looked up in
    // kGround, which lists the motions in this same order.
    kMotionQcf,
    kMotionDp,
    kMotionQcb,
    kMotionRdp,
    kMotionHcb,
    kMotionChargeBf,
    kMotionHcf,
    kMotionChargeDu,
    kMotionBdf,
    kMotionSpin,
    kMotionFdb,
    kMotionKickMash,
    kMotionBdd,
    kMotionFdbnf,
    kMotionSequence,
    kMotionSpin2,
};

StepList motionSteps(Motion m) {
    switch (m) {
        case kMotionQcf:
            return of(kQcf);
        case kMotionDp:
            return of(kDp);
        case kMotionQcb:
            return of(kQcb);
        case kMotionRdp:
            return of(kRdp);
        case kMotionHcb:
            return of(kHcb);
        case kMotionChargeBf:
            return of(kChargeBf);
        case kMotionHcf:
            return of(kHcf);
        case kMotionChargeDu:
            return of(kChargeDu);
        case kMotionBdf:
            return of(kBdf);
        case kMotionSpin:
            return of(kSpin);
        case kMotionFdb:
            return of(kFdb);
        case kMotionKickMash:
            return of(kKickMash);
        case kMotionBdd:
            return of(kBdd);
        case kMotionFdbnf:
            return of(kFdbnf);
        case kMotionSequence:
            return of(kSequence);
        case kMotionSpin2:
            return of(kSpin2);
    }
    // Reached only by a value outside the enum. An empty list still makes a well-formed
    // definition: header, end word, zero.
    return {nullptr, 0};
}

// Ground special motions, taken in turn from a per-character start.
constexpr Motion kGround[] = {kMotionQcf, kMotionDp,       kMotionQcb,      kMotionRdp,
                              kMotionHcb, kMotionChargeBf, kMotionHcf,      kMotionChargeDu,
                              kMotionBdf, kMotionSpin,     kMotionFdb,      kMotionKickMash,
                              kMotionBdd, kMotionFdbnf,    kMotionSequence, kMotionSpin2};
constexpr int kGroundCount = int(sizeof kGround / sizeof kGround[0]);
// Catches a motion added to the enum but not to kGround, or the reverse. It compares counts only,
// so the order has to be kept by hand.
static_assert(kGroundCount == kMotionSpin2 + 1);
constexpr Motion kAir[] = {kMotionQcf, kMotionQcb, kMotionDp, kMotionRdp};

// Alternate-list super-art changes: motion replaced in up to two slots, punch codes in one.
struct AltRule {
    // Slots whose steps become kQcb2 in the alternate list; -1 marks an unused entry.
    int8_t motion[2];
    // Slot that gets the kick codes and the kQcf2 steps in the alternate list, or -1 for none.
    int8_t kick;
};
constexpr AltRule kAlt[kCmdChars] = {
    {{-1, -1}, -1}, {{22, -1}, -1}, {{21, -1}, 22}, {{20, -1}, 21}, {{22, -1}, 20}, {{22, -1}, 21}, {{-1, -1}, -1},
    {{-1, -1}, 20}, {{21, -1}, -1}, {{22, -1}, 20}, {{20, -1}, -1}, {{22, -1}, -1}, {{20, -1}, 22}, {{22, -1}, 20},
    {{22, 39}, 21}, {{22, -1}, -1}, {{21, -1}, -1}, {{21, -1}, 22}, {{21, -1}, -1}, {{21, -1}, -1},
};

// The moves the character commands name (the rest of the list names none): per character and
// slot the move of the light, medium and heavy strength (two buttons together take the heavy
// one). Super arts (class 1; character 0's third art on slot 25, character 14's fourth on slot
// 39), ground specials (class 3) and air specials (class 6). Every move of a character's
// table that runs from a command is named here; its heavy-pair move (30), the common moves 32
// and 33, character 0's revival refill (21, started by the revival art), character 12's landing
// follow-up (31) and the marked animations (M: moves without a start of their own, entered from
// another move's animation) are started otherwise. Not named yet: the moves whose routines wait
// for step events that the generated animations do not pass (character 7's jump 21): it would
// hold the fighter in the move; character 18's move 27, whose routine never lands, so that an air
// command would carry the fighter below the floor. Character 12's air adds 23 runs
// from its air special (from the ground it would land at once). A move on a slot of two full
// rotations (which leave the ground before they are complete) is named by another slot too.
struct SlotMoves {
    uint8_t chr, slot, move[3];
};
// Searched from the top by character and slot, so the first match wins and row order is otherwise
// free. A row affects the lists only if its slot is built through moveHeader; the class 2 and
// class 4 loops set their own action numbers. Example of a move named twice: character 3's slot 28
// draws motion 15 (kMotionSpin2) and names move 16, which slot 29 also names for the heavy
// strength.
constexpr SlotMoves kSlotMoves[] = {
    {0, 20, {20, 20, 20}},  {0, 21, {21, 21, 21}},  {0, 22, {18, 18, 18}},  {0, 25, {16, 16, 16}},
     {0, 28, {16, 16, 16}},  {0, 29, {17, 17, 17}},  {0, 30, {22, 22, 22}},
    {0, 31, {19, 19, 19}},
    {1, 20, {26, 26, 26}},  {1, 21, {20, 20, 20}},  {1, 22, {25, 25, 25}},  {1, 28, {16, 16, 20}},
    {1, 29, {17, 17, 17}},  {1, 30, {18, 18, 19}},  {1, 31, {21, 21, 21}},  {1, 32, {22, 22, 25}},
    {1, 33, {24, 24, 24}},
    {2, 20, {23, 23, 23}},  {2, 21, {20, 20, 20}},  {2, 22, {19, 19, 19}},  {2, 28, {16, 16, 16}},
    {2, 29, {17, 17, 17}},  {2, 30, {18, 18, 19}},  {2, 31, {21, 21, 21}},  {2, 46, {22, 22, 22}},
    {3, 20, {21, 21, 21}},  {3, 21, {22, 22, 22}},  {3, 22, {24, 24, 24}},  {3, 28, {16, 16, 16}},
    {3, 29, {17, 17, 16}},  {3, 30, {18, 18, 18}},  {3, 31, {19, 19, 19}},  {3, 32, {20, 20, 20}},
    {4, 20, {24, 24, 24}},  {4, 21, {25, 25, 25}},  {4, 22, {23, 23, 23}},  {4, 28, {16, 16, 17}},
    {4, 29, {18, 18, 28}},  {4, 30, {19, 19, 19}},  {4, 31, {20, 20, 21}},  {4, 32, {22, 22, 22}},
    {4, 33, {23, 23, 23}},
    {5, 20, {24, 24, 24}},  {5, 21, {25, 25, 25}},  {5, 22, {26, 26, 26}},  {5, 28, {16, 16, 17}},
    {5, 29, {18, 18, 19}},  {5, 30, {20, 20, 21}},  {5, 31, {22, 22, 20}},  {5, 32, {23, 23, 21}},
    {6, 20, {25, 25, 25}},  {6, 21, {22, 22, 22}},  {6, 22, {23, 23, 23}},  {6, 28, {16, 16, 17}},
    {6, 29, {18, 18, 18}},  {6, 30, {19, 19, 19}},  {6, 31, {20, 20, 20}},  {6, 32, {21, 21, 21}},
    {6, 33, {24, 24, 24}},
    {7, 20, {25, 25, 25}},  {7, 21, {26, 26, 26}},  {7, 28, {16, 16, 16}},  {7, 29, {17, 17, 17}},
    {7, 30, {18, 18, 18}},  {7, 31, {19, 19, 19}},  {7, 32, {20, 20, 20}},  {7, 33, {22, 22, 20}},
    {7, 34, {23, 23, 23}},  {7, 46, {24, 24, 24}},
    {8, 20, {24, 24, 24}},  {8, 21, {21, 21, 21}},  {8, 22, {17, 17, 17}},  {8, 28, {16, 16, 16}},
    {8, 29, {17, 17, 18}},  {8, 30, {19, 19, 19}},  {8, 31, {20, 20, 20}},  {8, 32, {23, 23, 23}},
    {9, 20, {26, 26, 26}},  {9, 21, {27, 27, 27}},  {9, 22, {28, 28, 28}},  {9, 28, {16, 16, 17}},
    {9, 29, {19, 19, 20}},  {9, 30, {21, 21, 22}},  {9, 31, {24, 24, 25}},  {9, 46, {18, 18, 18}},
    {9, 47, {23, 23, 23}},
    {10, 20, {20, 20, 20}}, {10, 21, {21, 21, 21}}, {10, 22, {22, 22, 22}}, {10, 28, {16, 16, 16}},
    {10, 29, {17, 17, 17}}, {10, 30, {18, 18, 18}}, {10, 31, {19, 19, 19}}, {10, 32, {23, 23, 23}},
    {11, 20, {21, 21, 21}}, {11, 21, {23, 23, 23}}, {11, 22, {19, 19, 19}}, {11, 28, {16, 16, 17}},
    {11, 29, {18, 18, 19}}, {11, 30, {20, 20, 20}}, {11, 46, {22, 22, 22}},
    {12, 20, {25, 25, 25}}, {12, 21, {24, 24, 24}}, {12, 22, {18, 18, 18}}, {12, 28, {16, 17, 19}},
    {12, 29, {18, 18, 19}}, {12, 30, {20, 20, 21}}, {12, 31, {22, 22, 22}}, {12, 32, {24, 24, 24}},
    {12, 46, {23, 23, 23}},
    {13, 20, {22, 22, 22}}, {13, 21, {23, 23, 23}}, {13, 22, {24, 24, 24}}, {13, 28, {16, 16, 16}},
    {13, 29, {17, 17, 17}}, {13, 30, {18, 18, 19}}, {13, 31, {20, 20, 21}},
    {14, 20, {26, 26, 26}}, {14, 21, {27, 27, 27}}, {14, 22, {16, 16, 16}}, {14, 39, {26, 26, 26}},
    {14, 28, {16, 16, 16}}, {14, 29, {17, 17, 17}}, {14, 30, {18, 18, 20}}, {14, 31, {20, 20, 20}},
    {14, 32, {21, 21, 21}}, {14, 33, {23, 23, 23}}, {14, 34, {24, 24, 24}}, {14, 35, {25, 25, 25}},
    {14, 46, {22, 22, 22}}, {14, 47, {19, 19, 19}},
    {15, 20, {20, 20, 20}}, {15, 21, {21, 21, 21}}, {15, 22, {22, 22, 22}}, {15, 28, {16, 16, 16}},
    {15, 29, {17, 17, 17}}, {15, 30, {18, 18, 18}}, {15, 31, {19, 19, 19}},
    {16, 20, {17, 17, 17}}, {16, 21, {19, 19, 19}}, {16, 22, {18, 18, 18}}, {16, 28, {16, 16, 16}},
    {16, 29, {18, 18, 18}}, {16, 30, {19, 19, 19}}, {16, 31, {17, 17, 17}}, {16, 46, {20, 20, 20}},
    {17, 20, {23, 23, 23}}, {17, 21, {22, 22, 22}}, {17, 22, {24, 24, 24}}, {17, 28, {16, 16, 16}},
    {17, 29, {17, 17, 17}}, {17, 30, {18, 18, 18}}, {17, 31, {19, 19, 19}}, {17, 32, {20, 20, 20}},
    {17, 33, {21, 21, 21}},
    {18, 20, {17, 17, 17}}, {18, 21, {22, 22, 22}}, {18, 28, {16, 18, 20}}, {18, 29, {19, 21, 24}},
    {18, 47, {23, 23, 23}}, {18, 48, {26, 26, 25}},
    {19, 20, {20, 20, 20}}, {19, 21, {16, 16, 16}}, {19, 22, {17, 17, 17}}, {19, 28, {16, 16, 16}},
    {19, 29, {18, 18, 18}}, {19, 30, {20, 20, 20}}, {19, 31, {19, 19, 21}},
};

constexpr int kPoolWords = kCmdPoolWords;

// Does all its work in the constructor and writes into the CmdLists it refers to, so a temporary
// builder is enough and nothing is lost when it goes away.
struct ListBuilder {
    CmdLists& l;

    // Appends one definition and returns its start in the pool. With the five steps of kQcf2 it
    // takes the header plus 4 * 5 + 2 = 22 words.
    const uint16_t* add(const Header& h, StepList s) {
        const int words = kCmdHeaderWords + 4 * s.n + 2;
        // Tested before anything is written: a definition that does not fit leaves the pool and
        // the used count untouched, and its slot falls back to the inert definition. A shorter one
        // may still fit later.
        if (l.used + words > kPoolWords) return l.dummy;
        uint16_t* d = l.pool + l.used;
        const uint16_t head[kCmdHeaderWords] = {h.valid,     h.cancel1,   h.cancel2,   h.action[0],
                                                h.action[1], h.action[2], h.action[3], h.flags,
                                                h.button[0], h.button[1], h.button[2], h.button[3]};
        int i = 0;
        for (uint16_t w : head) d[i++] = w;
        for (int k = 0; k < s.n; ++k) {
            d[i++] = s.steps[k].type;
            d[i++] = s.steps[k].p1;
            d[i++] = s.steps[k].p2;
            d[i++] = s.steps[k].p3;
        }
        d[i++] = kCmdEndWord;
        d[i++] = 0;
        l.used += i;
        return d;
    }

    // Writes an all-zero header followed by 21 and 0, with no end word, which is why cmd_def_words
    // treats this form separately. There is no room check, since it runs first, and add needs its
    // result as the fallback.
    const uint16_t* addInert() {
        uint16_t* d = l.pool + l.used;
        for (int i = 0; i < kCmdHeaderWords; ++i) d[i] = 0;
        d[kCmdHeaderWords] = 21;
        d[kCmdHeaderWords + 1] = 0;
        l.used += kCmdHeaderWords + 2;
        return d;
    }

    // Gives all four strengths the same action; callers that need different ones overwrite them
    // afterwards. A null buttons pointer leaves the button words zero.
    static Header header(uint16_t valid, uint16_t c1, uint16_t c2, uint16_t action, uint16_t flags,
                         const uint16_t* buttons) {
        Header h{valid, c1, c2, {action, action, action, action}, flags, {0, 0, 0, 0}};
        if (buttons)
            for (int i = 0; i < 4; ++i) h.button[i] = buttons[i];
        return h;
    }

    // A header whose four action numbers are the moves the character's slot names.
    static Header moveHeader(int chr, int slot, uint16_t valid, uint16_t flags, const uint16_t* buttons) {
        Header h = header(valid, 0, 0, 0, flags, buttons);
        // Index 3 is clamped to the heavy move by cmd_slot_move. Character 1's slot 28 names 16,
        // 16, 20, so the header gets 16, 16, 20, 20.
        for (int k = 0; k < 4; ++k) h.action[k] = uint16_t(cmd_slot_move(chr, slot, k));
        return h;
    }

    explicit ListBuilder(CmdLists& lists) : l(lists) {
        // Must come first: add returns this pointer when the pool is full, and a non-null dummy is
        // also what marks the lists as built.
        l.dummy = addInert();
        // Built once and shared: slots 0 to 15 of every character point at these same sixteen
        // definitions, which saves pool space.
        const uint16_t* common[16];
        common[0] = add(header(8, 8, 2, 0, 0x80, nullptr), of(kDashF));
        common[1] = add(header(8, 4, 2, 0, 0x80, nullptr), of(kDashB));
        common[2] = add(header(8, 0, 0, 0, 0x80, nullptr), of(kHighJump));
        common[3] = add(header(11, 0, 0, 0, 0x80, nullptr), of(kTapF));
        common[4] = add(header(11, 0, 0, 0, 0x80, nullptr), of(kTapD));
        common[5] = add(header(8, 0, 0, 0, 0x80, nullptr), of(kTapF));
        common[6] = add(header(8, 0, 0, 0, 0x80, nullptr), of(kTapD));
        common[7] = add(header(2, 0, 0, 0, 0x80, nullptr), of(kShortTapD));
        const StepList mash[4] = {of(kMash6P), of(kMash10P), of(kMash6K), of(kMash10K)};
        for (int i = 0; i < 4; ++i) {
            // Odd i are the longer mashes and take valid word 11 instead of 7; the first two use
            // punch codes, the last two kick codes. The actions are then the strength indices 0 to
            // 3, not move numbers.
            Header h = header(i & 1 ? 11 : 7, 0, 0, 0, 5, i < 2 ? kPunch : kKick);
            for (int k = 0; k < 4; ++k) h.action[k] = uint16_t(k);
            common[8 + i] = add(h, mash[i]);
        }
        common[12] = add(header(6, 0, 0, 0, 0x80, nullptr), of(kTapF));
        common[13] = add(header(4, 1, 0, 0, 0x80, nullptr), of(kDownDown));
        common[14] = add(header(12, 1, 0, 10, 3, kPunch), of(kDownDown));
        common[15] = add(header(12, 1, 0, 10, 3, kKick), of(kDownDown));

        for (int c = 0; c < kCmdChars; ++c) {
            const uint16_t** normal = l.list[c][0];
            const uint16_t** alt = l.list[c][1];
            // Filling the whole list first means gaps between classes and unused class tails hold
            // a readable definition, so a reader can look at any slot without a null test.
            for (int s = 0; s < kCmdListSize; ++s) normal[s] = l.dummy;
            for (int s = 0; s < 16; ++s) normal[s] = common[s];
            // Super arts (class 1, and slot 39 of character 14): a double quarter circle.
            for (int s = 20; s < cmd_class_end[c][1]; ++s)
                normal[s] = add(moveHeader(c, s, 12, 3, kPunch), of(kQcf2));
            // Slot 39 lies in the class 4 range, so the class 4 loop below has to skip it for this
            // character or it would replace this super art.
            if (c == 14) normal[39] = add(moveHeader(c, 39, 12, 3, kPunch), of(kQcf2));
            // Further commands (class 2): down, neutral, down three times; then the button sequence.
            for (int s = 24; s < cmd_class_end[c][2]; ++s)
                normal[s] = add(header(12, 1, 0, uint16_t(s - 24), 3, kPunch),
                                s == 24 ? of(kDownDown3) : of(kSequence));
            // Character 0 holds its arts all at once (ground slots 20, 22 and 25 of its art row):
            // each has a command of its own.
            if (c == 0) {
                // Has to follow the class 1 and class 2 loops, because it replaces what they put
                // in slots 22 and 25. The replaced definitions stay in the pool, but character 0's
                // list no longer refers to them.
                normal[22] = add(moveHeader(c, 22, 12, 3, kPunch), of(kQcb2));
                normal[25] = add(moveHeader(c, 25, 12, 3, kKick), of(kQcf2));
            }
            // Ground specials (class 3).
            for (int s = 28; s < cmd_class_end[c][3]; ++s) {
                const int i = s - 28;
                // For character 1, i = 2 (slot 30) gives (5 + 6) % 16 = 11, kMotionKickMash, so
                // that slot takes kick codes, valid word 7 and flags 5.
                const Motion motion = kGround[cmd_ground_motion(c, i)];
                const StepList m = motionSteps(motion);
                const bool mashing = motion == kMotionKickMash;
                // Punch and kick alternate from slot to slot, starting with punch; a mashing
                // motion takes kick codes whatever its position.
                const uint16_t* buttons = mashing || (i & 1) ? kKick : kPunch;
                normal[s] = add(moveHeader(c, s, mashing ? 7 : 12, mashing ? 5 : 3, buttons), m);
            }
            // Class 4: extra commands (the slot 39 super art of character 14 is set above).
            for (int s = 38; s < cmd_class_end[c][4]; ++s)
                if (!(c == 14 && s == 39))
                    normal[s] = add(header(12, 0, 0, uint16_t(16 + s - 38), 3, kKick), of(kBdd));
            // Air specials (class 6).
            for (int s = 46; s < cmd_class_end[c][6]; ++s) {
                const int i = s - 46;
                // The motion start shifts by one per character. Character 2's slot 46 gives (2 +
                // 0) % 4 = 2, which is kMotionDp, on punch.
                normal[s] = add(moveHeader(c, s, 12, 3, i & 1 ? kKick : kPunch), motionSteps(kAir[(c + i) % 4]));
            }
            // Character 18's class 6 covers slots 46 to 49, but the outer two carry the shared
            // dash commands instead. That leaves 47 and 48 as its air specials, the two slots
            // kSlotMoves names for it.
            if (c == 18) {
                normal[46] = common[0];
                normal[49] = common[1];
            }

            // The normal list must be final here. Unchanged slots share their definition with the
            // normal list, so a later change to normal would not reach alt.
            for (int s = 0; s < kCmdListSize; ++s) alt[s] = normal[s];
            for (int8_t s : kAlt[c].motion) {
                if (s < 0) continue;
                const uint16_t* d = normal[s];
                // Rebuilds the header from the pool words of the normal definition, so only the
                // steps change. header spreads d[3] over all four actions, hence the loop that
                // restores the separate ones.
                Header h = header(d[0], d[1], d[2], d[3], d[7], d + 8);
                for (int k = 0; k < 4; ++k) h.action[k] = d[3 + k];
                alt[s] = add(h, of(kQcb2));
            }
            if (kAlt[c].kick >= 0) {
                const int s = kAlt[c].kick;
                const uint16_t* d = normal[s];
                // Same copy as above, but with kick codes. Character 2, for example, gets kQcb2 on
                // slot 21 and a kick version of kQcf2 on slot 22.
                Header h = header(d[0], d[1], d[2], d[3], d[7], kKick);
                for (int k = 0; k < 4; ++k) h.action[k] = d[3 + k];
                alt[s] = add(h, of(kQcf2));
            }
        }
    }
};

// Access point for the lists, building them on first use. A null dummy means not built yet, so a
// reset that clears it must also set the used count to zero, or building would go on from the old
// position. The builder must not read lists through here, as it would see them half filled.
CmdLists& lists() {
    CmdLists& l = gs().cmd_lists;
    if (!l.dummy) (void)ListBuilder{l};
    return l;
}

}  // namespace

// Does not touch the lists, so the builder can call it while filling them. An unknown character or
// unnamed slot gives 0; unlike cmd_list, it does not fall back to character 0.
int16_t cmd_slot_move(int chr, int slot, int strength) {
    // Strengths outside 0 to 2 are clamped, so index 3, two buttons together, takes the heavy
    // move.
    const int k = strength < 0 ? 0 : strength > 2 ? 2 : strength;
    for (const SlotMoves& e : kSlotMoves)
        if (e.chr == chr && e.slot == slot) return int16_t(e.move[k]);
    return 0;
}

// Number of the i-th ground special's motion, with a bad character treated as 0 and a negative i
// as 0. The step of 3 shares no factor with the 16 motions, so a character's specials get
// different motions for up to 16 in a row; the class bounds allow at most eight. Character 0 gets
// 0, 3, 6, 9.
int cmd_ground_motion(int chr, int i) {
    if (chr < 0 || chr >= kCmdChars) chr = 0;
    return (chr * 5 + (i < 0 ? 0 : i) * 3) % kGroundCount;
}

// Returns one pointer per slot for the chosen list; an out-of-range character gets character 0's.
const uint16_t* const* cmd_list(int chr, bool alt) {
    if (chr < 0 || chr >= kCmdChars) chr = 0;
    return lists().list[chr][alt ? 1 : 0];
}

const uint16_t* cmd_dummy_def() {
    return lists().dummy;
}

// Length of a definition in words, found by walking it, so def must point at the start of one made
// by ListBuilder. For the single step of kTapF it returns the header plus 6, the same size add
// reserved.
int cmd_def_words(const uint16_t* def) {
    // The inert form has no end word, so the walk below would run past it. This works because no
    // step array here uses type 21; a new one must not start with it.
    if (def[kCmdHeaderWords] == 21) return kCmdHeaderWords + 2;
    // Moves a whole step at a time and so compares types only; a parameter equal to the end word
    // cannot stop it early, but a step type equal to it would.
    int i = kCmdHeaderWords;
    while (def[i] != kCmdEndWord) i += 4;
    return i + 2;
}
