// nDraw::Scene: the render targets one view of the world is drawn into, and the table of which
// targets each of the 24 scene passes writes.
//
// A draw context opens a scene with cDraw::beginScene; every later cDraw::setScenePass binds
// the colour targets (slots 0-3) and the depth target this object lists for the pass. The
// creation flags decide which targets exist: a plain scene has a main target, a post target
// and a depth-stencil target; deferred lighting adds a G-buffer, light-accumulation targets,
// masks and translucent targets; HDR, half-resolution, distortion and back-face depth targets
// are optional. Many targets are named ("nDraw::Scene", "GBuffer" ...) and share device memory
// with equal targets of other scenes through the render system's shared-target registry.
//
// A scene is built once with its final size; a change of size or options means a new scene.
// Every texture pointer holds one reference, released with the scene; the pass tables hold
// plain copies. A target whose creation fails stays null and its passes bind nothing for it.
//
// Threads: built on the game thread; the registry look-ups take the render system's lock, the
// scene itself takes none.
#pragma once

#include <cstdint>

#include "engine/render/draw_resource.h"

namespace nDraw {

class Texture;
class RenderTargetView;
class DepthStencilView;

class Scene : public Resource {
    JX_DECLARE_CLASS(Scene)
public:
    static constexpr uint32_t kPassCount = 24;

    enum Flag : uint32_t {
        kFlagLightMask = 0x4,
        kFlagHDR = 0x8,
        kFlagReadableDepth = 0x10,
        kFlagReduction = 0x20,
        kFlagPrimary = 0x40,
        kFlagScreenRelative = 0x100,
        kFlagDistortion = 0x200,
        kFlagPostFormat = 0x400,
        kFlagFormatOverride = 0x800,
        kFlagTranslucent = 0x2000,
        kFlagDeferred = 0x4000,
        kFlagBackFace = 0x10000,
        kFlagAmbientMask = 0x20000,
    };

    // Formats by name (the engine's format numbers).
    static constexpr uint32_t kFormatFloat16 = 2;
    static constexpr uint32_t kFormat1010102 = 6;
    static constexpr uint32_t kFormatDepth = 15;
    static constexpr uint32_t kFormatFloat16Alt = 38;
    static constexpr uint32_t kFormatRGBA8 = 39;
    static constexpr uint32_t kFormatRGBA8Srgb = 40;

    // What the device offers the scene's format choices. Blend bits: 1 8-bit RGBA, 2 16-bit
    // float RGBA, 4 10-10-10-2 RGBA, 8 format 38. Multisample masks per format (0: 16-bit
    // float, 1: 10-10-10-2, 2: format 38, 3: 8-bit RGBA): modes 0-3 as bits 1, 2, 4, 8 and
    // modes 4-8 as bits 1, 2, 4, 8, 16.
    struct Caps {
        uint32_t blend = 1;
        uint16_t msaaLow[4] = {1, 1, 1, 1};
        uint16_t msaaHigh[4] = {0, 0, 0, 0};
        bool srgb = false;  // gamma-correct output
    };
    // The render system's capabilities (the defaults above without a render system).
    static Caps getDeviceCaps();

    // The creator's scene: no size, so no targets.
    Scene();
    Scene(uint32_t width, uint32_t height, int32_t colourMode, int32_t multiSample,
          uint32_t flags, float hdrEmphasis, uint32_t clearColour, int32_t accumulationMode,
          int32_t accumulationPrecision, int32_t transMode, const Caps* caps = nullptr);
    ~Scene() override;

    void registerProperties(JxPropertyList* list) override;

    // The size of the main target (0 x 0 without one).
    void getTargetSize(uint32_t* width, uint32_t* height) const;
    // The first render-target view of a pass's colour target (output 0-3), or null.
    RenderTargetView* getTargetSurface(uint32_t pass, uint32_t output) const;
    // The depth-stencil view of a pass's depth target, or null.
    DepthStencilView* getDepthSurface(uint32_t pass) const;
    Texture* getPassTarget(uint32_t pass, uint32_t output) const;
    Texture* getPassDepth(uint32_t pass) const;
    Texture* getPassResult(uint32_t pass) const;
    // The target the anti-aliasing filter reads: pass 20 resolves into it, then the filter writes
    // the post target. Made at the first use like the post target; null when that fails.
    Texture* getAntiAliasTarget();

    // What the renderer hands on: the final colour target and its depth target (passes 20-23)
    // and the readable output texture.
    Texture* getFinalTarget() const { return mpRTPostTarget; }
    Texture* getFinalDepth() const { return mpDepthStencil; }
    Texture* getOutputTexture() const { return mpPostTarget; }

    // Usage bits of a multisample mode for a format (mode x 256), 0 when unsupported (the
    // scene's mode then becomes 0).
    uint32_t multiSampleUsage(int32_t mode, uint32_t format);
    // The light-accumulation format; may lower the precision to 3.
    uint32_t chooseAccumulationFormat();

    uint32_t mFlags = 0;
    float mHDREmphasis = 0.0f;
    Texture* mPassTargets[kPassCount][4] = {};
    Texture* mPassDepth[kPassCount] = {};
    Texture* mPassResult[kPassCount] = {};
    Texture* mpDepthStencil = nullptr;
    Texture* mpRTDepthStencil = nullptr;
    Texture* mpStencil = nullptr;
    Texture* mpDepthTexture = nullptr;
    Texture* mpZPrepassTarget = nullptr;
    Texture* mpReductionDepth = nullptr;
    Texture* mpRTMainTarget = nullptr;
    Texture* mpRTPostTarget = nullptr;
    Texture* mpMainTarget = nullptr;
    Texture* mpMainTargetReduction = nullptr;
    Texture* mpPostTarget = nullptr;
    Texture* mpLightMask = nullptr;
    Texture* mpAmbientMask = nullptr;
    Texture* mpHDRTarget = nullptr;
    Texture* mpHDRTargetQuarter = nullptr;
    Texture* mpBlendTarget = nullptr;
    Texture* mpGBuffer = nullptr;
    Texture* mpLightAccumulation0 = nullptr;
    Texture* mpLightAccumulation1 = nullptr;
    Texture* mpGBufferTrans = nullptr;
    Texture* mpDSFBufferTrans = nullptr;
    Texture* mpLightAccumulationTrans0 = nullptr;
    Texture* mpLightAccumulationTrans1 = nullptr;
    Texture* mpDepthStencilTrans = nullptr;
    Texture* mpBackFaceDepthStencil = nullptr;
    Texture* mpTempDistortionTex = nullptr;
    Texture* mpAntiAliasTarget = nullptr;
    uint32_t mClearColor = 0;
    int32_t mColorMode = 1;
    int32_t mMultiSample = 0;
    int32_t mLightAccumulationMode = 1;
    int32_t mLightAccumulationPrecision = 3;
    int32_t mTransMode = 0;
    uint8_t mReduction = 0;
    // Set by the scene's owner: bits 20-23 the lighting mode that scales the pass-11 clear
    // colour (1 and 6 by float 0, 2 and 7 by float 2 of slot 353's block).
    uint32_t mLightingSettings = 0;

private:
    Texture* makeTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t usageType,
                        uint32_t misc, Texture* shareWith);
    Texture* makeNamedTarget(const char* group, const char* name, uint32_t width,
                             uint32_t height, uint32_t format, uint32_t usageType, uint32_t misc);
    void buildPassTable();
    void releaseTargets();

    Caps mCaps;
};

}  // namespace nDraw
