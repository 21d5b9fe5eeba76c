// uBlurFilter: blurs what the current scene pass has drawn so far and draws the blurred picture
// back over it: a downsample of the pass's colour target to half size (plain, or masked by
// world-space spheres, a near distance and an alpha mask), mBlurCount separable 5-tap Gaussian
// iterations between two half-size work textures, and a composite with a selectable blend, a
// colour and an optional stencil restriction.
//
// Also the filter blend-state types (0-10) that the blur and the radial blur share.
//
// Threads: the draw runs on the job thread of the context it is given and writes only that
// context; the members are written by property edits on the game thread between draws.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}

namespace filter {

inline constexpr uint32_t kBlendStateTypeCount = 11;
// Blend state entry of each filter blend-state type.
inline constexpr uint16_t kBlendStateTypes[kBlendStateTypeCount] = {367, 370, 376, 393, 374, 398,
                                                                    410, 409, 373, 377, 394};
// Sets the blend state of `type` with a white blend factor; types above 10 change nothing.
void setBlendStateType(cDraw& context, uint32_t type);
// One byte per component, red first: 255 above 1, 0 below 0 (and for NaN), else the component
// x 255 truncated.
uint32_t packFilterColour(const JxVector4& colour);

}  // namespace filter

class uBlurFilter : public uFilter {
    JX_DECLARE_CLASS(uBlurFilter)
public:
    static constexpr uint32_t kDefaultPriority = 4129;
    static constexpr uint32_t kSphereCount = 4;
    // Shader-system entries of the passes.
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667, technique 0
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kChoiceMasked = 2136;
    static constexpr uint32_t kChoiceHorizontal = 1879;
    static constexpr uint32_t kChoiceVertical = 1880;
    static constexpr uint32_t kChoiceComposite = 2137;
    static constexpr uint32_t kSlotSampling = 507;
    static constexpr uint32_t kSamplingLinear = 357;
    static constexpr uint32_t kSlotSecondChoice = 1193;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kSlotMask = 811;
    static constexpr uint32_t kSlotTaps = 506;
    static constexpr uint32_t kSlotMaskBlock = 693;
    static constexpr uint32_t kMaskBlockFloats = 36;
    static constexpr uint32_t kSlotNearSwitch = 2132;
    static constexpr uint32_t kNearOn = 2133;
    static constexpr uint32_t kSlotAlphaSwitch = 2134;
    static constexpr uint32_t kAlphaOn = 2135;
    static constexpr uint32_t kStencilState = 505;
    static constexpr uint32_t kTaps = 5;
    static constexpr uint32_t kTapBlockFloats = 68;  // registers 0-16

    struct Sphere {
        float x = 0.0f, y = 0.0f, z = 0.0f, radius = 0.0f;
    };

    uBlurFilter();
    ~uBlurFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;
    // The mask block (slot 693), the filter shader for the spheres that take part and the two
    // mask switches; returns the number of spheres written.
    uint32_t setupMask(cDraw& context);

    uint32_t mType = 1;
    JxVector4 mColor = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mBlurCount = 1;
    float mBlurParam = 1.79f;
    nDraw::Texture* mpTempTexture[2] = {};
    uint32_t mBlendStateType = 1;
    float mNearDistance = 0.0f;
    float mAttenuation = 1.0f;
    Sphere mSpheres[kSphereCount];
    int32_t mStencilID = -1;
    bool mUseAlphaMask = false;
};
