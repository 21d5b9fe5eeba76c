// The request records of deferred changes to static objects: a thread fills one on its stack
// (which validates it), the collision system copies it into that thread slot's queue, and the
// next per-frame step applies every queue in a fixed order (part moves, whole moves, part
// resets, whole resets, releases, registrations). Releases are bare handles.
#pragma once

#include <cstdint>

#include "engine/collision/scroll/static_object.h"

// Part move.
class sCollision::cSbcMoveReserveInfo : public JxObject {
    JX_DECLARE_CLASS(cSbcMoveReserveInfo)
public:
    cSbcMoveReserveInfo() = default;
    ~cSbcMoveReserveInfo() override = default;
    cSbcMoveReserveInfo(const cSbcMoveReserveInfo& o) : JxObject() { *this = o; }
    cSbcMoveReserveInfo& operator=(const cSbcMoveReserveInfo& o);

    // False, nothing stored, when the object has no static data or is not active, the part is
    // not enabled or its box cannot be read.
    bool init(Sbc* object, Sbc::Parts* part, const JxMatrix44& matrix, bool still);

    Sbc* mpTargetSbc = nullptr;
    Sbc::Parts* mpTargetPart = nullptr;
    uint32_t mStillFlag = 0;
    JxMatrix44 mMoveMatrix = JxMatrix44::identity();
};

// Whole-object move.
class sCollision::cSbcMoveReserveInfoAll : public JxObject {
    JX_DECLARE_CLASS(cSbcMoveReserveInfoAll)
public:
    cSbcMoveReserveInfoAll() = default;
    ~cSbcMoveReserveInfoAll() override = default;
    cSbcMoveReserveInfoAll(const cSbcMoveReserveInfoAll& o) : JxObject() { *this = o; }
    cSbcMoveReserveInfoAll& operator=(const cSbcMoveReserveInfoAll& o);

    // False when the object has no static data or is not active.
    bool init(Sbc* object, const JxMatrix44& matrix, bool still);

    Sbc* mpTargetSbc = nullptr;
    uint32_t mStillFlag = 0;
    JxMatrix44 mMoveMatrix = JxMatrix44::identity();
};

// Part move reset.
class sCollision::cSbcMoveResetReserveInfo : public JxObject {
    JX_DECLARE_CLASS(cSbcMoveResetReserveInfo)
public:
    cSbcMoveResetReserveInfo() = default;
    ~cSbcMoveResetReserveInfo() override = default;
    cSbcMoveResetReserveInfo(const cSbcMoveResetReserveInfo& o) : JxObject() { *this = o; }
    cSbcMoveResetReserveInfo& operator=(const cSbcMoveResetReserveInfo& o);

    // False when the part's move matrix holds no matrix.
    bool init(Sbc* object, Sbc::Parts* part);

    Sbc* mpTargetSbc = nullptr;
    Sbc::Parts* mpTargetPart = nullptr;
};

// Whole-object move reset.
class sCollision::cSbcMoveResetReserveInfoAll : public JxObject {
    JX_DECLARE_CLASS(cSbcMoveResetReserveInfoAll)
public:
    cSbcMoveResetReserveInfoAll() = default;
    ~cSbcMoveResetReserveInfoAll() override = default;
    cSbcMoveResetReserveInfoAll(const cSbcMoveResetReserveInfoAll& o) : JxObject() { *this = o; }
    cSbcMoveResetReserveInfoAll& operator=(const cSbcMoveResetReserveInfoAll& o);

    bool setTarget(Sbc* object) {
        mpTargetSbc = object;
        return true;
    }

    Sbc* mpTargetSbc = nullptr;
};

// Registration: holds one reference to its static data from its copy into a queue until it is
// applied or destroyed.
class sCollision::cSbcRegistReserveInfo : public JxObject {
    JX_DECLARE_CLASS(cSbcRegistReserveInfo)
public:
    cSbcRegistReserveInfo() = default;
    // Releases the reference it holds.
    ~cSbcRegistReserveInfo() override;
    cSbcRegistReserveInfo(const cSbcRegistReserveInfo& o) : JxObject() { *this = o; }
    // Copies the fields and adds a reference to the static data (dropping the one held before).
    cSbcRegistReserveInfo& operator=(const cSbcRegistReserveInfo& o);

    // Drops the reference held, pointer null.
    void releaseData();
    // Holds `data` with a reference of its own (dropping the one held before).
    void setStaticData(rCollision* data);

    rCollision* mpStaticData = nullptr;
    uint32_t* mpHandleOut = nullptr;
    int32_t mScrTypeValue = -1;
    uint8_t mScrGroupIndexValue = 0;
    // Whether the reference was taken (none is counted without a resource manager).
    uint8_t mHoldsRef = 0;
};
