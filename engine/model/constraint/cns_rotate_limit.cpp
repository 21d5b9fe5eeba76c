/*
 * Holds one joint's rotation within per-axis limits measured against its parent. For orders 0 to
 * 5, calc first tries calcFast, which turns the order number into a template argument for
 * calcOrder; when that declines, the joint matrix is still unchanged and calcPlain does the same
 * work through real angles. Both ways end in finish, which writes the limited matrix into the
 * joint by the blend weight. The limits are kept in radians, while the properties and the setters
 * speak degrees. Settings may change at any time between two calcs, because limitKeys notices new
 * limits by itself.
 */
#include "engine/model/constraint/cns_rotate_limit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/model/constraint/constraint_resources.h"

JX_DEFINE_CLASS(uCnsRotateLimit, uConstraint, 0);

namespace {

uCnsRotateLimit& limitOf(void* o) { return *static_cast<uCnsRotateLimit*>(o); }

// Registers one limit as a vector property that goes through the getter and setter, so an edited
// value is converted from degrees and cut like one set from code.
void addLimitVector(JxPropertyList* list, uCnsRotateLimit* owner, const char* name, bool max) {
    JxProperty r;
    if (max) {
        // The getter returns its vector by value, so it is copied into the caller's buffer b and
        // that buffer is returned; a pointer to the temporary would not outlive the call.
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

// False means that nothing changed: the number is checked before the attachment and the stored
// bits are touched.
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

// 200 degrees is stored as pi and -30 degrees as 0. Together with setRotMin this keeps min <= 0 <=
// max, so the unrotated pose lies inside the box. setResource copies its limits uncut, so calc
// does not count on that order.
void uCnsRotateLimit::setRotMax(const JxVector3& d) {
    const float v[3] = {d.x, d.y, d.z};
    float out[3];
    for (int k = 0; k < 3; ++k) out[k] = std::max(std::min(v[k] * cns::kToRad, cns::kPi), 0.0f);
    mRotMax = {out[0], out[1], out[2], 0};
}

// The mirror of setRotMax: -200 degrees is stored as -pi and 30 degrees as 0.
void uCnsRotateLimit::setRotMin(const JxVector3& d) {
    const float v[3] = {d.x, d.y, d.z};
    float out[3];
    for (int k = 0; k < 3; ++k) out[k] = std::min(std::max(v[k] * cns::kToRad, -cns::kPi), 0.0f);
    mRotMin = {out[0], out[1], out[2], 0};
}

// Expects a rCnsRotateLimit or null, since it casts without a test; applyResource does the type
// check. Null gives up the reference but keeps the settings, and the resource already held is not
// read again, so values edited since then stay.
void uCnsRotateLimit::setResource(cResource* resource) {
    if (resource == mRes.get()) return;
    mRes.reset(resource);
    if (!resource) return;
    uConstraint::applyResource(resource);
    const auto* r = static_cast<rCnsRotateLimit*>(resource);
    // The number is only stored here; attaching to that joint is left to update().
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

// The old attachment is given up before the number is checked, so a false from that check comes
// with the unit already detached.
bool uCnsRotateLimit::update() {
    remove();
    if (!isValidJointNo(getModel(), getJointNo())) return false;
    const bool ok = attachJointNo(getModel(), getJointNo());
    storeJointNo(getJointNo());
    return ok;
}

// Used by calcPlain; calcOrder makes the same decisions by its keys, so a change of the rule
// belongs in both. With a minimum above the maximum the first test wins: for limits 0.5 and 0.2 an
// angle of 0.3 becomes 0.5, while 0.6 becomes 0.2.
void uCnsRotateLimit::clampAngles(JxVector4& angles) const {
    float* a[3] = {&angles.x, &angles.y, &angles.z};
    const float lo[3] = {mRotMin.x, mRotMin.y, mRotMin.z};
    const float hi[3] = {mRotMax.x, mRotMax.y, mRotMax.z};
    const uint32_t axis = getAxis();
    for (int k = 0; k < 3; ++k) {
        // The mask has four bits, but only bits 0 to 2 (X, Y, Z) are read.
        if (!(axis & (1u << k))) continue;
        if (lo[k] > *a[k]) {
            *a[k] = lo[k];
        } else if (*a[k] > hi[k]) {
            *a[k] = hi[k];
        }
    }
}

namespace {

// Where each angle of an order comes from in the local matrix: the outer angles are
// atan2(sign * m[sr][sc], m[cr][cc]), the middle one asin(sign * m[sr][sc]) (the extractions of
// JxMatrix44, away from their locked case).
struct LimitAngleSource {
    uint8_t sr, sc, cr, cc;
    float sign;
    bool middle;
};
// A row is an order, and its three columns are the axes X, Y, Z whatever the order of application.
// So order 1 (X, Z, Y) has its middle entry in the third column. The signs follow the row-vector
// rotations of limitRebuild: a turn about X alone leaves its sine in m[1][2] and its cosine in
// m[2][2].
constexpr LimitAngleSource kLimitSources[6][3] = {
    {{1, 2, 2, 2, 1, false}, {0, 2, 0, 0, -1, true}, {0, 1, 0, 0, 1, false}},   // X, Y, Z
    {{2, 1, 1, 1, -1, false}, {0, 2, 0, 0, -1, false}, {0, 1, 0, 0, 1, true}},  // X, Z, Y
    {{1, 2, 0, 0, 1, true}, {0, 2, 2, 2, -1, false}, {1, 0, 1, 1, -1, false}},  // Y, X, Z
    {{1, 2, 1, 1, 1, false}, {2, 0, 0, 0, 1, false}, {1, 0, 0, 0, -1, true}},   // Y, Z, X
    {{2, 1, 0, 0, -1, true}, {2, 0, 2, 2, 1, false}, {0, 1, 1, 1, 1, false}},   // Z, X, Y
    {{2, 1, 2, 2, -1, false}, {2, 0, 0, 0, 1, true}, {1, 0, 0, 0, -1, false}},  // Z, Y, X
};
constexpr float kLimitHalfPi = 1.5707964f;  // the float above pi / 2

// 0 compare, 1 always, 2 never.
constexpr uint8_t kKeyCompare = 0, kKeyAlways = 1, kKeyNever = 2;

}  // namespace

// Compares the limits in use with those the keys were made for, so neither the setters nor a
// direct write to the public fields has to mark the keys stale. The comparison is by bits, so a
// NaN limit equals itself and does not force a rebuild on each call.
const uCnsRotateLimit::LimitKeys& uCnsRotateLimit::limitKeys() {
    const float limits[6] = {mRotMin.x, mRotMin.y, mRotMin.z, mRotMax.x, mRotMax.y, mRotMax.z};
    uint32_t bits[6];
    std::memcpy(bits, limits, sizeof bits);
    // The made flag matters for limits that are all zero: they match the initial bits, and without
    // it the untouched keys would be used, with cosines of 0 instead of 1.
    if (mKeys.made && std::memcmp(bits, mKeys.bits, sizeof bits) == 0) return mKeys;
    LimitKeys& k = mKeys;
    std::memcpy(k.bits, bits, sizeof bits);
    k.made = true;
    for (int a = 0; a < 3; ++a) {
        const float lo = limits[a], hi = limits[3 + a];
        // An outer angle lies in [-pi, pi] (the float pi): below lo when tan(angle / 2) is, and
        // tan(angle / 2) is +-infinity at +-pi. A NaN limit compares false, as in clampAngles.
        k.lowOuter[a] = lo > cns::kPi ? kKeyAlways : lo <= -cns::kPi ? kKeyNever : kKeyCompare;
        // The float pi lies slightly above pi, so the tangent of its half would come out huge and
        // negative. Infinity keeps the comparison right: each finite half-angle tangent is below
        // it.
        k.lowTan[a] = lo == cns::kPi ? HUGE_VAL : std::tan(double(lo) * 0.5);
        // No angle exceeds pi, so a maximum there never clamps. A maximum of exactly -pi is
        // compared with minus infinity, so that only an angle of -pi itself is not past it.
        k.highOuter[a] = hi >= cns::kPi ? kKeyNever : hi < -cns::kPi ? kKeyAlways : kKeyCompare;
        k.highTan[a] = hi == -cns::kPi ? -HUGE_VAL : std::tan(double(hi) * 0.5);
        // The middle angle lies inside (-pi / 2, pi / 2): compared by its sine.
        k.lowMiddle[a] = lo >= kLimitHalfPi ? kKeyAlways : lo <= -kLimitHalfPi ? kKeyNever : kKeyCompare;
        // A sine is a usable key only while it grows with the angle, hence the fixed answers
        // beyond pi / 2. For a minimum of 2.0, sin is 0.909, and an angle of 1.2 with sine 0.932
        // would wrongly count as above it.
        k.lowSin[a] = std::sin(double(lo));
        k.highMiddle[a] = hi >= kLimitHalfPi ? kKeyNever : hi <= -kLimitHalfPi ? kKeyAlways : kKeyCompare;
        k.highSin[a] = std::sin(double(hi));
        k.lowS[a] = std::sin(lo);
        k.lowC[a] = std::cos(lo);
        k.highS[a] = std::sin(hi);
        k.highC[a] = std::cos(hi);
    }
    return k;
}

// World still holds the joint's unlimited matrix on entry, because the blend needs it as the
// starting side.
void uCnsRotateLimit::finish(JxMatrix44& world, const JxMatrix44& w) {
    if (mBlendWeight == 1.0f) {
        // The blend at weight 1, written out: W's X and Z directions, Y = Z x X, Z = X x Y,
        // W's row lengths and translation.
        const float lx = cns::rowLength(w, 0), ly = cns::rowLength(w, 1), lz = cns::rowLength(w, 2);
        // Only X and Z are divided by their lengths. Y is rebuilt from them and just takes its old
        // length back, so a short Y row is no obstacle; a short X or Z row goes to the general
        // blend.
        if (lx > cns::kEps && lz > cns::kEps) {
            const JxVector4 x = cns::mul(cns::row(w, 0), 1.0f / lx);
            const JxVector4 zt = cns::mul(cns::row(w, 2), 1.0f / lz);
            // X and Z need not be at right angles, so their product is normalised. The next
            // product is of two perpendicular unit vectors and needs no normalising; X keeps its
            // direction and Z gives way.
            const JxVector4 y = cns::normalise3(cns::cross(zt, x));
            const JxVector4 z = cns::cross(x, y);
            cns::setRow(world, 0, cns::mul(x, lx));
            cns::setRow(world, 1, cns::mul(y, ly));
            cns::setRow(world, 2, cns::mul(z, lz));
            cns::setRow(world, 3, cns::row(w, 3));
            return;
        }
    }
    blend(world, w, world, mBlendWeight);
}

namespace {

// R(first) x R(second) x R(third) of order O into r (row vectors), from the angles' sines and
// cosines: as cns::eulerMatrixSinCos, with the axes known at compile time.
template <int O>
void limitRebuild(const float sines[3], const float cosines[3], float r[3][3]) {
    // Must agree with kLimitSources: the second axis of each row here is the one marked middle
    // there.
    constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    #pragma GCC unroll 3
    for (int u = 0; u < 3; ++u)
        #pragma GCC unroll 3
        for (int v = 0; v < 3; ++v) r[u][v] = u == v ? 1.0f : 0.0f;
    auto step = [&](auto kc) {
        constexpr int k = decltype(kc)::value;
        // The two columns that a turn about axis k mixes, in cyclic order. For 90 degrees about X,
        // k = 0 gives columns 1 and 2, and the row (0, 1, 0) becomes (0, 0, 1).
        constexpr int i = (k + 1) % 3, j = (k + 2) % 3;
        const float c = cosines[k], s = sines[k];
        #pragma GCC unroll 3
        for (int u = 0; u < 3; ++u) {
            // Both old values are read first, since the second result needs the column that the
            // first one overwrites.
            const float mi = r[u][i], mj = r[u][j];
            r[u][i] = c * mi - s * mj;
            r[u][j] = s * mi + c * mj;
        }
    };
    step(std::integral_constant<int, kAxes[O][0]>{});
    step(std::integral_constant<int, kAxes[O][1]>{});
    step(std::integral_constant<int, kAxes[O][2]>{});
}

}  // namespace

// Forms the local rotation L = world x inverse(parent), reads a sine and cosine per axis from it,
// swaps in those of a limit where one is passed, and multiplies the rebuilt rotation by the
// parent. Each return of false comes before finish, the only step that writes world, so the caller
// can start again from the same matrix. Both matrices must be affine, because only their 3x3 parts
// are used.
template <int O>
bool uCnsRotateLimit::calcOrder(JxMatrix44& world, const JxMatrix44& pm) {
    const float(&p)[4][4] = pm.m;
    // The parent's inverse rotation part by cofactors (its translation does not reach L's
    // rotation part, and W's translation is L's put back under the parent: the joint's own).
    const float c00 = p[1][1] * p[2][2] - p[1][2] * p[2][1];
    const float c01 = p[1][2] * p[2][0] - p[1][0] * p[2][2];
    const float c02 = p[1][0] * p[2][1] - p[1][1] * p[2][0];
    const float det = p[0][0] * c00 + p[0][1] * c01 + p[0][2] * c02;
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float k = 1.0f / det;
    const float inv[3][3] = {{c00 * k, (p[0][2] * p[2][1] - p[0][1] * p[2][2]) * k, (p[0][1] * p[1][2] - p[0][2] * p[1][1]) * k},
                             {c01 * k, (p[0][0] * p[2][2] - p[0][2] * p[2][0]) * k, (p[0][2] * p[1][0] - p[0][0] * p[1][2]) * k},
                             {c02 * k, (p[0][1] * p[2][0] - p[0][0] * p[2][1]) * k, (p[0][0] * p[1][1] - p[0][1] * p[1][0]) * k}};
    float l[3][3];
    // One test covers nine entries: an infinity or NaN in any of them makes the sum non-finite
    // too.
    float sum = 0.0f;
    #pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        #pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            l[r][c] = world.m[r][0] * inv[0][c] + world.m[r][1] * inv[1][c] + world.m[r][2] * inv[2][c];
            sum += l[r][c];
        }
    }
    if (!std::isfinite(sum)) return false;
    constexpr int kMiddle = kLimitSources[O][0].middle ? 0 : kLimitSources[O][1].middle ? 1 : 2;
    constexpr LimitAngleSource kMid = kLimitSources[O][kMiddle];
    // The entry is used as the sine without dividing by a row length, so scale in L can also push
    // it out of range. At +-1 the middle cosine is 0, and the outer angles can no longer be told
    // apart.
    const float e = kMid.sign * l[kMid.sr][kMid.sc];
    if (!(e > -1.0f && e < 1.0f)) return false;  // the locked case
    const LimitKeys& keys = limitKeys();
    const uint32_t axis = getAxis();
    float sines[3], cosines[3];
    bool ok = true;
    auto angle = [&](auto ac) {
        constexpr int a = decltype(ac)::value;
        constexpr LimitAngleSource src = kLimitSources[O][a];
        const bool limited = (axis >> a) & 1u;
        bool low, high;
        float sv, cv;
        if constexpr (src.middle) {
            sv = e;
            // The middle angle lies within 90 degrees of zero, so the positive root is its cosine.
            // The product form loses less precision near +-1 than 1 - e * e; e = 0.6 gives
            // sqrt(0.4 * 1.6) = 0.8.
            cv = std::sqrt((1.0f - e) * (1.0f + e));
            low = limited & ((keys.lowMiddle[a] == kKeyAlways) | ((keys.lowMiddle[a] == kKeyCompare) & (double(e) < keys.lowSin[a])));
            high = limited & ((keys.highMiddle[a] == kKeyAlways) | ((keys.highMiddle[a] == kKeyCompare) & (double(e) > keys.highSin[a])));
        } else {
            const float s = src.sign * l[src.sr][src.sc];
            const float c = l[src.cr][src.cc];
            const float r = std::sqrt(s * s + c * c);
            // With both parts near zero there is no direction to read. The division below still
            // runs, but its result is dropped because ok is tested before the rebuild.
            ok = ok && r > 1e-30f;
            const float ir = 1.0f / r;
            sv = s * ir;
            cv = c * ir;
            // tan(angle / 2) by the better-conditioned of its two forms.
            const bool right = c >= 0.0f;
            // Neither form subtracts nearly equal numbers: s = 0.6, c = 0.8 gives 0.6 / 1.8 =
            // 0.333, and c = -0.8 gives 1.8 / 0.6 = 3. The value grows with the angle over the
            // whole turn, so it compares as the angle would: against a minimum of 45 degrees (key
            // 0.414) the first case is below and takes the limit's sine and cosine.
            const float t = (right ? s : r - c) / (right ? r + c : s);
            low = limited & ((keys.lowOuter[a] == kKeyAlways) | ((keys.lowOuter[a] == kKeyCompare) & (double(t) < keys.lowTan[a])));
            high = limited & ((keys.highOuter[a] == kKeyAlways) | ((keys.highOuter[a] == kKeyCompare) & (double(t) > keys.highTan[a])));
        }
        // The minimum is tested first.
        sines[a] = low ? keys.lowS[a] : high ? keys.highS[a] : sv;
        cosines[a] = low ? keys.lowC[a] : high ? keys.highC[a] : cv;
    };
    angle(std::integral_constant<int, 0>{});
    angle(std::integral_constant<int, 1>{});
    angle(std::integral_constant<int, 2>{});
    if (!ok) return false;
    float rot[3][3];
    limitRebuild<O>(sines, cosines, rot);
    JxMatrix44 w;
    #pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        #pragma GCC unroll 3
        // The rebuilt rotation has unit rows, so the row lengths of W come from the parent.
        for (int c = 0; c < 3; ++c) w.m[r][c] = rot[r][0] * p[0][c] + rot[r][1] * p[1][c] + rot[r][2] * p[2][c];
        w.m[r][3] = 0.0f;
    }
    cns::setRow(w, 3, cns::row(world, 3));
    finish(world, w);
    return true;
}

bool uCnsRotateLimit::calcFast(JxMatrix44& world, const JxMatrix44& parent, uint32_t order) {
    if (!cns::isAffine(parent) || !cns::isAffine(world)) return false;
    switch (order) {
        case 0: return calcOrder<0>(world, parent);
        case 1: return calcOrder<1>(world, parent);
        case 2: return calcOrder<2>(world, parent);
        case 3: return calcOrder<3>(world, parent);
        case 4: return calcOrder<4>(world, parent);
        case 5: return calcOrder<5>(world, parent);
        default: return false;
    }
}

// Takes any matrix and any order. An order above 5 skips the clamp, but the joint still goes
// through parent space and finish.
void uCnsRotateLimit::calcPlain(JxMatrix44& world, const JxMatrix44& p, uint32_t order) {
    const bool affine = cns::isAffine(p) && cns::isAffine(world);
    JxMatrix44 l = affine ? cns::multiplyAffine(world, cns::inverseAffine(p)) : multiply(world, inverse(p));
    if (order <= 5) {
        JxVector4 a = cns::eulerAngles(order, l);
        clampAngles(a);
        const JxMatrix44 r = cns::eulerMatrix(order, a);
        // Only the three axis rows are replaced, so the local translation stays and the multiply
        // by the parent puts the joint back in its place.
        for (int k = 0; k < 3; ++k) cns::setRow(l, k, cns::row(r, k));
    }
    finish(world, affine ? cns::multiplyAffine(l, p) : multiply(l, p));
}

// Reads the parent's world matrix as it stands, so the parent must have been computed earlier in
// the joint pass.
void uCnsRotateLimit::calc(uModel::Joint* joint, uModel*) {
    if (!mEnable) return;
    uModel::Joint* parent = joint->getParent();
    if (!parent) return;
    const uint32_t order = getOrder();
    if (order <= 5 && calcFast(joint->mWorldMat, parent->mWorldMat, order)) return;
    calcPlain(joint->mWorldMat, parent->mWorldMat, order);
}
