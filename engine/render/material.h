// nDraw::Material: the shader, render states and shader parameters of a draw call, and the
// material protocol the draw context runs: beginMaterial answers how many passes the material
// needs in the current scene pass, beginPass sets what a further pass needs and endPass
// restores it; cDraw::endMaterial replays the draw calls once for every further pass.
//
// Parameters are a table of entries, each naming a shader-object slot: shader objects (kind 0),
// constant blocks (kind 1, data owned by the material), sampler states (2) and textures (3),
// both of those with one reference held. Lookups go through one sorted run of entry numbers per
// kind. Materials are set up on the game thread and read by draw contexts while recording; an
// object replaced while the material is in flight is kept alive one more frame.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/render/draw_resource.h"

class cDraw;

namespace nDraw {

class Animation;
class GeneratedTextureSource;
class Texture;
class BlendState;
class DepthStencilState;
class RasterizerState;

class Material : public Resource {
    JX_DECLARE_CLASS(Material)
public:
    enum EntryKind : uint32_t {
        kEntryObject = 0,
        kEntryBlock = 1,
        kEntrySampler = 2,
        kEntryTexture = 3,
        kEntryGenerated = 4,  // rewritten at set-up (material_generated.h)
    };
    // A parameter entry. Word 0: bits 0-3 the kind, bits 20-31 the shader-object slot. For a
    // block given to setParameters, `offset` is the byte offset of its data in the data given
    // with it; in the table, `data` points at the material's copy.
    struct Entry {
        uint32_t word;
        uint32_t id;  // the full id the draw context stores with the object
        union {
            void* object;
            float* data;
            uintptr_t offset;
        };
        uint32_t words;  // kind 1: block size in 32-bit words
        static constexpr uint32_t make(uint32_t kind, uint32_t slot) { return kind | slot << 20; }
        uint32_t kind() const { return word & 0xF; }
        uint32_t slot() const { return word >> 20; }
    };

    static constexpr uint32_t kCommonBlockId = 0x6c8011f8;
    static constexpr uint32_t kMainTextureId = 0xcd06f34b;
    static constexpr uint32_t kDefaultBlendId = 0x4d2c816f;
    static constexpr uint32_t kColorVariantId = 0x10fdca6d;
    static constexpr uint32_t kDepthShaderId = 0x17e15a82;
    static constexpr uint32_t kOverlayShaderId = 0x76b01a72;
    static constexpr uint32_t kMaskShaderId = 0x66f2aa75;
    static constexpr uint32_t kStencilMaskShaderId = 0x90af1a74;
    // Context slots of the mask passes: the mask settings (word 0 the hide flag, words 4-7 the
    // four mask values, words 8-15 their ranges as (low, high), word 16 the second mode), the
    // block the stencil mask pass writes (four on/off values, then the four mask values), and
    // the light slot that holds kMaskLightId while the translucent mask passes draw.
    static constexpr uint32_t kSlotMaskSettings = 1044;
    static constexpr uint32_t kSlotStencilMask = 1045;
    static constexpr uint32_t kSlotMaskLight = 1046;
    static constexpr uint32_t kMaskLightId = 0xda122736;

    // The context slot that holds its own object (kTranslucentSwitchId) unless the unit being
    // drawn dissolves: a colour or mask pass drawn below full alpha moves to the translucent
    // scene pass 16 only while it does.
    static constexpr uint32_t kSlotTranslucentSwitch = 1453;
    static constexpr uint32_t kTranslucentSwitchId = 0x62f3b5ad;

    // State word bits.
    static constexpr uint32_t kStateAlphaTest = 1u << 8;
    static constexpr uint32_t kStateAlphaTest2 = 1u << 13;
    static constexpr uint32_t kStateAltBlend = 1u << 22;
    static constexpr uint32_t kStateMaskHidden = 1u << 25;
    static constexpr uint32_t kStateFog = 1u << 31;
    static constexpr uint32_t kLayoutFlagBit = 1u << 30;

    explicit Material(uint32_t shaderId = 0);
    ~Material() override;

    void registerProperties(JxPropertyList* list) override;

    // --- protocol ------------------------------------------------------------------------------
    virtual Material* clone() const;
    virtual void updateAnimation(float deltaTime);
    virtual void setBaseColor(const JxVector4& colour);
    virtual JxVector4 getBaseColor() const;
    virtual void setMainTexture(Texture* texture) { setTexture(kMainTextureId, texture); }
    virtual Texture* getMainTexture() const;
    virtual uint32_t beginMaterial(cDraw& draw, uint32_t scenePass);
    virtual bool beginPass(cDraw& draw, uint32_t pass) {
        (void)draw;
        (void)pass;
        return false;
    }
    virtual void endPass(cDraw& draw, uint32_t pass) {
        (void)draw;
        (void)pass;
    }
    virtual void onParametersChanged() {}

    // --- parameters ----------------------------------------------------------------------------
    // Element word: bits 12-21 the first 32-bit word, 10-11 the component count - 1, 8-9 (for
    // setParameterVectors) the vector count - 1. Nothing happens without an entry of the id.
    virtual bool setSampler(uint32_t id, void* state);
    virtual void setParameterInt(uint32_t id, uint32_t element, int32_t value);
    virtual void setParameterFloat(uint32_t id, uint32_t element, float value);
    virtual void setParameterVector(uint32_t id, uint32_t element, const float* value);
    virtual void setParameterVectors(uint32_t id, uint32_t element, const float* values);
    virtual bool setTexture(uint32_t id, Texture* texture);

    // A generated texture: the texture, its binding count (4), the cube flag, and the four
    // bindings {slot << 20, object, full id} of the built-in sampler parameters, the one of the
    // parameter's component count taking the parameter's own object.
    struct GeneratedTexture {
        Texture* texture;
        uint16_t bindingCount;
        uint16_t cube;
        struct Binding {
            uint32_t word;
            void* object;
            uint32_t id;
        } bindings[4];
    };

    // Replaces the table by a copy of `entries` and of the blocks' data; with `buildIndex` the
    // runs are sorted for lookups (without, the caller copies an index: clone). A kind-4 entry
    // becomes the sampling object of a texture made for it plus an appended texture entry.
    void setParameters(const Entry* entries, uint32_t count, const void* data, uint32_t dataBytes,
                       bool buildIndex = true);
    void clearParameters();
    float* findParameterBlock(uint32_t id) const;
    uint32_t getShaderObjectId(uint32_t id) const;
    const Entry* findEntry(uint32_t kind, uint32_t id) const;
    uint32_t getEntryCount() const { return mLayout & 0x1FF; }
    const Entry* getEntries() const { return mpEntries; }
    uint32_t getGeneratedTextureCount() const { return (mLayout >> 18) & 0xF; }
    const GeneratedTexture* getGeneratedTextures() const { return mpGenerated; }
    // Where generated textures find their descriptions and objects; null: the shader system.
    static void setGeneratedTextureSource(const GeneratedTextureSource* source) {
        spGeneratedSource = source;
    }

    // States by their ids in the shader system's table (resolved through `resolver`).
    void setBlend(uint32_t stateId, const JxVector4& factor);
    void setRasterizer(uint32_t stateId);
    void setDepthStencil(uint32_t stateId, uint32_t stencilRef);
    void setStates(const BlendState* blend, const RasterizerState* rasterizer,
                   const DepthStencilState* depthStencil);
    // What the material resolves state ids with (the shader system); null keeps the states.
    using StateResolver = const void* (*)(uint32_t id);
    static void setStateResolver(StateResolver resolver) { spResolver = resolver; }

    // The scene pass a colour or mask pass draws in: passes 11 and 12 below the context's full
    // alpha factor become 16 while the translucent switch holds its own object, else 12; pass
    // 16 without that object becomes 12; every other pass stays.
    static uint32_t translucentPassOf(const cDraw& draw, uint32_t pass);
    // In passes 11 and 12 the current scene's ambient mask (its pass-10 colour target) on the
    // context's ambient-mask binding; in any other pass, or without one, the binding cleared.
    static void bindAmbientMask(cDraw& draw, uint32_t pass);

    // Colour pass: shader, states and every parameter entry on the context.
    bool applyColorState(cDraw& draw, uint32_t technique);
    // The material's generated textures alone into their slots, after the slots an earlier
    // material's generated textures took get their defaults back: for passes that draw with
    // programs of their own over the material's colour (a model's shadow receivers).
    void applyGeneratedTextures(cDraw& draw) const;
    bool applyDepthState(cDraw& draw);
    bool applyOverlayState(cDraw& draw);
    // Mask passes (`pass` the scene pass asked for): technique by pass (11: 0/1, 12: 2/3, 16 and
    // 20: 4/5; the second with `variant`).
    bool applyMaskState(cDraw& draw, uint32_t pass, bool variant);
    // Stencil mask pass: the channels whose mask value is above 0 and whose range holds the
    // stencil reference / 255; fails when none is on.
    bool applyStencilMaskState(cDraw& draw);
    // Copies the blocks the playing tracks animate into the frame's command memory, so that a
    // recorded draw keeps the values of its frame.
    void snapshotAnimatedBlocks(cDraw& draw) const;

    // --- fields --------------------------------------------------------------------------------
    uint32_t getShaderId() const { return mShaderId; }
    void setShaderId(uint32_t id) { mShaderId = id; }
    uint32_t getStateWord() const { return mState; }
    void setStateWord(uint32_t word) { mState = word; }
    uint32_t getStencilRef() const { return mState & 0xFF; }
    void setStencilRef(uint32_t ref) { mState = (mState & ~0xFFu) | (ref & 0xFF); }
    uint32_t getDefaultScenePass() const { return (mState >> 26) & 31; }
    uint32_t getID() const { return (mLayout >> 22) & 0xFF; }
    void setID(uint32_t id) { mLayout = (mLayout & ~(0xFFu << 22)) | (id & 0xFF) << 22; }
    uint32_t getLayoutWord() const { return mLayout; }
    void setLayoutFlag(bool on) { mLayout = on ? mLayout | kLayoutFlagBit : mLayout & ~kLayoutFlagBit; }
    float getAnimationSpeed() const { return mAnimationSpeed; }
    void setAnimationSpeed(float speed) { mAnimationSpeed = speed; }
    uint32_t getBlendStateId() const { return mBlendId; }
    const BlendState* getBlendState() const { return mpBlend; }
    const RasterizerState* getRasterizerState() const { return mpRasterizer; }
    const DepthStencilState* getDepthStencilState() const { return mpDepthStencil; }
    const float* getBlendFactor() const { return mBlendFactor; }
    // Blend factor as 8-bit RGBA, red in the low byte (channels above 1.0 give 255).
    uint32_t packBlendFactor() const;
    JxVector2 getUVOffset() const;
    void setUVOffset(const JxVector2& offset);
    JxVector2 getUVScale() const;
    void setUVScale(const JxVector2& scale);

    // --- animation (material_animation.cpp) ------------------------------------------------
    struct AnimationSlot {
        int16_t track = -1;
        uint16_t pad = 0;
        float time = 0;
    };
    void setAnimation(Animation* animation);
    Animation* getAnimation() const { return mpAnimation; }
    // Empties the four slots, then fills them in track order with the tracks that play by
    // default (at most four).
    void resetAnimations();
    void setAnimationSlot(uint32_t slot, int32_t track);
    // The frame a slot plays at (setAnimationSlot starts it at 0).
    void setAnimationSlotTime(uint32_t slot, float time) { mSlots[slot & 3].time = time; }
    const AnimationSlot& getAnimationSlot(uint32_t slot) const { return mSlots[slot & 3]; }

protected:
    // Writes an object into the context's slot of each entry.
    void applyParameters(cDraw& draw) const;
    void applyAlphaBits(cDraw& draw) const;
    // Shader of a fixed pass (depth, mask, overlay) with the material's rasterizer, alpha bits
    // and parameters; blend factor 0x00ffffff.
    void applyFixedShader(cDraw& draw, uint32_t shaderId, uint32_t technique);
    // The run of entry numbers of a kind.
    const uint32_t* run(uint32_t kind, uint32_t* count) const;
    void replaceObject(Entry& entry, Resource* object);

    uint32_t mShaderId;
    uint32_t mState;
    uint32_t mLayout;
    float mAnimationSpeed = 1.0f;
    const BlendState* mpBlend = nullptr;
    const RasterizerState* mpRasterizer = nullptr;
    const DepthStencilState* mpDepthStencil = nullptr;
    uint32_t mBlendId = kDefaultBlendId;
    Entry* mpEntries = nullptr;
    void* mpData = nullptr;
    float mBlendFactor[4] = {0, 0, 0, 1};
    AnimationSlot mSlots[4];
    Animation* mpAnimation = nullptr;
    GeneratedTexture* mpGenerated = nullptr;
    uint32_t* mpIndex = nullptr;  // the four runs, one block
    uint32_t mRunStart[4] = {};
    uint32_t mRunCount[4] = {};

    static StateResolver spResolver;
    static const GeneratedTextureSource* spGeneratedSource;

private:
    // Makes the texture of a kind-4 entry; false leaves the entry as it is.
    bool generateTexture(Entry& entry, Entry* appended, GeneratedTexture* record, uint32_t* counts);
};

// The shader system's default material.
class MaterialNull : public Material {
    JX_DECLARE_CLASS(MaterialNull)
public:
    static constexpr uint32_t kShaderId = 0x4af70a6c;
    MaterialNull() : Material(kShaderId) {}
    ~MaterialNull() override;
};

}  // namespace nDraw
