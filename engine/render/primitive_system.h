// sPrimitive: the system through which effects, particles and overlays draw immediate-mode
// primitives: line strips and triangle strips of 32-byte vertices, recorded as tags into one
// batch (cPrim) per job thread instead of straight into the draw context.
//
// Around each unit draw pass the system opens a tag group on the batches; when the pass ends
// it sorts the group's tags back to front, cuts them into runs that can share one draw call
// and records each run into a draw context as one indexed draw call, choosing technique,
// vertex layout, object slots, textures and blend, depth and rasterizer states from the tags'
// flag words (primitive_shader.cpp).
//
// What the system needs of the scene side (scene passes, the view matrix, the scene's
// primitive textures, fog and lights) and of the shader system's state objects comes through
// a Link; without one, scene passes only set the context's pass word, the view is the
// identity, there is no scene, and the built-in blend, depth-stencil and rasterizer objects
// stand for the shader file's entries.
//
// Threads: recording into batch i happens only on the thread of draw context i. The unit-draw
// operations with a count run on the game thread; their sorts and chunk draws may run as frame
// jobs, each touching only its own batch or its own draw context. Vertex memory and
// texture-set windows are taken under the system lock. Output is deterministic: chunk j is
// always drawn into per-thread context j, whichever thread runs it.
#pragma once

#include <cstdint>

#include "engine/framework/system.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_blend.h"

namespace nDraw {
class BlendState;
class DepthStencilState;
class RasterizerState;
class Texture;
}  // namespace nDraw

class sPrimitive : public cSystem {
    JX_DECLARE_CLASS(sPrimitive)
public:
    static constexpr uint32_t kBatchCount = 16;
    static constexpr uint32_t kDefaultVertexMemory = 0x600000;
    static constexpr uint32_t kDefaultCommandMemory = 0x400000;
    static constexpr uint32_t kVertexStride = 32;
    static constexpr uint32_t kMaxRunVertices = 0xFFFE;
    static constexpr uint32_t kMaxRunIndices = 0xFFFE;
    // The vertex layout of primitive kind 3 (adhesion faces: position, colour, coordinates,
    // parameters, normal and tangent bytes), shader entry 72.
    static constexpr uint32_t kAdhesionLayoutId = 0x8D1E6048;
    // The same vertices drawn by a lit shader kind (cloth grids with their normals), entry 77.
    static constexpr uint32_t kLitFaceLayoutId = 0x2658F04D;
    // Ribbons (primitive kind 2) whose u and v are texel coordinates: command word 1 bit 22,
    // the polylines that stretch a pattern frame along their length; entry 78.
    static constexpr uint32_t kPatternRibbonLayoutId = 0x3619A04E;

    // Command word 0 with its two top bits cleared, and word 1.
    struct FlagPair {
        uint32_t word0;
        uint32_t word1;
    };
    // A run of sorted entries drawn into one context; `index` orders equal depths by chunk.
    struct Chunk {
        uint32_t index;
        const PrimTagEntry* entries;
        uint32_t count;
        uint8_t tag;
    };
    // The state-record slots last turned into context state within a chunk (frame-memory
    // references, 0 at the chunk's start).
    struct StateCache {
        uint32_t slots[8];
    };
    // The scene's primitive textures of a context.
    struct SceneTextures {
        nDraw::Texture* first = nullptr;
        nDraw::Texture* second = nullptr;
        bool reduction = false;  // the scene has a reduction target
    };

    // The scene side and the shader system's state objects as the primitive system sees them.
    // Every operation has a neutral default.
    class Link {
    public:
        virtual ~Link() = default;
        // Selects scene pass `pass` on the context (binding the scene's targets of the pass).
        virtual void setScenePass(cDraw& draw, uint32_t pass, bool force);
        // The context's view matrix (16 floats, row-major, row vectors), or null.
        virtual const float* getViewMatrix(const cDraw& draw);
        // False when the context has no current scene.
        virtual bool getSceneTextures(const cDraw& draw, SceneTextures* out);
        virtual void applyFog(cDraw& draw);
        // Collects and applies the lights touching a sphere.
        virtual void applyLights(cDraw& draw, float radius, const float centre[3]);
        // The state object an object slot of the context holds, or null to use the built-in one.
        virtual const nDraw::BlendState* getBlendState(const cDraw& draw, uint32_t slot);
        virtual const nDraw::DepthStencilState* getDepthStencilState(const cDraw& draw, uint32_t slot);
        virtual const nDraw::RasterizerState* getRasterizerState(const cDraw& draw, uint32_t slot);
    };

    // The type record's creator: system base and blend table only, no pools and no batches.
    sPrimitive();
    // The game's system: pools of the given sizes and the 16 batches.
    sPrimitive(uint32_t vertexMemory, uint32_t commandMemory);
    ~sPrimitive() override;

    static sPrimitive* getInstance() { return mpInstance; }

    void registerProperties(JxPropertyList* list) override;

    // ---- virtual operations -------------------------------------------------------------------
    virtual void beginFrame();
    virtual void endFrame() {}
    // Opens a tag group with the tag value on the context's batch (count 0: status 0, 9) or on
    // all batches (count > 0: 0, or 1 when any refused).
    virtual int32_t prepareUnitDraw(cDraw* context, cDraw* contexts, uint32_t count, uint8_t tag);
    // Sorts, draws and closes the innermost group: of the context's batch (count 0: status of
    // its pop, 10 when nothing was open), or of all batches merged by key and cut into `count`
    // chunks (0, or 1 when any pop failed). `contexts` are the per-thread contexts (an array of
    // `count`) used by the parallel flush; null draws every chunk into `context`.
    virtual int32_t finishUnitDraw(cDraw* context, cDraw* contexts, uint32_t count);
    virtual void setup(uint32_t vertexMemory, uint32_t commandMemory);
    virtual void shutdown();
    virtual void drawChunk(cDraw& context, const Chunk& chunk);
    virtual uint32_t selectShader(cDraw& context, const FlagPair& flags, StateCache& cache,
                                  uint32_t stateRecord);
    // Records one indexed draw of the entries; the entries drawn, 0 when nothing was drawn.
    // Vertex and index memory are sized from what is written, whatever counts are passed;
    // `vertexCount` or `indexCount` 0 draws nothing.
    virtual uint32_t drawStrips(cDraw& context, const PrimTagEntry* entries, uint32_t count,
                                uint32_t vertexCount, uint32_t indexCount);
    virtual void setDepthState(cDraw& context, const FlagPair& flags);
    virtual void setBlendState(cDraw& context, const FlagPair& flags);
    virtual void setPrimitiveConstants(cDraw& context, const FlagPair& flags, StateCache& cache,
                                       uint32_t stateRecord);
    virtual void resetBatches();

    // The forwarding entry points around a unit draw pass; 1 without a primitive system.
    static int32_t beginUnitDraw(cDraw* context, cDraw* contexts, uint32_t count, uint8_t tag);
    static int32_t endUnitDraw(cDraw* context, cDraw* contexts, uint32_t count);
    // Makes the blend state of the tag header's blend mode current on the context.
    static void applyBlendMode(cDraw& context, const uint32_t* header);

    // ---- recording --------------------------------------------------------------------------
    // The batch of the context's thread index bound to the context, with scene pass
    // `pass` & 31 and sort priority `unitKey` >> 8; null when the system is not set up or the
    // index has no batch.
    cPrim* beginPrim(cDraw& context, uint32_t pass, uint32_t unitKey);
    // The same with scene pass 22 for mode 2 and 16 otherwise.
    cPrim* beginPrimPass(cDraw& context, uint32_t mode, uint32_t unitKey);

    // Up to n bytes of the shared vertex memory, under the system lock.
    uint32_t allocVertexMemory(uint32_t n, uint8_t** start);
    // Up to n consecutive texture-set records, under the system lock.
    uint32_t allocTextureHandles(PrimTextureHandle** records, uint32_t* first, uint32_t n);

    // The frame start with an explicit job-thread count (beginFrame takes the main system's).
    void beginFrameFor(uint32_t jobThreads);

    // ---- reading ---------------------------------------------------------------------------
    uint32_t getState() const { return mState; }
    cPrim* getBatch(uint32_t i) const { return i < kBatchCount ? mBatches[i] : nullptr; }
    uint32_t getBatchCount() const { return mBatchCount; }
    cPrimBufferManager* getVertexManager() const { return mpVertexManager; }
    cPrimTexHandleManager* getTextureManager() const { return mpTextureManager; }
    cPrimTagManager* getTagManager() const { return mpTagManager; }
    const cBlendState& getBlendTable() const { return mBlendTable; }
    // The tag of an entry, with its vertices inside the vertex memory; null otherwise.
    const PrimTag* resolveTag(const PrimTagEntry& entry) const;
    const uint8_t* resolveVertices(const PrimTag& tag) const;

    void setLink(Link* link) { mpLink = link ? link : &mDefaultLink; }
    Link& getLink() const { return *mpLink; }
    // The built-in state objects, by object slot (null for other slots).
    const nDraw::BlendState* getBuiltInBlendState(uint32_t slot) const;
    const nDraw::DepthStencilState* getBuiltInDepthStencilState(uint32_t slot) const;
    const nDraw::RasterizerState* getBuiltInRasterizerState(uint32_t slot) const;

    // ---- settings (published as properties) -------------------------------------------------
    uint32_t mScreenLayout = 0;
    uint32_t mVirtualScrW = 1280;
    uint32_t mVirtualScrH = 720;
    nDraw::Texture* mpOverrideTexture = nullptr;
    uint32_t mReductionDist = 100;
    float mNearStart = 256.0f;
    float mNearEnd = 512.0f;
    float mFarStart = 1024.0f;
    float mFarEnd = 2048.0f;
    float mVolumeScale = 10.0f;
    float mIntensityScale = 1.0f;
    float mParallaxScale = 1.0f;
    float mParallaxFadeStart = 800.0f;
    float mParallaxFadeEnd = 1000.0f;
    uint32_t mParallaxMinLoop = 4;
    uint32_t mParallaxMaxLoop = 64;
    uint32_t mPrimModelLtNum = 8;
    float mPrimAlphaClip = 0.001f;
    float mDepthCmpLimit = 1.0f;
    bool mParallelFlush = true;
    bool mParallaxEnable = true;
    bool mVolumeEnable = true;
    bool mAutoReduction = false;
    bool mOcclusionVTF = false;
    bool mDrawPrimitive = true;
    uint32_t mDepthDiv = 4;
    float mRefractZBlur = 1.0f;
    float mRefractZThreshold = 0.0f;
    uint32_t mScreenPassLayer = 0;
    float mSceneClampRange = 0.05f;
    uint32_t mSceneClampType = 1;

    // ---- helpers shared by the drawing code --------------------------------------------------
    // Object slots are set through cDraw::setSlotDefault, cDraw::setTextureSlot (with the
    // slot's hash) and cDraw::newConstantBlock.
    // Shader kind of a flag word (0-12, never 6).
    static uint32_t shaderKind(uint32_t word1, bool parallax);
    // The value word a texture gives a texture slot, without the hash.
    static uint32_t textureDescriptor(const nDraw::Texture* texture);

private:
    struct RunState;
    void createBuiltInStates();
    void releaseBuiltInStates();
    void drawRun(cDraw& context, const RunState& run, uint32_t chunkIndex, StateCache& cache,
                 bool reduction, uint32_t threshold);
    void flushBatch(cDraw& context, cPrim& batch);
    void flushAll(cDraw& context, cDraw* contexts, uint32_t count);
    cPrim* batchOf(const cDraw& context) const;

    static sPrimitive* mpInstance;

    uint32_t mState = 0;  // 0 not set up, 1 set up, 2 shut down
    cPrim* mBatches[kBatchCount] = {};
    uint32_t mBatchCount = 0;
    cPrimTexHandleManager* mpTextureManager = nullptr;
    cPrimBufferManager* mpVertexManager = nullptr;
    cPrimTagManager* mpTagManager = nullptr;
    cBlendState mBlendTable;
    Link mDefaultLink;
    Link* mpLink = &mDefaultLink;

    // Built-in state objects standing for the shader file's entries.
    static constexpr uint32_t kBlendSlotFirst = 0x1D7;
    static constexpr uint32_t kBlendSlotCount = 0x1F7 - 0x1D7;
    const nDraw::BlendState* mBlendStates[kBlendSlotCount] = {};
    const nDraw::DepthStencilState* mDepthStates[4] = {};  // slots 418, 419, 421, 422
    const nDraw::RasterizerState* mRasterizerStates[2] = {};  // slots 428, 443
};
