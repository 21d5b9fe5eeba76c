// Test support: KDL's forward kinematics of a leg's solved joints (cns_test::legFile).
#pragma once

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <vector>

#include "engine/core/matrix44.h"
#include "engine/model/model_unit.h"

namespace cns_test {

// The chain's local rotations (from the solved world matrices of joints 1 .. bones + 1, each
// relative to its parent) as fixed segments after the rest bones; KDL's
// end position in world space. Stretched or shrunk bones, or a wrong end, show here.
inline KDL::Vector kdlChainEnd(uModel& model, const std::vector<float>& bones) {
    KDL::Chain chain;
    JxMatrix44 parent = model.getJoint(0).mWorldMat;
    for (size_t i = 0; i <= bones.size(); ++i) {
        const JxMatrix44& w = model.getJoint(uint32_t(i + 1)).mWorldMat;
        const JxMatrix44 local = multiply(w, inverse(parent));
        // Row vectors: the column-vector rotation is the transpose. Each joint is a segment of
        // its rest bone followed by its solved local rotation.
        const KDL::Rotation r(local.m[0][0], local.m[1][0], local.m[2][0], local.m[0][1], local.m[1][1], local.m[2][1],
                              local.m[0][2], local.m[1][2], local.m[2][2]);
        const double rest = i == 0 ? 0.0 : -double(bones[i - 1]);
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(KDL::Vector(0, rest, 0))));
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(r)));
        parent = w;
    }
    KDL::ChainFkSolverPos_recursive fk(chain);
    KDL::Frame end;
    KDL::JntArray none(0);
    fk.JntToCart(none, end);
    const JxMatrix44& hip = model.getJoint(0).mWorldMat;
    // The hip is unturned in these tests: its frame is a translation.
    return KDL::Vector(hip.m[3][0], hip.m[3][1], hip.m[3][2]) + end.p;
}

}  // namespace cns_test
