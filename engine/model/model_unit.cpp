// The model unit: construction, binding a resource, the move order, the joint-matrix query,
// the origin shift, the bounds from the joints, the skinning matrices and the properties.
#include "engine/model/model_unit.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/model/model_properties.h"
#include "engine/render/scene_system.h"
#include "engine/render/texture.h"

JX_DEFINE_CLASS(uModel, uBaseModel, 0);

namespace {

// A joint-number table in which no number has a joint. Units without a model point at this one
// shared, constant table, so lookups need no null test.
struct ModelNoJointTable {
    uint8_t bytes[256];
    ModelNoJointTable() { std::memset(bytes, rModel::kNoJoint, sizeof(bytes)); }
};
const ModelNoJointTable gModelNoJointTable;

uModel& modelOf(void* o) { return *static_cast<uModel*>(o); }

// Memory comes from the allocator registered for the class record, aligned to 16 bytes. The result
// is null when there is no allocator, so callers must check it. Blocks go back through modelFree
// with the same record.
void* modelAllocate(const JxDTI& record, size_t bytes) {
    JxAllocator* a = getDTIAllocator(&record);
    return a ? a->allocate(bytes, 16) : nullptr;
}

void modelFree(const JxDTI& record, void* block) {
    // Null is accepted, so the clean-up paths can free members that were not allocated.
    if (!block) return;
    if (JxAllocator* a = getDTIAllocator(&record)) a->free(block);
}

// Length over all four components; in rows 0 to 2 of an affine matrix the fourth is 0 and adds
// nothing.
float modelRowLength(const float* r) { return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]); }

}  // namespace

uModel::uModel() : mpJointNoTable(gModelNoJointTable.bytes) {
    mDrawMode = 0x1827;
    mpOwner = this;
}

uModel::~uModel() {
    releaseVertexUpdateTargets();
    for (nDraw::Texture*& t : mpJointValueTexture) {
        if (t) t->release();
        t = nullptr;
    }
    // Runs while the slots and the blend count are still intact, because it walks them to free the
    // track sets.
    freeSkeleton();
    for (cResource*& list : mpMotionList) {
        if (list) list->release();
        list = nullptr;
    }
    // The cursors and mirror frames are not part of freeSkeleton: they outlive a change of model
    // and are freed here.
    modelFree(DTI, mpKeyFrameCursor);
    mpKeyFrameCursor = nullptr;
    modelFree(DTI, mpMirrorFrames);
    mpMirrorFrames = nullptr;
}

// Drops what is sized by the joint count and returns the unit to the state without joints.
// setModelResource relies on mpJoint being null afterwards to know it must allocate. Calling it
// twice does no harm, since each pointer is cleared once freed.
void uModel::freeSkeleton() {
    if (mJointSlot != kNoBlock) {
        // If the scene system no longer exists, the slot number is just forgotten.
        if (sScene* scene = sScene::getInstance()) scene->freeLightingSlots(mJointSlot);
        mJointSlot = kNoBlock;
    }
    for (uint32_t i = 0; i < mBlendNum && i < kSlotCount; ++i) {
        modelFree(DTI, mMotion[i].mpJointTrackSet);
        mMotion[i].mpJointTrackSet = nullptr;
    }
    if (mpJoint) {
        // The joints were built with placement new in a raw block, so their destructors have to be
        // called by hand before the block is freed. mJointCount must still hold the old count
        // here.
        for (uint32_t i = 0; i < mJointCount; ++i) mpJoint[i].~Joint();
        modelFree(Joint::DTI, mpJoint);
        mpJoint = nullptr;
    }
    modelFree(DTI, mpJointOrder);
    mpJointOrder = nullptr;
    mJointCount = 0;
    // uploadSkinMatrices counts this down by one for each successful upload, so it reaches zero
    // after two.
    mRefreshCount = 2;
    modelFree(DTI, mpInterpolationPose);
    mpInterpolationPose = nullptr;
    mpMirrorFramesModel = nullptr;
    mMirrorFrameCount = 0;
}

// Resets the joints to the bind pose of the given model. It needs mJointCount constructed joints,
// because each one is destroyed before it is rebuilt.
void uModel::fillJoints(const rModel& model) {
    const uint32_t n = mJointCount;
    for (uint32_t j = 0; j < n; ++j) {
        // Rebuilding the object, instead of assigning fields, also puts the members not listed
        // below back to their defaults.
        mpJoint[j].~Joint();
        Joint* joint = new (&mpJoint[j]) Joint();
        const rModel::JointInfo& info = model.getJointInfo(j);
        joint->mNo = info.mNo;
        joint->mParent = info.mParent;
        joint->mSymmetry = info.mSymmetry;
        joint->mType = 0;
        joint->mAttr = 0;
        joint->mOffset = {info.mOffset[0], info.mOffset[1], info.mOffset[2], 0.0f};
        joint->mLength = info.mLength;
        // Holds the local bind matrix for now: the rotation on the next line is taken from it, and
        // the joint world pass replaces it later.
        joint->mWorldMat = model.getLocalBindMatrix(j);
        joint->mQuat = coord_math::matrixQuaternion(joint->mWorldMat);
        joint->mTrans = joint->mOffset;
        joint->mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        joint->mDepth = 0;
        joint->mpModel = this;
    }
    // A second loop, because counting children needs the parents of all joints in place. The count
    // fits a byte, as there are at most 255 joints.
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t children = 0;
        for (uint32_t k = 0; k < n; ++k) children += mpJoint[k].mParent == j ? 1 : 0;
        mpJoint[j].mChildNum = uint8_t(children);
    }
    // Comes last, after the parent links it can depend on have been filled in.
    initJointOrder();
}

// Binds a model, or unbinds with null. The joint storage is kept when the joint count stays the
// same, and the current pose too when the joint records are identical; otherwise the joints are
// rebuilt from the bind pose. If the joints cannot be allocated, the unit ends up without a model.
void uModel::setModelResource(rModel* model) {
    if (model == mpModel) return;
    // The cursors are allocated once and kept for later models. On failure the function returns
    // before anything has changed, with the old model still bound.
    if (KeyFrameNum != 0 && !mpKeyFrameCursor) {
        const size_t count = size_t(KeyFrameNum) * mBlendNum;
        auto* block = static_cast<ScalarTrackCursor*>(modelAllocate(DTI, count * sizeof(ScalarTrackCursor)));
        if (!block) return;
        std::memset(static_cast<void*>(block), 0, count * sizeof(ScalarTrackCursor));
        mpKeyFrameCursor = block;
        for (uint32_t i = 0; i < mBlendNum && i < kSlotCount; ++i) {
            // Each slot gets its own run of the shared block: with KeyFrameNum 4, slot 2 starts at
            // entry 8.
            mMotion[i].mpKeyFrameCursor = block + i * KeyFrameNum;
            mMotion[i].mKeyFrameCursorNum = KeyFrameNum;
        }
    }
    mModelStatus = 0;
    mpMirrorFramesModel = nullptr;
    bool changed = true;
    // The count is cut to 8 bits here as it is below, so it compares with what mJointCount stores.
    if (model && (model->getJointNum() & 0xff) == mJointCount) {
        // mpModel is still the old model at this point, so this compares old and new joint records
        // byte by byte. It has to happen before the base class call replaces mpModel.
        if (mpModel && mJointCount > 0 &&
            std::memcmp(&mpModel->getJointInfo(0), &model->getJointInfo(0), sizeof(rModel::JointInfo) * mJointCount) ==
                0) {
            changed = false;
        }
    } else {
        // Reached for null and for a different joint count; in both cases the old arrays do not
        // fit.
        freeSkeleton();
    }
    uBaseModel::setModelResource(model);
    if (!mpModel) {
        // The previous table belonged to the old resource, so the pointer must not be left on it.
        mpJointNoTable = gModelNoJointTable.bytes;
        createVertexUpdateTargets();
        return;
    }
    mpJointNoTable = mpModel->mJointNoTable;
    const uint32_t n = mpModel->getJointNum() & 0xff;
    // mpJoint is null on a first bind and after freeSkeleton; a model with the same joint count
    // reuses the existing arrays.
    if (!mpJoint && n > 0) {
        mpJoint = static_cast<Joint*>(modelAllocate(Joint::DTI, sizeof(Joint) * size_t(n)));
        mpJointOrder = static_cast<uint8_t*>(modelAllocate(DTI, n));
        // Either allocation failing undoes both. mJointCount is still 0 here, so no loop over
        // joints runs afterwards.
        if (!mpJoint || !mpJointOrder) {
            modelFree(Joint::DTI, mpJoint);
            modelFree(DTI, mpJointOrder);
            mpJoint = nullptr;
            mpJointOrder = nullptr;
            // The qualified call unbinds the model in the base class without entering this
            // override again.
            uBaseModel::setModelResource(nullptr);
            mpJointNoTable = gModelNoJointTable.bytes;
            return;
        }
        // fillJoints destroys each joint before rebuilding it, so there must be live objects in
        // the raw block first.
        for (uint32_t j = 0; j < n; ++j) new (&mpJoint[j]) Joint();
        mJointCount = n;
        for (uint32_t i = 0; i < mBlendNum && i < kSlotCount; ++i) {
            auto* sets = static_cast<Motion::JointTrackSet*>(modelAllocate(DTI, sizeof(Motion::JointTrackSet) * n));
            // A failed allocation is tolerated: the slot keeps a null track set and the binding
            // carries on.
            if (sets) {
                for (uint32_t j = 0; j < n; ++j) new (&sets[j]) Motion::JointTrackSet();
            }
            mMotion[i].mpJointTrackSet = sets;
            mMotion[i].mState |= Motion::kStateChanged;
        }
        mpInterpolationPose = static_cast<InterpolationPose*>(modelAllocate(DTI, sizeof(InterpolationPose) * n));
        if (mpInterpolationPose) {
            std::memset(static_cast<void*>(mpInterpolationPose), 0, sizeof(InterpolationPose) * n);
            // The block was zeroed, but 0 is a valid slot index, so the source slot is set to -1
            // explicitly.
            for (uint32_t j = 0; j < n; ++j) mpInterpolationPose[j].mSourceSlot = -1;
        }
        // With bit 1 of the view word set no lighting slots are requested. mJointSlot then stays
        // kNoBlock and uploadSkinMatrices reports false, as it does when there is no scene.
        if (!(getViewWord() & 0x2u)) {
            sScene* scene = sScene::getInstance();
            mJointSlot = scene ? scene->allocLightingSlots(n) : kNoBlock;
        }
    }
    // Skipped when the joint records match, which lets the unit keep its present pose across the
    // change of resource.
    if (changed) fillJoints(*mpModel);
    createVertexUpdateTargets();
}

// The order matters: the matrices come after the motion update, and the world matrix comes last.
// Callers such as uModelPlaneClip::move count on mWorldMatrix being current when this returns.
void uModel::move() {
    updateViewDraw();
    updateJointValueTexture();
    updateMotion();
    updateLocalMatrix();
    updateWorldMatrix();
}

// Takes a joint number, not an index; the table translates it. Negative numbers and numbers
// without a joint fall back to the unit's own world matrix, so the reference is valid in each
// case. It refers into the joint array and must not be kept across a change of model.
const JxMatrix44& uModel::getJointMatrix(int32_t jointNo) {
    if (jointNo < 0) return mWorldMatrix;
    // The mask keeps the lookup inside 256 entries, so number 300 reads entry 44.
    const uint8_t index = mpJointNoTable[uint32_t(jointNo) & 0xff];
    return index < mJointCount ? mpJoint[index].mWorldMat : mWorldMatrix;
}

// The joint matrices are in world space and stored separately from the unit's, so their
// translation rows need the same shift. Rotation and scale are unaffected.
void uModel::shiftOrigin(const JxVector3& offset, uint32_t word) {
    uBaseModel::shiftOrigin(offset, word);
    for (uint32_t i = 0; i < mJointCount; ++i) {
        float* t = mpJoint[i].mWorldMat.m[3];
        t[0] += offset.x;
        t[1] += offset.y;
        t[2] += offset.z;
    }
}

// Works in two passes: first a box around the joint spheres, then, from the centre of that box,
// the radius that reaches the far side of each joint sphere. It reads the joint world matrices, so
// the world pass must have run before.
void uModel::updateBoundsFromJoints() {
    if (!mpModel) return;
    if (mJointCount == 0) {
        updateBounds();
        return;
    }
    // With joint scale on, radii grow with the matrices and the scalar loops further down are
    // used; the vector path assumes they do not.
    const bool scaled = (mRenderWord & kRenderJointScale) != 0;
    // Four entries, so that the lanes below load them whole; the fourth is never read back.
    float lo[4] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float hi[4] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    auto extend = [&](const float* p, float r) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c] - r);
            hi[c] = std::max(hi[c], p[c] + r);
        }
    };
    if (!scaled) {
        // Unscaled: the three axes side by side (lane c the scalar min/max of component c, in
        // the same order), then the sphere radius four joints at a time (the largest of the
        // same values; max takes them in any order alike, a NaN passed over either way).
        __m128 vlo = _mm_loadu_ps(lo), vhi = _mm_loadu_ps(hi);
        for (uint32_t i = 0; i < mJointCount; ++i) {
            const Joint& joint = mpJoint[i];
            const __m128 r = _mm_set1_ps(mpModel->getJointInfo(i).mLength);
            const __m128 p = _mm_loadu_ps(joint.mWorldMat.m[3]);
            // _mm_min_ps yields its second operand when either one is NaN. The running value must
            // therefore stay second, here and in the max calls, or one bad joint would wipe out
            // the result.
            vlo = _mm_min_ps(_mm_sub_ps(p, r), vlo);
            vhi = _mm_max_ps(_mm_add_ps(p, r), vhi);
            // The child's radius is applied around the parent's position too, which covers the
            // bone between them. A joint at y 2 with radius 0.5 and its parent at y 0 span -0.5 to
            // 2.5.
            if (joint.mParent != rModel::kNoJoint && joint.mParent < mJointCount) {
                const __m128 q = _mm_loadu_ps(mpJoint[joint.mParent].mWorldMat.m[3]);
                vlo = _mm_min_ps(_mm_sub_ps(q, r), vlo);
                vhi = _mm_max_ps(_mm_add_ps(q, r), vhi);
            }
        }
        alignas(16) float l4[4], h4[4];
        _mm_store_ps(l4, vlo);
        _mm_store_ps(h4, vhi);
        for (int k = 0; k < 3; ++k) {
            lo[k] = l4[k];
            hi[k] = h4[k];
        }
        const float c[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
        const __m128 cx = _mm_set1_ps(c[0]), cy = _mm_set1_ps(c[1]), cz = _mm_set1_ps(c[2]);
        __m128 vrho = _mm_setzero_ps();
        uint32_t i = 0;
        // Takes whole groups of four and leaves i at the first joint not handled: with 10 joints
        // it covers 0 to 7, and the scalar loop below does 8 and 9.
        for (; i + 4 <= mJointCount; i += 4) {
            __m128 x = _mm_loadu_ps(mpJoint[i].mWorldMat.m[3]);
            __m128 y = _mm_loadu_ps(mpJoint[i + 1].mWorldMat.m[3]);
            __m128 z = _mm_loadu_ps(mpJoint[i + 2].mWorldMat.m[3]);
            __m128 w = _mm_loadu_ps(mpJoint[i + 3].mWorldMat.m[3]);
            // Turns four translation rows into one vector of x, one of y and one of z. The fourth
            // vector is not used.
            _MM_TRANSPOSE4_PS(x, y, z, w);
            const __m128 r = _mm_setr_ps(mpModel->getJointInfo(i).mLength, mpModel->getJointInfo(i + 1).mLength,
                                         mpModel->getJointInfo(i + 2).mLength, mpModel->getJointInfo(i + 3).mLength);
            const __m128 dx = _mm_sub_ps(x, cx), dy = _mm_sub_ps(y, cy), dz = _mm_sub_ps(z, cz);
            const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            vrho = _mm_max_ps(_mm_add_ps(_mm_sqrt_ps(d2), r), vrho);
        }
        alignas(16) float r4[4];
        _mm_store_ps(r4, vrho);
        // Reduces the four lanes to one value, which the remaining joints then extend.
        float rho = std::max({r4[0], r4[1], r4[2], r4[3]});
        for (; i < mJointCount; ++i) {
            const JxMatrix44& w = mpJoint[i].mWorldMat;
            const float r = mpModel->getJointInfo(i).mLength;
            const float dx = w.m[3][0] - c[0], dy = w.m[3][1] - c[1], dz = w.m[3][2] - c[2];
            rho = std::max(rho, std::sqrt(dx * dx + dy * dy + dz * dz) + r);
        }
        storeJointBounds(lo, hi, rho);
        return;
    }
    for (uint32_t i = 0; i < mJointCount; ++i) {
        const Joint& joint = mpJoint[i];
        const float* p = joint.mWorldMat.m[3];
        const float r = mpModel->getJointInfo(i).mLength;
        const JxMatrix44& w = joint.mWorldMat;
        // The longest of the three axis rows bounds a non-uniform scale: row lengths 1, 2 and 1
        // turn a radius of 0.5 into 1.
        extend(p, r * std::max({modelRowLength(w.m[0]), modelRowLength(w.m[1]), modelRowLength(w.m[2])}));
    }
    const float c[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    float rho = 0.0f;
    for (uint32_t i = 0; i < mJointCount; ++i) {
        const JxMatrix44& w = mpJoint[i].mWorldMat;
        float r = mpModel->getJointInfo(i).mLength;
        // Must use the same scaled radius as the box pass above, so that sphere and box describe
        // the same joint spheres.
        r *= std::max({modelRowLength(w.m[0]), modelRowLength(w.m[1]), modelRowLength(w.m[2])});
        const float dx = w.m[3][0] - c[0], dy = w.m[3][1] - c[1], dz = w.m[3][2] - c[2];
        rho = std::max(rho, std::sqrt(dx * dx + dy * dy + dz * dz) + r);
    }
    storeJointBounds(lo, hi, rho);
}

// Needs at least one joint, since it reads joint 0; updateBoundsFromJoints sends units without
// joints to updateBounds instead.
void uModel::storeJointBounds(const float lo[3], const float hi[3], float rho) {
    const float c[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    // Half sizes: a box from (-1, 0, -1) to (1, 4, 1) has its centre at (0, 2, 0) and extent (1,
    // 2, 1).
    const float e[3] = {(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};
    mWorldSphere[0] = c[0];
    mWorldSphere[1] = c[1];
    mWorldSphere[2] = c[2];
    mWorldSphere[3] = rho;
    // An identity frame keeps the box aligned to the world axes; its translation row carries the
    // centre.
    mWorldBox.frame = JxMatrix44::identity();
    mWorldBox.frame.m[3][0] = c[0];
    mWorldBox.frame.m[3][1] = c[1];
    mWorldBox.frame.m[3][2] = c[2];
    mWorldBox.extent = {e[0], e[1], e[2], 0.0f};
    const float* root = mpJoint[0].mWorldMat.m[3];
    // The light receiver follows the position of joint 0, not the centre of the bounds. Its other
    // components are left as they are.
    mLightReceiver[0] = root[0];
    mLightReceiver[1] = root[1];
    mLightReceiver[2] = root[2];
}

// Multiplies the resource's inverse bind matrix by the joint's world matrix. In the bind pose at
// the origin the two cancel out to identity.
void uModel::writeSkinMatrix(uint32_t i, float* out) const {
    const JxMatrix44& b = mpModel->getJointMatrix(i);
    const JxMatrix44& w = mpJoint[i].mWorldMat;
    // S = B x W; stored by columns 0-2 (4 values each).
    for (int col = 0; col < 3; ++col) {
        const float w0 = w.m[0][col], w1 = w.m[1][col], w2 = w.m[2][col], w3 = w.m[3][col];
        for (int row = 0; row < 4; ++row) {
            const float* br = b.m[row];
            out[col * 4 + row] = br[0] * w0 + br[1] * w1 + br[2] * w2 + br[3] * w3;
        }
    }
}

void uModel::writeSkinMatrices(float* out) const {
    if (!mpModel) return;
    // Writes 12 floats per joint in index order, so out must have room for 12 * mJointCount.
    for (uint32_t i = 0; i < mJointCount; ++i, out += 12) writeSkinMatrix(i, out);
}

bool uModel::uploadSkinMatrices(sScene* scene) {
    if (!scene || mJointSlot == kNoBlock || mJointCount == 0) return false;
    float* block = scene->lockLightingSlot(mJointSlot);
    if (!block) return false;
    writeSkinMatrices(block);
    // Counted down after the write, so a call that returns false uses up none of the pending
    // refreshes.
    if (mRefreshCount > 0) --mRefreshCount;
    return true;
}

void uModel::writeJointValues(float* out) const {
    for (uint32_t i = 0; i < mJointCount; ++i) {
        const uint32_t a = mpJoint[i].mShaderAttributes;
        // Unpacks four bytes, lowest first, and scales them from 0..255 to about 0..1. An
        // attribute word of 0xff gives 1, 0, 0, 0 to within rounding.
        for (int c = 0; c < 4; ++c) out[i * 4 + c] = float((a >> (8 * c)) & 0xff) * 0.003921569f;
    }
}

namespace {

// Inserts records, in order, ahead of the group record `name`: between it and the record
// registered just before it. Nothing when the group is not in the list.
struct ModelRun {
    JxPropertyList* list;
    JxProperty* position = nullptr;
    bool found = false;

    ModelRun(JxPropertyList* l, const char* name) : list(l) {
        if (JxProperty* group = l->findProperty(kJxPropGroup, name)) {
            // Kept apart from position, which can be null for a group that is first in the list as
            // well as for one that is missing.
            found = true;
            position = group->mpOlder;
        }
    }
    void add(const JxProperty& record) {
        if (!found) return;
        // Moving position on to the new copy keeps later records behind earlier ones. If the
        // insertion fails, the next record goes in at the same place.
        if (JxProperty* copy = list->insertCopy(record, position)) position = copy;
    }
    void variable(void* owner, const char* name, uint16_t type, void* data, uint16_t attr, uint32_t count = 0) {
        JxProperty r;
        r.initVariable(owner, type, name, data, attr, count);
        add(r);
    }
};

}  // namespace

void uModel::registerProperties(JxPropertyList* list) {
    // Has to come first: the "Debug" and "Parts" groups looked up below are found only if they are
    // already in the list.
    uBaseModel::registerProperties(list);
    list->addMarker("ModelStatus", kJxPropGroup, 0x6);
    list->addVariable(this, "mModelStatus", kJxPropU32, &mModelStatus, 0x3);
    list->addMarker("", kJxPropGroupEnd, 0x2);

    ModelRun debug(list, "Debug");
    debug.variable(this, "mMotionBlurDist", kJxPropF32, &mMotionBlurDist, 0);
    debug.variable(this, "mMotionBlurLimite", kJxPropF32, &mMotionBlurLimite, 0);
    debug.variable(this, "mUpdateNormal", kJxPropBool, &mUpdateNormal, 0);
    ModelRun parts(list, "Parts");
    {
        JxProperty r;
        r.initVariable(this, kJxPropGroup, "MotionData", nullptr, 0x6, 0);
        parts.add(r);
        JxProperty m;
        m.initCustomAccessor(
            this, "mpMotionList", "resource",
            jxPropertyFn(+[](void* o, uint32_t i) -> cResource* {
                // The index is checked because it comes from the caller of the record; past the
                // end it reads as null.
                return i < kMotionListCount ? modelOf(o).mpMotionList[i] : nullptr;
            }),
            jxPropertyFn(+[](void* o, cResource* r, uint32_t i) { modelOf(o).setMotionList(i, r); }), 0xa0,
            jxPropertyFn(+[](void*) -> uint32_t { return kMotionListCount; }), nullptr);
        parts.add(m);
    }

    list->addMarker("Motion", kJxPropGroup, 0x6);
    // The eight slots as embedded objects: object files carry each slot's settings.
    list->addVariable(this, "mMotion", kJxPropClass, mMotion, kJxPropAttrArray, kSlotCount);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Motion KeyFrame", kJxPropGroup, 0x6);
    list->addAccessor(
        this, "KeyFrameNum", kJxPropU32, +[](void* o) -> uint32_t { return modelOf(o).KeyFrameNum; }, nullptr, 0x3);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Motion Speed", kJxPropGroup, 0x6);
    list->addVariable(this, "mNullTransScale", kJxPropVector3, &mNullTransScale, 0);
    list->addVariable(this, "mDeltaPos", kJxPropVector3, &mDeltaPos, 0);
    list->addVariable(this, "mDeltaQuat", kJxPropQuaternion, &mDeltaQuat, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Motion Desc", kJxPropGroup, 0x2);
    // Writes go through setBlendNum instead of straight into the member, unlike the plain
    // variables that follow.
    list->addAccessor(
        this, "mBlendNum", kJxPropU32, +[](void* o) -> uint32_t { return modelOf(o).mBlendNum; },
        +[](void* o, uint32_t n) { modelOf(o).setBlendNum(n); }, 0);
    list->addVariable(this, "mMotionCalcFlag", kJxPropU32, &mMotionCalcFlag, 0);
    list->addVariable(this, "mWaistOffset", kJxPropF32, &mWaistOffset, 0);
    list->addVariable(this, "mWaistAdjustCurve", kJxPropEaseCurve, &mWaistAdjustCurve, 0);
    list->addVariable(this, "mWaistAdjustFactor", kJxPropF32, &mWaistAdjustFactor, 0);
    list->addVariable(this, "mWaistAdjustSpeed", kJxPropF32, &mWaistAdjustSpeed, 0);
    list->addVariable(this, "mWaistAdjust", kJxPropF32, &mWaistAdjust, 0x1);
    list->addVariable(this, "mHeelHeight", kJxPropF32, &mHeelHeight, 0);
    list->addVariable(this, "mAnkleAdjust", kJxPropBool, &mAnkleAdjust, 0);
    list->addVariable(this, "mFootAdjust", kJxPropBool, &mFootAdjust, 0);
    list->addVariable(this, "mRotInverseWeight", kJxPropF32, &mRotInverseWeight, 0);
    list->addVariable(this, "mBasePlane", kJxPropVector4, &mBasePlane, 0x1);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Morph", kJxPropGroup, 0x6);
    list->addVariable(this, "mMorphWeight", kJxPropF32, mMorphWeight, kJxPropAttrArray, 4);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Debug Selected Joint", kJxPropGroup, 0x6);
    model_props::addEvent(list, this, "Update Joint Dependency",
                          +[](void* o, uintptr_t) { modelOf(o).mUpdateJointDependency = true; }, 0xa);
    list->addVariable(this, "mShowJointNo", kJxPropBool, &mShowJointNo, 0);
    list->addMarker("", kJxPropGroupEnd, 0x2);
    list->addMarker("Joint", kJxPropGroup, 0x6);
    list->addArrayAccessor(
        this, "mJoint", kJxPropClass,
        +[](void* o, uint32_t i) -> JxObject* {
            uModel& m = modelOf(o);
            // The joints are exposed for reading and editing in place. Both array setters are
            // empty, because the number of joints follows from the bound model and cannot be
            // changed through the list.
            return i < m.mJointCount ? &m.mpJoint[i] : nullptr;
        },
        +[](void*, JxObject*, uint32_t) {}, +[](void* o) -> uint32_t { return modelOf(o).mJointCount; },
        +[](void*, uint32_t) {}, 0x3);
    list->addMarker("", kJxPropGroupEnd, 0x2);
}
