// uUniformShadow: one square map of one orthographic light camera covering a box of fixed half
// size (mShadowViewSize x, y) around the point the camera looks at. The box follows that point
// in whole map texels across the light, so shadow edges do not crawl when the camera moves;
// depth runs mBackforwardViewDistance toward the light and mShadowViewDistance beyond.
//
// Threads: as uShadow.
#pragma once

#include "engine/scene/shadow/shadow.h"

class uUniformShadow : public uShadow {
    JX_DECLARE_CLASS(uUniformShadow)
public:
    static constexpr uint32_t kMipSelector = 0x753ad7d6;

    uUniformShadow();
    ~uUniformShadow() override = default;

    void registerProperties(JxPropertyList* list) override;
    // Forgets a target light that is neither born nor active; follows a target infinite
    // light's direction.
    void moveLate() override;
    void createMaps() override;
    void drawMaps(cDraw* context) override;
    void setCasterConstants(cDraw* context) override;
    void buildMips(cDraw* context, nDraw::Texture* map, nDraw::Texture* temp) override;
    void getReceiverShaders(uint32_t ids[8]) override;
    void fillReceiverConstants(cDraw* context, float* block, bool cull) override;

    // The snapped light camera about the focus point (eye + direction x distance). False, with
    // the matrices left as they are, for a box that cannot be projected: a half size that is
    // not positive, a depth D + K of at most 1, a map size of 0.
    bool computeLightCamera(const JxVector3& eye, const JxVector3& direction, float distance, JxMatrix44* view,
                            JxMatrix44* projection) const;
    // The same from the context's camera.
    bool computeLightCamera(cDraw* context, JxMatrix44* view, JxMatrix44* projection) const;

    JxVector3 mLightDir = {0.0f, 1.0f, 0.0f, 0.0f};
};
