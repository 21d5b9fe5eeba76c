#include "engine/effect/particle_draw.h"

#include <cmath>
#include <cstring>

#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"

void setCommandSortKey(ParticleDrawKey* key, uint32_t blendMode, uint32_t patternFlags, uint32_t flagWord) {
    const uint32_t code = ((patternFlags & 0x100) ? 1u : 0u) | ((patternFlags & 0x200) ? 2u : 0u) |
                          ((patternFlags & 0x1000) ? 4u : 0u);
    key->blend = code << 26 | (blendMode & 0x7FF) << 5;
    key->flags = flagWord;
}

float ParticleDrawParam::getDistanceFade(float x) const {
    if (x <= nearStart || x >= farEnd) return 0.0f;
    if (x < nearEnd) return (flags & kHardNear) ? 0.0f : (x - nearStart) / (nearEnd - nearStart);
    if (x > farStart) return (flags & kHardFar) ? 0.0f : 1.0f - (x - farStart) / (farEnd - farStart);
    return 1.0f;
}

void attachBatchConstants(cPrim* batch, uint32_t slot, const void* data, uint32_t bytes) {
    cDraw* context = batch->getContext();
    void* memory = context ? context->allocCommand(bytes) : nullptr;
    if (!memory) return;
    std::memcpy(memory, data, bytes);
    batch->attachConstants(slot, memory);
}

void ParticleDrawParam::attachOcclusionRecord(cPrim* batch) const {
    if (!(flags & kOcclusionTested)) return;
    const float record[4] = {occlusionPosition[0], occlusionPosition[1], occlusionPosition[2], occlusion};
    attachBatchConstants(batch, cPrim::kOcclusionRecord, record, sizeof(record));
}

namespace {

float angleRamp(const ParticleDrawParam& record, float cosine) {
    const float c = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    const float angle = std::acos(c);
    if (angle <= record.angleStart) return 1.0f;
    if (angle >= record.angleEnd) return 0.0f;
    return 1.0f - (angle - record.angleStart) / (record.angleEnd - record.angleStart);
}

}  // namespace

float calcAngleFade(const ParticleDrawParam& record, const JxVector3& d, const JxVector3& v) {
    float x = v.x, y = v.y, z = v.z;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length >= 1.1920929e-7f) {
        x /= length;
        y /= length;
        z /= length;
    }
    const float dot = d.x * x + d.y * y + d.z * z;
    const float f = angleRamp(record, dot);
    if (!(record.flags & ParticleDrawParam::kAngleTwoSided)) return f;
    const float back = angleRamp(record, -dot);
    if (record.flags & ParticleDrawParam::kAngleSmallerSide) return f < back ? f : back;
    return f > back ? f : back;
}

uint32_t scaleAlphaByFade(const ParticleDrawParam& record, float distance, const JxVector3& d, const JxVector3& v,
                          uint32_t alpha) {
    float f = 1.0f;
    if (record.flags & ParticleDrawParam::kDistanceFade) f = record.getDistanceFade(distance);
    if (record.flags & ParticleDrawParam::kAngleFade) f *= calcAngleFade(record, d, v);
    const float level = record.minimum + (1.0f - record.minimum) * f;
    return (uint32_t(int32_t(level * 256.0f)) * alpha) >> 8;
}
