// libFuzzer target: the null-point loader over arbitrary bytes. A loaded set is read through and
// saved; the saved file loads again and saves the same bytes.
#include <cstddef>
#include <cstdint>

#include "engine/effect/effect_nulls.h"
#include "engine/effect/effect_resource_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    effect_fuzz::loadAndRoundTrip<rNulls>(data, size, [](const rNulls& nulls) {
        volatile uint32_t sum = 0;
        const uint8_t* records = nulls.getRecords();
        for (uint32_t i = 0; i < nulls.getRecordBytes(); ++i) sum = sum + records[i];
        (void)sum;
    });
    return 0;
}
