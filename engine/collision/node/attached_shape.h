// The steps joint-attached holders share (the geometry resource's holders and the joint
// groups' holders): writing the world shape from the holder's world getters, the world shape's
// box, and collapsing a line-swept sphere onto its end point. A holder type H provides mpGeometry
// (the local shape), getWorldSphere, getWorldCapsule, getWorldOBB, getWorldCylinder,
// getWorldSweptSphere and the field mBeforeAttachPos0.
#pragma once

#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/core/property_list.h"

namespace nCollision {

// Writes world shape `w` of holder `h` for the followed kinds; other kinds copy the local shape
// and then run `otherBox` (the holder's plain box step).
template <class H, class OtherBox>
void writeAttachedWorldShape(H& h, JxGeometry& w, OtherBox otherBox) {
    switch (h.mpGeometry->getType()) {
        case kJxGeomSphere: static_cast<JxGeomSphere&>(w).mSphere = h.getWorldSphere(); break;
        case kJxGeomCapsule: static_cast<JxGeomCapsule&>(w).mCapsule = h.getWorldCapsule(); break;
        case kJxGeomOBB: static_cast<JxGeomOBB&>(w).mOBB.assign(h.getWorldOBB()); break;
        case kJxGeomCylinder: static_cast<JxGeomCylinder&>(w).mCylinder = h.getWorldCylinder(); break;
        case kJxGeomLineSweptSphere: {
            auto& s = static_cast<JxGeomLineSweptSphere&>(w);
            h.mBeforeAttachPos0 = s.mCapsule.p1;
            h.mBeforeAttachPos0.w = 0;
            s.mCapsule = h.getWorldSweptSphere();
            break;
        }
        default:
            w.copyFrom(*h.mpGeometry);
            otherBox();
            break;
    }
}

// The box of holder `h`'s world shape for the followed kinds (a line-swept sphere's spans its
// path since the last refresh, read from world shape `w` when there is one); false for other
// kinds, whose box is the holder's plain one.
template <class H>
bool attachedWorldBox(const H& h, const JxGeometry* w, JxAABB* out) {
    JxAABB box{};
    auto pairBox = [&box](const JxCapsule& c) {
        box.min = {std::fmin(c.p0.x, c.p1.x) - c.radius, std::fmin(c.p0.y, c.p1.y) - c.radius,
                   std::fmin(c.p0.z, c.p1.z) - c.radius, 0};
        box.max = {std::fmax(c.p0.x, c.p1.x) + c.radius, std::fmax(c.p0.y, c.p1.y) + c.radius,
                   std::fmax(c.p0.z, c.p1.z) + c.radius, 0};
    };
    switch (h.mpGeometry->getType()) {
        case kJxGeomSphere: {
            const JxSphere s = h.getWorldSphere();
            box.min = {s.x - s.r, s.y - s.r, s.z - s.r, 0};
            box.max = {s.x + s.r, s.y + s.r, s.z + s.r, 0};
            break;
        }
        case kJxGeomCapsule: pairBox(h.getWorldCapsule()); break;
        case kJxGeomCylinder: pairBox(h.getWorldCylinder()); break;
        case kJxGeomLineSweptSphere:
            if (w) pairBox(static_cast<const JxGeomLineSweptSphere*>(w)->mCapsule);
            else pairBox(h.getWorldSweptSphere());
            break;
        case kJxGeomOBB: {
            const JxOBB o = h.getWorldOBB();
            box.min = {o.frame.m[3][0], o.frame.m[3][1], o.frame.m[3][2], 0};
            box.max = box.min;
            for (int axis = 0; axis < 3; ++axis) {
                const float e = (&o.extent.x)[axis];
                for (int k = 0; k < 3; ++k) {
                    const float d = std::fabs(e * o.frame.m[axis][k]);
                    (&box.min.x)[k] -= d;
                    (&box.max.x)[k] += d;
                }
            }
            break;
        }
        default: return false;
    }
    *out = box;
    return true;
}

// Collapses a line-swept sphere's world shape `w` onto its current end point.
template <class H>
void resetAttachedSweptSphere(H& h, JxGeometry* w) {
    if (!h.mpGeometry || h.mpGeometry->getType() != kJxGeomLineSweptSphere || !w) return;
    auto* s = static_cast<JxGeomLineSweptSphere*>(w);
    s->mCapsule = h.getWorldSweptSphere();
    s->mCapsule.p0 = s->mCapsule.p1;
    h.mBeforeAttachPos0 = s->mCapsule.p1;
}

// The world form of holder `h`'s local shape as one shown entry (never saved): the sphere,
// capsule, box or cylinder in world space, a line-swept sphere as the sphere at its end point
// (setting it puts both ends there); nothing for other kinds or without a shape.
template <class H>
struct AttachedWorldProperty {
    static H& of(void* owner) { return *static_cast<H*>(owner); }
    static const void* sphereGet(void* o, void* b) {
        *static_cast<JxSphere*>(b) = of(o).getWorldSphere();
        return b;
    }
    static void sphereSet(void* o, const void* v) {
        of(o).setWorldSphere(*static_cast<const JxSphere*>(v));
    }
    static const void* capsuleGet(void* o, void* b) {
        *static_cast<JxCapsule*>(b) = of(o).getWorldCapsule();
        return b;
    }
    static void capsuleSet(void* o, const void* v) {
        of(o).setWorldCapsule(*static_cast<const JxCapsule*>(v));
    }
    static const void* obbGet(void* o, void* b) {
        *static_cast<JxOBB*>(b) = of(o).getWorldOBB();
        return b;
    }
    static void obbSet(void* o, const void* v) { of(o).setWorldOBB(*static_cast<const JxOBB*>(v)); }
    static const void* cylinderGet(void* o, void* b) {
        *static_cast<JxCapsule*>(b) = of(o).getWorldCylinder();
        return b;
    }
    static void cylinderSet(void* o, const void* v) {
        of(o).setWorldCylinder(*static_cast<const JxCapsule*>(v));
    }
    static const void* sweptGet(void* o, void* b) {
        const JxCapsule c = of(o).getWorldSweptSphere();
        *static_cast<JxSphere*>(b) = JxSphere{c.p1.x, c.p1.y, c.p1.z, c.radius};
        return b;
    }
    static void sweptSet(void* o, const void* v) {
        const auto* s = static_cast<const JxSphere*>(v);
        JxCapsule c{};
        c.p0 = JxVector3{s->x, s->y, s->z, 0};
        c.p1 = c.p0;
        c.radius = s->r;
        of(o).setWorldSweptSphere(c);
    }
};

template <class H>
void addWorldGeometryProperty(JxPropertyList* list, H* h) {
    using P = AttachedWorldProperty<H>;
    if (!h->mpGeometry) return;
    switch (h->mpGeometry->getType()) {
        case kJxGeomSphere:
            list->addAccessor(h, "WorldGeometry[Sphere]", kJxPropSphere, &P::sphereGet,
                              &P::sphereSet, 0x0082);
            break;
        case kJxGeomCapsule:
            list->addAccessor(h, "WorldGeometry[Capsule]", kJxPropCapsule, &P::capsuleGet,
                              &P::capsuleSet, 0x0082);
            break;
        case kJxGeomOBB:
            list->addAccessor(h, "WorldGeometry[OBB]", kJxPropOBB, &P::obbGet, &P::obbSet, 0x0082);
            break;
        case kJxGeomCylinder:
            list->addAccessor(h, "WorldGeometry[Cylinder]", kJxPropCylinder, &P::cylinderGet,
                              &P::cylinderSet, 0x0082);
            break;
        case kJxGeomLineSweptSphere:
            list->addAccessor(h, "WorldGeometry[SweptSphere]", kJxPropSphere, &P::sweptGet,
                              &P::sweptSet, 0x0082);
            break;
        default:
            break;
    }
}

}  // namespace nCollision
