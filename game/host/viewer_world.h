// uViewerWorld: the viewer's world scene, the collision system's static world at work. The
// default data's test room (a floor with walls and a ceiling, 30- and 70-degree slopes, three
// steps, a thin ledge) is registered in the collision system as a static object and drawn as
// lit triangles coloured by the class the system gives each surface (sCollision::classifySurface:
// floor, slope, wall, ceiling), the floors in a checker of 2 m squares. Only the faces turned
// toward the camera are drawn, so from outside the near walls and the ceiling open like a
// doll's house; the ceiling's rim is drawn as thin bars. Everything is drawn farthest face
// first without the depth buffer (the room's faces cut into small pieces for it, the floors
// before all the rest), which keeps the scene near 60 frames a second where a depth-tested
// draw of the room's large faces runs at a third of that.
//
// In the room:
// - walkers, spheres and capsules, each following a loop of waypoints under gravity and moved
//   every frame by the system's position adjustment (adjustSphere, adjustCapsule): one climbs
//   the steps, one slides along the walls, one walks up the 30-degree slope and slips on the
//   70-degree one, one jumps under the ledge, one jumps into the ceiling. A walker is tinted by
//   the last class it met other than the floor (wall, slope, ceiling);
// - a fan of segments swinging across the room in three tiers, each asked of the system
//   (checkSegmentHit): drawn up to its hit, the hit a bead in a light tint of the surface's
//   class colour and the surface's normal a short white bar;
// - a sphere cast (castSphereQuery) swinging down at the slopes and steps: its path a dim bar,
//   a pale ghost where the cast stops, the contact point and normal.
//
// Beside the room, past its +x wall, the data's hills (kTerrainPath, a height field) are
// registered in the system's height-field table and a patch of them drawn (kTerrainColumns x
// kTerrainRows cells: the cliff's face and the plateau above it), each cell triangle coloured
// by the class the system gives its stored normal and attribute, the floors in the room's
// checker. The field runs on under the room, whose floor stands in for it there: the room's
// queries leave the field out (the parameter block's ignored height field) and the hills'
// queries leave the static objects out (no static-object kind flag), so the two never meet.
// Over the hills:
// - two spheres walking loops over the plateau under gravity: the plain walker by adjustSphere,
//   the listed walker by findHits gathering the cell triangles about its sweep into a list and
//   adjustSphereWithCandidates moving it over that list alone (the triangles of the list drawn
//   pale under it); both keep to the ground;
// - a fan of segments cast down at the hills from above the plateau, swinging, drawn up to
//   their hits with the hit beads and normals as in the room.
//
// Lengths are the room's (metres); the meshes are drawn kScale times larger, the size of the
// viewer's other scenes. The room is read from the data set (kRoomPath under the data's root
// directory) at the first move; a unit that finds no collision system or no room shows nothing.
// The motion follows the unit's own frames (advanced in move, so the viewer's pause stops it),
// so every run shows the same pictures at the same frames.
//
// Game thread (move and draw); the collision system is queried on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/collision/system/collision_query.h"
#include "engine/collision/system/result_pool.h"
#include "engine/framework/unit.h"
#include "engine/render/lit_mesh.h"
#include "game/host/viewer_meshes.h"

class rCollision;
class rCollisionHeightField;
class ScrHeightField;
class cSbcHeightField;

class uViewerWorld : public cUnit {
    JX_DECLARE_CLASS(uViewerWorld)
public:
    // The room, under the data set's root directory.
    static constexpr const char* kRoomPath = "collision\\test_room.sbc";
    // Display units per metre of the room.
    static constexpr float kScale = 40.0f;
    static constexpr float kSecondsPerFrame = 1.0f / 60.0f;
    static constexpr float kGravity = 9.8f;
    // The hills, under the data set's root directory, and the patch of their cells drawn and
    // walked: columns and rows [first, end).
    static constexpr const char* kTerrainPath = "collision\\terrain_hills.sbch";
    static constexpr uint32_t kTerrainColumns[2] = {43, 59};
    static constexpr uint32_t kTerrainRows[2] = {22, 42};
    static constexpr uint32_t kTerrainSegmentCount = 11;

    // A triangle of the room as the system classes it.
    struct Face {
        JxVector3 corners[3];
        JxVector3 normal;  // unit, toward the side the surface faces
        uint32_t attribute = 0;
        uint32_t surfaceClass = 0;  // classifySurface's code less the forced-class bits
    };

    struct Walker {
        bool capsule = false;
        float radius = 0.5f;
        float height = 0.0f;        // a capsule's axis: from its position up this far
        JxVector3 position{};       // a sphere's centre, a capsule's lower end
        JxVector3 previous{};       // where the last frame started
        JxVector3 wanted{};         // where the last frame asked to go
        float verticalSpeed = 0.0f; // metres a second, up
        float speed = 2.0f;         // metres a second along the ground
        float jumpSpeed = 0.0f;     // 0: never jumps
        uint32_t jumpFrames = 0;    // frames between jumps
        uint32_t waypoint = 0;      // the one it heads for
        uint32_t legFrames = 0;     // frames since it took that heading
        uint32_t legLimit = 0;      // frames the heading is kept at most
        uint32_t sinceFloor = 1000; // frames since it last met a floor
        int32_t lastResult = 0;     // the adjustment's last result word
        uint32_t tintClass = 0;     // the last class met other than the floor (0: none yet)
        uint32_t tintFrames = 0;    // frames the tint still shows
        bool listed = false;        // adjusted over a gathered list of candidates
        uint32_t candidates = 0;    // the list's size at the last frame
        const char* name = "";
    };

    // A cell triangle of the hills' patch.
    struct TerrainFace {
        Face face;
        int32_t cellX = 0, cellZ = 0, triangle = 0;
    };

    struct SegmentCast {
        JxVector3 p0{};
        JxVector3 p1{};
        uint32_t result = 0;  // checkSegmentHit's answer (0: no hit)
        sCollision::TriangleInfo hit;
    };

    struct SphereCast {
        JxVector3 start{};
        JxVector3 end{};   // start + motion, where it was sent
        JxVector3 stop{};  // where the system let it go (end when nothing was hit)
        float radius = 0.6f;
        uint32_t result = 0;
        sCollision::TriangleInfo hit;
    };

    static constexpr uint32_t kSegmentCount = 15;
    // Segments are run one sided (mode byte 0): surfaces count from the side they face.
    static constexpr uint8_t kSegmentMode = 0;

    uViewerWorld();
    ~uViewerWorld() override;

    void move() override;
    void draw(cDraw* context) override;

    // Takes over one reference of `room` and registers it in the collision system; false
    // (the reference released) without a system, a room, or a slot for it, or when a room is
    // in place already.
    bool attachRoom(rCollision* room);
    // Reads kRoomPath from the resource system's root directory and attaches it; false when
    // there is no resource system, no file or it does not load.
    bool loadRoom();
    bool hasRoom() const { return mSlot >= 0; }
    int32_t getSlot() const { return mSlot; }
    // Takes over one reference of `field` and puts it in the collision system's next free
    // height-field entry; false (the reference released) without a system, a field, a grid
    // that holds the patch, or a free entry, or when the hills are in place already.
    bool attachTerrain(rCollisionHeightField* field);
    // Reads kTerrainPath from the resource system's root directory and attaches it.
    bool loadTerrain();
    bool hasTerrain() const { return mTerrainIndex >= 0; }
    int32_t getTerrainIndex() const { return mTerrainIndex; }
    const rCollisionHeightField* getTerrain() const;
    // The hills' entry as the system's table holds it (null before they are attached).
    const ScrHeightField* getTerrainField() const { return mpTerrainField.get(); }

    // One frame: the walkers move, the casts run again, the meshes are rebuilt.
    void step();
    uint32_t getFrame() const { return mFrame; }

    const std::vector<Face>& getFaces() const { return mFaces; }
    const std::vector<Walker>& getWalkers() const { return mWalkers; }
    const std::vector<SegmentCast>& getSegments() const { return mSegments; }
    const SphereCast& getSphereCast() const { return mSphereCast; }
    const sCollision::Param& getParam() const { return mParam; }
    const std::vector<TerrainFace>& getTerrainFaces() const { return mTerrainFaces; }
    const std::vector<Walker>& getTerrainWalkers() const { return mTerrainWalkers; }
    const std::vector<SegmentCast>& getTerrainSegments() const { return mTerrainSegments; }
    const sCollision::Param& getTerrainParam() const { return mTerrainParam; }
    // The listed walker's candidates of the last frame.
    const sCollision::cResultBuffer& getCandidates() const { return mCandidates; }
    size_t getVertexCount() const { return mMeshes.empty() ? 0 : mMeshes[0].vertices.size(); }

    // The walkers' loops of waypoints (x, z in metres), one list per walker.
    static std::vector<std::vector<std::array<float, 2>>> walkerRoutes();
    static std::vector<std::vector<std::array<float, 2>>> terrainRoutes();

private:
    void takeFaces(const rCollision& room);
    void takeTerrainFaces(const rCollisionHeightField& field);
    void joinFloors();
    void stepWalker(sCollision& system, Walker& w, const std::vector<std::array<float, 2>>& route,
                    const sCollision::Param& param, uint32_t index);
    void runCasts(sCollision& system);
    void runTerrainCasts(sCollision& system);
    void buildMeshes();

    rCollision* mpRoom = nullptr;  // one reference
    int32_t mSlot = -1;
    bool mTriedLoad = false;
    uint32_t mFrame = 0;
    sCollision::Param mParam;
    std::vector<Face> mFaces;
    std::vector<std::vector<std::array<float, 2>>> mRoutes;
    std::vector<Walker> mWalkers;
    std::vector<SegmentCast> mSegments;
    SphereCast mSphereCast;
    std::unique_ptr<cSbcHeightField> mpTerrainTable;  // holds the hills' entry
    std::unique_ptr<ScrHeightField> mpTerrainField;   // the entry as the system's table sees it
    int32_t mTerrainIndex = -1;
    bool mTriedTerrain = false;
    sCollision::Param mTerrainParam;
    std::vector<TerrainFace> mTerrainFaces;
    std::vector<std::vector<std::array<float, 2>>> mTerrainRoutes;
    std::vector<Walker> mTerrainWalkers;
    std::vector<SegmentCast> mTerrainSegments;
    sCollision::cResultBuffer mCandidates;
    std::vector<lit_mesh::Mesh> mTerrainMeshes;  // the hills' patch, built once
    std::vector<lit_mesh::Mesh> mRoomFloors;     // the room's floors, built once
    std::vector<lit_mesh::Mesh> mFloorMeshes;    // those and the hills' floors, merged
    std::vector<lit_mesh::Mesh> mRoomMeshes;   // its other faces and the ceiling's rim, built once
    std::vector<viewer_meshes::FaceOrder> mFloorOrder;
    std::vector<lit_mesh::Mesh> mFloorVisible;
    std::vector<lit_mesh::Mesh> mMeshes;
    std::vector<viewer_meshes::FaceOrder> mOrder;
    std::vector<lit_mesh::Mesh> mVisible;
};
