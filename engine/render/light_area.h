// The remaining bounded lights: the capsule (tube) light, the cuboid (panel) light and the
// local cube-map lights, which fade a cube texture's spherical harmonics out with the distance
// to a point, a segment or a box and act only through the approximate path.
#pragma once

#include "engine/render/light_global.h"

class uCapsuleLight : public uLight {
    JX_DECLARE_CLASS(uCapsuleLight)
public:
    static constexpr uint32_t kHandle = 0x50219528;

    uCapsuleLight();
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;

    const JxVector3& getWorldEnd(uint32_t i) const { return mWorldPos[i ? 1 : 0]; }

    JxVector3 mPos0 = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mPos1 = {1.0f, 1.0f, 1.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    cUnit* mpParent = nullptr;
    int32_t mParentNo = -1;

protected:
    JxVector3 mWorldPos[2] = {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
};

class uCuboidLight : public uLight {
    JX_DECLARE_CLASS(uCuboidLight)
public:
    uCuboidLight();
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    // No caller; answers false.
    virtual bool getShadowFrame(void* first, void* second);

    static uint32_t handleOfMode(int32_t mode);
    // Strength along the light at distance d: rises from 0 at mIncreaseStart to 1 at
    // mIncreaseEnd, falls from mDecreaseStart to 0 at mDecreaseEnd (hard edges where a ramp
    // has no length).
    float rampAt(float d) const;

    JxVector3 mPos = {0.0f, 1000.0f, 0.0f, 0.0f};
    JxVector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};
    JxVector3 mUpDir = {0.0f, 1.0f, 0.0f, 0.0f};
    float mWidth = 1000.0f;
    float mHeight = 1000.0f;
    float mIncreaseStart = 50.0f;
    float mIncreaseEnd = 100.0f;
    float mDecreaseStart = 2000.0f;
    float mDecreaseEnd = 3000.0f;
    float mSpread = 0.2f;
    float mProjectionWrap = 1.0f;
};

class uPointCubeMapLight : public uCubeMapLight {
    JX_DECLARE_CLASS(uPointCubeMapLight)
public:
    uPointCubeMapLight();
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;

    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
};

class uCapsuleCubeMapLight : public uCubeMapLight {
    JX_DECLARE_CLASS(uCapsuleCubeMapLight)
public:
    uCapsuleCubeMapLight();
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;

    JxVector3 mPosA = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mPosB = {0.0f, 0.0f, 0.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
};

class uCuboidCubeMapLight : public uCubeMapLight {
    JX_DECLARE_CLASS(uCuboidCubeMapLight)
public:
    uCuboidCubeMapLight();
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;

    // Rotation from Euler angles (radians), built as the point light's projection rotation.
    void setAngle(const JxVector3& angles);
    // Euler angles (order Z, X, Y) of mQuat's rotation.
    JxVector3 getAngle() const;
    // Moves mCenter to the box's true centre and makes each face pair symmetric about it.
    void adjustCenter();
    // The box's true centre: mCenter plus the rotated offset of the face pairs.
    JxVector3 getTrueCenter() const;

    const JxMatrix44& getBoxMatrix() const { return mBoxMatrix; }
    const JxMatrix44& getInverseBoxMatrix() const { return mInvBoxMatrix; }

    float mTopFace = 500.0f;
    float mBottomFace = 500.0f;
    float mFrontFace = 500.0f;
    float mBackFace = 500.0f;
    float mLeftFace = 500.0f;
    float mRightFace = 500.0f;
    JxVector3 mCenter = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    JxVector3 mDecayStart = {0.8f, 0.8f, 0.8f, 0.0f};

protected:
    JxMatrix44 mBoxMatrix = {{{500, 0, 0, 0}, {0, 500, 0, 0}, {0, 0, 500, 0}, {0, 0, 0, 1}}};
    JxMatrix44 mBoxMatrixCopy = mBoxMatrix;
    JxMatrix44 mInvBoxMatrix = JxMatrix44::identity();
    JxVector3 mDecayFactor = {5.0f, 5.0f, 5.0f, 0.0f};
};
