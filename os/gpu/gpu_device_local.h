// Private to gpu_device*.cpp: the device's state and its outputs.
#pragma once

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_raster.h"
#include "os/gpu/gpu_sampler.h"
#include "os/memory/pages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gpu {

// Sampler slots: 0-15 pixel samplers, 16 the displacement-map sampler, 17-20 vertex samplers.
constexpr uint32_t kSamplerSlots = kPixelSamplers + 1 + kVertexSamplers;
constexpr uint32_t kVertexSamplerSlot0 = kPixelSamplers + 1;
// Slot of a sampler number, or -1.
inline int samplerSlot(uint32_t sampler) {
    if (sampler < kPixelSamplers) return int(sampler);
    if (sampler == kDisplacementMapSampler) return int(kPixelSamplers);
    if (sampler >= kVertexTextureSampler0 && sampler < kVertexTextureSampler0 + kVertexSamplers)
        return int(kVertexSamplerSlot0 + sampler - kVertexTextureSampler0);
    return -1;
}

struct TextureBinding {
    std::shared_ptr<Texture2D> texture2D;
    std::shared_ptr<CubeTexture> cube;
    std::shared_ptr<VolumeTexture> volume;
    bool bound() const { return texture2D || cube || volume; }
    // Finishes work pending on the levels' bytes.
    void settle() const {
        if (texture2D)
            for (uint32_t l = 0; l < texture2D->levelCount(); ++l) texture2D->level(l)->settle();
        else if (cube)
            for (uint32_t f = 0; f < 6; ++f)
                for (uint32_t l = 0; l < cube->levelCount(); ++l) cube->face(CubeFace(f), l)->settle();
    }
};

struct StreamBinding {
    std::shared_ptr<VertexBuffer> buffer;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;
};

// One output of a swap chain: the front buffer (the last presented frame after the gamma ramp,
// as 0xAARRGGBB words) and, with a window, the SDL texture that shows it.
//
// A present off the window thread fills a frame buffer of its own, swaps it in as the front
// buffer under the lock and wakes the window thread; the window thread's flush takes the front
// buffer under the lock and draws it with the lock released. So neither side ever waits for the
// other's copy or draw: a present never waits on the window, and a frame presented while the
// window thread draws the one before is the next one it shows.
struct SwapChain::Output {
    struct Window;  // gpu_device_present.cpp
    struct Frame {
        // width x height 0xAARRGGBB words, row after row; a back buffer given its content
        // (Surface::giveBytes) holds them too.
        std::shared_ptr<os::LargePageBytes> bytes = std::make_shared<os::LargePageBytes>();
        uint32_t width = 0, height = 0;
    };

    Output(os::WindowHandle window, uint32_t presentationInterval);
    ~Output();
    // ramp null: identity. A back buffer already in the frame's layout gives the frame its bytes
    // (Surface::giveBytes), which copies nothing while the next frame overwrites it whole.
    Result present(Surface& backBuffer, const GammaRamp* ramp, bool keep);
    void flush();
    bool read(std::vector<Rgba8>& out, uint32_t* width, uint32_t* height) const;

    // A frame buffer no other thread holds, for the next present (presenting side only).
    std::shared_ptr<Frame> takeSpareFrame();
    // A hold on the front buffer taken under the lock and let go under it, so that a present
    // that finds a spare frame no longer held sees every read of it done.
    // With pending (the output's), only a front buffer presented and not yet shown is held, and
    // it counts as shown.
    struct FrontHold {
        const Output& output;
        std::shared_ptr<const Frame> frame;
        explicit FrontHold(const Output& o, bool* pending = nullptr);
        ~FrontHold();
    };

    os::WindowHandle windowHandle;
    bool vsync;
    mutable std::mutex lock;
    std::shared_ptr<Frame> front;  // under the lock; null before the first present
    bool pending = false;          // under the lock: presented, not yet shown
    // Earlier front buffers, reused once the window thread has let go of them. Touched only by
    // presents, which the device's caller runs one at a time.
    std::vector<std::shared_ptr<Frame>> spares;
    std::vector<Rgba8> scratch;  // one row of the conversion, kept across presents
    std::unique_ptr<Window> window;  // window thread only
};

struct DrawLabels;

// A second thread for the other rows of large draws (Rasterizer::setRowBand), for part of the
// vertex stage of draws of many vertices and for where a draw of many triangles is split:
// run() hands it work and returns at once, wait() returns when the work is done. Started at the
// first run.
//
// Split draws mostly follow each other closely (the vertex stage and small draws between them):
// the helper watches for the next piece of work, and the caller for the end of the helper's, for
// a short while before sleeping, so that neither pays for a sleep and a wake each draw (nor its
// processor for going idle in between). Either side wakes the other only when it sleeps.
class RowHelper {
public:
    RowHelper() = default;
    RowHelper(const RowHelper&) = delete;
    RowHelper& operator=(const RowHelper&) = delete;
    ~RowHelper();
    void run(std::function<void()> work);
    void wait();
    // Takes back the work handed over if the helper has not started it: true when it had not
    // (it is not run, and there is nothing to wait for); false when it runs or ran (wait()).
    bool withdraw();

private:
    void loop();
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void()> work_;
    // Under the mutex.
    bool busy_ = false, quit_ = false;
    bool helperAsleep_ = false, callerAsleep_ = false;
    // Watched without the mutex: work handed over (or quit), and the work done. Each on a cache
    // line of its own (the object's alignment keeps what follows it off the last).
    alignas(64) std::atomic<bool> posted_{false};
    alignas(64) std::atomic<bool> finished_{true};
};

struct DeviceCore {
    DeviceCore();

    PresentParameters params{};
    uint32_t behaviorFlags = 0;
    // Live default-pool objects; shared with the deleters of those objects.
    std::shared_ptr<std::atomic<uint32_t>> defaultPoolObjects = std::make_shared<std::atomic<uint32_t>>(0);
    std::shared_ptr<Surface> backBuffer;
    std::shared_ptr<Surface> autoDepth;
    std::unique_ptr<SwapChain::Output> output;
    GammaRamp gamma{};
    bool gammaIdentity = true;
    bool keepFrontBuffer = true;

    bool lost = false;
    uint32_t lostChecks = 0;
    // Clears, copies and draws skipped because their targets already held the result.
    uint64_t reusedWork = 0;
    // Draws shaded by the rasteriser and the helper, split by rows.
    uint64_t splitDraws = 0, windowedDraws = 0;
    int64_t lastSplitRow = 0;  // balancedSplitRow of the last split draw of many primitives
    bool inScene = false;

    // State.
    uint32_t renderStates[kRenderStateCount] = {};
    uint32_t samplerStates[kSamplerSlots][kSamplerStateCount] = {};
    TextureBinding textures[kSamplerSlots];
    bool samplerDirty[kSamplerSlots] = {};
    Sampler samplers[kSamplerSlots];
    std::shared_ptr<VertexShader> vertexShader;
    std::shared_ptr<PixelShader> pixelShader;
    float vsFloat[kVertexConstantRegisters][4] = {};
    int32_t vsInt[kIntConstantRegisters][4] = {};
    bool vsBool[kBoolConstantRegisters] = {};
    float psFloat[kPixelConstantRegisters][4] = {};
    int32_t psInt[kIntConstantRegisters][4] = {};
    bool psBool[kBoolConstantRegisters] = {};
    StreamBinding streams[kMaxStreams];
    std::shared_ptr<IndexBuffer> indices;
    std::shared_ptr<VertexDeclaration> declaration;
    Viewport viewport{};
    Rect scissor{};
    std::shared_ptr<Surface> targets[kMaxRenderTargets];
    std::shared_ptr<Surface> depth;

    std::vector<std::shared_ptr<Query>> openQueries;  // occlusion queries between begin and end

    // Drawing.
    raster::Rasterizer rasterizer;
    // The other half of a draw split by rows, and its thread.
    raster::Rasterizer helperRasterizer;
    RowHelper rowHelper;
    raster::PixelPipeline pipeline;
    const Sampler* vertexSamplerPtrs[kVertexSamplers] = {};
    const Sampler* pixelSamplerPtrs[kPixelSamplers] = {};
    std::vector<uint32_t> vertexIds;     // per index of the draw: the vertex, or kNoVertex
    std::vector<uint32_t> refs;          // per index of the draw: its slot among the unique vertices
    std::vector<uint32_t> unique;        // vertex of each slot
    // Whether the draw's unique vertices are lo, lo + 1, ... as they were mapped (a draw without
    // indices, or indices read in order): the scans that look for that run are not needed.
    bool uniqueInOrder = false;
    std::vector<uint32_t> stamp, slotOf; // vertex -> slot map, valid where stamp == generation
    uint32_t generation = 0;
    std::vector<float> inputRegisters;
    std::vector<const float (*)[4]> inputPointers;
    // The helper's input registers when the vertex stage of a draw is shared with it.
    std::vector<float> helperInputRegisters;
    std::vector<const float (*)[4]> helperInputPointers;
    // Each thread's outputs of the vertex batch it runs (the vertex program writes whole
    // records), turned into vertex records (below) as the batch ends.
    std::vector<VertexOutput> batchOutputs, helperBatchOutputs;
    // One record of recordFloats floats per unique vertex, holding what the rest of the draw
    // reads and nothing else: the projected x, y, z and 1 / w (for a vertex inside the clip
    // volume), the clip position, the varyings the pixel program reads (lowest first), and the
    // point size for a point list. A billboard's record of a colour and a texture coordinate
    // fills one cache line, where a whole output and a whole projected vertex took six.
    std::vector<float, os::LargePageAllocator<float>> records;
    uint32_t recordFloats = 0;
    // A hash of each vertex batch's records (kBatch vertices from the first), made as the batch
    // ends while they are in the cache, for the draw's label (reuseDraw).
    std::vector<uint64_t> recordHashes;
    // Each vertex batch's box of the positions of its vertices inside the clip volume (from
    // the first; +-infinity with none), whether a vertex lies outside the clip volume, and
    // whether one lies more than 65536 pixels from the origin: made as the batch ends, for the
    // changes the draw notes (noteChanges).
    struct VertexBounds {
        float x0, y0, x1, y1;
        bool clipped, far;
        // The box of both, and the flags of either.
        void add(const VertexBounds& o) {
            x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
            clipped = clipped || o.clipped, far = far || o.far;
        }
    };
    std::vector<VertexBounds> batchBounds;
    std::vector<uint8_t> clipCodes;
    // x and y of each vertex of screen inside the clip volume (clip code 0), side by side: for
    // the passes over every vertex before and after the rows are drawn, which read nothing else.
    std::vector<float> screenXY;
    // The most unique vertices of a draw so far, and the most record floats: the arrays above,
    // which pass to and from the memos below, grow to them at once.
    uint32_t largestUnique = 0;
    size_t largestRecords = 0;
    // The vertex stages of large draws, kept by what they read (vertexKey): a draw that comes
    // again with the same inputs (the same lines frame after frame) takes their outputs.
    struct VertexMemo {
        std::shared_ptr<VertexShader> shader;  // held: its program's address names it
        std::vector<uint8_t> key;
        std::vector<float, os::LargePageAllocator<float>> records;
        std::vector<uint8_t> clipCodes;
        uint64_t lastUse = 0;
    };
    static constexpr uint32_t kVertexMemos = 4, kMemoVertices = 512;
    VertexMemo vertexMemos[kVertexMemos];
    uint64_t vertexMemoClock = 0;
    // What became of the last large draws of each program, primitive type, vertex count and record
    // size. One that missed the memos kMissesToRest times in a row (its vertices move frame
    // after frame) is not keyed (nor copied into a key) for its next kRestDraws draws, then keyed
    // once again; a hit keys it every time from then on. In the same way one whose records were
    // hashed for its label kMissesToRest times in a row without the draw being reused takes a
    // fresh label instead (its records and slots not hashed) for its next kRestDraws draws.
    // The misses of one kind of work in a row, and the draws it has rested since it was last done.
    struct MissStreak {
        static constexpr uint32_t kMissesToRest = 4, kRestDraws = 15;
        uint32_t misses = 0;
        uint32_t rested = 0;
        // Whether this draw passes the work over (counted as one more rested).
        bool rests() {
            if (misses < kMissesToRest || rested >= kRestDraws) return false;
            ++rested;
            return true;
        }
        // The work was done, and hit or missed.
        void record(bool hit) {
            misses = hit ? 0 : std::min(misses + 1, kMissesToRest);
            rested = 0;
        }
    };
    struct DrawHistory {
        const VertexShader* shader = nullptr;
        uint32_t type = 0, uniqueCount = 0, recordFloats = 0;
        MissStreak memo;   // keying the vertex memos
        MissStreak reuse;  // hashing the records for the draw's label
        uint64_t lastUse = 0;
    };
    static constexpr uint32_t kDrawHistories = 8;
    DrawHistory drawHistories[kDrawHistories];
    // The history of a large draw (the least recently used one taken over when none is its).
    DrawHistory& drawHistoryOf(PrimitiveType type, uint32_t uniqueCount, uint32_t recordFloats);
    std::vector<uint8_t> vertexKey;
    // The runs of the key that hold the bytes of the streams' rows: left to copy, compared with
    // the memos' keys where they lie, and copied into the key share by share by the vertex
    // stage's batches when no memo holds it (a megabyte of rows took a copy on one thread before).
    struct KeyRows {
        size_t at;  // in vertexKey
        const uint8_t* from;
        size_t bytes;
    };
    KeyRows keyRows[kMaxStreams];
    uint32_t keyRowRuns = 0;
    // Whether the memo's key is vertexKey, the rows' bytes read where they lie.
    bool keyOfMemo(const VertexMemo& m) const;
    // Batch b's share (of `batches`) of the rows' bytes copied into vertexKey.
    void copyKeyRows(uint32_t b, uint32_t batches);

    // Work left pending on the targets of a draw split by rows (Surface::takePendingRows), in the
    // order the rasteriser asks for their bytes: each thread writes its own bands of rows before
    // it draws them, so that the whole of it is not written by the caller while the helper waits.
    Surface::PendingRows targetRows[kMaxRenderTargets + 1];
    uint32_t targetRowCount = 0;
    void takeTargetRows();
    void writeTargetRows(uint32_t band);
    // The rows top .. bottom - 1 of every target's pending work (a window of a split draw).
    void writeTargetRowRange(int64_t top, int64_t bottom);
    // Once both threads are done: lets go of what the work copied from.
    void dropTargetRows();
    // For a draw left to this thread: the work pending on large targets (a whole-surface clear
    // of a shadow map, say) written half by the helper, before the draw.
    void writeTargetsShared();

    void setDefaultStates();
    void unbindAll();
    Result makeBackBuffers(const PresentParameters& params);
    Result draw(PrimitiveType type, bool indexed, int32_t baseVertex, uint32_t start, uint32_t primitiveCount);
    SamplerState samplerState(uint32_t slot) const;
    void bindSamplers();
    bool buildPipeline();
    // (history: the draw's, or null; hashed: whether its records were hashed.)
    bool reuseDraw(PrimitiveType type, uint32_t primitiveCount, uint32_t count, uint32_t uniqueCount, DrawLabels& d,
                   DrawHistory* history, bool hashed);
    // After configure, the vertices projected: whether the configured draw of filled triangles
    // is split by rows between the rasteriser and the helper (raster::splitRows): rows that may
    // be split, no sampler reading a target it writes, and enough pixels, or enough triangles
    // over enough rows, to be worth a thread.
    bool splitsRows(PrimitiveType type, uint32_t uniqueCount, uint32_t primitiveCount) const;
    // The row (a multiple of the rasteriser's band) above which a split draw of many triangles
    // has about half its work: each triangle's rows weighted by its width and a row's set-up.
    // Also fills primitiveRows.
    int64_t balancedSplitRow(PrimitiveType type, uint32_t primitiveCount);
    // Its parts, for the two threads to share: the arrays made ready for a draw of
    // primitiveCount triangles (false, with none made, when the clip has a band of rows or
    // fewer: the split is then the clip's bottom); the rows of triangles from..to - 1 into
    // primitiveRows and their work into `work` (rowWork or rowWorkShare, zeroed by the first);
    // and the split row of the work in both.
    bool readyRowBalance(uint32_t primitiveCount);
    void balanceRows(PrimitiveType type, uint32_t from, uint32_t to, int64_t* work);
    int64_t splitRowOfWork();
    std::vector<int64_t> rowWork, rowWorkShare;
    // Per triangle of the draw balancedSplitRow last split: the first and last rows its pixels
    // may lie on (a row to spare below; every row for one with a vertex outside the clip
    // volume; none, first above last, for one that draws nothing), for each thread to pass over
    // the triangles outside its rows without reading their vertices.
    std::vector<int32_t> primitiveRows;
    // Split draws of at most this many primitives take their rows a window at a time.
    static constexpr uint32_t kWindowedPrimitives = 32;
    // Split draws of more, up to this many, take their rows a window at a time when the rows of
    // their triangles are known (balanceRows); larger ones are cut in two.
    static constexpr uint32_t kWindowedMeshPrimitives = 128;
    // After the vertices are projected: whether the draw writes every pixel of *out (inside the
    // clip) whatever the target held: one quad of two unclipped triangles forming a rectangle,
    // with nothing that could leave a pixel of it unwritten or read the target.
    bool overwrittenRect(PrimitiveType type, uint32_t primitiveCount, Rect* out) const;
    void labelDrawn(const DrawLabels& d);
    // After labelDrawn: what the draw may have changed in outputs it drew over (bounded is false
    // when the written pixels are not known to lie near the vertices).
    // `bounds`: the box of every vertex of the draw (filled triangles all inside the clip
    // volume), or null for none known.
    void noteChanges(const DrawLabels& d, uint32_t uniqueCount, const VertexBounds* bounds, uint64_t written);
    // The pixels of the clip a draw may write: with the bounds of its vertices (every one inside
    // the clip volume, filled triangles), those under them; without, the whole clip.
    Rect drawnRect(uint32_t uniqueCount, const VertexBounds* bounds) const;
    // The bounds of the vertices of the draw whose vertex stage just ran, into *out, when it
    // draws filled triangles of one instance whose every vertex lies inside the clip volume
    // (noteChanges, drawnRect); false otherwise.
    bool boundsOfDraw(PrimitiveType type, uint32_t instances, VertexBounds* out) const;
};

}  // namespace gpu
