// uBaseModel: the unit that shows one model resource (rModel) in the scene. A transform unit
// that holds a counted reference to its model, its own copies of the model's materials, one
// display bit per parts number (0-511), the world-space bounds made from the model's bounds, and
// the settings its drawing and shader set-up read: culling level, detail selection, draw
// priority, lighting and shadow receiving, transparency and a command-cache mode.
//
// Two packed words keep most settings (the accessors below read and write their bits):
//   lighting word  bits 0-3 mLightAttr (bit 0 lights per primitive, bit 1 the parent's light
//                  receiver, bit 2 the second receiver mode), 4 mMultiShadowReceive, 5-6 and
//                  7-8 the most multi-shadows of groups 0 and 1, 9 a material runs the noise
//                  animation, 10 a material reads the model's volume constants.
//   render word    bits 0-5 mVFCullLevel (signed), 6-7 the world matrix rotates or scales, 8 it
//                  translates, 9-12 mLODType (signed, negative: by distance), 13-20
//                  mDebugFlags, 21-24 mShaderQuality (signed), 25-28 mMaxLightNum, 29
//                  mShaderAttributes, 30 mDissolveEnable, 31 mFixPosition.
//
// Drawing (base_model_draw.cpp) records one indexed draw per visible primitive, through one of
// five per-pass command caches in cache mode; the shader set-up (base_model_shading.cpp) binds
// the transform variant, lights, shadows, dissolve, noise and volume constants and, per
// primitive, technique, layout, topology and skinning variant.
//
// Threads: move, late move and every binding change run on the unit system's move lines, between
// frames. Draw may run on several draw contexts in one frame: it reads the unit, and writes only
// the drawn-views word, bit 0 of the view word and the command caches, whose owner per frame is
// claimed in one atomic step.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/vector_types.h"
#include "engine/model/coord_unit.h"
#include "engine/model/model_resource.h"

class cDraw;
class rMaterial;
namespace nDraw {
class CommandCache;
class Material;
}  // namespace nDraw

class uBaseModel : public uCoord {
    JX_DECLARE_CLASS(uBaseModel)
public:
    static constexpr uint32_t kCacheKinds = 5;
    static constexpr uint32_t kNoCache = 5;
    static constexpr uint32_t kPartsBits = 512;
    static constexpr uint32_t kPartsWords = kPartsBits / 32;
    static constexpr uint32_t kPublishedParts = 128;
    static constexpr int32_t kPriorityBiasLimit = 2147418112;
    static constexpr int32_t kInside = 63;  // plane mask: inside all six planes
    // Detail levels.
    static constexpr uint32_t kLODNear = 1;
    static constexpr uint32_t kLODMid = 2;
    static constexpr uint32_t kLODFar = 4;
    // Lighting-word bits set by the material classification.
    static constexpr uint32_t kNoiseMaterialBit = 1u << 9;
    static constexpr uint32_t kVolumeMaterialBit = 1u << 10;
    // Render-word bits kept by the world-matrix update.
    static constexpr uint32_t kRotateScaleBits = 3u << 6;
    static constexpr uint32_t kTranslateBit = 1u << 8;

    uBaseModel();
    ~uBaseModel() override;

    // cUnit
    void registerProperties(JxPropertyList* list) override;
    void move() override;
    void moveLate() override;
    void draw(cDraw* context) override;
    bool getBoundingSphere(float* x, float* y, float* z, float* radius) override;
    // The part of the model's path after its last backslash; the class name without a model.
    const char* getTypeName() override;
    // uCoord: the world matrix, then the render word's rotation and translation bits and the
    // world bounds.
    void updateWorldMatrix() override;

    // Binds a model (one reference held; null unbinds): material copies, used parts-mask
    // size and detail distances follow it. Binding the bound model again does nothing.
    virtual void setModelResource(rModel* model);
    // Once per draw before the primitives: transform variant, world rows, scene textures,
    // lights, transparency, dissolve, noise and volume constants.
    virtual void prepareDraw(cDraw* context);
    // Records the primitives that pass the display, detail, pass and view tests (`mask` the
    // plane mask of the whole model, 63 inside); `shading` is setupShading's answer.
    virtual void drawPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                                const JxVector4& sortPosition, int32_t mask, int32_t shading);
    // Writes a cache's visibility bits: one per primitive that passes the static tests.
    virtual void cullPrimitives(cDraw* context, nDraw::CommandCache* cache, rModel* model,
                                int32_t mask, uint32_t level);

    // Shading set-up once per draw (shadow sampler, single shadow, multi-shadows, ambient
    // mask): the plane mask of the model under the shadow camera, or -1 without one.
    int32_t setupShading(cDraw* context);
    // Per primitive: lighting technique, vertex layout, topology, layout constants, skinning.
    void setupPrimitiveShader(cDraw* context, const rModel::Primitive& primitive);
    // The noise-animated materials' values at a frame count (prepareDraw passes the main
    // system's).
    void updateNoiseMaterials(uint32_t frameCount);
    // The bindings the set-up changes that a draw puts back afterwards.
    void restoreShaderBindings(cDraw* context);

    // The whole-model view test: a plane mask, negative outside.
    int32_t cullModel(cDraw* context);
    // The view test of one primitive against the planes not in `mask`.
    int32_t isPrimitiveVisible(cDraw* context, const rModel::Primitive& primitive, int32_t mask);
    // The detail level (1, 2 or 4, or mLODType) for a sort position seen from the context's
    // camera.
    uint32_t selectLOD(cDraw* context, const JxVector4& sortPosition) const;

    void setMaterialData(rMaterial* materials);
    rMaterial* getMaterialData() const { return mpMaterialData; }
    rModel* getModelResource() const { return mpModel; }
    void resetAllMaterials();
    nDraw::Material* getMaterial(uint32_t index) const { return mppMaterials[index]; }
    void setMaterial(nDraw::Material* material, uint32_t index);
    uint32_t getMaterialNum() const { return mMaterialNum; }
    void releaseMaterials();
    void updateMaterials();
    void clearCache();
    void setCacheMode(uint32_t mode);
    uint32_t getCacheMode() const { return mCacheMode; }
    nDraw::CommandCache* getCommandCache(uint32_t kind) const { return mpCommandCache[kind]; }
    uint32_t getCacheLevel(uint32_t kind) const { return mCacheLOD[kind]; }
    int32_t getCacheOwner(uint32_t kind) const { return mCacheOwner[kind].load(std::memory_order_relaxed); }

    void setAllParts(bool on);
    void setPartsDisp(uint32_t index, bool on);
    bool getPartsDisp(uint32_t index) const { return (mPartsDisp[(index >> 5) & 15] >> (index & 31)) & 1; }
    uint32_t getUsedMaskSize() const { return mUsedMaskSize; }

    // Centre of the world sphere (w = 0), or of the top of the parent chain's bounding sphere.
    JxVector4 getSortPosition();
    void updateViewDraw();
    void updateBounds();

    // Packed words and their fields.
    uint32_t getLightingWord() const { return mLightingWord; }
    uint32_t getRenderWord() const { return mRenderWord; }
    uint32_t getLightAttr() const { return mLightingWord & 0xF; }
    void setLightAttr(uint32_t v) { setBits(mLightingWord, 0, 4, v); }
    bool getMultiShadowReceive() const { return (mLightingWord >> 4) & 1; }
    void setMultiShadowReceive(bool on) { setBits(mLightingWord, 4, 1, on); }
    uint32_t getMaxNumGroup0MultiShadowReceive() const { return (mLightingWord >> 5) & 3; }
    void setMaxNumGroup0MultiShadowReceive(uint32_t v) { setBits(mLightingWord, 5, 2, v); }
    uint32_t getMaxNumGroup1MultiShadowReceive() const { return (mLightingWord >> 7) & 3; }
    void setMaxNumGroup1MultiShadowReceive(uint32_t v) { setBits(mLightingWord, 7, 2, v); }
    int32_t getVFCullLevel() const { return signedBits(mRenderWord, 0, 6); }
    void setVFCullLevel(int32_t v) { setBits(mRenderWord, 0, 6, uint32_t(v)); }
    int32_t getLODType() const { return signedBits(mRenderWord, 9, 4); }
    void setLODType(int32_t v) { setBits(mRenderWord, 9, 4, uint32_t(v)); }
    uint32_t getDebugFlags() const { return uint32_t(signedBits(mRenderWord, 13, 8)); }
    void setDebugFlags(uint32_t v) { setBits(mRenderWord, 13, 8, v); }
    int32_t getShaderQuality() const { return signedBits(mRenderWord, 21, 4); }
    void setShaderQuality(int32_t v) { setBits(mRenderWord, 21, 4, uint32_t(v)); }
    uint32_t getMaxLightNum() const { return (mRenderWord >> 25) & 0xF; }
    void setMaxLightNum(uint32_t v) { setBits(mRenderWord, 25, 4, v); }
    bool getShaderAttributes() const { return (mRenderWord >> 29) & 1; }
    void setShaderAttributes(bool on) { setBits(mRenderWord, 29, 1, on); }
    bool getDissolveEnable() const { return (mRenderWord >> 30) & 1; }
    void setDissolveEnable(bool on) { setBits(mRenderWord, 30, 1, on); }
    bool getFixPosition() const { return (mRenderWord >> 31) & 1; }
    void setFixPosition(bool on) { setBits(mRenderWord, 31, 1, on); }
    int32_t getZPrepassDist() const { return mZPrepassDist; }
    void setZPrepassDist(int32_t v) { mZPrepassDist = v; }
    uint32_t getDrawPriority() const { return mDrawPriority; }
    void setDrawPriority(uint32_t v) { mDrawPriority = v; }
    int32_t getPriorityBias() const { return mPriorityBias; }
    void setPriorityBias(int32_t v);
    uint16_t getViewDraw() const { return mViewDraw; }
    uint16_t getDrawnViews() const { return uint16_t(mDrawnViews.load(std::memory_order_relaxed)); }
    uint32_t getViewWord() const { return mViewWord.load(std::memory_order_relaxed); }
    // Bit 1 of the view word: the model unit's flag, cleared by every model change.
    void setViewWordBit1(bool on);
    const float* getWorldSphere() const { return mWorldSphere; }
    const JxOBB& getWorldBox() const { return mWorldBox; }
    const float* getLightReceiver() const { return mLightReceiver; }

    // Settings read by the drawing and set-up.
    uint32_t mLightGroup = 1;
    uint32_t mDrawPriority = 3;
    int32_t mZPrepassDist = 2000;
    int32_t mPriorityBias = 0;
    float mTransparency = 1.0f;
    float mLODLowDist = 1000.0f;
    float mLODMidDist = 3000.0f;
    JxVector4 mAmbientMask = {1.0f, 0.0f, 0.0f, 0.0f};

protected:
    // The primitive drawing; `symmetric` selects the symmetry model's variant (depth-only
    // keys, lights whatever the cache mode, the material's cull mode and the primitive-batch
    // shader per primitive).
    void recordPrimitives(cDraw* context, rModel* model, nDraw::Material* const* materials,
                          const JxVector4& sortPosition, int32_t mask, bool symmetric);
    // The symmetry variant's per-primitive state: the material's cull mode (1 the context's
    // front-culling state, 2 its back-culling state) and the primitive-batch shader.
    void applySymmetricState(cDraw* context, const nDraw::Material* material);
    static void setBits(uint32_t& word, uint32_t shift, uint32_t width, uint32_t value) {
        const uint32_t mask = ((1u << width) - 1u) << shift;
        word = (word & ~mask) | ((value << shift) & mask);
    }
    static int32_t signedBits(uint32_t word, uint32_t shift, uint32_t width) {
        return int32_t(word << (32 - shift - width)) >> (32 - width);
    }
    // The shadow pass a context draws: kShadowCasterPass in a caster pass (pass flags 0x8 or
    // 0x200 without the camera's 0x1), kShadowReceiverPass in a receiver pass (0x4 or 0x100
    // without a lit pass, with a shadow bound), else kNoShadowPass.
    static constexpr uint32_t kNoShadowPass = ~0u;
    static uint32_t shadowPassOf(cDraw* context);
    // Opens a primitive's material: in a shadow pass the lit technique's shadow pass (the
    // material's colour for receivers), false when the material draws nothing there; otherwise
    // the material itself (cDraw::beginMaterial). closePrimitiveMaterial ends what it opened.
    static bool openPrimitiveMaterial(cDraw* context, nDraw::Material* material, uint32_t shadowPass);
    // Whether openPrimitiveMaterial takes the material in that pass (a shadow pass refuses a
    // clear material, and every material without a shader source); the cache's visibility bits
    // count only the primitives whose material it takes, as the recording does.
    static bool primitiveMaterialDraws(cDraw* context, const nDraw::Material& material,
                                       uint32_t shadowPass);
    static void closePrimitiveMaterial(cDraw* context, uint32_t shadowPass);
    // Marks the view's drawing as started (clears its drawn bit) or done (sets it).
    void markViewDrawn(uint32_t view, bool done);
    // The cache kind of the context's pass (kNoCache without cache mode).
    uint32_t cacheKindOf(const cDraw* context) const;
    void releaseCache(uint32_t kind);

    rModel* mpModel = nullptr;
    rMaterial* mpMaterialData = nullptr;
    // Whether the unit took a reference on each (none without a resource manager): only a
    // reference taken is dropped again.
    bool mModelHeld = false;
    bool mMaterialDataHeld = false;
    nDraw::Material** mppMaterials = nullptr;
    uint32_t mMaterialNum = 0;
    uint32_t mLightingWord = 0xA0;
    uint32_t mRenderWord = 0x11E01E03;
    uint32_t mPartsDisp[kPartsWords];
    uint16_t mViewDraw = 0;
    std::atomic<uint32_t> mDrawnViews{0};
    std::atomic<uint32_t> mViewWord{0};
    nDraw::Material* mMaterialRoom[rModel::kMaterialRoom] = {};
    float mWorldSphere[4] = {0.0f, 0.0f, 0.0f, 100.0f};
    JxOBB mWorldBox;
    float mLightReceiver[4] = {0.0f, 0.0f, 0.0f, 100.0f};
    nDraw::CommandCache* mpCommandCache[kCacheKinds] = {};
    uint32_t mCacheLOD[kCacheKinds] = {};
    std::atomic<int32_t> mCacheOwner[kCacheKinds];
    uint32_t mCacheMode = 0;
    uint8_t mSavedParts[kPartsWords * 4] = {};
    uint32_t mUsedMaskSize = 0;
    char mTypeName[64] = {};
};

// The noise of the noise-animated materials: a value in [0, 1) of a point, and the sum of
// `octaves` absolute values over growing frequencies and shrinking amplitudes.
float modelNoise(const JxVector4& p);
float modelFractalNoise(const JxVector4& p, uint32_t octaves, float frequencyFactor, float amplitudeFactor);
