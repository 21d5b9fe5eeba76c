/*
 * Drives the colour factor, UV transform and animation slots of a target model's materials through
 * a set of controllers owned by one unit. A controller holds no model itself: it asks its owner
 * for the target on each access, then walks the target's materials and picks them by ID. Setters
 * write to every match, while getters answer from a single one. Colour and UV values reach the
 * materials at once when set, but the animation name, slot and frame are only stored until move()
 * runs. Each move() first drops a target that is no longer live, then optionally clears the slots,
 * and lastly applies the controllers in array order.
 */
#include "engine/model/material_control.h"

#include <cmath>

#include "engine/core/property_list.h"
#include "engine/model/base_model.h"
#include "engine/render/material.h"
#include "engine/render/material_animation.h"

JX_DEFINE_CLASS(uMaterialControl, cUnit, 0);
JX_DEFINE_CLASS(uMaterialControl::Controller, JxObject, 0);

namespace {

using MaterialController = uMaterialControl::Controller;

MaterialController& controllerOf(void* o) { return *static_cast<MaterialController*>(o); }
uMaterialControl& materialControlOf(void* o) { return *static_cast<uMaterialControl*>(o); }

// The material's UV-transform block when it holds at least `floats` floats.
float* materialCommonBlock(const nDraw::Material& m, uint32_t floats) {
    // A missing entry, missing data and a block that is too short all give null, so callers need
    // one test and may then index up to floats - 1.
    const nDraw::Material::Entry* e = m.findEntry(nDraw::Material::kEntryBlock, nDraw::Material::kCommonBlockId);
    return e && e->data && e->words >= floats ? e->data : nullptr;
}

// Floats of the UV set 1 and 2 offsets (x, y).
constexpr uint32_t kMaterialSetOffset[3][2] = {{11, 15}, {19, 23}, {27, 31}};

// Getter and setter are template arguments rather than parameters so that the lambdas capture
// nothing and can turn into plain function pointers through the unary plus. T has to agree with
// the property type passed beside it, since both lambdas cast untyped memory to T.
template <class T, T (MaterialController::*Get)() const, void (MaterialController::*Set)(const T&)>
void addControllerValue(JxPropertyList* list, MaterialController* owner, const char* name, uint16_t type,
                        uint16_t attributes) {
    list->addAccessor(
        owner, name, type,
        +[](void* o, void* out) -> const void* {
            *static_cast<T*>(out) = (controllerOf(o).*Get)();
            // The getter yields a temporary, so the value is copied into the caller's buffer and
            // that buffer is returned.
            return out;
        },
        +[](void* o, const void* v) { (controllerOf(o).*Set)(*static_cast<const T*>(v)); }, attributes);
}

// The set number is a template argument for the same reason: a captured one would stop the lambdas
// from becoming function pointers.
template <uint32_t kSet>
void addControllerSetOffset(JxPropertyList* list, MaterialController* owner, const char* name) {
    list->addAccessor(
        owner, name, kJxPropFloat2,
        +[](void* o, void* out) -> const void* {
            *static_cast<JxVector2*>(out) = controllerOf(o).getUVOffset(kSet);
            return out;
        },
        +[](void* o, const void* v) { controllerOf(o).setUVOffset(kSet, *static_cast<const JxVector2*>(v)); }, 0x83);
}

}  // namespace

// The controller

MaterialController::~Controller() {
    mAnimation.release();
    mpOwner = nullptr;
}

uBaseModel* MaterialController::target() const {
    return mpOwner ? mpOwner->getTarget() : nullptr;
}

// A negative mControlID matches every material; with 3, only materials whose ID is 3 match.
bool MaterialController::matches(const nDraw::Material& material) const {
    return mControlID < 0 || uint32_t(mControlID) == material.getID();
}

void MaterialController::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mControlID", kJxPropS32, &mControlID, 0);
    list->addMarker("Common", kJxPropGroup, 0x6);
    addControllerValue<JxVector4, &MaterialController::getBaseMapFactor, &MaterialController::setBaseMapFactor>(
        list, this, "BaseMapFactor", kJxPropVector4, 0x80);
    addControllerValue<JxVector2, &MaterialController::getBaseUVOffset, &MaterialController::setBaseUVOffset>(
        list, this, "BaseUVOffset", kJxPropFloat2, 0x80);
    addControllerValue<JxVector2, &MaterialController::getBaseUVScale, &MaterialController::setBaseUVScale>(
        list, this, "BaseUVScale", kJxPropFloat2, 0x80);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Animation", kJxPropGroup, 0x6);
    list->addVariable(this, "mAnimation", kJxPropString, &mAnimation, 0);
    list->addAccessor(
        this, "mSlot", kJxPropU32, +[](void* o) -> uint32_t { return controllerOf(o).mSlot; },
        +[](void* o, uint32_t v) { controllerOf(o).mSlot = v; }, 0x80);
    list->addAccessor(
        this, "mFrame", kJxPropF32, +[](void* o) -> float { return controllerOf(o).mFrame; },
        +[](void* o, float v) { controllerOf(o).mFrame = v; }, 0x80);
    // Shares its getter and setter with BaseUVOffset, so a write under either name changes the
    // value seen under both.
    addControllerValue<JxVector2, &MaterialController::getBaseUVOffset, &MaterialController::setBaseUVOffset>(
        list, this, "UVOffset0", kJxPropFloat2, 0x83);
    addControllerSetOffset<1>(list, this, "UVOffset1");
    addControllerSetOffset<2>(list, this, "UVOffset2");
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

// The first matching material decides: if its block is missing or too short the result is all
// ones, and later matches are not tried. The same ones come back without a target or a match.
JxVector4 MaterialController::getBaseMapFactor() const {
    if (uBaseModel* t = target()) {
        for (uint32_t i = 0; i < t->getMaterialNum(); ++i) {
            const nDraw::Material* m = t->getMaterial(i);
            if (!m || !matches(*m)) continue;
            const float* b = materialCommonBlock(*m, 4);
            return b ? JxVector4{b[0], b[1], b[2], b[3]} : JxVector4{1.0f, 1.0f, 1.0f, 1.0f};
        }
    }
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

void MaterialController::setBaseMapFactor(const JxVector4& value) {
    uBaseModel* t = target();
    if (!t) return;
    for (uint32_t i = 0; i < t->getMaterialNum(); ++i) {
        const nDraw::Material* m = t->getMaterial(i);
        if (!m || !matches(*m)) continue;
        // The floats are written straight into the material's block; a match without a large
        // enough block is passed over and the loop goes on.
        if (float* b = materialCommonBlock(*m, 4)) {
            b[0] = value.x;
            b[1] = value.y;
            b[2] = value.z;
            b[3] = value.w;
        }
    }
}

JxVector2 MaterialController::getBaseUVOffset() const {
    if (uBaseModel* t = target())
        for (uint32_t i = 0; i < t->getMaterialNum(); ++i)
            if (const nDraw::Material* m = t->getMaterial(i); m && matches(*m)) return m->getUVOffset();
    return {0.0f, 0.0f};
}

void MaterialController::setBaseUVOffset(const JxVector2& value) {
    if (uBaseModel* t = target())
        for (uint32_t i = 0; i < t->getMaterialNum(); ++i)
            if (nDraw::Material* m = t->getMaterial(i); m && matches(*m)) m->setUVOffset(value);
}

JxVector2 MaterialController::getBaseUVScale() const {
    if (uBaseModel* t = target())
        for (uint32_t i = 0; i < t->getMaterialNum(); ++i)
            if (const nDraw::Material* m = t->getMaterial(i); m && matches(*m)) return m->getUVScale();
    return {0.0f, 0.0f};
}

void MaterialController::setBaseUVScale(const JxVector2& value) {
    if (uBaseModel* t = target())
        for (uint32_t i = 0; i < t->getMaterialNum(); ++i)
            if (nDraw::Material* m = t->getMaterial(i); m && matches(*m)) m->setUVScale(value);
}

// Unlike the base map factor, a match whose block is too short is skipped and the next one tried.
// Set 1 reads floats 19 and 23, so it asks for 23 + 1 = 24 floats; the second index is the larger
// in each row and therefore bounds both reads.
JxVector2 MaterialController::getUVOffset(uint32_t set) const {
    uBaseModel* t = target();
    // The index table has three rows, so the set must be checked before it is used.
    if (!t || set > 2) return {0.0f, 0.0f};
    const uint32_t* at = kMaterialSetOffset[set];
    for (uint32_t i = 0; i < t->getMaterialNum(); ++i) {
        const nDraw::Material* m = t->getMaterial(i);
        if (!m || !matches(*m)) continue;
        if (const float* b = materialCommonBlock(*m, at[1] + 1)) return {b[at[0]], b[at[1]]};
    }
    return {0.0f, 0.0f};
}

void MaterialController::setUVOffset(uint32_t set, const JxVector2& value) {
    uBaseModel* t = target();
    if (!t || set > 2) return;
    const uint32_t* at = kMaterialSetOffset[set];
    for (uint32_t i = 0; i < t->getMaterialNum(); ++i) {
        const nDraw::Material* m = t->getMaterial(i);
        if (!m || !matches(*m)) continue;
        if (float* b = materialCommonBlock(*m, at[1] + 1)) {
            b[at[0]] = value.x;
            b[at[1]] = value.y;
        }
    }
}

// Neither this nor move() advances mFrame, so the animation progresses only as that value is
// changed from elsewhere.
void MaterialController::apply() {
    uBaseModel* t = target();
    // A slot beyond the material's four names none.
    if (!t || mAnimation.empty() || mSlot >= uMaterialControl::kSlotNum) return;
    for (uint32_t i = 0; i < t->getMaterialNum(); ++i) {
        nDraw::Material* m = t->getMaterial(i);
        if (!m || !matches(*m) || !m->getAnimation()) continue;
        const nDraw::Animation& set = *m->getAnimation();
        // Looked up per material, because each brings its own animation set and the same name may
        // have a different index or be absent.
        const int32_t index = set.findTrack(mAnimation.c_str());
        // Written even when the name was not found: the negative index replaces the slot's former
        // track, and the time is then left alone.
        m->setAnimationSlot(mSlot, index);
        if (index < 0) continue;
        const uint32_t frames = set.getTrack(uint32_t(index)).length;
        // An animation without frames plays its frame 0.
        m->setAnimationSlotTime(mSlot, frames ? std::fmod(mFrame, float(frames)) : 0.0f);
    }
}

// The unit

uMaterialControl::uMaterialControl() {
    // Without an owner target() gives null, and every getter, setter and apply() would do nothing.
    for (Controller& c : mController) c.setOwner(this);
}

uMaterialControl::~uMaterialControl() {
    // Runs before the controllers' own destructors, which release the same string again, so
    // release() has to tolerate a second call.
    for (Controller& c : mController) c.mAnimation.release();
}

// A unit that is not a uBaseModel is refused and the present target stays; null is accepted and
// clears it. The kind check is what makes the downcast below valid.
bool uMaterialControl::setTarget(cUnit* target) {
    if (target && !target->getDTI()->isKindOf(&uBaseModel::DTI)) return false;
    mpTarget = static_cast<uBaseModel*>(target);
    return true;
}

void uMaterialControl::setControlAllSlot(bool on) {
    if (on == mControlAllSlot) return;
    mControlAllSlot = on;
    // Switching on changes no material here, as the next move() clears the slots. Switching off
    // resets the animations of all the target's materials, whatever IDs the controllers select.
    if (on || !mpTarget) return;
    for (uint32_t i = 0; i < mpTarget->getMaterialNum(); ++i)
        if (nDraw::Material* m = mpTarget->getMaterial(i)) m->resetAnimations();
}

void uMaterialControl::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    {
        JxProperty r;
        r.initAccessor(this, kJxPropClassRef, "mpTarget",
                       jxPropertyFn(+[](void* o) -> JxObject* { return materialControlOf(o).getTarget(); }),
                       jxPropertyFn(+[](void* o, JxObject* v) {
                           // The property carries a plain object, so it is checked to be a unit
                           // before the cast; setTarget() then checks for a model. Objects of
                           // other kinds are ignored.
                           if (!v) materialControlOf(o).setTarget(nullptr);
                           else if (v->getDTI()->isKindOf(&cUnit::DTI)) materialControlOf(o).setTarget(static_cast<cUnit*>(v));
                       }),
                       0x10, nullptr, nullptr);
        list->addProperty(r);
    }
    list->addAccessor(
        this, "mControlAllSlot", kJxPropBool, +[](void* o) -> bool { return materialControlOf(o).getControlAllSlot(); },
        +[](void* o, bool v) { materialControlOf(o).setControlAllSlot(v); }, 0);
    list->addMarker("Controller", kJxPropGroup, 0x6);
    list->addVariable(this, "mController", kJxPropClass, mController, kJxPropAttrArray,
                      kControllerNum);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

void uMaterialControl::move() {
    if (mpTarget) {
        const uint32_t state = mpTarget->getState();
        // Must come before the target's materials are touched. The target is forgotten for good,
        // and the controllers stay idle until setTarget() is given another.
        if (state != kStateBorn && state != kStateActive) mpTarget = nullptr;
    }
    if (mpTarget && mControlAllSlot) {
        for (uint32_t i = 0; i < mpTarget->getMaterialNum(); ++i) {
            nDraw::Material* m = mpTarget->getMaterial(i);
            if (!m || !m->getAnimation()) continue;
            // Clearing has to precede apply(), or it would wipe the tracks just set. Slots that no
            // controller drives thus stay at -1.
            for (uint32_t s = 0; s < kSlotNum; ++s) m->setAnimationSlot(s, -1);
        }
    }
    // When two controllers address the same slot of the same material, the later one in the array
    // wins.
    for (Controller& c : mController) c.apply();
}
