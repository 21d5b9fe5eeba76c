// EffectListBuilder: writes effect list files ("efl") for the default data, the tests and the
// fuzz seeds. The entry and joint tables come first in the body; every block added after them
// is zero-filled and 16-byte aligned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/effect/effect_list.h"

class KeyCurveWriter;

class EffectListBuilder {
public:
    EffectListBuilder(uint16_t listNum, uint16_t jointNum);

    float baseFps = 60.0f;
    uint32_t unitGeneratorType = 0;
    uint32_t unitMoveType = 0;
    uint32_t jointShare = 1;
    uint32_t unitGeneratorMain = 0;
    uint32_t unitGeneratorMove = 0;
    uint32_t unitGeneratorJoint = 0;
    uint32_t extraRecord = 0;

    // A zeroed block of `size` bytes; its body offset.
    uint32_t addBlock(uint32_t size);
    // A NUL-terminated string block; its body offset.
    uint32_t addString(const std::string& text);
    uint8_t* at(uint32_t offset) { return mBody.data() + offset; }
    void setU16(uint32_t offset, uint16_t v);
    void setU32(uint32_t offset, uint32_t v);
    void setF32(uint32_t offset, float v);
    // Writes a path into a 64-byte field (cut to 63 characters).
    void setPathField(uint32_t offset, const std::string& path);

    // A main block with masks and optional strip, vibration and sound-request names.
    uint32_t addMainBlock(uint32_t groupMask = 0xffffffffu, uint32_t materialMask = 0xffffffffu,
                          const std::string& strip = "", const std::string& vibration = "",
                          const std::string& sound = "");
    // A parameter block of `kind`, sized for it.
    uint32_t addParamBlock(uint32_t kind);
    // Texture paths 0-2 and the animation path of the textured kinds.
    void setTexturedPaths(uint32_t param, const std::string& t0, const std::string& t1 = "",
                          const std::string& t2 = "", const std::string& anim = "");
    // A move block of `moveType` (move type 3: with its strip path), optionally with a child
    // record naming two child lists.
    uint32_t addMoveBlock(uint32_t moveType, const std::string& strip = "");
    void addChildRecord(uint32_t move, const std::string& child1, const std::string& child2);
    // Writes a keyed curve after the blocks and its offset from `block` into the field at
    // block + field (u16, or u32 when `wide`); the curve's body offset.
    uint32_t addCurve(uint32_t block, uint32_t field, const KeyCurveWriter& curve, bool wide = false);
    // A zeroed spin record for the joint record at `joint` (its offset stored at 0x6E); the
    // spin record's body offset.
    uint32_t addJointSpin(uint32_t joint);
    // A joint record with its flag byte; returns its body offset and enters it in the table.
    uint32_t setJoint(uint16_t joint, uint8_t flags = 0, uint32_t size = rEffectList::kJointRecordSize);
    // The extra record with flags, view word, and an optional child-effect record.
    uint32_t addExtraRecord(uint32_t flags, uint32_t viewWord, const std::string& childList = "");

    // Entry i: main block on joint `joint`, parameter block of kind, extra word, move block.
    void setEntry(uint16_t i, uint32_t main, uint8_t joint, uint32_t param, uint8_t kind, uint32_t move = 0,
                  uint8_t moveCode = 0, uint32_t extra = 0);

    std::vector<uint8_t> build() const;

private:
    uint16_t mListNum;
    uint16_t mJointNum;
    std::vector<uint8_t> mBody;
};
