#include "engine/model/constraint/cns_rotate_limit.h"

#include <algorithm>

#include "engine/model/constraint/constraint_resources.h"

JX_DEFINE_CLASS(uCnsRotateLimit, uConstraint, 0);

namespace {

uCnsRotateLimit& limitOf(void* o) { return *static_cast<uCnsRotateLimit*>(o); }

void addLimitVector(JxPropertyList* list, uCnsRotateLimit* owner, const char* name, bool max) {
    JxProperty r;
    if (max) {
        r.initAccessor(owner, kJxPropVector3, name,
                       jxPropertyFn(+[](void* o, void* b) -> const void* {
                           *static_cast<JxVector3*>(b) = limitOf(o).getRotMax();
                           return b;
                       }),
                       jxPropertyFn(+[](void* o, const void* v) { limitOf(o).setRotMax(*static_cast<const JxVector3*>(v)); }),
                       0, nullptr, nullptr);
    } else {
        r.initAccessor(owner, kJxPropVector3, name,
                       jxPropertyFn(+[](void* o, void* b) -> const void* {
                           *static_cast<JxVector3*>(b) = limitOf(o).getRotMin();
                           return b;
                       }),
                       jxPropertyFn(+[](void* o, const void* v) { limitOf(o).setRotMin(*static_cast<const JxVector3*>(v)); }),
                       0, nullptr, nullptr);
    }
    list->addProperty(r);
}

}  // namespace

uCnsRotateLimit::uCnsRotateLimit() = default;
uCnsRotateLimit::~uCnsRotateLimit() = default;

void uCnsRotateLimit::registerProperties(JxPropertyList* list) {
    uConstraint::registerProperties(list);
    cns::addResourceProperty(list, this, "mpResouce");
    list->addAccessor(
        this, "Joint", kJxPropU32, +[](void* o) -> uint32_t { return limitOf(o).getJointNo(); },
        +[](void* o, uint32_t v) { limitOf(o).setJointNo(v); }, 0);
    list->addAccessor(
        this, "Order", kJxPropU32, +[](void* o) -> uint32_t { return limitOf(o).getOrder(); },
        +[](void* o, uint32_t v) { limitOf(o).setOrder(v); }, 0);
    list->addAccessor(
        this, "Axis", kJxPropU32, +[](void* o) -> uint32_t { return limitOf(o).getAxis(); },
        +[](void* o, uint32_t v) { limitOf(o).setAxis(v); }, 0);
    addLimitVector(list, this, "RotMax", true);
    addLimitVector(list, this, "RotMin", false);
}

bool uCnsRotateLimit::setJointNo(uint32_t no) {
    if (!isValidJointNo(getModel(), no)) return false;
    attachJointNo(getModel(), no);
    storeJointNo(no);
    return true;
}

JxVector3 uCnsRotateLimit::getRotMax() const {
    return {mRotMax.x * cns::kToDeg, mRotMax.y * cns::kToDeg, mRotMax.z * cns::kToDeg, 0};
}

JxVector3 uCnsRotateLimit::getRotMin() const {
    return {mRotMin.x * cns::kToDeg, mRotMin.y * cns::kToDeg, mRotMin.z * cns::kToDeg, 0};
}

void uCnsRotateLimit::setRotMax(const JxVector3& d) {
    const float v[3] = {d.x, d.y, d.z};
    float out[3];
    for (int k = 0; k < 3; ++k) out[k] = std::max(std::min(v[k] * cns::kToRad, cns::kPi), 0.0f);
    mRotMax = {out[0], out[1], out[2], 0};
}

void uCnsRotateLimit::setRotMin(const JxVector3& d) {
    const float v[3] = {d.x, d.y, d.z};
    float out[3];
    for (int k = 0; k < 3; ++k) out[k] = std::min(std::max(v[k] * cns::kToRad, -cns::kPi), 0.0f);
    mRotMin = {out[0], out[1], out[2], 0};
}

void uCnsRotateLimit::setResource(cResource* resource) {
    if (resource == mRes.get()) return;
    mRes.reset(resource);
    if (!resource) return;
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsRotateLimit*>(resource);
    storeJointNo(r->mData.jointNo);
    setOrder(r->mData.order);
    setAxis(r->mData.axis);
    mRotMax = {r->mData.rotMax[0], r->mData.rotMax[1], r->mData.rotMax[2], 0};
    mRotMin = {r->mData.rotMin[0], r->mData.rotMin[1], r->mData.rotMin[2], 0};
}

void uCnsRotateLimit::applyResource(cResource* resource) {
    if (!resource) {
        mRes.reset(nullptr);
        return;
    }
    if (resource->getDTI()->isKindOf(&rCnsRotateLimit::DTI)) setResource(resource);
}

void uCnsRotateLimit::attachJoints(uModel::Joint** joints, uint32_t count) {
    if (count == 0 || !joints || !joints[0]) return;
    setJointNo(joints[0]->mNo);
}

bool uCnsRotateLimit::update() {
    remove();
    if (!isValidJointNo(getModel(), getJointNo())) return false;
    const bool ok = attachJointNo(getModel(), getJointNo());
    storeJointNo(getJointNo());
    return ok;
}

void uCnsRotateLimit::clampAngles(JxVector4& angles) const {
    float* a[3] = {&angles.x, &angles.y, &angles.z};
    const float lo[3] = {mRotMin.x, mRotMin.y, mRotMin.z};
    const float hi[3] = {mRotMax.x, mRotMax.y, mRotMax.z};
    const uint32_t axis = getAxis();
    for (int k = 0; k < 3; ++k) {
        if (!(axis & (1u << k))) continue;
        if (lo[k] > *a[k]) {
            *a[k] = lo[k];
        } else if (*a[k] > hi[k]) {
            *a[k] = hi[k];
        }
    }
}

void uCnsRotateLimit::calc(uModel::Joint* joint, uModel*) {
    if (!mEnable) return;
    uModel::Joint* parent = joint->getParent();
    if (!parent) return;
    const JxMatrix44& p = parent->mWorldMat;
    const bool affine = cns::isAffine(p) && cns::isAffine(joint->mWorldMat);
    JxMatrix44 l = affine ? cns::multiplyAffine(joint->mWorldMat, cns::inverseAffine(p)) : multiply(joint->mWorldMat, inverse(p));
    const uint32_t order = getOrder();
    if (order <= 5) {
        JxVector4 a = cns::eulerAngles(order, l);
        clampAngles(a);
        const JxMatrix44 r = cns::eulerMatrix(order, a);
        for (int k = 0; k < 3; ++k) cns::setRow(l, k, cns::row(r, k));
    }
    const JxMatrix44 w = affine ? cns::multiplyAffine(l, p) : multiply(l, p);
    if (mBlendWeight == 1.0f) {
        // The blend at weight 1, written out: W's X and Z directions, Y = Z x X, Z = X x Y,
        // W's row lengths and translation.
        const float lx = cns::rowLength(w, 0), ly = cns::rowLength(w, 1), lz = cns::rowLength(w, 2);
        if (lx > cns::kEps && lz > cns::kEps) {
            const JxVector4 x = cns::mul(cns::row(w, 0), 1.0f / lx);
            const JxVector4 zt = cns::mul(cns::row(w, 2), 1.0f / lz);
            const JxVector4 y = cns::normalise3(cns::cross(zt, x));
            const JxVector4 z = cns::cross(x, y);
            JxMatrix44& out = joint->mWorldMat;
            cns::setRow(out, 0, cns::mul(x, lx));
            cns::setRow(out, 1, cns::mul(y, ly));
            cns::setRow(out, 2, cns::mul(z, lz));
            cns::setRow(out, 3, cns::row(w, 3));
            return;
        }
    }
    blend(joint->mWorldMat, w, joint->mWorldMat, mBlendWeight);
}
