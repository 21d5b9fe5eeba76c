// The standard material family: nDraw::MaterialStd draws lit surfaces and, in a scene with
// deferred lighting, asks for one more pass that replays its draw calls into the G-buffer
// while its colour pass reads the accumulated light. MaterialStdDM, MaterialStdPN and
// MaterialStdEst differ only by their shader; MaterialConstant is a base material with a shader
// of its own.
#pragma once

#include "engine/render/material.h"

namespace nDraw {

class MaterialStd : public Material {
    JX_DECLARE_CLASS(MaterialStd)
public:
    static constexpr uint32_t kShaderId = 0x25fcfa79;
    // Context slots the deferred passes use (shader-system entries).
    static constexpr uint32_t kSlotLighting = 1325;  // holds kLightingOn while lighting is on
    static constexpr uint32_t kLightingOn = 0x1a1c752d;
    // The G-buffer pass's shader-object slots: the first takes its own default; the second its
    // own default, or in scene pass 14 the default of the entry after it.
    static constexpr uint32_t kSlotGBufferFirst = 0x52e;
    static constexpr uint32_t kSlotGBufferSecond = 0x6c1;
    static constexpr uint32_t kGBufferSecondPass14 = 0x6c2;
    // The lighting-object slot (its object for the main passes: entry kLightingMainObject;
    // for the translucent pass by the scene's translucent mode: kTranslucentVariants) and the
    // lighting-variant slot (by the scene's accumulation mode: kAccumulationVariants), which
    // the models put back to its own default after their draw.
    static constexpr uint32_t kSlotLightingObject = 1326;
    static constexpr uint32_t kLightingMainObject = 1327;
    static constexpr uint32_t kSlotLightingVariant = 1335;
    // The translucent pass's second G-buffer target (scene pass 8, output 1).
    static constexpr uint32_t kSlotTranslucentDSF = 2537;
    static constexpr uint32_t kSlotLightAccumulation = 2530;
    static constexpr uint32_t kSlotLightAccumulation1 = 2533;
    static constexpr uint32_t kSlotTranslucentRow = 2534;
    // Light variants by the scene's accumulation mode, and for the translucent pass by its mode.
    static constexpr uint32_t kAccumulationVariants[3] = {0x3dcf8534, 0xfa80b535, 0x6820d536};
    static constexpr uint32_t kTranslucentVariants[3] = {0x1e320531, 0x22920532, 0x9ffed533};
    // The translucent G-buffer copy's stencil reference: this plus state bits 23-24; and the
    // packed blend factor of the G-buffer copies with the context's G-buffer blends.
    static constexpr uint32_t kTranslucentStencilBase = 2;
    static constexpr uint32_t kGBufferBlendFactor = 0x00ffffff;
    // Rows of the translucent pass's lighting table, by state bits 23-24.
    static constexpr float kTranslucentRows[3][4] = {
        {1, 0, -0.4f, 0.4f}, {0, 1, 0.4f, -0.4f}, {1, 1, -0.4f, -0.4f}};

    MaterialStd() : Material(kShaderId) {}
    ~MaterialStd() override;

    uint32_t beginMaterial(cDraw& draw, uint32_t scenePass) override;
    bool beginPass(cDraw& draw, uint32_t pass) override;
    // `passes` or passes + 1 when the scene being drawn has deferred lighting.
    uint32_t addLightingPass(cDraw& draw, uint32_t passes);

    // The render system's switch that keeps the lighting pass out (forced forward rendering).
    static void setLightingPassSuppressed(bool on) { sSuppressed = on; }

private:
    static bool sSuppressed;
};

class MaterialStdDM : public MaterialStd {
    JX_DECLARE_CLASS(MaterialStdDM)
public:
    static constexpr uint32_t kShaderId = 0xe73faa81;
    MaterialStdDM() { setShaderId(kShaderId); }
    ~MaterialStdDM() override;
};

class MaterialStdPN : public MaterialStd {
    JX_DECLARE_CLASS(MaterialStdPN)
public:
    static constexpr uint32_t kShaderId = 0x9f515a7f;
    MaterialStdPN() { setShaderId(kShaderId); }
    ~MaterialStdPN() override;
};

class MaterialStdEst : public MaterialStd {
    JX_DECLARE_CLASS(MaterialStdEst)
public:
    static constexpr uint32_t kShaderId = 0xc111ea7c;
    MaterialStdEst() { setShaderId(kShaderId); }
    ~MaterialStdEst() override;
};

class MaterialConstant : public Material {
    JX_DECLARE_CLASS(MaterialConstant)
public:
    static constexpr uint32_t kShaderId = 0x56870a7e;
    MaterialConstant() : Material(kShaderId) {}
    ~MaterialConstant() override;
};

}  // namespace nDraw
