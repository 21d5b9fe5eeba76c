// Shared records and helpers of the particle draws: the draw key that sorts a particle's
// commands, the draw parameter record of the particle block (distance and angle fades,
// occlusion), and the alpha fade the vertex writers apply. The generator's own draw steps
// (priorities, materials, emission direction, colour fade) are members of cParticleGenerator.
//
// Threads: run on the job thread that draws the generator; they write only the given batch and
// its current draw context's command memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/vector_types.h"

class cPrim;

// The sort-key pair of a particle's commands: word 0 the blend word (bits 5-15 blend mode,
// bits 26-28 mirror U, mirror V, swap U and V), word 1 the generator's flag word.
struct ParticleDrawKey {
    uint32_t blend;
    uint32_t flags;

    static constexpr uint32_t kMirrorU = 1u << 26;
    static constexpr uint32_t kMirrorV = 1u << 27;
    static constexpr uint32_t kSwapUV = 1u << 28;
};
static_assert(sizeof(ParticleDrawKey) == 8);

// Fills the key from a blend mode, texture-pattern flags (0x100 mirror U, 0x200 mirror V,
// 0x1000 swap) and the generator's flag word.
void setCommandSortKey(ParticleDrawKey* key, uint32_t blendMode, uint32_t patternFlags, uint32_t flagWord);

// The 48-byte draw parameter record of the particle block, and behind it the occlusion
// position the caller derives before attaching the occlusion record.
struct ParticleDrawParam {
    static constexpr uint32_t kRecordSize = 48;
    static constexpr uint32_t kOcclusionTested = 1u << 1;
    static constexpr uint32_t kAngleFade = 1u << 7;
    static constexpr uint32_t kAngleTwoSided = 1u << 16;
    static constexpr uint32_t kAngleSmallerSide = 1u << 28;
    static constexpr uint32_t kDistanceFade = 1u << 29;
    static constexpr uint32_t kHardNear = 1u << 30;
    static constexpr uint32_t kHardFar = 1u << 31;

    uint32_t flags;
    uint32_t words[3];  // read by the trail draw
    float nearStart, nearEnd, farStart, farEnd;
    float angleStart, angleEnd;
    float minimum;
    float occlusion;
    // Not part of the file record: filled by the caller.
    float occlusionPosition[3];
    float pad;

    // 0 outside [near start, far end], ramps (or hard cuts) in the near and far bands, else 1.
    float getDistanceFade(float distance) const;
    // With the occlusion flag: writes (occlusion position, occlusion value) into command memory
    // of the batch's draw context and attaches it as the occlusion record.
    void attachOcclusionRecord(cPrim* batch) const;
};
static_assert(sizeof(ParticleDrawParam) == 64);
static_assert(offsetof(ParticleDrawParam, nearStart) == 0x10 && offsetof(ParticleDrawParam, angleStart) == 0x20 &&
              offsetof(ParticleDrawParam, occlusion) == 0x2C && offsetof(ParticleDrawParam, occlusionPosition) == 48);

// 1 when the angle between direction d and v (normalised here) is at most the record's start
// angle, 0 from its end angle, linear between; two-sided records also test -d.v and keep the
// smaller or the larger result.
float calcAngleFade(const ParticleDrawParam& record, const JxVector3& d, const JxVector3& v);
// The alpha (0-255) scaled by the record's distance and angle fades, never below its minimum
// level.
uint32_t scaleAlphaByFade(const ParticleDrawParam& record, float distance, const JxVector3& d, const JxVector3& v,
                          uint32_t alpha);

// A trail particle's trail words: control word (low 16 bits and bits 16-21), second word and
// trail float.
struct TrailWords {
    uint32_t control;
    uint16_t second;
    uint16_t pad;
    float value;
};

// A cloth point set: point count, stride of its points, and the selector of its current point
// table, which starts (selector + 7) x 32 bytes after the set.
struct ClothPointSet {
    uint8_t count;
    uint8_t selector;
    uint16_t stride;
};

// Command memory of `bytes` from the batch's draw context, filled from `data` and attached in
// `slot`; nothing when the batch has no context or the memory is used up.
void attachBatchConstants(cPrim* batch, uint32_t slot, const void* data, uint32_t bytes);

// One command into `batch`: `vertexCount` vertices at `vertices` (in its vertex window) drawn as
// `indexCount` strip indices, with the header, draw word and state reference given, sorted by the
// batch's pass, `priority` (0 to 0x7FFF) and the batch's sort priority.
void appendStripCommand(cPrim* batch, uint32_t header, uint32_t flags, uint32_t state,
                        int32_t priority, const void* vertices, uint32_t vertexCount,
                        uint32_t indexCount);
// A quad's: four vertices, six indices.
inline void appendQuadCommand(cPrim* batch, uint32_t header, uint32_t flags, uint32_t state,
                              int32_t priority, const void* vertices) {
    appendStripCommand(batch, header, flags, state, priority, vertices, 4, 6);
}
