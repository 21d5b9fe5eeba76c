// Point and spot lights: a position with a distance falloff, and for the spot light a direction
// and a cone. Both may hang on a joint of another unit, project a texture and be limited to an
// oriented range box.
#pragma once

#include "engine/core/property_values.h"
#include "engine/render/light.h"

class uPointLight : public uLight {
    JX_DECLARE_CLASS(uPointLight)
public:
    uPointLight();
    void registerProperties(JxPropertyList* list) override;
    // World position, bounds, block A (spot form with a cone every direction passes), handles
    // and block B, then the common tail.
    void moveLate() override;
    // mPos moves with the offset unless the light hangs on a parent.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;
    bool getRangeOBB(float out[20]) override;
    void setRangeOBB(const float box[20]) override;

    // Falloff of a receiver at distance `d` (already less the receiver's radius): 1 before
    // `start`, then linear down to 0 at `end`, clamped; 0 beyond `end`, and a hard edge at
    // `start` when end <= start.
    static float distanceFalloff(float d, float start, float end);
    // The handle of a shading mode with or without the range limit.
    static uint32_t handleOfMode(int32_t mode, bool limited);

    const JxVector3& getWorldPosition() const { return mWorldPos; }

    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mProjectionAngle = {0.0f, 0.0f, 0.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    cUnit* mpParent = nullptr;
    int32_t mParentNo = -1;
    JxOBB mRangeOBB = {JxMatrix44::identity(), {200.0f, 200.0f, 200.0f, 0.0f}};

protected:
    JxVector3 mWorldPos = {0.0f, 0.0f, 0.0f, 0.0f};
};

class uSpotLight : public uLight {
    JX_DECLARE_CLASS(uSpotLight)
public:
    uSpotLight();
    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    // mPos moves unless the light hangs on a parent; mTargetPos always moves.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    bool addApproximateLighting(cDraw* context, const float sphere[4], LightSH* out) override;
    bool getRangeOBB(float out[20]) override;
    void setRangeOBB(const float box[20]) override;

    static uint32_t handleOfMode(int32_t mode, bool limited);
    // Cone factor of a direction whose cosine to the axis is k: 0 outside the outer cosine, 1
    // inside the inner one, linear in between; a cone without a soft edge is a hard edge.
    static float coneFactor(float k, float outer, float inner);

    const JxVector3& getWorldPosition() const { return mWorldPos; }
    const JxVector3& getWorldDirection() const { return mWorldDir; }

    JxVector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mDir = {0.0f, 0.0f, 1.0f, 0.0f};
    JxVector3 mTargetPos = {0.0f, 0.0f, 1.0f, 0.0f};
    float mStart = 100.0f;
    float mEnd = 3000.0f;
    float mCone = 30.0f;
    float mSpread = 10.0f;
    bool mTargetMode = false;
    cUnit* mpParent = nullptr;
    cUnit* mpTarget = nullptr;
    int32_t mParentNo = -1;
    int32_t mTargetNo = -1;
    float mProjectionWrap = 1.0f;
    float mFalloff = 1.0f;
    JxOBB mRangeOBB = {JxMatrix44::identity(), {200.0f, 200.0f, 200.0f, 0.0f}};

protected:
    JxVector3 mWorldPos = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mWorldDir = {0.0f, 0.0f, 1.0f, 0.0f};
};
