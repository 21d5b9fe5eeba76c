#include "game/host/viewer_geometry_units.h"

#include <cmath>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/node/collider_params.h"
#include "engine/collision/node/scr_geometry_param.h"
#include "engine/collision/scroll/sbc_writer.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_system.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/collision/system/query_params.h"
#include "engine/core/jx_math.h"
#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"
#include "engine/render/camera_system.h"

JX_DEFINE_CLASS(uViewerGeometryUnits, cUnit, 0);

namespace {

constexpr float kGuWalker[3][4] = {{0.30f, 0.55f, 0.92f, 1.0f}, {0.35f, 0.78f, 0.40f, 1.0f}, {0.95f, 0.70f, 0.25f, 1.0f}};
constexpr float kGuTouching[4] = {0.92f, 0.18f, 0.16f, 1.0f};
constexpr float kGuSlab[4] = {0.62f, 0.55f, 0.78f, 1.0f};
constexpr float kGuWhite[4] = {0.97f, 0.97f, 0.97f, 1.0f};
constexpr float kGuFloor[4] = {0.45f, 0.47f, 0.52f, 1.0f};
constexpr float kGuProbe[4] = {0.70f, 0.72f, 0.76f, 1.0f};
constexpr float kGuMiss[4] = {0.40f, 0.42f, 0.46f, 1.0f};
constexpr float kGuCastRadius = 6.0f;
// Above everything the casts can meet: the slab's top rides up to 250, the heads reach 230.
constexpr float kGuCastTop = 320.0f;
constexpr float kGuCastBottom = -20.0f;
// The slab: a flat square, 120 wide, its top at y = 0 of its owner.
constexpr float kGuSlabHalf = 60.0f;

JxVector3 guV3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

// A walker's shapes in its own frame: head, body and a turned box at its feet.
rGeometry2* guWalkerGeometry(uint32_t w) {
    auto* res = new rGeometry2();
    auto* node = new rGeometry2::cGeometryArray();
    res->setGeometry(node);
    const float k = 1.0f + 0.15f * float(w);
    JxGeomSphere head;
    head.mSphere = {0, 150 * k, 0, 26 * k};
    JxGeomCapsule body;
    body.mCapsule.p0 = guV3(0, 55 * k, 0);
    body.mCapsule.p1 = guV3(0, 110 * k, 0);
    body.mCapsule.radius = 24 * k;
    JxGeomOBB feet;
    feet.mOBB.frame = JxMatrix44::identity();
    feet.mOBB.frame.m[3][1] = 18 * k;
    feet.mOBB.extent = guV3(36 * k, 18 * k, 22 * k);
    const JxGeometry* shapes[3] = {&head, &body, &feet};
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t at = node->addGeometry(const_cast<JxGeometry*>(shapes[i]), true);
        if (at < 0) continue;
        rGeometry2::cGeometry* h = node->getHolder(uint32_t(at));
        h->mAttachMode = 0;  // the model's transform
        auto* p = new nCollision::cScrGeometryParam();
        p->mAttribute = 1u << i;
        h->setAddonObject(p);
    }
    auto* group = new nCollision::cScrGeometryGroupParam();
    group->mFilter.mScrType = 0x1;
    group->mFilter.setGroupIndex(0);
    node->setAddonObject(group);
    node->update();
    return res;
}

rCollision* guSlabResource() {
    SbcWriterMesh mesh;
    SbcWriterPart part;
    const float h = kGuSlabHalf;
    part.vertices = {-h, 0, -h, h, 0, -h, h, 0, h, -h, 0, h, -h, -12, -h, h, -12, -h, h, -12, h, -h, -12, h};
    part.triangles = {{{0, 2, 1}, 0}, {{0, 3, 2}, 0}, {{4, 5, 6}, 0}, {{4, 6, 7}, 0}};
    mesh.parts = {part};
    mesh.attributes = {0x1};
    std::vector<uint8_t> bytes = writeSbc(mesh);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* res = new rCollision();
    if (!res->load(&stream)) {
        res->release();
        return nullptr;
    }
    return res;
}

// A cast's line: a flat strip `half` wide each side of a-b, turned toward the eye (two
// triangles where a box bar has four or more facing it along the whole line); a bar without
// an eye.
lit_mesh::Mesh guLine(const JxVector3& a, const JxVector3& b, float half, const float colour[4], const JxVector3* eye) {
    if (!eye) return viewer_meshes::bar(a, b, half, colour);
    const JxVector3 d = vecSub(b, a);
    const JxVector3 mid = vecScale(vecAdd(a, b), 0.5f);
    const JxVector3 toEye = vecSub(*eye, mid);
    const JxVector3 across = vecCross(d, toEye);
    const float l = vecLength(across);
    if (!(l > 1e-6f)) return viewer_meshes::bar(a, b, half, colour);
    const JxVector3 side = vecScale(across, half / l);
    JxVector3 n = vecNormalize(vecCross(side, d));
    if (vecDot(n, toEye) < 0.0f) n = vecScale(n, -1.0f);
    const JxVector3 q[4] = {vecSub(a, side), vecAdd(a, side), vecAdd(b, side), vecSub(b, side)};
    // Wound so that the face's normal is the eye's side.
    const bool flip = vecDot(vecCross(vecSub(q[1], q[0]), vecSub(q[2], q[0])), n) < 0.0f;
    lit_mesh::Mesh m;
    const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
    for (int k : order[flip ? 1 : 0]) m.vertices.push_back(lit_mesh::vertexOf(q[k], n, colour));
    return m;
}

// The rotation about +y by `a` as a quaternion and as matrix rows, with the position in row 3.
void guPlace(uModel& m, float a, const JxVector3& p) {
    m.mQuat = JxVector4{0, std::sin(0.5f * a), 0, std::cos(0.5f * a)};
    m.mPos = p;
    JxMatrix44 w = JxMatrix44::identity();
    w.m[0][0] = std::cos(a);
    w.m[0][2] = -std::sin(a);
    w.m[2][0] = std::sin(a);
    w.m[2][2] = std::cos(a);
    w.m[3][0] = p.x;
    w.m[3][1] = p.y;
    w.m[3][2] = p.z;
    m.mWorldMatrix = w;
}

// Hands the slab's resource to its static-collision unit, which drops one reference when it
// goes: with a resource manager the unit took one of its own and this one goes; without one the
// first one is the unit's.
void guHandOver(cResource* r) {
    if (r && sResource::getInstance()) r->release();
}

}  // namespace

uViewerGeometryUnits::uViewerGeometryUnits() = default;

uViewerGeometryUnits::~uViewerGeometryUnits() {
    for (Walker& w : mWalkers) {
        w.collider.reset();
        w.model.reset();
        if (w.resource) w.resource->release();
        w.resource = nullptr;
    }
}

bool uViewerGeometryUnits::setUp() {
    if (!sCollision::getInstance()) return false;
    // Owners move on line 1, the units on lines after it; none of them is in the unit system:
    // the scene moves them itself (their scroll units stay the models' own).
    for (uint32_t i = 0; i < kWalkerCount; ++i) {
        Walker& w = mWalkers[i];
        w.owner.setMoveLine(1);
        w.owner.setState(kStateActive);
        w.owner.setMoveFlag(true);
        w.model = std::make_unique<uScrollCollisionGeometryModel>();
        w.model->setMoveLine(cUnit::kNoLine - 1);
        w.resource = guWalkerGeometry(i);
        w.model->setResource(w.resource);
        w.model->setOwnerModel(&w.owner);
        uScrollCollisionGeometry* scroll = w.model->getScrollUnit();
        if (!scroll || !w.model->getGeometryUnit()) return false;
        scroll->setState(kStateActive);
        scroll->setMoveFlag(true);
        scroll->start();
        // The collider unit: every shape tested against the other walkers' (one group per unit).
        w.collider = std::make_unique<uGeometry2Collider>();
        w.collider->mFlgForceRegistActive = 1;
        w.collider->mFlgForceRegistPassive = 1;
        w.collider->setAttachGeometry(w.model->getGeometryUnit());
        w.collider->mColliderNode.Group = 100 + i;
    }
    mLift.setMoveLine(1);
    mLift.setState(kStateActive);
    mLift.setMoveFlag(true);
    mSlab.setMoveLine(2);
    rCollision* slab = guSlabResource();
    if (!slab) return false;
    mSlab.setResource(slab);
    guHandOver(slab);
    mSlab.setOwner(&mLift);
    mSlab.UseJointWorldMatrix = 1;
    pose();
    for (Walker& w : mWalkers) {
        w.model->move();
        w.collider->move();
    }
    mSlab.move();
    return true;
}

void uViewerGeometryUnits::pose() {
    const float t = float(mFrame) / 60.0f;
    for (uint32_t i = 0; i < kWalkerCount; ++i) {
        // Around a circle, each at its own pace; two of them pass close to each other.
        const float a = 0.45f * t * (i == 1 ? -1.0f : 1.0f) + 2.0944f * float(i);
        const float r = 170.0f + 40.0f * float(i);
        guPlace(mWalkers[i].owner, -a, guV3(r * std::cos(a), 0, r * std::sin(a) * 0.55f));
    }
    // The slab rises and falls at the middle, turning slowly.
    guPlace(mLift, 0.3f * t, guV3(0, 140.0f + 110.0f * std::sin(0.9f * t), 0));
}

void uViewerGeometryUnits::runCasts(sCollision& system) {
    mCasts.assign(kCastCount + kWalkerCount, Cast());
    sCollision::Param param;
    for (uint32_t i = 0; i < kCastCount + kWalkerCount; ++i) {
        Cast& c = mCasts[i];
        // A row across the floor, then one over each walker's head (a little off its axis).
        float x = -360.0f + 30.0f * float(i);
        float z = 40.0f * std::sin(0.7f * float(i));
        if (i >= kCastCount) {
            const JxVector3& p = mWalkers[i - kCastCount].owner.mPos;
            x = p.x + 8.0f;
            z = p.z - 6.0f;
        }
        c.start = guV3(x, kGuCastTop, z);
        c.stop = guV3(x, kGuCastBottom, z);
        const JxSphere sphere{0, 0, 0, kGuCastRadius};
        c.result = system.castSphereQuery(&c.stop, c.start, sphere, &c.hit, param);
    }
}

void uViewerGeometryUnits::readContacts() {
    for (Walker& w : mWalkers) w.touching = false;
    sCollision* system = sCollision::getInstance();
    const sCollision::Collider* collider = system ? system->mpCollider : nullptr;
    if (!collider) return;
    for (uint32_t i = 0; i < kWalkerCount; ++i) {
        Walker& w = mWalkers[i];
        for (uint32_t page = 0; page < w.collider->getHitTableCount(); ++page) {
            for (uint32_t s = 0; s < kCollisionSlotCount; ++s) {
                const JxArray* list = w.collider->getHitList(page, s);
                if (!list) continue;
                for (uint32_t k = 0; k < list->getLength(); ++k) {
                    const auto* info = static_cast<const uGeometry2Collider::cContactInfo*>(list->getAt(k));
                    if (!info || !info->bFind) continue;
                    for (uint32_t j = 0; j < kWalkerCount; ++j) {
                        if (info->mpHitPassiveNode == &mWalkers[j].collider->mColliderNode && j != i) {
                            w.touching = true;
                            mWalkers[j].touching = true;
                        }
                    }
                }
            }
        }
    }
}

void uViewerGeometryUnits::step() {
    if (!mTriedSetUp) {
        mTriedSetUp = true;
        mReady = setUp();
    }
    sCollision* system = sCollision::getInstance();
    if (!mReady || !system) return;
    // The last step's world: the casts, the contacts and the pictures.
    runCasts(*system);
    readContacts();
    buildMeshes();
    ++mFrame;
    pose();
    for (Walker& w : mWalkers) {
        w.model->move();
        w.collider->move();
    }
    mSlab.move();
}

void uViewerGeometryUnits::move() {
    step();
}

void uViewerGeometryUnits::buildMeshes() {
    mMeshes.clear();
    // The floor line the casts fall to.
    const float y = kGuCastBottom + kGuCastRadius;
    mMeshes.push_back(viewer_meshes::bar(guV3(-400, y, -60), guV3(400, y, -60), 2.0f, kGuFloor));
    mMeshes.push_back(viewer_meshes::bar(guV3(-400, y, 60), guV3(400, y, 60), 2.0f, kGuFloor));
    // The walkers' shapes as the static world holds them (the scroll units' elements).
    for (uint32_t i = 0; i < kWalkerCount; ++i) {
        const Walker& w = mWalkers[i];
        const uScrollCollisionGeometry* scroll = w.model->getScrollUnit();
        const float* colour = w.touching ? kGuTouching : kGuWalker[i];
        for (uint32_t e = 0; scroll && e < scroll->getElementCount(); ++e) {
            const JxGeometry* g = scroll->getElementGeometry(e);
            if (!g) continue;
            switch (g->getType()) {
                case kJxGeomSphere: {
                    const JxSphere& s = static_cast<const JxGeomSphere*>(g)->mSphere;
                    mMeshes.push_back(viewer_meshes::ball(guV3(s.x, s.y, s.z), s.r, colour, 12, 6));
                    break;
                }
                case kJxGeomCapsule:
                    viewer_meshes::addCapsule(mMeshes, static_cast<const JxGeomCapsule*>(g)->mCapsule, colour, 12, 3);
                    break;
                case kJxGeomOBB:
                    mMeshes.push_back(viewer_meshes::turnedBox(static_cast<const JxGeomOBB*>(g)->mOBB, colour));
                    break;
                default: break;
            }
        }
    }
    // The slab where the static world has it (its object's current move matrix).
    JxOBB slab;
    slab.frame = mSlab.WMat;
    slab.frame.m[3][1] -= 6.0f;
    slab.extent = guV3(kGuSlabHalf, 6.0f, kGuSlabHalf);
    mMeshes.push_back(viewer_meshes::turnedBox(slab, kGuSlab));
    // The casts: a thin line down to where each stopped and a bead there. The lines face the
    // eye of the last frame; the beads (a few pixels across) are coarse.
    JxVector3 eye;
    sCamera* cameras = sCamera::getInstance();
    const bool seen = cameras && cameras->getViewportCameraPosition(0, &eye);
    for (const Cast& c : mCasts) {
        mMeshes.push_back(guLine(c.start, c.stop, 0.8f, kGuProbe, seen ? &eye : nullptr));
        mMeshes.push_back(viewer_meshes::ball(c.stop, kGuCastRadius, c.result ? kGuWhite : kGuMiss, 5, 3));
    }
    viewer_meshes::merge(mMeshes);
}

void uViewerGeometryUnits::draw(cDraw* context) {
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}
