/*
 * Assembles an effect list body in one growing byte vector and puts a header in front of it at the
 * end. The constructor reserves the tables, the add methods append blocks and hand back body
 * offsets, and the set methods patch bytes that are already there. Callers link the blocks by
 * passing offsets to setEntry or storing them in the public unit generator fields, then call build
 * for the finished file. Links inside a block are distances from that block's start, so the named
 * block has to be added after the one that names it.
 */
#include "engine/effect/effect_list_builder.h"

#include <cstring>

#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/key_curve_writer.h"

EffectListBuilder::EffectListBuilder(uint16_t listNum, uint16_t jointNum)
    : mListNum(listNum), mJointNum(jointNum), mBody(uint32_t{listNum} * rEffectList::kEntrySize + uint32_t{jointNum} * 4) {}

// Growing the vector can move its storage, so a pointer from at() may be stale after the next add;
// offsets stay valid.
uint32_t EffectListBuilder::addBlock(uint32_t size) {
    // Offset 0 names no block: the first block of a body without tables starts at 16.
    const size_t end = mBody.empty() ? 16 : mBody.size();
    // Rounds up to a multiple of 16: one entry and one joint take 16 + 4 = 20 bytes, so the first
    // block lands at 32.
    const uint32_t offset = static_cast<uint32_t>((end + 15) & ~size_t{15});
    mBody.resize(offset + size);
    return offset;
}

uint32_t EffectListBuilder::addString(const std::string& text) {
    const uint32_t offset = addBlock(static_cast<uint32_t>(text.size() + 1));
    std::memcpy(at(offset), text.c_str(), text.size() + 1);
    return offset;
}

void EffectListBuilder::setU16(uint32_t offset, uint16_t v) {
    effect_io::writeU16(mBody.data(), offset, v);
}

void EffectListBuilder::setU32(uint32_t offset, uint32_t v) {
    effect_io::writeU32(mBody.data(), offset, v);
}

void EffectListBuilder::setF32(uint32_t offset, float v) {
    effect_io::writeF32(mBody.data(), offset, v);
}

void EffectListBuilder::setPathField(uint32_t offset, const std::string& path) {
    std::memset(at(offset), 0, rEffectList::kPathSize);
    // At most 63 bytes go over the 64 zeroed ones, so the field ends in a NUL whatever the path's
    // length.
    std::memcpy(at(offset), path.c_str(), path.size() < rEffectList::kPathSize ? path.size() : rEffectList::kPathSize - 1);
}

uint32_t EffectListBuilder::addMainBlock(uint32_t groupMask, uint32_t materialMask, const std::string& strip,
                                         const std::string& vibration, const std::string& sound) {
    const uint32_t main = addBlock(rEffectList::kMainBlockSize);
    setU32(main, groupMask);
    setU32(main + 4, materialMask);
    const std::string* names[3] = {&strip, &vibration, &sound};
    for (uint32_t k = 0; k < 3; ++k) {
        if (names[k]->empty()) continue;
        const uint32_t s = addString(*names[k]);
        // Distance from the main block, left 0 for an empty name. The first string lands at 0xc0;
        // the u16 reaches 65535 bytes at most.
        setU16(main + 0xb8 + 2 * k, static_cast<uint16_t>(s - main));
    }
    return main;
}

uint32_t EffectListBuilder::addParamBlock(uint32_t kind) {
    return addBlock(rEffectList::getParamBlockSize(kind));
}

void EffectListBuilder::setTexturedPaths(uint32_t param, const std::string& t0, const std::string& t1,
                                         const std::string& t2, const std::string& anim) {
    setPathField(param + 0x70, t0);
    setPathField(param + 0xb0, t1);
    setPathField(param + 0xf0, t2);
    setPathField(param + 0x130, anim);
}

uint32_t EffectListBuilder::addMoveBlock(uint32_t moveType, const std::string& strip) {
    const uint32_t move = addBlock(rEffectList::getMoveBlockSize(moveType));
    if (moveType == 3) setPathField(move + 0x80, strip);
    return move;
}

void EffectListBuilder::addChildRecord(uint32_t move, const std::string& child1, const std::string& child2) {
    const uint32_t record = addBlock(rEffectList::kChildRecordSize);
    // Counted from the move block, whereas the two path offsets below are counted from the record.
    setU16(move + 6, static_cast<uint16_t>(record - move));
    const std::string* names[2] = {&child1, &child2};
    for (uint32_t k = 0; k < 2; ++k) {
        if (names[k]->empty()) continue;
        const uint32_t s = addString(*names[k]);
        setU16(record + 0x1c + 2 * k, static_cast<uint16_t>(s - record));
    }
}

uint32_t EffectListBuilder::setJoint(uint16_t joint, uint8_t flags, uint32_t size) {
    const uint32_t record = addBlock(size);
    at(record)[4] = flags;
    // A number past the table still yields a record, just without a table slot; that suits the
    // unit generator's own joint record.
    if (joint < mJointNum) setU32(uint32_t{mListNum} * rEffectList::kEntrySize + uint32_t{joint} * 4, record);
    return record;
}

uint32_t EffectListBuilder::addExtraRecord(uint32_t flags, uint32_t viewWord, const std::string& childList) {
    const uint32_t extra = addBlock(rEffectList::kExtraRecordSize);
    setU32(extra, flags);
    setU32(extra + 4, viewWord);
    if (!childList.empty()) {
        const uint32_t record = addBlock(rEffectList::kChildEffectRecordSize);
        setPathField(record, childList);
        // The 12-byte extra record is padded to 16, so the value stored here is 16.
        setU16(extra + 0x0a, static_cast<uint16_t>(record - extra));
    }
    extraRecord = extra;
    return extra;
}

void EffectListBuilder::setEntry(uint16_t i, uint32_t main, uint8_t joint, uint32_t param, uint8_t kind,
                                 uint32_t move, uint8_t moveCode, uint32_t extra) {
    if (i >= mListNum) return;
    const uint32_t at = uint32_t{i} * rEffectList::kEntrySize;
    // Offset 0x40 on joint 1 becomes 0x4001. The shift leaves 24 bits for the offset.
    setU32(at, main << 8 | joint);
    setU32(at + 4, param << 8 | kind);
    setU32(at + 8, extra << 8);
    setU32(at + 12, move << 8 | moveCode);
}

std::vector<uint8_t> EffectListBuilder::build() const {
    std::vector<uint8_t> file(rEffectList::kHeaderSize + mBody.size());
    uint8_t* h = file.data();
    effect_io::writeU32(h, 0, rEffectList::kMagic);
    effect_io::writeU32(h, 4, rEffectList::kVersion);
    effect_io::writeU32(h, 8, static_cast<uint32_t>(mBody.size()));
    effect_io::writeF32(h, 12, baseFps);
    effect_io::writeU16(h, 16, mListNum);
    effect_io::writeU16(h, 18, mJointNum);
    // Type 1, move type 2 and joint share 0 give 0x21. Bytes 24-31 are not written and stay zero.
    effect_io::writeU32(h, 20, (unitGeneratorType & 0xf) | (unitMoveType & 0xf) << 4 | (jointShare & 0xf) << 8);
    effect_io::writeU32(h, 32, unitGeneratorMain);
    effect_io::writeU32(h, 36, unitGeneratorMove);
    effect_io::writeU32(h, 40, unitGeneratorJoint);
    effect_io::writeU32(h, 44, extraRecord);
    std::memcpy(h + rEffectList::kHeaderSize, mBody.data(), mBody.size());
    return file;
}

uint32_t EffectListBuilder::addCurve(uint32_t block, uint32_t field, const KeyCurveWriter& curve, bool wide) {
    // The curve goes in first because its distance from the block is known only afterwards; a u16
    // field needs that distance below 65536.
    const uint32_t at = curve.addTo(*this);
    if (wide)
        setU32(block + field, at - block);
    else
        setU16(block + field, static_cast<uint16_t>(at - block));
    return at;
}

uint32_t EffectListBuilder::addJointSpin(uint32_t joint) {
    const uint32_t spin = addBlock(uEffectJoint::kSpinRecordSize);
    // These are the last two bytes of a standard 0x70-byte joint record, so a smaller record has
    // no room for the field.
    setU16(joint + 0x6e, static_cast<uint16_t>(spin - joint));
    return spin;
}
