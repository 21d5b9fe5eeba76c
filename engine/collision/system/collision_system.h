// sCollision: the collision system. It owns the static collision world of a scene (static
// objects in a slot array with their broad phase, the geometry-unit registry, the height-field
// table), the shared result pool, the per-thread work areas and the queues of deferred changes
// to static objects, and it answers the questions every query asks: which surface class a hit
// belongs to, whether an attribute filter passes and which of two push-out hits wins.
//
// One instance at most exists, made through its type record (sCollision::create); every user
// tests getInstance() first. Queries may run on any thread as long as they do not overlap a
// change of the static world; changes requested from any thread wait in per-thread-slot
// queues until the next per-frame step applies them.
//
// The records the system and its queries share are nested classes defined in their own
// headers: query_params.h (Param), hit_record.h (the hit records), result_pool.h,
// static_object.h, broad_phase.h, query_records.h, deferred_records.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/collision/scroll/move_matrix.h"
#include "engine/collision/system/collision_thread_slot.h"
#include "engine/collision/system/collision_util.h"
#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/framework/system.h"
#include "os/thread/mutex.h"

class rCollision;
class uScrollCollisionGeometry;
class cDynamicBVHCollision;
class JxGeometry;
struct JxSphere;
struct ScrTraverseFilter;
struct ScrHitLocation;
struct TraverseWork;
struct TraverseStage;
struct QuadPatch;

class sCollision : public cSystem {
    JX_DECLARE_CLASS(sCollision)
public:
    // [SECTION] Records, defined in their own headers
    class Param;
    class SbcInfoBase;
    class SbcInfo;
    class TriangleInfo;
    class SbcLockInfo;
    struct SbcInfoEntry;
    class cSbcSkinMesh;
    class cSkinMeshOwner;         // spelled cSbcSkinMesh::cMeshOwner in skin_mesh_registry.h
    class cSkinMeshRegisterInfo;  // spelled cSbcSkinMesh::cRegisterInfo there
    class HeightFieldCells;
    class cResultPool;
    class cResultBuffer;
    class Sbc;
    class SbcObject;
    class SbcRegisterInfo;  // spelled SbcObject::cRegisterInfo in static_object.h
    class Collider;
    class Node;
    class NodeList;
    class ActiveNodeInfo;
    class ColliderActiveNodeInfo;
    class ColliderPassiveNodeInfo;
    class cSbcArrayBP;
    class ScrCollisionInfoBase;
    class ScrCollisionInfo;
    class ScrCollisionInfoFind;
    class ScrCollisionInfoCastConvex;
    class ScrCollisionInfoAdjustPosition;
    class ScrCollisionInfoOriginal;
    class ScrCollisionInfoPreTraverse;
    class ScrCollisionInfoGetAreaPoly;
    class ScrCollisionInfoFind4;
    class cSbcMoveReserveInfo;
    class cSbcMoveReserveInfoAll;
    class cSbcMoveResetReserveInfo;
    class cSbcMoveResetReserveInfoAll;
    class cSbcRegistReserveInfo;
    // The static-collision traversal's records (static_query.h).
    using TraverseWork = ::TraverseWork;
    using TraverseStage = ::TraverseStage;
    using QuadPatch = ::QuadPatch;

    // The move matrix of static objects and their parts, under a type record of its own.
    class cSbcMoveMatrix : public nCollision::cScrCollisionMoveMatrix {
        JX_DECLARE_CLASS(cSbcMoveMatrix)
    public:
        cSbcMoveMatrix() = default;
        ~cSbcMoveMatrix() override = default;
    };

    // The engine's object array under a type record of its own; base of the slot array.
    class cColArray : public JxCollisionUtil::JxArrayEx {
        JX_DECLARE_CLASS(cColArray)
    public:
        cColArray() = default;
        ~cColArray() override = default;
    };

    // Settings taken at construction.
    class cSystemInitializeParam : public JxObject {
        JX_DECLARE_CLASS(cSystemInitializeParam)
    public:
        cSystemInitializeParam();
        ~cSystemInitializeParam() override = default;
        // Entry n of table k (k 0-4), 0 for n of 32 or more or a bad table.
        uint32_t getReservedNodes(uint32_t k, uint32_t n) const { return k < 5 && n < 32 ? mReservedNodes[k][n] : 0; }

        uint32_t mReservedNodes[5][32];
        uint32_t mReserveCapacity[6] = {};
        uint32_t mColliderGroupCount = 8;
    };

    // Surface class codes.
    enum : uint32_t {
        kClassFloor = 0x1,
        kClassSlope = 0x2,
        kClassWall = 0x4,
        kClassCeiling = 0x8,
        kClassAny = 0x10,
        kClassForcedShift = 7,  // a class forced by an attribute also carries itself shifted by 7
    };
    static constexpr uint32_t kAttributeBits = 0x3fffffff;
    static constexpr uint32_t kAttributeInvert = 0x40000000;
    static constexpr float kNoDistance = 3.4028235e38f;

    // [SECTION] Life cycle
    // The instance from the type record's allocator, constructed without parameters; null
    // when it cannot be had.
    static sCollision* create();
    explicit sCollision(uint32_t word = 0, const cSystemInitializeParam* params = nullptr);
    ~sCollision() override;
    sCollision(const sCollision&) = delete;
    sCollision& operator=(const sCollision&) = delete;

    // The one collision system, null when none exists.
    static sCollision* getInstance() { return spInstance.load(std::memory_order_acquire); }

    // [SECTION] The collider's marks (virtual, after the system operations)
    // The collider's mark clearing: its node lists' group-tree marks and its disabled switch.
    virtual void clearColliderMarks();

    // [SECTION] Surface classes and attribute filters (surface_class.cpp)
    void setFloorAngle(float degrees);
    void setWallAngle(float degrees);
    void setCeilingAngle(float degrees);
    uint32_t classifySlope(uint32_t mode, float y) const;
    uint32_t classifySurface(uint32_t mode, const JxVector3& normal, uint32_t attribute) const;
    // Replaceable attribute test: the shared bits of mask and word decide, the inversion flags
    // of both say whether they must be present or absent.
    virtual bool isAttributeMatch(uint32_t mask, const uint32_t* word) const;
    // Per-surface answers the walks ask for; the three trailing arguments are not read.
    virtual void getDebugColor(uint32_t* out, const void*, const void*, uint32_t) const;
    virtual void getAttributeMask(uint32_t* out, const void*, const void*, uint32_t) const;
    // Whether a push-out hit at distance t with contact normal n replaces the query's best.
    bool compareAdjustHits(float t, const JxVector3& n, const SbcInfo& record,
                           const ScrCollisionInfoAdjustPosition& query, const JxVector3& dir, float tolerance) const;
    // 0 no preference, 1 keep the best, 2 take the new.
    uint32_t compareFloorPreference(float t, const JxVector3& n, const SbcInfo& record,
                                    const ScrCollisionInfoAdjustPosition& query, const JxVector3& dir,
                                    float tolerance, float diff) const;
    // The class of an attribute word alone: 0x81, 0x102, 0x204, or 0 when no mask forces one.
    uint32_t classifyAttribute(uint32_t attribute) const;

    // [SECTION] Result memory
    cResultPool* getResultPool() const { return mpResultPool; }
    // Gives the buffer's run back and empties it.
    void releaseResultBuffer(cResultBuffer* buffer);

    // [SECTION] Static objects by handle (a bad or empty slot does nothing: false, 0)
    // Places static data as an object; its handle (0xffffffff when no slot can be had).
    uint32_t registerSbc(rCollision* data, int32_t typeValue, uint8_t groupIndex, uint8_t reuse, uint8_t partsActive);
    void setSbcActive(int32_t slot, uint8_t active);
    uint8_t isSbcActive(int32_t slot) const;
    void setSbcScrType(int32_t slot, uint32_t type);
    uint32_t getSbcScrType(int32_t slot) const;
    // The lowest set bit of the mask becomes the object's group; its leaves follow.
    void setSbcScrGroup(int32_t slot, uint32_t mask);
    uint32_t getSbcScrGroup(int32_t slot) const;
    uint32_t getSbcScrGroupIndex(int32_t slot) const;
    void setSbcOwner(void* owner, int32_t slot);
    void setSbcPartActive(int32_t slot, uint32_t part, uint8_t active);
    // The current matrix of the first part whose record carries the identifier.
    bool getSbcPartMatrixById(int32_t slot, uint32_t id, JxMatrix44* out) const;
    // At once: a part move with a matrix, a part reset without one.
    bool moveSbcPart(int32_t slot, uint32_t part, const JxMatrix44* m, bool still);
    // At once: a whole-object move with a matrix, a whole-object reset without one.
    bool moveSbc(int32_t slot, const JxMatrix44* m, bool still);
    // Queued for the next step; false, nothing queued, when the request cannot be built.
    bool reserveMoveSbcPart(int32_t slot, uint32_t part, const JxMatrix44& m, bool still);
    bool reserveMoveSbcPartRot(int32_t slot, uint32_t part, const JxVector3& pos, const JxVector4& quat, bool still);
    bool reserveMoveSbcPartsById(int32_t slot, uint32_t id, const JxMatrix44& m, bool still);
    bool reserveMoveSbcPartsByIdRot(int32_t slot, uint32_t id, const JxVector3& pos, const JxVector4& quat, bool still);
    bool reserveMoveSbc(int32_t slot, const JxMatrix44& m, bool still);
    bool reserveMoveSbcRot(int32_t slot, const JxVector3& pos, const JxVector4& quat, bool still);
    bool reserveResetSbcPart(int32_t slot, uint32_t part);
    bool reserveResetSbc(int32_t slot);
    bool reserveResetSbc(int32_t slot, uint32_t) { return reserveResetSbc(slot); }
    // Clears the object's active byte at once and queues its release.
    bool reserveReleaseSbc(int32_t slot);
    // One registration less; the last one unregisters the object.
    void releaseSbc(int32_t slot);
    // Rotation rows of the quaternion (x, y, z, w), the position as row 3.
    static JxMatrix44 matrixFromRotation(const JxVector3& pos, const JxVector4& quat);
    // Queues the registration of static data (any thread): the next step registers it as a new
    // object (reuse on, parts inactive) and writes its handle to `handleOut` when that is not
    // null. The queued request, valid until this thread slot queues another registration or
    // the next step; null, nothing queued, for null data.
    const cSbcRegistReserveInfo* reserveRegisterSbcObject(rCollision* data, uint32_t* handleOut, int32_t typeValue,
                                                          uint8_t groupIndex);
    // Requests waiting in a queue (0 part moves, 1 part resets, 2 registrations, 3 releases,
    // 4 whole moves, 5 whole resets).
    int32_t getPendingCount(uint32_t queue) const { return queue < 6 ? mPending[queue].load() : 0; }

    // [SECTION] Geometry units (the registry of static_object.h)
    // The unit's leaf follows its box and motion; nothing for null or an info not registered.
    void updateGeometryUnit(SbcRegisterInfo* info);
    // Queues the unit's removal; nothing for null or an info not registered.
    void reserveGeometryUnitRelease(SbcRegisterInfo* info);

    // [SECTION] Skinned meshes (the registry of skin_mesh_registry.h)
    // Queues a dynamic static-collision unit's registration; its record, or null for a mesh that
    // is no such unit.
    cSkinMeshRegisterInfo* reserveRegisterSkinMesh(cSkinMeshOwner* unit);
    void reserveUnregisterSkinMesh(cSkinMeshRegisterInfo* record);
    cSbcSkinMesh* getSkinMeshes() const { return mpSkinMesh; }

    // [SECTION] Per-frame and system operations
    bool isLockEnabled() const { return mFlgUseLock != 0; }
    // The geometry-unit registry's step, then the queued requests in the fixed order (part
    // moves, whole moves, part resets, whole resets, releases, registrations), the skinned
    // meshes' step and last the collider's run.
    void update() override;
    // Empties the system: objects, height fields, queues, origin; the pools stay.
    void clearAll() override;
    // Moves the world by the offset (accumulated in mOrigin).
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // With a zero position the offset accumulates; otherwise the position replaces the origin.
    void shiftOrigin(const JxVector3& offset, const JxVector3& position);
    // "Show Model" and "Show Model Triangle": read false, writes ignored.
    void registerProperties(JxPropertyList* list) override;
    void applyReservations();

    // [SECTION] Static queries (collision_system_queries.cpp)
    // Collects every static triangle the shape touches (segment, sphere, capsule, box or
    // oriented box) into the buffer, emptied first; the number stored.
    uint32_t findHits(const JxGeometry& shape, cResultBuffer* buffer, const Param& param);
    // Casts the shape from start to target; on a hit the target moves to 0.1 off the surface
    // and the surface class comes back (0x20 added for geometry units); 0 for no hit.
    uint32_t castShape(JxVector3* target, const JxVector3& start, const JxGeometry& shape, TriangleInfo* out,
                       const Param& param);
    uint32_t castSphereQuery(JxVector3* target, const JxVector3& start, const JxSphere& sphere, TriangleInfo* out,
                             const Param& param);
    uint32_t castSphereWithCandidates(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                                      const cResultBuffer* candidates, TriangleInfo* out, const Param& param);
    uint32_t castCapsuleQuery(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                              TriangleInfo* out, const Param& param);
    uint32_t castCapsuleWithCandidatesQuery(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                            const cResultBuffer* candidates, TriangleInfo* out, const Param& param);
    uint32_t castBoxQuery(JxVector3* target, const JxVector3& start, const JxAABB& box, TriangleInfo* out,
                          const Param& param);
    // The nearest surface the segment p0-p1 crosses (mode bit 0: both faces count); the hit
    // record gets the slot, part and triangle, its vectors the point and the plane normal.
    uint32_t checkSegmentHit(const JxVector3& p0, const JxVector3& p1, uint8_t mode, TriangleInfo* out,
                             const Param& param);
    // The candidate buffer's hits alone (every object when it overflowed).
    uint32_t checkSegmentHitWithCandidates(const JxVector3& p0, const JxVector3& p1, const cResultBuffer* candidates,
                                           uint8_t mode, TriangleInfo* out, const Param& param);
    // The previous hit first; the whole walk only when it no longer hits (or is null).
    uint32_t checkSegmentHitWithPrevious(const JxVector3& p0, const JxVector3& p1, SbcInfo* previous, uint8_t mode,
                                         TriangleInfo* out, const Param& param);
    // The object of slot `object` alone (every object for a bad or empty slot).
    uint32_t checkSegmentHitInObject(const JxVector3& p0, const JxVector3& p1, int32_t object, uint8_t mode,
                                     TriangleInfo* out, const Param& param);

    // [SECTION] The static-collision traversal (static_query.cpp, static_query_system.cpp)
    // Every query's walk: the static objects (kind flag 0x4) through the broad phase of the
    // instance (or the work record's object list), then the geometry units (kind flag 0x8 and
    // the filter's geometry-unit byte), then the height fields (cell_cast.h); the OR of the
    // stage callbacks' results.
    static uint32_t traverseAll(const JxGeometry* shape, TraverseWork& work);
    // The walk drivers the query entries hand to their search: the plain walk over every static
    // source; the candidate walk (the work record's candidate buffer, its retest list; the plain
    // walk when that buffer overflowed); the object walk (restricted to the work record's
    // restriction object, the plain walk without one).
    static uint32_t traverseStatic(const JxGeometry* shape, TraverseWork& work) { return traverseAll(shape, work); }
    static uint32_t traverseCandidates(const JxGeometry* shape, TraverseWork& work) { return retestHits(shape, work); }
    static uint32_t traverseInObject(const JxGeometry* shape, TraverseWork& work) { return traverseAll(shape, work); }
    // traverseAll with the box (minimum, maximum) as its query shape.
    static uint32_t findHitsAABB(const JxAABB& box, TraverseWork& work);
    // Tests only the earlier hits of the work record's retest list (traverseAll when the list
    // is missing or overflowed).
    static uint32_t retestHits(const JxGeometry* shape, TraverseWork& work);
    // Tests the work record's previous hit first; when it yields nothing (or there is none),
    // traverseAll.
    static uint32_t retestPreviousHit(const JxGeometry* shape, TraverseWork& work);
    // The geometry units of the instance's registry, each that passes its tree and filters
    // handed to the stage's unitStep.
    static uint32_t traverseGeometryUnits(TraverseWork& work);
    // The current stage's cellQuadTest (work, info); 0 without an owner or a callback.
    static uint32_t callCellQuadTest(TraverseWork& work);
    // The geometry-unit registry (owned; its trees empty until units register).
    SbcObject* getGeometryUnits() const { return mpSbcObject; }
    // The cast itself, on a prepared walk: the shape from start to target, the target moved off
    // the surface on a hit; the class of the hit or 0.
    uint32_t castConvexCore(JxVector3* target, const JxVector3& start, const JxGeometry& shape, TriangleInfo* out,
                            const Param& param, const cResultBuffer* candidates);
    uint32_t castCapsule(JxVector3* target, const JxVector3& start, const JxCapsule& capsule, TriangleInfo* out,
                         const Param& param) {
        return castCapsuleQuery(target, start, capsule, out, param);
    }
    uint32_t castCapsuleWithCandidates(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                       const cResultBuffer* candidates, TriangleInfo* out, const Param& param) {
        return castCapsuleWithCandidatesQuery(target, start, capsule, candidates, out, param);
    }

    // [SECTION] Position adjustment (position_adjust.cpp)
    // Moves the sphere or capsule from start towards target, sliding along what it meets;
    // target receives where it may stand. The result word: bits 0-19 the classes met.
    int32_t adjustSphere(JxVector3* target, const JxVector3& start, const JxSphere& sphere, const Param& param);
    int32_t adjustSphereWithCandidates(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                                       const cResultBuffer* candidates, const Param& param);
    int32_t adjustCapsule(JxVector3* target, const JxVector3& start, const JxCapsule& capsule, const Param& param);
    int32_t adjustCapsuleWithCandidates(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                                        const cResultBuffer* candidates, const Param& param);
    // The solver's set-up for each shape (a sphere's or a capsule's walk), then the solver.
    int32_t adjustSphereCore(JxVector3* target, const JxVector3& start, const JxSphere& sphere,
                             const cResultBuffer* candidates, const Param& param);
    int32_t adjustCapsuleCore(JxVector3* target, const JxVector3& start, const JxCapsule& capsule,
                              const cResultBuffer* candidates, const Param& param);
    int32_t adjustPosition(JxVector3* target, const JxVector3& start, const JxGeometry& shape,
                           const cResultBuffer* candidates, const Param& param);
    // The solver's work record for a sphere or a capsule: the owner, the block's walk filter
    // (`filter`, kept by the caller) and the stages. A block in segment or swept-sphere mode
    // gets a first stage whose callbacks run the shape's own and then the push-out record's
    // segment or sphere tests; the last stage holds the shape's own callbacks. `info` is the
    // walk's cast record with its push-out record.
    void setupAdjustSphereCallbacks(TraverseWork* work, const Param& param, ScrTraverseFilter* filter);
    void setupAdjustCapsuleCallbacks(TraverseWork* work, const Param& param, ScrTraverseFilter* filter);
    // A straight-down landing whose contact normal is straight up while the hit's own surface
    // normal is not: the position moves by the sum of both normals. Only while the record's
    // landing flag is set.
    void fixVerticalLanding(JxVector3* position, const JxVector3& motion, const JxVector3& normal, const SbcInfo& hit,
                            const ScrCollisionInfoAdjustPosition& record) const;
    // Passes the last adjustment on the calling thread's slot ran.
    uint32_t getAdjustPassCount(int32_t threadSlot) const { return mAdjustPasses[clampSlot(threadSlot)]; }
    // Passes an adjustment without a limit of its own may run.
    static constexpr int32_t kAdjustPassCap = 64;

    // [SECTION] Tables the hit records read
    // Static-object slots: count, and the object of a slot (null for a bad or empty slot).
    uint32_t getSbcCount() const;
    Sbc* getSbc(int32_t slot) const;
    // The static data of a slot, null for a bad or empty one.
    rCollision* getSbcObject(int32_t slot) const;
    // Height-field entries: the table holds what answers a hit record's cell questions.
    uint32_t getHeightFieldCount() const { return mHeightFieldCount; }
    HeightFieldCells* getHeightField(int32_t n) const;
    // Puts `cells` at entry n (growing the table to n + 1 entries up to kMaxHeightFields);
    // false for a bad index. The entry is not owned.
    bool setHeightField(int32_t n, HeightFieldCells* cells);
    static constexpr uint32_t kMaxHeightFields = 64;

    // Which move-matrix slots a hit record reads for the calling thread slot.
    uint32_t getCurMatrixSlot(int32_t threadSlot) const { return mCurMatrixSlot[clampSlot(threadSlot)]; }
    uint32_t getOldMatrixSlot(int32_t threadSlot) const { return mOldMatrixSlot[clampSlot(threadSlot)]; }

    // 32-bit references of the pointers compact hit entries carry (0 = null). A pointer gets
    // a reference the first time it is stored and keeps it while the system lives; when the
    // table of kMaxRefs is full a new pointer gets 0 (the entry then names no unit or owner).
    uint32_t refOf(const void* object);
    void* fromRef(uint32_t ref) const;

    // [SECTION] Effect-unit segment, sphere and triangle queries
    // These keep the form the effect units call; a stand-in world answers them while one is in
    // place (tests), else they report nothing.
    struct Segment {
        JxVector3 p0;
        JxVector3 p1;
    };
    struct Sphere {
        JxVector3 offset;  // centre offset from the cast start
        float radius;
    };
    // An oriented box: its unit axes, its centre and its half extents along the axes.
    struct Box {
        JxVector3 axes[3];
        JxVector3 centre;
        JxVector3 half;
    };
    struct TriangleFilter;
    // A gathered triangle: corners A, B, C (x, y, z, 0).
    struct Triangle {
        JxVector3 corners[3];
    };
    static_assert(sizeof(Triangle) == 48);
    class World {
    public:
        virtual ~World() = default;
        virtual uint32_t checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit,
                                         const Param& param) = 0;
        virtual uint32_t castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                                    TriangleInfo* hit, const Param& param) = 0;
        // The static triangles touching the box that pass the filter, at most `capacity`;
        // their count.
        virtual uint32_t collectTriangles(const Box&, Triangle*, uint32_t, const TriangleFilter&) { return 0; }
    };
    // Puts `world` in place (null: none) and answers the one it replaces.
    static World* setWorld(World* world);
    static uint32_t checkSegmentHit(const Segment& segment, uint32_t flags, TriangleInfo* hit, const Param& param);
    static uint32_t castSphere(const JxVector3& start, const JxVector3& motion, const Sphere& sphere,
                               TriangleInfo* hit, const Param& param);
    static uint32_t collectTriangles(const Box& box, Triangle* out, uint32_t capacity, const TriangleFilter& filter);

    // [SECTION] Settings (public fields as the Parts name them)
    uint32_t mDefaultAttribute = 0x3fffffff;
    uint8_t mFlgUseLock = 0;
    float mFloorAngle = 0;
    float mWallAngle = 0;
    float mCeilingAngle = 0;
    float mFloorLimitY = 0;
    float mWallLimitY = 0;
    float mCeilingLimitY = 0;
    uint32_t mFloorAttribute = 0;
    uint32_t mSlopeAttribute = 0x80000000u;
    uint32_t mWallAttribute = 0;
    float mLandFraction = 0.0625f;
    float mLandFractionMoving = 0.001f;
    uint32_t mOldMatrixSlot[kCollisionSlotCount];
    uint32_t mCurMatrixSlot[kCollisionSlotCount];
    float mAdjustSpeedLimit = 15.0f;
    float mAdjustStopMotion2 = 5.0f;
    float mAdjustTurnTolerance = 0.001f;
    float mAdjustFastTurnTolerance = 1e-5f;
    float mLongSegmentLength2 = 9000000.0f;
    JxVector3 mOrigin = {0, 0, 0, 0};

    // The slot array with its broad phase (owned).
    cSbcArrayBP* mpSbcArray = nullptr;
    // The geometry-unit registry (owned).
    SbcObject* mpSbcObject = nullptr;
    cSbcSkinMesh* mpSkinMesh = nullptr;  // the skinned-mesh registry (owned)
    // The collider (owned) and whether the step advances it.
    Collider* mpCollider = nullptr;
    uint8_t mFlgUpdateCollider = 1;

private:
    template <class T>
    struct ReserveQueue {
        // One array per thread slot; only its own thread appends, the step empties them.
        std::vector<T> lists[kCollisionSlotCount];
        void append(int32_t slot, const T& record) {
            std::vector<T>& list = lists[slot];
            if (list.size() == list.capacity()) list.reserve(list.size() + 1);
            list.push_back(record);
        }
        void clear(bool freeStorage) {
            for (auto& list : lists) {
                list.clear();
                if (freeStorage) list.shrink_to_fit();
            }
        }
    };
    enum : uint32_t { kQueuePartMove, kQueuePartReset, kQueueRegist, kQueueRelease, kQueueWholeMove, kQueueWholeReset };
    static int32_t callerSlot() { return clampSlot(getCollisionThreadSlot()); }
    void releaseAll();

    cResultPool* mpResultPool = nullptr;
    ReserveQueue<cSbcMoveReserveInfo>* mpPartMoves = nullptr;
    ReserveQueue<cSbcMoveResetReserveInfo>* mpPartResets = nullptr;
    ReserveQueue<cSbcRegistReserveInfo>* mpRegists = nullptr;
    ReserveQueue<uint32_t>* mpReleases = nullptr;
    ReserveQueue<cSbcMoveReserveInfoAll>* mpWholeMoves = nullptr;
    ReserveQueue<cSbcMoveResetReserveInfoAll>* mpWholeResets = nullptr;
    std::atomic<int32_t> mPending[6] = {};
    std::vector<JxMatrix44> mShiftScratch;
    uint32_t mAdjustPasses[kCollisionSlotCount] = {};
    friend class sCollisionAdjust;

    static int32_t clampSlot(int32_t s) { return s >= 0 && s < kCollisionSlotCount ? s : kCollisionSlotOther; }

    static std::atomic<sCollision*> spInstance;

    HeightFieldCells* mpHeightFields[kMaxHeightFields] = {};
    uint32_t mHeightFieldCount = 0;

    static constexpr uint32_t kMaxRefs = 4096;
    os::Mutex mRefLock;
    std::atomic<const void*> mRefs[kMaxRefs] = {};
    std::atomic<uint32_t> mRefCount{0};
};
