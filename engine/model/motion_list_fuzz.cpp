// libFuzzer target: a motion-list file of arbitrary bytes. rMotionList::load either fails and
// holds nothing, or succeeds with motions whose every record lies inside the block: each track
// samples at every frame of its motion (forward, backward and at random frames, through a kept
// cursor), each sequence track and channel is read over the motion's frames. A loaded list is
// then bound to a model unit of the default figure, which plays random motions of it in random
// slots with random start frames, speeds, blends and attributes over 120 updates.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/key_frame_channel.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_list.h"
#include "tools/datagen/model_data.h"

namespace {

void motionFuzzFailed(int line) {
    std::fprintf(stderr, "motion_list_fuzz: check at line %d failed\n", line);
    std::abort();
}
#define motionFuzzCheck(condition) ((condition) ? (void)0 : motionFuzzFailed(__LINE__))

// Bytes of the input taken one by one, zeros when they run out.
class MotionFuzzBytes {
public:
    MotionFuzzBytes(const uint8_t* data, size_t size) : mpData(data), mSize(size) {}
    uint32_t byte() { return mAt < mSize ? mpData[mAt++] : 0u; }
    uint32_t word() { return byte() | (byte() << 8) | (byte() << 16) | (byte() << 24); }

private:
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
};

void walkLoadedList(const rMotionList& list, MotionFuzzBytes& pick) {
    const uint32_t count = list.getMotionNum();
    for (uint32_t i = 0; i <= count; ++i) {
        const rMotionList::MotionData* m = list.getMotion(i);
        motionFuzzCheck((list.getClip(i) != nullptr) == (m != nullptr));
        if (!m) continue;
        const float last = m->mFrameNum > 0 ? float(m->mFrameNum - 1) : 0.0f;
        const MotionTrack* tracks = list.getTracks(*m);
        for (uint32_t t = 0; t < m->mTrackNum && t < 64; ++t) {
            MotionTrackCursor cursor;
            list.initCursor(&cursor, &tracks[t]);
            const uint32_t steps = m->mFrameNum < 256 ? m->mFrameNum : 256;
            for (uint32_t f = 0; f < steps; ++f) (void)sampleMotionTrack(&cursor, float(f) * 0.75f < last ? float(f) * 0.75f : last);
            for (uint32_t f = steps; f-- > 0;) (void)sampleMotionTrack(&cursor, float(f) < last ? float(f) : last);
            for (int k = 0; k < 8; ++k) (void)sampleMotionTrack(&cursor, last * float(pick.byte()) / 255.0f);
        }
        for (uint32_t q = 0; q < rMotionList::kSequenceTrackNum; ++q)
            (void)getSequenceBits(list, list.getSequenceTrack(*m, q), 0, keyFrameTruncate(last));
        const KeyFrameTrack* channels = list.getKeyFrameTracks(*m);
        for (uint32_t c = 0; c < m->getKeyFrameTrackNum(); ++c) {
            uint32_t index = 0;
            for (int k = 0; k < 8; ++k)
                (void)evaluateKeyFrameTrack(channels[c], list.getKeyFrameKeys(channels[c]), &index, last * float(pick.byte()) / 255.0f);
        }
    }
}

rModel* figureModel() {
    static rModel* model = [] {
        std::vector<uint8_t> bytes = datagen::buildModelFile(datagen::figureModelFile(false));
        auto* m = new rModel;
        JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
        if (!m->load(&stream)) std::abort();
        return m;
    }();
    return model;
}

void playOnFigure(rMotionList* list, MotionFuzzBytes& pick) {
    uModel unit;
    unit.setState(cUnit::kStateActive);
    unit.setModelResource(figureModel());
    unit.setMotionList(pick.byte() & 15, list);
    unit.setBlendNum(1 + pick.byte() % 8);
    unit.mDeltaTime = 1.0f;
    const uint32_t count = list->getMotionNum() ? list->getMotionNum() : 1;
    for (int u = 0; u < 120; ++u) {
        const uint32_t what = pick.byte();
        if (what < 48) {
            const int32_t slot = int32_t(pick.byte() % 9);  // 8 is refused
            const uint32_t motionNo = (pick.byte() % 16) << 8 | (pick.byte() % count);
            const float inter = float(pick.byte() % 12);
            const float start = float(int32_t(pick.byte()) - 16);
            const float speed = float(int32_t(pick.byte()) - 96) / 32.0f;
            const uint32_t attr = pick.word() & 0x3FFFFF;
            (void)unit.setMotion(slot, motionNo, inter, start, speed, attr);
        } else if (what < 56) {
            unit.getMotion(pick.byte() % 8).mBlend = float(pick.byte()) / 128.0f;
        } else if (what < 60) {
            unit.mDeltaTime = float(pick.byte()) / 64.0f;
        }
        unit.move();
        // A slot plays a motion of the list or none.
        for (uint32_t s = 0; s < uModel::kSlotCount; ++s) {
            const uint32_t no = unit.getMotion(s).mMotionNo;
            motionFuzzCheck(no == 0xffff || (no & 0xff) < list->getMotionNum());
        }
    }
    for (uint32_t i = 0; i < uModel::kMotionListCount; ++i) unit.setMotionList(i, nullptr);
    unit.setModelResource(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 10)) return 0;
    static sResource* manager = new sResource;  // so the unit's references count
    (void)manager;
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* list = new rMotionList;
    if (list->load(&stream)) {
        motionFuzzCheck(list->getBlock() != nullptr && list->getBlockSize() == size);
        MotionFuzzBytes pick(data, size);
        walkLoadedList(*list, pick);
        playOnFigure(list, pick);
    } else {
        // Nothing is held after a failed load.
        motionFuzzCheck(list->getBlock() == nullptr && list->getMotionNum() == 0 && list->getMotion(0) == nullptr &&
                        list->getClip(0) == nullptr);
    }
    list->release();
    return 0;
}
