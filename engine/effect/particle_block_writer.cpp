/*
 * Composes a block in a byte vector and copies it into an effect list once complete. The field
 * setters write at offsets from the block's start and return the writer, so calls can be chained.
 * The curve setters first append the curve's bytes and then store where they landed in a fixed
 * field. addTo copies the bytes as they are at that moment, so later edits do not reach the list.
 */
#include "engine/effect/particle_block_writer.h"

#include <cstring>

#include "engine/effect/effect_list_builder.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/key_curve_writer.h"

// The vector zero-fills the fixed part, so a field that is not set reads as 0.
ParticleBlockWriter::ParticleBlockWriter(uint32_t fixedSize) : mBytes(fixedSize) {}

ParticleBlockWriter& ParticleBlockWriter::u8(uint32_t at, uint8_t v) {
    // at() throws when the offset is past the end; the wider setters pass only a raw pointer on,
    // so their whole value must fit inside the block.
    mBytes.at(at) = v;
    return *this;
}

ParticleBlockWriter& ParticleBlockWriter::u16(uint32_t at, uint16_t v) {
    effect_io::writeU16(mBytes.data(), at, v);
    return *this;
}

ParticleBlockWriter& ParticleBlockWriter::u32(uint32_t at, uint32_t v) {
    effect_io::writeU32(mBytes.data(), at, v);
    return *this;
}

ParticleBlockWriter& ParticleBlockWriter::f32(uint32_t at, float v) {
    effect_io::writeF32(mBytes.data(), at, v);
    return *this;
}

ParticleBlockWriter& ParticleBlockWriter::range(uint32_t at, float base, float span) {
    return f32(at, base).f32(at + 4, span);
}

ParticleBlockWriter& ParticleBlockWriter::range16(uint32_t at, uint16_t base, uint16_t span) {
    return u16(at, base).u16(at + 2, span);
}

ParticleBlockWriter& ParticleBlockWriter::range3(uint32_t at, const JxVector3& base, const JxVector3& span) {
    // Base and span alternate for each axis: x at +0 and +4, y at +8 and +12, z at +16 and +20.
    return range(at, base.x, span.x).range(at + 8, base.y, span.y).range(at + 16, base.z, span.z);
}

uint32_t ParticleBlockWriter::append(const std::vector<uint8_t>& bytes) {
    // Rounds the size up to a multiple of 16: 0x24 (36) bytes give offset 48, while 0xD0 (208)
    // stays 208. The resize fills the gap with zeros.
    const uint32_t offset = static_cast<uint32_t>((mBytes.size() + 15) & ~size_t{15});
    mBytes.resize(offset + bytes.size());
    if (!bytes.empty()) std::memcpy(mBytes.data() + offset, bytes.data(), bytes.size());
    return offset;
}

ParticleBlockWriter& ParticleBlockWriter::curve16(uint32_t at, const KeyCurveWriter& curve) {
    // append may move the storage, but it finishes before u16 fetches the data pointer. The offset
    // must fit in 16 bits; curve32 has room for larger ones.
    return u16(at, static_cast<uint16_t>(append(curve.bytes())));
}

ParticleBlockWriter& ParticleBlockWriter::curve32(uint32_t at, const KeyCurveWriter& curve) {
    return u32(at, append(curve.bytes()));
}

uint32_t ParticleBlockWriter::addTo(EffectListBuilder& list) const {
    const uint32_t offset = list.addBlock(static_cast<uint32_t>(mBytes.size()));
    std::memcpy(list.at(offset), mBytes.data(), mBytes.size());
    return offset;
}

ParticleBlockWriter makeMotionBlock() { return ParticleBlockWriter(0xD0); }

ParticleBlockWriter makeCollisionBlock() { return ParticleBlockWriter(0x24); }

ParticleBlockWriter makeColorBlock() { return ParticleBlockWriter(0x28); }
