// The reach of the normal attacks by button group, in pixels from the fighter's x: the
// standing attack's first, the crouching attack's second. Every character has the same pairs;
// the generator writes the standing and crouching reach into the attack scripts' move-range
// byte (8 pixels a unit).
#pragma once

#include <cstdint>

// Button groups in the order of the pair table.
enum AttackReachGroup : uint8_t {
    kReachHeavyPunch,
    kReachHeavyKick,
    kReachMediumPunch,
    kReachMediumKick,
    kReachLightPunch,
    kReachLightKick,
    kReachGroups
};

inline constexpr uint16_t kAttackReachPairs[kReachGroups][2] = {
    {80, 72}, {96, 88}, {64, 56}, {80, 72}, {48, 40}, {56, 64},
};

// The group of a punch (0) or kick (1) normal attack of strength 0-2.
inline constexpr uint8_t attack_reach_group(uint32_t kick, uint32_t strength) {
    constexpr uint8_t kGroup[2][3] = {{kReachLightPunch, kReachMediumPunch, kReachHeavyPunch},
                                      {kReachLightKick, kReachMediumKick, kReachHeavyKick}};
    return kGroup[kick & 1][strength < 3 ? strength : 2];
}

// The reach of the attack of a button word for a character: of the groups the word holds (tried
// light kick, light punch, medium kick, medium punch, heavy kick, heavy punch, the last match
// winning) the pair's first value's low 11 bits when nonzero, else the second's; 0 without an
// attack button.
inline uint16_t attack_reach(int32_t, uint16_t buttons) {
    constexpr struct {
        uint16_t bit;
        uint8_t group;
    } kTried[6] = {{0x100, kReachLightKick},  {0x10, kReachLightPunch},  {0x200, kReachMediumKick},
                   {0x20, kReachMediumPunch}, {0x400, kReachHeavyKick}, {0x40, kReachHeavyPunch}};
    int group = -1;
    for (const auto& t : kTried)
        if (buttons & t.bit) group = t.group;
    if (group < 0) return 0;
    const uint16_t first = kAttackReachPairs[group][0] & 0x7ff;
    return first ? first : uint16_t(kAttackReachPairs[group][1] & 0x7ff);
}
