// Test support of the light tests: a look-at camera unit and the lit meshes of lit_mesh.h.
#pragma once

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/render/camera_unit.h"
#include "engine/render/lit_mesh.h"

namespace light_test {

using namespace lit_mesh;

class LookAtCamera : public uCamera {
public:
    JxMatrix44 getViewMatrix() override {
        JxMatrix44 m;
        setLookAtRH(m, mCameraPos, mTargetPos, mCameraUp);
        return m;
    }
    JxMatrix44 getProjectionMatrix() override {
        JxMatrix44 m;
        setPerspectiveFovRH(m, mNearPlane, mFarPlane, mFov * kDegree, mAspect);
        return m;
    }
};

}  // namespace light_test
