// Shadow regions: units that mark a volume of the world with a factor falling off toward its
// edge, which the scene passes to the shaders of objects whose bounding spheres they touch (the
// larger per output channel). Four shapes: a sphere round a point, a cone, a capsule round a
// segment and an oriented box, each optionally placed by a transform unit's joint. A region
// draws nothing; its late move recomputes its world placement and bounds.
//
// Threads: late move on the game thread; the factor query from the scene's light collection
// reads the members the late move wrote.
#pragma once

#include <cstdint>

#include "engine/core/matrix44.h"
#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"
#include "engine/render/scene_unit.h"

class uShadowRegion : public cUnit, public cSceneShadowRegion {
    JX_DECLARE_CLASS(uShadowRegion)
public:
    uShadowRegion();
    ~uShadowRegion() override;

    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    bool getBoundingSphere(float* x, float* y, float* z, float* radius) override;
    void getSceneKind(uint32_t* kind, uint32_t* order) override;
    // The region's factor for a sphere (centre, radius); 0 in the base.
    virtual float getAttenuation(const SceneSphere& sphere);

    // cSceneShadowRegion.
    JxAABB getRegionBounds() const override { return mBoundingBox; }
    uint32_t getRegionGroup() const override { return mShadowGroup ? 1u : 0u; }
    float getShadowFactor(const SceneSphere& sphere) override { return getAttenuation(sphere); }

    uint16_t mAttr = 0;
    uint16_t mShadowGroup = 0;
    float mIntensity = 1.0f;
    cUnit* mpParent = nullptr;
    int32_t mParentNo = -1;
    JxAABB mBoundingBox{};
    SceneSphere mBoundingSphere{0.0f, 0.0f, 0.0f, 0.0f};

protected:
    // Clears mpParent once it is neither born nor active.
    void dropDeadParent();
    // The parent's joint matrix (identity without a usable parent).
    bool parentMatrix(JxMatrix44* out);
    JxVector3 placePoint(const JxVector3& p);
    JxVector3 placeDirection(const JxVector3& d);
    // 1 before start, falling linearly to 0 at end, clamped; a sphere past end gives 0.
    float distanceFalloff(float d, float start, float end) const;
};

class uPointShadowRegion : public uShadowRegion {
    JX_DECLARE_CLASS(uPointShadowRegion)
public:
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    float getAttenuation(const SceneSphere& sphere) override;

    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mWorldPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
};

class uSpotShadowRegion : public uShadowRegion {
    JX_DECLARE_CLASS(uSpotShadowRegion)
public:
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    float getAttenuation(const SceneSphere& sphere) override;

    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mTargetPos = {0.0f, 0.0f, 1.0f, 0.0f};
    JxVector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};
    JxVector3 mWorldPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mWorldDir = {0.0f, 0.0f, 1.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    float mCone = 30.0f;
    float mSpread = 10.0f;
    bool mTargetMode = false;
    cUnit* mpTarget = nullptr;
    int32_t mTargetNo = -1;
};

class uCapsuleShadowRegion : public uShadowRegion {
    JX_DECLARE_CLASS(uCapsuleShadowRegion)
public:
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    float getAttenuation(const SceneSphere& sphere) override;

    JxVector3 mPosA = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mPosB = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mWorldPosA = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mWorldPosB = {0.0f, 0.0f, 0.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
};

class uCuboidShadowRegion : public uShadowRegion {
    JX_DECLARE_CLASS(uCuboidShadowRegion)
public:
    uCuboidShadowRegion();
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    float getAttenuation(const SceneSphere& sphere) override;

    // The box's centre: mCenter plus the faces' offset turned by mQuat.
    JxVector3 getBoxCenter() const;
    // Euler angles (radians, the Z-X-Y order) of mQuat's rotation, and the quaternion of angles.
    JxVector3 getAngle() const;
    void setAngle(const JxVector3& angles);
    // Moves mCenter to the box's centre and makes the faces symmetric about it.
    void adjustCenter();
    // The row-vector rotation matrix of mQuat.
    JxMatrix44 rotation() const;

    float mTopFace = 500.0f, mBottomFace = 500.0f, mFrontFace = 500.0f, mBackFace = 500.0f, mLeftFace = 500.0f,
          mRightFace = 500.0f;
    JxVector3 mCenter = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector4 mQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    JxMatrix44 mBoxMatrix;
    JxMatrix44 mWorldBoxMatrix;
    JxMatrix44 mInvBoxMatrix = JxMatrix44::identity();
    JxVector3 mDecayStart = {0.8f, 0.8f, 0.8f, 0.0f};
    float mDecayScale[3] = {5.0f, 5.0f, 5.0f};
};
