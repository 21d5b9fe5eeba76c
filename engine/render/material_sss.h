// nDraw::MaterialSSS: skin-like surfaces with subsurface scattering in screen space. Besides its
// colour pass it renders, per object, a light mask, a distortion image and an irradiance image
// into square targets of its own, blurs the irradiance through a chain of stage targets and
// binds the stages as six textures that its colour shader combines with normalised weights.
//
// The scattering block (id kScatteringId): word 3 the blur count, word 4 the texture size (both
// floats), words 8-31 six weight rows (red, green, blue, unused).
#pragma once

#include "engine/render/material.h"

namespace nDraw {

class MaterialSSS : public Material {
    JX_DECLARE_CLASS(MaterialSSS)
public:
    static constexpr uint32_t kShaderId = 0xa48a5a7b;
    static constexpr uint32_t kScatteringId = 0x97d3127f;
    static constexpr uint32_t kMaxStages = 6;
    static constexpr uint32_t kStageSamplerIds[kMaxStages] = {0x47a6437d, 0x34af237e, 0xa1b4837f,
                                                              0xd2bde380, 0x9be7d381, 0xe8eeb382};
    // The blur: the quad copy technique with the blur variant of each draw in its variant slot
    // (entries kBlurVariant .. + 3: the first stage along u and v, then the later stages), the
    // source in the copy's source slot.
    static constexpr uint32_t kBlurShaderId = 0xa583ba66;
    static constexpr uint32_t kSlotBlurVariant = 996;
    static constexpr uint32_t kSlotBlurSource = 790;
    static constexpr uint32_t kBlurVariant = 2007;
    // The context slot of the normalised weights (six rows at words 0, 4, ... 20).
    static constexpr uint32_t kSlotWeights = 0x383;
    static constexpr uint32_t kWeightRowsWord = 8;

    MaterialSSS();
    ~MaterialSSS() override;

    void registerProperties(JxPropertyList* list) override;
    void updateAnimation(float deltaTime) override;
    uint32_t beginMaterial(cDraw& draw, uint32_t scenePass) override;
    bool beginPass(cDraw& draw, uint32_t pass) override;
    void endPass(cDraw& draw, uint32_t pass) override;

    void createTextures();
    void releaseTextures();
    // Blurs stage 1 in place, and stage k - 1 into stage k.
    void blurFirst(cDraw& draw);
    void blurStage(cDraw& draw, uint32_t stage);

    // The weights written for a colour pass: rows of (red, green, blue) at words 0, 4, ... 20.
    static void normaliseWeights(const float* rows, uint32_t blurCount, float* out);

    int32_t getTextureSize() const { return mTextureSize; }
    int32_t getBlurCount() const { return mBlurCount; }
    Texture* getStageTexture(uint32_t stage) const {
        return stage < kMaxStages ? mpDiffuseTexture[stage] : nullptr;
    }
    Texture* getLightMaskTexture() const { return mpLightMaskTexture; }
    Texture* getDistortionTexture() const { return mpDistortionTexture; }
    Texture* getTempTexture() const { return mpTempTexture; }

private:
    // Binds a target of ours with a viewport of its size.
    void bindTarget(cDraw& draw, Texture* texture);
    // One full-target quad from `from` into `to` through blur variant `variant` (0-3).
    void blurInto(cDraw& draw, Texture* from, Texture* to, uint32_t variant);

    Texture* mpDistortionTexture = nullptr;
    Texture* mpTempTexture = nullptr;
    Texture* mpDiffuseTexture[kMaxStages] = {};
    Texture* mpLightMaskTexture = nullptr;
    int32_t mTextureSize = 0;
    int32_t mBlurCount = 0;
};

}  // namespace nDraw
