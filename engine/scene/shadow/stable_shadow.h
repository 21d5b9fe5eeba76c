// uStableShadow: the directional shadow of cascaded, texel-stable split cameras. The current
// camera's view (cut at mShadowViewDistance) is split along its depth into one to three splits
// (a blend of uniform and logarithmic split points, or custom fractions); each split gets an
// orthographic light camera sized to the bounding sphere of the split's box (so turning the
// camera does not resize it) and centred on whole map texels across the light (so moving it does
// not make edges crawl). Splits are stacked vertically in one map; each split's caster pass is
// narrowed to the part of the light frustum that can shadow it (culling planes and scissor).
//
// Threads: as uShadow.
#pragma once

#include "engine/scene/shadow/shadow.h"

class uStableShadow : public uShadow {
    JX_DECLARE_CLASS(uStableShadow)
public:
    static constexpr uint32_t kMipSelector = 0x753ad7d6;
    // Eight light-view-space points of a split (near 0-3, far 4-7, w 0).
    struct CornerSet {
        JxVector4 p[8];
    };

    uStableShadow();
    ~uStableShadow() override = default;

    void registerProperties(JxPropertyList* list) override;
    void moveLate() override;
    void createMaps() override;
    void drawMaps(cDraw* context) override;
    void setCasterConstants(cDraw* context) override;
    void buildMips(cDraw* context, nDraw::Texture* map, nDraw::Texture* temp) override;
    void cropCasterRegion(cDraw* context, const void* corners) override;
    void getReceiverShaders(uint32_t ids[8]) override;
    void fillReceiverConstants(cDraw* context, float* block, bool cull) override;
    uint32_t getMapCount() const override { return getSplitCount(); }

    // The light camera of split i of n from the context's camera (and the corner set when one is
    // given); answers the split's far distance.
    float computeSplitCamera(JxMatrix44* view, JxMatrix44* projection, CornerSet* corners, cDraw* context,
                             uint32_t i, uint32_t n) const;
    float computeSplitCamera(JxMatrix44* view, JxMatrix44* projection, CornerSet* corners,
                             const JxMatrix44& cameraView, const JxMatrix44& cameraProjection, float nearClip,
                             uint32_t i, uint32_t n) const;
    // Whether a camera can be built: a positive view distance and map size.
    bool isDrawable() const;

    uint32_t getSplitCount() const { return mCascadeEnable ? mCascadeMode : 1u; }
    bool getCascadeEnable() const { return mCascadeEnable; }
    void setCascadeEnable(bool on);
    uint32_t getCascadeMode() const { return mCascadeMode; }
    // Kept in 1..3 (0 would ask for a map of no height, more than three run past the splits).
    void setCascadeMode(uint32_t n);

    JxVector3 mLightDir = {0.0f, 1.0f, 0.0f, 0.0f};
    bool mSmoothCascade = false;
    float mShadowDistribution = 0.3f;
    bool mCascadeSplitCustomizeEnable = false;
    float mThreshold0 = 0.083333336f;
    float mThreshold1 = 0.25f;

private:
    bool mCascadeEnable = true;
    uint32_t mCascadeMode = 3;
};
