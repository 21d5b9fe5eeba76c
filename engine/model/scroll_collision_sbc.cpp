/*
 * Makes a scroll collision resource, registered with the sCollision system, follow an owner unit
 * or one joint of an owner model. setResource and setOwner may come in either order, since
 * setResource hands a known owner on to the new registration. At each move the target's placement
 * is worked out, compared with the one stored by the previous update, and sent to the system as a
 * move or a reset request if something changed. LimitMode decides whether a request goes to the
 * whole registration or to parts of it. SbcHandle is the link to the system, and mpResource holds
 * a counted reference beside it.
 */
#include "engine/model/scroll_collision_sbc.h"

#include <cmath>

#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_system.h"
#include "engine/core/property_list.h"
#include "engine/model/coord_unit.h"

JX_DEFINE_CLASS(uScrollCollisionSbc, uScrollCollision, 0);

namespace {

// Serves as the tolerance per component when two placements are compared and as the shortest row
// that may be divided by. As a tolerance it matters only for small values: near 100 neighbouring
// floats already lie about 7.6e-6 apart, so there any difference at all counts as a change.
constexpr float kSbcEpsilon = 1.1920929e-7f;
constexpr uint32_t kSbcNoHandle = 0xFFFFFFFFu;

uScrollCollisionSbc& sbcOf(void* o) {
    return *static_cast<uScrollCollisionSbc*>(o);
}

// Gives null both for a null unit and for one that is no uCoord, so callers can pass mpOwner
// unchecked. The class record is asked before the static_cast, which checks nothing itself.
const uCoord* sbcCoord(const cUnit* u) {
    return u && const_cast<cUnit*>(u)->getDTI()->isKindOf(&uCoord::DTI) ? static_cast<const uCoord*>(u) : nullptr;
}

const uModel* sbcModel(const cUnit* u) {
    return u && const_cast<cUnit*>(u)->getDTI()->isKindOf(&uModel::DTI) ? static_cast<const uModel*>(u) : nullptr;
}

// q applied to v (the rotation of the quaternion's rows, row-vector convention).
JxVector3 sbcRotate(const JxVector3& v, const JxVector4& q) {
    const JxMatrix44 r = sCollision::matrixFromRotation(JxVector3{0, 0, 0, 0}, q);
    return JxVector3{v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0],
                     v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
                     v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2], 0};
}

// An event has no variable behind it, so the address passed is null and the callback travels in
// the record's getter field.
void sbcAddEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn callback) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, 0xA, 0);
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

sCollision* sbcSystem() {
    return sCollision::getInstance();
}

// The system's calls take a signed slot, so the unsigned "no handle" value becomes -1; setResource
// relies on this when it tests for slot >= 0.
int32_t sbcSlot(uint32_t handle) {
    return handle == kSbcNoHandle ? -1 : int32_t(handle);
}

}  // namespace

uScrollCollisionSbc::uScrollCollisionSbc() = default;

// Gives back both things the unit holds: the registration, if the system still exists, and the
// reference taken in setResource. The owner is not owned and is left alone.
uScrollCollisionSbc::~uScrollCollisionSbc() {
    if (SbcHandle != kSbcNoHandle) {
        if (sCollision* s = sbcSystem()) s->reserveReleaseSbc(sbcSlot(SbcHandle));
    }
    SbcHandle = kSbcNoHandle;
    if (mpResource) mpResource->release();
    mpResource = nullptr;
}

// Publishes the unit's state to tools and data. Entries that must keep several fields in step go
// through accessors that call the setters, while plain variables are written directly. Type, group
// and active state are not kept here at all: they are read from and written to the system through
// the handle, and read as 0 when there is no system.
void uScrollCollisionSbc::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addAccessor(
        this, "Owner", kJxPropClassRef, +[](void* o) -> JxObject* { return sbcOf(o).getOwner(); },
        +[](void* o, JxObject* v) {
            // An object that is not a unit is turned into null, so assigning one clears the owner
            // instead of being ignored.
            sbcOf(o).setOwner(v && v->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(v) : nullptr);
        },
        0x90);
    {
        JxProperty record;
        record.initCustomAccessor(
            this, "Resource(rCollision)", "resource",
            jxPropertyFn(+[](void* o) -> cResource* { return sbcOf(o).getResource(); }),
            jxPropertyFn(+[](void* o, cResource* r) {
                // A resource of another class is ignored and the present one stays; null passes
                // this test and reaches setResource, which then unregisters.
                if (r && !r->getDTI()->isKindOf(&rCollision::DTI)) return;
                sbcOf(o).setResource(static_cast<rCollision*>(r));
            }),
            0, nullptr, nullptr);
        list->addProperty(record);
    }
    list->addVariable(this, "SbcHandle", kJxPropU32, &SbcHandle, 0x3);
    list->addAccessor(
        this, "SbcType", kJxPropU32,
        +[](void* o) -> uint32_t {
            sCollision* s = sbcSystem();
            return s ? s->getSbcScrType(sbcSlot(sbcOf(o).SbcHandle)) : 0u;
        },
        +[](void* o, uint32_t v) {
            if (sCollision* s = sbcSystem()) s->setSbcScrType(sbcSlot(sbcOf(o).SbcHandle), v);
        },
        0x80);
    list->addAccessor(
        this, "SbcGroup", kJxPropU32,
        +[](void* o) -> uint32_t {
            sCollision* s = sbcSystem();
            return s ? s->getSbcScrGroup(sbcSlot(sbcOf(o).SbcHandle)) : 0u;
        },
        +[](void* o, uint32_t v) {
            if (sCollision* s = sbcSystem()) s->setSbcScrGroup(sbcSlot(sbcOf(o).SbcHandle), v);
        },
        0x80);
    list->addMarker("JointConnect", kJxPropPageBegin, 0x6);
    // The setter does nothing, because mFlgConnect has to change together with the joint
    // selectors; connectOn, connectOff and the two flag setters do that.
    list->addAccessor(
        this, "ConnectEnable", kJxPropBool, +[](void* o) -> uint8_t { return sbcOf(o).mFlgConnect; },
        +[](void*, uint8_t) {}, 0x83);
    list->addMarker("JointConnectSwitch", kJxPropGroup, 0x6);
    sbcAddEvent(list, this, "Connect ON", +[](void* o, uintptr_t) { sbcOf(o).connectOn(); });
    sbcAddEvent(list, this, "Connect OFF", +[](void* o, uintptr_t) { sbcOf(o).connectOff(); });
    list->addMarker("JointConnectGroup", kJxPropGroup, 0x6);
    list->addAccessor(
        this, "UseJointNo(Flag)", kJxPropBool, +[](void* o) -> uint8_t { return sbcOf(o).mFlgUseJointNo; },
        +[](void* o, uint8_t v) { sbcOf(o).setUseJointNoFlag(v != 0); }, 0x82);
    list->addAccessor(
        this, "UseJointIndex(Flag)", kJxPropBool, +[](void* o) -> uint8_t { return sbcOf(o).mFlgUseJointIndex; },
        +[](void* o, uint8_t v) { sbcOf(o).setUseJointIndexFlag(v != 0); }, 0x82);
    list->addVariable(this, "UseJointNo", kJxPropU32, &UseJointNo, 0x2);
    list->addVariable(this, "JointIndex", kJxPropU32, &JointIndex, 0x2);
    list->addAccessor(
        this, "UseJointWorldMatrix", kJxPropBool, +[](void* o) -> uint8_t { return sbcOf(o).UseJointWorldMatrix; },
        +[](void* o, uint8_t v) { sbcOf(o).UseJointWorldMatrix = v ? 1 : 0; }, 0x82);
    list->addVariable(this, "EraseWorldMatrixScale", kJxPropBool, &EraseWorldMatrixScale, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addVariable(this, "OffsetMode", kJxPropU32, &OffsetMode, 0);
    list->addVariable(this, "Offset", kJxPropVector3, &Offset, 0);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("TargetLimitSetting", kJxPropPageBegin, 0x6);
    list->addVariable(this, "LimitMode", kJxPropU32, &LimitMode, 0);
    list->addVariable(this, "TargetPartsIndex", kJxPropU32, &TargetPartsIndex, 0);
    list->addVariable(this, "TargetPartsID", kJxPropU32, &TargetPartsID, 0);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("ActiveLinkSetting", kJxPropPageBegin, 0x2);
    list->addAccessor(
        this, "OwnerMoveSyncEnable", kJxPropBool, +[](void* o) -> uint8_t { return sbcOf(o).OwnerMoveSyncEnable; },
        +[](void* o, uint8_t v) { sbcOf(o).OwnerMoveSyncEnable = v ? 1 : 0; }, 0x80);
    list->addAccessor(
        this, "Sbc Active", kJxPropBool,
        +[](void* o) -> uint8_t {
            sCollision* s = sbcSystem();
            return s && s->isSbcActive(sbcSlot(sbcOf(o).SbcHandle)) ? 1 : 0;
        },
        +[](void* o, uint8_t v) { sbcOf(o).setSbcActive(v != 0); }, 0x80);
    list->addVariable(this, "mFlgNextForceUpdate", kJxPropBool, &mFlgNextForceUpdate, 0x3);
    list->addVariable(this, "mFlgNextForceResetset", kJxPropBool, &mFlgNextForceResetset, 0x3);
    list->addMarker("", kJxPropPageEnd, 0x2);
    list->addMarker("BeforeFrameOwnerInfo", kJxPropPageBegin, 0x2);
    list->addVariable(this, "Move", kJxPropBool, &Move, 0x1);
    list->addVariable(this, "Pos", kJxPropVector3, &Pos, 0x1);
    list->addVariable(this, "Qt", kJxPropQuaternion, &Qt, 0x1);
    list->addVariable(this, "WMat", kJxPropMatrix44, &WMat, 0x1);
    list->addMarker("", kJxPropPageEnd, 0x2);
    // These entries expose the same fields as the page above under other names, but by address, so
    // a write through them skips the setters that keep the two joint selectors exclusive.
    list->addMarker("For Serialize UI", kJxPropPageBegin, 0x2);
    list->addMarker("JointConnectGroup(IO)", kJxPropGroup, 0x6);
    list->addVariable(this, "ConnectModelJoint(IO)", kJxPropBool, &mFlgConnect, 0x1);
    list->addVariable(this, "ConnectModelJointIndex(IO)", kJxPropBool, &mFlgUseJointIndex, 0x1);
    list->addVariable(this, "UseJointIndex(IO)", kJxPropU32, &JointIndex, 0x1);
    list->addVariable(this, "ConnectJointNo(IO)", kJxPropBool, &mFlgUseJointNo, 0x1);
    list->addVariable(this, "UseJointNo(IO)", kJxPropU32, &UseJointNo, 0x1);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("", kJxPropPageEnd, 0x2);
}

// [SECTION] Owner, resource and switches

void uScrollCollisionSbc::setOwner(cUnit* owner) {
    if (owner == mpOwner) return;
    mpOwner = owner;
    Move = 0;
    if (!owner) return;
    const uint32_t line = owner->getMoveLine();
    if (line != cUnit::kNoLine && line >= getMoveLine()) {
        mpOwner = nullptr;
        return;
    }
    // From here on losing the owner ends the unit in move(); nothing in this code clears the flag
    // again.
    mFlgOwnerRegist = 1;
    // Stores the present placement as the previous one, so that the jump from the former owner
    // does not look like motion of the new one. It needs mpOwner set already, as both calls read
    // it.
    Pos = calcTargetPosition();
    Qt = targetQuat();
    if (sCollision* s = sbcSystem()) s->setSbcOwner(owner, sbcSlot(SbcHandle));
}

// Replaces the registered resource. Null unregisters and leaves the unit without handle or
// resource. The new registration inherits type and group index of the one it replaces; with none
// to replace it is registered with type -1 and group index 0.
void uScrollCollisionSbc::setResource(rCollision* res) {
    sCollision* s = sbcSystem();
    int32_t type = -1;
    uint8_t groupIndex = 0;
    const int32_t slot = sbcSlot(SbcHandle);
    if (s && slot >= 0 && s->getSbcObject(slot)) {
        // The slot already holds this resource, so the registration and its handle are kept and
        // only the unit's own reference is brought in line.
        if (s->getSbcObject(slot) == res) {
            if (mpResource != res) {
                if (mpResource) mpResource->release();
                mpResource = res;
                if (res) res->addRef();
            }
            return;
        }
        // Has to be read before the slot is given up below, since the handle is gone afterwards.
        type = int32_t(s->getSbcScrType(slot));
        groupIndex = uint8_t(s->getSbcScrGroupIndex(slot));
    }
    if (s && slot >= 0) s->reserveReleaseSbc(slot);
    SbcHandle = kSbcNoHandle;
    if (mpResource) mpResource->release();
    mpResource = nullptr;
    if (!res) return;
    // Without a collision system nothing can be registered: the resource is not taken.
    if (!s) return;
    SbcHandle = s->registerSbc(res, type, groupIndex, 1, 0);
    mpResource = res;
    res->addRef();
    // The system got the owner for the former handle only, so it is told again for the new one.
    if (mpOwner) s->setSbcOwner(mpOwner, sbcSlot(SbcHandle));
}

void uScrollCollisionSbc::connectOn() {
    mFlgConnect = 1;
    mFlgUseJointIndex = 0;
    JointIndex = 0;
    mFlgUseJointNo = 1;
    UseJointNo = 0;
}

void uScrollCollisionSbc::connectOff() {
    mFlgConnect = 0;
    mFlgUseJointIndex = 0;
    JointIndex = 0;
    mFlgUseJointNo = 0;
    UseJointNo = 0;
}

// Choosing by index keeps JointIndex as it is and clears the joint number. Switching off drops the
// whole connection, even if the joint was being chosen by number at the time; setUseJointNoFlag
// mirrors this.
void uScrollCollisionSbc::setUseJointIndexFlag(bool on) {
    if (!on) {
        connectOff();
        return;
    }
    mFlgConnect = 1;
    mFlgUseJointIndex = 1;
    mFlgUseJointNo = 0;
    UseJointNo = 0;
}

void uScrollCollisionSbc::setUseJointNoFlag(bool on) {
    if (!on) {
        connectOff();
        return;
    }
    mFlgConnect = 1;
    mFlgUseJointIndex = 0;
    JointIndex = 0;
    mFlgUseJointNo = 1;
}

// Sends the switch to what LimitMode selects; a mode above 2 changes nothing. It does not look at
// OwnerMoveSyncEnable, since move() itself uses it to apply that mode.
void uScrollCollisionSbc::switchActive(bool on) {
    sCollision* s = sbcSystem();
    if (!s) return;
    const int32_t h = sbcSlot(SbcHandle);
    switch (LimitMode) {
    case 0: s->setSbcActive(h, on ? 1 : 0); break;
    case 1: s->setSbcPartActive(h, TargetPartsIndex, on ? 1 : 0); break;
    case 2: s->setSbcPartActive(h, TargetPartsID, on ? 1 : 0); break;
    default: break;
    }
}

bool uScrollCollisionSbc::setSbcActive(bool value) {
    sCollision* s = sbcSystem();
    // With OwnerMoveSyncEnable the owner's state decides in each move(), so a value set by hand is
    // refused.
    if (!s || SbcHandle == kSbcNoHandle || OwnerMoveSyncEnable) return false;
    if ((s->isSbcActive(sbcSlot(SbcHandle)) != 0) == value) return true;
    switchActive(value);
    // While switched off, the target may have stayed where it was, and the next update would then
    // see no change. The two flags make that update send a placement anyway, as a reset.
    if (value) {
        mFlgNextForceUpdate = 1;
        mFlgNextForceResetset = 1;
    }
    return true;
}

// [SECTION] Targets

const uModel::Joint* uScrollCollisionSbc::getConnectJoint() const {
    if (!mpOwner || !mFlgConnect) return nullptr;
    const uModel* model = sbcModel(mpOwner);
    if (!model) return nullptr;
    if (mFlgUseJointIndex) {
        if (JointIndex == 255 || JointIndex >= model->getJointNum()) return nullptr;
        return &model->getJoint(JointIndex);
    }
    if (mFlgUseJointNo) return const_cast<uModel*>(model)->findJoint(UseJointNo);
    return nullptr;
}

// The orientation falls back in steps: joint, then owner, then no rotation for an owner that is no
// uCoord.
JxVector4 uScrollCollisionSbc::targetQuat() const {
    if (const uModel::Joint* j = getConnectJoint()) return j->mQuat;
    if (const uCoord* c = sbcCoord(mpOwner)) return c->mQuat;
    return JxVector4{0, 0, 0, 1};
}

JxMatrix44 uScrollCollisionSbc::calcTargetMatrix() const {
    if (!mpOwner) return JxMatrix44::identity();
    JxMatrix44 m = JxMatrix44::identity();
    if (const uModel::Joint* j = getConnectJoint())
        m = j->mWorldMat;
    else if (const uCoord* c = sbcCoord(mpOwner))
        m = c->mWorldMatrix;
    // Brings each axis row to length 1 and leaves the translation row alone. A row of nearly no
    // length is skipped, as dividing by it would give huge or undefined values.
    if (EraseWorldMatrixScale) {
        for (int r = 0; r < 3; ++r) {
            float* row = m.m[r];
            const float len = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
            if (len < kSbcEpsilon) continue;
            for (int k = 0; k < 4; ++k) row[k] /= len;
        }
    }
    // Mode 1 adds the offset along the world axes, mode 2 along the target's own. This comes after
    // the scale step on purpose of mode 2: with a first row of (2, 0, 0), Offset.x = 3 moves the
    // target by 6, but by 3 once the scale is erased. Other modes ignore the offset.
    if (OffsetMode == 1) {
        m.m[3][0] += Offset.x;
        m.m[3][1] += Offset.y;
        m.m[3][2] += Offset.z;
    } else if (OffsetMode == 2) {
        for (int k = 0; k < 3; ++k) m.m[3][k] += Offset.x * m.m[0][k] + Offset.y * m.m[1][k] + Offset.z * m.m[2][k];
    }
    return m;
}

JxVector3 uScrollCollisionSbc::calcTargetPosition() const {
    if (!mpOwner) return JxVector3{0, 0, 0, 0};
    JxVector3 p{0, 0, 0, 0};
    if (const uModel::Joint* j = getConnectJoint())
        p = JxVector3{j->mWorldMat.m[3][0], j->mWorldMat.m[3][1], j->mWorldMat.m[3][2], 0};
    else if (const uCoord* c = sbcCoord(mpOwner))
        p = c->mPos;
    if (OffsetMode == 1) {
        p.x += Offset.x;
        p.y += Offset.y;
        p.z += Offset.z;
    } else if (OffsetMode == 2) {
        // The axes come from the quaternion and not from the world matrix, so unlike in
        // calcTargetMatrix the target's scale does not stretch the offset.
        const JxVector3 r = sbcRotate(Offset, targetQuat());
        p.x += r.x;
        p.y += r.y;
        p.z += r.z;
    }
    p.w = 0;
    return p;
}

// [SECTION] Per frame

bool uScrollCollisionSbc::ownerMoving() const {
    return mpOwner && mpOwner->getState() == kStateActive && mpOwner->getMoveFlag();
}

// The placement comes in one of two forms: a matrix, or with `m` null a position and a quaternion,
// which must then both be given because they are dereferenced.
void uScrollCollisionSbc::reserveMove(const JxMatrix44* m, const JxVector3* pos, const JxVector4* quat, bool reset) {
    sCollision* s = sbcSystem();
    if (!s) return;
    const int32_t h = sbcSlot(SbcHandle);
    switch (LimitMode) {
    case 0:
        if (m) s->reserveMoveSbc(h, *m, reset);
        else s->reserveMoveSbcRot(h, *pos, *quat, reset);
        break;
    case 1:
        if (m) s->reserveMoveSbcPart(h, TargetPartsIndex, *m, reset);
        else s->reserveMoveSbcPartRot(h, TargetPartsIndex, *pos, *quat, reset);
        break;
    case 2:
        if (m) s->reserveMoveSbcPartsById(h, TargetPartsID, *m, reset);
        else s->reserveMoveSbcPartsByIdRot(h, TargetPartsID, *pos, *quat, reset);
        break;
    default: break;
    }
}

void uScrollCollisionSbc::reserveReset() {
    sCollision* s = sbcSystem();
    if (!s) return;
    const int32_t h = sbcSlot(SbcHandle);
    switch (LimitMode) {
    case 0:
    case 2: s->reserveResetSbc(h); break;
    case 1: s->reserveResetSbcPart(h, TargetPartsIndex); break;
    default: break;
    }
}

void uScrollCollisionSbc::move() {
    // A unit that never had an owner simply waits, while one that had an owner ends itself as soon
    // as that owner is gone, dying or dead.
    if (mFlgOwnerRegist && (!mpOwner || mpOwner->getState() == kStateDying || mpOwner->getState() == kStateDead)) {
        kill();
        return;
    }
    if (!mpOwner) return;
    // With nothing registered no request can be made; clearing Move lets the first update after a
    // resource arrives count as a start.
    if (SbcHandle == kSbcNoHandle) {
        Move = 0;
        return;
    }
    const bool moving = ownerMoving();
    // The registration is switched on and off along with the owner's motion. When the owner stops,
    // Move is cleared and the update skipped, so that its next start sends the placement again
    // even if it equals the stored one.
    if (OwnerMoveSyncEnable && LimitMode <= 2) {
        switchActive(moving);
        if (!moving) {
            Move = 0;
            return;
        }
    }
    if (UseJointWorldMatrix)
        updateByMatrix();
    else
        updateByPosition();
}

void uScrollCollisionSbc::updateByMatrix() {
    const bool moving = ownerMoving();
    bool reset = true;
    bool stop = false;
    const JxMatrix44 m = calcTargetMatrix();
    bool unchanged = true;
    bool identity = true;
    const JxMatrix44 id = JxMatrix44::identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Change is tested with a tolerance, identity exactly: a translation of 1e-8 counts as
            // unchanged against a stored 0, yet the matrix is no longer the identity.
            if (std::fabs(m.m[r][c] - WMat.m[r][c]) > kSbcEpsilon) unchanged = false;
            if (m.m[r][c] != id.m[r][c]) identity = false;
        }
    if (moving) {
        if (!(Move && !unchanged)) stop = identity;
    }
    const bool forced = mFlgNextForceUpdate != 0;
    if (forced) reset = mFlgNextForceResetset != 0;
    if (stop)
        reserveReset();
    else if (forced || !unchanged || reset != (mFlgLastReset != 0) || (moving && !Move))
        reserveMove(&m, nullptr, nullptr, reset);
    mFlgLastReset = reset ? 1 : 0;
    Move = moving ? 1 : 0;
    // Stored at every update, whether or not a request went out, so a change is measured from one
    // update to the next and not from the last request.
    WMat = m;
    mFlgNextForceUpdate = 0;
}

// Example with a moving owner away from the origin: the first update finds Move 0 and sends a
// placement with reset. When the position then changes, it is sent without reset. When the target
// comes to rest, reset turns true again and differs from mFlgLastReset, so one last placement goes
// out with reset; after that nothing is sent until something changes.
void uScrollCollisionSbc::updateByPosition() {
    const bool moving = ownerMoving();
    bool reset = true;
    bool stop = false;
    const JxVector3 p = calcTargetPosition();
    const JxVector4 q = targetQuat();
    const bool posChanged = std::fabs(p.x - Pos.x) > kSbcEpsilon || std::fabs(p.y - Pos.y) > kSbcEpsilon ||
                            std::fabs(p.z - Pos.z) > kSbcEpsilon;
    const bool rotChanged = std::fabs(q.x - Qt.x) > kSbcEpsilon || std::fabs(q.y - Qt.y) > kSbcEpsilon ||
                            std::fabs(q.z - Qt.z) > kSbcEpsilon || std::fabs(q.w - Qt.w) > kSbcEpsilon;
    // A target exactly at the origin without rotation is where a reset request is sent in place of
    // a placement, provided the owner is moving and this is no continued motion.
    const bool identity = p.x == 0 && p.y == 0 && p.z == 0 && q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1;
    if (moving) {
        if (Move && (posChanged || rotChanged))
            reset = false;  // continued motion
        else
            stop = identity;
    }
    // A forced update replaces the reset choice made above and sends even an unchanged placement.
    // The stop case still goes first, and the request to force is used up either way.
    const bool forced = mFlgNextForceUpdate != 0;
    if (forced) reset = mFlgNextForceResetset != 0;
    if (stop)
        reserveReset();
    else if (forced || posChanged || rotChanged || reset != (mFlgLastReset != 0) || (moving && !Move))
        reserveMove(nullptr, &p, &q, reset);
    mFlgLastReset = reset ? 1 : 0;
    Move = moving ? 1 : 0;
    Pos = p;
    Qt = q;
    mFlgNextForceUpdate = 0;
}
