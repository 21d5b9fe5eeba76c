#include "game/host/viewer_world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/cell_cast.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/height_field.h"
#include "engine/core/jx_file.h"
#include "engine/core/jx_stream.h"
#include "engine/framework/resource_system.h"

JX_DEFINE_CLASS(uViewerWorld, cUnit, 0);

namespace {

// [SECTION] Colours and sizes

constexpr float kWorldFloor[4] = {0.20f, 0.40f, 0.20f, 1.0f};
constexpr float kWorldSlope[4] = {0.78f, 0.44f, 0.10f, 1.0f};
constexpr float kWorldWall[4] = {0.22f, 0.30f, 0.56f, 1.0f};
constexpr float kWorldCeiling[4] = {0.66f, 0.26f, 0.60f, 1.0f};
constexpr float kWorldOther[4] = {0.45f, 0.45f, 0.45f, 1.0f};
constexpr float kWorldWalker[4] = {0.96f, 0.93f, 0.86f, 1.0f};
constexpr float kWorldBeam[4] = {1.0f, 0.88f, 0.25f, 1.0f};
constexpr float kWorldDim[4] = {0.42f, 0.44f, 0.48f, 1.0f};
constexpr float kWorldWhite[4] = {0.97f, 0.97f, 0.97f, 1.0f};
constexpr float kWorldCast[4] = {0.95f, 0.45f, 0.30f, 1.0f};
constexpr float kWorldGhost[4] = {0.98f, 0.80f, 0.72f, 1.0f};
constexpr float kWorldListed[4] = {0.70f, 0.90f, 0.98f, 1.0f};
constexpr float kWorldCandidate[4] = {0.30f, 0.78f, 0.74f, 1.0f};
// The candidate triangles are drawn this far (metres) above the cells they name.
constexpr float kWorldCandidateLift = 0.05f;
// The listed walker gathers what a box about its sweep touches, widened by its radius and this
// much more (the adjustment may push it off its straight path by about a radius).
constexpr float kWorldGatherMargin = 0.5f;
// Display units: bars' half widths, beads' radii, the normals' length.
constexpr float kWorldBeamHalf = 1.5f, kWorldRimHalf = 1.2f, kWorldBead = 6.5f, kWorldNormal = 44.0f;
// A leg of a walker's loop ends at its waypoint or when its time is up: the frames its length
// takes at the walker's speed, kWorldLegSlack times over, and kWorldLegFrames more (waypoints
// past a wall are never reached: the walker slides along the wall until the time is up).
constexpr uint32_t kWorldLegFrames = 30;
constexpr float kWorldLegSlack = 1.25f;
constexpr float kWorldReach = 0.3f;
constexpr float kWorldFallLimit = 12.0f;  // metres a second
constexpr uint32_t kWorldTintFrames = 24;
constexpr uint32_t kWorldStandFrames = 20;
// The floors' checker: squares of this many metres, every other one this much darker.
constexpr float kWorldCell = 2.0f, kWorldCheck = 0.76f;

JxVector3 worldV3(float x, float y, float z) {
    return {x, y, z, 0.0f};
}

JxVector3 worldShown(const JxVector3& p) {
    return vecScale(p, uViewerWorld::kScale);
}

const float* worldClassColour(uint32_t c) {
    if (c & sCollision::kClassFloor) return kWorldFloor;
    if (c & sCollision::kClassSlope) return kWorldSlope;
    if (c & sCollision::kClassWall) return kWorldWall;
    if (c & sCollision::kClassCeiling) return kWorldCeiling;
    return kWorldOther;
}

// The class's colour taken `keep` of the way from white: walkers tinted by what they met, hit
// beads.
void worldTinted(uint32_t c, float out[4], float keep) {
    const float* base = worldClassColour(c);
    for (int k = 0; k < 3; ++k) out[k] = keep * base[k] + (1.0f - keep);
    out[3] = 1.0f;
}

// [SECTION] The walkers

struct WorldWalkerSpec {
    const char* name;
    bool capsule;
    float radius, height, speed, jumpSpeed;
    uint32_t jumpFrames;
    float x, z;  // start, standing on the floor
};

// Each walker's loop (x, z) is the route of the same index.
constexpr WorldWalkerSpec kWorldWalkers[] = {
    // Up the three steps along +z, off their top, back round their side.
    {"stair climber", false, 0.5f, 0.0f, 1.8f, 0.0f, 0, 0.0f, -1.0f},
    // Waypoints past the left and far walls: it slides along them.
    {"wall slider", false, 0.45f, 0.0f, 2.4f, 0.0f, 0, -6.0f, 0.0f},
    // Up the 30-degree slope (a floor) and off its top; back, and into the 70-degree one,
    // which it slips down.
    {"slope walker", true, 0.4f, 0.8f, 2.0f, 0.0f, 0, 0.0f, -6.0f},
    // Along the far wall jumping, under the ledge and past it.
    {"ledge jumper", false, 0.4f, 0.0f, 1.4f, 8.0f, 45, 3.0f, 9.45f},
    // Jumping into the ceiling.
    {"ceiling bumper", true, 0.35f, 0.9f, 0.8f, 12.0f, 100, 6.5f, 4.0f},
};

// The walkers over the hills, each with the route of the same index: spheres started above the
// ground at (x, z), falling to it first.
struct WorldTerrainWalkerSpec {
    const char* name;
    bool listed;
    float radius, speed;
    float x, z;
};

constexpr WorldTerrainWalkerSpec kWorldTerrainWalkers[] = {
    {"hill walker", false, 0.6f, 2.2f, 15.0f, -7.0f},
    {"listed walker", true, 0.6f, 2.0f, 23.0f, 4.0f},
};

// Where the walk starts above the hills (metres): over any height the field holds.
constexpr float kWorldTerrainDrop = 12.0f;

uint32_t worldLegLimit(float length, float speed) {
    return uint32_t(kWorldLegSlack * length / (speed * uViewerWorld::kSecondsPerFrame)) +
           kWorldLegFrames;
}

// The bytes of a file of the data set, or a message naming what is missing or unreadable.
bool readWorldFile(const char* relativePath, const char* what, bool plural,
                   std::vector<uint8_t>* bytes) {
    const sResource* resources = sResource::getInstance();
    if (!resources) return false;
    const std::string path = std::string(resources->getRootDirectory()) + "\\" + relativePath;
    JxFile file(path.c_str(), JxFile::kModeRead);
    if (!file.isReadable()) {
        std::fprintf(stderr, "viewer: world: the %s \"%s\" %s missing\n", what, relativePath,
                     plural ? "are" : "is");
        return false;
    }
    bytes->assign(file.getSize(), 0);
    if (bytes->empty() || file.read(bytes->data(), uint32_t(bytes->size())) != bytes->size()) {
        std::fprintf(stderr, "viewer: world: the %s \"%s\" cannot be read\n", what, relativePath);
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::vector<std::array<float, 2>>> uViewerWorld::terrainRoutes() {
    return {
        {{25.5f, -7.0f}, {25.5f, 7.5f}, {14.5f, 7.5f}, {14.5f, -7.0f}},
        {{17.0f, 4.0f}, {17.0f, -4.5f}, {23.0f, -4.5f}, {23.0f, 4.0f}},
    };
}

std::vector<std::vector<std::array<float, 2>>> uViewerWorld::walkerRoutes() {
    return {
        {{0.0f, -1.0f}, {0.0f, 5.5f}, {3.2f, 5.5f}, {3.2f, -1.0f}},
        {{-13.0f, 4.0f}, {-8.0f, 13.0f}, {-3.2f, 7.0f}, {-7.0f, -2.0f}},
        {{0.0f, -6.0f}, {9.0f, -6.0f}, {9.0f, -2.2f}, {-0.5f, -2.2f}, {-0.5f, -6.0f}, {-3.0f, -6.0f}},
        {{3.0f, 9.45f}, {9.0f, 9.45f}},
        {{6.5f, 4.0f}, {7.5f, 2.0f}},
    };
}

uViewerWorld::uViewerWorld() : mRoutes(walkerRoutes()), mTerrainRoutes(terrainRoutes()) {
    mDrawMode = 1;
    setDrawView(1u << 0);
    for (const WorldWalkerSpec& s : kWorldWalkers) {
        Walker w;
        w.name = s.name;
        w.capsule = s.capsule;
        w.radius = s.radius;
        w.height = s.height;
        w.speed = s.speed;
        w.jumpSpeed = s.jumpSpeed;
        w.jumpFrames = s.jumpFrames;
        w.position = w.previous = w.wanted = worldV3(s.x, s.radius, s.z);
        mWalkers.push_back(w);
    }
    // The first legs' time, as every later leg's is set when it begins.
    for (size_t i = 0; i < mWalkers.size() && i < mRoutes.size(); ++i) {
        Walker& w = mWalkers[i];
        const float length = std::hypot(mRoutes[i][0][0] - w.position.x, mRoutes[i][0][1] - w.position.z);
        w.legLimit = worldLegLimit(length, w.speed);
    }
    mSegments.resize(kSegmentCount);
    for (size_t i = 0; i < std::size(kWorldTerrainWalkers); ++i) {
        const WorldTerrainWalkerSpec& s = kWorldTerrainWalkers[i];
        Walker w;
        w.name = s.name;
        w.listed = s.listed;
        w.radius = s.radius;
        w.speed = s.speed;
        w.position = w.previous = w.wanted = worldV3(s.x, kWorldTerrainDrop, s.z);
        const std::array<float, 2>& first = mTerrainRoutes[i][0];
        w.legLimit = worldLegLimit(std::hypot(first[0] - s.x, first[1] - s.z), w.speed);
        mTerrainWalkers.push_back(w);
    }
    mTerrainSegments.resize(kTerrainSegmentCount);
    // The hills' queries: the height fields alone (no static objects).
    mTerrainParam.mKindFlags &= ~sCollision::Param::kKindStaticObjects;
}

uViewerWorld::~uViewerWorld() {
    sCollision* system = sCollision::getInstance();
    if (mSlot >= 0 && system) system->releaseSbc(mSlot);
    if (mpRoom) mpRoom->release();
    mCandidates.release();
    // The system's table must not name the entry once it is gone.
    if (mTerrainIndex >= 0 && system &&
        system->getHeightField(mTerrainIndex) == mpTerrainField.get())
        system->setHeightField(mTerrainIndex, nullptr);
}

const rCollisionHeightField* uViewerWorld::getTerrain() const {
    return mpTerrainField ? mpTerrainField->getResource() : nullptr;
}

bool uViewerWorld::attachTerrain(rCollisionHeightField* field) {
    sCollision* system = sCollision::getInstance();
    if (!field) return false;
    const cGridCollision* grid = field->getGrid();
    // The first entry nobody holds.
    uint32_t index = 0;
    if (system)
        while (index < system->getHeightFieldCount() && system->getHeightField(int32_t(index)))
            ++index;
    if (!system || mpTerrainField || !grid || grid->getWidth() < kTerrainColumns[1] ||
        grid->getHeight() < kTerrainRows[1] || index >= sCollision::kMaxHeightFields) {
        field->release();
        return false;
    }
    mpTerrainTable = std::make_unique<cSbcHeightField>();
    auto* entry = new cSbcHeightField::cHeightField();
    entry->setResource(field);
    if (!mpTerrainTable->add(entry)) {
        delete entry;
        mpTerrainTable.reset();
        return false;
    }
    mpTerrainField = std::make_unique<ScrHeightField>(entry);
    if (!system->setHeightField(int32_t(index), mpTerrainField.get())) {
        mpTerrainField.reset();
        mpTerrainTable.reset();
        return false;
    }
    mTerrainIndex = int32_t(index);
    // The room stands on its own floor: its queries leave the hills out.
    mParam.mIgnoreKind = sCollision::Param::kIgnoreHeightField;
    mParam.mpIgnore = mpTerrainField.get();
    takeTerrainFaces(*field);
    runTerrainCasts(*system);
    if (mpRoom) buildMeshes();
    return true;
}

bool uViewerWorld::loadTerrain() {
    std::vector<uint8_t> bytes;
    if (!readWorldFile(kTerrainPath, "hills", true, &bytes)) return false;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* field = new rCollisionHeightField();
    if (!field->load(&stream)) {
        std::fprintf(stderr, "viewer: world: the hills \"%s\" do not load\n", kTerrainPath);
        field->release();
        return false;
    }
    return attachTerrain(field);
}

void uViewerWorld::takeTerrainFaces(const rCollisionHeightField& field) {
    const sCollision* system = sCollision::getInstance();
    mTerrainFaces.clear();
    lit_mesh::Mesh floors, faces;
    for (uint32_t z = kTerrainRows[0]; z < kTerrainRows[1]; ++z)
        for (uint32_t x = kTerrainColumns[0]; x < kTerrainColumns[1]; ++x)
            for (uint32_t t = 0; t < 2; ++t) {
                JxVector4 v[3];
                const float* n = field.getCellNormal(int32_t(x), int32_t(z), t);
                const rCollision::Attribute* a = field.getCellAttribute(int32_t(x), int32_t(z), t);
                if (!n ||
                    !field.getCellTriangle(v, field.getGridCellItem(int32_t(x), int32_t(z)), t))
                    continue;
                TerrainFace tf;
                tf.cellX = int32_t(x);
                tf.cellZ = int32_t(z);
                tf.triangle = int32_t(t);
                Face& f = tf.face;
                for (int k = 0; k < 3; ++k) f.corners[k] = worldV3(v[k].x, v[k].y, v[k].z);
                // The field's own normal, as its queries report it.
                f.normal = worldV3(n[0], n[1], n[2]);
                f.attribute = a ? a->word : sCollision::kAttributeBits;
                f.surfaceClass =
                    system ? system->classifySurface(0, f.normal, f.attribute) & 0x1f : 0;
                mTerrainFaces.push_back(tf);
                // Floors in the room's checker of 2 m squares, the rest in their class colour.
                const bool checker = (f.surfaceClass & sCollision::kClassFloor) != 0;
                const JxVector3 c =
                    vecScale(vecAdd(f.corners[0], vecAdd(f.corners[1], f.corners[2])), 1.0f / 3.0f);
                const long parity =
                    checker
                        ? std::lround(std::floor(c.x / kWorldCell) + std::floor(c.z / kWorldCell)) &
                              1
                        : 0;
                const float* colour = worldClassColour(f.surfaceClass);
                float shade[4];
                for (int k = 0; k < 3; ++k) shade[k] = colour[k] * (parity ? kWorldCheck : 1.0f);
                shade[3] = 1.0f;
                lit_mesh::Mesh& into = checker ? floors : faces;
                for (const JxVector3& p : f.corners)
                    into.vertices.push_back(lit_mesh::vertexOf(worldShown(p), f.normal, shade));
            }
    mTerrainMeshes.clear();
    mTerrainMeshes.push_back(std::move(floors));
    mTerrainMeshes.push_back(std::move(faces));
    joinFloors();
}

void uViewerWorld::joinFloors() {
    mFloorMeshes = mRoomFloors;
    if (!mTerrainMeshes.empty()) mFloorMeshes.push_back(mTerrainMeshes[0]);
    viewer_meshes::merge(mFloorMeshes);
}

bool uViewerWorld::attachRoom(rCollision* room) {
    sCollision* system = sCollision::getInstance();
    if (!room) return false;
    if (!system || mpRoom) {
        room->release();
        return false;
    }
    const uint32_t slot = system->registerSbc(room, 1, 0, 1, 0);
    if (slot == 0xffffffffu) {
        room->release();
        return false;
    }
    mpRoom = room;
    mSlot = int32_t(slot);
    takeFaces(*room);
    runCasts(*system);
    buildMeshes();
    return true;
}

bool uViewerWorld::loadRoom() {
    std::vector<uint8_t> bytes;
    if (!readWorldFile(kRoomPath, "room", false, &bytes)) return false;
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    auto* room = new rCollision();
    if (!room->load(&stream)) {
        std::fprintf(stderr, "viewer: world: the room \"%s\" does not load\n", kRoomPath);
        room->release();
        return false;
    }
    return attachRoom(room);
}

void uViewerWorld::takeFaces(const rCollision& room) {
    const sCollision* system = sCollision::getInstance();
    mFaces.clear();
    for (uint32_t part = 0; part < room.getPartCount(); ++part) {
        const rCollision::Part& p = room.getParts()[part];
        const uint32_t end =
            part + 1 < room.getPartCount() ? room.getParts()[part + 1].firstTriangle : room.getTriangleCount();
        for (uint32_t t = p.firstTriangle; t < end && t < room.getTriangleCount(); ++t) {
            const rCollision::Triangle& tri = room.getTriangles()[t];
            Face f;
            for (int k = 0; k < 3; ++k) {
                const JxVector4& v = room.getVertices()[p.firstVertex + tri.vertex[k]];
                f.corners[k] = worldV3(v.x, v.y, v.z);
            }
            f.normal = vecNormalize(vecCross(vecSub(f.corners[1], f.corners[0]), vecSub(f.corners[2], f.corners[0])));
            f.attribute = tri.attribute < room.getAttributeCount() ? room.getAttributes()[tri.attribute].word : 0;
            // The class the queries give the surface: its attribute first, else its slope.
            const uint32_t c = system ? system->classifySurface(0, f.normal, f.attribute) : 0;
            f.surfaceClass = c & 0x1f;
            mFaces.push_back(f);
        }
    }
    // The room's faces, each one sided, and the rim of its ceiling (the ceiling itself faces
    // away from a camera above it).
    mRoomMeshes.clear();
    lit_mesh::Mesh faces, floors;
    float top = -1e30f;
    for (const Face& f : mFaces) {
        for (const JxVector3& c : f.corners) top = std::max(top, c.y);
        const float* colour = worldClassColour(f.surfaceClass);
        const bool checker = (f.surfaceClass & sCollision::kClassFloor) != 0;
        // A floor cut into n x n triangles along its edges from corner 0, about kWorldCell
        // across (the room's faces are right triangles, so pairs of them make squares), in a
        // checker of those squares, so that a person sees how far things are and how fast they
        // go; other faces whole.
        const JxVector3& a = f.corners[0];
        const JxVector3 u = vecSub(f.corners[1], a), v = vecSub(f.corners[2], a);
        float lengths[3] = {vecLength(u), vecLength(v), vecLength(vecSub(f.corners[2], f.corners[1]))};
        std::sort(std::begin(lengths), std::end(lengths));
        const int n = checker ? std::max(1, int(std::lround(lengths[1] / kWorldCell))) : 1;
        const auto at = [&](int i, int j) { return vecAdd(a, vecAdd(vecScale(u, float(i) / float(n)), vecScale(v, float(j) / float(n)))); };
        const auto add = [&](const JxVector3& p0, const JxVector3& p1, const JxVector3& p2) {
            const JxVector3 c = vecScale(vecAdd(p0, vecAdd(p1, p2)), 1.0f / 3.0f);
            const long parity = checker ? std::lround(std::floor(c.x / kWorldCell) + std::floor(c.z / kWorldCell)) & 1 : 0;
            float shade[4];
            for (int k = 0; k < 3; ++k) shade[k] = colour[k] * (parity ? kWorldCheck : 1.0f);
            shade[3] = 1.0f;
            lit_mesh::Mesh& into = checker ? floors : faces;
            for (const JxVector3* p : {&p0, &p1, &p2}) into.vertices.push_back(lit_mesh::vertexOf(worldShown(*p), f.normal, shade));
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j) {
                add(at(i, j), at(i + 1, j), at(i, j + 1));
                if (i + j + 1 < n) add(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
    }
    mRoomMeshes.push_back(std::move(faces));
    mRoomFloors.assign(1, std::move(floors));
    joinFloors();
    // Edges of the top ceiling faces that only one of them has.
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> edges;
    const auto key = [](const JxVector3& p) { return std::array<float, 3>{p.x, p.y, p.z}; };
    for (const Face& f : mFaces) {
        if (!(f.surfaceClass & sCollision::kClassCeiling)) continue;
        if (std::fabs(f.corners[0].y - top) > 1e-3f || std::fabs(f.corners[1].y - top) > 1e-3f ||
            std::fabs(f.corners[2].y - top) > 1e-3f)
            continue;
        for (int k = 0; k < 3; ++k) {
            auto a = key(f.corners[k]), b = key(f.corners[(k + 1) % 3]);
            if (b < a) std::swap(a, b);
            ++edges[{a, b}];
        }
    }
    for (const auto& [edge, count] : edges) {
        if (count != 1) continue;
        const JxVector3 a = worldV3(edge.first[0], edge.first[1], edge.first[2]);
        const JxVector3 b = worldV3(edge.second[0], edge.second[1], edge.second[2]);
        mRoomMeshes.push_back(viewer_meshes::bar(worldShown(a), worldShown(b), kWorldRimHalf, kWorldCeiling));
    }
}

void uViewerWorld::move() {
    step();
}

void uViewerWorld::step() {
    if (!mpRoom && !mTriedLoad) {
        mTriedLoad = true;
        loadRoom();
    }
    if (!mpTerrainField && !mTriedTerrain && mpRoom) {
        mTriedTerrain = true;
        loadTerrain();
    }
    sCollision* system = sCollision::getInstance();
    if (!mpRoom || !system) return;
    ++mFrame;
    for (uint32_t i = 0; i < mWalkers.size(); ++i)
        stepWalker(*system, mWalkers[i], mRoutes[i % mRoutes.size()], mParam, i);
    runCasts(*system);
    if (mpTerrainField) {
        for (uint32_t i = 0; i < mTerrainWalkers.size(); ++i)
            stepWalker(*system, mTerrainWalkers[i], mTerrainRoutes[i % mTerrainRoutes.size()],
                       mTerrainParam, i);
        runTerrainCasts(*system);
    }
    buildMeshes();
}

void uViewerWorld::stepWalker(sCollision& system, Walker& w,
                              const std::vector<std::array<float, 2>>& route,
                              const sCollision::Param& param, uint32_t index) {
    const float dt = kSecondsPerFrame;
    // Heading for the waypoint; the next one once it is reached or the leg's time is up.
    float dx = route[w.waypoint][0] - w.position.x, dz = route[w.waypoint][1] - w.position.z;
    if (std::hypot(dx, dz) < kWorldReach || ++w.legFrames > w.legLimit) {
        w.waypoint = (w.waypoint + 1) % uint32_t(route.size());
        w.legFrames = 0;
        dx = route[w.waypoint][0] - w.position.x;
        dz = route[w.waypoint][1] - w.position.z;
        w.legLimit = worldLegLimit(std::hypot(dx, dz), w.speed);
    }
    const float distance = std::hypot(dx, dz);
    const float ux = distance > 1e-4f ? dx / distance : 0.0f, uz = distance > 1e-4f ? dz / distance : 0.0f;
    // Standing: on a floor lately and not rising (resting, a walker sinks a little between two
    // landings).
    const bool standing = w.sinceFloor < kWorldStandFrames && w.verticalSpeed <= 0.0f;
    if (w.jumpSpeed > 0.0f && standing && w.jumpFrames && (mFrame + 7 * index) % w.jumpFrames == 0)
        w.verticalSpeed = w.jumpSpeed;
    w.verticalSpeed = std::max(w.verticalSpeed - kGravity * dt, -kWorldFallLimit);
    const float along = std::min(w.speed * dt, distance);
    JxVector3 target = worldV3(w.position.x + ux * along, w.position.y + w.verticalSpeed * dt, w.position.z + uz * along);
    w.previous = w.position;
    w.wanted = target;
    int32_t r = 0;
    if (w.capsule) {
        const JxCapsule shape{worldV3(0, 0, 0), worldV3(0, w.height, 0), w.radius, {}};
        r = system.adjustCapsule(&target, w.position, shape, param);
    } else if (w.listed) {
        // The cell triangles about the sweep first, then the adjustment over those alone.
        const float reach = w.radius + kWorldGatherMargin;
        JxAABB box;
        box.min = worldV3(std::min(w.position.x, target.x) - reach,
                          std::min(w.position.y, target.y) - reach,
                          std::min(w.position.z, target.z) - reach);
        box.max = worldV3(std::max(w.position.x, target.x) + reach,
                          std::max(w.position.y, target.y) + reach,
                          std::max(w.position.z, target.z) + reach);
        const JxGeomAABB sweep(box);
        w.candidates = system.findHits(sweep, &mCandidates, param);
        r = system.adjustSphereWithCandidates(&target, w.position, JxSphere{0, 0, 0, w.radius},
                                              &mCandidates, param);
    } else {
        r = system.adjustSphere(&target, w.position, JxSphere{0, 0, 0, w.radius}, param);
    }
    w.lastResult = r;
    w.position = worldV3(target.x, target.y, target.z);
    // Landed: no more falling; under a ceiling: no more rising.
    if ((r & sCollision::kClassFloor) && w.verticalSpeed < 0.0f) w.verticalSpeed = 0.0f;
    w.sinceFloor = (r & sCollision::kClassFloor) ? 0 : std::min(w.sinceFloor + 1, 1000u);
    if ((r & sCollision::kClassCeiling) && w.verticalSpeed > 0.0f) w.verticalSpeed = 0.0f;
    const uint32_t met = uint32_t(r) & (sCollision::kClassCeiling | sCollision::kClassWall | sCollision::kClassSlope);
    if (met) {
        w.tintClass = (met & sCollision::kClassCeiling) ? sCollision::kClassCeiling
                      : (met & sCollision::kClassWall)  ? sCollision::kClassWall
                                                        : sCollision::kClassSlope;
        w.tintFrames = kWorldTintFrames;
    } else if (w.tintFrames > 0 && --w.tintFrames == 0) {
        w.tintClass = 0;
    }
}

void uViewerWorld::runCasts(sCollision& system) {
    const float t = float(mFrame) * kSecondsPerFrame;
    // The fan: from beside the -x wall across the room, swinging from side to side, its
    // segments tipping up and down a little each.
    const JxVector3 origin = worldV3(-9.2f, 3.6f, 0.5f);
    const float swing = 0.52f * std::sin(0.25f * t);
    for (uint32_t k = 0; k < kSegmentCount; ++k) {
        SegmentCast& s = mSegments[k];
        const float yaw = swing + 0.13f * (float(k) - 0.5f * float(kSegmentCount - 1));
        // Three tiers: across to the far walls, down to the middle of the floor, and between.
        const float pitch = -0.08f - 0.15f * float(k % 3) - 0.05f * std::sin(0.5f * t + 0.4f * float(k));
        const JxVector3 d = worldV3(std::cos(pitch) * std::cos(yaw), std::sin(pitch), std::cos(pitch) * std::sin(yaw));
        s.p0 = origin;
        s.p1 = vecAdd(origin, vecScale(d, 22.0f));
        s.hit = sCollision::TriangleInfo{};
        s.result = system.checkSegmentHit(s.p0, s.p1, kSegmentMode, &s.hit, mParam);
    }
    // The sphere cast: from high on the right down at the slopes, the floor and the steps.
    SphereCast& c = mSphereCast;
    c.start = worldV3(7.5f, 5.0f, -1.0f);
    const JxVector3 aim = worldV3(3.0f + 4.0f * std::sin(0.3f * t), 0.0f, -2.0f + 5.0f * std::sin(0.21f * t + 1.0f));
    c.end = vecAdd(c.start, vecScale(vecNormalize(vecSub(aim, c.start)), 13.0f));
    JxVector3 target = c.end;
    c.hit = sCollision::TriangleInfo{};
    c.result = system.castSphereQuery(&target, c.start, JxSphere{0, 0, 0, c.radius}, &c.hit, mParam);
    c.stop = worldV3(target.x, target.y, target.z);
}

void uViewerWorld::runTerrainCasts(sCollision& system) {
    const float t = float(mFrame) * kSecondsPerFrame;
    // The fan: from high over the middle of the plateau down at it, across x, swinging along z
    // and turning a little.
    const float midX = 0.5f * float(kTerrainColumns[0] + kTerrainColumns[1]) - 32.0f + 0.5f;
    const JxVector3 origin = worldV3(midX, 13.0f, 0.0f);
    const float swing = 0.42f * std::sin(0.3f * t - 1.2f),
                turn = 0.12f * std::sin(0.17f * t + 0.5f);
    for (uint32_t k = 0; k < kTerrainSegmentCount; ++k) {
        SegmentCast& s = mTerrainSegments[k];
        const float across = 0.11f * (float(k) - 0.5f * float(kTerrainSegmentCount - 1));
        const JxVector3 d =
            vecNormalize(worldV3(std::tan(across + turn), -1.0f, std::tan(swing - across * turn)));
        s.p0 = origin;
        s.p1 = vecAdd(origin, vecScale(d, 20.0f));
        s.hit = sCollision::TriangleInfo{};
        s.result = system.checkSegmentHit(s.p0, s.p1, kSegmentMode, &s.hit, mTerrainParam);
    }
}

void uViewerWorld::buildMeshes() {
    mMeshes = mRoomMeshes;
    if (mTerrainMeshes.size() > 1) mMeshes.push_back(mTerrainMeshes[1]);
    const rCollisionHeightField* field = getTerrain();
    if (field && mpTerrainField) {
        // The listed walker's candidates, each cell triangle a little above its own.
        for (uint32_t k = 0; k < mCandidates.mCount; ++k) {
            const sCollision::SbcInfoEntry* e = mCandidates.getEntry(k);
            if (!e || e->mHeightFieldIndex != mTerrainIndex) continue;
            JxVector3 c[3];
            mpTerrainField->getCellTriangle(e->mCellX, e->mCellZ, e->mCellTriangle, c);
            const JxVector3 n =
                mpTerrainField->getCellNormal(e->mCellX, e->mCellZ, e->mCellTriangle);
            lit_mesh::Mesh m;
            for (const JxVector3& p : c)
                m.vertices.push_back(lit_mesh::vertexOf(
                    worldShown(vecAdd(p, vecScale(n, kWorldCandidateLift))), n, kWorldCandidate));
            mMeshes.push_back(std::move(m));
        }
    }
    const auto walkerColour = [](const Walker& w, float colour[4]) {
        if (w.tintClass)
            worldTinted(w.tintClass, colour, 0.6f);
        else
            std::copy(std::begin(w.listed ? kWorldListed : kWorldWalker),
                      std::end(w.listed ? kWorldListed : kWorldWalker), colour);
    };
    if (mpTerrainField)
        for (const Walker& w : mTerrainWalkers) {
            float colour[4];
            walkerColour(w, colour);
            mMeshes.push_back(
                viewer_meshes::ball(worldShown(w.position), w.radius * kScale, colour, 14, 8));
        }
    for (const Walker& w : mWalkers) {
        float colour[4];
        walkerColour(w, colour);
        if (w.capsule) {
            const JxCapsule c{worldShown(w.position), worldShown(vecAdd(w.position, worldV3(0, w.height, 0))), w.radius * kScale, {}};
            viewer_meshes::addCapsule(mMeshes, c, colour, 12, 4);
        } else {
            mMeshes.push_back(viewer_meshes::ball(worldShown(w.position), w.radius * kScale, colour, 14, 8));
        }
    }
    const auto addHit = [&](const JxVector3& point, const JxVector3& normal, uint32_t result) {
        // The bead in a light tint of the class's colour, so that it stands out on its surface.
        float bead[4];
        worldTinted(result, bead, 0.45f);
        mMeshes.push_back(viewer_meshes::ball(worldShown(point), kWorldBead, bead, 6, 4));
        mMeshes.push_back(viewer_meshes::bar(worldShown(point), vecAdd(worldShown(point), vecScale(normal, kWorldNormal)),
                                             0.6f * kWorldBeamHalf, kWorldWhite));
    };
    const auto addFan = [&](const std::vector<SegmentCast>& fan) {
        if (fan.empty()) return;
        mMeshes.push_back(
            viewer_meshes::ball(worldShown(fan[0].p0), 1.6f * kWorldBead, kWorldBeam, 6, 4));
        for (const SegmentCast& s : fan) {
            if (s.result) {
                // Up to the hit; what lies beyond it the segment does not reach.
                mMeshes.push_back(viewer_meshes::bar(worldShown(s.p0), worldShown(s.hit.position),
                                                     kWorldBeamHalf, kWorldBeam));
                addHit(s.hit.position, s.hit.normal, s.result);
            } else {
                mMeshes.push_back(viewer_meshes::bar(worldShown(s.p0), worldShown(s.p1),
                                                     kWorldBeamHalf, kWorldBeam));
            }
        }
    };
    addFan(mSegments);
    if (mpTerrainField) addFan(mTerrainSegments);
    const SphereCast& c = mSphereCast;
    mMeshes.push_back(viewer_meshes::bar(worldShown(c.start), worldShown(c.result ? c.stop : c.end), 0.5f * kWorldBeamHalf, kWorldDim));
    mMeshes.push_back(viewer_meshes::ball(worldShown(c.start), c.radius * kScale, kWorldCast, 12, 6));
    if (c.result) {
        mMeshes.push_back(viewer_meshes::ball(worldShown(c.stop), c.radius * kScale, kWorldGhost, 12, 6));
        addHit(c.hit.position, c.hit.normal, c.result);
    }
    viewer_meshes::merge(mMeshes);
}

void uViewerWorld::draw(cDraw* context) {
    if (mMeshes.empty()) return;
    // Depth tested, the floors first: a ledge stands out of a wall, casts end inside what they
    // meet and walkers stand in the hills' faces, which no order of faces by their centres draws
    // right.
    viewer_meshes::drawFacing(context, mFloorMeshes, mFloorOrder, mFloorVisible);
    viewer_meshes::drawFacing(context, mMeshes, mOrder, mVisible);
}
