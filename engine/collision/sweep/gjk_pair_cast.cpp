// The solver's ray casts and the box-triangle sweep on fixed shape pairs: one loop (the
// solver's castRay template) over a pair that calls the pair's own support step.
#include "engine/collision/sweep/gjk_pair_support.h"

#include "engine/core/matrix44.h"

namespace {

// A pair record seen as the ray-cast loop's support pair: the step fills the record's support
// points, the Minkowski point is formed here.
template <class Record, auto Step>
struct GjkStepPair {
    // The pair is held by reference, not copied, so the caller's record must outlive this wrapper
    // and still holds the last step's support points after the cast.
    Record& record;
    // These two names alias the record's own fields, so whatever Step stores in the record is what
    // the sum below reads, with no copy to keep in step.
    JxVector3& supportA;
    JxVector3& supportB;

    explicit GjkStepPair(Record& r) : record(r), supportA(r.supportA), supportB(r.supportB) {}

    JxVector3 getMinkowskiPoint(const JxVector3& d) {
        // Step has to run first, because it refreshes both support points for this d. Any point it
        // returns is dropped, so steps that return void and steps that return a vector fit the
        // same template. With supportA.x = 2, supportB.x = 5 and d.x = 1 the x result is 2 - 5 +
        // 0.08 = -2.92.
        Step(record, d);
        return {supportA.x - supportB.x + kJxGjkPush * d.x, supportA.y - supportB.y + kJxGjkPush * d.y,
                supportA.z - supportB.z + kJxGjkPush * d.z, 0.0f};
    }
};

// The capsule-box pair with the box frame's inverse taken once for the whole cast.
struct GjkCapsuleOBBPair {
    JxPairCapsuleOBB& record;
    JxVector3& supportA;
    JxVector3& supportB;
    // Computed once in the constructor from the box frame, so the frame must not change while this
    // wrapper is in use.
    JxMatrix44 inverseFrame;

    explicit GjkCapsuleOBBPair(JxPairCapsuleOBB& r)
        : record(r), supportA(r.supportA), supportB(r.supportB), inverseFrame(inverse(r.b->frame)) {}

    JxVector3 getMinkowskiPoint(const JxVector3& d) {
        // Passing the inverse picks the three-argument overload; the two-argument one would invert
        // the frame again on every step.
        supportPairCapsuleOBB(record, inverseFrame, d);
        return {supportA.x - supportB.x + kJxGjkPush * d.x, supportA.y - supportB.y + kJxGjkPush * d.y,
                supportA.z - supportB.z + kJxGjkPush * d.z, 0.0f};
    }
};

}  // namespace

// Step is a template argument deduced from a function name, so it must name a single function.
// supportPairCapsuleOBB is overloaded, which is why castRayCapsuleOBB is written out by hand
// below.
#define JX_GJK_PAIR_CAST(Name, Record, Step)                                                                  \
    bool JxCollisionGjk::Name(Record& pair, const JxVector3& ray, Simplex& simplex, JxContact* contactA,      \
                              JxContact* contactB) const {                                                  \
        GjkStepPair<Record, Step> stepped(pair);                                                             \
        return castRay(stepped, ray, simplex, contactA, contactB);                                           \
    }
// Five arguments select the overload that takes a simplex. The local simplex is lost on return, so
// a caller that needs it afterwards must use that overload directly.
#define JX_GJK_PAIR_CAST_FRESH(Name, Record)                                                                  \
    bool JxCollisionGjk::Name(Record& pair, const JxVector3& ray, JxContact* contactA, JxContact* contactB)    \
        const {                                                                                              \
        Simplex simplex = makeSweepSimplex();                                                                \
        return Name(pair, ray, simplex, contactA, contactB);                                                 \
    }

JX_GJK_PAIR_CAST(castRayAABBTriangle, JxPairAABBTriangle, supportPairAABBTriangle)
JX_GJK_PAIR_CAST(castRayCapsuleRectXZ, JxPairCapsuleRectXZ, supportPairCapsuleRectXZ)
JX_GJK_PAIR_CAST(castRayCapsuleQuad, JxPairCapsuleQuad, supportPairCapsuleQuad)
JX_GJK_PAIR_CAST(castRayCapsuleCapsule, JxPairCapsuleCapsule, supportPairCapsuleCapsule)
JX_GJK_PAIR_CAST(castRayCapsuleAABB, JxPairCapsuleAABB, supportPairCapsuleAABB)
JX_GJK_PAIR_CAST(castRayCapsuleTriangle, JxPairCapsuleTriangle, supportPairCapsuleTriangle)
JX_GJK_PAIR_CAST(castRayCapsuleSphere, JxPairCapsuleSphere, supportPairCapsuleSphere)

bool JxCollisionGjk::castRayCapsuleOBB(JxPairCapsuleOBB& pair, const JxVector3& ray, Simplex& simplex,
                                       JxContact* contactA, JxContact* contactB) const {
    GjkCapsuleOBBPair stepped(pair);
    return castRay(stepped, ray, simplex, contactA, contactB);
}

JX_GJK_PAIR_CAST_FRESH(castRayCapsuleRectXZ, JxPairCapsuleRectXZ)
JX_GJK_PAIR_CAST_FRESH(castRayCapsuleQuad, JxPairCapsuleQuad)
JX_GJK_PAIR_CAST_FRESH(castRayCapsuleCapsule, JxPairCapsuleCapsule)
JX_GJK_PAIR_CAST_FRESH(castRayCapsuleAABB, JxPairCapsuleAABB)
JX_GJK_PAIR_CAST_FRESH(castRayCapsuleTriangle, JxPairCapsuleTriangle)
JX_GJK_PAIR_CAST_FRESH(castRayCapsuleSphere, JxPairCapsuleSphere)
JX_GJK_PAIR_CAST_FRESH(castRayCapsuleOBB, JxPairCapsuleOBB)

#undef JX_GJK_PAIR_CAST
#undef JX_GJK_PAIR_CAST_FRESH

bool JxCollisionGjk::sweepAABBTriangle(const JxAABB& box, const JxTriangle& triangle, const JxVector3& move,
                                       JxContact* contactA, JxContact* contactB) const {
    // Kept here rather than inside the cast because jxGjkSweepHit reads the simplex the cast
    // leaves behind.
    Simplex s = makeSweepSimplex();
    JxPairAABBTriangle pair(box, triangle);
    // Local records let the travel be read below even when the caller passes null for both
    // outputs.
    JxContact castA;
    castA.set({0, 0, 0, 0}, {0, 0, 0, 0}, kJxGjkFar, 0.0f, 0);
    JxContact castB = castA;
    // The box moved by t x move meets the triangle when box minus triangle contains -t x move,
    // hence the negated ray. With the push left out, a box whose max x is 1, a triangle at x = 3
    // and a move of 4 along x give 1 - 3 = -2 = -4t, so t = 0.5.
    if (!castRayAABBTriangle(pair, vec3(-move.x, -move.y, -move.z), s, &castA, &castB)) {
        jxGjkSweepMissed(contactA, contactB);
        return false;
    }
    // At exactly zero travel there is no motion to apply, so the cast's records go out as they
    // are. Any other travel, however small, takes the path below.
    if (castA.travel == 0.0f) {
        if (contactA) contactA->copyFrom(castA);
        if (contactB) contactB->copyFrom(castB);
        return true;
    }
    // Travel counts in multiples of move, so the scaled vector is the motion up to the touch: 0.5
    // of a move of 4 is 2.
    jxGjkSweepHit(s, vecScale(move, castA.travel), {0, 0, 0, 0}, castA, castB, contactA, contactB);
    return true;
}
