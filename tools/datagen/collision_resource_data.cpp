/*
 * Builds the collision samples in memory and hands their file bytes to a DataSet.
 * generateCollisionResourceData drives the run: a builder fills a resource from constants,
 * resourceBytes turns it into bytes through the resource's own save, and the set writes them under
 * a fixed path, stopping at the first failure. The tube's model takes another way, through
 * buildModelFile. The tube and that model are built apart but must agree on joint numbers 1 and 2
 * and on the upper joint's height, so change them together.
 */
#include "tools/datagen/collision_resource_data.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "engine/core/jx_stream.h"
#include "engine/sound/sound_request.h"
#include "engine/framework/resource_system.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/model_data.h"

namespace datagen {

// Saves into a memory stream and copies out the bytes up to the write position. A failed save
// gives an empty vector.
template <class R>
std::vector<uint8_t> resourceBytes(R& r) {
    JxMemoryStream out;
    if (!r.save(&out)) return {};
    return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.tell());
}
// The template's body is in this source file, so other sources can link only against the types
// instantiated here; a new resource type needs its own line.
template std::vector<uint8_t> resourceBytes<rConvexHull>(rConvexHull&);
template std::vector<uint8_t> resourceBytes<rDynamicSbc>(rDynamicSbc&);
template std::vector<uint8_t> resourceBytes<rCollisionObj>(rCollisionObj&);
template std::vector<uint8_t> resourceBytes<rSoundPhysicsSoftBody>(rSoundPhysicsSoftBody&);

// Turns each sample row into one heap entry pushed into the table. mDistance holds the strength
// threshold: row {1, 3.0, 258} makes a hit of attribute 1 and strength 5 play 258, as 8.0 is the
// next threshold for that attribute.
void buildHitSoundTable(rSoundPhysicsSoftBody* out, rSoundRequest* request) {
    for (const HitSoundSample& h : kHitSoundSamples) {
        auto* d = new rSoundPhysicsSoftBody::cSoundPhysicsRequestData();
        d->mId = h.attribute;
        d->mDistance = h.threshold;
        d->mRequest.mpRequest = request;
        d->mRequest.mReqNo = h.number;
        out->getData().push(d);
    }
    // Comes after the last push, since the tables used for choosing a sound are built from the
    // entries present.
    out->buildTables();
}

std::vector<uint8_t> buildHitSoundTableBytes() {
    // Resource references are written by the resource manager's property type: a manager for
    // the writing when none runs (its root the current directory; nothing is loaded).
    std::unique_ptr<sResource> manager;
    if (!sResource::getInstance()) {
        sResource::Setup setup;
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        // Held by a pointer declared ahead of the request and the table, so a temporary manager
        // outlives both.
        manager = std::make_unique<sResource>(sResource::kMinRingSize, setup);
    }
    rSoundRequest request;  // stands for the common request: the document names it by path
    request.setPath(kHitSoundRequestPath);
    rSoundPhysicsSoftBody table;
    buildHitSoundTable(&table, &request);
    std::vector<uint8_t> bytes = resourceBytes(table);
    // The entries point at a local request they hold no reference to, and the table is destroyed
    // before it; clearing the pointers keeps the table's teardown away from that object.
    for (uint32_t i = 0; i < table.getData().getLength(); ++i) table.getData().at(i)->mRequest.mpRequest = nullptr;
    return bytes;
}

std::vector<JxVector3> hullCloud(uint32_t index) {
    std::vector<JxVector3> p;
    auto add = [&](float x, float y, float z) { p.push_back(JxVector3{x, y, z, 0.0f}); };
    switch (index) {
    case 0:
        // The bits of k pick the signs of x, y and z: k = 5 (binary 101) gives (1, -0.75, 0.5).
        for (int k = 0; k < 8; ++k) add(k & 4 ? 1.0f : -1.0f, k & 2 ? 0.75f : -0.75f, k & 1 ? 0.5f : -0.5f);
        break;
    case 1:
        for (int k = 0; k < 3; ++k) {
            const float a = 6.2831853f * float(k) / 3.0f;
            add(std::cos(a), -0.8f, std::sin(a));
            add(std::cos(a), 0.8f, std::sin(a));
        }
        break;
    case 2:
        add(1, 0, 0), add(-1, 0, 0), add(0, 1, 0), add(0, -1, 0), add(0, 0, 1), add(0, 0, -1);
        break;
    case 3: {
        // The golden ratio. The four sign pairs, each put in three cyclic positions, give the 12
        // corners (0, ±1, ±g), (±1, ±g, 0) and (±g, 0, ±1).
        const float g = 1.6180340f;
        for (int s = 0; s < 4; ++s) {
            const float a = s & 1 ? -1.0f : 1.0f, b = s & 2 ? -g : g;
            add(0, a, b), add(a, b, 0), add(b, 0, a);
        }
        // Each corner lies sqrt(1 + g * g) = 1.9021 from the origin, so this brings them onto the
        // unit sphere.
        for (JxVector3& v : p) v = JxVector3{v.x / 1.9021131f, v.y / 1.9021131f, v.z / 1.9021131f, 0.0f};
        break;
    }
    default: {
        // The fixed seed makes the cloud repeat from run to run.
        std::mt19937 rng(20200);
        std::normal_distribution<float> n(0.0f, 1.0f);
        for (int i = 0; i < 200; ++i) {
            const float x = n(rng), y = n(rng), z = n(rng);
            const float l = std::sqrt(x * x + y * y + z * z);
            // Dividing normal samples by their length gives evenly spread directions; the scales
            // then put each point on an ellipsoid with half axes 1.2, 0.8 and 1, where no point
            // can fall inside the hull of the others.
            add(1.2f * x / l, 0.8f * y / l, z / l);
        }
    }
    }
    return p;
}

bool buildHull(uint32_t index, rConvexHull* out) {
    const std::vector<JxVector3> cloud = hullCloud(index);
    return out->buildFromPoints(cloud.data(), uint32_t(cloud.size()));
}

// Lays out the rings of vertices, joins neighbouring rings with triangles, then describes bones,
// attributes and parts to assign through one Source.
bool buildBendingTube(rDynamicSbc* out) {
    std::vector<rDynamicSbc::BoneIndices> bones;
    std::vector<JxVector4> positions, weights;
    std::vector<rDynamicSbc::Triangle> triangles;
    std::vector<uint32_t> lists[2];
    for (uint32_t r = 0; r < kTubeRings; ++r) {
        const float y = kTubeLength * float(r) / float(kTubeRings - 1);
        // The upper bone's share grows from a quarter to three quarters of the length.
        float w = (y - 0.25f * kTubeLength) / (0.5f * kTubeLength);
        // With length 4, ring 3 (y = 1) gets 0, ring 6 (y = 2) gets 0.5 and ring 9 (y = 3) gets 1;
        // the clamp holds the ends rigid.
        w = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
        for (uint32_t s = 0; s < kTubeSides; ++s) {
            const float a = 6.2831853f * float(s) / float(kTubeSides);
            positions.push_back(JxVector4{kTubeRadius * std::cos(a), y, kTubeRadius * std::sin(a), 1.0f});
            bones.push_back({{0, 1, 0, 0}});
            weights.push_back(w >= 1.0f ? JxVector4{0, 1, 0, 0} : JxVector4{1.0f - w, w, 0, 0});
            // Vertices wholly on the upper bone name it first, so that the full weight sits in the
            // first slot.
            if (w >= 1.0f) bones.back() = {{1, 0, 0, 0}}, weights.back() = JxVector4{1, 0, 0, 0};
        }
    }
    // Of the 12 bands between 13 rings, 0 to 5 go to part 0 and 6 to 11 to part 1, 144 triangles
    // each.
    for (uint32_t r = 0; r + 1 < kTubeRings; ++r)
        for (uint32_t s = 0; s < kTubeSides; ++s) {
            // The modulo closes the ring: after side 11 comes side 0, with no doubled seam
            // vertices.
            const uint16_t a = uint16_t(r * kTubeSides + s), b = uint16_t(r * kTubeSides + (s + 1) % kTubeSides);
            const uint16_t c = uint16_t(a + kTubeSides), d = uint16_t(b + kTubeSides);
            // Lower half floor words, upper half wall words; (c2 - c0) x (c1 - c0) points out.
            const uint16_t attribute = r * 2 < kTubeRings - 1 ? 0 : 1;
            std::vector<uint32_t>& list = lists[attribute];
            // The list takes the triangle's index, so the size must be read before the triangle is
            // pushed.
            list.push_back(uint32_t(triangles.size()));
            triangles.push_back({{a, b, c}, attribute});
            list.push_back(uint32_t(triangles.size()));
            triangles.push_back({{b, d, c}, attribute});
        }
    rDynamicSbc::Bone bind[2] = {{JxMatrix44::identity(), {0, 0, 0, 0}}, {JxMatrix44::identity(), {0, 0, 0, 0}}};
    // Inverse of the upper joint's rest position: it moves y = 2, where that joint stands, to the
    // origin.
    bind[1].bind.m[3][1] = -0.5f * kTubeLength;
    rDynamicSbc::Attribute attributes[2] = {};
    attributes[0].word = 0x1;
    attributes[1].word = 0x4;
    uint8_t map[256];
    // 0xff marks joint numbers without a bone; joints 1 and 2 map to bones 0 and 1.
    std::memset(map, 0xff, sizeof map);
    map[1] = 0;
    map[2] = 1;
    const uint32_t numbers[2] = {0, 1};
    const uint32_t counts[2] = {uint32_t(lists[0].size()), uint32_t(lists[1].size())};
    // Taken once the lists are full, as a later push could move their storage.
    const uint32_t* pointers[2] = {lists[0].data(), lists[1].data()};
    rDynamicSbc::Source src;
    src.vertexCount = uint32_t(positions.size());
    src.boneIndices = bones.data();
    src.positions = positions.data();
    src.weights = weights.data();
    src.triangleCount = uint32_t(triangles.size());
    src.triangles = triangles.data();
    src.boneCount = 2;
    src.bones = bind;
    src.attributeCount = 2;
    src.attributes = attributes;
    src.partCount = 2;
    src.partNumbers = numbers;
    src.partCounts = counts;
    src.partTriangles = pointers;
    src.jointMap = map;
    return out->assign(src);
}

bool buildShapesObject(rCollisionObj* out) {
    if (!out->reset(0x2063626f, 2, 2)) return false;
    // The largest value is 63 * 3 = 189, so no byte wraps and all 64 differ, which shows up a
    // misplaced byte when the file is compared.
    for (uint32_t i = 0; i < 64; ++i) out->getRecords()[i] = uint8_t(i * 3);
    rCollisionObj::cPartsData& p = *out->getPart(0);
    p.mPartWord = 1;
    p.mBoxMin = JxVector3{-2, 0, -2, 0};
    p.mBoxMax = JxVector3{2, 3, 2, 0};
    auto* sphere = new JxGeomSphere();
    sphere->mSphere = JxSphere{0, 2.5f, 0, 0.5f};
    auto* capsule = new JxGeomCapsule();
    capsule->mCapsule.p0 = JxVector3{-1, 0.5f, 0, 0};
    capsule->mCapsule.p1 = JxVector3{-1, 2.0f, 0, 0};
    capsule->mCapsule.radius = 0.3f;
    auto* box = new JxGeomAABB(JxAABB{{0.5f, 0, -0.5f, 0}, {1.5f, 1, 0.5f, 0}});
    auto* obb = new JxGeomOBB();
    obb->mOBB.frame = JxMatrix44::identity();
    obb->mOBB.frame.m[3][2] = 1.2f;
    obb->mOBB.extent = JxVector3{0.4f, 0.4f, 0.2f, 0};
    auto* tri = new JxGeomTriangle();
    tri->mTriangle.p0 = JxVector3{-2, 0, -2, 0};
    tri->mTriangle.p1 = JxVector3{2, 0, -2, 0};
    tri->mTriangle.p2 = JxVector3{0, 0, 2, 0};
    // The order of adding is the order in which the shapes are read back by index. A refused shape
    // ends the chain and makes the result false.
    const bool ok = p.addGeometry(sphere, 10) && p.addGeometry(capsule, 11) && p.addGeometry(box, 12) &&
                    p.addGeometry(obb, 13) && p.addGeometry(tri, 14);
    // The second part gets no shapes, so the sample also covers an empty part.
    out->getPart(1)->mPartWord = 2;
    return ok;
}

std::vector<uint8_t> buildBendingTubeModel() {
    ModelFile f;
    for (uint32_t j = 0; j < 2; ++j) {
        ModelFileJoint joint;
        joint.no = uint8_t(1 + j);
        // 255 marks the root. The child's 0 is the first joint's place in the list, not its
        // number, which is 1.
        joint.parent = j == 0 ? 255 : 0;
        joint.length = 0.5f * kTubeLength;
        joint.offset[1] = j == 0 ? 0.0f : 0.5f * kTubeLength;
        // Element 13 is row 3, column 1 of the matrix, the y translation, so it repeats the
        // offset.
        joint.localBind[13] = joint.offset[1];
        f.joints.push_back(joint);
    }
    // Nothing to draw, but the graphics buffers of a model are never empty: one vertex's worth of
    // bytes and one index.
    f.vertices.assign(64, 0);
    f.vertexCount = 1;
    f.indices = {0};
    return buildModelFile(f);
}

bool generateCollisionResourceData(DataSet& set) {
    // The index picks both the cloud and the path, so hullCloud's cases and kHullPaths must keep
    // the same order.
    for (uint32_t i = 0; i < 5; ++i) {
        rConvexHull hull;
        if (!buildHull(i, &hull) || !set.write(kHullPaths[i], resourceBytes(hull))) return false;
    }
    rDynamicSbc tube;
    rCollisionObj shapes;
    return buildBendingTube(&tube) && set.write(kBendingTubeDscPath, resourceBytes(tube)) &&
           set.write(kBendingTubeModelPath, buildBendingTubeModel()) && buildShapesObject(&shapes) &&
           set.write(kShapesObcPath, resourceBytes(shapes)) && set.write(kHitSoundTablePath, buildHitSoundTableBytes());
}

}  // namespace datagen
