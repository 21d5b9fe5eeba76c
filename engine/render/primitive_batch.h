// Primitive batches: the per-context recording side of the primitive system (sPrimitive).
//
// A batch (cPrim) collects the immediate-mode primitives that units draw into one draw
// context during a unit draw pass. Callers write 32-byte vertices into the batch's vertex
// window (cPrimBuffer), name their textures through the batch's texture window
// (cPrimTexHandle) and append fixed-size tags (PrimTag) to the batch's tag list
// (cPrimTagList). At the end of the pass the primitive system sorts the pass's tags by key,
// draws them and throws them away.
//
// Shared pools: one block of vertex memory (cPrimBufferManager), one table of texture-set
// records (cPrimTexHandleManager) and one array of tags and sort entries (cPrimTagManager),
// all made once and handed out again every frame. Batches take vertex memory in blocks of
// 0x20000 bytes and texture records in windows of 64 under the primitive system's lock, and
// fill them without locking; the tag array is split into disjoint shares at frame start.
//
// Layout: a tag keeps its ten 32-bit words (arrays of tags have a stride of 40 bytes), so its
// pointer fields are 32-bit references: the vertex data as a byte offset into the shared
// vertex block, the state block as a frame-memory reference of the draw context (cDraw::toRef),
// the vertex window as the owning batch's number + 1. A sort entry names its tag by the tag's
// index in the tag manager's array.
//
// Threads: a batch and its windows are written only by the thread recording into the batch's
// draw context; distribution and reset run on the game thread at frame start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/property_values.h"
#include "engine/core/type_record.h"
#include "engine/core/vector_types.h"
#include "engine/render/scene_unit.h"

class cDraw;
class sPrimitive;
class cPrim;
class rModel;

// Root of the primitive system's auxiliary classes.
class cPrimObj : public JxObject {
    JX_DECLARE_CLASS(cPrimObj)
};

// ---- vertex memory ---------------------------------------------------------------------------

// The shared vertex memory; invariant: current = start + used, used <= mTotalSize.
class cPrimBufferManager : public cPrimObj {
    JX_DECLARE_CLASS(cPrimBufferManager)
public:
    cPrimBufferManager() = default;  // no memory
    explicit cPrimBufferManager(uint32_t size);
    ~cPrimBufferManager() override;
    cPrimBufferManager(const cPrimBufferManager&) = delete;
    cPrimBufferManager& operator=(const cPrimBufferManager&) = delete;
    void registerProperties(JxPropertyList* list) override;

    // Up to n bytes (what is left when less); start null and 0 without a block. No lock: the
    // primitive system takes its own.
    uint32_t take(uint32_t n, uint8_t** start);
    // Everything handed out becomes free again.
    void restart();

    uint8_t* getStart() const { return mpStart; }
    uint32_t getTotalSize() const { return mTotalSize; }
    uint32_t getUsed() const { return mUsed; }

private:
    uint8_t* mpStart = nullptr;
    uint8_t* mpCurrent = nullptr;
    uint32_t mTotalSize = 0;
    uint32_t mUsed = 0;
};

// A batch's current block of vertex memory.
class cPrimBuffer : public cPrimObj {
    JX_DECLARE_CLASS(cPrimBuffer)
public:
    static constexpr uint32_t kBlockSize = 0x20000;

    cPrimBuffer() = default;
    // Where new blocks come from (null: none).
    void setSystem(sPrimitive* system) { mpSystem = system; }

    // Empties the window.
    void clear();
    // Replaces the window by a new block of up to n bytes; the bytes obtained. What was left
    // of the previous block is abandoned.
    uint32_t reserve(uint32_t n);
    // Room for n bytes at the write position, taking a new block when the current one lacks
    // them; null when even a new block is too small.
    uint8_t* alloc(uint32_t n) {
        if (uint64_t(mCapacity) < uint64_t(mUsed) + n) return allocFromNewBlock(n);
        mPending = n;
        return mpWrite;
    }
    // Makes the last allocation part of the window.
    void commit() {
        mpWrite += mPending;
        mUsed += mPending;
        mPending = 0;
    }
    // The vertex reference (offset from the start of the system's vertex memory, as
    // cPrim::getVertexRef gives it) of a byte in the current block.
    uint32_t refOf(const void* p) const {
        return mBlockRef + uint32_t(static_cast<const uint8_t*>(p) - mpBlockStart);
    }

    uint32_t getPending() const { return mPending; }
    uint32_t getCapacity() const { return mCapacity; }
    uint32_t getUsed() const { return mUsed; }
    uint8_t* getBlockStart() const { return mpBlockStart; }
    uint8_t* getWritePosition() const { return mpWrite; }

private:
    sPrimitive* mpSystem = nullptr;
    uint32_t mPending = 0;
    uint32_t mCapacity = 0;
    uint32_t mUsed = 0;
    uint8_t* mpBlockStart = nullptr;
    uint8_t* mpWrite = nullptr;
    uint32_t mBlockRef = 0;  // the block start's vertex reference

    uint8_t* allocFromNewBlock(uint32_t n);
};

// ---- texture sets ----------------------------------------------------------------------------

// One texture-set record. Flags: bit 0 texture 0 is a texture resource (rTexture), bit 1
// (without bit 0) texture 0 is a draw texture (nDraw::Texture), bits 2-4 textures 1-3 are
// texture resources. Absent textures are null. Handle number = index in the shared table.
struct PrimTextureHandle {
    uint32_t flags = 0;
    void* textures[4] = {nullptr, nullptr, nullptr, nullptr};

    bool operator==(const PrimTextureHandle& other) const {
        return flags == other.flags && textures[0] == other.textures[0] &&
               textures[1] == other.textures[1] && textures[2] == other.textures[2] &&
               textures[3] == other.textures[3];
    }
};

// The shared texture-set table; record 0 always means no texture.
class cPrimTexHandleManager : public cPrimObj {
    JX_DECLARE_CLASS(cPrimTexHandleManager)
public:
    static constexpr uint32_t kDefaultRecords = 1025;

    cPrimTexHandleManager() : cPrimTexHandleManager(kDefaultRecords) {}
    explicit cPrimTexHandleManager(uint32_t count);
    ~cPrimTexHandleManager() override;
    cPrimTexHandleManager(const cPrimTexHandleManager&) = delete;
    cPrimTexHandleManager& operator=(const cPrimTexHandleManager&) = delete;
    void registerProperties(JxPropertyList* list) override;

    // Up to n consecutive records; 0 (records null, first 0) when the table is used up. No
    // lock: the primitive system takes its own.
    uint32_t take(uint32_t n, PrimTextureHandle** records, uint32_t* first);
    // Handle 1 is the next one handed out.
    void restart() { mUsed = 1; }

    // Record of a handle; null for 0 and for numbers not handed out this frame.
    const PrimTextureHandle* getRecord(uint32_t handle) const;
    uint32_t getTextureMax() const { return mTextureMax; }
    uint32_t getUsed() const { return mUsed; }

private:
    PrimTextureHandle* mpRecords = nullptr;
    uint32_t mTextureMax = 0;
    uint32_t mUsed = 1;
};

// A batch's current window of texture-set records. Only records of the current window are
// searched, so the same set may be stored more than once per frame.
class cPrimTexHandle : public cPrimObj {
    JX_DECLARE_CLASS(cPrimTexHandle)
public:
    static constexpr uint32_t kWindowRecords = 64;

    cPrimTexHandle() = default;
    void setSystem(sPrimitive* system) { mpSystem = system; }
    void clear();
    // Replaces the window by a new one of up to 64 records; the records obtained.
    uint32_t reserve();
    // Handle of the first record of the window equal to `record`, 0 when none.
    uint32_t find(const PrimTextureHandle& record) const;
    // Stores the record and answers its handle; 0 when no record can be had.
    uint32_t add(const PrimTextureHandle& record);

    uint32_t getCount() const { return mCount; }
    uint32_t getCapacity() const { return mCapacity; }
    uint32_t getFirst() const { return mFirst; }

private:
    sPrimitive* mpSystem = nullptr;
    PrimTextureHandle* mpRecords = nullptr;
    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
    uint32_t mFirst = 0;
};

// ---- tags ------------------------------------------------------------------------------------

// One primitive command. Word 0: bits 0-4 primitive kind (bit 3 also the technique variant),
// bits 5-15 blend mode, bits 16-25 texture handle, bits 30-31 cleared when added. Word 1:
// flag bits. Word 2: sort key (bits 27-31 scene pass, 12-26 depth or order, 0-11 priority).
struct PrimTag {
    uint32_t header;       // word 0
    uint32_t flags;        // word 1
    uint32_t sortKey;      // word 2
    uint32_t buffer;       // word 3: the vertex window's batch number + 1, informational
    uint32_t state;        // word 4: frame-memory reference of an 8-word state block, or 0
    uint32_t vertices;     // word 5: byte offset of the first vertex in the vertex memory
    uint32_t start;        // word 6
    uint32_t vertexCount;  // word 7
    uint32_t indexCount;   // word 8 (the drawing side derives index counts from the kind)
    uint32_t spare;        // word 9: never copied
};
static_assert(sizeof(PrimTag) == 40);
static_assert(offsetof(PrimTag, sortKey) == 8 && offsetof(PrimTag, state) == 16 &&
              offsetof(PrimTag, vertexCount) == 28 && offsetof(PrimTag, indexCount) == 32);

// A sort entry: the tag's index in the tag manager's array and a copy of its sort key.
struct PrimTagEntry {
    uint32_t tag;
    uint32_t key;
};
static_assert(sizeof(PrimTagEntry) == 8);

// One open group of a tag list.
struct PrimTagFrame {
    PrimTag* tagStart;
    PrimTagEntry* entryStart;
    uint32_t count;
    uint8_t flag;
};

// A batch's tags: its share of the tag manager's arrays and a stack of groups. Group 0 is the
// root opened by reset; each open batch frame (up to six) has a group of its own.
class cPrimTagList : public cPrimObj {
    JX_DECLARE_CLASS(cPrimTagList)
public:
    static constexpr uint32_t kMaxFrames = 7;

    cPrimTagList() = default;
    void registerProperties(JxPropertyList* list) override;

    // The batch's share; `baseIndex` is the index of `tags` in the manager's array.
    void setShare(PrimTag* tags, PrimTagEntry* entries, uint32_t size, uint32_t baseIndex);
    // Write positions back to the share's start, total 0, only the root group open.
    void reset();
    int32_t pushFrame();  // 0, or 9 when the stack is full
    int32_t popFrame();   // 0, or 10 when nothing is open
    // Copies words 0-8 of n tags (bits 30-31 of word 0 cleared) and writes their entries into
    // the top group; 12 (nothing added) when the share lacks room.
    int32_t add(const PrimTag* tags, uint32_t n);

    uint32_t getFrameCount() const { return mFrameCount; }
    const PrimTagFrame& getTopFrame() const { return mFrames[mFrameCount ? mFrameCount - 1 : 0]; }
    PrimTagEntry* getTopEntries() const { return getTopFrame().entryStart; }
    uint32_t getTopCount() const { return mFrameCount ? getTopFrame().count : 0; }
    uint32_t getTagSize() const { return mTagSize; }
    uint32_t getTotal() const { return mTotal; }
    PrimTag* getTagWritePosition() const { return mpTagWrite; }
    PrimTagEntry* getEntryWritePosition() const { return mpEntryWrite; }

private:
    PrimTagFrame mFrames[kMaxFrames] = {};
    uint32_t mFrameCount = 0;
    PrimTag* mpTagStart = nullptr;
    PrimTagEntry* mpEntryStart = nullptr;
    PrimTag* mpTagWrite = nullptr;
    PrimTagEntry* mpEntryWrite = nullptr;
    uint32_t mTagSize = 0;
    uint32_t mTotal = 0;
    uint32_t mBaseIndex = 0;
};

// The shared tag memory: size / 48 tags and as many sort entries.
class cPrimTagManager : public cPrimObj {
    JX_DECLARE_CLASS(cPrimTagManager)
public:
    cPrimTagManager() = default;  // no memory
    explicit cPrimTagManager(uint32_t size);
    ~cPrimTagManager() override;
    cPrimTagManager(const cPrimTagManager&) = delete;
    cPrimTagManager& operator=(const cPrimTagManager&) = delete;

    // The first n batches get count / n tags each, in batch order, and are reset. Nothing when
    // n is 0.
    void distribute(cPrim* const* batches, uint32_t n);
    // Tag of an entry's index; null beyond the array.
    const PrimTag* getTag(uint32_t index) const { return index < mCount ? mpTags + index : nullptr; }
    uint32_t getCount() const { return mCount; }
    uint32_t getSize() const { return mSize; }

private:
    PrimTag* mpTags = nullptr;
    PrimTagEntry* mpEntries = nullptr;
    uint32_t mSize = 0;
    uint32_t mCount = 0;
};

// ---- the batch -------------------------------------------------------------------------------

class cPrim : public cPrimObj {
    JX_DECLARE_CLASS(cPrim)
public:
    using CommandRecord = PrimTag;
    static constexpr uint32_t kMaxFrames = 6;
    // Word-1 bits that make a tag carry the batch's parameter block.
    static constexpr uint32_t kParameterFlags = 0xF08900A0;

    struct Frame {
        uint8_t mode;
        uint32_t reserved;
        cDraw* context;
    };

    cPrim();
    ~cPrim() override;
    cPrim(const cPrim&) = delete;
    cPrim& operator=(const cPrim&) = delete;
    void registerProperties(JxPropertyList* list) override;

    // False when the tag list or the vertex window could not be made.
    bool isComplete() const { return mpTagList && mpVertexWindow; }
    // The owning system (vertex and texture pools) and the batch's number.
    void attach(sPrimitive* system, uint32_t number);

    // Empties the batch for a new frame (the tag list keeps its share).
    void reset();
    int32_t pushFrame(uint8_t mode);  // 0, or 9 when 6 frames are open
    int32_t popFrame();               // 0, or 10 when none is open
    // Binds the top frame to the context and takes the sort plane and view matrix from the
    // context's view (`view` row-major, row vectors; null means identity).
    void begin(cDraw* context, const float* view);

    // Sorts the top group's entries by descending key, stable, with `scratch` of at least as
    // many entries.
    void sortTags(PrimTagEntry* scratch);
    // Stable descending merge of entries[lo, mid) and [mid, hi) through scratch.
    static void mergeRuns(PrimTagEntry* entries, PrimTagEntry* scratch, uint32_t lo, uint32_t mid,
                          uint32_t hi);
    // trunc((plane . position + plane w) x scale), values above 32765 becoming 32765.
    static int32_t planeSortKey(const float position[3], const float plane[4], float scale);
    // Depth key of a world position: for scene passes 16 and 20 the view depth limited to
    // 0..32767, else the plane key.
    int32_t getSortKey(const float position[3]) const;

    // Current texture handle from up to four texture resources (find, else add).
    uint32_t setTextures(void* t0, void* t1, void* t2, void* t3);

    // Appends tags to the top group; 0, or 12 when the share lacks room.
    int32_t appendRenderCommands(const PrimTag* tags, uint32_t n) { return mpTagList->add(tags, n); }
    // Word 4 for a tag with these flags: the frame-memory reference of a copy of the
    // parameter block (copied again after a change), or 0 when no parameter flag is set or no
    // command memory could be had.
    uint32_t getParameterRef(uint32_t flags);
    void setParameter(uint32_t word, uint32_t value);
    // Word 5 of a tag for vertices in the vertex window.
    uint32_t getVertexRef(const void* vertices) const;

    // Small constant records a draw attaches (written by the caller into the context's command
    // memory): third-texture constants, point record, colour-tone constants, position record,
    // occlusion record. Attaching sets the constants-changed flag; reset detaches all.
    enum ConstantSlot : uint32_t {
        kThirdTextureConstants,
        kPointRecord,
        kToneConstants,
        kPositionRecord,
        kOcclusionRecord,
        kConstantSlotCount
    };
    void attachConstants(uint32_t slot, const void* record) {
        if (slot >= kConstantSlotCount) return;
        mpConstants[slot] = record;
        mConstantsChanged = true;
    }
    const void* getConstants(uint32_t slot) const { return slot < kConstantSlotCount ? mpConstants[slot] : nullptr; }
    bool getConstantsChanged() const { return mConstantsChanged; }
    void clearConstantsChanged() { mConstantsChanged = false; }

    // ---- model primitives (primitive_model_draw.cpp) ----------------------------------------
    // Primitives of a model resource recorded straight into the bound context as indexed draws
    // with their own sort keys (they do not pass through the tag list). Colours are four bytes
    // r, g, b, a from the low byte up; intensities in 1/256; world matrices row-major with row
    // vectors. A draw header is the pair of a tag's words 0 (blend mode in bits 5-15) and 1
    // (the flag bits below).
    static constexpr uint32_t kModelSceneTextureB = 1u << 0;
    static constexpr uint32_t kModelDepthBitA = 1u << 3;
    static constexpr uint32_t kModelDepthBitB = 1u << 4;
    static constexpr uint32_t kModelOwnCull = 1u << 5;
    static constexpr uint32_t kModelNoFog = 1u << 12;
    static constexpr uint32_t kModelSceneTextureA = 1u << 21;
    static constexpr uint32_t kModelSceneTextureC = 1u << 24;
    static constexpr uint32_t kModelVariantD = 1u << 25;
    static constexpr uint32_t kModelExtraA = 1u << 29;
    static constexpr uint32_t kModelExtraB = 1u << 30;
    // Order value of a 2D view that orders its parts by depth.
    static constexpr uint32_t kModelOrderByDepth = 0x7FFF;
    static constexpr int32_t kModelSortBiasLimit = 0x7FFF0000;

    // The camera of a 2D view: eye, up and target (w unused), clip distances and the vertical
    // field of view in degrees.
    struct ModelCamera {
        JxVector3 eye;
        JxVector3 up;
        JxVector3 target;
        float nearClip;
        float farClip;
        float fovDegrees;
    };
    // UV offsets of UV sets 0-2 (u, v each) and the number of sets used (0-3).
    struct ModelUvRecord {
        float offsets[6];
        uint32_t count;
    };
    // Effect mode (0 none, 1-4) with its two parameters.
    struct ModelEffectRecord {
        uint32_t mode;
        uint32_t a;
        uint32_t b;
    };
    // Extra constants of draws whose header has bit 29 or 30.
    struct ModelExtraConstants {
        float a, b;
        int32_t c;
        float d, e, f;
    };

    // Binds a model for particle draws; `mode` is not read. Sort bias limited to +-0x7FFF0000.
    int32_t setModel(cDraw* context, rModel* model, const SceneSphere& sphere, uint32_t lightGroup,
                     uint32_t mode, int32_t sortBias, const ModelEffectRecord* effect);
    void bindModelLighting(cDraw* context, rModel* model, const SceneSphere& sphere,
                           uint32_t lightGroup);
    // Opens a 2D view: saves the context's camera and viewport, builds the view's camera and
    // binds the model.
    int32_t beginModelDraw(cDraw* context, rModel* model, const SceneSphere& sphere,
                           uint32_t lightGroup, const ModelCamera& camera, uint32_t drawValue);
    // One primitive of the current model: lit in colour passes, flat in shadow and depth passes.
    int32_t drawModelPrimitive(cDraw* context, uint32_t primitive, const JxMatrix44& world,
                               uint32_t colour, uint32_t intensity, const uint32_t header[2],
                               float distortion, float scale, const ModelUvRecord* uv,
                               const void* extra);
    int32_t drawModelPrimitiveLit(cDraw* context, uint32_t primitive, const JxMatrix44& world,
                                  uint32_t colour, uint32_t intensity, const uint32_t header[2],
                                  float distortion, float scale, const ModelUvRecord* uv,
                                  const void* extra);
    int32_t drawModelPrimitiveFlat(cDraw* context, uint32_t primitive, const JxMatrix44& world);
    // One primitive drawn with the 2D view's camera into `rectangle` (left, top, right, bottom);
    // a and b are not read.
    int32_t drawModelPrimitiveInView(cDraw* context, const JxRect& rectangle, uint32_t primitive,
                                     const JxMatrix44& world, uint32_t colour, uint32_t intensity,
                                     const uint32_t header[2], uint32_t a, uint32_t b,
                                     const ModelUvRecord* uv, bool clearDepth);
    int32_t drawModelPrimitive2D(cDraw* context, uint32_t primitive, const JxMatrix44& world,
                                 uint32_t colour, uint32_t intensity, const uint32_t header[2],
                                 const ModelUvRecord* uv, uint32_t drawValue, bool clearDepth);
    // Gives the context back the camera and viewport saved by beginModelDraw.
    int32_t applySavedCamera(cDraw* context);
    // The pass word a 2D-view part gets (model draw value v, the clamped view depth, the
    // context's pass, opacity, the primitive's order byte) and the depth-stencil slot it uses.
    static uint32_t modelViewPassWord(uint32_t drawValue, int32_t depth, uint32_t pass, bool opaque,
                                      uint32_t orderByte, uint32_t priority,
                                      uint32_t* depthStencilSlot);
    // The depth-stencil slot of a sorted lit draw by header word-1 bits 3 and 4.
    static uint32_t modelSortedDepthSlot(uint32_t flags);
    // The fog-blend key of a blend mode (0: none); modes outside 0-33 as mode 1.
    static uint32_t modelFogBlendKey(uint32_t blendMode);

    rModel* getCurrentModel() const { return mpCurrentModel; }
    int32_t getModelMaterialIndex() const { return mModelMaterialIndex; }
    uint32_t getModelDrawValue() const { return mModelDrawValue; }
    int32_t getModelSortBias() const { return mModelSortBias; }
    const ModelEffectRecord& getModelEffect() const { return mModelEffect; }
    // The record the extra constants come from (null: none).
    void setModelExtraConstants(const ModelExtraConstants* record) { mpModelExtra = record; }
    const JxMatrix44& getModelView() const { return mModelView; }
    const JxMatrix44& getModelProjection() const { return mModelProjection; }

    cDraw* getContext() const { return mFrameCount ? mFrames[mFrameCount - 1].context : nullptr; }
    uint32_t getFrameCount() const { return mFrameCount; }
    uint8_t getTopMode() const { return mFrameCount ? mFrames[mFrameCount - 1].mode : 0; }
    cPrimTagList& getTagList() { return *mpTagList; }
    const cPrimTagList& getTagList() const { return *mpTagList; }
    cPrimBuffer& getVertexWindow() { return *mpVertexWindow; }
    cPrimTexHandle& getTextureWindow() { return mTextureWindow; }
    const float* getSortPlane() const { return mSortPlane; }
    const float* getViewMatrix() const { return mViewMatrix; }
    uint32_t getTextureHandle() const { return mTextureHandle; }
    const PrimTextureHandle& getTextureRecord() const { return mTextureRecord; }
    uint32_t getNumber() const { return mNumber; }

    uint32_t mScenePass = 0;
    uint32_t mSortPriority = 0;

private:
    sPrimitive* mpSystem = nullptr;
    uint32_t mNumber = 0;
    cPrimTagList* mpTagList = nullptr;
    cPrimBuffer* mpVertexWindow = nullptr;
    Frame mFrames[kMaxFrames] = {};
    uint32_t mFrameCount = 0;
    float mSortPlane[4] = {0, 0, -1, 0};
    rModel* mpCurrentModel = nullptr;
    int32_t mModelMaterialIndex = -1;
    uint32_t mModelDrawValue = 0;
    int32_t mModelSortBias = 0;
    JxMatrix44 mSavedView = {};
    JxMatrix44 mSavedProjection = {};
    JxRect mSavedViewport = {};
    JxMatrix44 mModelView = {};
    JxMatrix44 mModelProjection = {};
    ModelEffectRecord mModelEffect = {};
    const ModelExtraConstants* mpModelExtra = nullptr;
    // Binds the model for drawing when it is not the current one.
    void bindModelBuffers(cDraw* context, rModel* model);
    PrimTextureHandle mTextureRecord;
    uint32_t mTextureHandle = 0;
    uint32_t mParameters[8] = {};
    uint32_t mParameterCopy = 0;
    bool mParametersChanged = false;
    const void* mpConstants[kConstantSlotCount] = {};
    bool mConstantsChanged = false;
    float mViewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    cPrimTexHandle mTextureWindow;
};

// ---- inline helpers of tag builders ----------------------------------------------------------

// Copies eight 32-bit words (a state block into command memory).
void copyDrawBlock32(void* destination, const void* source);
// Room for n bytes in a vertex window (cPrimBuffer::alloc); the caller commits.
inline uint8_t* reserveScratch(cPrimBuffer& buffer, uint32_t n) { return buffer.alloc(n); }
// Words 0-8 of a command: words 0-1 from the pair, word 2 the key, words 3-8 the six values.
void initDrawCommand(PrimTag& command, const uint32_t pair[2], uint32_t key, const uint32_t six[6]);
