// uProjectionTexture: projects a texture onto what the scene has already drawn, like a slide
// projector: an orthographic or perspective projection from a position, a direction and an up
// vector; every visible scene point inside it receives the texture, tinted and faded in and
// out over the projection's depth. It draws in screen space from the scene's depth texture: the
// geometry is only the screen footprint of the projection volume (the whole viewport when the
// camera is inside it). It may follow a camera.
//
// uProjectionShadow: the same drawn in scene pass 6 (the shadow receivers' pass), writing with a
// maximum blend into the channels mShadowGroup selects; it may take its projection from a light.
// Its type record names cUnit as the parent.
//
// Threads: move in the move phase; draw on the job thread of the context given.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/framework/unit.h"

class cDraw;
class cResource;
namespace nDraw {
class BlendState;
}

class uProjectionTexture : public cUnit {
    JX_DECLARE_CLASS(uProjectionTexture)
public:
    static constexpr uint32_t kSlotProjection = 733;
    static constexpr uint32_t kProjectionShader = 0x316ada6b;
    static constexpr uint32_t kSlotOutput = 2321;

    uProjectionTexture();
    ~uProjectionTexture() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void draw(cDraw* context) override;

    virtual void setupPass(cDraw* context);
    virtual void setupBlend(cDraw* context);
    virtual void setupOutput(cDraw* context);

    // The projector's view x projection.
    JxMatrix44 getViewProjMatrix() const;
    // The constants, pass, blend and output; false when nothing can be drawn (no scene depth
    // texture, no texture).
    bool setupDraw(cDraw* context);
    // The fade registers (fade-in end, fade-out start as fractions of the depth range).
    void getFades(float* fadeIn, float* fadeOut) const;

    void setTexture(cResource* texture);
    cResource* getTexture() const { return mpTexture; }
    void setColor(const JxVector4& c) { mColor = c; }
    void setDrawPass(uint32_t p) { mDrawPass = p; }
    void setBlendMode(uint32_t m) { mBlendMode = m; }
    void setProjectionMode(uint32_t m) { mProjectionMode = m; }
    void setNear(float d) { mNear = d; }
    void setFar(float d) { mFar = d; }
    void setWidth(float w) { mWidth = w; }
    void setHeight(float h) { mHeight = h; }
    void setFov(float f) { mFov = f; }
    void setAspectRatio(float a) { mAspectRatio = a; }
    void setFadeInEnd(float d) { mFadeInEnd = d; }
    void setFadeOutStart(float d) { mFadeOutStart = d; }
    void setCameraPos(const JxVector3& p) { mCameraPos = {p.x, p.y, p.z, 0.0f}; }
    void setCameraDir(const JxVector3& d) { mCameraDir = {d.x, d.y, d.z, 0.0f}; }
    void setUpVector(const JxVector3& u) { mUpVector = {u.x, u.y, u.z, 0.0f}; }
    void setUVWrap(float w) { mUVWrap = w; }

    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mDrawPass = 21;
    uint32_t mBlendMode = 0;
    uint32_t mProjectionMode = 0;
    float mNear = 10.0f;
    float mFar = 10000.0f;
    float mWidth = 1000.0f;
    float mHeight = 1000.0f;
    float mFov = 45.0f;
    float mAspectRatio = 1.0f;
    float mFadeInEnd = 100.0f;
    float mFadeOutStart = 9900.0f;
    float mUVWrap = 1.0f;
    JxVector2 mUVOffset = {0.0f, 0.0f};
    JxVector3 mCameraPos = {0.0f, 1000.0f, 0.0f, 0.0f};
    JxVector3 mCameraDir = {0.0f, -0.5f, 0.5f, 0.0f};
    JxVector3 mUpVector = {0.0f, 1.0f, 0.0f, 0.0f};
    cUnit* mpCamera = nullptr;

protected:
    // Follows mpCamera (dropped once it has ended).
    void followCamera();
    void registerTextureProperties(JxPropertyList* list);

    cResource* mpTexture = nullptr;
};

class uProjectionShadow : public uProjectionTexture {
    JX_DECLARE_CLASS(uProjectionShadow)
public:
    uProjectionShadow();
    ~uProjectionShadow() override;

    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void setupPass(cDraw* context) override;
    void setupBlend(cDraw* context) override;
    void setupOutput(cDraw* context) override;

    uint32_t mShadowGroup = 1;
    uint32_t mChannel = 3;
    float mIntensity = 1.0f;
    cUnit* mpLight = nullptr;

    const nDraw::BlendState* getBlendState(uint32_t i) const { return i < 4 ? mpBlendStates[i] : nullptr; }

private:
    nDraw::BlendState* mpBlendStates[4] = {};
};
