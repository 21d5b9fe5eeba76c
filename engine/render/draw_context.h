// cDraw: the draw context through which everything in the engine draws.
//
// A context records commands, state blocks and vertex data into the render system's per-frame
// memory and appends one 8-byte (sort key, command) entry per command. At the end of the frame
// the main context sorts its entries; playback walks them in key order.
//
// Recorded memory is read by playback as 32-bit words, so every pointer field of a command or
// block is a 32-bit reference: frame-memory records by their byte offset from the memory's
// base (0 = none; the memory never grants offset 0), other objects through the frame memory's
// object references, and branch entries by their index in the entry area given to begin().
//
// Threads: exactly one thread records into a context at a time. The main context belongs to
// the game thread; split() prepares per-thread contexts for a parallel pass (each job thread
// records into its own) and merge() folds them back, both on the game thread. The frame
// memory itself is shared and must be thread-safe.
//
// Limits (entries, the branch list, the stack depth) and frame-memory exhaustion are checked:
// what does not fit is dropped with one logged warning per frame, nothing is written outside
// the memory handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/property_values.h"
#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"

namespace gpu {
class VertexShader;
class PixelShader;
class VertexDeclaration;
}  // namespace gpu

namespace nDraw {
class VertexBuffer;
class IndexBuffer;
class BlendState;
class DepthStencilState;
class RasterizerState;
class Texture;
class RenderTargetView;
class DepthStencilView;
class Scene;
class Query;
class Material;
class CommandCache;
}  // namespace nDraw

class cDraw : public JxObject {
    JX_DECLARE_CLASS(cDraw)
public:
    // --- frame memory -----------------------------------------------------------------------
    // What the context needs from the render system's frame memory. Allocators are lock-free
    // bump allocators shared by all contexts of a frame.
    class FrameMemory {
    public:
        virtual ~FrameMemory() = default;
        // `bytes` of command memory, 16-byte aligned, or null when the frame's memory is used
        // up. Never answers the block at offset 0 of the base.
        virtual void* allocFrameMemory(uint32_t bytes) = 0;
        // Base of the command memory; references are byte offsets from it.
        virtual const uint8_t* getFrameMemoryBase() const = 0;
        // Vertex bytes / 16-bit indices from the frame's locked buffers, or null.
        virtual void* allocFrameVertices(uint32_t bytes) = 0;
        virtual void* allocFrameIndices(uint32_t count) = 0;
        virtual const uint8_t* getLockedVertices() const = 0;
        virtual const uint8_t* getLockedIndices() const = 0;
        // References of the frame's vertex and index buffer objects.
        virtual uint32_t getFrameVertexBufferRef() = 0;
        virtual uint32_t getFrameIndexBufferRef() = 0;
        // A 32-bit reference of an object (view, state object, program, texture, tag name,
        // query) that playback can resolve; the same object gives the same reference within a
        // frame; null gives 0. Thread-safe.
        virtual uint32_t getObjectRef(const void* object) = 0;
        // The object of a reference taken in the frame being recorded, or null.
        virtual const void* resolveObjectRef(uint32_t ref) const {
            (void)ref;
            return nullptr;
        }
    };

    // --- shader tables ----------------------------------------------------------------------
    // An object slot: the object word (a reference) and the value word (an object id).
    // An object word with kDefaultObjectTag set is the shader system's default object of entry
    // (word & ~kDefaultObjectTag); the binding block records what it names for playback.
    static constexpr uint32_t kDefaultObjectTag = 0x80000000u;
    struct ObjectSlot {
        uint32_t object;
        uint32_t value;
    };
    static_assert(sizeof(ObjectSlot) == 8);

    // A shader program as the shader system builds it and playback reads it.
    //
    // `bindings` holds the vertex stage's descriptor words followed by the pixel stage's. A
    // stage's count word: bits 0-7 the number of descriptors (in the vertex word: the number of
    // words before the pixel stage's descriptors), 8-11 samplers, 12-18 float constant ranges,
    // 19-22 integer ranges, 23-27 boolean ranges, 28-31 texture-size constants; the descriptors
    // of a stage follow in that order. `slots` is the used list: the entry indices (object
    // slots) whose value words the binding block records, in order; descriptors name them by
    // their place in this list.
    struct Program {
        uint32_t flags = 0;  // bits 0-7 render-target mask, kProgramDepthOutput
        const uint32_t* bindings = nullptr;
        uint32_t vertexCountWord = 0;
        uint32_t pixelCountWord = 0;
        gpu::VertexShader* vertexShader = nullptr;
        gpu::PixelShader* pixelShader = nullptr;
        gpu::VertexDeclaration* declaration = nullptr;
        const uint16_t* slots = nullptr;
        uint32_t slotCount = 0;
    };
    static constexpr uint32_t kProgramDepthOutput = 0x100;

    // The shader system's side: its default slots and the program lookup.
    class ShaderSource {
    public:
        virtual ~ShaderSource() = default;
        virtual uint32_t getEntryCount() const = 0;
        virtual const ObjectSlot* getDefaultSlots() const = 0;
        // The program for a technique pass and the current slots, or null when none fits.
        virtual const Program* getProgram(uint32_t techniqueId, uint32_t pass,
                                          const ObjectSlot* slots, const uint32_t layoutIds[4],
                                          uint32_t outputEncodings, uint32_t fallbackId) = 0;
        // Default data of a constant-buffer entry and its size in 32-bit words; null (size 0)
        // for other entries.
        virtual const uint32_t* getConstantDefaults(uint32_t entry, uint32_t* words) const {
            (void)entry;
            *words = 0;
            return nullptr;
        }
        // The state object (blend, depth-stencil or rasterizer) an object word of a slot names,
        // or null.
        virtual const void* getSlotObject(uint32_t objectWord) const {
            (void)objectWord;
            return nullptr;
        }
        // The object id of an entry: (name hash << 12) | index. The value word a slot takes
        // when it is bound to the default of another entry.
        virtual uint32_t getObjectId(uint32_t entry) const {
            return entry < getEntryCount() ? getDefaultSlots()[entry].value : 0;
        }
        // The state word of a technique pass: the object slots whose states the pass draws with,
        // blend in bits 0-9, rasterizer in 10-19, depth-stencil in 20-31 (0: none, the context's
        // own states stay).
        virtual uint32_t getPassStateWord(uint32_t techniqueId, uint32_t pass) const {
            (void)techniqueId;
            (void)pass;
            return 0;
        }
        // The object playback binds for an entry's default slot other than a constant buffer
        // (a sampler state), or null.
        virtual const void* getDefaultObject(uint32_t entry) const {
            (void)entry;
            return nullptr;
        }
    };

    // What scenes read of the scene system: its system textures by index (null when absent).
    class SystemTextures {
    public:
        virtual ~SystemTextures() = default;
        virtual nDraw::Texture* getSystemTexture(uint32_t index) = 0;
    };

    // --- recorded formats -------------------------------------------------------------------
    struct CommandEntry {
        uint32_t key;
        uint32_t command;  // frame-memory reference
    };
    static_assert(sizeof(CommandEntry) == 8);

    enum CommandKind : uint32_t {
        kCmdDraw = 0,
        kCmdDrawIndexed = 1,
        kCmdDrawInstanced = 2,
        kCmdDrawIndexedInstanced = 3,
        kCmdClear = 4,
        kCmdCopy = 5,
        kCmdBranch = 6,
        kCmdQuery = 7,
        kCmdSkip = 10,
    };

    // Header word: bits 0-15 sequence number, 16-19 kind, 20-31 undo-list length.
    static constexpr uint32_t makeHeader(uint32_t sequence, uint32_t kind, uint32_t undo) {
        return (sequence & 0xFFFF) | ((kind & 0xF) << 16) | ((undo & 0xFFF) << 20);
    }
    static constexpr uint32_t headerKind(uint32_t header) { return (header >> 16) & 0xF; }
    // Sort key from the pass word and the sort word.
    static constexpr uint32_t makeKey(uint32_t passWord, uint32_t sortWord) {
        return ((passWord & 31u) << 27) | (((passWord >> 5) + (sortWord >> 5)) & 0x7FFFFFFu);
    }

    struct DrawCommand {
        uint32_t header;
        uint32_t core, renderState, binding, stream;
        uint32_t count, first;
    };
    static_assert(sizeof(DrawCommand) == 28);
    struct DrawIndexedCommand {
        uint32_t header;
        uint32_t core, renderState, binding, stream;
        uint32_t count, first, baseVertex;
    };
    static_assert(sizeof(DrawIndexedCommand) == 32);
    struct ClearCommand {
        uint32_t header;
        uint32_t flags;
        float depth;
        uint32_t stencil;
        float colour[4];
        uint32_t quad;  // the embedded draw command
    };
    static_assert(sizeof(ClearCommand) == 36);
    struct CopyCommand {
        uint32_t header;
        uint32_t texture, surface, selector;
        int32_t rect[4];
        int32_t x, y;
        uint32_t quad;
    };
    static_assert(sizeof(CopyCommand) == 44);
    struct BranchCommand {
        uint32_t header;
        uint32_t name;
        uint32_t entries;  // index of the first entry in the frame's entry area
        uint32_t count;
    };
    static_assert(sizeof(BranchCommand) == 16);
    struct QueryCommand {
        uint32_t header;
        uint32_t operation;
        uint32_t query;
        uint32_t pad;
    };
    static_assert(sizeof(QueryCommand) == 16);

    // Core words of the state block, by position.
    enum CoreWord : uint32_t {
        kColourTargets = 0,   // 4
        kDepthTarget = 4,
        kTargetWord = 5,
        kViewport = 6,        // 4
        kHalfViewport = 10,   // 4
        kScissor = 14,        // 4
        kHalfScissor = 18,    // 4
        kTargetSize = 22,
        kBlendFactor = 23,
        kRenderStateWord = 24,
        kBlendState = 25,
        kDepthStencilState = 26,
        kRasterizerState = 27,
        kInstanceStreams = 28,  // 12
        kDrawStateWord = 40,
        kTechniquePassWord = 41,
        kProgram = 42,
        kPassWord = 43,
        kViewBytes = 44,
        kUnitFilter = 45,
        kOutputEncodings = 46,
        kSortWord = 47,
        kAlphaFactor = 48,
        kPassRange = 49,  // 3
        kEyePosition = 52,  // 3
        kFurtherFlags = 55,
        kCurrentBlocks = 56,  // render-state, binding, instance stream, core
        kSecondaryBlocks = 60,  // 6
        kLayoutIds = 66,  // 4
        kTechniqueId = 70,
        kFallbackTechniqueId = 71,
        kScene = 72,
        kScenePair = 73,  // 2
        kSaveArea = 75,   // 6
        kCoreWordCount = 81,
    };
    static constexpr uint32_t kCoreBlockWords = 23;
    static constexpr uint32_t kRenderStateBlockWords = 5;
    static constexpr uint32_t kStreamBlockWords = 12;
    static constexpr uint32_t kMaxSlots = 4096;

    // The current state: core words, the state objects behind the core's references and the
    // object slots.
    struct StateBlock {
        uint32_t core[kCoreWordCount] = {};
        const nDraw::BlendState* blend = nullptr;
        const nDraw::DepthStencilState* depthStencil = nullptr;
        const nDraw::RasterizerState* rasterizer = nullptr;
        const Program* program = nullptr;
        std::vector<ObjectSlot> slots;
        // The objects behind the target and scene words; valid while the core words still
        // name them (getColourTarget, getDepthTarget, getScene).
        nDraw::RenderTargetView* colourViews[4] = {};
        nDraw::DepthStencilView* depthView = nullptr;
        nDraw::Scene* scene = nullptr;
        nDraw::RenderTargetView* pairColour = nullptr;  // colour of the scene pair
    };

    static constexpr uint32_t kStackDepth = 5;
    static constexpr uint32_t kMaxBranches = 256;
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kVertexStep = 32768;
    static constexpr uint32_t kIndexStep = 4096;
    static constexpr uint32_t kRunLength = 1024;
    static constexpr uint32_t kMaxRuns = 7;
    // Object slots the context saves with pushState(false).
    static constexpr uint16_t kSavedSlots[6] = {345, 346, 348, 349, 353, 354};

    cDraw();
    ~cDraw() override;
    cDraw(const cDraw&) = delete;
    cDraw& operator=(const cDraw&) = delete;

    void registerProperties(JxPropertyList* list) override;

    // Memory and shader tables the context records with; both outlive it.
    void setFrameMemory(FrameMemory* memory) { mpMemory = memory; }
    void setShaderSource(ShaderSource* shaders) { mpShaders = shaders; }
    FrameMemory* getFrameMemory() const { return mpMemory; }

    // --- per frame ----------------------------------------------------------------------------
    // resetFrame; the first half of the area (count / 2 entries) becomes the entry array, the
    // second half the sort scratch; resetState.
    void begin(CommandEntry* area, uint32_t count);
    void resetFrame();
    // Sorts the front part and every branch; answers the sorted top-level entries.
    CommandEntry* sortCommands();
    uint32_t getTotalEntryCount() const { return mTotalEntryNum; }

    // --- recording memory ---------------------------------------------------------------------
    // Replaces the command window by `bytes` rounded up to 4096; false (window end 0) when
    // the frame memory is used up.
    bool reserveCommandMemory(uint32_t bytes);
    // `bytes` (rounded up to 16) of command memory, or null (warning logged once per frame).
    void* allocCommand(uint32_t bytes);
    // Frame-memory reference of a recorded record, and back.
    uint32_t toRef(const void* record) const;
    const void* fromRef(uint32_t ref) const;
    // Appends an entry for the command with the current key; false when the entry array is
    // full (the command is then not played).
    bool appendEntry(const void* command);
    bool appendEntry(const void* command, uint32_t key);
    // The current sort key.
    uint32_t getKey() const { return makeKey(mState.core[kPassWord], mState.core[kSortWord]); }
    // Next header word for a command of `kind`.
    uint32_t nextHeader(uint32_t kind);

    // --- state stack and tags -----------------------------------------------------------------
    // False (and nothing saved) when the stack is full; the matching pop is then ignored.
    bool pushState(bool full);
    void popState(bool full);
    // 0 on success, -1 when the stack is full (the matching popTag then does nothing).
    int32_t pushTag(uint32_t tagFlags, const char* name);
    // The branch command, or null when the tag was refused or its entries stayed in place
    // (branch list full or no command memory).
    const BranchCommand* popTag();
    const BranchCommand* endScene() { return popTag(); }

    // --- threads --------------------------------------------------------------------------------
    void split(cDraw* contexts, uint32_t n);
    void split(cDraw** contexts, uint32_t n);
    void merge(cDraw* contexts, uint32_t n);
    void merge(cDraw** contexts, uint32_t n);

    // --- sorting --------------------------------------------------------------------------------
    // Stable bottom-up merge sort on the key; answers the array holding the result.
    static CommandEntry* mergeSort(CommandEntry* entries, uint32_t count, CommandEntry* scratch);
    // Merges sorted runs (earliest run first on equal keys) into `output`.
    struct Run {
        const CommandEntry* entries;
        uint32_t count;
    };
    static void mergeRuns(const Run* runs, uint32_t runCount, CommandEntry* output);
    // A run of a branch sorted by a job: the run, and the scratch at the same offset.
    struct SortRun {
        CommandEntry* entries;
        uint32_t count;
        CommandEntry* scratch;
    };
    // The merge of one branch's sorted runs into the branch's entries.
    struct MergeJob {
        Run runs[kMaxRuns + 1];
        uint32_t runCount;
        CommandEntry* output;
    };

    // --- draw state and draw calls (draw_state.cpp) -------------------------------------------
    void resetState();
    void setBlendState(const nDraw::BlendState* state);
    void setDepthStencilState(const nDraw::DepthStencilState* state);
    void setRasterizerState(const nDraw::RasterizerState* state);
    void setStencilRef(uint32_t reference);
    void setBlendFactor(uint32_t rgba);
    void setPrimitiveType(uint32_t type);
    void setTechnique(uint32_t techniqueId, uint32_t pass);
    void setVertexLayoutId(uint32_t stream, uint32_t id);
    void setOutputEncodings(uint32_t word);
    // Binds colour targets (references) and a depth target; marks the core block.
    void setTargets(const uint32_t* colours, uint32_t colourCount, uint32_t depth,
                    uint32_t width, uint32_t height, uint32_t flags);
    // Stores the viewport and its half (rounded toward zero); with a target bound, writes a new
    // screen block (draw_target.cpp).
    void setViewport(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setScissor(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setScenePassWord(uint32_t pass, uint32_t priority);
    void setSortWord(uint32_t word);
    void setObjectSlot(uint32_t index, uint32_t object, uint32_t value);
    ObjectSlot getObjectSlot(uint32_t index) const;
    // Used by the primitive system: the shader source, a new program lookup after slot
    // changes, the fallback technique, and masked writes of the draw-state word (marking the
    // binding) and of the render-state word (marking the render-state block) when they change.
    ShaderSource* getShaderSource() const { return mpShaders; }
    void markProgram() { markBinding(true); }
    void setFallbackTechnique(uint32_t id) {
        if (mState.core[kFallbackTechniqueId] == id) return;
        mState.core[kFallbackTechniqueId] = id;
        markBinding(true);
    }
    void setDrawStateBits(uint32_t mask, uint32_t bits) {
        uint32_t& word = mState.core[kDrawStateWord];
        if ((word & mask) == (bits & mask)) return;
        word = (word & ~mask) | (bits & mask);
        markBinding(false);
    }
    // Masked write of the further-flags word (bit 8: draws also go to the secondary outputs of
    // the scene pass).
    void setFurtherFlagBits(uint32_t mask, uint32_t bits) {
        uint32_t& word = mState.core[kFurtherFlags];
        word = (word & ~mask) | (bits & mask);
    }
    void setRenderStateBits(uint32_t mask, uint32_t bits) {
        uint32_t& word = mState.core[kRenderStateWord];
        if ((word & mask) == (bits & mask)) return;
        word = (word & ~mask) | (bits & mask);
        markRenderState();
    }

    bool commitState();
    void beginDraw();
    void* allocVertices(uint32_t count, uint32_t stride);
    void* allocIndexedVertices(uint32_t baseVertexOffset, uint32_t vertexCount,
                               uint32_t indexCount, uint32_t stride, uint16_t** indices);
    void endDraw();
    // Draws from buffers the caller filled instead of the frame memory: setStreamBuffers binds
    // stream 0 to a vertex buffer (stride, byte offset) and the index buffer (false without
    // memory for the stream block); after beginDraw, recordStreamDraw records one draw of
    // `count` vertices or indices from `first` (false when the draw was refused or not
    // recorded). The frame memory's streams come back with the next allocVertices.
    bool setStreamBuffers(const nDraw::VertexBuffer* vertices, uint32_t stride, uint32_t offset,
                          const nDraw::IndexBuffer* indices);
    // The same with a second vertex stream (stream 1: buffer, stride, byte offset) for the
    // draws up to the next stream binding; a null `second` leaves stream 1 as it is.
    bool setStreamBuffers(const nDraw::VertexBuffer* vertices, uint32_t stride, uint32_t offset,
                          const nDraw::IndexBuffer* indices, const nDraw::VertexBuffer* second,
                          uint32_t secondStride, uint32_t secondOffset);
    bool recordStreamDraw(bool indexed, uint32_t count, uint32_t first);
    // Query commands; the query is stamped used by the frame being recorded.
    // Material protocol: beginMaterial asks the material how many passes it needs in the
    // current scene pass (none: the draw calls up to endMaterial are dropped); endMaterial
    // records the draw calls made since beginMaterial again for every further pass, with the
    // state the material's beginPass set. Answers the pass count.
    uint32_t beginMaterial(nDraw::Material* material);
    void endMaterial();
    nDraw::Material* getMaterial() const { return mpMaterial; }
    uint32_t getMaterialPassCount() const { return mMaterialPasses; }
    // The alpha factor of the alpha block (slot 354, float 4): a new block when it changes.
    static constexpr uint32_t kSlotAlpha = 354;
    // The alpha-test function slot and the defaults it takes for blending draws (tested by the
    // device, by the shader).
    static constexpr uint32_t kSlotAlphaTest = 1033;
    static constexpr uint32_t kSlotAlphaDevice = 1042;
    static constexpr uint32_t kSlotAlphaBlended = 1043;
    void setAlphaFactor(float value);
    float getAlphaFactor() const;
    // The alternative blend pair: the blend object and packed blend factor that a material
    // asking for the context's alternative blend draws its colour pass with in place of its
    // own. Kept across frames until set again; a null object means none (such materials keep
    // their own blend).
    void setAlternativeBlend(const nDraw::BlendState* state, uint32_t factor) {
        mpAlternativeBlend = state;
        mAlternativeBlendFactor = factor;
    }
    const nDraw::BlendState* getAlternativeBlendState() const { return mpAlternativeBlend; }
    uint32_t getAlternativeBlendFactor() const { return mAlternativeBlendFactor; }
    // The stencil mode of the draws recorded next: kStencilMarkPass while a stencil-marking
    // pass draws, kStencilTestPass while a pass tests against those marks, 0 otherwise (and
    // after resetState). Materials with further passes replay nothing into a marking pass.
    static constexpr uint32_t kStencilMarkPass = 0x200;
    static constexpr uint32_t kStencilTestPass = 0x400;
    void setStencilMode(uint32_t mode) {
        mDrawFlags = (mDrawFlags & ~(kStencilMarkPass | kStencilTestPass)) |
                     (mode & (kStencilMarkPass | kStencilTestPass));
    }
    uint32_t getStencilMode() const { return mDrawFlags & (kStencilMarkPass | kStencilTestPass); }
    // The context's own state objects for materials' G-buffer copies of their draws (made at
    // the first call, one reference each, released with the context):
    // - the G-buffer blend: no blending, all four channels of colour targets 0 and 1 written:
    //   the translucent G-buffer's normal and coverage (the alpha the deferred lights read to
    //   tell lit pixels from empty ones) and its second target, replaced by the nearest surface;
    // - the second G-buffer blend: no blending, all four channels of target 0 alone: a later
    //   G-buffer pass over the one G-buffer target (normal and coverage as the first pass
    //   writes them, so the lights read its surfaces alike);
    // - the translucent depth-stencil: depth tested (less or equal) and written, so that the
    //   nearest translucent surface keeps its texel, and the stencil tested equal to the
    //   reference and kept: the scene marks the texels of its reduced translucent targets by
    //   sub-pixel (stencil 2, 3 and 4, one per lighting row), so a material draws only into the
    //   texels of its own row, where the translucent light pass and its colour pass read them;
    // - the default depth-stencil: depth tested (less or equal) and written, no stencil.
    const nDraw::BlendState* getGBufferBlendState();
    const nDraw::BlendState* getSecondGBufferBlendState();
    const nDraw::DepthStencilState* getTranslucentDepthStencilState();
    const nDraw::DepthStencilState* getDefaultDepthStencilState();
    // The ambient-mask binding: the texture slot that the scene's ambient mask is read through
    // and its sampler slot. setAmbientMask binds a texture there with the ambient-mask sampler
    // (entry kAmbientMaskSamplerEntry, id 0x49d9b6e8), or with none clears the texture and
    // puts the sampler slot back to its own default.
    static constexpr uint32_t kSlotAmbientMask = 2535;
    static constexpr uint32_t kSlotAmbientMaskSampler = 2536;
    static constexpr uint32_t kAmbientMaskSamplerEntry = 1768;
    void setAmbientMask(nDraw::Texture* texture);
    // The pass flags of the current tag (colour 0x1, 0x2, 0x10, 0x800; depth only 0x8, 0x200;
    // mask 0x4, 0x100; overlay 0x20; stencil mask 0x1000).
    uint32_t getPassKind() const { return mState.core[kViewBytes] >> 16; }
    void setPassKind(uint32_t flags) {
        mState.core[kViewBytes] = (mState.core[kViewBytes] & 0xFFFF) | (flags & 0xFFFF) << 16;
    }
    // Command caches: the commands recorded between beginCommandCache and endCommandCache leave
    // the context's list and make a cache (createCommandCache; null when none were recorded,
    // the caller owns one reference). replayCommandCache appends a cache's visible commands to
    // the list (false when a binding cannot be filled: the owner then drops the cache);
    // playCommandCache does so only while the cache is current for the context's slots.
    void beginCommandCache();
    nDraw::CommandCache* endCommandCache();
    nDraw::CommandCache* createCommandCache();
    bool replayCommandCache(nDraw::CommandCache* cache);
    bool playCommandCache(nDraw::CommandCache* cache);
    bool isRecordingCommandCache() const { return mCacheFirstEntry != kNoCache; }
    void beginQuery(nDraw::Query* query);
    void endQuery(nDraw::Query* query);

    // --- camera, targets and scenes (draw_camera.cpp, draw_target.cpp, draw_scene.cpp) -----
    // Object slots of the context's own constant blocks.
    static constexpr uint32_t kSlotCamera = 345;
    static constexpr uint32_t kSlotScreen = 346;
    static constexpr uint32_t kSlotFrustum = 348;
    static constexpr uint32_t kScreenBlockFloats = 10;
    static constexpr uint32_t kFrustumBlockFloats = 24;
    // Priority bits of a pass word that sort a command after everything else of its pass.
    static constexpr uint32_t kHighestPriority = 0x7FFFFFF;

    // The camera constant block (slot 345). Matrices are row-major, used with row vectors.
    struct CameraBlock {
        JxMatrix44 viewProj;
        float eye[3];
        float nearClip;
        float viewDirection[3];
        float viewDistance;
        float logFar;     // log2(far + 1), far at least 1
        float invLogFar;  // 1 / logFar
        float fromDefaults[2];
        JxMatrix44 view;
        JxMatrix44 camera;  // inverse of the view matrix
        JxMatrix44 proj;
        JxMatrix44 invProj;  // identity when the projection cannot be inverted
        JxMatrix44 invViewProj;
    };
    static_assert(sizeof(CameraBlock) == 108 * 4);

    // Writes the frustum and camera blocks, sets the viewport and the cull flip (projection
    // element [2][2] below 0) and stores the eye position.
    void setCamera(const JxMatrix44& view, const JxMatrix44& proj, const JxRect& viewport,
                   float distance);
    // The current camera block, or null when none could be written.
    const CameraBlock* getCameraBlock() const;
    const JxMatrix44* getViewProjMatrix() const;
    const float* getEyePosition() const;
    float getNearClip() const;
    const float* getViewDirection() const;
    float getViewDistance() const;
    const JxMatrix44* getViewMatrix() const;
    const JxMatrix44* getCameraMatrix() const;
    const JxMatrix44* getProjMatrix() const;
    const JxMatrix44* getInvProjMatrix() const;
    const JxMatrix44* getInvViewProjMatrix() const;
    // Six planes (a, b, c, d) with normals into the view volume: near, far, left, right,
    // bottom, top; culling masks use bit i for plane i. Null without a frustum block.
    const float* getFrustumBlock() const;

    // Frustum tests: -1 when the shape lies wholly outside a plane, else the mask of the planes
    // it lies wholly inside (0x3F: inside all). The masked forms skip the planes whose bit is
    // set and start the result from the mask. Without a frustum block nothing is culled and
    // the answer is 0.
    int32_t cullSphere(const JxVector3& centre, float radius) const;
    int32_t cullSphereMasked(const JxVector3& centre, float radius, uint32_t mask) const;
    int32_t cullBox(const JxVector3& min, const JxVector3& max) const;
    int32_t cullBoxMasked(const JxVector3& min, const JxVector3& max, uint32_t mask) const;
    // A box of half extents around the origin of `matrix` (axes in rows 0-2, origin in row 3).
    int32_t cullOrientedBox(const JxMatrix44& matrix, const JxVector3& extents) const;
    int32_t cullOrientedBoxMasked(const JxMatrix44& matrix, const JxVector3& extents,
                                  uint32_t mask) const;
    // Pixels from the viewport's top-left corner, depth and w (at least 2^-23, so a point
    // behind the camera gives large coordinates rather than a division by zero).
    JxVector4* worldToScreen(JxVector4* out, const JxVector3& point) const;

    // Binds one colour target and a depth target. Flags: bit 0 secondary outputs of passes 11
    // and 12, bit 1 of passes 15, 16 and 20, bit 5 half-size viewport, bit 6 copies to scene
    // pass 2 (stored in target-word bits 4-15).
    void setRenderTarget(nDraw::RenderTargetView* colour, nDraw::DepthStencilView* depth,
                         uint32_t flags);
    // Binds 2-4 colour targets (counts outside are clamped).
    void setRenderTargets(uint32_t count, nDraw::RenderTargetView* const* colours,
                          nDraw::DepthStencilView* depth, uint32_t flags);
    // Selects a scene pass and binds the current scene's targets of that pass; true when
    // targets were bound.
    bool setScenePass(uint32_t pass, bool force);
    // Clears the bound targets: flags bits 0-3 the colour channels, bit 4 depth and stencil,
    // bit 5 stencil only (with the stencil value as reference). Recorded as a clear command
    // with a screen quad of 4 vertices (x, y, z, red, green, blue, alpha floats).
    void clear(uint32_t flags, const float colour[4], float depth, uint32_t stencil);
    // Clears what lies outside the viewport.
    void clearBorders(uint32_t flags, const float colour[4], float depth, uint32_t stencil);
    // Copies a rectangle of bound colour target `selector` (bit 2: the depth target) into
    // surface `surface` of a texture at (x, y). Nothing when the texture is the source.
    void copyTargetRect(const int32_t rect[4], int32_t x, int32_t y, nDraw::Texture* texture,
                        uint32_t selector, uint32_t surface);
    // The same into a texture by its reference, without the source test.
    void copyTargetRect(const int32_t rect[4], int32_t x, int32_t y, uint32_t texture,
                        uint32_t selector, uint32_t surface);
    void copyTargetToTexture(nDraw::Texture* texture, uint32_t selector, uint32_t surface);

    // Opens a tag named after the scene and prepares its targets; endScene closes it.
    void beginScene(nDraw::Scene* scene, uint32_t tagFlags, const char* name);

    nDraw::RenderTargetView* getColourTarget(uint32_t index) const;
    nDraw::DepthStencilView* getDepthTarget() const;
    nDraw::Scene* getScene() const;
    uint32_t getColourTargetCount() const { return mState.core[kTargetWord] & 7; }
    uint32_t getScenePass() const { return mState.core[kPassWord] & 31; }
    // The whole pass word: scene pass in bits 0-4, sort priority in bits 5-31.
    uint32_t getPassWord() const { return mState.core[kPassWord]; }
    JxRect getViewport() const;
    uint32_t getViewNumber() const { return mState.core[kViewBytes] & 0xFF; }
    void setViewNumber(uint32_t view);
    // Keys between `low` and `high` (exclusive) of (pass word rotated right by 5) only.
    void setPassRange(bool on, uint32_t low, uint32_t high);
    bool isPassInRange() const;

    // Slot helpers: slot <- the shader system's default of `from` (its object word; the value
    // word of the slot's own default, or the object id of `from`); a texture (stamped used)
    // with value (hash bits 12-31 of the slot's default) | the texture's descriptor bits; a
    // new constant block of at least `floats` floats, a copy of the slot's default data or,
    // with `fromCurrent`, of the current block (null when no memory).
    void setSlotDefault(uint32_t slot, uint32_t from);
    void setTextureSlot(uint32_t slot, nDraw::Texture* texture);
    // The same with the hash bits of the value word given.
    void setTextureSlot(uint32_t slot, nDraw::Texture* texture, uint32_t hash);
    float* newConstantBlock(uint32_t slot, uint32_t floats, bool fromCurrent = false);
    // Generated textures (a material's textures of its own): slots stay as the last material
    // left them, so a generated texture would otherwise show through every later draw whose
    // program samples that slot. A material binding one notes its slot; the next material to
    // apply its parameters first gives the noted slots their defaults back.
    void noteGeneratedTextureSlot(uint32_t slot);
    void restoreGeneratedTextureSlots();
    uint32_t getGeneratedTextureSlotCount() const { return mGeneratedSlotCount; }
    // The floats of the slot's current block: its length when newConstantBlock made it, else
    // the length of the slot's default data (0 for no block or no known length).
    uint32_t getConstantBlockFloats(uint32_t slot) const;
    const float* getConstantBlock(uint32_t slot) const;
    // Blend, depth-stencil and rasterizer state from the object of a slot (unchanged when the
    // shader system names no state object there).
    void setBlendStateFromSlot(uint32_t slot);
    void setDepthStencilStateFromSlot(uint32_t slot);
    void setRasterizerStateFromSlot(uint32_t slot);

    // The scene system's textures for every context (null: none).
    static void setSystemTextures(SystemTextures* source) { spSystemTextures = source; }
    static SystemTextures* getSystemTextures() { return spSystemTextures; }

    // --- reading ----------------------------------------------------------------------------
    const StateBlock& getState() const { return mState; }
    uint32_t getTagNum() const { return mTagNum; }
    uint32_t getMaxTag() const { return mMaxTag; }
    uint32_t getBranchNum() const { return mBranchNum; }
    uint32_t getCapacity() const { return mCapacity; }
    uint32_t getStackDepth() const { return mDepth; }
    uint32_t getThreadIndex() const { return mThreadIndex; }
    CommandEntry* getEntries() const { return mpEntries; }
    const CommandEntry* getEntryArea() const { return mpArea; }
    const BranchCommand* getBranch(uint32_t i) const { return mBranches[i]; }
    // Counts of what was dropped in this frame.
    uint32_t getDroppedCommands() const { return mDroppedCommands; }
    // Draw calls refused since the context was created (no program for their state, a material
    // without passes): a pass whose count grew drew incompletely.
    uint32_t getRefusedDraws() const { return mRefusedDraws; }
    uint32_t getDroppedEntries() const { return mDroppedEntries; }
    bool isShaderReady() const { return (mDrawFlags & kFlagShaderReady) != 0; }

private:
    friend class nDraw::CommandCache;
    static constexpr uint32_t kFlagShaderReady = 1u << 3;
    static constexpr uint32_t kFlagRefused = 1u << 4;

    struct SavedState {
        StateBlock block;
        bool full = false;
    };
    struct TagRecord {
        const char* name;
        uint32_t tagNum;
    };

    void warnOnce(uint32_t bit, const char* what);
    bool mergeFrom(cDraw& context);
    void* allocStateBlock(uint32_t bytes);
    void refreshBlendBit();
    const uint32_t* recordCoreBlock();
    const uint32_t* recordRenderStateBlock();
    const uint32_t* recordStreamBlock();
    const uint32_t* recordBindingBlock();
    // A binding block for `program` with the current slots; `current` names the block that an
    // identical one leaves in place, and receives the block.
    const uint32_t* recordBindingBlock(const Program* program, uint32_t programRef,
                                       uint32_t drawWord, uint32_t* current);
    // Copies of the draw commands recorded since beginDraw for the secondary outputs of the
    // scene pass (of the commands before entry `end`) and for scene pass 2 (endDraw).
    void recordSecondaryOutputs(uint32_t end);
    void copyDrawsToPass2();
    // Appends copies of the draw commands of entries [first, end) with the given blocks, keyed
    // with `pass` on top of (priority + copied key >> 5), or of the copied key's low 27 bits
    // with kKeepKey.
    static constexpr uint32_t kKeepKey = 0xFFFFFFFFu;
    struct CopyBlocks {
        uint32_t core, renderState, binding;
    };
    void appendDrawCopies(uint32_t first, uint32_t end, const CopyBlocks& blocks, uint32_t pass,
                          uint32_t priority);
    // The default the shader system gives `from`, as slot `slot` takes it (the value word is
    // `from`'s object id when the two differ).
    ObjectSlot slotDefaultOf(uint32_t slot, uint32_t from) const;
    // The output encoding of a colour target (13 for none).
    static uint32_t outputEncodingOf(const nDraw::RenderTargetView* view);
    // Blocks of a draw copy: the current core with one colour and one depth target, and a
    // binding block for the program of `colour`'s output encoding with the current slots.
    const uint32_t* recordCopyCoreBlock(uint32_t colourRef, uint32_t depthRef, uint32_t* cached);
    const uint32_t* recordCopyBindingBlock(const nDraw::RenderTargetView* colour, uint32_t drawWord,
                                           uint32_t* cached);
    // A block of `words` words equal to `cached` when that one holds the same words.
    const uint32_t* recordCachedBlock(const uint32_t* words, uint32_t count, uint32_t bytes,
                                      uint32_t* cached);
    // What a tagged default object word becomes in a binding block: a reference of the entry's
    // default object, or a frame-memory copy of its constant defaults (16-aligned, register
    // limit in the low 4 bits); 0 when it names nothing. Kept per frame.
    uint32_t resolveDefaultObject(uint32_t entry);
    // Vertex memory of a draw call and the first vertex relative to the stream block.
    uint8_t* takeVertices(uint32_t count, uint32_t stride, uint32_t* first);
    bool recordDraw(uint32_t kind, uint32_t count, uint32_t first, uint32_t baseVertex);
    // The alpha-test function slot and alpha block for the draw-state word's alpha test.
    void commitAlphaTest();
    void markRenderState() { mState.core[kRenderStateWord] |= 1u << 12; }
    void markBinding(bool program);
    // Camera, targets and scenes.
    void writeScreenBlock(bool copyCurrent);
    void refreshTargetDefaults(const nDraw::RenderTargetView* view);
    void bindTargets(uint32_t count, nDraw::RenderTargetView* const* colours,
                     nDraw::DepthStencilView* depth, uint32_t flags, bool multiple);
    bool beginQuadCommand(uint32_t pass, uint32_t blendSlot, float depth, const float colour[4],
                          const void** quad);
    void prepareScenePasses(nDraw::Scene* scene);
    static SystemTextures* spSystemTextures;
    void recordQuery(uint32_t operation, nDraw::Query* query);

    static constexpr uint32_t kFlagNoPasses = 64;
    static constexpr uint32_t kFlagOnePass = 32;
    static constexpr uint32_t kFlagSeveralPasses = 128;
    static constexpr uint32_t kNoCache = 0xFFFFFFFFu;
    // Records a draw command again with the current state at entry position `at`; false when
    // it could not be.
    bool rerecordDraw(const uint32_t* command, uint32_t key, uint32_t at);
    // While a material of several passes records its first pass, the old value of every object
    // slot that changes (endMaterial walks back through them to give each replayed command the
    // slots it was recorded with). The count is carried in bits 20-31 of command headers.
    struct UndoRecord {
        uint32_t index;
        ObjectSlot old;
    };
    static constexpr uint32_t kMaxUndo = 0xFFF;
    void saveUndo(uint32_t index) {
        if ((mDrawFlags & kFlagSeveralPasses) && mUndo.size() < kMaxUndo && index < mState.slots.size())
            mUndo.push_back(UndoRecord{index, mState.slots[index]});
    }
    std::vector<UndoRecord> mUndo;
    // The slots generated textures were bound under since the last restore (at most one per
    // id of the eight a material can bind).
    static constexpr uint32_t kMaxGeneratedSlots = 8;
    uint32_t mGeneratedSlots[kMaxGeneratedSlots] = {};
    uint32_t mGeneratedSlotCount = 0;

    FrameMemory* mpMemory = nullptr;
    ShaderSource* mpShaders = nullptr;
    nDraw::Material* mpMaterial = nullptr;
    const nDraw::BlendState* mpAlternativeBlend = nullptr;
    nDraw::BlendState* mpGBufferBlend = nullptr;
    nDraw::BlendState* mpSecondGBufferBlend = nullptr;
    nDraw::DepthStencilState* mpTranslucentDepthStencil = nullptr;
    nDraw::DepthStencilState* mpDefaultDepthStencil = nullptr;
    // The priority bits of the pass word the material's first pass recorded with.
    uint32_t mMaterialPriority = 0;
    uint32_t mAlternativeBlendFactor = 0x00FFFFFF;
    uint32_t mMaterialFirstEntry = 0;
    uint32_t mMaterialPasses = 0;
    uint32_t mMaterialScenePass = 0;
    uint32_t mCacheFirstEntry = kNoCache;
    uint32_t mEntryCount = 0;  // object slots
    std::vector<uint32_t> mDefaultRefs;  // per entry: resolveDefaultObject's answer this frame

    uint8_t* mpCommandCurrent = nullptr;
    uint8_t* mpCommandEnd = nullptr;
    uint8_t* mpVertexCurrent = nullptr;
    uint8_t* mpVertexEnd = nullptr;
    uint8_t* mpIndexCurrent = nullptr;
    uint8_t* mpIndexEnd = nullptr;

    CommandEntry* mpArea = nullptr;  // the area given to the main context's begin
    CommandEntry* mpEntries = nullptr;
    uint32_t mTagNum = 0;
    uint32_t mMaxTag = 0;
    uint32_t mCapacity = 0;
    CommandEntry* mpScratch = nullptr;
    std::vector<SortRun> mSortRuns;    // sortCommands' jobs, kept across frames
    std::vector<MergeJob> mMergeJobs;
    uint32_t mThreadIndex = 0;

    uint32_t mDrawFlags = 0;
    uint32_t mDrawFirstEntry = 0;
    uint32_t mSecondaryAlpha[2] = {};  // alpha blocks of the secondary and pass-2 copies
    uint32_t mSequence = 0;

    uint32_t mStreamSource[kStreamBlockWords] = {};
    uint32_t mVerticesSinceStream = 0;
    uint32_t mCurrentStride = 0;
    const uint32_t* mpStreamBlock = nullptr;

    StateBlock mState;
    SavedState mStack[kStackDepth];
    TagRecord mTags[kStackDepth] = {};
    uint32_t mDepth = 0;
    uint32_t mRefusedPushes = 0;  // pushes beyond the stack; their pops are ignored

    BranchCommand* mBranches[kMaxBranches] = {};
    uint32_t mBranchNum = 0;
    uint32_t mTotalEntryNum = 0;

    uint32_t mWarned = 0;
    uint32_t mDroppedCommands = 0;
    uint32_t mRefusedDraws = 0;
    uint32_t mDroppedEntries = 0;
};
