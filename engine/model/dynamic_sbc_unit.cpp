/*
 * Skins a triangle mesh with its owner model's joint matrices and keeps bounding trees over the
 * result for collision queries. setOwner obtains the static data and calls build, which allocates
 * the buffers, fills the fields the collision layer reads and asks for registration. update then
 * works in a fixed order: joint matrices, skinned vertices, triangle boxes with their trees, and
 * last the box around the mesh, each step reading what the one before it wrote. The work runs
 * directly or as main system jobs over separate vertex ranges and sub-parts. Teardown frees the
 * build before the static data, because the build keeps pointers into it.
 */
#include "engine/model/dynamic_sbc_unit.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/collision/system/collision_system.h"
#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/framework/resource_system.h"
#include "engine/model/model_resource.h"
#include "engine/model/model_unit.h"

JX_DEFINE_CLASS(uDynamicSbc, cUnit, 0);

namespace {

constexpr float kDsbcFloatMax = 3.4028235e38f;

// Inverted on purpose, min above max, so the first merge takes over the other box whole: merging a
// point at x = 2 gives min.x = max.x = 2.
JxAABB dsbcEmptyBox() {
    return JxAABB{{kDsbcFloatMax, kDsbcFloatMax, kDsbcFloatMax, 0.0f}, {-kDsbcFloatMax, -kDsbcFloatMax, -kDsbcFloatMax, 0.0f}};
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spread into
// the merged box.
void dsbcMerge(JxAABB& into, const JxAABB& b) {
    into.min = JxVector3{std::fmin(into.min.x, b.min.x), std::fmin(into.min.y, b.min.y), std::fmin(into.min.z, b.min.z), 0};
    into.max = JxVector3{std::fmax(into.max.x, b.max.x), std::fmax(into.max.y, b.max.y), std::fmax(into.max.z, b.max.z), 0};
}

// GLOBAL-allocator blocks (16-byte aligned); a size past 32 bits is asked as 0xffffffff so the
// allocator refuses it.
void* dsbcAllocate(uint64_t bytes) {
    // Zero bytes become 16, so an empty vertex or part list asks for a real block and is not taken
    // for a failed allocation in build.
    return jxAllocateFor(uDynamicSbc::DTI, size_t(bytes > UINT32_MAX ? 0xffffffffu : (bytes ? bytes : 16)));
}

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing the
// second time.
template <class T>
void dsbcRelease(T*& p) {
    if (p) jxFreeFor(uDynamicSbc::DTI, p);
    p = nullptr;
}

// The void pointer must be the address of the uDynamicSbc itself: a cast from void* makes no
// adjustment for a second base class.
void dsbcSkinJob(void* object, uintptr_t range) { static_cast<uDynamicSbc*>(object)->skinVertexRange(uint32_t(range)); }
void dsbcRefitJob(void* object, uintptr_t code) { static_cast<uDynamicSbc*>(object)->refitSubPart(uint32_t(code)); }

// [SECTION] Property accessors
uint32_t dsbcGetType(void* o) { return static_cast<uDynamicSbc*>(o)->getSbcType(); }
void dsbcSetType(void* o, uint32_t v) { static_cast<uDynamicSbc*>(o)->setSbcType(v); }
uint32_t dsbcGetGroup(void* o) { return static_cast<uDynamicSbc*>(o)->getSbcGroup(); }
void dsbcSetGroup(void* o, uint32_t v) { static_cast<uDynamicSbc*>(o)->setSbcGroup(v); }
JxObject* dsbcGetOwner(void* o) { return reinterpret_cast<JxObject*>(static_cast<uDynamicSbc*>(o)->getOwner()); }
void dsbcSetOwner(void* o, JxObject* v) {
    // Only a model can own the mesh; anything else detaches it.
    uModel* model = v && v->getDTI()->isKindOf(&uModel::DTI) ? static_cast<uModel*>(v) : nullptr;
    // With no data given, setOwner looks the resource up by the model's path.
    static_cast<uDynamicSbc*>(o)->setOwner(model, nullptr);
}
cResource* dsbcGetData(void* o) { return static_cast<uDynamicSbc*>(o)->getStaticData(); }
void dsbcSetData(void* o, cResource* v) {
    rDynamicSbc* data = v && v->getDTI()->isKindOf(&rDynamicSbc::DTI) ? static_cast<rDynamicSbc*>(v) : nullptr;
    static_cast<uDynamicSbc*>(o)->setStaticData(data);
}

}  // namespace

uDynamicSbc::uDynamicSbc() {
    // Every part counts as active until the first move with an owner copies that model's display
    // flags over these.
    for (bool& b : mFlgPartsActive) b = true;
    mBox = dsbcEmptyBox();
}

uDynamicSbc::~uDynamicSbc() { releaseAll(); }

void uDynamicSbc::registerProperties(JxPropertyList* list) {
    if (!list) return;
    cUnit::registerProperties(list);
    list->addAccessor(this, "mSbcType", kJxPropU32, dsbcGetType, dsbcSetType, 0x80);
    list->addAccessor(this, "mSbcGroup", kJxPropU32, dsbcGetGroup, dsbcSetGroup, 0x80);
    list->addAccessor(this, "mpOwner", kJxPropClassRef, dsbcGetOwner, dsbcSetOwner, 0x80);
    JxProperty data;
    data.initCustomAccessor(this, "mpStaticData", "resource", jxPropertyFn(dsbcGetData), jxPropertyFn(dsbcSetData),
                            0x80, nullptr, nullptr);
    list->addProperty(data);
    list->addVariable(this, "mFlgMultiThread", kJxPropBool, &mFlgMultiThread, 0);
    list->addMarker("PartsActive", kJxPropGroup, 0x6);
    list->addVariable(this, "mFlgPartsActive", kJxPropBool, mFlgPartsActive, 0x20, 256);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}

// [SECTION] Owner and static data

void uDynamicSbc::setOwner(uModel* owner, rDynamicSbc* data) {
    // The buffers are sized for the old static data, so they go before the owner or data changes.
    // Calling this again with the same owner therefore rebuilds everything.
    if (mpParts || mpSkinned) releaseBuild();
    mpOwner = owner;
    if (!owner) return;
    if (data) {
        setStaticData(data);
    } else {
        if (!owner->getModel()) return;
        loadStaticDataFromOwner();
    }
    if (!mpStaticData) {
        mpOwner = nullptr;
        return;
    }
    build();
}

void uDynamicSbc::loadStaticDataFromOwner() {
    sResource* resources = sResource::getInstance();
    if (!resources || !mpOwner || !mpOwner->getModel()) return;
    cResource* r = resources->getResource(&rDynamicSbc::DTI, mpOwner->getModel()->getPath(), 1);
    if (!r) return;
    // setStaticData must take its own reference before the one from the lookup is released below,
    // or the resource could go in between.
    if (r->getDTI()->isKindOf(&rDynamicSbc::DTI)) setStaticData(static_cast<rDynamicSbc*>(r));
    r->release();
}

// Replaces the static data and the per-bone matrices sized by it. mHoldsReference records whether
// addRef took a reference, so release is called only to balance one that was taken.
void uDynamicSbc::setStaticData(rDynamicSbc* data) {
    if (data == mpStaticData) return;
    if (mpStaticData && mHoldsReference) mpStaticData->release();
    mpStaticData = nullptr;
    mHoldsReference = false;
    dsbcRelease(mpJointSkin);
    if (!data) return;
    mpStaticData = data;
    mpJointSkin = static_cast<float*>(dsbcAllocate(uint64_t(data->getBoneCount()) * 48));
    // 48 bytes are the twelve floats of one bone. Bones that computeJointMatrices never matches to
    // an owner joint keep these zeros and add nothing to a vertex.
    if (mpJointSkin) std::memset(mpJointSkin, 0, size_t(data->getBoneCount()) * 48);
    mHoldsReference = data->addRef();
}

// [SECTION] Build

void uDynamicSbc::build() {
    // Needs static data set and no earlier build held; setOwner sees to both.
    const rDynamicSbc& d = *mpStaticData;
    const uint32_t n = d.getVertexCount();
    mpSkinned = static_cast<JxVector4*>(dsbcAllocate(uint64_t(n) * 16));
    if (mpSkinned) std::memset(mpSkinned, 0, size_t(n) * 16);
    // The last quarter takes the remainder: 10 vertices give 0-2, 2-4, 4-6 and 6-10. With fewer
    // than four vertices the first three ranges are empty.
    const uint32_t q = n / 4;
    mRanges[0] = {0, q};
    mRanges[1] = {q, 2 * q};
    mRanges[2] = {2 * q, 3 * q};
    mRanges[3] = {3 * q, n};
    mRanges[4] = {0, n};
    const uint32_t p = d.getPartCount();
    mpParts = static_cast<cPartInfo*>(dsbcAllocate(uint64_t(p) * sizeof(cPartInfo)));
    mpFirstTable = static_cast<uint32_t*>(dsbcAllocate(uint64_t(p) * 16));
    mpListTable = static_cast<const uint32_t**>(dsbcAllocate(uint64_t(p) * sizeof(void*)));
    // mPartCount is still 0 here, so releaseBuild frees the blocks without walking part records
    // that have not been constructed yet.
    if (!mpSkinned || !mpParts || !mpFirstTable || !mpListTable) {
        releaseBuild();
        return;
    }
    for (uint32_t i = 0; i < p; ++i) {
        // The block is raw memory. Constructing the record nulls the tree and box pointers of all
        // four slots, which releaseBuild visits whatever subCount says.
        new (&mpParts[i]) cPartInfo();
        const rDynamicSbc::Part& part = d.getParts()[i];
        cPartInfo& info = mpParts[i];
        info.number = part.number;
        // Points into the resource's own list, so the static data has to outlive the build.
        mpListTable[i] = part.triangles;
        const uint32_t t = part.count;
        info.subCount = t > kSplitTriangles ? 4 : 1;
        // 1003 triangles give f = 250, with firsts 0, 250, 500, 750 and counts 250, 250, 250, 253;
        // exactly 1000 stay in one piece.
        const uint32_t f = info.subCount == 4 ? t / 4 : t;
        for (uint32_t s = 0; s < info.subCount; ++s) {
            cSubPart& sub = info.sub[s];
            sub.partIndex = i;
            sub.first = s * f;
            sub.count = s + 1 == info.subCount ? t - s * f : f;
            sub.boxes = static_cast<JxAABB*>(dsbcAllocate(uint64_t(sub.count) * 32));
            sub.tree = new cBVHCollision();
            // Item numbers of the in-memory trees are 16-bit: a larger sub-part stays empty.
            if (sub.tree && sub.count <= 0xffff) sub.tree->setItemCount(sub.count, true, 1);
        }
        // One row per sub-part, each p entries long: with 3 parts, sub-part 2 of part 1 is at 2 *
        // 3 + 1 = 7. Unused slots hold 0.
        for (uint32_t s = 0; s < 4; ++s) mpFirstTable[s * p + i] = s < info.subCount ? info.sub[s].first : 0;
    }
    mPartCount = p;
    mpFirstTriangle = mpFirstTable;
    mPrimitiveCount = p;
    mppTriangleLists = mpListTable;
    mpMeshTriangles = reinterpret_cast<const uint16_t*>(d.getTriangles());
    mpSkinnedVertices = mpSkinned;
    mpAttributeRecords = reinterpret_cast<const uint8_t*>(d.getAttributes());
    mAttributeRecordCount = d.getAttributeCount();
    // Registration comes last, when every field the collision layer reads is filled. It stays null
    // without a collision system or when the registry refuses the unit; update can still be called
    // directly.
    if (sCollision* system = sCollision::getInstance()) mpRegistration = system->reserveRegisterSkinMesh(this);
}

void uDynamicSbc::releaseBuild() {
    // The removal is only reserved here and carried out in a later collision step. Until then the
    // null mpSkinned makes update return at once and the part count reads 0.
    if (mpRegistration) {
        if (sCollision* system = sCollision::getInstance()) system->reserveUnregisterSkinMesh(mpRegistration);
        mpRegistration = nullptr;
    }
    dsbcRelease(mpSkinned);
    if (mpParts) {
        for (uint32_t i = 0; i < mPartCount; ++i)
            for (cSubPart& s : mpParts[i].sub) {
                delete s.tree;
                s.tree = nullptr;
                dsbcRelease(s.boxes);
            }
        dsbcRelease(mpParts);
    }
    dsbcRelease(mpFirstTable);
    dsbcRelease(mpListTable);
    // Cleared only after the loop above, which needs the count to find the trees and boxes.
    mPartCount = 0;
    mpFirstTriangle = nullptr;
    mPrimitiveCount = 0;
    mppTriangleLists = nullptr;
    mpMeshTriangles = nullptr;
    mpSkinnedVertices = nullptr;
    mpAttributeRecords = nullptr;
    mUpdated = false;
    mBox = dsbcEmptyBox();
}

void uDynamicSbc::releaseAll() {
    releaseBuild();
    setStaticData(nullptr);
}

// [SECTION] Per-frame work

void uDynamicSbc::move() {
    if (mpOwner) {
        for (uint32_t k = 0; k < 256; ++k) mFlgPartsActive[k] = mpOwner->getPartsDisp(k);
        // The pointer to a dying model is dropped along with the build and the static data. The
        // unit's own state does not change, and a new setOwner call is needed to use it again.
        if (mpOwner->getState() >= kStateDying) {
            mpOwner = nullptr;
            releaseAll();
        }
    }
}

// The offset is not applied to the stored vertices; everything is computed afresh from the joint
// matrices the owner holds at the time of the call.
void uDynamicSbc::shiftOrigin(const JxVector3&, uint32_t) { update(true, true, true, true); }

void uDynamicSbc::kill() {
    const uint32_t state = getState();
    // A fixed unit keeps its state, but its build and static data are released all the same.
    if ((state == kStateBorn || state == kStateActive) && !getFixFlag()) setState(kStateDying);
    releaseAll();
}

void uDynamicSbc::skinUpdate(bool skin, bool refit, bool bounds, bool runNow, bool multiThread) {
    // The flag is stored, so later direct calls to update, such as the one in shiftOrigin, use the
    // same mode.
    mFlgMultiThread = multiThread;
    update(skin, refit, bounds, runNow);
}

bool uDynamicSbc::isQueryPartActive(uint32_t part) const {
    // Two numberings meet here: part is the index in the list, while the flags go by the part's
    // own number. A number of 256 or more is never active.
    return part < mPartCount && mpParts[part].number < 256 && mFlgPartsActive[mpParts[part].number];
}

const cBVHCollision* uDynamicSbc::getQuerySubTree(uint32_t part, uint32_t sub) const {
    if (part >= mPartCount || sub >= mpParts[part].subCount) return nullptr;
    return mpParts[part].sub[sub].tree;
}

// An owner with its model, updated at least once, and the unit active with its move flag.
bool uDynamicSbc::isReadyForQuery() const {
    return mpOwner && mpOwner->getModel() && mUpdated && mpSkinned && isMoving();
}

// With jobs, runNow makes each stage finish before the next starts. Without it the jobs stay
// queued, so a caller must run them between separate skin, refit and bounds calls.
void uDynamicSbc::update(bool skin, bool refit, bool bounds, bool runNow) {
    if (!mpOwner || !mpStaticData || !mpSkinned) return;
    mUpdated = true;
    sMain* main = sMain::getInstance();
    const bool jobs = mFlgMultiThread && main;
    if (skin) {
        if (jobs) {
            queueSkinJobs(runNow);
        } else {
            computeJointMatrices();
            skinVertexRange(4);
        }
    }
    if (refit) {
        for (uint32_t i = 0; i < mPartCount; ++i) {
            if (!isQueryPartActive(i)) continue;
            for (uint32_t s = 0; s < mpParts[i].subCount; ++s) {
                // Part 5, sub-part 2 becomes 0x20005; refitSubPart takes it apart again.
                const uint32_t code = i | (s << 16);
                if (jobs)
                    main->addJobWithArgument(this, dsbcRefitJob, code);
                else
                    refitSubPart(code);
            }
        }
        if (jobs && runNow && main->getJobCount()) main->runJobs(2);
    }
    if (bounds) {
        mBox = dsbcEmptyBox();
        for (uint32_t i = 0; i < mPartCount; ++i) {
            if (!isQueryPartActive(i)) continue;
            for (uint32_t s = 0; s < mpParts[i].subCount; ++s) {
                const cBVHCollision* tree = mpParts[i].sub[s].tree;
                // Trees without items, such as those of sub-parts too large for 16-bit item
                // numbers, have no box to add. With no active part the result stays inverted.
                if (tree && tree->getItemCount()) dsbcMerge(mBox, tree->getHeader().root);
            }
        }
    }
}

void uDynamicSbc::queueSkinJobs(bool runNow) {
    // Done on the calling thread before any job is queued, because all four jobs read these
    // matrices. The jobs themselves write separate vertex ranges.
    computeJointMatrices();
    sMain* main = sMain::getInstance();
    if (!main) {
        for (uint32_t r = 0; r < 4; ++r) skinVertexRange(r);
        return;
    }
    for (uint32_t r = 0; r < 4; ++r) main->addJobWithArgument(this, dsbcSkinJob, r);
    if (runNow) main->runJobs(2);
}

void uDynamicSbc::computeJointMatrices() {
    if (!mpOwner || !mpStaticData || !mpJointSkin) return;
    const rDynamicSbc& d = *mpStaticData;
    const uint8_t* ownerTable = mpOwner->getJointNoTable();
    if (!ownerTable) return;
    for (uint32_t k = 0; k < 256; ++k) {
        const uint8_t a = ownerTable[k];
        const uint8_t c = d.getJointMap()[k];
        // k is a joint number, which each table turns into its own index, 255 meaning none. A
        // skipped bone keeps its previous matrix; if two numbers name one bone, the later one
        // wins.
        if (a == 255 || c == 255 || a >= mpOwner->getJointNum() || c >= d.getBoneCount()) continue;
        const JxMatrix44& b = d.getBones()[c].bind;
        const JxMatrix44& w = mpOwner->getJoint(a).mWorldMat;
        float* out = mpJointSkin + size_t{c} * 12;
        // P = B x W; the skin rows are P's columns, so (x, y, z, w) x P is three dot products.
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 4; ++row) {
                float sum = 0.0f;
                for (int k2 = 0; k2 < 4; ++k2) sum += b.m[row][k2] * w.m[k2][col];
                // With an identity bind and a world matrix that moves by 100 along x, the first
                // row becomes 1, 0, 0, 100. The fourth column of P is not stored.
                out[col * 4 + row] = sum;
            }
    }
}

void uDynamicSbc::skinVertexRange(uint32_t range) {
    if (!mpStaticData || !mpSkinned || !mpJointSkin) return;
    const rDynamicSbc& d = *mpStaticData;
    const Range r = mRanges[range < 5 ? range : 4];
    for (uint32_t v = r.first; v < r.end; ++v) {
        const uint8_t* j = d.getBoneIndices()[v].bone;
        const JxVector4& wt = d.getWeights()[v];
        const float weights[4] = {wt.x, wt.y, wt.z, wt.w};
        float m[12];
        const float* first = mpJointSkin + size_t{j[0]} * 12;
        // The first influence is taken even at weight zero, which also initialises m. Weights are
        // used as they are, without being normalised.
        for (int e = 0; e < 12; ++e) m[e] = weights[0] * first[e];
        // A zero weight ends the sum: later weights are not looked at.
        for (int k = 1; k < 4 && weights[k] != 0.0f; ++k) {
            const float* add = mpJointSkin + size_t{j[k]} * 12;
            for (int e = 0; e < 12; ++e) m[e] += weights[k] * add[e];
        }
        const JxVector4& p = d.getPositions()[v];
        // The position's w scales the translation, so it must be 1 for the joints' movement to
        // apply in full. The result's w is always 0.
        mpSkinned[v] = JxVector4{m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3] * p.w,
                                 m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7] * p.w,
                                 m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11] * p.w, 0.0f};
    }
}

// Writes only its own sub-part's boxes and tree, so different codes can run at the same time,
// provided the skinning has finished.
void uDynamicSbc::refitSubPart(uint32_t code) {
    const uint32_t i = code & 0xffff, s = code >> 16;
    if (i >= mPartCount || s >= mpParts[i].subCount) return;
    cSubPart& sub = mpParts[i].sub[s];
    if (!sub.tree || !sub.boxes || sub.count > 0xffff) return;
    const rDynamicSbc::Part& part = mpStaticData->getParts()[i];
    JxAABB total = dsbcEmptyBox();
    for (uint32_t k = 0; k < sub.count; ++k) {
        // Box k belongs to entry first + k of the part's list, and that entry is the index into
        // the resource's triangles.
        const rDynamicSbc::Triangle& t = mpStaticData->getTriangles()[part.triangles[sub.first + k]];
        JxAABB box = dsbcEmptyBox();
        for (uint16_t v : t.vertex) {
            const JxVector4& p = mpSkinned[v];
            dsbcMerge(box, JxAABB{{p.x, p.y, p.z, 0}, {p.x, p.y, p.z, 0}});
        }
        // The slack gives flat triangles thickness: one lying wholly at y = 2 gets a box from 1 to
        // 3.
        box.min = JxVector3{box.min.x - 1.0f, box.min.y - 1.0f, box.min.z - 1.0f, 0.0f};
        box.max = JxVector3{box.max.x + 1.0f, box.max.y + 1.0f, box.max.z + 1.0f, 0.0f};
        sub.boxes[k] = box;
        dsbcMerge(total, box);
    }
    sub.tree->build(total, sub.boxes, 0);
}
