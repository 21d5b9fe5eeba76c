// What the facial fuzz targets share: a check that aborts, a joints-only model file of eight
// joints in a chain (numbers 0-7), fixed pattern and animation files to play the fuzzed one
// against, and the play itself: a facial unit on a model of that file, moved for a number of
// frames at changing speeds and frames, whose joints must stay readable.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/model/facial_animation.h"
#include "engine/model/facial_pattern.h"
#include "engine/model/facial_unit.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"

namespace facial_fuzz {

[[noreturn]] inline void failed(const char* target, int line) {
    std::fprintf(stderr, "%s: check at line %d failed\n", target, line);
    std::abort();
}

inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) { std::memcpy(out.data() + at, &value, 4); }
inline void putFloat(std::vector<uint8_t>& out, size_t at, float value) { std::memcpy(out.data() + at, &value, 4); }

// A model file of eight joints, each one above its parent, without parts, materials or
// primitives.
inline std::vector<uint8_t> chainModelFile() {
    constexpr uint32_t J = 8;
    const size_t jointAt = 0x90;
    const size_t end = (jointAt + 152 * J + 256 + 15) & ~size_t(15);
    std::vector<uint8_t> out(end + 4, 0);
    put32(out, 0x00, rModel::kMagic);
    put32(out, 0x04, uint32_t(rModel::kVersion) | J << 16);
    put32(out, 0x24, uint32_t(jointAt));
    for (size_t field : {0x2C, 0x30, 0x38, 0x3C}) put32(out, field, uint32_t(end));
    for (uint32_t j = 0; j < J; ++j) {
        const size_t r = jointAt + 24 * j;
        out[r] = uint8_t(j);
        out[r + 1] = j == 0 ? rModel::kNoJoint : uint8_t(j - 1);
        out[r + 2] = rModel::kNoJoint;
        putFloat(out, r + 8, 1.0f);
        putFloat(out, r + 16, 1.0f);
        for (size_t m : {jointAt + 24 * J + 64 * j, jointAt + 88 * J + 64 * j}) {
            for (int d = 0; d < 4; ++d) putFloat(out, m + 4 * (5 * d), 1.0f);
        }
        putFloat(out, jointAt + 24 * J + 64 * j + 4 * 13, 1.0f);
    }
    for (uint32_t n = 0; n < 256; ++n) out[jointAt + 152 * J + n] = n < J ? uint8_t(n) : rModel::kNoJoint;
    return out;
}

// A pattern of every component on joints 0-7 (and joint 200, which the model lacks), with
// per-pattern entries of one to five values and shared ones.
inline std::vector<uint8_t> mixedPatternFile() {
    struct E {
        uint8_t kind, component, joint;
        uint32_t values;
    };
    const E entries[] = {{3, 0, 1, 3}, {1, 1, 2, 5}, {1, 2, 3, 1}, {0, 0, 4, 1}, {3, 0, 0, 4},
                         {1, 2, 6, 2}, {0, 1, 7, 1}, {3, 0, 5, 2}, {1, 1, 200, 3}, {3, 0, 7, 5}};
    const uint32_t n = uint32_t(sizeof entries / sizeof entries[0]);
    std::vector<uint8_t> out(24 + 16 * n, 0);
    put32(out, 0, rFacialPattern::kMagic);
    put32(out, 4, uint32_t(rFacialPattern::kVersion) | n << 16);
    put32(out, 8, 4);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t r = 24 + 16 * i;
        out[r] = entries[i].kind;
        out[r + 1] = entries[i].component;
        out[r + 3] = entries[i].joint;
        put32(out, r + 4, entries[i].values);
        put32(out, r + 12, uint32_t(out.size()));
        const uint32_t floats = entries[i].values * (entries[i].component == 0 ? 4 : 3);
        for (uint32_t k = 0; k < floats; ++k) {
            const size_t at = out.size();
            out.resize(at + 4);
            putFloat(out, at, 0.1f * float((k * 7 + i) % 11) - 0.3f);
        }
    }
    put32(out, 12, uint32_t(out.size()));
    return out;
}

// An animation of eight tracks (the eyes on joints 3 and 4, five pattern weights) over 60 frames.
inline std::vector<uint8_t> rampAnimationFile() {
    std::vector<uint8_t> out(60, 0);
    put32(out, 0, rFacialAnimation::kMagic);
    put32(out, 4, rFacialAnimation::kVersion);
    put32(out, 8, 8);
    put32(out, 12, 60);
    put32(out, 16, 3);
    put32(out, 20, 4);
    for (uint32_t t = 0; t < 8; ++t) {
        const uint32_t keys = t % 4;
        size_t at = out.size();
        out.resize(at + 8 + 36 * keys, 0);
        put32(out, at, keys);
        putFloat(out, at + 4, 0.25f);
        at += 8;
        for (uint32_t k = 0; k < keys; ++k, at += 36) {
            put32(out, at, k * 20);
            put32(out, at + 4, k % 5);
            for (uint32_t f = 0; f < 7; ++f) putFloat(out, at + 8 + 4 * f, 0.2f * float(k + f) - 0.5f);
        }
    }
    return out;
}

template <class R>
R* loadFrom(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), 1);
    auto* r = new R;
    if (!r->load(&stream)) {
        r->release();
        return nullptr;
    }
    return r;
}

// Plays the pair on the chain model for `frames` frames; `seed` varies speeds and jumps.
inline void play(const char* target, rFacialAnimation* animation, rFacialPattern* pattern, uint32_t frames,
                 uint32_t seed) {
    static sResource* manager = new sResource;  // so the unit's references count
    (void)manager;
    static rModel* model = loadFrom<rModel>(chainModelFile());
    if (!model) failed(target, __LINE__);
    uModel unit;
    unit.setState(cUnit::kStateActive);
    unit.setModelResource(model);
    if (unit.getJointNum() != 8) failed(target, __LINE__);
    uFacial facial;
    if (!facial.setModel(&unit) || !facial.setAnimation(animation) || !facial.setPattern(pattern)) failed(target, __LINE__);
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t r = seed * 2654435761u + i * 40503u;
        facial.mSpeed = float(int32_t(r % 7) - 2) * 0.75f;
        facial.mLoop = (r & 8) != 0;
        facial.mPause = (r & 0x30) == 0x30;
        if ((r & 0x1c0) == 0x40) facial.setFrame(float(int32_t((r >> 9) % 400) - 100));
        facial.move();
        if (facial.getKeyIndex())
            for (uint32_t t = 0; t < animation->getTrackNum(); ++t)
                if (facial.getKeyIndex()[t] < 0) failed(target, __LINE__);
        volatile float sum = 0.0f;
        for (uint32_t j = 0; j < unit.getJointNum(); ++j) sum = sum + unit.getJoint(j).mWorldMat.m[3][0];
        (void)sum;
    }
    facial.setPattern(nullptr);
    facial.setAnimation(nullptr);
}

}  // namespace facial_fuzz
