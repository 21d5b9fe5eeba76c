#include "game/logic/cpu/cpu_tactics.h"

#include "game/logic/cpu/cpu_primitives.h"
#include "game/logic/cpu/cpu_view.h"

namespace {

// Highest tactic number of family A, B, C and the state-4 family by character.
const uint8_t kTacticLimit[20][4] = {
    {67, 157, 10, 3},  {69, 175, 9, 3},   {74, 132, 10, 3}, {71, 135, 10, 3}, {67, 141, 11, 3},
    {66, 101, 10, 3},  {63, 146, 10, 3},  {75, 213, 11, 3}, {70, 213, 10, 3}, {100, 131, 10, 3},
    {69, 137, 10, 3},  {89, 254, 13, 3},  {85, 230, 10, 3}, {80, 163, 11, 3}, {150, 252, 12, 3},
    {68, 163, 13, 3},  {69, 166, 13, 3},  {82, 181, 13, 3}, {108, 203, 13, 3}, {78, 175, 13, 3},
};
const int16_t kReplacement[4] = {0, 1, 0, 2};

// The fixture tactics: a small set per family, written on the step, wait, walk, guard, switch
// and attack primitives, that runs whole fights until the characters' own tactic tables come.
const uint8_t kFixtureCount[4] = {9, 5, 2, 4};

// Family-A fixture numbers by distance class and a random 0-15: close in, tactics that press;
// far, tactics that walk in first.
const uint8_t kFixtureA[4][16] = {
    {8, 8, 8, 8, 1, 1, 3, 3, 4, 6, 0, 5, 7, 8, 1, 3},
    {1, 2, 2, 3, 3, 6, 6, 6, 4, 0, 7, 7, 2, 1, 5, 6},
    {2, 2, 2, 6, 6, 6, 1, 1, 3, 0, 7, 7, 5, 2, 6, 1},
    {2, 2, 6, 6, 6, 1, 1, 3, 3, 0, 0, 7, 2, 6, 1, 2},
};

void end(PlayerWork* pw) {
    cpu_tactic_end(pw);
}

// Fixture A0, the pause: release the lever, wait watching, end.
void fixturePause(PlayerWork* pw, uint8_t t) {
    switch (t) {
        case 0: cpu_clear_lever_next(pw); return;
        case 1: cpu_wait_kept(pw, 0); return;
        default: end(pw); return;
    }
}

void fixtureA(PlayerWork* pw, int n, uint8_t t) {
    switch (n) {
        case 0: fixturePause(pw, t); return;
        case 1:  // walk in close, stop, two light punches
            switch (t) {
                case 0: cpu_walk(pw, 36, 2); return;
                case 1: cpu_wait(pw, 4); return;
                case 2: cpu_attack(pw, 8, 0x10); return;
                case 3: cpu_wait(pw, 8); return;
                case 4: cpu_attack(pw, 8, 0x10); return;
                case 5: cpu_wait(pw, 12); return;
                default: end(pw); return;
            }
        case 2:  // walk in to kicking range, heavy kick
            switch (t) {
                case 0: cpu_walk(pw, 60, 2); return;
                case 1: cpu_attack(pw, 8, 0x400); return;
                case 2: cpu_wait(pw, 24); return;
                default: end(pw); return;
            }
        case 3:  // walk in, crouching medium kick
            switch (t) {
                case 0: cpu_walk(pw, 44, 2); return;
                case 1: cpu_set_lever_next(pw, -1, 0x2); return;
                case 2: cpu_attack(pw, 8, 0x202); return;
                case 3: cpu_wait(pw, 20); return;
                case 4: cpu_clear_lever_next(pw); return;
                default: end(pw); return;
            }
        case 4:  // crouching guard, held a while
            switch (t) {
                case 0: cpu_guard(pw, 2, 0); return;
                case 1: cpu_wait(pw, 20); return;
                case 2: cpu_clear_lever_next(pw); return;
                default: end(pw); return;
            }
        case 5:  // walk away, wait
            switch (t) {
                case 0: cpu_walk(pw, 150, 3); return;
                case 1: cpu_wait(pw, 0); return;
                default: end(pw); return;
            }
        case 6:  // walk forward a while, heavy punch
            switch (t) {
                case 0: cpu_walk_frames(pw, 0, 20, 0); return;
                case 1: cpu_attack(pw, 8, 0x40); return;
                case 2: cpu_wait(pw, 20); return;
                default: end(pw); return;
            }
        case 7:  // on to family B by distance
            switch (t) {
                case 0: cpu_switch_by_distance(pw, 6, 2, 3, 4, 4); return;
                default: end(pw); return;
            }
        case 8:  // close in: medium punch, medium kick where the fighter stands
            switch (t) {
                case 0: cpu_attack(pw, 8, 0x20); return;
                case 1: cpu_wait(pw, 18); return;
                case 2: cpu_attack(pw, 8, 0x200); return;
                case 3: cpu_wait(pw, 18); return;
                default: end(pw); return;
            }
        default: end(pw); return;
    }
}

void fixtureB(PlayerWork* pw, int n, uint8_t t) {
    switch (n) {
        case 0:  // the chain tactic: presses what the chain left
            switch (t) {
                case 0: cpu_attack(pw, 13, uint16_t(cpu_view::work(pw).chain_input)); return;
                default: end(pw); return;
            }
        case 1: fixturePause(pw, t); return;
        case 2:  // crouching medium kick
            switch (t) {
                case 0: cpu_attack(pw, 8, 0x202); return;
                case 1: cpu_wait(pw, 16); return;
                default: end(pw); return;
            }
        case 3:  // one of four family-A fixtures
            switch (t) {
                case 0: cpu_switch_random(pw, 2, 1, 2, 3, 6, 0); return;
                default: end(pw); return;
            }
        case 4:  // step back, wait by distance
            switch (t) {
                case 0: cpu_walk_frames(pw, 1, 24, 0); return;
                case 1: cpu_wait_by_distance(pw, 10, 10, 20, 30); return;
                default: end(pw); return;
            }
        default: end(pw); return;
    }
}

void fixtureC(PlayerWork* pw, int n, uint8_t t) {
    switch (n) {
        case 1:  // guard until the attack is over
            switch (t) {
                case 0: cpu_guard_until_clear(pw, 2, 1); return;
                default: end(pw); return;
            }
        default: end(pw); return;  // tactic 0 ends at once
    }
}

// The state-4 tactic, one routine for every character: light punch, medium punch, medium kick
// in turn (0, 2); medium punch, then the character's command 28 with a light button (1, 3).
void tactic4(PlayerWork* pw, int n, uint8_t t) {
    if (n == 0 || n == 2) {
        switch (t) {
            case 0: cpu_attack(pw, 8, 0x10); return;
            case 1: cpu_attack(pw, 8, 0x20); return;
            case 2: cpu_attack(pw, 8, 0x200); return;
            default: end(pw); return;
        }
    }
    switch (t) {
        case 0: cpu_attack(pw, 8, 0x20); return;
        case 1: cpu_command(pw, 8, 28, 0x8, 0xffff); return;
        default: end(pw); return;
    }
}

}  // namespace

uint8_t cpu_tactic_limit(int character, CpuFamily family) {
    const int c = character >= 0 && character < 20 ? character : 0;
    return kTacticLimit[c][family & 3];
}

int16_t cpu_tactic_replacement(CpuFamily family) {
    return kReplacement[family & 3];
}

int cpu_fixture_count(CpuFamily family) {
    return kFixtureCount[family & 3];
}

void cpu_tactic_dispatch(PlayerWork* pw, CpuFamily family) {
    CpuWork& c = cpu_view::work(pw);
    if (uint16_t(c.tactic_no) > cpu_tactic_limit(pw->char_id, family))
        c.tactic_no = cpu_tactic_replacement(family);
    int n = c.tactic_no;
    if (n >= cpu_fixture_count(family)) n = cpu_tactic_replacement(family);
    const uint8_t t = c.cpu_step[0];
    switch (family) {
        case kCpuFamilyA: fixtureA(pw, n, t); return;
        case kCpuFamilyB: fixtureB(pw, n, t); return;
        case kCpuFamilyC: fixtureC(pw, n, t); return;
        case kCpuFamily4: tactic4(pw, n, t); return;
    }
}

int16_t cpu_tactic_a_pick(int, int dist_class, int, int random) {
    return kFixtureA[dist_class & 3][random & 15];
}

int16_t cpu_tactic_a_art_pick(int dist_class, int, int, int random) {
    return kFixtureA[dist_class & 3][random & 15];
}
