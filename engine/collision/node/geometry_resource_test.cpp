// Geometry resources: attach modes and world shapes against a stand-in model, the sequence gate,
// copies, binary records with add-ons, the geo2, geog and geo3 files (header checks, round trips,
// truncations, foreign classes), and the scroll-collision parameters.

#include "engine/collision/node/geometry_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/collider_params.h"
#include "engine/collision/node/geometry_group_resource.h"
#include "engine/collision/node/geometry_samples.h"
#include "engine/collision/node/node_test_support.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/core/binary_serializer.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/core/stream_reader.h"
#include "engine/core/stream_writer.h"

namespace {

// A model with joints at given matrices, a rotation, a scale and one motion slot.
class StandInModel : public nCollision::cAttachModel {
public:
    // The defaults form a neutral pose: no rotation, an identity world matrix and unit scale. A
    // test sets just the readings it is about, and the others leave positions and sizes unchanged.
    JxVector4 quat{0, 0, 0, 1};
    JxMatrix44 world = JxMatrix44::identity();
    JxVector3 scale{1, 1, 1, 0};
    // Keyed by joint number. A number without an entry is how a test describes a joint the model
    // does not have.
    std::map<uint32_t, JxMatrix44> joints;
    bool motionList = true;
    uint32_t motionNo = 0;
    float frame = 0;
    uint32_t currentBits = 0;
    // Sequence keys of every page: (bits, length in frames).
    std::vector<std::pair<uint32_t, int32_t>> keys;

    // Gives the joint a pure translation, stored in row 3 as the row-vector convention asks.
    // Calling it again for the same number replaces the matrix, which is how tests move a joint
    // between refreshes. Joints with a rotation or a collapsed axis are written to the map
    // directly.
    void setJoint(uint32_t no, float x, float y, float z) {
        JxMatrix44 m = JxMatrix44::identity();
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        joints[no] = m;
    }
    JxVector4 getQuat() const override { return quat; }
    JxMatrix44 getWorldMatrix() const override { return world; }
    JxVector3 getScale() const override { return scale; }
    // A missing joint answers false and leaves the output untouched, so the caller has to supply
    // its own fallback matrix.
    bool findJointMatrix(uint32_t no, JxMatrix44* out) const override {
        auto it = joints.find(no);
        if (it == joints.end()) return false;
        *out = it->second;
        return true;
    }
    // Slot 0 alone has a motion list, which matches the default motion list index of a new node.
    bool hasMotionList(uint32_t slot) const override { return motionList && slot == 0; }
    uint32_t getMotionNo(uint32_t) const override { return motionNo; }
    float getMotionFrame(uint32_t) const override { return frame; }
    uint32_t getSequenceBits(uint32_t, uint32_t) const override { return currentBits; }
    // The keys lie end to end from frame 0, and the bits of all keys touching the span from a to b
    // are joined. With lengths 10, 10, 10 and the span 5 to 15, the first key ends at 10 and the
    // second at 20, so both count and the loop stops there. A key ending exactly at a is left out,
    // while one ending exactly at b still lets the next key in.
    uint32_t getSequenceBitsBetween(uint32_t, uint32_t, int32_t a, int32_t b) const override {
        uint32_t bits = 0;
        int32_t end = 0;
        for (const auto& k : keys) {
            end += k.second;
            if (end > a) bits |= k.first;
            if (end > b) break;
        }
        return bits;
    }
};

using G2TestHolder = rGeometry2::cGeometry;

// Builds a holder with its own copy of the shape and takes over the shape passed in, which is
// deleted here. The caller must not use that pointer afterwards. No model is set, so a test that
// wants attachment has to assign mpAttachModel itself before reading world values.
std::unique_ptr<G2TestHolder> holderWith(JxGeometry* shape, uint8_t mode, uint8_t j0, uint8_t j1) {
    auto h = std::make_unique<G2TestHolder>();
    h->setGeometry(shape, true);
    // The holder goes on being used after this delete, so setGeometry with true must have left it
    // a copy and not the pointer itself.
    delete shape;
    h->mAttachMode = mode;
    h->mJointNo0 = j0;
    h->mJointNo1 = j1;
    return h;
}

// Returns a shape the caller owns; most tests hand it straight to holderWith, which deletes it.
JxGeometry* sphereAt(float x, float y, float z, float r) {
    auto* s = new JxGeomSphere();
    s->mSphere = {x, y, z, r};
    return s;
}

// One builder for the shapes made of two points and a radius. Cylinders keep them in mCylinder and
// the other types used here in mCapsule, so the member is picked at compile time; a runtime branch
// would not compile for either type.
template <class T>
JxGeometry* pairShape(JxVector3 p0, JxVector3 p1, float r) {
    auto* c = new T();
    if constexpr (std::is_same_v<T, JxGeomCylinder>) {
        c->mCylinder.p0 = p0;
        c->mCylinder.p1 = p1;
        c->mCylinder.radius = r;
    } else {
        c->mCapsule.p0 = p0;
        c->mCapsule.p1 = p1;
        c->mCapsule.radius = r;
    }
    return c;
}

// Compares three words and ignores the fourth. The absolute tolerance of 1e-5 suits the small
// coordinates used here and absorbs rounding from matrix products and inverses.
void expectNear3(const JxVector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// Takes the stream position as the length, so it must be called while the position still stands at
// the end of what was written.
std::vector<uint8_t> geoStreamBytes(JxMemoryStream& s) {
    return std::vector<uint8_t>(s.getBuffer(), s.getBuffer() + s.tell());
}

// Loads from memory for any of the resource types. An empty vector may have a null data pointer,
// so the address of a local byte is passed with size 0 and the zero-length case still reaches the
// loader's own checks.
template <class R>
bool geoLoadBytes(R& resource, const std::vector<uint8_t>& bytes) {
    uint8_t none = 0;
    JxMemoryStream in(bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    return resource.load(&in);
}

// Returns the binary record of a holder or a node. The inner scope destroys the writer before the
// bytes are collected, so nothing it may have buffered is missing from the result.
std::vector<uint8_t> geoRecordOf(nCollision::cObjectBase& o) {
    JxMemoryStream out;
    {
        JxStreamWriter writer(&out, 4096, 4096);
        EXPECT_TRUE(o.write(&writer, &out));
    }
    return geoStreamBytes(out);
}

// The counterpart of geoRecordOf. It returns the result of read, so tests can feed it altered or
// shortened records and expect a refusal.
bool geoReadRecord(nCollision::cObjectBase& o, const std::vector<uint8_t>& bytes) {
    uint8_t none = 0;
    JxMemoryStream in(bytes.empty() ? &none : const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    JxStreamReader reader(&in, 4096);
    return o.read(&reader, &in);
}

// Overwrites four bytes in the host's byte order. memcpy is used because the offset need not be
// aligned; the caller makes sure that four bytes exist at that offset.
void geoSetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}

}  // namespace

// [SECTION] Attach modes

TEST(GeometryAttach, ModeOneMovesBySpotTranslationAndTheSetterInvertsIt) {
    // Mode 1 adds the joint's translation to the local centre: (0,1,0) + (1,2,3) = (1,3,3). The
    // setter takes a world value and subtracts the same translation before storing, so a world
    // centre at the origin becomes (-1,-2,-3) locally.
    StandInModel model;
    model.setJoint(0, 1, 2, 3);
    auto h = holderWith(sphereAt(0, 1, 0, 0.5f), 1, 0, 255);
    h->mpAttachModel = &model;
    const JxSphere w = h->getWorldSphere();
    expectNear3({w.x, w.y, w.z, 0}, 1, 3, 3);
    EXPECT_FLOAT_EQ(w.r, 0.5f);
    h->setWorldSphere(JxSphere{0, 0, 0, 0.5f});
    const JxSphere l = static_cast<JxGeomSphere*>(h->mpGeometry)->mSphere;
    expectNear3({l.x, l.y, l.z, 0}, -1, -2, -3);
}

TEST(GeometryAttach, TheWorldPageShowsTheWorldFormOfTheLocalKind) {
    StandInModel model;
    model.setJoint(0, 1, 2, 3);
    model.setJoint(1, 0, 0, 5);
    // Position 1 is where a followed shape's world entry is listed. When there is none, Scale
    // moves up into that position, so this one name tells both cases apart. A missing property or
    // name gives an empty string.
    auto secondName = [](G2TestHolder& h) {
        JxPropertyList list;
        h.registerProperties(&list);
        const JxProperty* p = list.getAt(1);
        return std::string(p && p->mName ? p->mName : "");
    };
    {
        // A capsule in translation mode: p0 (0,0,0) + joint 0 (1,2,3), p1 (0,1,0) + joint 1
        // (0,0,5).
        auto h = holderWith(pairShape<JxGeomCapsule>({0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f), 1, 0, 1);
        h->mpAttachModel = &model;
        JxPropertyList list;
        h->registerProperties(&list);
        EXPECT_STREQ(list.getAt(0)->mName, "WorldGeometry");
        JxProperty* world = list.getAt(1);
        ASSERT_NE(world, nullptr);
        EXPECT_STREQ(world->mName, "WorldGeometry[Capsule]");
        EXPECT_EQ(world->mType, kJxPropCapsule);
        EXPECT_EQ(world->mAttr, 0x0082);
        EXPECT_STREQ(list.getAt(2)->mName, "Scale");
        const JxCapsule shown = world->getCapsule();
        expectNear3(shown.p0, 1, 2, 3);
        expectNear3(shown.p1, 0, 1, 5);
        EXPECT_FLOAT_EQ(shown.radius, 0.5f);
        // Set in world space: (2,2,3) and (0,0,5) radius 1 are local (1,0,0) and (0,0,0).
        JxCapsule target{};
        target.p0 = {2, 2, 3, 0};
        target.p1 = {0, 0, 5, 0};
        target.radius = 1;
        // The property writes through to the local shape and does not just change the world copy,
        // so the check below reads mpGeometry.
        world->setCapsule(target);
        const JxCapsule& l = static_cast<JxGeomCapsule*>(h->mpGeometry)->mCapsule;
        expectNear3(l.p0, 1, 0, 0);
        expectNear3(l.p1, 0, 0, 0);
        EXPECT_FLOAT_EQ(l.radius, 1.0f);
    }
    {
        auto h = holderWith(sphereAt(0, 1, 0, 0.5f), 1, 0, 255);
        h->mpAttachModel = &model;
        EXPECT_EQ(secondName(*h), "WorldGeometry[Sphere]");
        JxPropertyList list;
        h->registerProperties(&list);
        // The sphere's entry is read as four words, with the centre in the first three.
        const JxVector4 shown = list.getAt(1)->getPlane();
        expectNear3({shown.x, shown.y, shown.z, 0}, 1, 3, 3);
    }
    {
        // A box is not followed, a holder without a shape has nothing to show.
        auto* box = new JxGeomAABB();
        box->mAABB.min = {0, 0, 0, 0};
        box->mAABB.max = {1, 1, 1, 0};
        auto boxed = holderWith(box, 1, 0, 255);
        EXPECT_EQ(secondName(*boxed), "Scale");
        G2TestHolder empty;
        EXPECT_EQ(secondName(empty), "Scale");
    }
}

// Both holders start with the same local centre (1,0,0). Mode 1 adds just the translation and
// gives (6,0,0). Mode 2 applies the whole matrix: x turns into y, then the translation is added,
// giving (5,1,0).
TEST(GeometryAttach, ModeOneIgnoresTheJointRotationAndModeTwoAppliesIt) {
    StandInModel model;
    // Joint 0: a quarter turn about z (x goes to y) at (5, 0, 0).
    JxMatrix44 m{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};
    model.joints[0] = m;
    auto one = holderWith(sphereAt(1, 0, 0, 1), 1, 0, 255);
    auto two = holderWith(sphereAt(1, 0, 0, 1), 2, 0, 255);
    one->mpAttachModel = two->mpAttachModel = &model;
    const JxSphere a = one->getWorldSphere(), b = two->getWorldSphere();
    expectNear3({a.x, a.y, a.z, 0}, 6, 0, 0);
    expectNear3({b.x, b.y, b.z, 0}, 5, 1, 0);
    // The inverse runs in the opposite order: (5,2,0) minus the translation is (0,2,0), and
    // turning that back gives (2,0,0). Subtracting without the turn would leave (0,2,0).
    two->setWorldSphere(JxSphere{5, 2, 0, 1});
    const JxSphere l = static_cast<JxGeomSphere*>(two->mpGeometry)->mSphere;
    expectNear3({l.x, l.y, l.z, 0}, 2, 0, 0);
}

// The rotation comes from the quaternion and just the translation row from the world matrix. The
// centre (1,2,3) turns to (-1,2,-3), and adding (10,0,-4) gives (9,2,-7). Using the matrix's own
// rotation rows would let the 7 on its diagonal stretch x.
TEST(GeometryAttach, ModeZeroTakesTheModelRotationAndWorldTranslationButNotItsScale) {
    StandInModel model;
    // Half turn about y: (x, y, z) -> (-x, y, -z).
    model.quat = {0, 1, 0, 0};
    model.world = JxMatrix44::identity();
    model.world.m[3][0] = 10;
    model.world.m[3][2] = -4;
    model.world.m[0][0] = 7;  // a scale in the matrix must not reach the shape
    auto h = holderWith(sphereAt(1, 2, 3, 1), 0, 255, 255);
    h->mpAttachModel = &model;
    const JxSphere w = h->getWorldSphere();
    expectNear3({w.x, w.y, w.z, 0}, 9, 2, -7);
}

// From mode 3 on, the joint is ignored for position, yet the Scale flag still acts on sizes:
// radius 0.5 at model scale 2 reads as 1. The values 7 and 255 show that an out-of-range byte in a
// file behaves like mode 3.
TEST(GeometryAttach, ModeThreeAndAboveKeepLocalValuesAndSettersChangeOnlySizes) {
    StandInModel model;
    model.setJoint(0, 4, 4, 4);
    model.scale = {2, 2, 2, 0};
    for (uint8_t mode : {uint8_t(3), uint8_t(7), uint8_t(255)}) {
        auto h = holderWith(pairShape<JxGeomCapsule>({0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f), mode, 0, 0);
        h->mpAttachModel = &model;
        const JxCapsule w = h->getWorldCapsule();
        expectNear3(w.p0, 0, 0, 0);
        expectNear3(w.p1, 0, 1, 0);
        EXPECT_FLOAT_EQ(w.radius, 1.0f);
        JxCapsule moved = w;
        moved.p0 = {9, 9, 9, 0};
        moved.radius = 3.0f;
        // The new end point (9,9,9) is dropped because these modes have no placement to invert.
        // The radius is taken and divided by the scale: 3 / 2 = 1.5.
        h->setWorldCapsule(moved);
        const JxCapsule l = static_cast<JxGeomCapsule*>(h->mpGeometry)->mCapsule;
        expectNear3(l.p0, 0, 0, 0);
        EXPECT_FLOAT_EQ(l.radius, 1.5f);
    }
}

// Both holders name joints 0 and 1. The cylinder moves both ends by joint 0, so it keeps its shape
// and its second joint has no effect: (1,0,0) and (1,1,0). The capsule moves p1 by joint 1,
// (0,1,0) + (0,10,0) = (0,11,0), so it stretches between the two joints.
TEST(GeometryAttach, CylinderFollowsJointZeroWithBothEndsAndCapsuleUsesJointOneForItsEnd) {
    StandInModel model;
    model.setJoint(0, 1, 0, 0);
    model.setJoint(1, 0, 10, 0);
    auto cyl = holderWith(pairShape<JxGeomCylinder>({0, 0, 0, 0}, {0, 1, 0, 0}, 0.2f), 2, 0, 1);
    auto cap = holderWith(pairShape<JxGeomCapsule>({0, 0, 0, 0}, {0, 1, 0, 0}, 0.2f), 2, 0, 1);
    cyl->mpAttachModel = cap->mpAttachModel = &model;
    const JxCapsule c = cyl->getWorldCylinder();
    expectNear3(c.p0, 1, 0, 0);
    expectNear3(c.p1, 1, 1, 0);
    const JxCapsule k = cap->getWorldCapsule();
    expectNear3(k.p0, 1, 0, 0);
    expectNear3(k.p1, 0, 11, 0);
}

// A radius has a single value, so the largest axis is used: 0.5 x 3 = 1.5. A box has one extent
// per axis and scales them separately, giving (1,2,3).
TEST(GeometryAttach, ScaleFlagScalesRadiiByTheLargestAxisAndBoxesPerAxis) {
    StandInModel model;
    model.scale = {1, 2, 3, 0};
    model.setJoint(0, 0, 0, 0);
    auto s = holderWith(sphereAt(0, 0, 0, 0.5f), 2, 0, 255);
    s->mpAttachModel = &model;
    EXPECT_FLOAT_EQ(s->getWorldSphere().r, 1.5f);
    s->Scale = 0;
    EXPECT_FLOAT_EQ(s->getWorldSphere().r, 0.5f);

    auto* obb = new JxGeomOBB();
    obb->mOBB.frame = JxMatrix44::identity();
    obb->mOBB.extent = {1, 1, 1, 0};
    auto b = holderWith(obb, 2, 0, 255);
    b->mpAttachModel = &model;
    const JxOBB w = b->getWorldOBB();
    expectNear3(w.extent, 1, 2, 3);
    // Writing back the box that was just read must give the original extents, which shows that the
    // setter divides by the same per-axis scale the getter multiplied with.
    b->setWorldOBB(w);
    expectNear3(static_cast<JxGeomOBB*>(b->mpGeometry)->mOBB.extent, 1, 1, 1);
}

// Mode 2 and joint 0 are set, but without a model the placement is the identity and the scale is
// 1. World and local values are then the same, even with the Scale flag on.
TEST(GeometryAttach, WithoutAModelEveryGetterAnswersTheLocalShape) {
    auto s = holderWith(sphereAt(1, 2, 3, 0.5f), 2, 0, 255);
    s->Scale = 1;
    const JxSphere w = s->getWorldSphere();
    expectNear3({w.x, w.y, w.z, 0}, 1, 2, 3);
    EXPECT_FLOAT_EQ(w.r, 0.5f);
    EXPECT_FLOAT_EQ(s->getModelScale(), 1.0f);
    // Getters of another type answer the default shape of size 1, an empty holder size 0.1.
    EXPECT_FLOAT_EQ(s->getWorldCapsule().radius, 1.0f);
    expectNear3(s->getWorldCapsule().p1, 1, 1, 1);
    G2TestHolder empty;
    EXPECT_FLOAT_EQ(empty.getWorldSphere().r, 0.1f);
    // A setter of another type changes nothing.
    s->setWorldCapsule(JxCapsule{{5, 5, 5, 0}, {6, 6, 6, 0}, 2.0f, {}});
    EXPECT_FLOAT_EQ(static_cast<JxGeomSphere*>(s->mpGeometry)->mSphere.x, 1.0f);
}

// Covers two ways of having no usable joint. Joint 9 does not exist, so the local centre comes
// back as it is. Joint 4 exists, but its z axis is collapsed, so it has no inverse.
TEST(GeometryAttach, AMissingJointOrASingularJointGivesTheIdentity) {
    StandInModel model;
    JxMatrix44 flat = JxMatrix44::identity();
    flat.m[2][2] = 0;  // determinant exactly 0
    flat.m[3][0] = 3;
    model.joints[4] = flat;
    auto missing = holderWith(sphereAt(1, 1, 1, 1), 2, 9, 255);
    missing->mpAttachModel = &model;
    const JxSphere w = missing->getWorldSphere();
    expectNear3({w.x, w.y, w.z, 0}, 1, 1, 1);
    auto singular = holderWith(sphereAt(0, 0, 0, 1), 2, 4, 255);
    singular->mpAttachModel = &model;
    // With the identity in place of the inverse, (2,2,2) is stored as given; even the joint's
    // translation of 3 in x is not taken off.
    singular->setWorldSphere(JxSphere{2, 2, 2, 1});
    // The identity inverse leaves the given centre.
    const JxSphere l = static_cast<JxGeomSphere*>(singular->mpGeometry)->mSphere;
    expectNear3({l.x, l.y, l.z, 0}, 2, 2, 2);
}

// The matrix mixes shear, scale and translation, and its determinant is 25, so a transpose or a
// rotation-only inverse would fail. The product with the inverse has to be the identity in all 16
// cells.
TEST(GeometryAttach, InverseUndoesAGeneralMatrix) {
    JxMatrix44 m{{{2, 1, 0, 0}, {0, 3, 1, 0}, {1, 0, 4, 0}, {5, -2, 7, 1}}};
    const JxMatrix44 inv = nCollision::invertMatrix(m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += m.m[r][k] * inv.m[k][c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
        }
}

// The world form of a swept sphere depends on earlier calls: a refresh moves the previous end
// point to p0 and puts the joint's current spot in p1. Refreshing at x = 1 and then at x = 4
// therefore gives the segment from 1 to 4. An extra refresh in between would change the result.
TEST(GeometryAttach, SweptSphereSpansThePathSinceTheLastRefreshAndResetCollapsesIt) {
    StandInModel model;
    model.setJoint(0, 0, 0, 0);
    auto h = holderWith(pairShape<JxGeomLineSweptSphere>({0, 0, 0, 0}, {0, 0, 0, 0}, 0.1f), 1, 0, 255);
    h->mpAttachModel = &model;
    // Starts the path at the joint's current spot, so the first refresh does not sweep from a
    // position left over from before the model was set.
    h->resetSweptSphere();
    model.setJoint(0, 1, 0, 0);  // A
    h->applyWorldGeometry();
    model.setJoint(0, 4, 0, 0);  // B
    h->applyWorldGeometry();
    const JxCapsule w = static_cast<JxGeomLineSweptSphere*>(h->mpAttachGeometry)->mCapsule;
    expectNear3(w.p0, 1, 0, 0);
    expectNear3(w.p1, 4, 0, 0);
    h->updateAABB();
    // The box covers the whole path plus the radius: 1 - 0.1 and 4 + 0.1. It has to be computed
    // before the reset below, which shrinks the path to a point.
    EXPECT_NEAR(h->GeometryAABB.min.x, 0.9f, 1e-5f);
    EXPECT_NEAR(h->GeometryAABB.max.x, 4.1f, 1e-5f);
    // Both ends go to the current end point, x = 4. This suits a model that is placed somewhere
    // new, where the jump should not count as a swept path.
    h->resetSweptSphere();
    const JxCapsule r = static_cast<JxGeomLineSweptSphere*>(h->mpAttachGeometry)->mCapsule;
    expectNear3(r.p0, 4, 0, 0);
    expectNear3(r.p1, 4, 0, 0);
}

TEST(GeometryAttach, BoxesFollowTheWorldShapes) {
    StandInModel model;
    // Quarter turn about z at (0, 5, 0).
    model.joints[0] = JxMatrix44{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}}};
    auto* obb = new JxGeomOBB();
    obb->mOBB.frame = JxMatrix44::identity();
    obb->mOBB.extent = {2, 1, 0.5f, 0};
    auto b = holderWith(obb, 2, 0, 255);
    b->mpAttachModel = &model;
    // A holder's update works only while it is active, so these checks also rely on a new holder
    // starting active.
    b->update();
    // The turn swaps the first two extents: the half size 2 along local x now lies along y. Around
    // the centre (0,5,0) this gives x from -1 to 1 and y from 3 to 7.
    expectNear3(b->GeometryAABB.min, -1, 3, -0.5f);
    expectNear3(b->GeometryAABB.max, 1, 7, 0.5f);
    // The fourth word of the box has to be 0 and not a leftover of the matrix product.
    EXPECT_EQ(b->GeometryAABB.min.w, 0.0f);
    auto c = holderWith(pairShape<JxGeomCapsule>({0, 0, 0, 0}, {1, 0, 0, 0}, 0.5f), 1, 0, 0);
    c->mpAttachModel = &model;
    c->update();
    // Mode 1 leaves out the joint's turn, so the capsule still runs along x, from (0,5,0) to
    // (1,5,0). Its radius of 0.5 is added on all sides.
    expectNear3(c->GeometryAABB.min, -0.5f, 4.5f, -0.5f);
    expectNear3(c->GeometryAABB.max, 1.5f, 5.5f, 0.5f);
}

// [SECTION] Node: sequence gate, activation, copies

TEST(GeometryNode, SequenceGateFollowsTheTargetBitBetweenFrames) {
    StandInModel model;
    rGeometry2::cGeometryArray node;
    node.mFlgEnableSequence = 1;
    node.mTargetSequenceBitIndex = 2;
    node.setAttachModel(&model);
    // The keys cover frames 0 to 10, 10 to 20 and 20 to 30. Just the middle one carries the target
    // bit, 0b100.
    model.keys = {{0b001, 10}, {0b100, 10}, {0b010, 10}};
    struct Row {
        uint32_t motion;
        float frame;
        uint32_t current;
        bool active;
    };
    const Row rows[] = {
        {3, 5.0f, 0, false},     // new motion: keys from 0 to 5 -> bit 0 only
        {3, 15.0f, 0, true},     // 5 to 15 crosses the 0b100 key
        {3, 15.0f, 0b100, true}, // no advance: the current bits
        {3, 15.0f, 0, false},    // no advance, current bits without bit 2
        {3, 25.0f, 0, true},     // 15 to 25: keys 2 and 3
        {3, 29.0f, 0, false},    // 25 to 29: only the 0b010 key
        {4, 12.0f, 0, true},     // another motion restarts at frame 0
    };
    for (const Row& r : rows) {
        model.motionNo = r.motion;
        model.frame = r.frame;
        model.currentBits = r.current;
        node.update();
        EXPECT_EQ(node.getActive(), r.active) << "motion " << r.motion << " frame " << r.frame;
    }
    // The last row restarted on motion 4 and searched from 0 to 12. Had it kept frame 29 as its
    // start, the span would have run backwards.
    EXPECT_EQ(node.mLastFrame, 12);
    EXPECT_EQ(node.mLastMotionNo, 4u);
    // Without the motion list the gate leaves the node as it is.
    model.motionList = false;
    node.setActive(false);
    // This key would switch the node on if the gate still read it, so staying inactive shows that
    // the missing motion list stops the gate first.
    model.keys = {{0b100, 100}};
    node.update();
    EXPECT_FALSE(node.getActive());
}

// Source and copy follow different models, with joint 0 at (1,0,0) in a and at (0,7,0) in b. A
// world position therefore tells which model a holder really reads.
TEST(GeometryNode, ActivationRefreshesWorldShapesAndCopiesKeepTheirOwnModel) {
    StandInModel a, b;
    a.setJoint(0, 1, 0, 0);
    b.setJoint(0, 0, 7, 0);
    rGeometry2::cGeometryArray source;
    JxGeometry* s = sphereAt(0, 0, 0, 1);
    source.addGeometry(s, true);
    delete s;
    source.getHolder(0)->mAttachMode = 1;
    source.getHolder(0)->mJointNo0 = 0;
    source.setAttachModel(&a);
    source.mFlgEnableSequence = 1;
    // Bit 9 differs from the default 0, so finding it in the copy shows that the sequence settings
    // were copied.
    source.mTargetSequenceBitIndex = 9;
    source.setAddonObject(new nCollision::cScrGeometryGroupParam());

    rGeometry2::cGeometryArray copy;
    // The model is set before the copy, so the holders made by copyFrom have to be connected to b
    // by the copy itself.
    copy.setAttachModel(&b);
    copy.copyFrom(&source, false, true);
    EXPECT_EQ(copy.getAttachModel(), &b);
    EXPECT_EQ(copy.getHolder(0)->mpAttachModel, &b);
    EXPECT_EQ(copy.mTargetSequenceBitIndex, 9);
    ASSERT_NE(copy.getAddonObject(), nullptr);
    // Two nodes must not share an add-on or a world shape, since both destructors delete what they
    // hold.
    EXPECT_NE(copy.getAddonObject(), source.getAddonObject());
    EXPECT_EQ(copy.getAddonObject()->getDTI(), &nCollision::cScrGeometryGroupParam::DTI);
    ASSERT_NE(copy.getWorldGeometry(0), nullptr);
    EXPECT_NE(copy.getWorldGeometry(0), source.getWorldGeometry(0));

    // The refresh belongs to the act of turning on, so the node is switched off first to make the
    // next call a real change.
    copy.setActive(false);
    copy.setActive(true);
    const JxSphere w = static_cast<JxGeomSphere*>(copy.getWorldGeometry(0))->mSphere;
    expectNear3({w.x, w.y, w.z, 0}, 0, 7, 0);
    // The copied gate (bit 9) keeps the node on while the motion's keys carry that bit.
    b.keys = {{1u << 9, 100}};
    b.frame = 3;
    copy.update();
    EXPECT_TRUE(copy.getActive());
    // The node's box comes from its holder: centre y = 7 plus radius 1.
    EXPECT_NEAR(copy.BoundingAABB.max.y, 8.0f, 1e-5f);
    EXPECT_EQ(copy.getLocalGeometry(5), nullptr);
    EXPECT_EQ(copy.getGeometryAddon(5), nullptr);
}

// The add-on takes one of three paths in a holder copy: a clone when the target has none, a copy
// of the values when the classes match, and removal when the source has none. The three calls to
// copy on the same target go through them in that order.
TEST(GeometryNode, HolderCopyTakesAttachmentAndClonesOrCopiesTheAddon) {
    auto src = holderWith(sphereAt(1, 2, 3, 1), 2, 3, 4);
    auto* p = new nCollision::cScrGeometryParam();
    p->mAttribute = 0x55;
    src->setAddonObject(p);
    G2TestHolder dst;
    dst.copy(src.get());
    EXPECT_EQ(dst.mAttachMode, 2);
    EXPECT_EQ(dst.mJointNo0, 3);
    EXPECT_EQ(dst.mJointNo1, 4);
    ASSERT_NE(dst.mpAddonObject, nullptr);
    EXPECT_NE(dst.mpAddonObject, src->mpAddonObject);
    EXPECT_EQ(static_cast<nCollision::cScrGeometryParam*>(dst.mpAddonObject)->mAttribute, 0x55u);
    // Same class: values copied into the existing add-on.
    JxObject* kept = dst.mpAddonObject;
    p->mAttribute = 0x66;
    dst.copy(src.get());
    // The pointer stays the same on a second copy, so code that holds the target's add-on can go
    // on using it.
    EXPECT_EQ(dst.mpAddonObject, kept);
    EXPECT_EQ(static_cast<nCollision::cScrGeometryParam*>(kept)->mAttribute, 0x66u);
    ASSERT_NE(dst.mpAttachGeometry, nullptr);
    EXPECT_EQ(dst.mpAttachGeometry->getType(), uint32_t(kJxGeomSphere));
    // A holder copied from one without a shape drops its world shape.
    G2TestHolder none;
    dst.copy(&none);
    EXPECT_EQ(dst.mpAttachGeometry, nullptr);
    EXPECT_EQ(dst.mpAddonObject, nullptr);
}

// Changing the type drives both shapes together: the local one is made and the world copy follows.
// Asking again for the type already held keeps the shape, so its edited values are not replaced by
// defaults.
TEST(GeometryNode, SetTypeMakesADefaultShapeWithAWorldCopy) {
    G2TestHolder h;
    h.setType(kJxGeomCapsule);
    ASSERT_NE(h.mpGeometry, nullptr);
    EXPECT_EQ(h.mpGeometry->getType(), uint32_t(kJxGeomCapsule));
    ASSERT_NE(h.mpAttachGeometry, nullptr);
    EXPECT_EQ(h.mpAttachGeometry->getType(), uint32_t(kJxGeomCapsule));
    JxGeometry* same = h.mpGeometry;
    h.setType(kJxGeomCapsule);
    EXPECT_EQ(h.mpGeometry, same);
    h.setType(12);  // a number without a shape
    EXPECT_EQ(h.mpGeometry, nullptr);
    EXPECT_EQ(h.mpAttachGeometry, nullptr);
}

// [SECTION] Binary records

TEST(GeometryRecords, NodeRecordsRoundTripWithAddonsByteForByte) {
    std::unique_ptr<rGeometry2> sample(nCollision::buildSampleGeometry2(1));
    rGeometry2::cGeometryArray* node = sample->getGeometry();
    node->mFlgEnableSequence = 1;
    node->mMotionListIndex = 2;
    node->mSequenceIndex = 3;
    node->mTargetSequenceBitIndex = 4;
    // The first record is the reference. After reading it into a new node, writing that node again
    // must give the same bytes, which also covers fields with no check of their own, such as
    // mSequenceIndex.
    const std::vector<uint8_t> once = geoRecordOf(*node);
    rGeometry2::cGeometryArray back;
    ASSERT_TRUE(geoReadRecord(back, once));
    EXPECT_EQ(back.getGeometryNum(), node->getGeometryNum());
    EXPECT_EQ(back.mMotionListIndex, 2);
    EXPECT_EQ(back.mTargetSequenceBitIndex, 4);
    ASSERT_NE(back.getAddonObject(), nullptr);
    EXPECT_EQ(back.getAddonObject()->getDTI(), &nCollision::cScrGeometryGroupParam::DTI);
    ASSERT_NE(back.getGeometryAddon(0), nullptr);
    EXPECT_EQ(static_cast<nCollision::cScrGeometryParam*>(back.getGeometryAddon(0))->mUserAttribute[3],
              0xABCD0001u);
    for (uint32_t i = 0; i < back.getGeometryNum(); ++i) {
        // World shapes are rebuilt on reading, so there has to be one for each local shape, of the
        // same type, before any update runs.
        ASSERT_NE(back.getWorldGeometry(i), nullptr) << i;
        EXPECT_EQ(back.getWorldGeometry(i)->getType(), back.getLocalGeometry(i)->getType());
    }
    EXPECT_EQ(geoRecordOf(back), once);
}

TEST(GeometryRecords, ScaleAndSequenceFlagsReadTrueOnlyForOne) {
    // The holder has no add-on, so the record ends with its four-byte id and nothing follows. That
    // is what makes counting back from the end reliable.
    auto h = holderWith(sphereAt(0, 0, 0, 1), 1, 2, 3);
    std::vector<uint8_t> bytes = geoRecordOf(*h);
    // The scale byte sits after the three attachment bytes, before the add-on id.
    const size_t scaleAt = bytes.size() - 5;
    ASSERT_EQ(bytes[scaleAt], 1);
    bytes[scaleAt] = 2;
    G2TestHolder back;
    ASSERT_TRUE(geoReadRecord(back, bytes));
    // A stored 2 counts as off, not as on. The joint number checked next shows that the bytes
    // around it were still read from their proper places.
    EXPECT_EQ(back.Scale, 0);
    EXPECT_EQ(back.mJointNo1, 3);
}

TEST(GeometryRecords, WritingASweptSphereStoresZeroLength) {
    auto h = holderWith(pairShape<JxGeomLineSweptSphere>({0, 0, 0, 0}, {0, 1, 0, 0}, 0.2f), 2, 0, 255);
    // The record is thrown away because the effect under test is on the holder: writing first
    // moves p0 onto p1, here (0,1,0). Saving thus changes a swept sphere's local shape, and a
    // caller must not expect its earlier length afterwards.
    geoRecordOf(*h);
    expectNear3(static_cast<JxGeomLineSweptSphere*>(h->mpGeometry)->mCapsule.p0, 0, 1, 0);
}

TEST(GeometryRecords, AddonsOfClassesOffTheAllowListOrUnknownFailTheRead) {
    // A user-object class of the node model's tests is an engine class, but not an add-on one.
    auto h = holderWith(sphereAt(0, 0, 0, 1), 0, 0, 0);
    h->setAddonObject(new nCollision::cScrGeometryParam());
    const std::vector<uint8_t> good = geoRecordOf(*h);
    const size_t idAt = good.size();
    // Find the class id of the add-on in the record.
    const uint32_t id = nCollision::cScrGeometryParam::DTI.getId();
    size_t at = 0;
    // The record is searched for the id instead of using a fixed offset, so changes in the
    // holder's layout do not break the test. The last match wins, and finding none leaves 0, which
    // stops the test below.
    for (size_t i = 0; i + 4 <= idAt; ++i)
        if (std::memcmp(good.data() + i, &id, 4) == 0) at = i;
    ASSERT_NE(at, 0u);
    struct Row {
        const char* what;
        uint32_t id;
    };
    const Row rows[] = {
        {"unknown id", 0x7ABCDEF1u},
        {"a node add-on on a holder", nCollision::cScrGeometryGroupParam::DTI.getId()},
        {"a shape class", JxGeomSphere::DTI.getId()},
        {"a node class", rGeometry2::cGeometryArray::DTI.getId()},
        {"the test user class", NodeTestUser::DTI.getId()},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bad = good;
        geoSetU32(bad, at, r.id);
        // The live count is compared before and after the read, so an object that was created and
        // then left behind on refusal would be noticed.
        const int live = NodeTestUser::sLive;
        G2TestHolder back;
        EXPECT_FALSE(geoReadRecord(back, bad)) << r.what;
        EXPECT_EQ(back.mpAddonObject, nullptr) << r.what;
        EXPECT_EQ(NodeTestUser::sLive, live) << r.what;
    }
    // Listing the class lets it through.
    ASSERT_TRUE(nCollision::allowAddonClass(nCollision::kAddonHolder, &nCollision::cScrGeometryGroupParam::DTI));
    std::vector<uint8_t> listed = good;
    // The id now names the listed class, while the document behind it still holds a
    // cScrGeometryParam. Passing the allow-list is therefore not enough; id and document have to
    // agree.
    geoSetU32(listed, at, nCollision::cScrGeometryGroupParam::DTI.getId());
    G2TestHolder back;
    // The document still names the other class: the typed load refuses it.
    EXPECT_FALSE(geoReadRecord(back, listed));
    EXPECT_EQ(back.mpAddonObject, nullptr);
    nCollision::disallowAddonClass(nCollision::kAddonHolder, &nCollision::cScrGeometryGroupParam::DTI);
    // Reads the unaltered record after the list has been restored, to show that the refusals came
    // from the changed id and not from the record itself.
    G2TestHolder fine;
    EXPECT_TRUE(geoReadRecord(fine, good));
    EXPECT_NE(fine.mpAddonObject, nullptr);
}

TEST(GeometryRecords, TruncatedNodeRecordsFailWithoutHolders) {
    std::unique_ptr<rGeometry2> sample(nCollision::buildSampleGeometry2(0));
    const std::vector<uint8_t> full = geoRecordOf(*sample->getGeometry());
    // Cuts start at 0 bytes and stop short of the full length, so at least one byte is missing in
    // each case. The step of 7 samples varied places within fields without trying all lengths.
    for (size_t n = 0; n < full.size(); n += 7) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        rGeometry2::cGeometryArray back;
        const bool ok = geoReadRecord(back, cut);
        EXPECT_FALSE(ok) << n;
        EXPECT_EQ(back.getAddonObject(), nullptr) << n;
    }
}

// [SECTION] geo2 files

TEST(Geometry2File, SaveLoadRoundTripsByteForByteAndKeepsEveryValue) {
    std::unique_ptr<rGeometry2> sample(nCollision::buildSampleGeometry2(2));
    const std::vector<uint8_t> bytes = nCollision::saveGeometry2(*sample);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "geo2", 4), 0);
    // The version follows the four magic bytes. It is copied out because the byte buffer gives no
    // promise of alignment.
    uint32_t version = 0;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, 201032100u);
    rGeometry2 back;
    EXPECT_EQ(back.getAttr(), 0x16u);
    ASSERT_TRUE(geoLoadBytes(back, bytes));
    EXPECT_EQ(back.mMagic, rGeometry2::kMagic);
    // A geo2 file loaded by itself has no parent; a group resource sets the parent when it loads
    // its members.
    EXPECT_FALSE(back.hasParent());
    ASSERT_EQ(back.getGeometryNum(), sample->getGeometryNum());
    const rGeometry2::cGeometryArray* a = sample->getGeometry();
    const rGeometry2::cGeometryArray* b = back.getGeometry();
    for (uint32_t i = 0; i < a->getGeometryNum(); ++i) {
        const G2TestHolder* x = a->getHolder(i);
        const G2TestHolder* y = b->getHolder(i);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(y->mAttachMode, x->mAttachMode) << i;
        EXPECT_EQ(y->mJointNo0, x->mJointNo0) << i;
        EXPECT_EQ(y->mJointNo1, x->mJointNo1) << i;
        EXPECT_EQ(y->Scale, x->Scale) << i;
        ASSERT_NE(y->mpGeometry, nullptr) << i;
        // Comparing class descriptors checks the exact type, so a shape restored as some other
        // class would fail even if its values looked alike.
        EXPECT_EQ(y->mpGeometry->getDTI(), x->mpGeometry->getDTI()) << i;
        ASSERT_NE(y->mpAttachGeometry, nullptr) << i;
        EXPECT_EQ((x->mpAddonObject == nullptr), (y->mpAddonObject == nullptr)) << i;
        if (x->mpAddonObject) {
            EXPECT_EQ(y->mpAddonObject->getDTI(), x->mpAddonObject->getDTI()) << i;
        }
    }
    const JxSphere hs = static_cast<JxGeomSphere*>(b->getLocalGeometry(0))->mSphere;
    EXPECT_FLOAT_EQ(hs.r, 0.14f * 1.5f);
    const auto* g = static_cast<nCollision::cScrGeometryGroupParam*>(b->getAddonObject());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mFilter.mScrType, 7u);
    EXPECT_EQ(g->mFilter.mScrGroup, 0x20u);
    // The index is the position of the group's bit: 0x20 is bit 5.
    EXPECT_EQ(g->mFilter.mScrGroupIndex, 5);
    EXPECT_EQ(nCollision::saveGeometry2(back), bytes);
    // Without a node there is nothing to save, and the call has to fail whether the stream is null
    // or valid.
    EXPECT_FALSE(rGeometry2().save(nullptr));
    JxMemoryStream out;
    rGeometry2 empty;
    EXPECT_FALSE(empty.save(&out));
}

TEST(Geometry2File, WrongHeadersAndTruncationsFailAndLeaveNoNode) {
    std::unique_ptr<rGeometry2> sample(nCollision::buildSampleGeometry2(0));
    const std::vector<uint8_t> good = nCollision::saveGeometry2(*sample);
    struct Row {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Row rows[] = {
        {"ten-digit version", 4, 2010032100u},
        {"version plus one", 4, 201032101u},
        {"geog magic", 0, rGeometry2Group::kMagic},
        {"zero magic", 0, 0},
    };
    for (const Row& r : rows) {
        std::vector<uint8_t> bad = good;
        geoSetU32(bad, r.at, r.value);
        rGeometry2 back;
        // A good file is loaded first into the same resource. The failed load after it must
        // therefore also remove the earlier node, not merely avoid creating a new one.
        ASSERT_TRUE(geoLoadBytes(back, good));
        EXPECT_FALSE(geoLoadBytes(back, bad)) << r.what;
        EXPECT_EQ(back.getGeometry(), nullptr) << r.what;
    }
    for (size_t n = 0; n < good.size(); n += 11) {
        // A shortened file with an intact header passes the magic and version checks, so these
        // cuts also reach failures in the middle of the document.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        rGeometry2 back;
        EXPECT_FALSE(geoLoadBytes(back, cut)) << n;
        EXPECT_EQ(back.getGeometry(), nullptr) << n;
    }
}

TEST(Geometry2File, DocumentsWithAddonsOffTheAllowListFailWithNothingLeft) {
    // A document whose holder carries a collider node parameter (a node add-on) is refused.
    std::unique_ptr<rGeometry2> r(nCollision::buildSampleGeometry2(0));
    // Saving does not apply the allow-list, so the disallowed add-on really gets into the file and
    // the refusal is left to the load.
    r->getGeometry()->getHolder(1)->setAddonObject(new cColliderNodeParam());
    const std::vector<uint8_t> holderWrong = nCollision::saveGeometry2(*r);
    ASSERT_FALSE(holderWrong.empty());
    rGeometry2 back;
    EXPECT_FALSE(geoLoadBytes(back, holderWrong));
    EXPECT_EQ(back.getGeometry(), nullptr);

    std::unique_ptr<rGeometry2> n(nCollision::buildSampleGeometry2(0));
    // The mirror case: this class is accepted on a holder but not on a node, so the two roles keep
    // separate lists.
    n->getGeometry()->setAddonObject(new nCollision::cScrGeometryParam());
    rGeometry2 back2;
    EXPECT_FALSE(geoLoadBytes(back2, nCollision::saveGeometry2(*n)));
    EXPECT_EQ(back2.getGeometry(), nullptr);

    // Listed as node add-ons, the same document loads.
    ASSERT_TRUE(nCollision::allowAddonClass(nCollision::kAddonNode, &nCollision::cScrGeometryParam::DTI));
    rGeometry2 back3;
    // A plain expectation is used so that a failure here still runs the line below, which restores
    // the shared list.
    EXPECT_TRUE(geoLoadBytes(back3, nCollision::saveGeometry2(*n)));
    nCollision::disallowAddonClass(nCollision::kAddonNode, &nCollision::cScrGeometryParam::DTI);
}

TEST(Geometry2File, HoldersOfAnotherClassAreRefused) {
    // A node whose holder is a plain node-model holder (not a geometry-resource holder).
    auto* node = new rGeometry2::cGeometryArray(&nCollision::cGeometryExpansion::DTI);
    JxGeometry* s = sphereAt(0, 0, 0, 1);
    node->addGeometry(s, true);
    delete s;
    rGeometry2 r;
    // The resource takes the node over and deletes it later, so it is not deleted here; the shape
    // was copied and is deleted above.
    r.setGeometry(node);
    const std::vector<uint8_t> bytes = nCollision::saveGeometry2(r);
    ASSERT_FALSE(bytes.empty());
    rGeometry2 back;
    EXPECT_FALSE(geoLoadBytes(back, bytes));
    EXPECT_EQ(back.getGeometry(), nullptr);
}

// [SECTION] geog and geo3 files

TEST(GeometryGroupFile, GroupRoundTripsAndIsEveryMembersParent) {
    std::unique_ptr<rGeometry2Group> g(nCollision::buildSampleGeometryGroup());
    const std::vector<uint8_t> bytes = nCollision::saveGeometryGroup(*g);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "geog", 4), 0);
    rGeometry2Group back;
    ASSERT_TRUE(geoLoadBytes(back, bytes));
    ASSERT_EQ(back.getGeometryResourceNum(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        rGeometry2* r = back.getGeometryResource(i);
        ASSERT_NE(r, nullptr);
        // Members point at the group that was loaded, not at the one that was saved, so the
        // pointer is set up during loading.
        EXPECT_EQ(r->mpParentResource, &back);
        EXPECT_TRUE(r->hasParent());
        EXPECT_EQ(r->getGeometryNum(), g->getGeometryResource(i)->getGeometryNum());
        ASSERT_NE(r->getGeometry()->getWorldGeometry(0), nullptr);
    }
    EXPECT_EQ(nCollision::saveGeometryGroup(back), bytes);
    EXPECT_EQ(back.getGeometryResource(3), nullptr);
}

TEST(GeometryGroupFile, WrongHeadersAndTruncationsFailEmpty) {
    std::unique_ptr<rGeometry2Group> g(nCollision::buildSampleGeometryGroup());
    const std::vector<uint8_t> good = nCollision::saveGeometryGroup(*g);
    std::vector<uint8_t> tenDigits = good;
    geoSetU32(tenDigits, 4, 2010030400u);
    rGeometry2Group back;
    // As with geo2, a valid load comes first to show that a rejected version also clears members
    // from before.
    ASSERT_TRUE(geoLoadBytes(back, good));
    EXPECT_FALSE(geoLoadBytes(back, tenDigits));
    EXPECT_EQ(back.getGeometryResourceNum(), 0u);
    for (size_t n = 0; n < good.size(); n += 29) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        rGeometry2Group t;
        EXPECT_FALSE(geoLoadBytes(t, cut)) << n;
        EXPECT_EQ(t.getGeometryResourceNum(), 0u) << n;
    }
}

TEST(GeometryGroupFile, Geometry3RoundTripsAndLooksGroupsUpByUniqueId) {
    std::unique_ptr<rGeometry3> r(nCollision::buildSampleGeometry3());
    const std::vector<uint8_t> bytes = nCollision::saveGeometry3(*r);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "geo3", 4), 0);
    uint32_t version = 0;
    std::memcpy(&version, bytes.data() + 4, 4);
    EXPECT_EQ(version, 2010111900u);
    rGeometry3 back;
    ASSERT_TRUE(geoLoadBytes(back, bytes));
    ASSERT_EQ(back.getGroupNum(), 3u);
    // An id is an index into a table of six entries, and the entry is the group's number: ids 1, 3
    // and 5 lead to groups 2, 1 and 0. An entry that is no valid group number gives null, and so
    // does an id beyond the table.
    EXPECT_EQ(back.getUniqueIdCount(), 6u);
    EXPECT_EQ(back.mFlgEnableMotionSequence, 1);
    EXPECT_EQ(back.getGroupByUniqueId(1), back.getGroup(2));
    EXPECT_EQ(back.getGroupByUniqueId(3), back.getGroup(1));
    EXPECT_EQ(back.getGroupByUniqueId(5), back.getGroup(0));
    EXPECT_EQ(back.getGroupByUniqueId(0), nullptr);  // entry 7: past the groups
    EXPECT_EQ(back.getGroupByUniqueId(6), nullptr);  // past the table
    ASSERT_NE(back.getGroup(1)->mpMotionSequenceSupport, nullptr);
    EXPECT_EQ(back.getGroup(1)->mpMotionSequenceSupport->SequencePageNo, 1u);
    EXPECT_EQ(back.getGroup(1)->mpMotionSequenceSupport->mTargetSequenceBit, 8u);
    EXPECT_EQ(back.getGroup(1)->mpMotionSequenceSupport->Rule, 1u);
    EXPECT_EQ(back.getGroup(2)->mpMotionSequenceSupport, nullptr);
    EXPECT_EQ(back.getGroup(2)->Free2, 0xC0DE0002u);
    const nCollision::cGeometryJoint* stretched = back.getGroup(0)->getJointHolder(1);
    ASSERT_NE(stretched, nullptr);
    EXPECT_EQ(stretched->mAttachMode, 4);
    EXPECT_EQ(stretched->mJointNo[1], uint32_t(nCollision::kSampleChest));
    EXPECT_EQ(back.getGroup(0)->getJointHolder(4)->mJointNo[0], nCollision::cGeometryJoint::kModelTransform);
    for (uint32_t i = 0; i < back.getGroup(0)->getGeometryNum(); ++i)
        EXPECT_NE(back.getGroup(0)->getWorldGeometry(i), nullptr) << i;
    // Byte equality also covers table entries and group fields that are not checked one by one
    // above.
    EXPECT_EQ(nCollision::saveGeometry3(back), bytes);
}

TEST(GeometryGroupFile, UniqueIdLookupsFollowTheTable) {
    rGeometry3 r;
    for (int i = 0; i < 3; ++i) r.addGroup(new nCollision::cGeometryJointGroup());
    // Five entries serve the ids 0 to 4, so id 5 is one past the end. Growing the table to six
    // makes it a valid id.
    ASSERT_TRUE(r.setUniqueIdCount(5));
    EXPECT_EQ(r.getGroupByUniqueId(5), nullptr);
    ASSERT_TRUE(r.setUniqueIdCount(6));
    r.setUniqueIdEntry(5, 2);
    EXPECT_EQ(r.getGroupByUniqueId(5), r.getGroup(2));
    // There are three groups, numbered 0 to 2, so 3 is the first entry value that leads nowhere.
    r.setUniqueIdEntry(5, 3);
    EXPECT_EQ(r.getGroupByUniqueId(5), nullptr);
    ASSERT_TRUE(r.setUniqueIdCount(0));
    for (uint32_t id = 0; id < 8; ++id) EXPECT_EQ(r.getGroupByUniqueId(id), nullptr);
    // A count above the limit is refused and the old count, 0, stays in place.
    EXPECT_FALSE(r.setUniqueIdCount(rGeometry3::kMaxUniqueIds + 1));
    EXPECT_EQ(r.getUniqueIdCount(), 0u);
    r.setUniqueIdEntry(0, 1);  // beyond the count: ignored
    EXPECT_EQ(r.getUniqueIdEntry(0), 0u);
}

TEST(GeometryGroupFile, Geometry3RefusesWrongHeadersAndTruncations) {
    std::unique_ptr<rGeometry3> r(nCollision::buildSampleGeometry3());
    const std::vector<uint8_t> good = nCollision::saveGeometry3(*r);
    // One value is the version without its last digit and the other is one higher. The version has
    // to match exactly, so newer files are refused as well as older ones.
    for (uint32_t v : {201011190u, 2010111901u}) {
        std::vector<uint8_t> bad = good;
        geoSetU32(bad, 4, v);
        rGeometry3 back;
        EXPECT_FALSE(geoLoadBytes(back, bad)) << v;
        EXPECT_EQ(back.getGroupNum(), 0u);
    }
    for (size_t n = 0; n < good.size(); n += 31) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        rGeometry3 t;
        EXPECT_FALSE(geoLoadBytes(t, cut)) << n;
        EXPECT_EQ(t.getGroupNum(), 0u) << n;
    }
}

// [SECTION] Scroll-collision parameters

TEST(ScrGeometryParams, DefaultsAndTheGroupSetterKeepTheLowestBit) {
    // The object is made through its class descriptor, the same way a document makes an object by
    // class, so the defaults are checked where loading depends on them.
    JxObject* made = nCollision::cScrGeometryParam::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    auto* p = static_cast<nCollision::cScrGeometryParam*>(made);
    EXPECT_EQ(p->mAttribute, 0x3FFFFFFFu);
    for (uint32_t u : p->mUserAttribute) EXPECT_EQ(u, 0u);
    delete made;
    nCollision::cScrGeometryGroupParam g;
    EXPECT_EQ(g.mFilter.mScrType, 0xFFFFFFFFu);
    EXPECT_EQ(g.mFilter.mScrGroup, 1u);
    JxPropertyList list;
    g.registerProperties(&list);
    JxProperty* group = list.findPropertyByName("グループ");
    ASSERT_NE(group, nullptr);
    // The setter reduces a mask to its lowest set bit: 0x0C is binary 1100, so 4 remains, and the
    // index becomes 2, the position of that bit.
    group->setU32(0x0C);
    EXPECT_EQ(g.mFilter.mScrGroup, 4u);
    EXPECT_EQ(g.mFilter.mScrGroupIndex, 2);
    EXPECT_NE(list.findPropertyByName("グループインデックス"), nullptr);
    EXPECT_NE(list.findPropertyByName("属性"), nullptr);
    list.releaseAll();
}

TEST(ScrGeometryParams, DocumentsRestoreEveryValueUnderTheSameLabels) {
    nCollision::cScrGeometryParam p;
    p.mAttribute = 0x123;
    for (uint32_t i = 0; i < 4; ++i) p.mUserAttribute[i] = 10 + i;
    JxMemoryStream out;
    JxSerializer save(1024);
    ASSERT_TRUE(save.saveBinary(&out, 0, &p, 0));
    const std::vector<uint8_t> bytes = geoStreamBytes(out);
    // The trailing blanks are part of the label as saved, so they have to be part of the search.
    // The length passed below leaves off the terminating zero.
    const char label[] = "属性       ";
    const auto* labelBytes = reinterpret_cast<const uint8_t*>(label);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), labelBytes, labelBytes + sizeof(label) - 1), bytes.end());
    nCollision::cScrGeometryParam back;
    JxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), 1);
    JxSerializer load(1024);
    // Loads into an existing object and names the expected class; a null result means that the
    // document was refused.
    ASSERT_NE(load.loadBinary(&in, 0, &back, 0, &nCollision::cScrGeometryParam::DTI), nullptr);
    EXPECT_EQ(back.mAttribute, 0x123u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(back.mUserAttribute[i], 10 + i);

    nCollision::cScrGeometryGroupParam g;
    g.mFilter.mScrType = 0x77;
    // Mask and index are set together by this call: 0x40 is bit 6, so the index must come back as
    // 6.
    g.mFilter.setGroupMask(0x40);
    JxMemoryStream gout;
    JxSerializer gsave(1024);
    ASSERT_TRUE(gsave.saveBinary(&gout, 0, &g, 0));
    const std::vector<uint8_t> gbytes = geoStreamBytes(gout);
    nCollision::cScrGeometryGroupParam gback;
    JxMemoryStream gin(const_cast<uint8_t*>(gbytes.data()), uint32_t(gbytes.size()), 1);
    JxSerializer gload(1024);
    ASSERT_NE(gload.loadBinary(&gin, 0, &gback, 0, &nCollision::cScrGeometryGroupParam::DTI), nullptr);
    EXPECT_EQ(gback.mFilter.mScrType, 0x77u);
    EXPECT_EQ(gback.mFilter.mScrGroup, 0x40u);
    EXPECT_EQ(gback.mFilter.mScrGroupIndex, 6);
}

TEST(GeometryGroupFile, Geometry3RefusesAFreeObjectClassOffTheAllowList) {
    std::unique_ptr<rGeometry3> r(nCollision::buildSampleGeometry3());
    // Setting the class on the group is not checked against the allow-list, so the file can be
    // written and the load has to refuse it.
    r->getGroup(1)->setFreeObjectClass(&NodeTestUser::DTI);
    rGeometry3 back;
    EXPECT_FALSE(geoLoadBytes(back, nCollision::saveGeometry3(*r)));
    EXPECT_EQ(back.getGroupNum(), 0u);
    // Only the class changes between the two saves, so the successful load shows that the class
    // was the reason for the refusal.
    r->getGroup(1)->setFreeObjectClass(&nCollision::cScrGeometryParam::DTI);
    rGeometry3 allowed;
    ASSERT_TRUE(geoLoadBytes(allowed, nCollision::saveGeometry3(*r)));
    EXPECT_EQ(allowed.getGroup(1)->mGeometryFreeObjectDTI.get(), &nCollision::cScrGeometryParam::DTI);
}
