/*
 * Shows collision queries against a skinned tube, with a row of convex hulls beside it. step()
 * loads the samples once, then on each frame casts segments and a sphere at the tube, places the
 * hulls, rebuilds the drawing meshes and sets the pose for the next skinning. Queries and poses
 * work in collision units, and skinShown() turns positions into drawing units only when meshes are
 * built. draw() does no work of its own on the scene: it hands over the meshes that the last
 * step() left.
 */
#include "game/host/viewer_skin_mesh.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/collision/system/collision_system.h"
#include "engine/core/jx_file.h"
#include "engine/core/jx_math.h"
#include "engine/core/jx_stream.h"
#include "engine/core/matrix44.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"

JX_DEFINE_CLASS(uViewerSkinMesh, cUnit, 0);

namespace {

constexpr const char* kSkinTubeModel = "collision\\bending_tube.mod";
constexpr const char* kSkinTubeMesh = "collision\\bending_tube.dsc";
// The order here sets each hull's index, and with it its place in the row.
constexpr const char* kSkinHulls[uViewerSkinMesh::kHullCount] = {
    "collision\\hull_box.hul", "collision\\hull_prism.hul", "collision\\hull_octahedron.hul",
    "collision\\hull_icosahedron.hul", "collision\\hull_random200.hul"};

// The tube uses floor and wall; beam, bead and white show segments, hit points and normals; dim,
// cast and ghost show the sphere's path, start and stop; edge and gold show the hulls and their
// support points.
constexpr float kSkinFloor[4] = {0.25f, 0.62f, 0.30f, 1.0f};
constexpr float kSkinWall[4] = {0.28f, 0.42f, 0.80f, 1.0f};
constexpr float kSkinBeam[4] = {1.0f, 0.88f, 0.25f, 1.0f};
constexpr float kSkinBead[4] = {1.0f, 0.55f, 0.35f, 1.0f};
constexpr float kSkinWhite[4] = {0.97f, 0.97f, 0.97f, 1.0f};
constexpr float kSkinDim[4] = {0.42f, 0.44f, 0.48f, 1.0f};
constexpr float kSkinCast[4] = {0.95f, 0.45f, 0.30f, 1.0f};
constexpr float kSkinGhost[4] = {0.98f, 0.80f, 0.72f, 1.0f};
constexpr float kSkinEdge[4] = {0.80f, 0.78f, 0.74f, 1.0f};
constexpr float kSkinGold[4] = {1.0f, 0.80f, 0.20f, 1.0f};
// These sizes are already in drawing units, so they are not multiplied by kScale.
constexpr float kSkinHalf = 1.5f, kSkinBeadSize = 5.0f, kSkinNormal = 30.0f;

JxVector3 skinV3(float x, float y, float z) { return JxVector3{x, y, z, 0.0f}; }
JxVector3 skinShown(const JxVector3& p) { return vecScale(p, uViewerSkinMesh::kScale); }

// An absent resource system, an unreadable or empty file and a short read all give an empty
// vector, so the caller has one failure to test.
std::vector<uint8_t> skinReadSample(const char* path) {
    const sResource* resources = sResource::getInstance();
    if (!resources) return {};
    const std::string full = std::string(resources->getRootDirectory()) + "\\" + path;
    JxFile file(full.c_str(), JxFile::kModeRead);
    if (!file.isReadable()) return {};
    std::vector<uint8_t> bytes(file.getSize());
    if (bytes.empty() || file.read(bytes.data(), uint32_t(bytes.size())) != bytes.size()) return {};
    return bytes;
}

template <class R>
R* skinLoad(const char* path) {
    std::vector<uint8_t> bytes = skinReadSample(path);
    if (bytes.empty()) {
        std::fprintf(stderr, "viewer: skinmesh: the sample \"%s\" is missing\n", path);
        return nullptr;
    }
    // The stream reads from bytes, so that vector has to stay alive until loading is over.
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    R* r = new R();
    // completeLoad() runs only when load() succeeded.
    if (!r->load(&stream) || !r->completeLoad()) {
        std::fprintf(stderr, "viewer: skinmesh: the sample \"%s\" does not load\n", path);
        r->release();
        return nullptr;
    }
    return r;
}

}  // namespace

uViewerSkinMesh::uViewerSkinMesh() {
    mParam.mClassMode = 0;
}

uViewerSkinMesh::~uViewerSkinMesh() {
    // Users go before what they use: the unit before its mesh and owner, the shapes before their
    // hulls, and the owner lets go of the model before its reference is dropped. The null tests
    // cover a load that stopped halfway.
    mUnit.releaseAll();
    mHullShapes.clear();
    for (rConvexHull* h : mHulls) h->release();
    if (mpMesh) mpMesh->release();
    mOwner.setModelResource(nullptr);
    if (mpModel) mpModel->release();
}

bool uViewerSkinMesh::loadSamples() {
    mpModel = skinLoad<rModel>(kSkinTubeModel);
    mpMesh = skinLoad<rDynamicSbc>(kSkinTubeMesh);
    // All samples are tried before the result is checked, so every missing one gets its own
    // message. Those that did load stay held until the destructor.
    for (const char* path : kSkinHulls)
        if (rConvexHull* h = skinLoad<rConvexHull>(path)) mHulls.push_back(h);
    if (!mpModel || !mpMesh || mHulls.size() != kHullCount) return false;
    mOwner.setModelResource(mpModel);
    // The owner needs its model before it can be posed, and it is posed before the unit is
    // attached to it.
    pose();
    mUnit.setOwner(&mOwner, mpMesh);
    mUnit.setState(kStateActive);
    mUnit.setMoveFlag(true);
    for (rConvexHull* h : mHulls) {
        auto shape = std::make_unique<cGeomConvexHull>();
        // Shapes keep the order of mHulls, one for each hull.
        shape->setResource(h);
        mHullShapes.push_back(std::move(shape));
    }
    return mUnit.getPartCount() > 0;
}

void uViewerSkinMesh::move() { step(); }

void uViewerSkinMesh::pose() {
    // The lower joint turns slowly about +Y; the upper one bends to and fro about the lower
    // one's z axis at the middle of the tube.
    const float t = float(mFrame) / 60.0f;
    JxMatrix44 base;
    setRotationXYZ(base, skinV3(0, 0.35f * t, 0), skinV3(0, 0, 0));
    JxMatrix44 bend;
    // The largest sideways bend is 0.9 radians, about 52 degrees, and one swing to and fro takes
    // about 4.8 seconds.
    setRotationXYZ(bend, skinV3(0.25f * std::sin(0.7f * t), 0, 0.9f * std::sin(1.3f * t)), skinV3(0, 2.0f, 0));
    if (mOwner.getJointNum() < 2) return;
    mOwner.getJoint(0).mWorldMat = base;
    // Composing with base makes the upper joint follow the lower joint's turn.
    mOwner.getJoint(1).mWorldMat = multiply(bend, base);
}

void uViewerSkinMesh::step() {
    if (!mTriedLoad) {
        // Set before the attempt, so that a failed load is not repeated, with its messages, on
        // every frame.
        mTriedLoad = true;
        if (!sCollision::getInstance() || !loadSamples()) return;
    }
    sCollision* system = sCollision::getInstance();
    // Without parts the frame counter stands still and nothing is cast or rebuilt.
    if (!system || !mUnit.getPartCount()) return;
    ++mFrame;
    // The collision system skins the mesh in its step, after the units' moves: the casts and
    // the drawing both take the last step's skin, and the pose set last is the next step's.
    if (mUnit.isReadyForQuery()) runCasts(*system);
    for (uint32_t i = 0; i < mHullShapes.size(); ++i) {
        // Hull i stands at x = -4 + 2i, so five hulls span -4 to 4, each turned by a different
        // starting angle.
        JxMatrix44 m;
        setRotationXYZ(m, skinV3(0.3f * float(i), 0.02f * float(mFrame) + float(i), 0), skinV3(-4.0f + 2.0f * float(i), 2.0f, 3.0f));
        // Only the three rotation rows are scaled by 0.7. The translation row is left alone, so
        // the hulls shrink in place without moving toward the origin.
        m.m[0][0] *= 0.7f, m.m[0][1] *= 0.7f, m.m[0][2] *= 0.7f;
        m.m[1][0] *= 0.7f, m.m[1][1] *= 0.7f, m.m[1][2] *= 0.7f;
        m.m[2][0] *= 0.7f, m.m[2][1] *= 0.7f, m.m[2][2] *= 0.7f;
        mHullShapes[i]->setTransform(m);
    }
    buildMeshes();
    pose();
}

void uViewerSkinMesh::runCasts(sCollision& system) {
    const float t = float(mFrame) / 60.0f;
    mSegments.resize(kSegmentCount);
    for (uint32_t i = 0; i < kSegmentCount; ++i) {
        SegmentCast& s = mSegments[i];
        // Heights run evenly from 0.3 for the first segment to 3.9 for the last; the division
        // needs at least two segments.
        const float y = 0.3f + 3.6f * float(i) / float(kSegmentCount - 1);
        const float z = 0.9f * std::sin(0.8f * t + 0.7f * float(i));
        s.p0 = skinV3(-3.0f, y, z);
        // The end takes the opposite z of the start, so each segment crosses z = 0 at its halfway
        // point, x = 0.
        s.p1 = skinV3(3.0f, y + 0.4f * std::sin(t + float(i)), -z);
        s.hit = sCollision::TriangleInfo();
        s.result = system.checkSegmentHit(s.p0, s.p1, 1, &s.hit, mParam);
    }
    SphereCast& c = mSphere;
    c.start = skinV3(-3.5f, 2.0f + 1.2f * std::sin(0.5f * t), 3.0f * std::sin(0.35f * t) * 0.3f);
    c.end = skinV3(3.5f, c.start.y, -c.start.z);
    // Starts as the end of the sweep; castSphereQuery() receives its address, and buildMeshes()
    // draws the sphere there on a hit.
    c.stop = c.end;
    c.hit = sCollision::TriangleInfo();
    // The sphere is centred on the origin because the start position is passed separately.
    const JxSphere sphere{0, 0, 0, c.radius};
    c.result = system.castSphereQuery(&c.stop, c.start, sphere, &c.hit, mParam);
}

void uViewerSkinMesh::buildMeshes() {
    mMeshes.clear();
    // The tube from its skinned positions, one colour per attribute record.
    const JxVector4* v = mUnit.getSkinnedPositions();
    // Without a current skin only the tube is left out; the casts and hulls are still built.
    if (v && mUnit.isUpdated()) {
        lit_mesh::Mesh tube;
        for (uint32_t i = 0; i < mpMesh->getTriangleCount(); ++i) {
            const rDynamicSbc::Triangle& tri = mpMesh->getTriangles()[i];
            const JxVector3 c[3] = {skinShown(skinV3(v[tri.vertex[0]].x, v[tri.vertex[0]].y, v[tri.vertex[0]].z)),
                                    skinShown(skinV3(v[tri.vertex[1]].x, v[tri.vertex[1]].y, v[tri.vertex[1]].z)),
                                    skinShown(skinV3(v[tri.vertex[2]].x, v[tri.vertex[2]].y, v[tri.vertex[2]].z))};
            // The second edge is crossed with the first, so c0, c1, c2 at (0,0,0), (1,0,0),
            // (0,1,0) give a normal along -z. Pushing c0, c2, c1 below keeps the winding in step
            // with it.
            JxVector3 n = vecCross(vecSub(c[2], c[0]), vecSub(c[1], c[0]));
            const float len = vecLength(n);
            // A triangle without area keeps a zero normal instead of dividing by zero.
            if (len > 0.0f) n = vecScale(n, 1.0f / len);
            // The lowest bit of the attribute word chooses between the two colours.
            const float* colour = mpMesh->getAttributes()[tri.attribute].word & 1u ? kSkinFloor : kSkinWall;
            // Wound for the drawing's front faces: the outward normal's side.
            tube.vertices.push_back(lit_mesh::vertexOf(c[0], n, colour));
            tube.vertices.push_back(lit_mesh::vertexOf(c[2], n, colour));
            tube.vertices.push_back(lit_mesh::vertexOf(c[1], n, colour));
        }
        mMeshes.push_back(std::move(tube));
    }
    // Marks a hit with a bead and a bar along the normal. The position is scaled to drawing units,
    // while the normal gets its drawn length directly from kSkinNormal.
    const auto addHit = [&](const sCollision::TriangleInfo& hit) {
        mMeshes.push_back(viewer_meshes::ball(skinShown(hit.position), kSkinBeadSize, kSkinBead, 6, 4));
        mMeshes.push_back(viewer_meshes::bar(skinShown(hit.position),
                                             vecAdd(skinShown(hit.position), vecScale(hit.normal, kSkinNormal)),
                                             0.6f * kSkinHalf, kSkinWhite));
    };
    for (const SegmentCast& s : mSegments) {
        mMeshes.push_back(viewer_meshes::bar(skinShown(s.p0), skinShown(s.result ? s.hit.position : s.p1), kSkinHalf, kSkinBeam));
        if (s.result) addHit(s.hit);
    }
    const SphereCast& c = mSphere;
    // runCasts() fills the segments and the sphere together, so a non-empty segment list also
    // tells that the sphere cast has run.
    if (!mSegments.empty()) {
        mMeshes.push_back(viewer_meshes::bar(skinShown(c.start), skinShown(c.stop), 0.5f * kSkinHalf, kSkinDim));
        mMeshes.push_back(viewer_meshes::ball(skinShown(c.start), c.radius * kScale, kSkinCast, 12, 6));
        if (c.result) {
            mMeshes.push_back(viewer_meshes::ball(skinShown(c.stop), c.radius * kScale, kSkinGhost, 12, 6));
            addHit(c.hit);
        }
    }
    // The hulls: faces from the neighbour graph, and the support point along a circling
    // direction with a bar from the centre along it.
    const float t = float(mFrame) / 60.0f;
    for (uint32_t h = 0; h < mHullShapes.size(); ++h) {
        const cGeomConvexHull& shape = *mHullShapes[h];
        // Shapes exist only after a full load, when each was given its hull, so the resource can
        // be dereferenced.
        const rConvexHull& r = *shape.getResource();
        // The faces: every three mutually neighbouring points (the hull's triangulated faces),
        // turned away from the centre.
        std::vector<JxVector3> p(r.getPointCount());
        for (uint32_t i = 0; i < r.getPointCount(); ++i) {
            const JxVector4& q = r.getPoints()[i];
            p[i] = skinShown(shape.transformPoint(skinV3(q.x, q.y, q.z)));
        }
        // The hull's local origin serves as its centre; the outward test below relies on it lying
        // inside the hull.
        const JxVector3 middle = skinShown(shape.transformPoint(skinV3(0, 0, 0)));
        const auto adjacent = [&](uint32_t i, uint32_t j) {
            for (uint32_t k = 0; k < r.getNeighbourCounts()[i]; ++k)
                if (r.getNeighbourRow(i)[k] == j) return true;
            return false;
        };
        lit_mesh::Mesh solid;
        for (uint32_t i = 0; i < r.getPointCount(); ++i)
            for (uint32_t k = 0; k < r.getNeighbourCounts()[i]; ++k) {
                const uint32_t j = r.getNeighbourRow(i)[k];
                // Requiring i < j < l yields each triangle once: points 0, 1 and 2 could be met in
                // six orders but pass only as 0, 1, 2. An octahedron with its edges as neighbours
                // gives 8 triangles.
                if (j <= i) continue;
                for (uint32_t m = 0; m < r.getNeighbourCounts()[j]; ++m) {
                    const uint32_t l = r.getNeighbourRow(j)[m];
                    if (l <= j || !adjacent(i, l)) continue;
                    JxVector3 n = vecCross(vecSub(p[j], p[i]), vecSub(p[l], p[i]));
                    const float len = vecLength(n);
                    // Written as a negation so that a NaN length is skipped along with zero.
                    if (!(len > 0.0f)) continue;
                    n = vecScale(n, 1.0f / len);
                    // If the normal points toward the centre, it is negated and the last two
                    // corners change places, so the winding still matches the normal.
                    const bool out = vecDot(n, vecSub(p[i], middle)) > 0.0f;
                    if (!out) n = vecScale(n, -1.0f);
                    solid.vertices.push_back(lit_mesh::vertexOf(p[i], n, kSkinEdge));
                    solid.vertices.push_back(lit_mesh::vertexOf(out ? p[j] : p[l], n, kSkinEdge));
                    solid.vertices.push_back(lit_mesh::vertexOf(out ? p[l] : p[j], n, kSkinEdge));
                }
            }
        mMeshes.push_back(std::move(solid));
        // The direction is not of unit length, and adding h sets each hull's pointer one radian
        // ahead of the one before.
        const JxVector3 dir = skinV3(std::cos(1.1f * t + float(h)), 0.6f * std::sin(0.7f * t), std::sin(1.1f * t + float(h)));
        JxVector3 support;
        shape.getSupportCore(&support, dir);
        const JxVector3 centre = shape.transformPoint(skinV3(0, 0, 0));
        // The support point is drawn without transformPoint(), as it is already in the same space
        // as the transformed centre.
        mMeshes.push_back(viewer_meshes::bar(skinShown(centre), skinShown(support), 0.5f * kSkinHalf, kSkinGold));
        mMeshes.push_back(viewer_meshes::ball(skinShown(support), kSkinBeadSize, kSkinGold, 6, 4));
    }
    viewer_meshes::merge(mMeshes);
}

void uViewerSkinMesh::draw(cDraw* context) {
    // Empty until a step has got past loading, so a failed load draws nothing.
    if (mMeshes.empty()) return;
    // Depth tested: the hit beads stand half inside the tube they mark.
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}
