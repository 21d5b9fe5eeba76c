/*
 * Places an effect in front of a camera and, on request, recycles its particles around the
 * generators. updateWorldMatrix asks findCamera for a camera, turns the line from eye to target
 * into a frame, then expresses mQuat and mOfs in it to get mFrame and mPos. mPos is therefore a
 * result here, and a value written to it is lost at the next matrix update. moveLate runs the base
 * step first and then repeatParticles, which works from the generators' joints and not from the
 * camera.
 */
#include "engine/effect/camera_effect.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/particle_generator.h"
#include "engine/render/camera_system.h"
#include "engine/render/camera_unit.h"

JX_DEFINE_CLASS(uCameraEffect, uEffect, 0);

uCameraEffect::uCameraEffect() {
    setConstUpdateMode(true);
}

void uCameraEffect::registerProperties(JxPropertyList* list) {
    list->addMarker("Camera Parmeter", kJxPropGroup, 0x6);
    list->addVariable(this, "mRepeatFlag", kJxPropBool, &mRepeatFlag, 0);
    list->addVariable(this, "mYAngleFlag", kJxPropBool, &mYAngleFlag, 0);
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
    uEffect::registerProperties(list);
}

// Truncation removes whole turns but keeps the sign, so negatives are first lifted by a turn and
// the upper half is then moved down. For 7.0 one turn goes and about 0.717 is left; -4.0 holds no
// whole turn and becomes about 2.283.
float uCameraEffect::wrapAngle(float a) {
    float r = a - std::trunc(a * 0.15915494f) * 6.2831855f;
    if (r < 0.0f) r += 6.2831855f;
    if (r >= 3.1415927f) r -= 6.2831855f;
    return r;
}

uCamera* uCameraEffect::findCamera() const {
    sCamera* cameras = sCamera::getInstance();
    if (!cameras) return nullptr;
    const uint32_t views = getDrawView();
    for (uint32_t i = 0; i < 8; ++i)
        if ((views & (1u << i)) && cameras->getViewport(i).mpCamera)
            return cameras->getViewport(i).mpCamera;
    return nullptr;
}

void uCameraEffect::updateWorldMatrix() {
    const JxVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
    const JxMatrix44 local = quaternionToMatrix(mQuat, zero);
    JxMatrix44 c = JxMatrix44::identity();
    if (uCamera* camera = findCamera()) {
        const JxVector3 e = camera->getWorldPosition();
        const JxVector3 t = camera->getTargetPosition();
        JxVector3 d = vecSub(t, e);
        if (!mYAngleFlag) {
            d = {d.x, 0.0f, d.z, 0.0f};
            // A view straight up or down has no heading, so +Z stands in; without it len would be
            // 0 and the division below would give NaN.
            if (d.x == 0.0f && d.z == 0.0f) d = {0.0f, 0.0f, 1.0f, 0.0f};
            const float len = vecLength(d);
            const JxVector3 n{d.x / len, 0.0f, d.z / len, 0.0f};
            c = quaternionToMatrix(shortestArc({0.0f, 0.0f, 1.0f, 0.0f}, n), zero);
        } else {
            const float yaw = wrapAngle(static_cast<float>(std::atan2(static_cast<double>(d.x), static_cast<double>(d.z))));
            const float sy = std::sin(yaw), cy = std::cos(yaw);
            // With the yaw taken out, zr is the horizontal length of d. Straight down, d = (0,
            // -10, 0) gives zr = 0 and a pitch of pi/2, so row 2 of the matrix becomes (0, -1, 0),
            // the view direction.
            const float zr = sy * d.x + cy * d.z;
            const float pitch = wrapAngle(static_cast<float>(-std::atan2(static_cast<double>(d.y), static_cast<double>(zr))));
            const float sx = std::sin(pitch), cx = std::cos(pitch);
            c = JxMatrix44{{{cy, 0.0f, -sy, 0.0f},
                            {sx * sy, cx, sx * cy, 0.0f},
                            {sy * cx, -sx, cy * cx, 0.0f},
                            {0.0f, 0.0f, 0.0f, 1.0f}}};
        }
        // The eye has to be in c before mOfs is transformed by it, or the offset would start at
        // the world origin.
        setTranslation(c, e);
    }
    mFrame = multiplyRotation(local, c, transformPoint3(c, mOfs));
    mPos = translationOf(mFrame);
    rebuildScaledMatrix();
}

void uCameraEffect::moveLate() {
    uEffect::moveLate();
    if (mRepeatFlag && !isUnitGeneratorRoot()) repeatParticles();
}

void uCameraEffect::repeatParticles() {
    for (cParticleManager* g = getGenerators(); g; g = g->mpNext) {
        if (!g->getDTI()->isKindOf(&cParticleGenerator::DTI) || !(g->mStateFlags & cParticleManager::kStateUpdated) || !g->mpJoint ||
            !g->mpMainBlock)
            continue;
        const JxMatrix44 m = g->mpJoint->getScaledMatrix();
        const JxMatrix44 inv = inverse(m);
        // Half extents of the box along the joint's axes. An axis with a half extent of 0 gets a
        // shift of 0 and so does not wrap.
        float h[3];
        std::memcpy(&h[0], g->mpMainBlock + 0x60, 4);
        std::memcpy(&h[1], g->mpMainBlock + 0x68, 4);
        std::memcpy(&h[2], g->mpMainBlock + 0x70, 4);
        for (Particle* p = static_cast<cParticleGenerator*>(g)->getActiveHead(); p; p = p->next()) {
            const JxVector3 l = transformPoint3(inv, p->previous());
            const float lv[3] = {l.x, l.y, l.z};
            float s[3] = {0.0f, 0.0f, 0.0f};
            // One pass moves a particle by at most one box width per axis. With a half extent of
            // 10, a local x of 10.5 becomes -9.5, while exactly 10 stays.
            for (int a = 0; a < 3; ++a) {
                if (lv[a] < -h[a]) s[a] += 2.0f * h[a];
                if (lv[a] > h[a]) s[a] -= 2.0f * h[a];
            }
            // Particles inside the box skip the trip through both matrices, which would add
            // rounding error on every step.
            if (s[0] == 0.0f && s[1] == 0.0f && s[2] == 0.0f) continue;
            const JxVector3 shift{s[0], s[1], s[2], 0.0f};
            // The current position takes the shift chosen from the previous one, so the step
            // between the two is kept.
            const JxVector3 cur = transformPoint3(inv, p->current());
            const JxVector3 prev = transformPoint3(m, vecAdd(l, shift));
            const JxVector3 next = transformPoint3(m, vecAdd(cur, shift));
            p->previous() = prev;
            p->current() = next;
        }
    }
}
