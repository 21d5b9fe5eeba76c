// The kinds of box an object's current box row (`box`, eight words) indexes. For kind k the
// character data's table base sits in `box_ptrs[k]` and the current boxes in
// `box_ptrs[kBoxCurrent + k]`; the animation service fills them, and the hit check, the box tests
// and the character data generator all go through this one table.
#pragma once

#include <cstdint>

enum BoxKind : uint8_t {
    kBoxHurt,       // four boxes (hurt slots 0-3)
    kBoxExtHurt,    // four boxes counted only against attacks from the front (slots 4-7)
    kBoxThrow,      // one box: the reach of a throw
    kBoxThrowable,  // one box: where the object can be thrown
    kBoxAttack,     // four boxes
    kBoxPush,       // one box, tested by its first word; keeps the players apart
    kBoxKinds
};

inline constexpr uint32_t kBoxCurrent = 6;
inline constexpr uint32_t kBoxBytes = 8;  // x offset, width, y offset, height (int16 each)

// The box-row word that indexes each kind (the extended hurt boxes take words 1 + 2; word 1 alone
// enables them for attacks that ask for it), the bytes one index step moves in the kind's table,
// and the boxes a kind holds.
inline constexpr uint8_t kBoxRowWord[kBoxKinds] = {0, 1, 4, 5, 6, 7};
inline constexpr uint8_t kBoxStride[kBoxKinds] = {4, 4, 8, 8, 32, 8};
inline constexpr uint8_t kBoxCount[kBoxKinds] = {4, 4, 1, 1, 4, 1};

// Entry of the character data record that holds the table of kind k.
inline constexpr uint32_t kBoxRecordFirst = 18;

constexpr uint32_t box_ptr_current(BoxKind k) {
    return kBoxCurrent + k;
}
