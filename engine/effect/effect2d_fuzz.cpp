// libFuzzer target: 2D effects from arbitrary bytes, played through set-up, 300 steps, a
// restart and a finish, and drawn after every step; a loaded effect also saves and loads back
// to the same bytes.
#include <cstddef>
#include <cstdint>

#include "engine/effect/effect2d_fuzz_support.h"
#include "engine/effect/effect2d_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static effect2dtest::World* world = new effect2dtest::World();
    static effect2dtest::RecordingBatch* batch = new effect2dtest::RecordingBatch();
    (void)world;
    effect2dtest::runEffect2DInput(data, size, [](uEffect2D& unit) {
        batch->draw(unit);
        if (!effect2dtest::particlesFinite(unit)) __builtin_trap();
    });
    return 0;
}
