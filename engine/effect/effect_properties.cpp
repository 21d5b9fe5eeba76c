// uEffect: its published settings and counters, in registration order.
#include "engine/core/property_list.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_property_access.h"
#include "engine/effect/effect_unit.h"

namespace {

// The void pointer must have been made from a uEffect pointer, because a cast from void makes no
// base class adjustment. The registrations below keep to this by passing this from inside a
// uEffect method, which also holds for derived effects.
uEffect& fx(void* owner) {
    return *static_cast<uEffect*>(owner);
}

// Bit is a mask, not a bit number. The result is reduced to 0 or 1 because a mask above 0xff would
// become 0 when narrowed to the returned byte.
template <uint32_t Bit>
uint8_t getControlBit(void* o) {
    return (fx(o).getControl() & Bit) ? 1 : 0;
}
template <uint32_t Bit>
void setControlBit(void* o, uint8_t v) {
    fx(o).setControl(Bit, v != 0);
}
// Shift is the position of the lowest bit of a four-bit field in the state. The fields published
// below start at 0, 4, 8, 12, 16 and 20, so they do not overlap; a new one must keep clear of
// them.
template <uint32_t Shift>
uint32_t getNibble(void* o) {
    return fx(o).getStateNibble(Shift);
}
template <uint32_t Shift>
void setNibble(void* o, uint32_t v) {
    fx(o).setStateNibble(Shift, v);
}
// The result points into the caller's buffer and not at v, so it stays valid even when v was bound
// to a temporary. The buffer must have room for a whole JxVector3, as w is written too.
const void* copyVec(void* buffer, const JxVector3& v) {
    auto* out = static_cast<JxVector3*>(buffer);
    *out = {v.x, v.y, v.z, 0.0f};
    return out;
}
// Drops the caller's w: {2, 3, 4, 9} becomes {2, 3, 4, 0}.
JxVector3 vecArg(const void* value) {
    const auto* v = static_cast<const JxVector3*>(value);
    return {v->x, v->y, v->z, 0.0f};
}

// An event record has no data to point at, hence the null. Its function travels in the getter
// slot, so code that walks the list must look at the type before calling mGetter as a getter. The
// attribute 0xa contains the no-save bit 0x2.
void addEvent(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn fn) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, 0xa, 0);
    record.mGetter = jxPropertyFn(fn);
    list->addProperty(record);
}

// Setter of the read-only counters: a write through the property arrives here and is dropped.
void ignoreU32(void*, uint32_t) {}

// A group is a flat pair of markers around its members, so an addGroup needs its endGroup, and
// nothing here checks the pairing. The attributes belong to the marker alone; members carry their
// own.
void addGroup(JxPropertyList* list, const char* name, uint16_t attributes = 0x6) {
    list->addMarker(name, kJxPropGroup, attributes);
}
void endGroup(JxPropertyList* list) {
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
}

}  // namespace

// Changing the life restarts the countdown, while writing the same value again leaves a running
// countdown alone. With a life of 5 and 2 frames remaining, writing 5 keeps the 2, and writing 6
// sets both to 6.
void uEffect::setLifeFrame(uint32_t v) {
    // Narrowing comes before the comparison, so 0x10005 counts as 5 and is no change when the life
    // is already 5.
    const auto value = static_cast<uint16_t>(v);
    if (value == mLifeFrame) return;
    mLifeFrame = value;
    mRemainingLife = value;
}

// Marks the joint updates on every call, even when the mode already had this value. The
// ConstUpdateMode property must therefore write through here and not through the plain bit setter.
void uEffect::setConstUpdateMode(bool on) {
    setControl(kConstUpdateMode, on);
    markJointUpdates();
}

// The base unit's records come first, then the effect's own groups. Order matters to callers that
// go by position, and to values applied in list order, as with TimerControlMode and mTimer. The
// records keep raw pointers to this object and its fields, so they must not be used to read or
// write once the effect is gone.
void uEffect::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    addGroup(list, "Coord");
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, kJxPropAttrSaveMode0);
    // The angle has no field of its own in the list: reads and writes go through getAngle and
    // setAngle, and the record is marked as not saved.
    list->addAccessor(
        this, "mAngle", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* { return copyVec(buffer, fx(o).getAngle()); },
        +[](void* o, const void* v) { fx(o).setAngle(vecArg(v)); }, kJxPropAttrNoSave);
    list->addVariable(this, "mScale", kJxPropVector3, &mScale, kJxPropAttrSaveMode0);
    list->addVariable(this, "mQuat", kJxPropQuaternion, &mQuat, kJxPropAttrSaveMode0);
    // Kept in 16 bits, so a written 0x10001 is stored as 1.
    list->addAccessor(this, "mOrder", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).mOrder; },
                      +[](void* o, uint32_t v) { fx(o).mOrder = static_cast<uint16_t>(v); }, 0);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    list->addAccessor(
        this, "mpParent", kJxPropClassRef,
        +[](void* o) -> JxObject* { return fx(o).mpParent; },
        +[](void* o, JxObject* v) {
            // The null test must come first, as getDTI is called on v. The cast to cUnit is valid
            // only after the kind check. An object of another class is treated like null: it
            // reaches setParentUnit as no parent instead of leaving the current one as it was.
            fx(o).setParentUnit(v && v->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(v) : nullptr);
        },
        kJxPropAttrRefOnly);
    endGroup(list);

    addGroup(list, "Mode");
    // Sleep goes through isSleep and setSleep, unlike the control bits registered after it.
    list->addAccessor(this, "SleepMode", kJxPropBool,
                      +[](void* o) -> uint8_t { return fx(o).isSleep() ? 1 : 0; },
                      +[](void* o, uint8_t v) { fx(o).setSleep(v != 0); }, 0);
    list->addAccessor(this, "SchedulerMode", kJxPropBool, getControlBit<kSchedulerMode>,
                      setControlBit<kSchedulerMode>, 0);
    list->addAccessor(this, "EventMode", kJxPropBool, getControlBit<kEventMode>,
                      setControlBit<kEventMode>, 0);
    list->addAccessor(this, "TimerControlMode", kJxPropBool, getControlBit<kTimerControlMode>,
                      setControlBit<kTimerControlMode>, 0);
    list->addAccessor(this, "UGInvalidMode", kJxPropBool, getControlBit<kUGInvalidMode>,
                      setControlBit<kUGInvalidMode>, 0);
    // Reads like the other control bits but writes through setConstUpdateMode, so that the joint
    // updates are marked as well.
    list->addAccessor(this, "ConstUpdateMode", kJxPropBool, getControlBit<kConstUpdateMode>,
                      +[](void* o, uint8_t v) { fx(o).setConstUpdateMode(v != 0); }, 0);
    list->addAccessor(this, "SeStopMode", kJxPropBool, getControlBit<kSeStopMode>,
                      setControlBit<kSeStopMode>, 0);
    list->addAccessor(this, "TextureOmitMode", kJxPropBool, getControlBit<kTextureOmitMode>,
                      setControlBit<kTextureOmitMode>, 0);
    list->addAccessor(this, "VBInvalidMode", kJxPropBool, getControlBit<kVBInvalidMode>,
                      setControlBit<kVBInvalidMode>, 0);
    list->addAccessor(this, "NoFogMode", kJxPropBool, getControlBit<kNoFogMode>,
                      setControlBit<kNoFogMode>, 0);
    list->addAccessor(this, "ParentSymmetryMode", kJxPropBool, getControlBit<kParentSymmetryMode>,
                      setControlBit<kParentSymmetryMode>, 0);
    list->addAccessor(this, "JointFixMode", kJxPropBool, getControlBit<kJointFixMode>,
                      setControlBit<kJointFixMode>, 0);
    endGroup(list);

    addGroup(list, "Flag");
    list->addAccessor(this, "RestartFlag", kJxPropBool,
                      +[](void* o) -> uint8_t { return fx(o).isRestart() ? 1 : 0; },
                      +[](void* o, uint8_t v) { fx(o).setRestart(v != 0); }, 0);
    list->addAccessor(this, "ChainResetFlag", kJxPropBool, getControlBit<kChainResetFlag>,
                      setControlBit<kChainResetFlag>, 0);
    list->addAccessor(this, "JointUpdateFlag", kJxPropBool, getControlBit<kJointUpdateFlag>,
                      setControlBit<kJointUpdateFlag>, 0);
    endGroup(list);

    addGroup(list, "VFR");
    // The template type is deduced as uEffect from this, so the accessors cast the owner back to
    // the same type it was stored as.
    effectprop::addTimeScaleFields(list, this);
    endGroup(list);

    addGroup(list, "Control");
    // The axis type is masked to four bits here. The relation type below is passed on whole and
    // cut by its setter: 0x13 reads back as 3 and leaves the axis type unchanged.
    list->addAccessor(this, "mAxisType", kJxPropU32,
                      +[](void* o) -> uint32_t { return fx(o).getAxisType(); },
                      +[](void* o, uint32_t v) { fx(o).setAxisType(v & 0xf); }, 0);
    list->addAccessor(this, "mRelationType", kJxPropU32,
                      +[](void* o) -> uint32_t { return fx(o).getRelationType(); },
                      +[](void* o, uint32_t v) { fx(o).setRelationType(v); }, 0);
    // Keeps the low four bits of what is written, so 0x12 is stored as 2.
    list->addAccessor(this, "mEndType", kJxPropU32, getNibble<0>, setNibble<0>, 0);
    list->addAccessor(this, "mTimer", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).mTimer; },
                      +[](void* o, uint32_t v) {
                          // A write counts only while TimerControlMode is on and is silently
                          // dropped otherwise. That property stands earlier in the list, so values
                          // applied in list order switch the mode before the timer arrives; moving
                          // either one could lose the timer.
                          if (fx(o).getControl() & kTimerControlMode) fx(o).mTimer = v;
                      },
                      0);
    list->addAccessor(this, "mParticleScale", kJxPropF32, effectprop::getF32<uEffect, &uEffect::mParticleScale>,
                      effectprop::setF32<uEffect, &uEffect::mParticleScale>, 0);
    list->addAccessor(
        this, "mParticle3DScale", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* { return copyVec(buffer, fx(o).mParticle3DScale); },
        +[](void* o, const void* v) { fx(o).setParticle3DScale(vecArg(v)); }, 0);
    // The setter has a range: with a loop of 5, writing 0 or 601 leaves 5, and 600 is taken.
    list->addAccessor(this, "mLoopFrame", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mLoopFrame>,
                      +[](void* o, uint32_t v) { fx(o).setLoopFrame(v); }, 0);
    // Must go through setLifeFrame, since a plain field write would leave the remaining life at
    // its old value.
    list->addAccessor(this, "mLifeFrame", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mLifeFrame>,
                      +[](void* o, uint32_t v) { fx(o).setLifeFrame(v); }, 0);
    // This and the child frame counts below are plain narrowing writes with no effect on any other
    // field.
    list->addAccessor(this, "mWaitFrame", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mWaitFrame>,
                      effectprop::setU32<uEffect, &uEffect::mWaitFrame>, 0);
    list->addAccessor(this, "mChildLoopFrame", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mChildLoopFrame>,
                      effectprop::setU32<uEffect, &uEffect::mChildLoopFrame>, 0);
    list->addAccessor(this, "mChildLifeFrame", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mChildLifeFrame>,
                      effectprop::setU32<uEffect, &uEffect::mChildLifeFrame>, 0);
    list->addAccessor(this, "mChildWaitFrame", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mChildWaitFrame>,
                      effectprop::setU32<uEffect, &uEffect::mChildWaitFrame>, 0);
    list->addAccessor(
        this, "mOfs", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* { return copyVec(buffer, fx(o).mOfs); },
        +[](void* o, const void* v) { fx(o).mOfs = vecArg(v); }, 0);
    // Written through setDir, whereas mOfs above is stored directly.
    list->addAccessor(
        this, "mDir", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* { return copyVec(buffer, fx(o).mDir); },
        +[](void* o, const void* v) { fx(o).setDir(vecArg(v)); }, 0);
    // The field is narrower than the property, so 0x10009 is stored as 9.
    list->addAccessor(this, "mKillNo", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mKillNo>,
                      effectprop::setU32<uEffect, &uEffect::mKillNo>, 0);
    list->addAccessor(this, "mExclusionTrait", kJxPropU32,
                      +[](void* o) -> uint32_t { return fx(o).mExclusionTrait; },
                      +[](void* o, uint32_t v) { fx(o).mExclusionTrait = static_cast<uint8_t>(v); }, 0);
    // Reads the field at bit 8 directly but writes through setLimitedLevel, so the plain nibble
    // setter is not a substitute.
    list->addAccessor(this, "mParticleVolume", kJxPropU32, getNibble<8>,
                      +[](void* o, uint32_t v) { fx(o).setLimitedLevel(v); }, 0);
    list->addAccessor(this, "mFilterVolume", kJxPropU32, getNibble<12>, setNibble<12>, 0);
    list->addAccessor(this, "mLifeFrameVolume", kJxPropU32, getNibble<16>, setNibble<16>, 0);
    // The bit position is not the list position: this field starts at bit 4, below the three
    // volumes registered before it.
    list->addAccessor(this, "mCullingGroup", kJxPropU32, getNibble<4>, setNibble<4>, 0);
    list->addAccessor(this, "mLightPriority", kJxPropU32,
                      +[](void* o) -> uint32_t { return fx(o).mLightPriority; },
                      +[](void* o, uint32_t v) { fx(o).mLightPriority = static_cast<uint8_t>(v); }, 0);
    list->addVariable(this, "mGravityCoef", kJxPropF32, &mGravityCoef, 0);
    list->addAccessor(this, "mBoundaryType", kJxPropU32, getNibble<20>, setNibble<20>, 0);
    // The getter reports view 0, while setTransparency writes the alpha of all eight views. If the
    // views differ, the property shows the first and a write makes them equal.
    list->addAccessor(this, "mTransparency", kJxPropF32,
                      +[](void* o) -> float { return fx(o).mViewAlpha[0]; },
                      +[](void* o, float v) { fx(o).setTransparency(v); }, 0);
    list->addVariable(this, "mDrawDepthBias", kJxPropS32, &mDrawDepthBias, 0);
    endGroup(list);

    addGroup(list, "ResourceFlag", kJxPropAttrNoSave);
    // The same two masks are published twice: as arrays of 32 booleans marked no-save, and below
    // as whole words without that mark, so a saver that honours the mark stores them once. Array
    // indexes wrap at 32, so element 33 is bit 1.
    list->addArrayAccessor(this, "Group", kJxPropBool, effectprop::getMaskBit<uEffect, &uEffect::mGroupFlag>,
                           effectprop::setMaskBit<uEffect, &uEffect::mGroupFlag>, effectprop::getMaskCount, effectprop::setMaskCount,
                           kJxPropAttrNoSave);
    list->addArrayAccessor(this, "Material", kJxPropBool, effectprop::getMaskBit<uEffect, &uEffect::mMaterialFlag>,
                           effectprop::setMaskBit<uEffect, &uEffect::mMaterialFlag>, effectprop::getMaskCount, effectprop::setMaskCount,
                           kJxPropAttrNoSave);
    list->addVariable(this, "mGroupFlag", kJxPropU32, &mGroupFlag, 0);
    list->addVariable(this, "mMaterialFlag", kJxPropU32, &mMaterialFlag, 0);
    endGroup(list);

    addGroup(list, "Resource");
    JxProperty resource;
    // The getter returns the list as cResource, so the compiler does the conversion to the base
    // pointer before the function type is erased. Returning rEffectList from it would make the
    // erased type differ from the setter's.
    resource.initCustomAccessor(
        this, "mpEffectList", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return fx(o).getEffectList(); }),
        jxPropertyFn(+[](void* o, cResource* r) {
            // Null and resources of another class both end as a null effect list, so a wrong
            // resource clears the current one. The kind check is what makes the downcast valid.
            fx(o).setEffectList(r && r->getDTI()->isKindOf(&rEffectList::DTI) ? static_cast<rEffectList*>(r)
                                                                               : nullptr);
        }),
        0, nullptr, nullptr);
    list->addProperty(resource);
    endGroup(list);

    addGroup(list, "Command");
    // Events ignore their argument and call the method at once. Restart here runs restart(), while
    // the RestartFlag property goes through setRestart.
    addEvent(list, this, "Finish", +[](void* o, uintptr_t) { fx(o).finish(); });
    addEvent(list, this, "Restart", +[](void* o, uintptr_t) { fx(o).restart(); });
    addEvent(list, this, "Clear", +[](void* o, uintptr_t) { fx(o).clear(); });
    addEvent(list, this, "KeepHoldOff", +[](void* o, uintptr_t) { fx(o).keepHoldOff(); });
    endGroup(list);

    addGroup(list, "Generator");
    // These counters can be read but not set: each passes ignoreU32 as its setter, so writing 3 to
    // a count of 0 leaves 0.
    list->addAccessor(this, "mGeneratorNum", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mGeneratorNum>, ignoreU32, 0x1);
    list->addAccessor(this, "mGeneratorMoveNum", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mGeneratorMoveNum>,
                      ignoreU32, 0x1);
    list->addAccessor(this, "mJointNum", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mJointNum>, ignoreU32, 0x1);
    list->addAccessor(this, "mJointMoveNum", kJxPropU32, effectprop::getU32<uEffect, &uEffect::mJointMoveNum>, ignoreU32, 0x1);
    list->addAccessor(this, "mGeneratorBuffSize", kJxPropU32,
                      +[](void* o) -> uint32_t { return fx(o).mGeneratorBuffSize; }, ignoreU32, 0x1);
    endGroup(list);
}
