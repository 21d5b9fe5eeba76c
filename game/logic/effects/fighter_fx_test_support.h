// Test support for the effects bound to the fighters: the effect harness with both player records
// cleared to bare players (kind, side, opponent), the fight unfrozen, and the shared palette rows
// and random index the effects change put back afterwards.
#pragma once

#include <cstring>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/random_stream.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/runtime/palette.h"

namespace effect_test {

class FighterFxTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        std::memcpy(mPalettes, pal_ram_b, sizeof mPalettes);
        mRandom = random_index_64;
        play_stop = 0;
        ko_slow_skip = 0;
        for (PlayerWork& p : player_work) p = PlayerWork{};
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = player_work[s];
            p.kind = kKindPlayer;
            p.number = int16_t(s);
            p.target = &player_work[s ^ 1];
        }
    }
    void TearDown() override {
        effect_free_all();
        for (PlayerWork& p : player_work) p = PlayerWork{};
        std::memcpy(pal_ram_b, mPalettes, sizeof mPalettes);  // later screens draw with the real rows
        random_index_64 = mRandom;
        EffectTest::TearDown();
    }

    uint16_t mPalettes[kPalRowsB][64];
    uint16_t mRandom = 0;
};

}  // namespace effect_test
