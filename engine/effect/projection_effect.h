// uProjectionEffect: an effect unit that plays its list like uEffect and can also project what
// its particles look like onto the scene: each draw in a context whose tag allows it renders
// all generators into a render-target texture from an orthographic view of its own (from
// mViewPos along mViewDir), and an owned projection texture unit projects that texture onto
// the geometry below. mDrawEffect and mDrawProjection switch the two independently.
//
// The projection texture unit is owned outright: created when mProjectionTexture is switched
// on (with every current setting), never added to the unit system, drawn only from this unit's
// draw, deleted when switched off or with the effect. The setters of the settings it shares pass
// each new value on to it.
//
// Threads: as uEffect; renderProjection runs on the draw context's thread.
#pragma once

#include "engine/effect/effect_unit.h"

class rRenderTargetTexture;
class cResource;
class uProjectionTexture;

class uProjectionEffect : public uEffect {
    JX_DECLARE_CLASS(uProjectionEffect)
public:
    enum Flag : uint8_t { kDrawEffect = 0x1, kDrawProjection = 0x2, kCalcViewPos = 0x4 };

    uProjectionEffect();
    // Deletes the projection texture unit, releases the render target.
    ~uProjectionEffect() override;

    void registerProperties(JxPropertyList* list) override;
    void moveAfter() override;
    void draw(cDraw* context) override;

    void setRTTexture(rRenderTargetTexture* texture);
    void setProjectionTexture(bool on);
    bool hasProjectionTexture() const { return mpProjectionTexture != nullptr; }
    uProjectionTexture* getProjectionTexture() const { return mpProjectionTexture; }
    // Stores and passes on to the projection texture unit, when there is one. The camera position
    // is passed on only while mCalcViewPos is off (moveAfter places it otherwise).
    void setViewPos(const JxVector3& pos);
    void setViewUpVec(const JxVector3& up);
    void setViewWidth(float w);
    void setViewHeight(float h);
    void setViewNear(float d);
    void setViewFar(float d);
    void setDrawPass(uint32_t pass);
    void setBlendMode(uint32_t mode);
    void setProjectionMode(uint32_t mode);
    void setColor(const JxVector4& colour);
    void setFov(float f);
    void setAspectRatio(float a);
    void setUVWrap(float w);
    void setFadeInEnd(float d);
    void setFadeOutStart(float d);
    // Normalised unless shorter than the float epsilon; w 0; passed on as the camera direction.
    void setViewDir(const JxVector3& dir);
    void renderProjection(cDraw* context);
    rRenderTargetTexture* getRTTexture() const { return mpRTTexture; }
    bool getFlag(uint8_t bit) const { return (mFlags & bit) != 0; }
    void setFlag(uint8_t bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

    JxVector3 mViewPos = {0.0f, 1000.0f, 0.0f, 0.0f};
    JxVector3 mViewOfs = {0.0f, 0.0f, 0.0f, 0.0f};
    JxVector3 mViewDir = {0.0f, -0.5f, 0.5f, 0.0f};
    JxVector3 mViewUpVec = {0.0f, 1.0f, 0.0f, 0.0f};
    float mViewWidth = 1000.0f;
    float mViewHeight = 1000.0f;
    float mViewNear = 10.0f;
    float mViewFar = 10000.0f;
    float mViewDirDist = 0.0f;
    uint8_t mFlags = kDrawEffect | kDrawProjection;
    uint8_t mDrawPass = 21;
    uint8_t mBlendMode = 0;
    uint8_t mProjectionMode = 0;
    float mFov = 45.0f;
    float mAspectRatio = 1.0f;
    float mUVWrap = 1.0f;
    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    float mFadeInEnd = 100.0f;
    float mFadeOutStart = 9900.0f;

private:
    rRenderTargetTexture* mpRTTexture = nullptr;
    uProjectionTexture* mpProjectionTexture = nullptr;
};
