/*
 * Builds small geometry resources in memory from fixed numbers and turns them into their saved
 * bytes. The shape helpers each fill one heap shape; sampleAdd, or the loop in
 * buildSampleGeometry3, hands it to a node, deletes the original and then writes attach mode and
 * joint numbers into the holder the node gives back. The build functions return objects made with
 * new and keep no pointer to them.
 */
#include "engine/collision/node/geometry_samples.h"

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/collider_params.h"
#include "engine/collision/node/geometry_group_resource.h"
#include "engine/collision/node/geometry_resource.h"
#include "engine/collision/node/joint_geometry_group.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/core/jx_stream.h"

namespace nCollision {

namespace {

using SampleHolder = rGeometry2::cGeometry;

// Takes over `shape`: it is deleted whether or not the node accepted it, so callers pass a fresh
// allocation and must not use it afterwards. Returns null when the add fails, which is why
// fillSampleNode tests holders before writing to them.
SampleHolder* sampleAdd(rGeometry2::cGeometryArray& node, JxGeometry* shape, uint8_t mode, uint8_t j0, uint8_t j1) {
    const int32_t at = node.addGeometry(shape, true);
    delete shape;
    SampleHolder* h = at < 0 ? nullptr : node.getHolder(uint32_t(at));
    if (!h) return nullptr;
    h->mAttachMode = mode;
    h->mJointNo0 = j0;
    h->mJointNo1 = j1;
    return h;
}

JxGeometry* sampleSphere(float x, float y, float z, float r) {
    auto* s = new JxGeomSphere();
    s->mSphere = {x, y, z, r};
    return s;
}

// The caller allocates the object, so one filler serves both JxGeomCapsule and
// JxGeomLineSweptSphere.
JxGeometry* sampleCapsule(JxGeomCapsule* c, JxVector3 p0, JxVector3 p1, float r) {
    c->mCapsule.p0 = p0;
    c->mCapsule.p1 = p1;
    c->mCapsule.radius = r;
    return c;
}

JxGeometry* sampleCylinder(JxVector3 p0, JxVector3 p1, float r) {
    auto* c = new JxGeomCylinder();
    c->mCylinder.p0 = p0;
    c->mCylinder.p1 = p1;
    c->mCylinder.radius = r;
    return c;
}

JxGeometry* sampleBox(float hx, float hy, float hz, float ty) {
    auto* b = new JxGeomOBB();
    b->mOBB.frame = JxMatrix44::identity();
    // Row 3 of the frame holds the translation, so `ty` moves the box along y without turning it.
    b->mOBB.frame.m[3][1] = ty;
    b->mOBB.extent = {hx, hy, hz, 0};
    return b;
}

// Fills a node with the figure's shapes; `k` varies sizes and attributes.
void fillSampleNode(rGeometry2::cGeometryArray& node, uint32_t variant, bool addons) {
    // Variants 0, 1 and 2 give k = 1, 1.25 and 1.5; the head of variant 2 is thus centred at y
    // 0.18 with radius 0.21.
    const float k = 1.0f + 0.25f * float(variant);
    SampleHolder* head = sampleAdd(node, sampleSphere(0, 0.12f * k, 0, 0.14f * k), 2, kSampleHead, 255);
    SampleHolder* chest = sampleAdd(node, sampleBox(0.2f * k, 0.25f * k, 0.12f * k, 0.1f), 2, kSampleChest, 255);
    SampleHolder* armL = sampleAdd(node, sampleCapsule(new JxGeomCapsule(), {0, 0, 0, 0}, {0.3f * k, 0, 0, 0}, 0.06f * k),
                                   2, kSampleArmL, kSampleArmL);
    SampleHolder* armR = sampleAdd(node, sampleCapsule(new JxGeomCapsule(), {0, 0, 0, 0}, {-0.3f * k, 0, 0, 0}, 0.06f * k),
                                   1, kSampleArmR, kSampleChest);
    SampleHolder* hips = sampleAdd(node, sampleCylinder({-0.1f, 0, 0, 0}, {0.1f, 0, 0, 0}, 0.15f * k),
                                   2, kSampleHips, 255);
    // Both end points are equal, so the swept segment starts with zero length. This shape does not
    // use k and is the same size in each variant.
    SampleHolder* foot = sampleAdd(node, sampleCapsule(new JxGeomLineSweptSphere(), {0, -0.4f, 0, 0}, {0, -0.4f, 0, 0}, 0.08f),
                                   2, kSampleLegL, 255);
    SampleHolder* body = sampleAdd(node, sampleSphere(0, 0.9f, 0, 0.5f * k), 0, 255, 255);
    if (body) body->Scale = 0;
    (void)armL;
    (void)hips;
    if (!addons) return;
    if (head) {
        auto* p = new cScrGeometryParam();
        // One bit per variant: 0x10, 0x20, 0x40. The bit stays within 32 bits up to variant 27.
        p->mAttribute = 0x10u << variant;
        p->mUserAttribute[0] = 1 + variant;
        p->mUserAttribute[3] = 0xABCD0000u | variant;
        head->setAddonObject(p);
    }
    if (chest) {
        auto* p = new cScrGeometryParam();
        p->mAttribute = 0x3u;
        chest->setAddonObject(p);
    }
    if (armR) {
        // The arm and foot carry collider params while head and chest carry scroll params, so one
        // node mixes both add-on types.
        auto* p = new cColliderGeometryParam();
        p->mAttribute = 0x00F0u + variant;
        armR->setAddonObject(p);
    }
    if (foot) {
        auto* p = new cColliderGeometryParam();
        p->mAttribute = 0x0100u;
        foot->setAddonObject(p);
    }
    auto* g = new cScrGeometryGroupParam();
    g->mFilter.mScrType = 0x5u + variant;
    g->mFilter.setGroupMask(0x8u << variant);
    node.setAddonObject(g);
}

// Copies the bytes out because the stream is local to this call. The length is taken from tell(),
// so it relies on save leaving the position at the end of what it wrote.
template <class R>
std::vector<uint8_t> sampleSave(R& resource) {
    JxMemoryStream stream;
    if (!resource.save(&stream)) return {};
    return std::vector<uint8_t>(stream.getBuffer(), stream.getBuffer() + stream.tell());
}

}  // namespace

rGeometry2* buildSampleGeometry2(uint32_t variant) {
    auto* r = new rGeometry2();
    auto* node = new rGeometry2::cGeometryArray();
    fillSampleNode(*node, variant, true);
    r->setGeometry(node);
    return r;
}

rGeometry2Group* buildSampleGeometryGroup() {
    auto* g = new rGeometry2Group();
    for (uint32_t v = 0; v < 3; ++v) g->addGeometryResource(buildSampleGeometry2(v));
    return g;
}

rGeometry3* buildSampleGeometry3() {
    auto* r = new rGeometry3();
    for (uint32_t v = 0; v < 3; ++v) {
        auto* group = new cGeometryJointGroup();
        const float k = 1.0f + 0.25f * float(v);
        struct Shape {
            JxGeometry* shape;
            uint8_t mode;
            uint32_t j0, j1;
        };
        // All five shapes of a group are allocated here, before the first is added; the loop below
        // must therefore reach each entry to delete it.
        const Shape shapes[] = {
            {sampleSphere(0, 0.1f * k, 0, 0.15f * k), 2, kSampleHead, kSampleHead},
            {sampleCapsule(new JxGeomCapsule(), {0, 0, 0, 0}, {0, 0, 0, 0}, 0.07f * k), 4, kSampleArmL, kSampleChest},
            {sampleBox(0.2f, 0.1f * k, 0.1f, 0), 3, kSampleHips, kSampleHips},
            {sampleCylinder({0, 0, 0, 0}, {0, -0.4f * k, 0, 0}, 0.08f), 1, kSampleLegR, kSampleLegR},
            {sampleSphere(0, 1.0f, 0, 0.6f * k), 0, cGeometryJoint::kModelTransform, cGeometryJoint::kModelTransform},
        };
        for (const Shape& sh : shapes) {
            const int32_t at = group->addGeometry(sh.shape, true);
            // Deleted before the failure check, so that the continue below cannot leak the shape.
            delete sh.shape;
            cGeometryJoint* h = at < 0 ? nullptr : group->getJointHolder(uint32_t(at));
            if (!h) continue;
            h->mAttachMode = sh.mode;
            h->mJointNo[0] = sh.j0;
            h->mJointNo[1] = sh.j1;
            // Shape 3 of group 2 gets ID 23. With five shapes per group the ranges 0-4, 10-14 and
            // 20-24 do not overlap.
            h->ID = uint32_t(at) + 10 * v;
            h->Free0 = 0x100u + uint32_t(at);
        }
        group->ID = v;
        group->Free2 = 0xC0DE0000u | v;
        // Group v is switched on by bit 2 + v of sequence page v of motion slot 0 (none for the last).
        if (v != 2) {
            auto* gate = new cMotionSequenceSupport();
            gate->SequencePageNo = v;
            gate->mTargetSequenceBit = 4u << v;
            // Group 0 tests mask 4 with kRuleAnyCommon and group 1 tests mask 8 with kRuleEqual,
            // so both rules appear in the data.
            gate->Rule = v == 0 ? cMotionSequenceSupport::kRuleAnyCommon : cMotionSequenceSupport::kRuleEqual;
            group->mpMotionSequenceSupport = gate;
        }
        r->addGroup(group);
    }
    // Unique ids 0-5: ids 1, 3 and 5 name the three groups in reverse.
    r->setUniqueIdCount(6);
    // Ids 0, 2 and 4 hold 7, 9 and 9, which lie beyond the three groups, so the table also has
    // entries that name no group.
    const uint32_t table[6] = {7, 2, 9, 1, 9, 0};
    for (uint32_t i = 0; i < 6; ++i) r->setUniqueIdEntry(i, table[i]);
    r->mFlgEnableMotionSequence = 1;
    return r;
}

std::vector<uint8_t> saveGeometry2(rGeometry2& resource) {
    return sampleSave(resource);
}

std::vector<uint8_t> saveGeometryGroup(rGeometry2Group& resource) {
    return sampleSave(resource);
}

std::vector<uint8_t> saveGeometry3(rGeometry3& resource) {
    return sampleSave(resource);
}

}  // namespace nCollision
