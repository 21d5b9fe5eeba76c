// uDOFFilter: blurs the frame by distance from a focal distance along the camera's view
// direction. Three view distances (near, focal, far) become depth-buffer values, a thin-lens
// model gives a circle-of-confusion scale and bias, the scene's high-dynamic-range picture is
// downsampled with its depth into a half-size texture, blurred by separable 5-tap Gaussian
// iterations, and composited over the target of scene pass 21 by depth.
//
// Threads: the draw runs on the job thread of the context it is given and writes only that
// context and the two circle-of-confusion members; the setters and moveAfter run on the game
// thread.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}

class uDOFFilter : public uFilter {
    JX_DECLARE_CLASS(uDOFFilter)
public:
    static constexpr uint32_t kDefaultPriority = 16;
    static constexpr uint32_t kTaps = 8;
    // The Poisson-disc taps of the type-0 composite, in work-texture texels.
    static constexpr float kPoissonTaps[kTaps][2] = {{0.0f, 0.0f},
                                                     {0.527837f, -0.085868f},
                                                     {-0.040088f, 0.536087f},
                                                     {-0.670445f, -0.179949f},
                                                     {-0.419418f, -0.616039f},
                                                     {0.440453f, -0.639399f},
                                                     {-0.757088f, 0.349334f},
                                                     {0.574619f, 0.685879f}};
    // Shader-system entries of the passes.
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667, technique 0
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kChoiceDownsample = 2064;
    static constexpr uint32_t kChoiceComposite[3] = {2066, 2067, 2068};
    static constexpr uint32_t kChoiceHorizontal = 1879;
    static constexpr uint32_t kChoiceVertical = 1880;
    static constexpr uint32_t kSlotSecondChoice = 1193;
    static constexpr uint32_t kSlotSampling = 507;
    static constexpr uint32_t kSlotBlock = 682;
    static constexpr uint32_t kBlockFloats = 52;
    static constexpr uint32_t kSlotTaps = 506;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kSlotBlurred = 911;
    static constexpr uint32_t kCompositeBlend = 400;
    static constexpr uint32_t kCompositePass = 21;

    // What a draw computes from the camera before recording: the three depths and the
    // circle-of-confusion terms.
    struct Focus {
        float focus = 0.0f, nearDepth = 0.0f, farDepth = 0.0f;
        float farClip = 0.0f;
        float cocScale = 0.0f, cocBias = 0.0f;
    };

    uDOFFilter();
    ~uDOFFilter() override;

    void registerProperties(JxPropertyList* list) override;
    // Creates each work texture that is missing.
    void moveAfter() override;
    void draw(cDraw* context) override;

    // The depths and terms for the context's camera (eye, view direction, view and projection,
    // near clip).
    Focus computeFocus(const cDraw& context) const;

    uint32_t getBlurCount() const { return mBlurCount; }
    void setBlurCount(uint32_t count) {
        if (count != mBlurCount) mBlurCount = count;
    }
    float getFocal() const { return mFocal; }
    void setFocal(float value) { mFocal = value; }
    float getNear() const { return mNear; }
    // At most mFocal, at least viewport 0's camera near plane, at least 0.
    void setNear(float value);
    float getFar() const { return mFar; }
    // At least mFocal, at most viewport 0's camera far plane.
    void setFar(float value);

    uint32_t mBlurCount = 1;
    uint32_t mType = 1;
    uint32_t mBlurType = 2;
    JxVector3 mGradateColor = {1.0f, 1.0f, 1.0f, 0.0f};
    float mBlurSize = 1.0f;
    nDraw::Texture* mpTempTexture[2] = {};
    float mAperture = 1.0f;
    float mFocalLength = 0.8f;
    float mLowCoCScale = 1.0f;
    float mCoCScale = 0.953756f;
    float mCoCBias = 0.267385f;
    float mFarBlurLimit = 1.0f;
    float mNearBlurLimit = 1.0f;
    float mNear = 200.0f;
    float mFar = 200000.0f;
    float mFocal = 1000.0f;
};

namespace dof {

// The depth-buffer value of the point `distance` along `direction` from `eye`: z / w of the
// point through view and projection (the reciprocal 0 when w is 0), clamped to 0..1.
float depthOf(const JxMatrix44& view, const JxMatrix44& projection, const float* eye,
              const float* direction, float distance);
// 1 / d, with |d| raised to at least 1e-5 (keeping its sign; 0 counts as positive).
float safeReciprocal(float d);

}  // namespace dof
