// libFuzzer target: a facial animation file of arbitrary bytes. rFacialAnimation::load either
// fails and keeps nothing (header zero, no tracks), or succeeds with every track's keys
// readable; a loaded animation saves back to the bytes it was read from (as far as they were
// read), loads again to the same header and keys, and plays on a chain model with a fixed
// pattern for 120 frames at changing speeds and frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/model/facial_fuzz_support.h"

namespace {

#define facialAnimationCheck(condition) \
    ((condition) ? (void)0 : facial_fuzz::failed("facial_animation_fuzz", __LINE__))

void checkTracks(const rFacialAnimation& a) {
    for (uint32_t t = 0; t < a.getTrackNum(); ++t) {
        const rFacialAnimation::Track* track = a.getTrack(t);
        facialAnimationCheck(track != nullptr);
        if (track->mKeyNum) facialAnimationCheck(a.getKey(t, track->mKeyNum - 1) != nullptr);
        facialAnimationCheck(a.getKey(t, track->mKeyNum) == nullptr);
        volatile float v = a.sample(t, 3.5f, a.findKey(t, 3.5f, 0));
        (void)v;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    rFacialAnimation* a = facial_fuzz::loadFrom<rFacialAnimation>(bytes);
    if (!a) {
        rFacialAnimation empty;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        facialAnimationCheck(!empty.load(&stream));
        facialAnimationCheck(empty.getTrackNum() == 0 && empty.getFrameNum() == 0 && empty.getTrack(0) == nullptr);
        return 0;
    }
    checkTracks(*a);
    JxMemoryStream out(64, 6, nullptr);
    facialAnimationCheck(a->save(&out));
    const uint32_t written = out.tell();
    facialAnimationCheck(written <= size);
    facialAnimationCheck(std::memcmp(out.getBuffer(), data, written) == 0);
    std::vector<uint8_t> saved(out.getBuffer(), out.getBuffer() + written);
    rFacialAnimation* b = facial_fuzz::loadFrom<rFacialAnimation>(saved);
    facialAnimationCheck(b != nullptr);
    facialAnimationCheck(std::memcmp(&a->getHeader(), &b->getHeader(), rFacialAnimation::kHeaderBytes) == 0);
    for (uint32_t t = 0; t < a->getTrackNum(); ++t) {
        const rFacialAnimation::Track* x = a->getTrack(t);
        const rFacialAnimation::Track* y = b->getTrack(t);
        facialAnimationCheck(x->mKeyNum == y->mKeyNum);
        facialAnimationCheck(std::memcmp(&x->mDefaultValue, &y->mDefaultValue, 4) == 0);
        if (x->mKeyNum) facialAnimationCheck(std::memcmp(x->mpKey, y->mpKey, 36 * size_t(x->mKeyNum)) == 0);
    }
    b->release();
    static rFacialPattern* pattern = facial_fuzz::loadFrom<rFacialPattern>(facial_fuzz::mixedPatternFile());
    facialAnimationCheck(pattern != nullptr);
    facial_fuzz::play("facial_animation_fuzz", a, pattern, 120, uint32_t(size));
    a->release();
    return 0;
}
