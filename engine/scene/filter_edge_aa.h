// uEdgeAntiAliasingFilter: smooths geometric edges once the scene is drawn. It copies the
// frame, finds edges with one of two edge-detection programs (helped by the scene depth) and
// draws the frame again through one of two anti-aliasing programs; or, for inspection, draws
// the edge weights into a texture of its own. It picks its own scene pass: 17, after the
// transparent geometry, or 13. copySceneTargetToTexture brings a scene pass's colour target into
// that pass's texture for it.
//
// Threads: the draw runs on the job thread of the context it is given and only reads the
// filter; property edits come from the game thread.
#pragma once

#include <cstdint>

#include "engine/scene/filter.h"

namespace nDraw {
class Scene;
class Texture;
}  // namespace nDraw
struct FilterPassLog;

class uEdgeAntiAliasingFilter : public uFilter {
    JX_DECLARE_CLASS(uEdgeAntiAliasingFilter)
public:
    static constexpr uint32_t kDefaultPriority = 134217726;
    static constexpr uint32_t kShader = 0x316ADA6B;  // entry 2667
    static constexpr uint32_t kSlotChoice = 1195;
    static constexpr uint32_t kSlotSecondChoice = 1193;
    static constexpr uint32_t kSlotEdge = 2107;
    static constexpr uint32_t kAntiAliasEntry[2] = {2109, 2110};
    static constexpr uint32_t kEdgeEntry[2] = {2107, 2108};
    static constexpr uint32_t kEdgeWeightEntry = 2111;
    static constexpr uint32_t kSlotBlock = 688;
    static constexpr uint32_t kSlotSource = 790;
    static constexpr uint32_t kSlotDepth = 792;
    static constexpr uint32_t kTransparentPass = 17;
    static constexpr uint32_t kTransparentCopyPass = 16;
    static constexpr uint32_t kOpaquePass = 13;
    static constexpr uint32_t kSecondaryOutputs = 1u << 8;

    uEdgeAntiAliasingFilter();
    ~uEdgeAntiAliasingFilter() override;

    void registerProperties(JxPropertyList* list) override;
    void draw(cDraw* context) override;
    void drawLogged(cDraw* context, FilterPassLog* log);

    // Copies `rect` of the bound colour target into the scene's copy texture of pass `pass`;
    // with `bind` the pass's first colour target is bound first.
    static void copySceneRect(cDraw& context, nDraw::Scene* scene, const JxRect& rect,
                              uint32_t pass, bool bind);

    // The program of a type value: values other than 0 and 1 use the program of 0.
    static uint32_t antiAliasEntryOf(int32_t type) { return kAntiAliasEntry[type == 1 ? 1 : 0]; }
    static uint32_t edgeEntryOf(int32_t type) { return kEdgeEntry[type == 1 ? 1 : 0]; }

    int32_t mEdgeDetectionType = 0;
    int32_t mAntiAliasingType = 0;
    float mDepthFactor = 4.0f;
    float mDepthMinimum = 0.00001f;
    float mSamplingFactor = 0.5f;
    nDraw::Texture* mpTempTexture = nullptr;
    bool mEnableTransparent = true;
    bool mCheckEdgeWeight = false;
};

// Copies the part of scene pass `pass`'s colour target inside `rect` into the scene's texture of
// that pass, at the same position; with `bindFirst` it first binds that target (no depth). The
// renderer skips the copy when the texture is the bound target itself. A pass past the scene's
// passes copies nothing.
void copySceneTargetToTexture(cDraw& context, nDraw::Scene* scene, const JxRect& rect,
                              uint32_t pass, bool bindFirst);
