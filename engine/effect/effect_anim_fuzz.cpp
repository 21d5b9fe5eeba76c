// libFuzzer target: the effect animation loader over arbitrary bytes. A loaded animation is read
// through its entries and pattern records (only inside the data block) and saved; the saved file
// loads again and saves the same bytes.
#include <cstddef>
#include <cstdint>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    effect_fuzz::loadAndRoundTrip<rEffectAnim>(data, size, [](const rEffectAnim& anim) {
        volatile uint32_t sum = 0;
        for (uint32_t e = 0; e < 64; ++e) {
            const rEffectAnim::AnimEntry* entry = anim.getEntry(e);
            if (!entry) break;
            for (uint32_t f = 0; f < entry->frameCount && f < 256; ++f)
                if (const rEffectAnim::PatternRecord* p = anim.getPattern(e, f)) sum = sum + p->w + p->h;
        }
        (void)sum;
    });
    return 0;
}
