// Test support for the effects bound to the fighters: the effect harness with both player records
// cleared to bare players (kind, side, opponent), the fight unfrozen, and the shared palette rows
// and random index the effects change put back afterwards; helpers that run a layer until an
// effect ends or a condition holds, and that choose the next random draw.
#pragma once

#include <cstring>

#include "game/logic/effects/effect_test_support.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/state/game_state.h"

namespace effect_test {

class FighterFxTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        std::memcpy(mPalettes, gs().pal_ram_b, sizeof mPalettes);
        mRandom = gs().random_index_64;
        gs().play_stop = 0;
        gs().ko_slow_skip = 0;
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.kind = kKindPlayer;
            p.number = int16_t(s);
            p.target = &gs().player_work[s ^ 1];
        }
    }
    void TearDown() override {
        effect_free_all();
        for (PlayerWork& p : gs().player_work) p = PlayerWork{};
        std::memcpy(gs().pal_ram_b, mPalettes,
                    sizeof mPalettes);  // later screens draw with the real rows
        gs().random_index_64 = mRandom;
        EffectTest::TearDown();
    }

    // The oldest record of effect `number` in `layer`, or null.
    static ObjWork* first(int16_t layer, int16_t number) {
        const auto r = records(layer, number);
        return r.empty() ? nullptr : r[0];
    }
    // Runs `layer` until `done` holds; the frames it took (limit + 1 when it never does).
    template <typename F>
    int framesUntil(int16_t layer, int limit, F done) {
        for (int n = 1; n <= limit; ++n) {
            step(layer);
            if (done()) return n;
        }
        return limit + 1;
    }
    // Runs `layer` until effect `number` is gone from it.
    int framesToEnd(int16_t layer, int16_t number, int limit) {
        return framesUntil(layer, limit, [layer, number] { return first(layer, number) == nullptr; });
    }
    // Makes the next `random_64` draw give `value` (0-15).
    static void nextRandom(uint8_t value) {
        for (uint16_t i = 0; i < 64; ++i)
            if (random_table_64[i] == value) {
                gs().random_index_64 = uint16_t((i + 63) & 63);
                return;
            }
        FAIL() << "no entry " << int(value);
    }
    static int16_t px(int32_t v) { return int16_t(v >> 16); }

    uint16_t mPalettes[kPalRowsB][64];
    uint16_t mRandom = 0;
};

}  // namespace effect_test
