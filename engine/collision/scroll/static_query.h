// The one traversal of every static-collision query (sCollision::traverseAll and its re-test
// forms, declared with the collision system): it walks the static-collision objects of the
// collision system through the five tree groups of its broad phase (each an rCollision placed
// in the world, resting, moving as a whole, or with parts that move on their own), then its
// geometry units, filters each object, part and triangle entry, and hands every surviving
// triangle, two-triangle entry or geometry unit to the callbacks of the query kind
// (TraverseStage). The query kind lives in the callbacks; the traversal never computes a
// distance and returns the OR of the callbacks' results. A work record may instead name a plain
// list of placed objects (fixtures and reference walks without a collision system); the object,
// part and triangle visits are the same.
//
// The work record lives on the caller's stack for one query and is never shared between
// threads; the traversal only reads the objects and resources (the tree walks keep their
// pending nodes on per-thread-slot stacks).
#pragma once

#include <cstdint>

#include "engine/collision/geometry/geometry_shape.h"
#include "engine/collision/scroll/static_collision_file.h"
#include "engine/collision/system/collision_system.h"

struct TraverseWork;
class uScrollCollisionGeometry;
struct ScrGeometryUnit;
struct ScrHeightFieldTable;
class rCollisionHeightField;

// The element a test is offered: an object's part, item-map entry and triangle, with the
// object's placement. Records made by the traversal live on its stack; a test that keeps a
// hit copies the record.
struct ScrHitLocation {
    const rCollision* resource = nullptr;
    const void* object = nullptr;  // the static object (its ScrStaticObject's identity)
    int32_t sbcIndex = -1;         // the object's slot in the collision system, -1 for none
    int32_t part = -1;
    int32_t entry = -1;     // item-map entry relative to the part's first
    int32_t triangle = -1;  // triangle record index in the resource
    bool moving = false;    // the object's frame is not the world: matrix and inverse hold
    const JxMatrix44* matrix = nullptr;   // object frame to world
    const JxMatrix44* inverse = nullptr;  // world to object frame
    bool liveOwner = false;  // an animated mesh: its triangles may be degenerate
    uScrollCollisionGeometry* unit = nullptr;  // a geometry unit's hit (no resource then)
    // A height-field cell: the field, its index in the field table, the cell and the triangle
    // offered (0 or 1; -1 while the cell is offered as a whole, answered as triangle 0).
    const rCollisionHeightField* field = nullptr;
    int32_t fieldIndex = -1;
    int32_t cellX = 0, cellZ = 0;
    int32_t cellTriangle = -1;
    // The view of the geometry unit whose entries the walk offers (its entry in `entry`).
    const ScrGeometryUnit* unitView = nullptr;
    // A skinned mesh's triangle (world space): the mesh, the sub-part, the mesh-triangle number
    // and the current corners in the order (c0, c2, c1); `part` is the mesh's part, `triangle`
    // the index in the sub-part.
    const sCollision::cSkinMeshOwner* skin = nullptr;
    uint32_t skinSub = 0;
    uint32_t skinMeshTriangle = 0;
    JxTriangle skinCorners{};

    // The triangle's vertices and stored normal in the object's frame, its normal in the
    // world (rotated by the matrix when moving, not renormalised), the attribute word. A
    // geometry unit's hit has no triangle: zero corners and a zero normal.
    JxTriangle getTriangle() const;
    JxVector3 getLocalNormal() const;
    JxVector3 getNormal() const;
    uint32_t getAttribute() const;
    // Edge k (0: v0-v1, 1: v1-v2, 2: v2-v0) may be hit (always true without a triangle).
    bool isEdgeCollidable(int edge) const;
    bool isMovingPart() const { return moving; }
};

// One stage of callbacks; each may be null (result 0). `owner` is the work record's owner.
struct TraverseStage {
    // A two-triangle entry (both triangles passing the hit filter when one is set).
    uint32_t (*quadTest)(void* owner, ScrHitLocation& hit, void* info) = nullptr;
    // One triangle.
    uint32_t (*triangleTest)(void* owner, ScrHitLocation& hit, void* info) = nullptr;
    // Entering a moving object: the filter shape (a segment or a box) receives the query's
    // shape in the object's frame, or is null.
    void (*beginMoving)(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) = nullptr;
    // Entering a resting object's part or a resting geometry unit.
    void (*beginStatic)(void* owner, JxGeometry* filter, ScrHitLocation& hit, void* info) = nullptr;
    // A geometry unit that passed its tree and filters: true on a hit.
    uint32_t (*unitStep)(void* owner, const JxGeometry* shape, TraverseWork& work, uScrollCollisionGeometry* unit,
                         void* info) = nullptr;
    // A height-field cell whose two triangles share one attribute record.
    uint32_t (*cellQuadTest)(void* owner, TraverseWork& work, void* info) = nullptr;
};

// The filters of a query, as the traversal reads them from the query's parameter block.
struct ScrTraverseFilter {
    uint32_t typeMask = 0x7fffffff;
    uint32_t groupMask = 1;
    uint32_t attributeMask = 0x3fffffff;
    uint32_t kindFlags = 0xf;  // 0x1 still, 0x2 moving objects, 0x4 walk the objects at all
    const void* ignoreOwner = nullptr;
    // 1: `ignore` is an object, `ignorePart` one of its parts (-1 none); 2: a geometry unit
    // (its identity); 3: a skinned mesh (its unit or its mesh face); 4: a height field (its
    // ScrHeightField).
    uint32_t ignoreKind = 0;
    const void* ignore = nullptr;
    int32_t ignorePart = -1;
    // Hit filter: false drops the element; runs only while `filterObject` is set.
    void* filterObject = nullptr;
    bool (*filter)(void* object, const ScrHitLocation& hit, uint32_t word) = nullptr;
    uint32_t filterWord = 0;
    // The attribute match of the collision system (`context` passed back); null matches when
    // the word shares a bit of the mask (bit 0x40000000 of the mask inverting).
    const void* context = nullptr;
    bool (*attributeMatch)(const void* context, uint32_t word, uint32_t mask) = nullptr;
    // The surface class of a hit (attribute word, world normal) by the collision system's
    // floor, wall and ceiling masks and slope limits; null classes by slope alone: 1 floor for
    // a normal y above 0.5, 8 ceiling below -0.5, else 4 wall.
    uint32_t (*classify)(const void* context, uint32_t word, const JxVector3& normal) = nullptr;
    bool geometryUnits = true;  // walk the geometry units (with kind flag 0x8)
    bool skinMeshes = true;     // walk the skinned meshes (with kind flag 0x4)
    bool edgeContact = false;   // segment casts meet the edges of triangles they lie along
    bool rejectBehind = true;   // static sphere and capsule hits behind the plane are dropped

    bool passHitFilter(const ScrHitLocation& hit) const;
    bool matchAttribute(uint32_t word) const;
    uint32_t classifySurface(uint32_t word, const JxVector3& normal) const;
};

// A static-collision object as the traversal sees it: a resource placed in the world.
struct ScrStaticObject {
    const rCollision* resource = nullptr;
    bool active = true;
    uint32_t typeBits = 0xffffffff;
    uint32_t groupBits = 1;
    uint32_t groupNumber = 0;  // the tree (0-31) the object sits in
    const void* owner = nullptr;
    const void* identity = this;  // what the filter's ignored object is compared with
    int32_t sbcIndex = -1;        // its slot in the collision system, -1 for none
    bool moving = false;       // the object moves as a whole (matrix and inverse)
    bool kind = false;         // still kind byte: admitted by flag 0x1 when set, 0x2 when clear
    JxMatrix44 matrix{};       // object frame to world
    JxMatrix44 inverse{};      // world to object frame
    // Where hit records point for the matrices when they outlive this view (a view made for
    // one visit); null: the two above.
    const JxMatrix44* matrixStore = nullptr;
    const JxMatrix44* inverseStore = nullptr;
    const uint8_t* partEnabled = nullptr;  // one byte per part, `partStride` apart; null: all enabled
    uint32_t partStride = 1;
    // Parts walked with the object as a whole; null: all. Parts that move on their own are
    // walked separately in their own frames and left out here.
    bool (*partWithObject)(const ScrStaticObject& object, uint32_t part) = nullptr;
    const void* partContext = nullptr;
};

// A list of objects placed without a collision system (fixtures and references), walked in
// the order given instead of the system's broad phase.
struct ScrStaticWorld {
    const ScrStaticObject* const* objects = nullptr;
    uint32_t count = 0;
};

// The slab walk of a nearest-hit segment cast (set by the cast for its widened-box walks): the
// part hierarchies are walked with the current frame's segment against their boxes widened by
// `widening`, skipping what lies beyond the best fraction so far. The callbacks are offered a
// subset, in the same order, of what the walk with the widened box offers: every triangle whose
// test could keep a hit.
struct ScrSegmentWalk {
    const JxLineSegment* const* segment = nullptr;  // the cast's current segment
    const float* best = nullptr;                    // the cast's best fraction
    float widening = 0.0f;
};

// The work record of one query (sCollision::TraverseWork): built by the caller on its stack,
// never shared between threads.
struct TraverseWork {
    void* owner = nullptr;
    TraverseStage stages[3] = {};
    uint32_t setupStage = 0;
    uint32_t stage = 0;
    JxAABB bounds{};                   // the query shape's box, set at the start
    const JxGeometry* shape = nullptr; // query shape; object visits pass down their filter
    void* info = nullptr;              // the query's record, last argument of every callback
    const ScrTraverseFilter* param = nullptr;
    const ScrStaticWorld* world = nullptr;  // null: the collision system's objects
    const ScrStaticObject* sbc = nullptr;  // object being visited
    ScrHitLocation* hit = nullptr;         // hit record of a moving object; null otherwise
    // When set, the alternate pair stands in for the query shape (tree and part queries) and
    // for the filter shape (what a moving object or part descends with).
    bool useAlternate = false;
    const JxGeometry* alternateShape = nullptr;
    const JxGeometry* alternateFilter = nullptr;
    // The earlier hits sCollision::retestHits tests (every object when the buffer overflowed).
    const sCollision::cResultBuffer* retestList = nullptr;
    // The hit sCollision::retestPreviousHit tries first; null: none.
    sCollision::SbcInfo* previousHit = nullptr;
    // A static object (its Sbc) the walk is restricted to; null: every object.
    const void* restrictObject = nullptr;
    uint32_t threadSlot = 0;
    bool onePart = false;                  // walking one separately registered part
    const ScrHeightFieldTable* heightFields = nullptr;  // null: the collision system's height fields
    const ScrSegmentWalk* segmentWalk = nullptr;       // null: the parts walk with the filter shape
};

// One object as the traversal visits it: a resting one part by part, a moving one once in its
// own frame (a resting one admitted by kind flag 0x1, a moving one by 0x1 when its kind byte
// says still, else by 0x2). `onlyPart` >= 0 walks that part alone (a part registered on its
// own). The object filter is the caller's.
uint32_t traverseObject(TraverseWork& work, const ScrStaticObject& object, int32_t onlyPart = -1);
// The object filter shared by the object walks.
bool admitObject(const TraverseWork& work, const ScrStaticObject& object);
// The query shape of the tree and part queries: the alternate one when the pair is in use.
inline const JxGeometry* traverseQueryShape(const TraverseWork& w) {
    return w.useAlternate ? w.alternateShape : w.shape;
}

// The hit location of an object as the walks start it: resource, identity, slot and matrices.
ScrHitLocation makeHitLocation(const ScrStaticObject& object);

// Offers item-map entry `entry` (relative to the part's first) of the part the work record's
// hit record names to the stage: the attribute match, the hit filter, then the triangle or
// quad test. The OR of the tests' results.
uint32_t traverseTestEntry(TraverseWork& work, uint32_t entry);

// The skinned meshes of the collision system's registry: each live mesh whose box, filter and
// owner pass, its active parts' sub-part trees, and every triangle they offer handed to the
// stage's triangle test in world space (skinned_query.cpp).
uint32_t traverseSkinMeshes(TraverseWork& work);
// Triangle `triangle` of sub-part `sub` of part `part` of one skinned mesh, as that walk would
// offer it (after the stage's static begin): nothing for a mesh the walk would skip, a part
// switched off, or a sub-part or triangle the mesh lacks.
uint32_t retestSkinMeshTriangle(TraverseWork& work, sCollision::cSkinMeshOwner* mesh, int32_t part, uint32_t sub,
                                int32_t triangle);

// The static objects of the collision system's instance through its broad phase (what
// sCollision::traverseAll walks when the work record names no list); 0 without an instance.
uint32_t traverseSystemObjects(TraverseWork& work);

// The nearest-hit rule of the casts: true when (best fraction <= 0 and the new separation is
// below the best one) or the new fraction is below the best.
inline bool isNearerHit(float bestSeparation, float bestFraction, float separation, float fraction) {
    return (bestFraction <= 0.0f && bestSeparation > separation) || bestFraction > fraction;
}

// The planar cell record of the cell tests: four corners, the stored normal with d through
// corner0, the edges to corner2 and corner1 with their lengths and unit directions.
struct QuadPatch {
    JxVector3 corner0, corner1, corner2, corner3;
    JxVector3 normal;
    float d;
    JxVector3 edgeA, edgeB;
    float lengthA, lengthB;
    JxVector3 unitA, unitB;

    void set(const JxVector3& c0, const JxVector3& c1, const JxVector3& c2, const JxVector3& c3,
             const JxVector3& storedNormal);
};
