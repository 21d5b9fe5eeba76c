/*
 * Holds the state that generators push into their wind and adhesion units. A wind unit owns one
 * reference to its parameter resource and hands each newly set one to a virtual hook. An adhesion
 * unit copies masks, alphas, culling and bound shape by value, and a counted one pairs its
 * construction and destruction with the effect system's adhesion count.
 */
#include "engine/effect/linked_units.h"

#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/framework/resource.h"

// ---- wind ----------------------------------------------------------------------------------

uLinkedWind::~uLinkedWind() {
    if (mpWindResource) mpWindResource->release();
}

// If addRef() fails, the unit ends up holding nothing, just as for a null argument.
void uLinkedWind::setWindResource(cResource* wind) {
    // Taken before the old one is given up: setting the held resource again never frees it.
    cResource* held = wind && wind->addRef() ? wind : nullptr;
    if (mpWindResource) mpWindResource->release();
    mpWindResource = held;
    // Runs on every call, also for null or the same resource, and after the member is stored, so
    // an override already sees the new one through getWindResource().
    applyWindParameters(mpWindResource);
}

void uLinkedWind::applyWindParameters(cResource*) {}

// ---- adhesion ------------------------------------------------------------------------------

uLinkedAdhesion::uLinkedAdhesion(uEffect* owner, bool counted) : mpOwner(owner), mCounted(counted) {
    mBoundShape.sphereValid = mBoundShape.segmentValid = mBoundShape.pointValid = 0;
    if (mCounted)
        if (sEffect* effects = sEffect::getInstance()) effects->addAdhesion();
}

uLinkedAdhesion::~uLinkedAdhesion() {
    if (mCounted)
        if (sEffect* effects = sEffect::getInstance()) effects->removeAdhesion();
}

void uLinkedAdhesion::setDrawMasks(const uEffect* owner) {
    // Without an owner the masks keep their earlier values.
    if (!owner) return;
    // Clears bit 4 and drops everything above bit 15: 0x1001F becomes 0x000F.
    mDrawMask = uint16_t(owner->mDrawMode & 0xFFEFu);
    mViewMask = uint16_t(owner->getDrawView());
}

void uLinkedAdhesion::setViewAlphas(const float alphas[8]) {
    for (uint32_t i = 0; i < 8; ++i) mViewAlpha[i] = alphas[i];
}

void uLinkedAdhesion::setCulling(bool on, float distSq, const JxVector3& centre) {
    mCullEnable = on;
    // Switching off also zeroes distance and centre, so no old values linger.
    mCullDistSq = on ? distSq : 0.0f;
    mCullCentre = on ? JxVector3{centre.x, centre.y, centre.z, 0.0f} : JxVector3{0.0f, 0.0f, 0.0f, 0.0f};
}

void uLinkedAdhesion::setBoundShape(const BoundShape* shape) {
    if (shape) {
        mBoundShape.copyFrom(*shape);
    } else {
        mBoundShape.sphereValid = mBoundShape.segmentValid = mBoundShape.pointValid = 0;
    }
}

// ---- bound shapes --------------------------------------------------------------------------

void BoundShape::copyFrom(const BoundShape& s) {
    // The valid bytes are cleared before `s` is read, so `s` must be a different object. Fields of
    // a part that is not valid in `s` keep their old contents here.
    sphereValid = segmentValid = pointValid = 0;
    group = s.group;
    if (s.sphereValid) {
        centre = {s.centre.x, s.centre.y, s.centre.z, 0.0f};
        radius = s.radius;
        sphereValid = 1;
    }
    if (s.segmentValid) {
        segmentStart = {s.segmentStart.x, s.segmentStart.y, s.segmentStart.z, 0.0f};
        segmentEnd = {s.segmentEnd.x, s.segmentEnd.y, s.segmentEnd.z, 0.0f};
        segmentValid = 1;
    }
    if (s.pointValid) {
        // Sphere and point share `centre`; when both are valid, this writes the same value again.
        centre = {s.centre.x, s.centre.y, s.centre.z, 0.0f};
        pointValue = s.pointValue;
        pointValid = 1;
    }
}
