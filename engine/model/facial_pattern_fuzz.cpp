// libFuzzer target: a facial pattern file of arbitrary bytes. rFacialPattern::load either fails
// and keeps nothing, or succeeds with every entry and every value inside the block it keeps; a
// loaded pattern plays on a chain model with a fixed animation of five pattern tracks for 120
// frames at changing speeds and frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/model/facial_fuzz_support.h"

namespace {

#define facialPatternCheck(condition) \
    ((condition) ? (void)0 : facial_fuzz::failed("facial_pattern_fuzz", __LINE__))

void checkEntries(const rFacialPattern& p) {
    const uint8_t* begin = p.getData();
    const uint8_t* end = begin + p.getDataSize();
    for (uint32_t i = 0; i < p.getEntryNum(); ++i) {
        const rFacialPattern::Entry* e = p.getEntry(i);
        facialPatternCheck(e != nullptr);
        facialPatternCheck(reinterpret_cast<const uint8_t*>(e + 1) <= end);
        facialPatternCheck(e->mComponent <= rFacialPattern::kScale && e->mValueNum > 0);
        for (uint32_t k : {0u, e->mValueNum - 1}) {
            const float* v = p.getValue(*e, k);
            facialPatternCheck(v != nullptr);
            const uint8_t* first = reinterpret_cast<const uint8_t*>(v);
            facialPatternCheck(first >= begin && first + 4 * e->floatsPerValue() <= end);
        }
        facialPatternCheck(p.getValue(*e, e->mValueNum) == nullptr);
    }
    facialPatternCheck(p.getEntry(p.getEntryNum()) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    rFacialPattern* p = facial_fuzz::loadFrom<rFacialPattern>(bytes);
    if (!p) {
        rFacialPattern empty;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        facialPatternCheck(!empty.load(&stream));
        facialPatternCheck(empty.getData() == nullptr && empty.getEntryNum() == 0);
        return 0;
    }
    checkEntries(*p);
    static rFacialAnimation* animation = facial_fuzz::loadFrom<rFacialAnimation>(facial_fuzz::rampAnimationFile());
    facialPatternCheck(animation != nullptr);
    facial_fuzz::play("facial_pattern_fuzz", animation, p, 120, uint32_t(size));
    p->release();
    return 0;
}
