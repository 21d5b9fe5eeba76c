#include "engine/collision/scroll/cell_sweep.h"

#include "engine/collision/geometry/triangle_line_contacts.h"
#include "engine/collision/sweep/capsule_sweep.h"
#include "engine/collision/sweep/sphere_face_sweep.h"
#include "engine/core/jx_math.h"

ScrQuad quadOfPatch(const QuadPatch& p) {
    ScrQuad q;
    q.p0 = p.corner0;
    q.p1 = p.corner1;
    q.p2 = p.corner2;
    q.p3 = p.corner3;
    q.plane = JxPlane{p.normal.x, p.normal.y, p.normal.z, p.d};
    q.e1 = p.edgeA;
    q.e2 = p.edgeB;
    q.L1 = p.lengthA;
    q.L2 = p.lengthB;
    q.u1 = p.unitA;
    q.u2 = p.unitB;
    return q;
}

bool contactSphereQuadPatch(const JxSphere& sphere, const QuadPatch& patch, JxContact& contact, int* edgeCode) {
    int region = 0;
    if (!contactSphereQuad(sphere, quadOfPatch(patch), contact, region)) return false;
    contact.travel = 0.0f;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepSphereFlatRect(const JxSphere& sphere, const ScrRectXZ& rect, const JxVector3& motion, JxContact& contact,
                         int* edgeCode, bool oneSided) {
    int region = 0;
    if (!sweepSphereRectXZ(sphere, rect, motion, contact, region, oneSided)) return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepSphereQuadPatch(const JxSphere& sphere, const QuadPatch& patch, const JxVector3& motion, JxContact& contact,
                          int* edgeCode, bool oneSided) {
    int region = 0;
    if (!sweepSphereQuad(sphere, quadOfPatch(patch), motion, contact, region, oneSided)) return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepCapsuleFlatRect(const JxCapsule& capsule, const ScrRectXZ& rect, const JxVector3& motion,
                          JxContact& contact, int* edgeCode, bool oneSided) {
    int region = 0;
    if (!sweepCapsuleRectXZ(capsule, rect, motion, contact, region, oneSided)) return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

bool sweepCapsuleQuadPatch(const JxCapsule& capsule, const QuadPatch& patch, const JxVector3& motion,
                           JxContact& contact, int* edgeCode, bool oneSided) {
    int region = 0;
    if (!sweepCapsuleQuad(capsule, quadOfPatch(patch), motion, contact, region, oneSided)) return false;
    if (edgeCode) *edgeCode = region;
    return true;
}

float distSqSegmentTriangle(const JxTriangle& triangle, const JxLineSegment& segment, float* distance) {
    JxContact record;
    record.set(JxVector3{0, 0, 0, 0}, JxVector3{0, 0, 0, 0}, 3.4028235e38f, 0.0f, 0);
    float along = 0.0f;
    const bool meets = contactTriangleSegment(triangle, segment, &record, &along);
    if (distance) *distance = along;
    if (meets || record.separation <= 0.0f) return 0.0f;
    return record.separation * record.separation;
}
