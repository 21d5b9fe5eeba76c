// uAmbientOcclusionFilter: screen-space ambient occlusion. From the scene's depth (and the depth
// of back faces) it builds linear-depth and normal maps, evaluates occlusion from a kernel of up
// to 32 directions at a local and a global scale (each with its own map size), blurs each
// result with a depth-aware separable Gaussian and may add a bounce term.
//
// This unit keeps the settings, the render targets (rebuilt when the resolution, back-face or
// bounce setting changes), the occluder kernel, and the building-block passes: intensity table,
// linear depth (full and reduced), normal map, half downsample, occlusion with its constants,
// and the two-pass blur.
//
// Threads: the passes run on the job thread of the context they are given and write only that
// context; the setters (and so the rebuilds) run on the game thread.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}

class uAmbientOcclusionFilter : public uFilter {
    JX_DECLARE_CLASS(uAmbientOcclusionFilter)
public:
    static constexpr uint32_t kDefaultPriority = 1000;
    static constexpr uint32_t kMaxOccluders = 32;
    // At most this many blur taps fit the blur constants (offsets in float4 1-11, weights from
    // float4 12).
    static constexpr uint32_t kMaxBlurTaps = 11;
    static constexpr uint32_t kNormalMapFlags = 0xb00000 | 0xf000 | 2;

    // Shader-system entries of the passes.
    static constexpr uint32_t kShaderCopy = 2662;
    static constexpr uint32_t kShaderFilter = 0x316ADA6B;  // entry 2667
    static constexpr uint32_t kShaderOcclusion = 2698;
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kSlotSecondChoice = 1193;
    static constexpr uint32_t kSlotTableChoice = 996;
    static constexpr uint32_t kTableFunction = 1885;
    static constexpr uint32_t kSlotTableBlock = 648;
    static constexpr uint32_t kLinearDepthFunction = 2071;
    static constexpr uint32_t kReducedDepthFromDepth = 2069;
    static constexpr uint32_t kReducedDepthFromColour = 2070;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotSecondSource = 795;
    static constexpr uint32_t kSlotThirdSource = 796;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kSlotBackFace = 916;
    static constexpr uint32_t kSlotNormal = 914;
    static constexpr uint32_t kSlotIntensity = 901;
    static constexpr uint32_t kSlotOcclusionChoice = 2075;
    static constexpr uint32_t kOcclusionFunction = 2076;
    static constexpr uint32_t kSlotRect = 506;
    static constexpr uint32_t kSlotOcclusionBlock = 683;
    static constexpr uint32_t kOcclusionFloats = 164;
    static constexpr uint32_t kSlotOcclusionExtra = 684;
    static constexpr uint32_t kSlotSampling = 507;
    static constexpr uint32_t kSampling = 356;
    static constexpr uint32_t kSlotBlurSwitch = 1881;
    static constexpr uint32_t kBlurWeighted = 1884;
    static constexpr uint32_t kBlurPlain = 1882;
    static constexpr uint32_t kBlurWeightedHorizontal = 1886;
    static constexpr uint32_t kBlurWeightedVertical = 1887;
    static constexpr uint32_t kBlurPlainHorizontal = 1879;
    static constexpr uint32_t kBlurPlainVertical = 1880;
    // c, eleven offsets, eleven weights.
    static constexpr uint32_t kBlurFloats = 92;

    uAmbientOcclusionFilter();
    ~uAmbientOcclusionFilter() override;

    void registerProperties(JxPropertyList* list) override;

    uint32_t getResolution() const { return mResolution; }
    void setResolution(uint32_t value);
    bool getUseBackFace() const { return mUseBackFace; }
    void setUseBackFace(bool on);
    bool getIndirectBounce() const { return mIndirectBounce; }
    void setIndirectBounce(bool on);
    uint32_t getOccluderNum() const { return mOccluderNum; }
    // At most 32; the kernel is rebuilt every time.
    void setOccluderNum(uint32_t value);

    // Map sizes of the local and the global scale at the render size.
    JxPoint localSize() const;
    JxPoint globalSize() const;

    void releaseTargets();
    void createTargets();
    void buildOccluderKernel();

    // The passes. Each records nothing when the target it draws into is missing.
    void drawIntensityTable(cDraw& context);
    void drawLinearDepth(cDraw& context, nDraw::Texture* target, nDraw::Texture* source);
    void drawReducedLinearDepth(cDraw& context, nDraw::Texture* target, nDraw::Texture* source);
    void drawNormalMap(cDraw& context, nDraw::Texture* target, nDraw::Texture* linearDepth);
    void drawHalfDownsample(cDraw& context, nDraw::Texture* target, nDraw::Texture* source);
    void drawOcclusion(cDraw& context, nDraw::Texture* target, nDraw::Texture* linearDepth,
                       nDraw::Texture* backFaceDepth, nDraw::Texture* normalMap);
    void setOcclusionConstants(cDraw& context, const JxRect& rect, const JxPoint& size,
                               float radius, float fallOff);
    // The blur of `map` through `scratch`; nothing when either is missing.
    void blurOcclusion(cDraw& context, nDraw::Texture* map, nDraw::Texture* scratch);
    // mBlurTapNum limited to the taps that fit the blur constants (at least 1).
    uint32_t blurTaps() const;

    // The draw and its pass groups (filter_ambient_occlusion.cpp).
    static constexpr uint32_t kOcclusionPass = 10;
    static constexpr uint32_t kBouncePass = 19;
    static constexpr uint32_t kBounceCompositePass = 21;
    static constexpr uint32_t kSlotLocalMap = 912;
    static constexpr uint32_t kSlotGlobalMap = 913;
    static constexpr uint32_t kSlotBounceMap = 915;
    static constexpr uint32_t kSlotCompositeBlock = 685;
    static constexpr uint32_t kCompositeFunction = 2085;
    static constexpr uint32_t kBounceCompositeFunction = 2086;
    static constexpr uint32_t kBounceFunction = 2075;
    static constexpr uint32_t kBlendMaskChannel = 630;  // 630-633: channel 0-3
    static constexpr uint32_t kBlendAdd = 374;
    static constexpr uint32_t kBlendMultiply = 375;  // target x source
    void draw(cDraw* context) override;
    // Viewport divisors of the local and the global term.
    uint32_t localDrawScale() const;
    uint32_t globalDrawScale() const;
    void drawLocalOcclusion(cDraw& context);
    void drawGlobalOcclusion(cDraw& context);
    void drawComposite(cDraw& context);
    // Multiplies the current target over `rect` (a part of the viewport the filter drew) by the
    // composite's visibility: the occlusion seen on the picture itself (the viewer's split). In
    // the caller's scene pass, after this frame's draw. Nothing before the maps exist.
    void drawShadeOver(cDraw& context, const JxRect& rect);
    void drawIndirectBounce(cDraw& context);
    // The composite's quad over v into `target` (the current target when null) with the blend
    // state of the entry blendSlot.
    void drawVisibility(cDraw& context, const JxRect& v, nDraw::Texture* target, uint32_t blendSlot);
    void drawLocalBounce(cDraw& context);
    void drawGlobalBounce(cDraw& context);
    void buildBounceMap(cDraw& context, nDraw::Texture* bounce, nDraw::Texture* normalMap);

    nDraw::Texture* mpLocalSpaceMap = nullptr;
    nDraw::Texture* mpGlobalSpaceMap = nullptr;
    nDraw::Texture* mpLocalLinearDepthMap = nullptr;
    nDraw::Texture* mpGlobalLinearDepthMap = nullptr;
    nDraw::Texture* mpLocalNormalMap = nullptr;
    nDraw::Texture* mpGlobalNormalMap = nullptr;
    nDraw::Texture* mpLocalBounceMap = nullptr;
    nDraw::Texture* mpGlobalBounceMap = nullptr;
    nDraw::Texture* mpTempDepthMap = nullptr;
    nDraw::Texture* mpLocalTempMap = nullptr;
    nDraw::Texture* mpGlobalTempMap = nullptr;
    nDraw::Texture* mpIntensityTable = nullptr;
    nDraw::Texture* mpLocalBackFaceDepth = nullptr;
    nDraw::Texture* mpGlobalBackFaceDepth = nullptr;
    JxVector4 mOccluderKernel[kMaxOccluders] = {};
    float mLocalSpaceOccRadius = 10.0f;
    float mLocalSpaceFallOff = 1.0f;
    float mGlobalSpaceOccRadius = 20.0f;
    float mGlobalSpaceFallOff = 1.0f;
    float mDistanceDispersion = 2.0f;
    float mIntensityDispersion = 5.0f;
    float mIntensity = 1.0f;
    bool mIndirectBounce = false;
    float mBounceIntensity = 1.0f;
    uint32_t mOccluderNum = 8;
    uint32_t mResolution = 3;
    float mOccDecayRatio = 2.0f;
    uint32_t mBlurTapNum = 5;
    bool mUseBackFace = true;
    float mMaxRadius = 0.1f;
    uint32_t mAmbientMaskGroup = 0;
};
