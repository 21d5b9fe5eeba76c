/*
 * Poses a model's face joints from a pattern resource, with blend weights and eye angles sampled
 * from an animation resource. With all three set, move writes the base pose, adds the weighted
 * patterns, turns the eyes, updates the model's transforms and then advances the frame. applyBase
 * records each base value in mpPatternWork and applyPatterns measures its differences from there,
 * so that order is fixed. mpKeyIndex holds a current key index per animation track; rebuild
 * remakes it when either resource changes.
 */
#include "engine/model/facial_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/model/facial_animation.h"
#include "engine/model/facial_pattern.h"
#include "engine/model/model_unit.h"

JX_DEFINE_CLASS(uFacial, cUnit, 0);

namespace {

uFacial& facialOf(void* o) { return *static_cast<uFacial*>(o); }

// Returns null for zero bytes as well as on failure, so a resource without tracks or entries ends
// up with a null array and a count of 0.
void* facialAllocate(size_t bytes) {
    JxAllocator* a = getDTIAllocator(&uFacial::DTI);
    return a && bytes ? a->allocate(bytes, 16) : nullptr;
}

void facialFree(void* block) {
    if (!block) return;
    if (JxAllocator* a = getDTIAllocator(&uFacial::DTI)) a->free(block);
}

// Lengths below the float epsilon count as zero.
constexpr float kFacialTiny = 1.1920929e-7f;

// The rotation part (rows 0-2, columns 0-2) of a quaternion for row vectors.
void facialQuatMatrix(const JxVector4& q, float m[3][3]) {
    // Holds for a unit quaternion. A quarter turn about Z, (0, 0, 0.7071, 0.7071), gives m[0][0] =
    // 0 and m[0][1] = 1, so the X axis row becomes +Y.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y + w * z);
    m[0][2] = 2 * (x * z - w * y);
    m[1][0] = 2 * (x * y - w * z);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z + w * x);
    m[2][0] = 2 * (x * z + w * y);
    m[2][1] = 2 * (y * z - w * x);
    m[2][2] = 1 - 2 * (x * x + y * y);
}

// The quaternion of a rotation matrix (row vectors): from the trace when it is positive, else
// from the largest diagonal element (ties keep the lower axis).
JxVector4 facialMatrixQuat(const float m[3][3]) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    float q[4];  // x, y, z, w
    // Here s is twice w and above 1, so the division stays well conditioned. The identity has
    // trace 3: s = 2, w = 1 and the differences are 0.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        q[3] = s * 0.5f;
        const float h = 0.5f / s;
        q[0] = (m[1][2] - m[2][1]) * h;
        q[1] = (m[2][0] - m[0][2]) * h;
        q[2] = (m[0][1] - m[1][0]) * h;
    } else {
        // Without a positive trace w may be near 0, so the largest of x, y and z becomes the
        // divisor; for a rotation s is then at least 1. A half turn about Y has diagonal (-1, 1,
        // -1): i = 1, s = 2, y = 1 and the rest 0.
        int i = 0;
        if (m[1][1] > m[0][0]) i = 1;
        if (m[2][2] > m[i][i]) i = 2;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
        q[i] = s * 0.5f;
        const float h = 0.5f / s;
        q[3] = (m[j][k] - m[k][j]) * h;
        q[j] = (m[i][j] + m[j][i]) * h;
        q[k] = (m[i][k] + m[k][i]) * h;
    }
    return {q[0], q[1], q[2], q[3]};
}

}  // namespace

uFacial::uFacial() {
    mDrawMode = 1;
}

uFacial::~uFacial() {
    freeWork();
    if (mpPattern) static_cast<cResource*>(mpPattern)->release();
    if (mpAnimation) static_cast<cResource*>(mpAnimation)->release();
    mpPattern = nullptr;
    mpAnimation = nullptr;
}

void uFacial::freeWork() {
    facialFree(mpPatternWork);
    mpPatternWork = nullptr;
    mPatternWorkNum = 0;
    facialFree(mpKeyIndex);
    mpKeyIndex = nullptr;
    mKeyIndexNum = 0;
}

void uFacial::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    {
        JxProperty r;
        r.initAccessor(this, kJxPropClassRef, "mpModel",
                       jxPropertyFn(+[](void* o) -> JxObject* { return static_cast<JxObject*>(facialOf(o).getModel()); }),
                       jxPropertyFn(+[](void* o, JxObject* v) {
                           cUnit* unit = v && v->getDTI()->isKindOf(&cUnit::DTI) ? static_cast<cUnit*>(v) : nullptr;
                           if (unit || !v) facialOf(o).setModel(unit);
                       }),
                       0x10, nullptr, nullptr);
        list->addProperty(r);
    }
    {
        JxProperty r;
        r.initCustomAccessor(this, "mpPattern", "resource",
                             jxPropertyFn(+[](void* o) -> cResource* {
                                 return static_cast<cResource*>(facialOf(o).getPattern());
                             }),
                             jxPropertyFn(+[](void* o, cResource* v) { facialOf(o).setPattern(v); }), 0, nullptr, nullptr);
        list->addProperty(r);
    }
    {
        JxProperty r;
        r.initCustomAccessor(this, "mpAnimation", "resource",
                             jxPropertyFn(+[](void* o) -> cResource* {
                                 return static_cast<cResource*>(facialOf(o).getAnimation());
                             }),
                             jxPropertyFn(+[](void* o, cResource* v) { facialOf(o).setAnimation(v); }), 0, nullptr,
                             nullptr);
        list->addProperty(r);
    }
    list->addAccessor(
        this, "mEyeJointNumRight", kJxPropS32, +[](void* o) -> int32_t { return facialOf(o).getEyeJointNumRight(); },
        +[](void*, int32_t) {}, 0);
    list->addAccessor(
        this, "mEyeJointNumLeft", kJxPropS32, +[](void* o) -> int32_t { return facialOf(o).getEyeJointNumLeft(); },
        +[](void*, int32_t) {}, 0);
    list->addAccessor(
        this, "mFrame", kJxPropF32, +[](void* o) -> float { return facialOf(o).getFrame(); },
        +[](void* o, float v) { facialOf(o).setFrame(v); }, 0);
    list->addVariable(this, "mSpeed", kJxPropF32, &mSpeed, 0);
    list->addVariable(this, "mLoop", kJxPropBool, &mLoop, 0);
    list->addVariable(this, "mPause", kJxPropBool, &mPause, 0);
}

const char* uFacial::getTypeName() {
    if (!mpAnimation) return DTI.getName();
    const char* path = static_cast<cResource*>(mpAnimation)->getPath();
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// A refused unit leaves the current model in place. No reference is taken; move drops the pointer
// once the model's state is neither born nor active.
bool uFacial::setModel(cUnit* model) {
    if (model && !model->getDTI()->isKindOf(&uModel::DTI)) return false;
    mpModel = static_cast<uModel*>(model);
    return true;
}

bool uFacial::setPattern(cResource* pattern) {
    if (static_cast<cResource*>(mpPattern) == pattern) return true;
    if (pattern && !pattern->getDTI()->isKindOf(&rFacialPattern::DTI)) return false;
    // The new reference is taken before the old one is released, and the pointer is stored before
    // rebuild, which reads it.
    if (pattern) pattern->addRef();
    if (mpPattern) static_cast<cResource*>(mpPattern)->release();
    mpPattern = static_cast<rFacialPattern*>(pattern);
    rebuild();
    return true;
}

bool uFacial::setAnimation(cResource* animation) {
    if (static_cast<cResource*>(mpAnimation) == animation) return true;
    if (animation && !animation->getDTI()->isKindOf(&rFacialAnimation::DTI)) return false;
    if (animation) animation->addRef();
    if (mpAnimation) static_cast<cResource*>(mpAnimation)->release();
    mpAnimation = static_cast<rFacialAnimation*>(animation);
    rebuild();
    return true;
}

int32_t uFacial::getEyeJointNumRight() const {
    return mpAnimation ? mpAnimation->getEyeJointNumRight() : -1;
}

int32_t uFacial::getEyeJointNumLeft() const {
    return mpAnimation ? mpAnimation->getEyeJointNumLeft() : 0;
}

void uFacial::rebuild() {
    if (!mpPattern || !mpAnimation) {
        freeWork();
        return;
    }
    const uint32_t entries = mpPattern->getEntryNum();
    // With an equal count the array keeps its old contents; applyBase writes each entry it can use
    // before applyPatterns reads it in the same move.
    if (entries != mPatternWorkNum) {
        facialFree(mpPatternWork);
        mpPatternWork = static_cast<PatternWork*>(facialAllocate(sizeof(PatternWork) * entries));
        mPatternWorkNum = mpPatternWork ? entries : 0;
        if (mpPatternWork) std::memset(static_cast<void*>(mpPatternWork), 0, sizeof(PatternWork) * entries);
    }
    facialFree(mpKeyIndex);
    const uint32_t tracks = mpAnimation->getTrackNum();
    mpKeyIndex = static_cast<int32_t*>(facialAllocate(sizeof(int32_t) * tracks));
    // A failed allocation leaves a count of 0, which the loops over tracks test before they index
    // the array.
    mKeyIndexNum = mpKeyIndex ? tracks : 0;
    for (uint32_t t = 0; t < mKeyIndexNum; ++t) mpKeyIndex[t] = mpAnimation->findKey(t, mFrame, 0);
}

// The frame may jump either way, so each lookup passes 0 rather than the track's current index.
// The value is not clamped here; move does its end check after posing.
void uFacial::setFrame(float frame) {
    mFrame = frame;
    if (!mpAnimation || !mpKeyIndex) return;
    for (uint32_t t = 0; t < mKeyIndexNum; ++t) mpKeyIndex[t] = mpAnimation->findKey(t, frame, 0);
}

// Records value 0 of each entry whose joint the model has. While the model has a motion list 0,
// rotation and scale are only recorded and the joint keeps its own, so the patterns add onto that;
// translation is written to the joint in both cases.
void uFacial::applyBase() {
    const bool noMotion = mpModel->getMotionList(0) == nullptr;
    const uint32_t entries = mpPattern->getEntryNum();
    for (uint32_t i = 0; i < entries && i < mPatternWorkNum; ++i) {
        const rFacialPattern::Entry& e = *mpPattern->getEntry(i);
        uModel::Joint* joint = mpModel->findJoint(e.mJointNo);
        const float* v = mpPattern->getValue(e, 0);
        if (!joint || !v) continue;
        PatternWork& w = mpPatternWork[i];
        switch (e.mComponent) {
            case rFacialPattern::kRotation: {
                const JxVector4 value = {v[0], v[1], v[2], v[3]};
                if (noMotion) {
                    JxVector4 q = value;
                    const JxVector4& c = joint->mQuat;
                    // q and -q are the same rotation, so the sign nearer the joint's current
                    // quaternion is chosen. With the joint at (0, 0, 0, -1), a base of (0, 0, 0,
                    // 1) has dot product -1 and is negated.
                    if (q.x * c.x + q.y * c.y + q.z * c.z + q.w * c.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
                    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
                    if (len > kFacialTiny) q = {q.x / len, q.y / len, q.z / len, q.w / len};
                    joint->mQuat = q;
                    w.mQuat = q;
                } else {
                    w.mQuat = value;
                }
                break;
            }
            case rFacialPattern::kTranslation:
                joint->mTrans = {v[0], v[1], v[2], 0.0f};
                w.mTrans = {v[0], v[1], v[2], 0.0f};
                break;
            default:
                if (noMotion) joint->mScale = {v[0], v[1], v[2], 0.0f};
                w.mScale = {v[0], v[1], v[2], 0.0f};
                break;
        }
    }
}

// Adds weight times the difference between a pattern's value and the recorded base, so several
// patterns mix by summing. With base x 1, pattern x 3 and weight 0.25 the joint moves by 0.5. The
// sums go straight onto the joint, so applyBase must have run first.
void uFacial::applyPatterns() {
    const uint32_t tracks = std::min(mpAnimation->getTrackNum(), mKeyIndexNum);
    const uint32_t entries = std::min(mpPattern->getEntryNum(), mPatternWorkNum);
    for (uint32_t t = kFirstPatternTrack; t < tracks; ++t) {
        // Value 0 is the base pose, so the first pattern track maps to k = 1.
        const uint32_t k = t - (kFirstPatternTrack - 1);
        const float weight = mpAnimation->sample(t, mFrame, mpKeyIndex[t]);
        // Tested on the absolute value, so a negative weight still counts and pushes the joint
        // away from the pattern.
        if (std::fabs(weight) < kWeightEpsilon) continue;
        for (uint32_t i = 0; i < entries; ++i) {
            const rFacialPattern::Entry& e = *mpPattern->getEntry(i);
            uModel::Joint* joint = mpModel->findJoint(e.mJointNo);
            if (!joint || joint->mParent == rModel::kNoJoint) continue;
            // A per-pattern entry without a value for this pattern takes no part in it.
            const float* p = mpPattern->getValue(e, e.perPattern() ? k : 0);
            if (!p) continue;
            const PatternWork& w = mpPatternWork[i];
            switch (e.mComponent) {
                case rFacialPattern::kRotation:
                    joint->mQuat.x += (p[0] - w.mQuat.x) * weight;
                    joint->mQuat.y += (p[1] - w.mQuat.y) * weight;
                    joint->mQuat.z += (p[2] - w.mQuat.z) * weight;
                    joint->mQuat.w += (p[3] - w.mQuat.w) * weight;
                    break;
                // A shared translation or scale entry reads value 0, the same numbers as its
                // recorded base, so it adds nothing.
                case rFacialPattern::kTranslation:
                    joint->mTrans.x += (p[0] - w.mTrans.x) * weight;
                    joint->mTrans.y += (p[1] - w.mTrans.y) * weight;
                    joint->mTrans.z += (p[2] - w.mTrans.z) * weight;
                    break;
                default:
                    joint->mScale.x += (p[0] - w.mScale.x) * weight;
                    joint->mScale.y += (p[1] - w.mScale.y) * weight;
                    joint->mScale.z += (p[2] - w.mScale.z) * weight;
                    break;
            }
        }
    }
}

// Puts one joint back to its base pose, replacing what motion and patterns gave it for each
// component that has an entry. updateEyes calls it so that the eye angles turn from a fixed
// rotation.
void uFacial::applyPatternBase(uint32_t no) {
    uModel::Joint* joint = mpModel->findJoint(no);
    if (!joint) return;
    const uint32_t entries = mpPattern->getEntryNum();
    for (uint32_t i = 0; i < entries; ++i) {
        const rFacialPattern::Entry& e = *mpPattern->getEntry(i);
        const float* v = mpPattern->getValue(e, 0);
        if (e.mJointNo != no || !v) continue;
        if (e.mComponent == rFacialPattern::kRotation) joint->mQuat = {v[0], v[1], v[2], v[3]};
        else if (e.mComponent == rFacialPattern::kTranslation) joint->mTrans = {v[0], v[1], v[2], 0.0f};
        else joint->mScale = {v[0], v[1], v[2], 0.0f};
    }
}

void uFacial::updateEyes() {
    // The eyes need their four angle tracks.
    if (!mpAnimation || mpAnimation->isEyeControlOff() || mpAnimation->getTrackNum() < 4 || mKeyIndexNum < 4) return;
    const struct {
        int32_t no;
        uint32_t trackX, trackY;
    } eyes[2] = {{mpAnimation->getEyeJointNumRight(), 0, 1}, {mpAnimation->getEyeJointNumLeft(), 2, 3}};
    for (const auto& eye : eyes) {
        // Pattern entries hold joint numbers in one byte; the mask turns -1 into 255.
        const uint32_t no = uint32_t(eye.no) & 0xff;
        uModel::Joint* joint = mpModel->findJoint(no);
        if (!joint) continue;
        applyPatternBase(no);
        float m[3][3];
        facialQuatMatrix(joint->mQuat, m);
        const float a = mpAnimation->sample(eye.trackX, mFrame, mpKeyIndex[eye.trackX]);
        const float b = mpAnimation->sample(eye.trackY, mFrame, mpKeyIndex[eye.trackY]);
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // The turn about X by a, then about Y by b, for row vectors.
        const float e[3][3] = {{cb, 0.0f, -sb}, {sa * sb, ca, sa * cb}, {ca * sb, -sa, ca * cb}};
        float r[3][3];
        // Base rotation first, eye turn second, in row vector order. With both angles 0, e is the
        // identity and the base rotation stays.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = m[i][0] * e[0][j] + m[i][1] * e[1][j] + m[i][2] * e[2][j];
        joint->mQuat = facialMatrixQuat(r);
    }
}

// A track's index changes only when the whole frame is beyond the next key. With that key at frame
// 20, 20.9 keeps the index and 21.0 looks up a new one. Where getKey gives no next key the index
// stays.
void uFacial::advanceFrame() {
    mFrame += mSpeed * mDeltaTime;
    if (!mpAnimation || !mpKeyIndex) return;
    const float whole = std::trunc(mFrame);
    for (uint32_t i = 0; i < mKeyIndexNum; ++i) {
        const JxKeyFrame* next = mpAnimation->getKey(i, uint32_t(mpKeyIndex[i] + 1));
        if (next && whole > float(next->frame)) mpKeyIndex[i] = mpAnimation->findKey(i, mFrame, mpKeyIndex[i] + 1);
    }
}

// Poses with the current frame and advances afterwards, so a frame given to setFrame is the one
// the next move shows.
void uFacial::move() {
    if (mpModel) {
        const uint32_t state = mpModel->getState();
        if (state != kStateBorn && state != kStateActive) mpModel = nullptr;
    }
    if (!mpModel || !mpPattern || !mpAnimation) return;
    applyBase();
    applyPatterns();
    updateEyes();
    mpModel->updateTransform(0);
    // Pausing stops only the advance; the pose is still written and the end check below still
    // runs.
    if (!mPause) advanceFrame();
    const uint32_t frames = mpAnimation->getFrameNum();
    if (frames == 0) {
        // Nothing to play: the frame stays at 0.
        setFrame(0.0f);
        return;
    }
    if (mFrame >= float(frames)) {
        // With 60 frames, 60.5 wraps to 0.5 when looping, and the indexes restart at 0 because
        // advanceFrame searches on from the current one. Without looping the frame is held at 59.
        if (mLoop) {
            mFrame -= float(frames);
            for (uint32_t t = 0; t < mKeyIndexNum; ++t) mpKeyIndex[t] = 0;
        } else {
            mFrame = float(frames - 1);
        }
    }
}
