#include "game/logic/fighters/cmd_tables.h"

#include <cstddef>

#include "game/logic/fighters/signature_moves.h"
#include "game/logic/state/game_state.h"

const uint8_t cmd_class_start[kCmdClasses] = {0, 20, 24, 28, 38, 42, 46};

const uint8_t cmd_class_end[kCmdChars][kCmdClasses] = {
    {16, 23, 26, 32, 38, 42, 46}, {16, 23, 24, 34, 38, 42, 46}, {16, 23, 24, 32, 38, 42, 47},
    {16, 23, 24, 33, 38, 42, 46}, {16, 23, 24, 34, 38, 42, 46}, {16, 23, 24, 33, 38, 42, 46},
    {16, 23, 24, 34, 38, 42, 46}, {16, 22, 24, 35, 39, 42, 47}, {16, 23, 24, 33, 38, 42, 46},
    {16, 23, 25, 32, 38, 42, 48}, {16, 23, 24, 33, 38, 42, 46}, {16, 23, 24, 31, 38, 42, 47},
    {16, 23, 24, 33, 38, 42, 46}, {16, 23, 24, 32, 38, 42, 46}, {16, 23, 26, 36, 40, 42, 48},
    {16, 23, 24, 32, 38, 42, 46}, {16, 23, 24, 32, 38, 42, 47}, {16, 23, 24, 34, 38, 42, 46},
    {16, 22, 24, 30, 39, 42, 50}, {16, 23, 24, 32, 38, 42, 46},
};

namespace {

struct Step {
    uint16_t type, p1, p2, p3;
};

struct Header {
    uint16_t valid, cancel1, cancel2;
    uint16_t action[4];
    uint16_t flags;
    uint16_t button[4];
};

constexpr uint16_t kPunch[4] = {0, 1, 2, 0x13};
constexpr uint16_t kKick[4] = {4, 5, 6, 0x17};

// The motions the characters' command lists are made of.
constexpr Step kQcf[] = {{1, 0, 0, 0x8002}, {1, 10, 0, 0x8006}, {1, 10, 0, 0x8004}};
constexpr Step kQcb[] = {{1, 0, 0, 0x8002}, {1, 10, 0, 0x800a}, {1, 10, 0, 0x8008}};
constexpr Step kQcf2[] = {{1, 0, 0, 0x8002}, {1, 10, 0, 0x8006}, {1, 10, 0, 0x8004}, {1, 14, 0, 0x8002},
                          {1, 10, 0, 0x8006}};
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

struct StepList {
    const Step* steps;
    int n;
};
template <size_t N>
constexpr StepList of(const Step (&s)[N]) {
    return {s, int(N)};
}

// The motions of the ground and air specials, by number (the order of `cmd_ground_motion`).
enum Motion : uint8_t {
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
    return {nullptr, 0};
}

// Ground special motions, taken in turn from a per-character start.
constexpr Motion kGround[] = {kMotionQcf, kMotionDp,       kMotionQcb,      kMotionRdp,
                              kMotionHcb, kMotionChargeBf, kMotionHcf,      kMotionChargeDu,
                              kMotionBdf, kMotionSpin,     kMotionFdb,      kMotionKickMash,
                              kMotionBdd, kMotionFdbnf,    kMotionSequence, kMotionSpin2};
constexpr int kGroundCount = int(sizeof kGround / sizeof kGround[0]);
static_assert(kGroundCount == kMotionSpin2 + 1);
constexpr Motion kAir[] = {kMotionQcf, kMotionQcb, kMotionDp, kMotionRdp};

// Alternate-list super-art changes: motion replaced in up to two slots, punch codes in one.
struct AltRule {
    int8_t motion[2];
    int8_t kick;
};
constexpr AltRule kAlt[kCmdChars] = {
    {{-1, -1}, -1}, {{22, -1}, -1}, {{21, -1}, 22}, {{20, -1}, 21}, {{22, -1}, 20}, {{22, -1}, 21}, {{-1, -1}, -1},
    {{-1, -1}, 20}, {{21, -1}, -1}, {{22, -1}, 20}, {{20, -1}, -1}, {{22, -1}, -1}, {{20, -1}, 22}, {{22, -1}, 20},
    {{22, 39}, 21}, {{22, -1}, -1}, {{21, -1}, -1}, {{21, -1}, 22}, {{21, -1}, -1}, {{21, -1}, -1},
};

constexpr int kPoolWords = kCmdPoolWords;

struct ListBuilder {
    CmdLists& l;

    const uint16_t* add(const Header& h, StepList s) {
        const int words = kCmdHeaderWords + 4 * s.n + 2;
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

    const uint16_t* addInert() {
        uint16_t* d = l.pool + l.used;
        for (int i = 0; i < kCmdHeaderWords; ++i) d[i] = 0;
        d[kCmdHeaderWords] = 21;
        d[kCmdHeaderWords + 1] = 0;
        l.used += kCmdHeaderWords + 2;
        return d;
    }

    static Header header(uint16_t valid, uint16_t c1, uint16_t c2, uint16_t action, uint16_t flags,
                         const uint16_t* buttons) {
        Header h{valid, c1, c2, {action, action, action, action}, flags, {0, 0, 0, 0}};
        if (buttons)
            for (int i = 0; i < 4; ++i) h.button[i] = buttons[i];
        return h;
    }

    explicit ListBuilder(CmdLists& lists) : l(lists) {
        l.dummy = addInert();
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
            for (int s = 0; s < kCmdListSize; ++s) normal[s] = l.dummy;
            for (int s = 0; s < 16; ++s) normal[s] = common[s];
            // Super arts (class 1, and slot 39 of character 14): a double quarter circle.
            for (int s = 20; s < cmd_class_end[c][1]; ++s)
                normal[s] = add(header(12, 0, 0, uint16_t(special_move_for(c, s - 20)), 3, kPunch), of(kQcf2));
            if (c == 14) normal[39] = add(header(12, 0, 0, uint16_t(special_move_for(c, 3)), 3, kPunch), of(kQcf2));
            // Further commands (class 2): down, neutral, down three times; then the button sequence.
            for (int s = 24; s < cmd_class_end[c][2]; ++s)
                normal[s] = add(header(12, 1, 0, uint16_t(s - 24), 3, kPunch),
                                s == 24 ? of(kDownDown3) : of(kSequence));
            // Character 0 holds its arts all at once (ground slots 20, 22 and 25 of its art row):
            // each has a command of its own.
            if (c == 0) {
                normal[22] = add(header(12, 0, 0, uint16_t(special_move_for(c, 2)), 3, kPunch), of(kQcb2));
                normal[25] = add(header(12, 0, 0, uint16_t(special_move_for(c, 5)), 3, kKick), of(kQcf2));
            }
            // Ground specials (class 3): action number i names the i-th l.used slot's own move.
            for (int s = 28; s < cmd_class_end[c][3]; ++s) {
                const int i = s - 28;
                const Motion motion = kGround[cmd_ground_motion(c, i)];
                const StepList m = motionSteps(motion);
                const bool mashing = motion == kMotionKickMash;
                const uint16_t* buttons = mashing || (i & 1) ? kKick : kPunch;
                normal[s] = add(
                    header(mashing ? 7 : 12, 0, 0, uint16_t(special_move_for(c, i)), mashing ? 5 : 3, buttons), m);
            }
            // Class 4: extra commands (the slot 39 super art of character 14 is set above).
            for (int s = 38; s < cmd_class_end[c][4]; ++s)
                if (!(c == 14 && s == 39))
                    normal[s] = add(header(12, 0, 0, uint16_t(16 + s - 38), 3, kKick), of(kBdd));
            // Air specials (class 6).
            for (int s = 46; s < cmd_class_end[c][6]; ++s) {
                const int i = s - 46;
                normal[s] = add(header(12, 0, 0, uint16_t(special_air_move_for(c)), 3, i & 1 ? kKick : kPunch),
                                motionSteps(kAir[(c + i) % 4]));
            }
            if (c == 18) {
                normal[46] = common[0];
                normal[49] = common[1];
            }

            for (int s = 0; s < kCmdListSize; ++s) alt[s] = normal[s];
            for (int8_t s : kAlt[c].motion) {
                if (s < 0) continue;
                const uint16_t* d = normal[s];
                Header h = header(d[0], d[1], d[2], d[3], d[7], d + 8);
                for (int k = 0; k < 4; ++k) h.action[k] = d[3 + k];
                alt[s] = add(h, of(kQcb2));
            }
            if (kAlt[c].kick >= 0) {
                const int s = kAlt[c].kick;
                const uint16_t* d = normal[s];
                Header h = header(d[0], d[1], d[2], d[3], d[7], kKick);
                for (int k = 0; k < 4; ++k) h.action[k] = d[3 + k];
                alt[s] = add(h, of(kQcf2));
            }
        }
    }
};

CmdLists& lists() {
    CmdLists& l = gs().cmd_lists;
    if (!l.dummy) (void)ListBuilder{l};
    return l;
}

}  // namespace

int cmd_ground_motion(int chr, int i) {
    if (chr < 0 || chr >= kCmdChars) chr = 0;
    return (chr * 5 + (i < 0 ? 0 : i) * 3) % kGroundCount;
}

const uint16_t* const* cmd_list(int chr, bool alt) {
    if (chr < 0 || chr >= kCmdChars) chr = 0;
    return lists().list[chr][alt ? 1 : 0];
}

const uint16_t* cmd_dummy_def() {
    return lists().dummy;
}

int cmd_def_words(const uint16_t* def) {
    if (def[kCmdHeaderWords] == 21) return kCmdHeaderWords + 2;
    int i = kCmdHeaderWords;
    while (def[i] != kCmdEndWord) i += 4;
    return i + 2;
}
