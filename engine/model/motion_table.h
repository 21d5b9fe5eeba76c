// Motions built in code: a motion clip of dense per-frame values (rotation tracks blend by
// nlerp, the others by lerp; a key per whole frame, the cursor walks them), a motion list
// resource that serves such clips, and a walk and a wave for the default figure built from
// plain sines. The playback tests use them, and the viewer's figure plays them until the data
// set carries the figure's motion list.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/framework/resource.h"
#include "engine/model/coord_unit.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"
#include "engine/model/motion_math.h"
#include "engine/model/motion_source.h"
#include "tools/datagen/figure_shape.h"

namespace motion_table {

struct TableTrack {
    MotionTrackInfo info;
    std::vector<JxVector4> values;  // one per frame
};

class TableClip : public MotionClip {
public:
    uint32_t frames = 2;
    int32_t loop = 0;
    uint32_t flags = 0;
    std::vector<TableTrack> tracks;
    std::vector<MotionSequenceRecord> records[4];
    MotionSequenceTrack sequence[4];
    std::vector<MotionKeyFrameTrack> keyTracks;
    std::vector<std::vector<MotionKeyFrameKey>> keys;
    // Counters for the benchmarks: models on job threads sample one clip at once, so they are
    // atomic (relaxed: only their totals matter).
    mutable std::atomic<uint64_t> keySteps{0};        // keys the cursors stepped over
    mutable std::atomic<uint32_t> mostStepsPerCall{0};  // the most keys one sampling call of a joint track stepped over

    TableTrack& add(uint8_t usage, uint8_t jointNo, std::vector<JxVector4> values, float weight = 1.0f,
                    uint8_t jointType = 2) {
        TableTrack t;
        t.info.mUsage = usage;
        t.info.mJointNo = jointNo;
        t.info.mWeight = weight;
        t.info.mJointType = jointType;
        t.values = std::move(values);
        tracks.push_back(std::move(t));
        return tracks.back();
    }
    // Sequence track i from (flags, duration) records.
    void setSequence(uint32_t i, std::vector<MotionSequenceRecord> r) {
        records[i] = std::move(r);
        sequence[i].mCount = int32_t(records[i].size());
        sequence[i].mpRecords = records[i].data();
    }
    void addKeyFrameTrack(uint32_t word, std::vector<MotionKeyFrameKey> k) {
        keys.push_back(std::move(k));
        keyWords.push_back(word);
        keyTracks.clear();
        for (size_t i = 0; i < keys.size(); ++i) {
            MotionKeyFrameTrack t;
            t.mWord = keyWords[i];
            t.mKeyCount = uint32_t(keys[i].size());
            t.mpKeys = keys[i].data();
            keyTracks.push_back(t);
        }
    }

    uint32_t getFrameCount() const override { return frames; }
    int32_t getLoopFrame() const override { return loop; }
    uint32_t getFlags() const override { return flags; }
    uint32_t getTrackCount() const override { return uint32_t(tracks.size()); }
    MotionTrackInfo getTrackInfo(uint32_t i) const override { return tracks[i].info; }
    void initCursor(MotionCursor& c, uint32_t i) const override {
        c.mpClip = this;
        c.mpTrack = &tracks[i];
        c.mKeyTime = 0.0f;
        c.mpKey = tracks[i].values.data();
        c.mWeight = tracks[i].info.mWeight;
    }
    JxVector4 sample(MotionCursor& c, float frame) const override {
        const auto& t = *static_cast<const TableTrack*>(c.mpTrack);
        const size_t last = t.values.size() - 1;
        const float f = std::max(0.0f, std::min(frame, float(last)));
        size_t k = size_t(c.mKeyTime);
        // A frame nearer the start than the current key restarts at the first key.
        if (float(k) > f && float(k) - f > f) k = 0;
        uint32_t steps = 0;
        while (k < last && float(k + 1) <= f) {
            ++k;
            ++steps;
        }
        while (k > 0 && float(k) > f) {
            --k;
            ++steps;
        }
        keySteps.fetch_add(steps, std::memory_order_relaxed);
        if (t.info.mUsage <= kMotionUseJointScale) {
            uint32_t most = mostStepsPerCall.load(std::memory_order_relaxed);
            while (steps > most && !mostStepsPerCall.compare_exchange_weak(most, steps, std::memory_order_relaxed)) {
            }
        }
        c.mKeyTime = float(k);
        c.mpKey = &t.values[k];
        const float u = f - float(k);
        const JxVector4& a = t.values[k];
        if (u == 0.0f || k == last) {
            if (t.info.mUsage == kMotionUseJointRotation || t.info.mUsage == kMotionUseRootRotation) {
                return motion_math::normalize(a);
            }
            return a;
        }
        const JxVector4& b = t.values[k + 1];
        if (t.info.mUsage == kMotionUseJointRotation || t.info.mUsage == kMotionUseRootRotation) {
            return motion_math::nlerp(a, b, u);
        }
        return {a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u, a.z + (b.z - a.z) * u, 0.0f};
    }
    const MotionSequenceTrack* getSequenceTrack(uint32_t i) const override {
        return i < 4 && sequence[i].mpRecords ? &sequence[i] : nullptr;
    }
    uint32_t getKeyFrameTrackCount() const override { return uint32_t(keyTracks.size()); }
    const MotionKeyFrameTrack* getKeyFrameTracks() const override {
        return keyTracks.empty() ? nullptr : keyTracks.data();
    }

private:
    std::vector<uint32_t> keyWords;
};

// A motion list resource of table clips (index = position in `clips`).
class TableList : public cResource, public MotionClipSource {
public:
    std::vector<std::unique_ptr<TableClip>> clips;
    TableClip& add() {
        clips.push_back(std::make_unique<TableClip>());
        return *clips.back();
    }
    const MotionClip* getClip(uint32_t index) const override {
        return index < clips.size() ? clips[index].get() : nullptr;
    }
};

// The joint's local rotation turned by `angle` about an axis (0 x, 1 y, 2 z) of its own frame
// ahead of its rest rotation (row vectors: turn x rest), as a quaternion with w >= 0.
inline JxVector4 turnThenRest(const rModel& model, uint32_t joint, uint32_t axis, float angle) {
    JxVector3 e = {0.0f, 0.0f, 0.0f, 0.0f};
    (&e.x)[axis] = angle;
    const JxMatrix44 turn = coord_math::eulerMatrix(e, uCoord::kOrderXYZ);
    const JxMatrix44& rest = model.getLocalBindMatrix(joint);
    JxMatrix44 m = JxMatrix44::identity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m.m[i][j] = turn.m[i][0] * rest.m[0][j] + turn.m[i][1] * rest.m[1][j] + turn.m[i][2] * rest.m[2][j];
        }
    }
    JxVector4 q = coord_math::matrixQuaternion(m);
    if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
    return q;
}

constexpr float kWalkStride = 60.0f;  // root gain of one walk loop (cm along +z)
constexpr uint32_t kWalkFrames = 31;  // frames 0-30, loop frame 0

// The figure's looping walk: legs and arms swing in opposite phase, the knees bend, the hips
// bob; the root moves kWalkStride along +z per loop. Sequence track 0 marks foot contact
// (0x1 left for frames 0-14, 0x2 right for 15-29); a float key-frame channel rises 0 to 1.
inline void buildWalk(TableClip& clip, const rModel& model, const uint8_t* jointNoTable) {
    using namespace datagen::figure;
    clip.frames = kWalkFrames;
    clip.loop = 0;
    const uint32_t n = kWalkFrames;
    auto phase = [&](uint32_t f) { return 2.0f * 3.14159265f * float(f) / float(n - 1); };
    auto rot = [&](uint8_t no, uint32_t axis, float amp, float shift, float bias = 0.0f) {
        const uint32_t j = jointNoTable[no];
        std::vector<JxVector4> v;
        for (uint32_t f = 0; f < n; ++f) v.push_back(turnThenRest(model, j, axis, bias + amp * std::sin(phase(f) + shift)));
        clip.add(kMotionUseJointRotation, no, std::move(v));
    };
    rot(30, 0, 0.45f, 0.0f);               // thigh_l
    rot(40, 0, 0.45f, 3.14159265f);        // thigh_r
    rot(31, 0, 0.35f, 1.2f, 0.35f);        // shin_l bends behind
    rot(41, 0, 0.35f, 1.2f + 3.14159265f, 0.35f);
    rot(11, 0, 0.35f, 3.14159265f);        // upperarm_l against the left leg
    rot(21, 0, 0.35f, 0.0f);
    rot(12, 1, 0.2f, 0.0f, -0.2f);         // forearms
    rot(22, 1, 0.2f, 3.14159265f, 0.2f);
    // The spine nods twice a loop (a turn about x: the figure's centre joints have no mirror
    // partner, so they stay as they are in a mirrored walk).
    rot(1, 0, 0.04f, 0.0f, 0.04f);
    {
        std::vector<JxVector4> v;
        const uint32_t hips = jointNoTable[0];
        const float* o = model.getJointInfo(hips).mOffset;
        for (uint32_t f = 0; f < n; ++f) v.push_back({o[0], o[1] + 2.0f * std::cos(2.0f * phase(f)), o[2], 0.0f});
        clip.add(kMotionUseJointTranslation, 0, std::move(v));
    }
    {
        std::vector<JxVector4> v;
        for (uint32_t f = 0; f < n; ++f) v.push_back({0.0f, 0.0f, kWalkStride * float(f) / float(n - 1), 0.0f});
        clip.add(kMotionUseRootTranslation, 0, std::move(v));
    }
    clip.setSequence(0, {{0x1, 15}, {0x2, 15}, {0x0, 1}});
    MotionKeyFrameKey a{(0u << 8) | 1u, 0, 0.0f, 0.0f};
    MotionKeyFrameKey b{(30u << 8) | 1u, 0x3f800000u, 0.0f, 0.0f};
    clip.addKeyFrameTrack(1u | (7u << 8), {a, b});
}

// The figure's wave: the right arm raised and the forearm waving, an additive layer (turns
// relative to identity), not looping, 41 frames.
inline void buildWave(TableClip& clip) {
    clip.frames = 41;
    clip.loop = -1;
    auto axisTurn = [](uint32_t axis, float a) {
        JxVector4 q = {0.0f, 0.0f, 0.0f, std::cos(a * 0.5f)};
        (&q.x)[axis] = std::sin(a * 0.5f);
        return q;
    };
    std::vector<JxVector4> up, wave;
    for (uint32_t f = 0; f < clip.frames; ++f) {
        const float t = float(f) / float(clip.frames - 1);
        const float lift = std::min(1.0f, t * 4.0f) * std::min(1.0f, (1.0f - t) * 4.0f);
        up.push_back(axisTurn(2, -1.9f * lift));
        wave.push_back(axisTurn(2, lift * 0.6f * std::sin(t * 6.0f * 3.14159265f)));
    }
    clip.add(kMotionUseJointRotation, 21, std::move(up));
    clip.add(kMotionUseJointRotation, 22, std::move(wave));
}

}  // namespace motion_table
