// uEffect2D: its published settings and counters, in registration order.
#include "engine/core/property_list.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_property_access.h"

namespace {

// Publishes a uEffect2D's settings, counters and commands as named properties, so that code
// holding only a property list can read, write or trigger them. registerProperties appends the
// records and the group markers around them. A record carries either the address of a member or
// plain functions that receive the owner as a void pointer. This cast turns that pointer back into
// the unit without a check, so the owner must be a uEffect2D. Functions are used where a write has
// to pass through a method, a condition or a type test.
uEffect2D& fx(void* owner) { return *static_cast<uEffect2D*>(owner); }

// The bit is a template argument because the accessor is a bare function, which cannot carry it as
// data. The result is reduced to 0 or 1 since a mask above 0xff, say 0x100, would turn into 0 when
// narrowed to uint8_t.
template <uint16_t Bit>
uint8_t getControlBit(void* o) {
    return (fx(o).getControl() & Bit) ? 1 : 0;
}
// Nonzero counts as on, so 2 has the same effect as 1.
template <uint16_t Bit>
void setControlBit(void* o, uint8_t v) {
    fx(o).setControl(Bit, v != 0);
}

// A group is just a pair of markers in the sequence of records, so each call needs its groupEnd
// after the last property that belongs to it.
void group(JxPropertyList* list, const char* name, uint16_t attributes = 0x6) {
    list->addMarker(name, kJxPropGroup, attributes);
}
void groupEnd(JxPropertyList* list) { list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave); }

// An event has no value, hence the null data pointer; the function to run travels in the record's
// getter slot instead.
void event(JxPropertyList* list, void* owner, const char* name, JxPropertyEventFn fn) {
    JxProperty record;
    record.initVariable(owner, kJxPropEvent, name, nullptr, 0xa, 0);
    record.mGetter = jxPropertyFn(fn);
    list->addProperty(record);
}

// Setter for the generator counters: a write is accepted and dropped, so the numbers the unit
// keeps about itself cannot be altered through the list.
void readOnly(void*, uint32_t) {}

}  // namespace

// The base class registers first, so its properties precede these. The list receives addresses
// inside this object and must not be used after the unit is gone.
void uEffect2D::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    group(list, "Coord");
    list->addVariable(this, "mPos", kJxPropVector3, &mPos, kJxPropAttrSaveMode0);
    list->addVariable(this, "mParentNo", kJxPropS32, &mParentNo, 0);
    // A null or an object that is not a cUnit detaches the parent; it does not leave the old one
    // in place. The type test has to come before the static_cast, which checks nothing itself. The
    // plus sign turns each lambda into a plain function pointer, so none of them may capture.
    list->addAccessor(
        this, "mpParent", kJxPropClassRef, +[](void* o) -> JxObject* { return fx(o).mpParent; },
        +[](void* o, JxObject* v) {
            fx(o).setParentUnit(v && v->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(v) : nullptr);
        },
        kJxPropAttrRefOnly);
    list->addVariable(this, "mScreenPos", kJxPropFloat2, mScreenPos, kJxPropAttrSaveMode0);
    groupEnd(list);

    group(list, "Mode");
    list->addAccessor(
        this, "SleepMode", kJxPropBool, +[](void* o) -> uint8_t { return fx(o).isSleep() ? 1 : 0; },
        +[](void* o, uint8_t v) { fx(o).setSleep(v != 0); }, 0);
    list->addAccessor(this, "SchedulerMode", kJxPropBool, getControlBit<kSchedulerMode>, setControlBit<kSchedulerMode>, 0);
    list->addAccessor(this, "EventMode", kJxPropBool, getControlBit<kEventMode>, setControlBit<kEventMode>, 0);
    list->addAccessor(this, "TimerControlMode", kJxPropBool, getControlBit<kTimerControlMode>,
                      setControlBit<kTimerControlMode>, 0);
    list->addAccessor(this, "WorldPosMode", kJxPropBool, getControlBit<kWorldPosMode>, setControlBit<kWorldPosMode>, 0);
    groupEnd(list);

    group(list, "Flag");
    // This is a setting that can be read back, unlike the Restart event further down, which calls
    // restart() at once.
    list->addAccessor(
        this, "RestartFlag", kJxPropBool, +[](void* o) -> uint8_t { return fx(o).isRestart() ? 1 : 0; },
        +[](void* o, uint8_t v) { fx(o).setRestart(v != 0); }, 0);
    groupEnd(list);

    group(list, "VFR");
    list->addAccessor(this, "mDeltaTimeCoef", kJxPropF32, effectprop::getF32<uEffect2D, &uEffect2D::mDeltaTimeCoef>,
                      effectprop::setF32<uEffect2D, &uEffect2D::mDeltaTimeCoef>, 0);
    list->addVariable(this, "mBaseFps", kJxPropF32, &mBaseFps, 0x1);
    list->addVariable(this, "mTimeInterpolationRate", kJxPropF32, &mTimeInterpolationRate, 0x1);
    groupEnd(list);

    group(list, "Control");
    list->addAccessor(
        this, "mEndType", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).getEndType(); },
        +[](void* o, uint32_t v) { fx(o).setEndType(v); }, 0);
    list->addAccessor(
        this, "mSizeAdjustType", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).getSizeAdjustType(); },
        +[](void* o, uint32_t v) { fx(o).setSizeAdjustType(v); }, 0);
    // Reading works in either mode, but a write is ignored unless kTimerControlMode is on.
    // TimerControlMode is registered earlier, in the Mode group, so values applied in list order
    // switch the mode on before the timer arrives; keep that order.
    list->addAccessor(
        this, "mTimer", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).mTimer; },
        +[](void* o, uint32_t v) {
            if (fx(o).getControl() & kTimerControlMode) fx(o).mTimer = v;
        },
        0);
    // The loop and life frames are read straight from the member but written through their
    // setters, while mWaitFrame below is plain in both directions.
    list->addAccessor(this, "mLoopFrame", kJxPropU32, effectprop::getU32<uEffect2D, &uEffect2D::mLoopFrame>,
                      +[](void* o, uint32_t v) { fx(o).setLoopFrame(v); }, 0);
    list->addAccessor(this, "mLifeFrame", kJxPropU32, effectprop::getU32<uEffect2D, &uEffect2D::mLifeFrame>,
                      +[](void* o, uint32_t v) { fx(o).setLifeFrame(v); }, 0);
    list->addAccessor(this, "mWaitFrame", kJxPropU32, effectprop::getU32<uEffect2D, &uEffect2D::mWaitFrame>,
                      effectprop::setU32<uEffect2D, &uEffect2D::mWaitFrame>, 0);
    list->addAccessor(
        this, "mKillNo", kJxPropU32, +[](void* o) -> uint32_t { return fx(o).getKillNo(); },
        +[](void* o, uint32_t v) { fx(o).setKillNo(v); }, 0);
    list->addVariable(this, "mEffectScale", kJxPropF32, &mEffectScale, 0);
    list->addVariable(this, "mDrawPriority", kJxPropU32, &mDrawPriority, 0);
    list->addVariable(this, "mAlphaRate", kJxPropF32, &mAlphaRate, 0);
    groupEnd(list);

    group(list, "ResourceFlag", kJxPropAttrNoSave);
    // The two masks appear twice: here as arrays of single switches marked as not saved, and below
    // as whole words without that mark. Both views change the same member.
    list->addArrayAccessor(this, "Group", kJxPropBool, effectprop::getMaskBit<uEffect2D, &uEffect2D::mGroupFlag>,
                           effectprop::setMaskBit<uEffect2D, &uEffect2D::mGroupFlag>, effectprop::getMaskCount,
                           effectprop::setMaskCount, kJxPropAttrNoSave);
    list->addArrayAccessor(this, "Material", kJxPropBool, effectprop::getMaskBit<uEffect2D, &uEffect2D::mMaterialFlag>,
                           effectprop::setMaskBit<uEffect2D, &uEffect2D::mMaterialFlag>, effectprop::getMaskCount,
                           effectprop::setMaskCount, kJxPropAttrNoSave);
    list->addVariable(this, "mGroupFlag", kJxPropU32, &mGroupFlag, 0);
    list->addVariable(this, "mMaterialFlag", kJxPropU32, &mMaterialFlag, 0);
    groupEnd(list);

    group(list, "Resource");
    JxProperty resource;
    // As with the parent, a resource of another type is replaced by null, so a wrong assignment
    // clears the effect's resource.
    resource.initCustomAccessor(
        this, "mpEffect2D", "resource", jxPropertyFn(+[](void* o) -> cResource* { return fx(o).getResource(); }),
        jxPropertyFn(+[](void* o, cResource* r) {
            fx(o).setResource(r && r->getDTI()->isKindOf(&rEffect2D::DTI) ? static_cast<rEffect2D*>(r) : nullptr);
        }),
        0, nullptr, nullptr);
    list->addProperty(resource);
    groupEnd(list);

    group(list, "Command");
    // Commands act on the unit during the call and ignore the event's argument.
    event(list, this, "Finish", +[](void* o, uintptr_t) { fx(o).finish(); });
    event(list, this, "Restart", +[](void* o, uintptr_t) { fx(o).restart(); });
    event(list, this, "Clear", +[](void* o, uintptr_t) { fx(o).clear(); });
    event(list, this, "KeepHoldOff", +[](void* o, uintptr_t) { fx(o).keepHoldOff(); });
    groupEnd(list);

    group(list, "Generator");
    list->addAccessor(this, "mGeneratorNum", kJxPropU32, effectprop::getU32<uEffect2D, &uEffect2D::mGeneratorNum>,
                      readOnly, 0x1);
    list->addAccessor(this, "mGeneratorMoveNum", kJxPropU32,
                      effectprop::getU32<uEffect2D, &uEffect2D::mGeneratorMoveNum>, readOnly, 0x1);
    list->addAccessor(this, "mGeneratorBuffSize", kJxPropU32,
                      effectprop::getU32<uEffect2D, &uEffect2D::mGeneratorBuffSize>, readOnly, 0x1);
    groupEnd(list);

    group(list, "RenderTarget");
    list->addVariable(this, "mRTBaseMapColor", kJxPropColor, &mRTBaseMapColor, 0);
    list->addVariable(this, "mRTNormalMapColor", kJxPropColor, &mRTNormalMapColor, 0);
    list->addAccessor(this, "mRTMaskMapAlpha", kJxPropU32, effectprop::getU32<uEffect2D, &uEffect2D::mRTMaskMapAlpha>,
                      effectprop::setU32<uEffect2D, &uEffect2D::mRTMaskMapAlpha>, 0);
    groupEnd(list);
}
