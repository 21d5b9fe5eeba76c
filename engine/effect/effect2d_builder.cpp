/*
 * Composes 2D effect files in memory. Effect2DBlock is a byte buffer that grows to fit each write,
 * and its setters return the block so that calls can be chained. emissionBlock and kindBlock
 * return blocks with defaults filled in, which the caller may change before storing them in
 * entries. build then lays out the header, the entry table and the blocks, and puts the file
 * header in front.
 */
#include "engine/effect/effect2d_builder.h"

#include <cstring>

#include "engine/effect/effect2d_resource.h"
#include "engine/effect/key_curve_writer.h"

// Grows but does not shrink, and new bytes are zero, so fields may be written in any order and
// gaps read as 0.
void Effect2DBlock::grow(uint32_t end) {
    if (end > mBytes.size()) mBytes.resize(end, 0);
}

Effect2DBlock& Effect2DBlock::u8(uint32_t at, uint8_t v) {
    grow(at + 1);
    mBytes[at] = v;
    return *this;
}

Effect2DBlock& Effect2DBlock::u16(uint32_t at, uint16_t v) {
    grow(at + 2);
    // Bytes go out lowest first by shifting, so the file is little-endian on any host.
    for (uint32_t i = 0; i < 2; ++i) mBytes[at + i] = uint8_t(v >> (8 * i));
    return *this;
}

Effect2DBlock& Effect2DBlock::u32(uint32_t at, uint32_t v) {
    grow(at + 4);
    for (uint32_t i = 0; i < 4; ++i) mBytes[at + i] = uint8_t(v >> (8 * i));
    return *this;
}

Effect2DBlock& Effect2DBlock::f32(uint32_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(at, bits);
}

Effect2DBlock& Effect2DBlock::range(uint32_t at, float base, float spread) { return f32(at, base).f32(at + 4, spread); }

Effect2DBlock& Effect2DBlock::rangeU16(uint32_t at, uint16_t base, uint16_t spread) {
    return u16(at, base).u16(at + 2, spread);
}

Effect2DBlock& Effect2DBlock::name(uint32_t at, const std::string& text) {
    grow(at + 64);
    // Clearing the whole field removes the tail of a longer earlier name, and the copy stops at 63
    // bytes so that the last one stays 0.
    std::memset(&mBytes[at], 0, 64);
    std::memcpy(&mBytes[at], text.data(), text.size() < 63 ? text.size() : 63);
    return *this;
}

uint32_t Effect2DBlock::append(const std::vector<uint8_t>& bytes) {
    // Rounds up to a multiple of 4: a block of 10 bytes is padded to 12 and the data starts there.
    // Fixed fields must be written before this, since a later write past the old end would
    // overwrite the appended data.
    const uint32_t at = (size() + 3) & ~3u;
    grow(at);
    mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
    return at;
}

uint32_t Effect2DBlock::addCurve(const KeyCurveWriter& curve) { return append(curve.bytes()); }

Effect2DBlock Effect2DBuilder::emissionBlock(uint32_t capacity) {
    Effect2DBlock b(effect2d_format::kEmissionBlockSize);
    b.u32(0x00, 0xffffffff).u32(0x04, 0xffffffff).u32(0x08, capacity);
    b.rangeU16(0x20, 1).rangeU16(0x24, 0).rangeU16(0x28, 1).rangeU16(0x2c, 0);
    return b;
}

Effect2DBlock Effect2DBuilder::kindBlock(uint32_t shapeKind, uint32_t pointWord, const std::string& anim,
                                         const std::string& texture) {
    Effect2DBlock b(effect2d_format::kindBlockSize(shapeKind));
    b.u32(0x20, 0xffffffff).u32(0x24, 0xffffffff).range(0x28, 1.0f).range(0x30, 1.0f).f32(0x1c, 1.0f);
    if (shapeKind <= 2) b.name(0x70, texture).name(0x130, anim).u16(0x54, 0x3).f32(0x58, 1.0f);
    if (shapeKind == 0) b.range(0x170, 1.0f).range(0x180, 1.0f).f32(0x1a0, 1.0f);
    if (shapeKind == 1) b.range(0x180, 1.0f);
    // Models: scale 1 on every axis, squares of 64 pixels; the caller names the model.
    if (shapeKind == 4) b.range(0x90, 1.0f).range(0x98, 1.0f).range(0xa0, 1.0f).u32(0x110, 64);
    if (shapeKind >= 1 && shapeKind <= 3) {
        b.u32(effect2d_format::pointWordOffset(shapeKind), pointWord);
        const uint32_t chain = effect2d_format::chainBlockOffset(shapeKind);
        // The mode is in bits 0-3 and the count in bits 8-15, so 0x0301 means mode 1 with a count
        // of 3.
        const uint32_t mode = pointWord & 0xf, count = (pointWord >> 8) & 0xff;
        // Writing one zero byte just behind the chain block makes the buffer long enough to hold
        // all of it, even where no default is set.
        b.u8(chain + effect2d_format::chainBlockSize(mode, count), 0);
        if (mode == 1) b.range(chain + 0x00, 1.0f).range(chain + 0x10, 1.0f).f32(chain + 0x30, 1.0f);
        if (mode == 2) b.range(chain + 0x10, 1.0f).f32(chain + 0x20, 1.0f);
    }
    return b;
}

std::vector<uint8_t> Effect2DBuilder::build() const {
    std::vector<uint8_t> data = header.bytes();
    data.resize(rEffect2D::kDataHeaderSize, 0);
    // The table is reserved before any block is placed, so the blocks land behind it and its words
    // can be filled in later.
    data.resize(data.size() + entries.size() * rEffect2D::kEntrySize, 0);
    // Packs the kind into the low byte and the block's offset into the upper 24 bits: kind 1 at
    // 0x200 gives 0x20001. Offsets count from the start of the data, not of the file, and must fit
    // in 24 bits. An empty block leaves the offset 0.
    auto place = [&](const Effect2DBlock& block, uint8_t kindByte, uint32_t wordAt) {
        uint32_t word = kindByte;
        if (!block.empty()) {
            const uint32_t at = uint32_t((data.size() + 15) & ~size_t(15));
            data.resize(at, 0);
            data.insert(data.end(), block.bytes().begin(), block.bytes().end());
            word |= at << 8;
        }
        // The word is written by index after the insert, which may have moved the vector's
        // storage.
        for (uint32_t i = 0; i < 4; ++i) data[wordAt + i] = uint8_t(word >> (8 * i));
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const uint32_t at = rEffect2D::kDataHeaderSize + uint32_t(i) * rEffect2D::kEntrySize;
        place(e.emission, e.emissionMode, at);
        place(e.kind, e.shapeKind, at + 4);
        place(e.fade, e.fadeKind, at + 8);
        place(e.motion, e.motionKind, at + 12);
    }
    data.resize((data.size() + 15) & ~size_t(15), 0);
    std::vector<uint8_t> file(rEffect2D::kFileHeaderSize + data.size(), 0);
    auto put = [&](uint32_t at, uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
    };
    uint32_t fps;
    std::memcpy(&fps, &baseFps, 4);
    put(0, rEffect2D::kMagic);
    put(4, rEffect2D::kVersion);
    // This size includes the padding to 16 bytes but not the file header.
    put(8, uint32_t(data.size()));
    put(12, uint32_t(entries.size()));
    put(16, fps);
    std::memcpy(file.data() + rEffect2D::kFileHeaderSize, data.data(), data.size());
    return file;
}
