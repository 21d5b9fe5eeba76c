/*
 * Fills particle fields at fixed offsets inside blocks that an EffectListBuilder already holds.
 * The emission, placement and attach writers only store into the caller's main block, while the
 * collision writer adds a block, links it from the motion block and lets the hit-record helper add
 * up to two more. Links are stored as distances from the block that names them, not as body
 * offsets. writeEmitVolume and writeAttach both store the u16 at main +0xA0, so the later call
 * decides its value.
 */
#include "engine/effect/particle_birth_writer.h"

#include <cstring>

namespace {

void setBytes(EffectListBuilder& b, uint32_t at, const void* p, size_t n) { std::memcpy(b.at(at), p, n); }

uint32_t writeHitRecord(EffectListBuilder& b, uint32_t block, const HitEffectDesc& d) {
    // A hit without a list path adds nothing, and the 0 stored for it cannot be confused with a
    // real record, whose distance from the block is not 0.
    if (d.list.empty()) return 0;
    const uint32_t record = b.addBlock(ParticleCollisionBlock::kHitRecordSize);
    b.setPathField(record, d.list);
    b.setU32(record + ParticleCollisionBlock::kHitIndex, d.index);
    b.setF32(record + ParticleCollisionBlock::kHitValue, d.value);
    b.setU32(record + ParticleCollisionBlock::kHitModes, d.modes);
    return record - block;
}

}  // namespace

void writeEmitVolume(EffectListBuilder& b, uint32_t main, uint8_t kind, const ValueRange3& extents,
                     uint16_t division, uint16_t curveOffset) {
    setBytes(b, main + 0x60, &extents, sizeof(extents));
    b.at(main + 0x78)[0] = kind;
    b.setU16(main + 0xA0, division);
    b.setU16(main + 0xB6, curveOffset);
}

void writeBirthPlacement(EffectListBuilder& b, uint32_t main, const BirthPlacementDesc& d) {
    b.at(main + 0x79)[0] = d.directionMode;
    b.at(main + 0x7A)[0] = d.placementFlags;
    b.at(main + 0x7B)[0] = d.trailMode;
    b.setF32(main + 0xA4, d.probeLength);
    b.setF32(main + 0xA8, d.surfaceOffset);
}

void writeAttach(EffectListBuilder& b, uint32_t main, const AttachDesc& d) {
    b.at(main + 0x7C)[0] = d.kind;
    // The attach word's bit 10 is bit 2 of the flag byte.
    b.at(main + 0x7D)[0] = uint8_t(d.flags | (d.keepDirection ? 0x04 : 0x00));
    b.setU16(main + 0x7E, d.set);
    b.setU16(main + 0xA0, d.distribution);
}

uint32_t writeParticleCollision(EffectListBuilder& b, uint32_t move, const ParticleCollisionDesc& d) {
    // Room for the fields and the two record offsets the list's own loader reads.
    const uint32_t block = b.addBlock(ParticleCollisionBlock::kSize);
    // The link is cut to 16 bits, so the new block must lie less than 65536 bytes after the motion
    // block: motion at 0x100 and block at 0x1D0 store 0xD0.
    b.setU16(move + 0x06, uint16_t(block - move));
    // This raw pointer is last used before writeHitRecord adds further blocks, so nothing here
    // depends on it outliving growth of the list.
    uint8_t* p = b.at(block);
    p[0] = d.stopKind;
    p[1] = d.flags;
    p[2] = d.holdOff;
    p[3] = d.notify;
    b.setF32(block + 0x04, d.growth);
    b.setF32(block + 0x08, d.radius);
    b.setF32(block + 0x0C, d.growthLimit);
    b.setF32(block + 0x10, d.bounce);
    b.setF32(block + 0x14, d.bounceRange);
    b.setU16(block + 0x18, d.bounces);
    b.setU16(block + 0x1A, d.bouncesRange);
    b.setF32(block + 0x20, d.groundHeight);
    b.setU16(block + 0x1C, uint16_t(writeHitRecord(b, block, d.bounceHit)));
    b.setU16(block + 0x1E, uint16_t(writeHitRecord(b, block, d.stopHit)));
    return block;
}
