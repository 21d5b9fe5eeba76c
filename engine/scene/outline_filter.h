// uOutlineFilter: outlines around objects. Up to four detectors each pick a band of object ids
// (the scene's stencil-id texture) and of depths and say how edges are found there; the filter
// redraws the models as thickened shells (geometry outline), draws the stencil ids' edges, or
// finds the edges in screen space, optionally filters the edge image and composites it with a
// colour per detector and a distance fade.
//
// Threads: the draw runs on the job thread of the context it is given and writes only that
// context; property edits (and so the textures of the setter) come from the game thread.
#pragma once

#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/scene/filter.h"

namespace nDraw {
class Texture;
}

class uOutlineFilter : public uFilter {
    JX_DECLARE_CLASS(uOutlineFilter)
public:
    class Detector : public JxObject {
        JX_DECLARE_CLASS(Detector)
    public:
        void registerProperties(JxPropertyList* list) override;
        int32_t mType = 0;
        uint32_t mIDStart = 0;
        uint32_t mIDEnd = 255;
        float mDepthStart = 0.0f;
        float mDepthEnd = 300.0f;
        float mDepthBias = 0.01f;
    };

    static constexpr uint32_t kDetectors = 4;
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667, technique 0
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kSlotKind = 1616;      // + detector
    static constexpr uint32_t kKindNone = 1615;
    static constexpr uint32_t kKindA = 1620;
    static constexpr uint32_t kKindB = 1621;
    static constexpr uint32_t kKindC = 1622;
    static constexpr uint32_t kSlotComposite = 1623;
    static constexpr uint32_t kSlotFade = 1611;
    static constexpr uint32_t kFadeOn = 1614;
    static constexpr uint32_t kSlotScreenVariant = 1630;
    static constexpr uint32_t kChoiceDetect = 1648;
    static constexpr uint32_t kChoiceStencil = 1649;
    static constexpr uint32_t kChoiceFirstFilter = 1643;
    static constexpr uint32_t kSlotSampling = 507;
    static constexpr uint32_t kSlotBlock = 589;
    static constexpr uint32_t kBlockFloats = 42;
    static constexpr uint32_t kSlotFlags = 590;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kSlotSecond = 811;
    static constexpr uint32_t kSlotPicture = 812;
    static constexpr uint32_t kSlotCompositeExtra = 1606;
    static constexpr uint32_t kModelDrawMask = 0x1000;

    uOutlineFilter();
    ~uOutlineFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;

    int32_t getOutlineType() const { return mOutlineType; }
    // Stores the type; the four work textures exist exactly while it is 3 or more.
    void setOutlineType(int32_t value);

    // Blocks 589 (42 floats) and 590 (8 floats) of the settings, for a viewport `height`
    // pixels high and projection element [1][1] `p11`. Equal depth or fade bounds give 0 in
    // place of their reciprocals.
    void fillBlocks(float block[kBlockFloats], float flags[8], float height, float p11) const;
    // The composite function of the filter type, and the filter passes' functions of a type and
    // level (second 0 when the level has one pass; both 0 for a type without a chain).
    static uint32_t compositeFunction(int32_t filterType);
    static void filterFunctions(int32_t filterType, uint32_t level, uint32_t* first,
                                uint32_t* second);

    Detector mDetector[kDetectors];
    int32_t mFilterType = 0;
    int32_t mCompositeType = 0;
    uint32_t mFilterLevel = 0;
    bool mMultiColor = false;
    JxVector4 mColor[kDetectors] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    bool mFadeEnable = false;
    float mFadeStart = 0.0f;
    float mFadeEnd = 10000.0f;
    float mFadeLimite = 0.0f;
    float mGeometryThick = 2.0f;
    bool mGeometryIDTest = false;
    nDraw::Texture* mpTemp1 = nullptr;
    nDraw::Texture* mpTemp2 = nullptr;
    nDraw::Texture* mpTempMini1 = nullptr;
    nDraw::Texture* mpTempMini2 = nullptr;

private:
    void releaseTextures();
    void drawGeometryOutline(cDraw& context);
    void drawStencilOutline(cDraw& context);
    void drawScreenOutline(cDraw& context);

    int32_t mOutlineType = 0;
};
