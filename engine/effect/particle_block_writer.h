// Writers of a generator's motion block (with its collision block and motion curves) and colour
// block (with its fade curves) for the list writer, the default data and the tests. A block is
// composed as one run of bytes: its fixed fields, then the records it names, whose offsets (from
// the block's start) the writer fills in.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/vector_types.h"

class EffectListBuilder;
class KeyCurveWriter;

class ParticleBlockWriter {
public:
    explicit ParticleBlockWriter(uint32_t fixedSize);

    ParticleBlockWriter& u8(uint32_t at, uint8_t v);
    ParticleBlockWriter& u16(uint32_t at, uint16_t v);
    ParticleBlockWriter& u32(uint32_t at, uint32_t v);
    ParticleBlockWriter& f32(uint32_t at, float v);
    // A base and range pair of floats at `at`.
    ParticleBlockWriter& range(uint32_t at, float base, float span);
    // A u16 base and range pair at `at`.
    ParticleBlockWriter& range16(uint32_t at, uint16_t base, uint16_t span);
    // Three float pairs (x, y, z) at `at`.
    ParticleBlockWriter& range3(uint32_t at, const JxVector3& base, const JxVector3& span);

    // Appends `bytes` after what the block holds (16-byte aligned); its offset from the block.
    uint32_t append(const std::vector<uint8_t>& bytes);
    // Appends a curve and writes its offset as a u16 at `at`.
    ParticleBlockWriter& curve16(uint32_t at, const KeyCurveWriter& curve);
    // Appends a curve and writes its offset as a u32 at `at`.
    ParticleBlockWriter& curve32(uint32_t at, const KeyCurveWriter& curve);

    const std::vector<uint8_t>& bytes() const { return mBytes; }
    // Writes the block into a new block of the list; its body offset.
    uint32_t addTo(EffectListBuilder& list) const;

private:
    std::vector<uint8_t> mBytes;
};

// A motion block of the free and orbit types (fields up to the orbit phase speed).
ParticleBlockWriter makeMotionBlock();
// A collision block to append to a motion block (its offset goes to motion block +0x06).
ParticleBlockWriter makeCollisionBlock();
// A colour block: envelope and delay counts, keyed fade, or cyclic curve and counts.
ParticleBlockWriter makeColorBlock();
