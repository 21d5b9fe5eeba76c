// sGpuParticle: the system through which particle generators hand their particles to the device
// in bulk, as packed 32-byte vertices, instead of building primitive batches.
//
// The system owns a list of contexts (one per generator that draws this way), one buffer set
// (two dynamic vertex and two dynamic index buffers used frame by frame in turn, and a CPU-side
// temporary vertex and index area the contexts assemble their vertices in), the drawing settings
// every context draw reads, and the blend-state table the contexts pick their blend state from.
//
// Per frame: beginFrame locks the current buffers; generators begin a draw slot of their context
// (which takes shared and temporary space), push particles and draw (one recorded draw call per
// slot); endFrame publishes the statistics, unlocks, flips to the other buffers and resets every
// context. The buffer set exists only after an endFrame that found all four requested sizes set.
//
// A context keeps one draw slot per draw context (16, by the context's thread index), so job
// threads fill and draw the same context at once without sharing state. Context kinds:
// billboard (4 vertices per particle, a strip with degenerate joins), point (1), line (2),
// polyline (vertices and indices written by the polyline generator) and node (its own static
// buffers filled from staging memory).
//
// Threads: creation, release, the endFrame walk and every shared allocation take the system's
// lock under the cSystem rule; begin, push and draw of different draw contexts touch only their
// own slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/effect/particle_draw.h"
#include "engine/framework/system.h"
#include "engine/render/primitive_blend.h"

class cDraw;
class rTexture;
namespace nDraw {
class VertexBuffer;
class IndexBuffer;
}  // namespace nDraw

// The unit of every context's vertex space. Shared-buffer kinds: position, colour, then 16-bit
// values stored biased by 0x8000 (a stored v means v - 0x8000 as a signed number): an 8.8
// value, the pattern frame, an 8.8 size and the rotation in 4096ths of a turn; a billboard's
// push writes the corner codes.
struct GpuParticleVertex {
    float position[3];
    uint32_t colour;
    uint16_t value;
    uint16_t frame;
    uint16_t size;
    uint16_t rotation;
    int16_t corner[2];
    uint32_t reserved;
};
static_assert(sizeof(GpuParticleVertex) == 32);
// The record a billboard-kind context takes per particle (its corner word left 0).
using BillboardGpuRecord = GpuParticleVertex;
static_assert(offsetof(GpuParticleVertex, value) == 16 && offsetof(GpuParticleVertex, corner) == 24);

// The vertex of a node context, as pushParticle writes it: position in the node's space as i16,
// colour, the corner offset, the particle's words, cell, rotation and flag bytes.
struct GpuNodeVertex {
    int16_t position[3];
    uint16_t zero;
    uint32_t colour;
    int16_t corner[2];
    uint16_t word0;
    uint16_t word1;
    uint8_t cell;
    uint8_t rotation;
    uint8_t zeroByte;
    uint8_t flag;
    uint16_t word2;
    uint16_t word3;
    uint32_t reserved;
};
static_assert(sizeof(GpuNodeVertex) == 32);
static_assert(offsetof(GpuNodeVertex, word0) == 16 && offsetof(GpuNodeVertex, cell) == 20 &&
              offsetof(GpuNodeVertex, word2) == 24);

// One particle handed to a node context: position in -1..1 of the node's space, colour, size
// (0: nothing to push), words, cell and flag bytes, rotation in radians.
struct NodeParticle {
    float position[3];
    uint32_t colour;
    int16_t size;
    uint16_t word0;
    uint16_t word1;
    uint16_t word2;
    uint8_t cell;
    uint8_t flag;
    float rotation;
    uint16_t word3;
};

class sGpuParticle : public cSystem {
    JX_DECLARE_CLASS(sGpuParticle)
public:
    static constexpr uint32_t kDrawSlots = 16;
    static constexpr uint32_t kVertexBytes = 32;
    // Shader, constant-block, sampler and switch numbers of the renderer's shader data.
    static constexpr uint32_t kParticleShader = 0xA90;
    static constexpr uint32_t kNodeShader = 0xAA0;
    static constexpr uint32_t kDepthBlendBlock = 735;
    static constexpr uint32_t kTextureBlock = 736;
    static constexpr uint32_t kToneBlock = 737;
    static constexpr uint32_t kNodeBlock = 785;
    static constexpr uint32_t kNodePatternBlock = 786;
    static constexpr uint32_t kTextureSampler = 790;
    // The vertex layouts: A billboard and point, B line, C polyline, D node.
    static constexpr uint32_t kLayoutA = 73;
    static constexpr uint32_t kLayoutB = 74;
    static constexpr uint32_t kLayoutC = 75;
    static constexpr uint32_t kLayoutD = 76;
    // E: the polyline generators' ribbons, two vertices on each point spread by the program.
    static constexpr uint32_t kLayoutE = 79;
    // Fog categories of blend modes 0-33.
    static const uint8_t kFogTable[cBlendState::kModeCount];

    struct BufferSet;
    struct NodeBuffers;
    class Context;
    class BillboardContext;
    class PointContext;
    class LineContext;
    class PolylineContext;
    class NodeContext;

    sGpuParticle();
    ~sGpuParticle() override;
    static sGpuParticle* getInstance() { return spInstance; }

    void registerProperties(JxPropertyList* list) override;

    // Lock the current buffers and reset the cursors (nothing without a buffer set).
    virtual void beginFrame();
    // Rebuild the buffer set when all four sizes are requested, else publish the statistics,
    // unlock and flip; then reset every context. Nothing at all without a buffer set.
    virtual void endFrame();

    // A context of the kind for `capacity` particles per draw slot, appended to the list; null
    // when it cannot be allocated.
    Context* createBillboardContext(uint32_t capacity);
    Context* createPointContext(uint32_t capacity);
    Context* createLineContext(uint32_t capacity);
    Context* createPolylineContext(uint32_t capacity);
    NodeContext* createNodeContext(uint32_t capacity);
    // Unlinks and deletes a context; nothing while no context exists.
    void releaseContext(Context* context);

    // Space in the locked current vertex buffer, or null (offset 0) when it does not fit or
    // there is no buffer set.
    void* allocVertices(uint32_t bytes, uint32_t* offset);
    void* allocTempVertices(uint32_t bytes);
    // 0 when both were obtained, else 1; the index space is asked for only after the vertex
    // space, and a failed part leaves its pointer and offset 0.
    uint32_t allocVerticesAndIndices(void** vertices, uint32_t vertexBytes, uint32_t* vertexOffset,
                                     void** indices, uint32_t indexBytes, uint32_t* indexOffset);
    uint32_t allocTempVerticesAndIndices(void** vertices, uint32_t vertexBytes, void** indices,
                                         uint32_t indexBytes);

    // The sizes the next endFrame builds the buffer set with (all four must be non-zero).
    void requestBufferSizes(uint32_t vertexBytes, uint32_t indexBytes, uint32_t tempVertexBytes,
                            uint32_t tempIndexBytes) {
        mRequestedVB = vertexBytes;
        mRequestedIB = indexBytes;
        mRequestedTempVB = tempVertexBytes;
        mRequestedTempIB = tempIndexBytes;
    }
    void setRequestedVertexSize(uint32_t bytes) { mRequestedVB = bytes; }
    void setRequestedIndexSize(uint32_t bytes) { mRequestedIB = bytes; }
    void setRequestedTempVertexSize(uint32_t bytes) { mRequestedTempVB = bytes; }
    void setRequestedTempIndexSize(uint32_t bytes) { mRequestedTempIB = bytes; }
    uint32_t getRequestedVertexSize() const { return mRequestedVB; }
    uint32_t getRequestedIndexSize() const { return mRequestedIB; }
    uint32_t getRequestedTempVertexSize() const { return mRequestedTempVB; }
    uint32_t getRequestedTempIndexSize() const { return mRequestedTempIB; }

    BufferSet* getBufferSet() const { return mpBufferSet; }
    // The current shared buffers (null without a set or when one could not be made).
    nDraw::VertexBuffer* getCurrentVertexBuffer() const;
    nDraw::IndexBuffer* getCurrentIndexBuffer() const;
    uint32_t getCurrentVertexIndex() const;
    Context* getFirstContext() const { return mpHead; }
    Context* getLastContext() const { return mpTail; }
    const cBlendState& getBlendTable() const { return mBlendTable; }

    // Settings every context draw reads.
    float mNearStart = 0.0f;
    float mNearEnd = 0.0f;
    float mFarStart = 0.0f;
    float mFarEnd = 0.0f;
    float mAlphaClip = 0.0f;
    uint32_t mReductionDist = 0;
    bool mAutoReduction = false;
    bool mDrawParticle = true;
    // Statistics of the frame just ended.
    uint32_t mVBSize = 0;
    uint32_t mIBSize = 0;
    uint32_t mTotalVBSize = 0;
    uint32_t mTotalIBSize = 0;
    uint32_t mUsedVBSize = 0;
    uint32_t mUsedIBSize = 0;
    uint32_t mTempVBSize = 0;
    uint32_t mTempIBSize = 0;
    uint32_t mUsedTempVBSize = 0;
    uint32_t mUsedTempIBSize = 0;
    uint32_t mContextCount = 0;
    uint32_t mContextDrawNum = 0;

private:
    template <class C>
    C* create(uint32_t capacity);
    void append(Context* context);
    // Moves the list ends off a context that is one of them.
    void unlinkEnds(Context* context);

    static sGpuParticle* spInstance;
    Context* mpHead = nullptr;
    Context* mpTail = nullptr;
    cBlendState mBlendTable;
    BufferSet* mpBufferSet = nullptr;
    uint32_t mRequestedVB = 0;
    uint32_t mRequestedIB = 0;
    uint32_t mRequestedTempVB = 0;
    uint32_t mRequestedTempIB = 0;
    uint32_t mNextTag = 0;
};

struct sGpuParticle::BufferSet {
    BufferSet(uint32_t vertexSize, uint32_t indexSize, uint32_t tempVertexSize, uint32_t tempIndexSize);
    ~BufferSet();
    BufferSet(const BufferSet&) = delete;
    BufferSet& operator=(const BufferSet&) = delete;
    void lockCurrent();
    void unlockCurrent();

    uint32_t currentVertex = 0;
    uint32_t currentIndex = 0;
    uint32_t vertexSize = 0;
    uint32_t vertexUsed = 0;
    uint32_t vertexOffset = 0;
    nDraw::VertexBuffer* vertexBuffers[2] = {};
    uint8_t vertexLocked[2] = {};
    uint8_t* vertexWrite = nullptr;
    uint32_t indexSize = 0;
    uint32_t indexUsed = 0;
    uint32_t indexOffset = 0;
    nDraw::IndexBuffer* indexBuffers[2] = {};
    uint8_t indexLocked[2] = {};
    uint8_t* indexWrite = nullptr;
    uint8_t* tempVertexBase = nullptr;
    uint8_t* tempVertexCursor = nullptr;
    uint32_t tempVertexSize = 0;
    uint32_t tempVertexUsed = 0;
    uint8_t* tempIndexBase = nullptr;
    uint8_t* tempIndexCursor = nullptr;
    uint32_t tempIndexSize = 0;
    uint32_t tempIndexUsed = 0;
};

// The node context's own static buffers and their staging copies.
struct sGpuParticle::NodeBuffers {
    NodeBuffers(uint32_t vertexBytes, uint32_t indexBytes);
    ~NodeBuffers();
    NodeBuffers(const NodeBuffers&) = delete;
    NodeBuffers& operator=(const NodeBuffers&) = delete;
    // The staging blocks, taken zero-filled from the TEMPORARY allocator when absent.
    uint8_t* stagingVertices();
    uint8_t* stagingIndices();
    // Copies the staging bytes into the buffers and frees the staging blocks.
    void upload();

    nDraw::VertexBuffer* vertexBuffer = nullptr;
    nDraw::IndexBuffer* indexBuffer = nullptr;
    uint8_t* vertexStaging = nullptr;
    uint32_t vertexBytes = 0;
    uint8_t* indexStaging = nullptr;
    uint32_t indexBytes = 0;
};

class sGpuParticle::Context {
public:
    static constexpr uint32_t kKindShared = 1;
    static constexpr uint32_t kKindNode = 2;
    enum SlotState : uint32_t { kIdle = 0, kBegun = 1, kFailed = 2 };
    // Answers of begin, push and draw.
    enum Result : uint32_t {
        kOk = 0,
        kRefused = 1,    // slot not idle / not begun, slot full, allocator failure
        kNoRoom = 4,     // no space for the frame, node context full or not begun
        kNegativePriority = 11,
        kNothingToDraw = 17,
    };

    // A shared-buffer kind's layout, primitive, switches, texture and tone (gpu_particle_draw.cpp).
    struct KindTable;
    struct DrawSlot {
        uint32_t count = 0;
        uint32_t drawn = 0;
        uint32_t state = kIdle;
        rTexture* texture = nullptr;
        int32_t pattern[2] = {};
        uint32_t patternCounts[3] = {};
        uint8_t* vertexPointer = nullptr;
        uint8_t* vertexCursor = nullptr;
        uint32_t vertexOffset = 0;
        uint8_t* indexPointer = nullptr;
        uint8_t* indexCursor = nullptr;
        uint32_t indexOffset = 0;
        uint8_t* tempVertices = nullptr;
        uint32_t tempVertexSize = 0;
        // The pushes write straight into the slot's shared space (billboards), not the
        // temporary block that the draw copies from.
        bool direct = false;
        uint8_t* tempIndices = nullptr;
        uint32_t tempIndexSize = 0;
        float toneA = 0.0f;
        float toneB = 1.0f;
        int32_t toneMode = 0;
        float toneWeights[3] = {0.2126f, 0.7152f, 0.0722f};
    };

    Context(uint32_t kind, uint32_t capacity, uint32_t tag);
    virtual ~Context() = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Slot 0: texture and pattern of the draw context's slot (textured kinds).
    virtual uint32_t setDrawParams(cDraw* context, rTexture* texture, const int32_t* pattern,
                                   uint32_t count0, uint32_t count1, uint32_t count2);
    // Slot 1: takes this frame's space for the draw context's slot.
    virtual uint32_t begin(cDraw* context);
    // Slot 2: one 32-byte record.
    virtual uint32_t push(cDraw* context, const GpuParticleVertex& record);
    // `n` records pushed in order, as push takes them one by one; the number taken.
    virtual uint32_t pushRecords(cDraw* context, const GpuParticleVertex* records, uint32_t n);
    // Slot 3: records the slot's draw call.
    virtual uint32_t draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                          int32_t depthPriority) = 0;
    // Slot 4: unlinks from the neighbours; frees through the system's allocator with bit 0.
    virtual void destroy(uint32_t flags);
    // Slot 5: a pending capacity takes effect; every slot returns to idle.
    virtual void resetFrame();
    // Slot 6: the draw context's slot returns to idle.
    virtual void clearSlot(cDraw* context);
    // Slot 7: the fog switches of a blend mode (modes past the table draw without fog).
    virtual void bindFogSwitches(cDraw* context, bool fogOn, uint32_t blendMode);

    DrawSlot& slotOf(const cDraw* context);
    DrawSlot& getSlot(uint32_t index) { return mSlots[index & (kDrawSlots - 1)]; }
    const DrawSlot& getSlot(uint32_t index) const { return mSlots[index & (kDrawSlots - 1)]; }
    uint32_t getKind() const { return mKind; }
    uint32_t getCapacity() const { return mCapacity; }
    void setPendingCapacity(uint32_t capacity) { mPendingCapacity = capacity; }
    uint32_t getPendingCapacity() const { return mPendingCapacity; }
    uint32_t getTag() const { return mTag; }
    Context* getNext() const { return mpNext; }
    Context* getPrev() const { return mpPrev; }
    // Sum of the drawn counts of all slots.
    uint32_t getDrawnCount() const;

protected:
    friend class sGpuParticle;
    static void clearSlotFields(DrawSlot& slot);
    // Steps 2-5 of a shared-buffer begin for V vertex and I index bytes (I 0: vertex only).
    uint32_t beginShared(DrawSlot& slot, uint32_t vertexBytes, uint32_t indexBytes, uint32_t failure);
    // The common part of every draw: sort and pass, shader, switches, alpha, depth and blend
    // state; false when the blend mode lies past the table.
    struct DrawSetup {
        uint32_t layout;
        uint32_t primitive;
        uint32_t switch2332;
        uint32_t switch2358;
        uint32_t shader;
    };
    bool setupDraw(cDraw* context, uint32_t pass, const ParticleDrawKey& key, int32_t depthPriority,
                   const float* sortPosition, const DrawSetup& setup);
    void applyTone(cDraw* context, const DrawSlot& slot, uint32_t keyFlags, bool toneB);
    // The rest of a shared-buffer draw once its checks passed: the set-up, the kind's state and
    // tone, the indices of `quads` quads where given, fog, the record of the slot's bytes; then
    // `drawn` more drawn and the slot idle. kRefused when the set-up refuses.
    uint32_t drawShared(cDraw* context, uint32_t pass, DrawSlot& slot, const KindTable& kind, const ParticleDrawKey& key,
                        int32_t depthPriority, uint32_t quads, uint32_t vertexBytes, uint32_t indexBytes, bool indexed,
                        uint32_t drawCount, uint32_t drawn);

    Context* mpNext = nullptr;
    Context* mpPrev = nullptr;
    uint32_t mKind;
    uint32_t mCapacity;
    uint32_t mPendingCapacity = 0;
    uint32_t mTag;
    DrawSlot mSlots[kDrawSlots];
};

class sGpuParticle::BillboardContext : public Context {
public:
    BillboardContext(uint32_t capacity, uint32_t tag);
    uint32_t begin(cDraw* context) override;
    uint32_t push(cDraw* context, const GpuParticleVertex& record) override;
    uint32_t pushRecords(cDraw* context, const GpuParticleVertex* records, uint32_t n) override;
    uint32_t draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                  int32_t depthPriority) override;
    // The 16-bit indices of one draw reach this many quads' vertices; a slot holding more is
    // drawn in runs of this many, each from its own vertex offset with the same indices.
    static constexpr uint32_t kQuadsPerDraw = 16384;
    // The strip indices of `count` quads: 0, 1, 2, 3, 3, then v, v, v+1, v+2, v+3, v+3.
    static void writeIndices(uint16_t* out, uint32_t count);
};

class sGpuParticle::PointContext : public Context {
public:
    PointContext(uint32_t capacity, uint32_t tag);
    uint32_t setDrawParams(cDraw*, rTexture*, const int32_t*, uint32_t, uint32_t, uint32_t) override { return 0; }
    uint32_t begin(cDraw* context) override;
    uint32_t push(cDraw* context, const GpuParticleVertex& record) override;
    uint32_t draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                  int32_t depthPriority) override;
};

class sGpuParticle::LineContext : public Context {
public:
    LineContext(uint32_t capacity, uint32_t tag);
    uint32_t setDrawParams(cDraw*, rTexture*, const int32_t*, uint32_t, uint32_t, uint32_t) override { return 0; }
    uint32_t begin(cDraw* context) override;
    uint32_t draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                  int32_t depthPriority) override;
    // The line generator's push: both vertices of a line; 1 when the slot is full or not begun.
    uint32_t pushLineSegment(cDraw* context, const GpuParticleVertex& v0, const GpuParticleVertex& v1);
};

class sGpuParticle::PolylineContext : public Context {
public:
    struct PolylineSlot {
        uint32_t indexCount = 0;
        uint32_t indexCapacity = 0;
        uint32_t vertexCount = 0;
        uint32_t vertexCapacity = 0;
        uint32_t nextVertex = 0;
        DrawSlot* slot = nullptr;
        // Set by pushPolylineStrip: the slot holds ribbons, drawn by their own program.
        bool ribbons = false;
    };
    PolylineContext(uint32_t capacity, uint32_t tag);
    uint32_t begin(cDraw* context) override;
    uint32_t draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                  int32_t depthPriority) override;
    void resetFrame() override;
    void clearSlot(cDraw* context) override;
    // The polyline generator's chain push: `n` vertices joined as one strip (a degenerate join
    // before every chain after the first); 1 when the slot cannot take them or is not begun.
    uint32_t pushChain(cDraw* context, const GpuParticleVertex* vertices, uint32_t n);
    // One ribbon of m 32-byte points (position, colour, biased size at 16, width float at 28):
    // two vertices a point with the frame rectangle's texel corners (x, y, w, h) spread along
    // it, the unit tangent and the side (-16, +16), joined to the slot's earlier ribbons by a
    // repeated index; kNoRoom when the vertices do not fit, kIndicesFull when the indices do
    // not, kRefused when the slot is not begun or m is below 2.
    static constexpr uint32_t kIndicesFull = 7;
    uint32_t pushPolylineStrip(cDraw* context, const void* points, uint32_t m, const uint16_t rect[4]);
    PolylineSlot& polylineSlotOf(const cDraw* context);
    PolylineSlot& getPolylineSlot(uint32_t index) { return mPolyline[index & (kDrawSlots - 1)]; }

private:
    PolylineSlot mPolyline[kDrawSlots];
};

class sGpuParticle::NodeContext : public Context {
public:
    static constexpr uint32_t kMaxCapacity = 10922;  // 6 x capacity - 1 indices fit 16 bits

    explicit NodeContext(uint32_t capacity, uint32_t tag);
    ~NodeContext() override;
    uint32_t setDrawParams(cDraw*, rTexture*, const int32_t*, uint32_t, uint32_t, uint32_t) override { return 1; }
    uint32_t begin(cDraw*) override { return 1; }
    uint32_t push(cDraw*, const GpuParticleVertex&) override { return 1; }
    // Draws particles 0 .. count - 1 of what was pushed.
    uint32_t draw(cDraw* context, uint32_t pass, int32_t count, const ParticleDrawKey* key,
                  int32_t depthPriority) override;
    void destroy(uint32_t flags) override;
    void resetFrame() override {
        Context::resetFrame();
        mUploaded = false;
    }

    // 0 pushed; 1 size 0 or staging memory unavailable (slot failed); 4 no room, not begun, or
    // pushed after the frame's first draw.
    uint32_t pushParticle(const NodeParticle& particle);
    // The pattern texture (reference-counted), its grid, rectangle and frame count (between 1
    // and columns x rows, else columns x rows).
    uint32_t setTexturePattern(rTexture* texture, const float rectangle[4], uint32_t columns,
                               uint32_t rows, uint32_t frames);

    NodeBuffers* getNodeBuffers() const { return mpBuffers; }
    uint32_t getVertexCapacity() const { return mVertexCapacity; }
    uint32_t getIndexCapacity() const { return mIndexCapacity; }
    uint32_t getVertexCount() const { return mVertexCount; }
    // Indices pushed since the frame's first push.
    uint32_t getIndexCount() const { return mIndexCount; }

    float mNodeValues[3] = {180.0f, 0.0f, 1.0f};
    float mKeyRows[4][4] = {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 200, 0, 0}, {0, 300, 0, 0}};
    float mSizeRows[4][4] = {{25, 25, 25, 0}, {25, 25, 25, 0}, {25, 25, 25, 0}, {25, 25, 25, 0}};
    float mColourRows[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    float mNodeMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    bool mOptionFlag = false;
    rTexture* mpPatternTexture = nullptr;
    uint32_t mPatternColumns = 0;
    uint32_t mPatternRows = 0;
    uint32_t mPatternFrames = 0;
    uint32_t mSelectorA = 0;
    uint32_t mSelectorB = 0;
    uint32_t mSelectorC = 0;
    uint32_t mExtraWord = 0;
    float mPatternRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

private:
    NodeBuffers* mpBuffers = nullptr;
    uint32_t mVertexCapacity;
    uint32_t mIndexCapacity;
    uint32_t mVertexCount = 0;
    uint32_t mIndexCount = 0;
    uint32_t mNextVertex = 0;
    // Set by the frame's first draw (its upload frees the staging copies); cleared by the
    // per-frame reset. Pushes meanwhile are refused.
    bool mUploaded = false;
};

// The node context's vertex fields: a coordinate in -1..1 as i16, a rotation as its byte.
int16_t gpuNodeCoordinate(float v);
uint8_t gpuNodeRotation(float radians);
