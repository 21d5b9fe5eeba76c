// Push-outs through the shape query (getPushOut) against the Flexible Collision Library: every
// overlapping pair of a random table, once the pushed shape is moved by the push its record
// describes, touches the fixed shape (the library's distance at most kTouch) and no longer
// overlaps it once moved kClear further along the push; the push is horizontal. The query's
// record is this shape's: the pushed shape's when this shape is pushed (it moves by normal x
// separation), the fixed shape's otherwise (the other moves the opposite way).
#include <gtest/gtest.h>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "engine/collision/geometry/contact_test_support.h"
#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/geometry/plane_cast.h"
#include "engine/core/jx_math.h"
#include "tests/support/eigen_svd_instances.h"

namespace shape_push_out_oracle_test {

constexpr double kTouch = 1e-3;
constexpr double kClear = 1e-3;

using Rng = contact_support::ContactRng;

// A shape of the table and the same shape for the library, placed with an offset.
struct Placed {
    std::unique_ptr<JxGeometry> shape;
    std::shared_ptr<fcl::CollisionGeometryd> geometry;
    fcl::Transform3d placement = fcl::Transform3d::Identity();
};

fcl::Vector3d toFcl(const JxVector3& v) { return {v.x, v.y, v.z}; }

Placed makeSphere(Rng& r) {
    auto* s = new JxGeomSphere;
    const JxVector3 c = r.point(1.0f);
    s->mSphere = {c.x, c.y, c.z, r.uniform(0.2f, 1.0f)};
    Placed p{std::unique_ptr<JxGeometry>(s), std::make_shared<fcl::Sphered>(s->mSphere.r)};
    p.placement.translation() = toFcl(c);
    return p;
}

template <class Capsule>
Placed makeCapsule(Rng& r) {
    auto* s = new Capsule;
    const JxVector3 c = r.point(1.0f);
    const JxVector3 axis = r.unit();
    const float half = r.uniform(0.1f, 0.8f);
    s->mCapsule.p0 = vecSub(c, vecScale(axis, half));
    s->mCapsule.p1 = vecAdd(c, vecScale(axis, half));
    s->mCapsule.radius = r.uniform(0.2f, 0.7f);
    Placed p{std::unique_ptr<JxGeometry>(s), std::make_shared<fcl::Capsuled>(s->mCapsule.radius, 2.0 * half)};
    p.placement.linear() = fcl::Quaterniond::FromTwoVectors(fcl::Vector3d::UnitZ(), toFcl(axis)).toRotationMatrix();
    p.placement.translation() = toFcl(c);
    return p;
}

Placed makeAABB(Rng& r) {
    auto* s = new JxGeomAABB;
    const JxVector3 c = r.point(1.0f);
    const JxVector3 e = {r.uniform(0.2f, 1.0f), r.uniform(0.2f, 1.0f), r.uniform(0.2f, 1.0f), 0.0f};
    s->mAABB = {vecSub(c, e), vecAdd(c, e)};
    Placed p{std::unique_ptr<JxGeometry>(s), std::make_shared<fcl::Boxd>(2.0 * e.x, 2.0 * e.y, 2.0 * e.z)};
    p.placement.translation() = toFcl(c);
    return p;
}

Placed makeOBB(Rng& r) {
    auto* s = new JxGeomOBB;
    const fcl::Matrix3d rot =
        fcl::Quaterniond(r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1)).normalized().toRotationMatrix();
    const JxVector3 c = r.point(1.0f);
    s->mOBB.frame = JxMatrix44::identity();
    // Row i of the frame is the box's axis i: column i of the rotation.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) s->mOBB.frame.m[i][k] = static_cast<float>(rot(k, i));
    s->mOBB.frame.m[3][0] = c.x;
    s->mOBB.frame.m[3][1] = c.y;
    s->mOBB.frame.m[3][2] = c.z;
    s->mOBB.extent = {r.uniform(0.2f, 1.0f), r.uniform(0.2f, 1.0f), r.uniform(0.2f, 1.0f), 0.0f};
    fcl::Matrix3d exact;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) exact(k, i) = s->mOBB.frame.m[i][k];
    Placed p{std::unique_ptr<JxGeometry>(s),
             std::make_shared<fcl::Boxd>(2.0 * s->mOBB.extent.x, 2.0 * s->mOBB.extent.y, 2.0 * s->mOBB.extent.z)};
    p.placement.linear() = exact;
    p.placement.translation() = toFcl(c);
    return p;
}

double distance(const Placed& a, const fcl::Transform3d& ta, const Placed& b) {
    fcl::CollisionObjectd oa(a.geometry, ta), ob(b.geometry, b.placement);
    fcl::DistanceRequestd request;
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    return result.min_distance;
}

bool collide(const Placed& a, const fcl::Transform3d& ta, const Placed& b) {
    fcl::CollisionObjectd oa(a.geometry, ta), ob(b.geometry, b.placement);
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    return fcl::collide(&oa, &ob, request, result) > 0;
}

struct PairCase {
    const char* name;
    std::function<Placed(Rng&)> makeThis, makeOther;
    bool thisPushed;  // this shape's record is the pushed shape's
    // A pair answered by its static contact instead (no horizontal way out is looked for).
    std::function<bool(const JxGeometry& self, const JxGeometry& other)> staticAnswer = nullptr;
};

// A sphere whose centre lies above or below an oriented box gets the static contact.
bool sphereBesideBoxHeight(const JxGeometry& self, const JxGeometry& other) {
    const JxSphere& s = static_cast<const JxGeomSphere&>(self.mType == kJxGeomSphere ? self : other).mSphere;
    const JxOBB& b = static_cast<const JxGeomOBB&>(self.mType == kJxGeomOBB ? self : other).mOBB;
    float reach = 0.0f;
    for (int i = 0; i < 3; ++i) reach += std::fabs(b.frame.m[i][1]) * (&b.extent.x)[i];
    return std::fabs(s.y - b.frame.m[3][1]) > reach;
}

TEST(ShapePushOutOracle, PushedPairsTouchWithoutOverlapping) {
    const PairCase cases[] = {
        {"sphere out of sphere (fixed)", makeSphere, makeSphere, false},
        {"sphere out of capsule", makeSphere, makeCapsule<JxGeomCapsule>, true},
        {"sphere out of box", makeSphere, makeAABB, true},
        {"sphere out of oriented box", makeSphere, makeOBB, true, sphereBesideBoxHeight},
        {"capsule against sphere (fixed)", makeCapsule<JxGeomCapsule>, makeSphere, false},
        {"capsule out of box", makeCapsule<JxGeomCapsule>, makeAABB, true},
        {"capsule out of oriented box", makeCapsule<JxGeomCapsule>, makeOBB, true},
        {"capsule against capsule (fixed)", makeCapsule<JxGeomCapsule>, makeCapsule<JxGeomCapsule>, false},
        {"line-swept sphere out of box", makeCapsule<JxGeomLineSweptSphere>, makeAABB, true},
        {"box against capsule (fixed)", makeAABB, makeCapsule<JxGeomCapsule>, false},
        {"oriented box against capsule (fixed)", makeOBB, makeCapsule<JxGeomCapsule>, false},
        {"line-swept sphere against sphere (fixed)", makeCapsule<JxGeomLineSweptSphere>, makeSphere, false},
        {"box against sphere (fixed)", makeAABB, makeSphere, false},
        {"oriented box against sphere (fixed)", makeOBB, makeSphere, false, sphereBesideBoxHeight},
    };
    Rng rng(0x9086u);
    for (const PairCase& c : cases) {
        int pushed = 0;
        for (int i = 0; i < 4000; ++i) {
            const Placed self = c.makeThis(rng);
            const Placed other = c.makeOther(rng);
            if (!collide(self, self.placement, other)) continue;
            if (c.staticAnswer && c.staticAnswer(*self.shape, *other.shape)) continue;
            JxContact out;
            out.set({0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0);
            ASSERT_TRUE(self.shape->getPushOut(*other.shape, &out)) << c.name << " case " << i;
            ASSERT_EQ(out.normal.y, 0.0f) << c.name << " case " << i << ": the push is horizontal";
            ASSERT_EQ(out.hit, 1) << c.name;
            // The pushed shape's move: its record's normal times its separation.
            fcl::Vector3d push = toFcl(out.normal) * double(out.separation);
            const Placed& mover = c.thisPushed ? self : other;
            const Placed& fixed = c.thisPushed ? other : self;
            if (!c.thisPushed) push = -push;
            fcl::Transform3d moved = mover.placement;
            moved.translation() += push;
            const double d = distance(mover, moved, fixed);
            EXPECT_LE(d, kTouch) << c.name << " case " << i << ": pushed too far";
            const double length = push.norm();
            if (length > 0) {
                fcl::Transform3d clear = moved;
                clear.translation() += push / length * kClear;
                EXPECT_FALSE(collide(mover, clear, fixed)) << c.name << " case " << i << ": still overlapping";
            }
            ++pushed;
        }
        EXPECT_GT(pushed, 100) << c.name;
    }
}

}  // namespace shape_push_out_oracle_test
