// Test support: scripted fighting through pad words: the ground motion of a character's
// projectile special and one round of it as switch words (motion, press, rest).
#pragma once

#include <cstdint>
#include <vector>

#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"

namespace fight_script {

inline constexpr uint16_t kFightLP = 0x0010;  // switch word: button 1, a light punch by default
inline constexpr uint16_t kFightRight = 0x0008, kFightLeft = 0x0004;

// The ground motion of character ch's projectile special, -1 when it has none (motions through
// an up lever leave the ground).
inline int projectileMotion(int ch) {
    for (uint32_t i = 0; i < datagen::fighterSpecialCount(uint32_t(ch)); ++i) {
        const int motion = cmd_ground_motion(ch, int(i));
        if (datagen::fighterSpecialPose(uint32_t(ch), i) == datagen::kPoseFireball && motion != 7 &&
            motion != 9 && motion != 15)
            return motion;
    }
    return -1;
}

// The switch words of one round of a projectile special with `motion` by the side facing
// right: the motion, the press, then a rest while the move plays.
inline std::vector<uint16_t> projectileCycle(int motion) {
    std::vector<uint16_t> words;
    if (motion < 0) return words;
    words.assign(4, 0);
    for (const fighter_test::CmdPress& p : fighter_test::cmdMotionInput(motion))
        for (int f = 0; f < p.frames; ++f)
            words.push_back(uint16_t(fighter_test::cmdPadWord(p.lever, true) | p.buttons));
    words.push_back(kFightLP);
    words.push_back(kFightLP);
    words.insert(words.end(), 110, 0);
    return words;
}

}  // namespace fight_script
