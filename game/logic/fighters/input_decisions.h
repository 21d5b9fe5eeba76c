// Input decisions: before the category routine of a fight frame, the current action's decision
// routine tries the triggers of its chain in order (super arts, special moves, throws, attacks,
// cancels, turns, dashes, jumps, crouching, guarding, walking) and the first that fires starts the
// next action; animation end events (64, 255) return the fighter to standing or crouching.
// The triggers themselves are entries of `decision_fn`, filled by the action code; an empty entry
// never fires. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlayerWork;

// Trigger and helper entries the decision chains call. Each returns nonzero when it started
// something (for `RevivalOk`, `GuardAllowed` and `WalkStop`: when the condition holds).
enum class Decide : uint8_t {
    KoFall,        // K: knocked-out fall
    PlatformFall,  // P
    SuperA,        // S, first of three; the argument 0x100 admits only slots with the extra bit
    SuperB,
    SuperAll,
    Special,  // M
    HpHk,     // H
    Throw,    // T
    Pair,     // R
    Normal,   // N
    Turn,     // U
    Dash,     // D
    Jump,     // J
    Crouch,   // c
    StandUp,  // s
    Guard,    // G
    Walk,     // W
    WalkStop,
    PlatformDrop,
    WallJump,
    AirJump,
    HighJump,
    ChainCancel,
    ChainAttack,
    SuperSpecial,    // the revival super art
    RevivalOk,
    JumpChoose,      // chooses the jump when the jump start ends
    HighJumpChoose,
    GuardAllowed,
    GuardPoseSet,
    CpuReset,
    ScratchClear,
    Count
};

using DecisionFn = int (*)(PlayerWork& pw, int arg);

void input_decisions(PlayerWork& pw);
int cancel_check(PlayerWork& pw);
void to_landing(PlayerWork& pw);
void to_stand(PlayerWork& pw);
void to_stand_recover(PlayerWork& pw);
void to_crouch(PlayerWork& pw);
void to_crouch_recover(PlayerWork& pw);
void pose_end_check(PlayerWork& pw);
void guard_keep(PlayerWork& pw);
void guard_pose_set(PlayerWork& pw);
int guard_allowed(PlayerWork& pw);
// The decision at the end of an attack or free action, by animation event and move class.
void attack_end_decision(PlayerWork& pw);
