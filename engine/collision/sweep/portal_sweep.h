// Sweeps of a moving axis-aligned box against a sphere, a capsule, another axis-aligned box or an
// oriented box that stands still, by Minkowski portal refinement used for conservative
// advancement.
//
// The solver works on the Minkowski difference B - A of the two shapes, displaced by the part of
// the motion already advanced. From an interior point (the difference of the centres) it finds
// the portal: the triangle of support points through which the line towards the origin leaves
// the difference; refines it until its plane lies within the tolerance of the surface; then
// advances the box along its motion until that plane reaches the origin, and starts again from
// there. It stops when an advance no longer moves (the touch), when the remaining motion cannot
// carry the plane to the origin (a miss), or when the box does not approach at all (a miss too,
// unless an advance has already brought it to the touch: a support point on the centre line at
// or past the origin is then a touch where the box stands).
//
// The entry routines follow the contract of cast_records.h for sweeps, with these points of
// their own:
// - The pair's static contact comes first: shapes touching at the start answer true with that
//   routine's records and distance 0. When they do not touch, the records keep what the static
//   routine wrote into them (it may fill them for a separated pair) unless the sweep hits.
// - A motion whose squared length is below the single-precision epsilon is not searched.
// - On a hit the box's record holds a point of the moved box at the touch, the normal from the box
//   towards the other shape, separation 0 and the length travelled as travel; the other shape's
//   record a point of that shape, the opposite normal, separation 0 and travel 0. The distance
//   is the same length travelled.
// - A computed fraction of exactly 1 counts as a touch; the last advance may round a touch at the
//   very end of the motion just past it (see the tolerance below).
//
// Accuracy is the solver's tolerance (0.001), not exactness: a refined portal may stand up to that
// far inside the surface, so a touch may be reported up to that far past the true one along the
// contact normal (a grazing pass that overlaps by less may be missed); a direct step along the
// centre line takes two support points closer than sqrt(0.001) as met, so a pair passing that
// close counts as touching, with the centre line as its normal; elsewhere the normal is the
// portal's, which on a round surface leans by up to about acos(1 - 0.001 / r) and, when a direct
// step ends the search, is the one of the portal refined at the advance before.
//
// No allocation, no state: the solver lives on the caller's stack, the shapes are only read, and
// any number of sweeps may run at once on any threads.
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/property_values.h"
#include "engine/core/type_record.h"

// The portal solver: a tolerance and an iteration limit, nothing else. Engine objects made by
// name carry the defaults, as do the ones the sweeps build.
class JxCollisionMpr : public JxObject {
    JX_DECLARE_CLASS(JxCollisionMpr)
public:
    JxCollisionMpr() = default;
    ~JxCollisionMpr() override;

    // A refined portal counts as the surface when the support point beyond it lies less than this
    // far past its plane; a squared cross product below it makes a direct step along the centre
    // line, and a squared support gap below it is a touch.
    float mTolerance = 0.001f;
    // Bound of the outer advances, and of the discovery and refinement steps inside each.
    uint32_t mIterationLimit = 64;

    // Box A moving by moveA, the other shape B by moveB: true on a touch within the motion, both
    // records then written (points on each moved shape, normals from each shape towards the
    // other, separation 0, travel the fraction of the motion, hit 1). False leaves both records
    // as they were. The solver does not test whether the shapes touch at the start: a pair
    // already overlapping may answer any fraction in reach.
    bool sweep(const JxAABB& a, const JxSphere& b, const JxVector3& moveA, const JxVector3& moveB, JxContact& recordA,
               JxContact& recordB) const;
    bool sweep(const JxAABB& a, const JxCapsule& b, const JxVector3& moveA, const JxVector3& moveB, JxContact& recordA,
               JxContact& recordB) const;
    bool sweep(const JxAABB& a, const JxAABB& b, const JxVector3& moveA, const JxVector3& moveB, JxContact& recordA,
               JxContact& recordB) const;
    bool sweep(const JxAABB& a, const JxOBB& b, const JxVector3& moveA, const JxVector3& moveB, JxContact& recordA,
               JxContact& recordB) const;

private:
    template <class Support>
    bool sweepSupport(const JxAABB& a, const Support& b, const JxVector3& moveA, const JxVector3& moveB,
                      JxContact& recordA, JxContact& recordB) const;
};

// The box moving by `move` against a fixed shape; static contact routine first (see above):
// contactSphereAABB, contactAABBCapsule (strict: a capsule just touching is searched),
// contactAABBAABB with separated records, contactAABBOBB.
bool sweepAABBSphere(const JxAABB& box, const JxSphere& sphere, const JxVector3& move, float* distance,
                     JxContact* boxRecord, JxContact* otherRecord);
bool sweepAABBCapsule(const JxAABB& box, const JxCapsule& capsule, const JxVector3& move, float* distance,
                      JxContact* boxRecord, JxContact* otherRecord);
bool sweepAABBAABB(const JxAABB& box, const JxAABB& other, const JxVector3& move, float* distance, JxContact* boxRecord,
                   JxContact* otherRecord);
bool sweepAABBOBB(const JxAABB& box, const JxOBB& obb, const JxVector3& move, float* distance, JxContact* boxRecord,
                  JxContact* otherRecord);
