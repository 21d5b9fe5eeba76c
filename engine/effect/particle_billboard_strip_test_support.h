// Test support of the billboard strip kind: an effect list of one strip entry on joint 0 (kind
// 19, a texture and a one-frame pattern resource by path, a segment chain along +X by default)
// built from a few settings, for the kind's tests and its fuzz target. The list names
// kTexturePath and kAnimPath: the caller provides both.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/key_curve_writer.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_billboard.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_test_support.h"

namespace striptest {

inline constexpr const char* kTexturePath = "effect\\tex\\stripdot";
inline constexpr const char* kAnimPath = "effect\\anim\\stripdot";

using B = cParticleGeneratorBillboardStrip;

struct StripSpec {
    uint8_t flags = 0;           // block byte 2: bit 0 the faded format
    uint32_t particleFlags = 0;  // block word 4
    uint32_t drawWord = 0;       // block word 8
    uint8_t chainType = SHAPE_SEGMENT;
    uint8_t points = 4;
    float length = 3.0f, lengthRate = 0.0f;
    uint8_t gradientType = 0, gradientStart = 0;
    uint8_t subdivision = 0;
    uint32_t first = 0xFF102030, second = 0xC0F0E0D0;
    float factor = 1.0f, factorRate = 0.0f;
    float rotation = 0.0f;
    float scale = 1.0f;
    uint32_t secondCurve = 0;     // raw offset, 0: none
    uint32_t segmentCurve = 0;    // raw u16 offset of the chain's length curve, 0: none
    bool secondCurveKeyed = false;  // a second-colour curve read every step
    bool drawParam = false;       // a draw-parameter record fading by angle
    bool fountain = false;
    uint32_t seed = 0;
    uint16_t budget = 4;
    // Raw bytes laid over the particle block from 0x170 (the billboard fields and the strip's
    // own, the chain settings above excepted) and over the chain block, after everything above
    // (at most 0x50 and kChainRoom of them).
    std::vector<uint8_t> tail;
    std::vector<uint8_t> chain;
};

inline constexpr uint32_t kChainRoom = 0x200;

inline std::vector<uint8_t> stripList(const StripSpec& s) {
    EffectListBuilder b(1, 1);
    const uint32_t particle =
        particletest::addParticleEntry(b, 19, uint32_t(B::kParamChainBlock) + kChainRoom, s.budget,
                                       {.on = s.fountain, .seed = s.seed})
            .particle;
    if (s.fountain) {
        b.setF32(particle + B::kParamRotationRate, 0.05f);
        b.setF32(particle + B::kParamRotationRate + 4, 0.1f);
        b.setF32(particle + B::kParamDamping, 1.0f);
        b.setF32(particle + B::kParamChainBlock + SHAPE_SEGMENT_ROTATION + 4, 1.5f);  // x turn range
    }
    b.setTexturedPaths(particle, kTexturePath, "", "", kAnimPath);
    uint8_t* p = b.at(particle);
    p[0] = 1;
    p[B::kParamFlags] = s.flags;
    p[B::kParamPriority] = 0x21;
    b.setU32(particle + 0x04, s.particleFlags);
    b.setU32(particle + 0x08, s.drawWord);
    b.setU32(particle + B::kParamVertexWord, 0x1234ABCD);
    b.setF32(particle + 0x20, 1.0f);  // size 1.0
    b.setF32(particle + 0x28, s.scale);
    b.setU32(particle + B::kParamColours, s.first);
    b.setU32(particle + B::kParamColours + 4, s.first);
    b.setU32(particle + B::kParamSecondColours, s.second);
    b.setU32(particle + B::kParamSecondColours + 4, s.second);
    b.setF32(particle + B::kParamRotation, s.rotation);
    b.setF32(particle + B::kParamFactor, s.factor);
    b.setF32(particle + B::kParamFactorRate, s.factorRate);
    p = b.at(particle);
    p[B::kParamChainType] = s.chainType;
    p[B::kParamPointCount] = s.points;
    p[B::kParamGradient] = s.gradientType;
    p[B::kParamGradient + 1] = s.gradientStart;
    p[B::kParamSubdivision] = s.subdivision;
    // The chain: a segment along +X (axis 0, rotation order 0, no alignment axis).
    const uint32_t chain = particle + B::kParamChainBlock;
    b.setU16(chain + SHAPE_SEGMENT_AXES, 0x600);
    b.setF32(chain + SHAPE_SEGMENT_LENGTH, s.length);
    b.setF32(chain + SHAPE_SEGMENT_RATE, s.lengthRate);
    b.setF32(chain + SHAPE_SEGMENT_DAMPING, 1.0f);
    b.setF32(chain + SHAPE_SEGMENT_RATE_DECAY, 1.0f);
    if (s.segmentCurve) b.setU16(chain + SHAPE_SEGMENT_LENGTH_CURVE, uint16_t(s.segmentCurve));
    if (s.secondCurve) b.setU32(particle + B::kParamSecondCurve, s.secondCurve);
    if (s.secondCurveKeyed) {
        // From the second colour to white over four frames.
        KeyCurveWriter curve;
        curve.colorKey(0, 0xFF000000u, 0xFF000000u).colorKey(4, 0xFFFFFFFFu, 0xFFFFFFFFu);
        b.addCurve(particle, B::kParamSecondCurve, curve, true);
    }
    if (s.drawParam) {
        // Per-particle fade (bit 2) by angle (0x80): full up to 0.5 rad, none from 2.0 rad.
        const uint32_t record = b.addBlock(0x30);
        b.setU16(particle + 0x3E, uint16_t(record - particle));
        b.setU32(record, 0x4 | 0x80);
        b.setF32(record + 0x20, 0.5f);
        b.setF32(record + 0x24, 2.0f);
    }
    if (!s.tail.empty()) {
        std::memcpy(b.at(particle + 0x170), s.tail.data(), s.tail.size() < 0x50 ? s.tail.size() : 0x50);
        // The chain settings stay those given above.
        uint8_t* q = b.at(particle);
        q[B::kParamChainType] = s.chainType;
        q[B::kParamPointCount] = s.points;
        q[B::kParamGradient] = s.gradientType;
        q[B::kParamGradient + 1] = s.gradientStart;
        q[B::kParamSubdivision] = s.subdivision;
    }
    if (!s.chain.empty())
        std::memcpy(b.at(chain), s.chain.data(), s.chain.size() < kChainRoom ? s.chain.size() : kChainRoom);
    return b.build();
}


}  // namespace striptest
