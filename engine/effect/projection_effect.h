// uProjectionEffect: an effect unit that plays its list like uEffect and can also project what
// its particles look like onto the scene: each draw in a context whose tag allows it renders
// all generators into a render-target texture from an orthographic view of its own (from
// mViewPos along mViewDir), and an owned projection texture unit projects that texture onto
// the geometry below. mDrawEffect and mDrawProjection switch the two independently.
//
// The projection texture unit class is not part of the engine yet: switching
// mProjectionTexture on finds no class to create, leaves the unit absent (the property reads
// false) and forwards nothing; the render target is still refreshed.
//
// Threads: as uEffect; renderProjection runs on the draw context's thread.
#pragma once

#include "engine/effect/effect_unit.h"

class rRenderTargetTexture;
class cResource;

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
    // Normalised unless shorter than the float epsilon; w 0.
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
    cUnit* mpProjectionTexture = nullptr;
};
