// The ten limb solvers against double-precision forward kinematics (Eigen) of the local values
// they write: per family random limbs (bones 1-100, random ancestors, limb matrices, hints and
// target rotations, targets from |u - l| to 1.5 (u + l) from the root). Within reach the
// target joint sits on its target in position and rotation, the middle joint is u from the
// root and l from the end, on the side that hint, side and bend give, in the bend plane, and
// the end joint's local translation is its rest offset; out of reach the chain is straight and
// points at the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "engine/model/limbsolver/limb_test_support.h"

namespace {

namespace lt = limb_test;

// Groups the solver types by how the test feeds them and what it expects back: where the goal is
// stored, which way the bones rest, and which side the middle joint takes. The switches in the
// test body branch on it.
enum class OracleFamily {
    kOffsetTarget,
    kOffsetTargetHinge,
    kHintEffector,
    kHint,
    kZHinge,
    kSplitUpper,
    kSplitLower,
    kYHinge,
    kAxis,
    kAxisEffector
};

// One test instance: joints counts the limb's own joints from the upper one down, without the
// ancestors in front of it, and types lists the mType values a trial draws from.
struct OracleFamilyRow {
    const char* name;
    OracleFamily family;
    int joints;
    std::vector<uint8_t> types;
};

// The row index is the test parameter and also enters the random seed, so moving a row changes the
// trials it gets. The name becomes part of the gtest name, which allows no spaces or punctuation.
const std::vector<OracleFamilyRow>& oracleFamilies() {
    static const std::vector<OracleFamilyRow> rows = {
        {"OffsetTarget", OracleFamily::kOffsetTarget, 3, {5, 6, 21, 22, 44, 45, 46, 47}},
        {"OffsetTargetHinge", OracleFamily::kOffsetTargetHinge, 4, {15, 16, 48, 49}},
        {"HintEffector", OracleFamily::kHintEffector, 4, {3, 4}},
        {"Hint", OracleFamily::kHint, 3, {7, 8, 9, 10, 41}},
        {"ZHinge", OracleFamily::kZHinge, 3, {42, 43}},
        {"SplitUpper", OracleFamily::kSplitUpper, 4, {11, 12}},
        {"SplitLower", OracleFamily::kSplitLower, 4, {13, 14}},
        {"YHinge", OracleFamily::kYHinge, 3, {17, 18, 50, 51}},
        {"Axis", OracleFamily::kAxis, 3, {23, 24, 25, 26, 27, 28, 35, 36, 37, 38, 39, 40}},
        {"AxisEffector", OracleFamily::kAxisEffector, 4, {29, 30, 31, 32, 33, 34}},
    };
    return rows;
}

// The side sign each type passes (+1 for the axis types, which have none).
double oracleSide(uint8_t t) {
    // Enters the expectations as a factor on the hint, the target line or the resting bone
    // direction, so a type listed here mirrors one that falls to the default.
    switch (t) {
        case 4: case 6: case 8: case 10: case 12: case 14: case 16: case 18: case 22: case 42: case 45: case 47:
        case 49: case 51:
            return -1.0;
        default:
            return 1.0;
    }
}
// Applied after the side sign. Type 10 has both signs negative, so they cancel and its middle
// joint is expected on the same side as for type 7.
double oracleBend(uint8_t t) { return (t == 9 || t == 10) ? -1.0 : 1.0; }
// Types whose hint is read in the frame one joint further up than the limb's parent.
bool oracleGrandparent(uint8_t t) { return t == 5 || t == 6 || t == 44 || t == 45 || (t >= 15 && t <= 16) || t == 48 || t == 49; }
// Types whose hint is first crossed with the line to the target.
bool oracleCrossHint(uint8_t t) { return (t >= 44 && t <= 51); }
// Folds three runs of six types onto 23 to 28: type 37 gives 37 - 12 = 25 and type 31 gives 31 - 6
// = 25, both +y. The default stands for 28, so call it for the axis families alone.
lt::Vec3d oracleAxis(uint8_t t) {
    int k = t >= 35 ? t - 12 : (t >= 29 ? t - 6 : t);
    switch (k) {
        case 23: return {0, 0, 1};
        case 24: return {0, 0, -1};
        case 25: return {0, 1, 0};
        case 26: return {0, -1, 0};
        case 27: return {1, 0, 0};
        default: return {-1, 0, 0};
    }
}

// Four normal samples scaled to unit length give rotations spread evenly over all orientations,
// which uniform samples per component would not.
JxVector4 oracleQuat(std::mt19937& rng) {
    std::normal_distribution<double> n(0.0, 1.0);
    Eigen::Vector4d q(n(rng), n(rng), n(rng), n(rng));
    q.normalize();
    return {float(q.x()), float(q.y()), float(q.z()), float(q.w())};
}
// A direction spread evenly over the sphere, by the same normal-sample method.
lt::Vec3d oracleUnit(std::mt19937& rng) {
    std::normal_distribution<double> n(0.0, 1.0);
    lt::Vec3d v(n(rng), n(rng), n(rng));
    return v.normalized();
}
// Narrows to float, so a goal that passed through here is no longer exactly the double it came
// from. The test rebuilds its goals from the stored floats for that reason.
JxVector3 toJx(const lt::Vec3d& v) { return {float(v.x()), float(v.y()), float(v.z()), 0.0f}; }
// Points are row vectors multiplied from the left, with the translation in the matrix's last row.
// A child's world matrix is therefore local * parent, and swapping the factors would break each
// chain below.
lt::Vec3d pointThrough(const lt::Vec3d& p, const lt::Mat4d& m) {
    return (Eigen::RowVector4d(p.x(), p.y(), p.z(), 1.0) * m).head<3>().transpose();
}
// Rotation part alone, for hints, offsets and axes that must not pick up a translation.
lt::Vec3d dirThrough(const lt::Vec3d& v, const lt::Mat3d& m) { return (v.transpose() * m).transpose(); }

// Worst values over all trials of one family. Positions are stored as a fraction of the limb's
// length and angles in radians; nearFold counts a subset of reach, and first keeps the message of
// the first failing trial.
struct OracleStats {
    long reach = 0, out = 0, nearFold = 0, failures = 0;
    double endPos = 0, endRot = 0, bone = 0, plane = 0, restOffset = 0, line = 0;
    std::string first;
};

// The parameter is a row index into oracleFamilies().
class LimbOracle : public ::testing::TestWithParam<int> {
protected:
    // A fixture member, so it outlives the references and models that are local to the test body.
    base_model_test::ResourceScope resources;
};

// Each trial writes random float values into a model, derives the expected pose from those same
// floats in double precision, runs solveLimbs once, and compares the forward kinematics of the
// written joints with that pose.
TEST_P(LimbOracle, RandomLimbsMatchForwardKinematics) {
    const OracleFamilyRow& fam = oracleFamilies()[size_t(GetParam())];
    const uint8_t firstNos[4] = {254, 10, 100, 250};
    // Declared before models, so the models are destroyed first, while these references still hold
    // their resources.
    std::vector<base_model_test::ModelRef> refs;
    std::vector<std::unique_ptr<lt::HookModel>> models;
    // k is both the model's index and its number of ancestors: joints 0 to k - 1 lie above the
    // limb and joint k is its upper joint.
    for (int k = 0; k < 4; ++k) {
        refs.push_back(base_model_test::loadModel(lt::limbSkeleton(k, fam.joints, firstNos[k])));
        ASSERT_TRUE(refs.back());
        models.push_back(std::make_unique<lt::HookModel>());
        models.back()->setModelResource(refs.back().get());
        ASSERT_EQ(models.back()->getJointNum(), uint32_t(k + fam.joints));
    }
    // A fixed seed per family, so a reported trial number can be reached again by rerunning.
    std::mt19937 rng(1234u + uint32_t(GetParam()));
    std::uniform_real_distribution<double> boneLen(1.0, 100.0), unit(-1.0, 1.0), frac(0.2, 0.8);
    OracleStats st;
    constexpr int kTrials = 100000;
    for (int trial = 0; trial < kTrials; ++trial) {
        const int k = int(rng() % 4u);
        lt::HookModel& model = *models[size_t(k)];
        const uint8_t type = fam.types[rng() % fam.types.size()];
        const double side = oracleSide(type);
        // Limb matrix and ancestors.
        const JxVector4 mq = oracleQuat(rng);
        JxMatrix44 mf = JxMatrix44::identity();
        {
            const lt::Mat3d r = lt::quatRot(mq);
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) mf.m[i][j] = float(r(i, j));
                mf.m[3][i] = float(10.0 * unit(rng));
            }
        }
        // Read back from the float matrix, so the reference and the solver start from identical
        // values.
        const lt::Mat4d md = lt::toEigen(mf);
        // World matrix of the joint above the limb; with no ancestors it stays the limb matrix
        // itself.
        lt::Mat4d pd = md;
        {
            lt::Mat4d chain = lt::Mat4d::Identity();
            std::vector<lt::Mat4d> w(static_cast<size_t>(k));
            for (int i = 0; i < k; ++i) {
                uModel::Joint& a = model.getJoint(uint32_t(i));
                a.mQuat = oracleQuat(rng);
                a.mTrans = toJx(lt::Vec3d(5 * unit(rng), 5 * unit(rng), 5 * unit(rng)));
                w[size_t(i)] = lt::localOf(a) * (i == 0 ? md : w[size_t(i - 1)]);
            }
            if (k > 0) pd = w[size_t(k - 1)];
            (void)chain;
        }
        uModel::Joint* j[4] = {};
        for (int i = 0; i < fam.joints; ++i) j[i] = &model.getJoint(uint32_t(k + i));
        uModel::Joint& upper = *j[0];
        upper.mType = type;
        const double u = boneLen(rng), l = boneLen(rng);
        // Bone axes as each family's exact properties want them.
        lt::Vec3d boneAxis(0, -1, 0);
        // The side sign picks the resting direction here: -x for +1, +x for -1. For the axis types
        // the bone must not be parallel to the type's axis, or the cross product that gives the
        // expected side would vanish; a y axis therefore gets bones along -x, the others along -y.
        switch (fam.family) {
            case OracleFamily::kOffsetTarget:
            case OracleFamily::kOffsetTargetHinge:
            case OracleFamily::kZHinge:
            case OracleFamily::kYHinge:
                boneAxis = lt::Vec3d(-side, 0, 0);
                break;
            case OracleFamily::kAxis:
            case OracleFamily::kAxisEffector:
                boneAxis = std::fabs(oracleAxis(type).y()) > 0.5 ? lt::Vec3d(-1, 0, 0) : lt::Vec3d(0, -1, 0);
                break;
            default:
                break;
        }
        // Indices into j: mid is the bending joint, end closes the lower bone, and carrier is the
        // joint that must land on the target. Carrier differs from end in the two effector
        // families.
        int mid = 1, end = 2, carrier = 2;
        double splitPart = 0.0;
        switch (fam.family) {
            case OracleFamily::kOffsetTargetHinge:
                // The lower bone hangs on j[3]. The hinge joint j[2] gets a random offset and
                // translation that must not count towards either bone length.
                end = carrier = 3;
                j[1]->mOffset = toJx(boneAxis * u);
                j[2]->mOffset = toJx(lt::Vec3d(unit(rng), unit(rng), unit(rng)));
                j[2]->mTrans = toJx(lt::Vec3d(unit(rng), unit(rng), unit(rng)));
                j[3]->mOffset = toJx(boneAxis * l);
                break;
            case OracleFamily::kHintEffector:
            case OracleFamily::kAxisEffector:
                carrier = 3;
                j[1]->mOffset = toJx(boneAxis * u);
                j[2]->mOffset = toJx(boneAxis * l);
                j[3]->mOffset = toJx(lt::Vec3d(3 * unit(rng), 3 * unit(rng), 3 * unit(rng)));
                break;
            case OracleFamily::kSplitUpper:
                // The upper bone is cut by a joint lying on it: u = 50 with a part of 0.4 gives
                // offsets of 20 and 30. The bend then sits at j[2], not j[1].
                splitPart = frac(rng);
                mid = 2;
                end = carrier = 3;
                j[1]->mOffset = toJx(boneAxis * (u * splitPart));
                j[2]->mOffset = toJx(boneAxis * (u * (1.0 - splitPart)));
                j[3]->mOffset = toJx(boneAxis * l);
                break;
            case OracleFamily::kSplitLower:
                // Here the extra joint j[2] lies on the lower bone, so the bend stays at j[1].
                splitPart = frac(rng);
                end = carrier = 3;
                j[1]->mOffset = toJx(boneAxis * u);
                j[2]->mOffset = toJx(boneAxis * (l * splitPart));
                j[3]->mOffset = toJx(boneAxis * (l * (1.0 - splitPart)));
                break;
            default:
                j[1]->mOffset = toJx(boneAxis * u);
                j[2]->mOffset = toJx(boneAxis * l);
                break;
        }
        // The segment lengths the solvers see, from the float offsets.
        auto flen = [](const JxVector3& v) { return lt::toVec(v).norm(); };
        // Measured again after the narrowing to float; u and l themselves may differ slightly from
        // what the solver reads. The split families add up both pieces of the cut bone.
        double segU = flen(j[1]->mOffset), segL = flen(j[end]->mOffset);
        if (fam.family == OracleFamily::kSplitUpper) segU = flen(j[1]->mOffset) + flen(j[2]->mOffset);
        if (fam.family == OracleFamily::kSplitLower) segL = flen(j[2]->mOffset) + flen(j[3]->mOffset);
        const double total = segU + segL;

        upper.mOffset = toJx(lt::Vec3d(3 * unit(rng), 3 * unit(rng), 3 * unit(rng)));
        upper.mQuat = oracleQuat(rng);
        const lt::Vec3d hint = oracleUnit(rng) * (1.0 + 9.0 * (0.5 + 0.5 * unit(rng)));
        // On input the upper joint's translation carries the hint, 1 to 10 long. The root position
        // comes from mOffset instead.
        upper.mTrans = toJx(hint);
        const lt::Vec3d hintF = lt::toVec(upper.mTrans);
        // Must be taken before solveLimbs replaces the upper rotation, since the axis families'
        // expected side depends on the old one.
        const lt::Mat4d upperPre = lt::localOf(upper) * pd;
        const lt::Vec3d root = pointThrough(lt::toVec(upper.mOffset), pd);
        // Uniform from full fold to one and a half times full stretch. For bones of 60 and 40 that
        // is 20 to 150, with everything below 100 reachable, about 62 percent of such trials.
        const double dist = std::fabs(segU - segL) + (1.5 * total - std::fabs(segU - segL)) * (0.5 + 0.5 * unit(rng));
        const lt::Vec3d endGoal = root + oracleUnit(rng) * dist;
        const JxVector4 qe = oracleQuat(rng);
        const lt::Mat3d m3 = lt::rot3(md);
        lt::Vec3d carrierGoal = endGoal;
        lt::Mat3d carrierRot = lt::quatRot(qe) * m3;
        // Inverse of the limb matrix for a point. The transpose serves as the inverse because the
        // matrix is a pure rotation plus a translation.
        auto inMatrixFrame = [&](const lt::Vec3d& world) {
            return lt::Vec3d(((world - lt::pos(md)).transpose() * m3.transpose()).transpose());
        };
        uModel::Joint& endJ = *j[end];
        switch (fam.family) {
            case OracleFamily::kOffsetTarget:
            case OracleFamily::kOffsetTargetHinge: {
                // This target is a unit direction and a length in world axes, measured from the
                // joint above the limb, not from the root.
                const lt::Vec3d off = endGoal - lt::pos(pd);
                endJ.mLength = float(off.norm());
                endJ.mTrans = toJx(off / off.norm());
                endJ.mQuat = qe;
                break;
            }
            case OracleFamily::kYHinge:
                // Also relative to the joint above, but in units of the lower bone's length: the
                // solver must multiply by segL to recover the offset.
                endJ.mTrans = toJx((endGoal - lt::pos(pd)) / segL);
                endJ.mQuat = qe;
                break;
            case OracleFamily::kHintEffector: {
                // The end joint's values are the effector's target; the end sits behind it.
                const JxVector4 qf = oracleQuat(rng);
                // This rotation, applied on top of the effector's goal rotation, gives the end
                // joint's world rotation. The effector's rest offset must go through that product
                // to lead from end to effector.
                j[3]->mQuat = qf;
                const lt::Mat3d e3 = lt::quatRot(qf) * carrierRot;
                carrierGoal = endGoal + dirThrough(lt::toVec(j[3]->mOffset), e3);
                endJ.mTrans = toJx(inMatrixFrame(carrierGoal));
                endJ.mQuat = qe;
                break;
            }
            case OracleFamily::kAxisEffector: {
                const JxVector4 qr = oracleQuat(rng);
                // Same geometry with the roles swapped: the end joint holds the relative rotation,
                // and j[3] holds the target itself.
                endJ.mQuat = qr;
                j[3]->mQuat = qe;
                const lt::Mat3d e3 = lt::quatRot(qr) * carrierRot;
                carrierGoal = endGoal + dirThrough(lt::toVec(j[3]->mOffset), e3);
                j[3]->mTrans = toJx(inMatrixFrame(carrierGoal));
                break;
            }
            default:
                endJ.mTrans = toJx(inMatrixFrame(endGoal));
                endJ.mQuat = qe;
                break;
        }
        // Exact goals from the float values the solver reads.
        lt::Vec3d targetPos = endGoal;
        // Inverts each family's encoding from the stored floats, so rounding in the inputs is not
        // charged to the solver.
        if (fam.family == OracleFamily::kOffsetTarget || fam.family == OracleFamily::kOffsetTargetHinge) {
            targetPos = lt::pos(pd) + double(endJ.mLength) * lt::toVec(endJ.mTrans);
        } else if (fam.family == OracleFamily::kYHinge) {
            targetPos = lt::pos(pd) + segL * lt::toVec(endJ.mTrans);
        } else if (fam.family == OracleFamily::kHintEffector || fam.family == OracleFamily::kAxisEffector) {
            const uModel::Joint& src = fam.family == OracleFamily::kHintEffector ? endJ : *j[3];
            carrierGoal = pointThrough(lt::toVec(src.mTrans), md);
            carrierRot = lt::quatRot(src.mQuat) * m3;
            const JxVector4 qr = fam.family == OracleFamily::kHintEffector ? j[3]->mQuat : endJ.mQuat;
            const lt::Mat3d e3 = lt::quatRot(qr) * carrierRot;
            targetPos = carrierGoal - dirThrough(lt::toVec(j[3]->mOffset), e3);
        } else {
            targetPos = pointThrough(lt::toVec(endJ.mTrans), md);
        }
        // The effector families keep the carrier goal computed above, because their end joint sits
        // one rest offset away from it.
        if (carrier == end) carrierGoal = targetPos;

        // The side the middle joint must take and the bend plane's normal.
        lt::Vec3d sideVec, planeNormal;
        const lt::Mat3d p3 = lt::rot3(pd);
        // sideVec points from the root-target line towards the expected middle joint, and
        // planeNormal is perpendicular to both that line and sideVec.
        switch (fam.family) {
            case OracleFamily::kOffsetTarget:
            case OracleFamily::kOffsetTargetHinge: {
                lt::Mat3d h3 = p3;
                if ((fam.family == OracleFamily::kOffsetTargetHinge || oracleGrandparent(type)) && k > 0) {
                    // Undoes the last ancestor's own rotation. With k = 2, p3 is R1 * R0 * m3, and
                    // multiplying by the transpose of R1 leaves R0 * m3, the frame of the joint
                    // above it.
                    h3 = lt::quatRot(model.getJoint(uint32_t(k - 1)).mQuat).transpose() * p3;
                }
                lt::Vec3d h = root + dirThrough(hintF, h3);
                // Together with the cross product below, this yields the part of the hint
                // perpendicular to the target line, and the side sign cancels: the middle joint
                // leans towards the hint itself, not at right angles to it.
                if (oracleCrossHint(type)) h = root + side * (targetPos - root).cross(h - root);
                const lt::Vec3d e = side * (root - targetPos);
                const lt::Vec3d z = e.cross(root - h).normalized();
                sideVec = -z;
                planeNormal = z.cross(e).normalized();
                break;
            }
            case OracleFamily::kHintEffector:
            case OracleFamily::kHint:
            case OracleFamily::kZHinge:
            case OracleFamily::kSplitUpper:
            case OracleFamily::kSplitLower: {
                const lt::Vec3d vd = dirThrough(side * hintF, p3);
                lt::Vec3d h = vd;
                const lt::Vec3d tPre = fam.family == OracleFamily::kHintEffector ? carrierGoal : targetPos;
                // Type 41 treats the hint as a point in the parent's frame, not a direction. After
                // the second cross product the middle joint is expected to lean towards that
                // point.
                if (type == 41) h = (root - tPre).cross(root - pointThrough(side * hintF, pd));
                // The extra cross product turns the expected side towards the hint. The side sign
                // enters once in vd and once in sign, so it cancels for both types.
                if (fam.family == OracleFamily::kZHinge) h = vd.cross(root - tPre);
                const lt::Vec3d dv = root - targetPos;
                const lt::Vec3d n = dv.cross(h).normalized();
                const double sign = fam.family == OracleFamily::kZHinge ? side : oracleBend(type);
                sideVec = sign * n;
                planeNormal = dv.cross(n).normalized();
                break;
            }
            case OracleFamily::kYHinge: {
                const lt::Vec3d v = dirThrough(hintF, p3);
                // As in the offset-target families, the crossed hint makes the side sign cancel;
                // without it the sign decides which way the limb bends.
                const lt::Vec3d h = oracleCrossHint(type) ? lt::Vec3d(side * (targetPos - root).cross(v)) : v;
                const lt::Vec3d dv = side * (root - targetPos);
                const lt::Vec3d n = dv.cross(h).normalized();
                sideVec = n;
                planeNormal = dv.cross(n).normalized();
                break;
            }
            case OracleFamily::kAxis:
            case OracleFamily::kAxisEffector: {
                // The bend axis is the resting bone reversed, crossed with the type's axis, then
                // turned by the upper joint's rotation before the solve. For type 23 the bone is
                // -y, so +y cross +z gives +x. The hint plays no part.
                const lt::Vec3d dl = -lt::toVec(j[1]->mOffset).normalized();
                const lt::Vec3d c = dl.cross(oracleAxis(type)).normalized();
                const lt::Vec3d cw = dirThrough(c, lt::rot3(upperPre));
                const lt::Vec3d vv = root - targetPos;
                const lt::Vec3d s = cw.cross(vv).normalized();
                sideVec = s;
                planeNormal = vv.cross(s).normalized();
                break;
            }
        }
        // Saved before the solve, to compare with the translation the solver writes.
        const lt::Vec3d endRestOffset = lt::toVec(endJ.mOffset);

        model.mLocalMatrix = mf;
        model.solveLimbs();
        // Rebuilds the world matrices in double precision from the local values, so the solver's
        // own intermediate results are not relied on.
        const std::vector<lt::Mat4d> w = lt::forward(model, md);
        const lt::Vec3d midPos = lt::pos(w[size_t(k + mid)]);
        const lt::Vec3d endPos = lt::pos(w[size_t(k + end)]);

        std::string why;
        // Keeps the first reason of a trial; later checks cannot overwrite it, so their order
        // decides which one is reported.
        auto fail = [&](const char* what, double v) {
            if (why.empty()) {
                char buf[256];
                std::snprintf(buf, sizeof buf, "trial %d type %d k %d u %.3f l %.3f d %.3f: %s %.3g", trial, type, k,
                              segU, segL, dist, what, v);
                why = buf;
            }
        };
        for (int i = 0; i < fam.joints; ++i) {
            const JxVector4 q = j[i]->mQuat;
            const double ql = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
            // Written as a negated comparison so that a NaN fails too; the other tolerance checks
            // use the same form.
            if (!(std::fabs(ql - 1.0) < 1e-4)) fail("written rotation not unit", ql);
        }
        // Tolerances scale with the limb: a total of 100 allows 0.01 of error. Distances within
        // 0.001 of full stretch then count as neither reachable nor out of reach, since rounding
        // could tip them either way.
        const double tol = 1e-4 * total;
        const double reachMargin = 1e-5 * total;
        if (dist < total - reachMargin) {
            ++st.reach;
            const double ep = (lt::pos(w[size_t(k + carrier)]) - carrierGoal).norm();
            st.endPos = std::max(st.endPos, ep / total);
            if (!(ep <= tol)) fail("target joint off its target", ep);
            double rot;
            if (fam.family == OracleFamily::kYHinge && !(type == 17 || type == 50)) {
                // For types 18 and 51 the end joint's local rotation must be identity instead of
                // its world rotation matching the target.
                rot = lt::rotationAngle(lt::quatRot(endJ.mQuat), lt::Mat3d::Identity());
            } else {
                rot = lt::rotationAngle(lt::rot3(w[size_t(k + carrier)]), carrierRot);
            }
            st.endRot = std::max(st.endRot, rot);
            if (!(rot <= 1e-4)) fail("target rotation", rot);
            // Within 1e-5 of the full fold the arc cosine's slope makes the single-precision bend
            // too coarse for the middle joint's checks; the end's own checks above still hold.
            if (dist < std::fabs(segU - segL) + reachMargin) {
                ++st.nearFold;
            } else {
            double fromRoot = std::fabs((midPos - root).norm() - segU);
            double toEnd = std::fabs((midPos - targetPos).norm() - segL);
            if (fam.family == OracleFamily::kSplitLower) {
                // With the lower bone cut in two, its last piece is measured from j[2]: l = 40 cut
                // at 0.25 leaves 30.
                toEnd = std::fabs((lt::pos(w[size_t(k + 2)]) - targetPos).norm() - flen(j[3]->mOffset));
            }
            st.bone = std::max({st.bone, fromRoot / total, toEnd / total});
            if (!(fromRoot <= tol && toEnd <= tol)) fail("bone lengths", std::max(fromRoot, toEnd));
            const double across = (midPos - root).dot(sideVec);
            // Distance of the middle joint from the root-target line. When the limb is almost
            // straight this falls below the tolerance and the sign of across is mere rounding, so
            // the side is not judged.
            const double height = ((midPos - root) - (midPos - root).dot((targetPos - root).normalized()) *
                                                         (targetPos - root).normalized()).norm();
            if (height > tol && !(across > 0.0)) fail("middle joint on the wrong side", across);
            const double off = std::fabs((midPos - root).dot(planeNormal));
            st.plane = std::max(st.plane, off / total);
            if (!(off <= tol)) fail("middle joint out of the bend plane", off);
            const double rest = (lt::toVec(endJ.mTrans) - endRestOffset).norm();
            st.restOffset = std::max(st.restOffset, rest / total);
            if (!(rest <= tol)) fail("end joint's local translation is not its rest offset", rest);
            if (fam.family == OracleFamily::kOffsetTargetHinge) {
                const double ht = lt::toVec(j[2]->mTrans).norm();
                // Exactly zero, with no tolerance: the solver must clear the random translation
                // set up earlier.
                if (!(ht == 0.0)) fail("hinge translation", ht);
            }
            }
        } else if (dist > total + reachMargin) {
            ++st.out;
            const lt::Vec3d line = targetPos - root;
            // Both bones are compared with the target line separately, and the length check below
            // then rules out a chain that folds or stretches.
            const double a1 = lt::angleBetween(midPos - root, line);
            const double a2 = lt::angleBetween(endPos - midPos, line);
            st.line = std::max({st.line, a1, a2});
            if (!(a1 <= 1e-3 && a2 <= 1e-3)) fail("unbent chain off the target line", std::max(a1, a2));
            const double reachLen = std::fabs((endPos - root).norm() - total);
            if (!(reachLen <= tol)) fail("unbent chain length", reachLen);
        }
        if (!why.empty()) {
            if (st.failures == 0) st.first = why;
            ++st.failures;
        }
    }
    std::printf("%s: %ld reachable (%ld at the fold), %ld out of reach; max end %.2g, rotation %.2g rad, bones %.2g, plane %.2g, "
                "rest offset %.2g (of limb length), line %.2g rad\n",
                fam.name, st.reach, st.nearFold, st.out, st.endPos, st.endRot, st.bone, st.plane, st.restOffset, st.line);
    // Guards the coverage: if the random distances shifted so that one branch rarely ran, its
    // checks could pass without testing much. The limits are 33333 reachable and 10000 unreachable
    // trials.
    EXPECT_GT(st.reach, kTrials / 3);
    EXPECT_GT(st.out, kTrials / 10);
    EXPECT_EQ(st.failures, 0) << st.first;
}

// The range must match the number of rows in oracleFamilies(): a larger one reads past the table,
// a smaller one leaves families untested.
INSTANTIATE_TEST_SUITE_P(Families, LimbOracle, ::testing::Range(0, 10), [](const ::testing::TestParamInfo<int>& info) {
    return std::string(oracleFamilies()[size_t(info.param)].name);
});

}  // namespace
