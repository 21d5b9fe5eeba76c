// libFuzzer target: effect lists from arbitrary bytes, resolved on a resource manager
// that answers nothing, then played by an effect with recording generators: set-up, three
// frames of the three move phases, a draw, a restart and teardown. A loaded list also saves and
// loads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "engine/effect/effect_list.h"
#include "engine/effect/effect_resource_fuzz_support.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_test_support.h"
#include "engine/effect/effect_unit_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static effecttest::StubResources* resources = new effecttest::StubResources();
    static sEffect* effects = new sEffect();
    // The stub records every request: each input starts with an empty log, or it grows for the
    // whole run.
    resources->clearRequests();
    (void)effects;
    effect_fuzz::loadAndRoundTrip<rEffectList>(data, size, [](rEffectList& list) {
        effecttest::CallLog log;
        effecttest::StubEffect<> effect(&log);
        effect.setState(cUnit::kStateActive);
        effect.mLoopFrame = 2;
        effect.startAt(&list, ~0u, ~0u, {0, 0, 0, 1}, {0, 0, 0, 0}, 0);
        for (int f = 0; f < 3; ++f) effecttest::runFrame(&effect);
        effect.draw(nullptr);
        effect.restart();
        effecttest::runFrame(&effect);
        effect.clear();
        for (uEffect* child : effect.children) delete child;
    });
    return 0;
}
