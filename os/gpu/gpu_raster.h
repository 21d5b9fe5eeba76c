// Private to the software graphics device (gpu_device*.cpp, gpu_raster*.cpp): the rasteriser and
// the per-pixel stages after the pixel program.
//
// The device hands screen-space vertices (after clipping, the perspective divide and the
// viewport transform) to a Rasterizer configured with a PixelPipeline for the draw. Triangles
// are set up in 24.8 fixed point and walked row by row; each row's covered run is cut into spans
// of at most kMaxSpan pixels. For a span the rasteriser interpolates the varyings the pixel
// program reads (perspective-correct), runs the program once for the span, then the alpha test,
// depth and stencil, blending, the write mask and the write, each as a loop over the span.
// Pixels are sampled at integer screen coordinates (Direct3D 9's pixel centres); an edge passing
// exactly through a sample covers it when it is a top or a left edge.
//
// Programs of a simple form (PixelProgram::Form) drawn into 8-bit targets without depth take the
// fused path (gpu_raster_fast.cpp) instead: integer arithmetic from the varyings to the target,
// no call to the program. Two triangles forming a screen-aligned rectangle are drawn as one.
//
// A Rasterizer is used by one thread at a time; its scratch buffers are reused between draws.
#pragma once

#include "os/gpu/gpu_device.h"
#include "os/gpu/gpu_program.h"
#include "os/gpu/gpu_sampler.h"
#include "os/gpu/gpu_surface.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace gpu::raster {

// The comparison of alpha, depth and stencil tests: a <func> b. Always, and values outside the
// table, pass.
template <class T>
__attribute__((always_inline)) inline bool compare(Compare func, T a, T b) {
    switch (func) {
        case Compare::Never: return false;
        case Compare::Less: return a < b;
        case Compare::Equal: return a == b;
        case Compare::LessEqual: return a <= b;
        case Compare::Greater: return a > b;
        case Compare::NotEqual: return a != b;
        case Compare::GreaterEqual: return a >= b;
        default: return true;
    }
}

constexpr int32_t kSubPixelBits = 8;
constexpr int32_t kSubPixelOne = 1 << kSubPixelBits;
// Where a pixel's sample lies inside it, in sub-pixel units from its integer coordinate.
constexpr int32_t kSampleOffset = 0;
constexpr uint32_t kMaxSpan = 256;

// The pixels of a row that passed a depth test: how many, the first and one past the last
// (first == n and last == 0 when none did).
struct DepthRun {
    uint32_t passed, first, last;
};

// A vertex in screen space.
struct RasterVertex {
    float x, y;  // pixels
    float z;     // depth after the viewport transform (0..1)
    float q;     // 1 / clip w
    float pointSize;
    float varying[kVaryingCount][4];
};

struct StencilSide {
    Compare func = Compare::Always;
    StencilOp fail = StencilOp::Keep;
    StencilOp zFail = StencilOp::Keep;
    StencilOp pass = StencilOp::Keep;
};

struct BlendChannel {
    Blend src = Blend::One;
    Blend dst = Blend::Zero;
    BlendOp op = BlendOp::Add;
};

// Everything after the vertex stage that a draw needs, taken from the device state at the draw.
struct PixelPipeline {
    Surface* colour[kMaxRenderTargets] = {};
    uint32_t writeMask[kMaxRenderTargets] = {};
    uint32_t colourCount = 0;  // bound targets, from 0 up
    Surface* depth = nullptr;  // null: no depth or stencil

    Rect clip{};  // pixels that may be written (viewport, scissor, target)

    Cull cull = Cull::Ccw;
    FillMode fill = FillMode::Solid;
    bool lastPixel = true;

    bool alphaTest = false;
    Compare alphaFunc = Compare::Always;
    uint32_t alphaRef = 0;

    bool depthTest = false;
    bool depthWrite = false;
    Compare depthFunc = Compare::LessEqual;
    float depthBias = 0.0f;
    float slopeScaleDepthBias = 0.0f;

    bool stencil = false;
    bool twoSided = false;
    StencilSide front, back;
    uint32_t stencilRef = 0, stencilMask = 0xff, stencilWriteMask = 0xff;

    bool blend = false;
    BlendChannel colourBlend, alphaBlend;
    float blendFactor[4] = {1, 1, 1, 1};
    bool srgbWrite = false;

    const PixelProgram* program = nullptr;
    ProgramContext context{};
    uint32_t inputMask = 0;  // varyings the program reads
    // Whether passed pixels are counted exactly (an occlusion query is open).
    bool countPixels = true;
    // Texture and sampler state of sampler 0, for the fused paths.
    const Texture2D* texture0 = nullptr;
    SamplerState sampler0{};
};

constexpr double kSample = double(kSampleOffset) / kSubPixelOne;

// value(sx, sy) = c + dx * (sx - x0) + dy * (sy - y0), with (x0, y0) the planes' reference point
// and (sx, sy) a sample position.
struct Plane {
    double c, dx, dy;
};

// The interpolation planes of one triangle.
struct PixelPlanes {
    double x0, y0;
    bool perspective;  // w differs between the vertices: varyings are planes of v / w
    Plane q, z;
    Plane comp[kVaryingCount][4];
    float zBias;  // depth bias plus the slope-scaled part
    float zStep, qStep;  // float(z.dx) and float(q.dx)
    // For the spans, of the varyings the program reads: each component's step float(dx), and
    // the planes of the four components side by side (their c, their dx, their dy).
    float step[kVaryingCount][4];
    double side[kVaryingCount][3][4];
};

struct KeptLines;
struct TargetFormat;

// A blend of one colour over one byte of a pixel as a line in that byte, as the constant-colour
// path blends large boxes: the byte v, turned over by flip, gives
// (v ^ flip) x mul / 65536 + (up - down) / 256, rounded down and held to 0..255 (onByteLine).
struct ByteLine {
    uint16_t mul = 0, up = 0, down = 0;
    uint8_t flip = 0;
};
uint8_t onByteLine(const ByteLine& line, uint32_t v);
// The line that gives every result of `bytes` (the blend of a channel's 256 values), when one does.
bool fitByteLine(const uint8_t* bytes, ByteLine* line);

class Rasterizer {
public:
    Rasterizer();
    ~Rasterizer();

    // Per draw. The pipeline must stay valid until the next configure.
    void configure(const PixelPipeline& pipeline);

    // orientation: 0 computes it from the vertices; +1 / -1 give it (clockwise / counter-
    // clockwise on screen) for the pieces of a clipped polygon. Culling follows the pipeline.
    void triangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, int orientation = 0);
    void line(const RasterVertex& a, const RasterVertex& b);
    // Two triangles: when they meet along the diagonal of an axis-aligned rectangle (two corners
    // at equal positions) with the varyings of both on one affine plane, draws the rectangle's
    // rows as single spans (the pixels the two triangles would cover, culled as they would be)
    // and answers true. Answers false, drawing nothing, otherwise.
    bool rectangle(const RasterVertex* const a[3], const RasterVertex* const b[3]);
    // Whether the next rectangle is the draw's only primitive: one whose every pixel is its
    // texel unchanged may then take the texture's bytes instead of copying them
    // (Surface::takeContentOf). Cleared by configure and by that rectangle.
    void setSoleQuad(bool sole) { soleQuad_ = sole; }
    // The pixels of the clip that two such triangles, not culled, cover: false when they do not
    // form such a rectangle, are culled or cover none.
    static bool coveredRect(const PixelPipeline& p, const RasterVertex* const a[3], const RasterVertex* const b[3],
                            Rect* out);
    // A single-pixel point (the point fill mode).
    void point(const RasterVertex& a);
    // A point of a point list: the square with corners top-left, top-right, bottom-right,
    // bottom-left; neither culled nor affected by the fill mode.
    void pointSprite(const RasterVertex corners[4]);

    // State of the fused paths (gpu_raster_fast.cpp).
    struct Fused;

    // Whether configure may read level 0 of sampler 0 with work still pending on its bytes (see
    // Surface::uniformWord): the caller then leaves that level unsettled, and settles it after
    // configure unless leavesSampler0Unsettled().
    static bool mayReadSampler0Unsettled(const PixelPipeline& p);
    // Whether the configured draw reads sampler 0's level 0 without its pending work; it is
    // finished before any path that reads the level through the sampler.
    bool leavesSampler0Unsettled() const { return unsettled_ != nullptr; }

    // Rows for a draw split between rasterisers on two threads: after setRowBand(index, count)
    // with count above 1, rows y with (y / kBandRows) % count != index are left out, so that
    // each rasteriser, given every primitive of the draw in order, shades its own rows. Set
    // after configure, which takes every row again.
    static constexpr uint32_t kBandRows = 8;
    void setRowBand(uint32_t index, uint32_t count);
    // Or rows a window at a time, for a draw whose windows the threads take as each comes free:
    // after setRowWindow(top, bottom) only rows top .. bottom - 1 are this rasteriser's, and
    // every primitive of the draw is given again for each window. top and bottom are multiples
    // of kBandRows, so that the rows of a band are shaded together as without a split. Until the
    // next window, or configure.
    void setRowWindow(int64_t top, int64_t bottom);
    // Whether rows first .. last all lie outside the window: a filled triangle whose pixels can
    // only lie on them, drawn alone or as half of a rectangle, would draw nothing here.
    bool rowsOutsideWindow(int64_t first, int64_t last) const { return last < rowTop_ || first >= rowBottom_; }
    // Asks for the bytes of the first colour target that a primitive over columns x0 .. x1 of
    // rows first .. last would write among this rasteriser's rows, a little before it is drawn
    // (targets held, four bytes a pixel and no bands; otherwise nothing). Changes no state.
    void prefetchTargetRows(float x0, float x1, int64_t first, int64_t last) const;
    // Whether the configured draw's rows depend on nothing another rasteriser's rows did: the
    // per-span path, or the fused one but for its gamma copies (which copy rows from the rows
    // before), and none of the paths that keep state across rows or write the target in their
    // own way (the texel table; constant rectangles, sampled and reused rows keep to their rows).
    bool rowsSplittable() const { return (!fused_ || fusedSplittable_) && !texelTableOn_; }
    // Whether the configured draw's rectangles may take the constant-colour path, whose set-up
    // (the colour and its blend of every byte) each rasteriser and window of rows makes again.
    bool mayDrawConstantRectangles() const { return constantSample_; }
    // The targets' bytes asked for once, before the rows are split: the rasterisers write
    // through them instead of asking the surfaces span by span (which changes the surfaces'
    // record of what they hold). Until the next configure. The depth target's bytes are asked
    // for as holdDepth asks for them.
    void holdTargets(const Rect& depthWrites);
    // The depth target's bytes asked for once for the draw's spans, when the draw tests depth or
    // stencil (or always, with `always`), as the bytes for a write inside depthWrites only (which
    // holds every pixel whose depth or stencil the draw may write; empty for a draw that writes
    // neither): what the target knows of the words its other pixels hold stays known. A draw
    // that tests depth without writing it or stencil takes the rectangles known to hold one
    // word: a span inside one whose word fails the test against every depth of the span's ramp
    // passes no pixel, without a look at its bytes. Until the next configure.
    void holdDepth(const Rect& depthWrites, bool always = false);

    // Pixels that passed every test since the last reset.
    uint64_t passedPixels() const { return passed_; }
    void resetPassedPixels() { passed_ = 0; }
    // After a draw's primitives, before anything else reads or writes its targets: the record
    // of the pixels its standing lines hold is brought up to date, and rows written past the
    // caches are fenced.
    void finishPrimitives();
    // Rows of the gamma pass's box copies written as a copy of the row before (its texel rows
    // held the same bytes), since the rasteriser was made.
    uint64_t reusedRows() const;

private:
    struct Target;
    void fillTriangle(const RasterVertex* v[3], bool backFace);
    // The same with the vertices' positions already snapped to sub-pixels.
    void fillTriangle(const RasterVertex* v[3], const int64_t X[3], const int64_t Y[3], bool backFace);
    void buildPlanes(const RasterVertex* const v[3], const int64_t X[3], const int64_t Y[3], PixelPlanes& planes) const;
    // With skipUnpassed, a depth-first span of which no pixel passes the depth test is left
    // without its varyings; without it, the scratch buffers hold every span's varyings after
    // the call (as callers that shade a pixel again from them need).
    void shadeRow(const PixelPlanes& planes, int32_t y, int32_t x0, int32_t x1, bool backFace,
                  bool skipUnpassed = false);
    // Runs the program and the per-pixel stages for the span whose values, derivatives and
    // depths are in the scratch buffers.
    void finishSpan(int32_t y, int32_t x0, uint32_t n, bool backFace);
    // finishSpan's depth-first half after the depth test: the program for a span of which
    // `count` pixels passed (the live bytes), and their colours written.
    void finishPassed(int32_t y, int32_t x0, uint32_t n, uint32_t count);
    // shadeRow for the triangles of passedOnly_ draws that take no sampled-rows span: each span
    // straight through passedSpan.
    void passedRow(const PixelPlanes& planes, int32_t y, int32_t x0, int32_t x1, bool backFace);
    // shadeRow's span for passedOnly_ draws: the depth test, then the varyings of the pixels
    // from the first that passed to the last, the program and the write.
    void passedSpan(const PixelPlanes& planes, int32_t y, int32_t x0, uint32_t n, double sx, double sy, bool backFace);
    // The two halves of finishSpan: the program's colours for the span, then the per-pixel
    // stages from the alpha test to the write.
    // With `live`, pixels not live start killed (see PixelProgram::shade).
    void shadeSpan(int32_t y, int32_t x0, uint32_t n, const uint8_t* live = nullptr);
    // Answers the pixels written.
    uint32_t writeShaded(int32_t y, int32_t x0, uint32_t n, bool backFace);
    void depthStencil(int32_t y, int32_t x0, uint32_t n, bool backFace);
    // depthStencil for every pixel of the span live and the depths the ramp z0 + dz x float(k),
    // in one pass (depthRampTestRowAvx2) where the draw's test allows it: false, with nothing
    // done, where it does not. With `killed` the span's killed bytes (killed_) are written in
    // place of its live ones.
    bool depthRamp(int32_t y, int32_t x0, uint32_t n, float z0, float dz, DepthRun* run, bool killed = false);
    // Whether the span of n pixels from (x0, y) lies inside a rectangle of clearedRects_ whose
    // word's depth fails the test (func) against every depth of the span's ramp, as rounded.
    bool clearedSpanFails(int32_t y, int32_t x0, uint32_t n, float z0, float dz, Compare func) const;
    void writeColour(int32_t y, int32_t x0, uint32_t n);
    // How writeColour and writeColourTo store each target, chosen once a draw (planStores, from
    // configure): whether writeColour writes it at all, its format, and which of writeColourTo's
    // ways its blend, mask and format take.
    enum class StoreWay : uint8_t {
        Plain,     // the format's store, no blend, every channel
        Over,      // source over an 8-bit ARGB row (overArgb)
        Add,       // additive (addArgb)
        Sum,       // colour plus the target (sumArgb)
        Masked,    // some channels, no blend (maskedArgb)
        Multiply,  // colour times the target (multiplyArgb)
        Max,       // the larger of colour and target, some channels or all (maxArgb)
        General,   // the per-channel loops
    };
    struct StorePlan {
        bool written = false;  // writeColour writes the target (channels to write, a known format)
        StoreWay way = StoreWay::General;
        bool opaque = false;       // X8R8G8B8
        bool alphaOne = false;     // source over with alpha's source factor one
        bool sourceOver = false;   // for the general loops: source over, alpha by source alpha
        uint32_t mask = 0;         // channels written
        uint32_t bytesPerPixel = 0;
        const TargetFormat* format = nullptr;
    };
    StorePlan storePlan_[kMaxRenderTargets];
    void planStores();
    // writeColour's work for target t (of a format it knows, written by its mask) on the n
    // pixels at `row`.
    void writeColourTo(uint32_t t, uint8_t* row, uint32_t n);
    // The fused path (gpu_raster_fast.cpp): whether it applies to the configured draw (and its
    // set-up when it does).
    bool chooseFused();
    // Per triangle: fixed-point planes of the fused path; false when it does not apply.
    bool fusedTriangle(const PixelPlanes& planes);
    void fusedRow(int32_t y, int32_t x0, int32_t x1);
    // The rows row0 .. row1 from column col0 to col1 of a fused rectangle whose samples step
    // along x alone (u the same at each row's start, v constant along a row) with linear
    // filtering and one colour a row, without depth, the alpha test or the uniform-texel words:
    // each row's texels and blend as fusedRow takes them, the rectangle's choices made once.
    // False, drawing nothing, for a rectangle that is not of that kind.
    bool fusedRectangle(int32_t row0, int32_t row1, int32_t col0, int32_t col1);
    void fusedDepth(int32_t y, int32_t x0, int32_t x1);
    // The depth test of a fused span that writes no depth: Fused::depthLive per pixel, and the
    // count of pixels that passed.
    uint32_t fusedDepthTest(int32_t y, int32_t x0, uint32_t n);
    // A perspective span of a fused linear-light draw: each pixel's texel (Fused::src) and
    // colour (Fused::colour) from the triangle's planes.
    void perspectiveSpan(int32_t y, int32_t x0, uint32_t n);
    // Linear light: the texels times the colours (per pixel, or the flat word) decoded, tested
    // and written through the general writer; false when no pixel was written.
    bool fusedLinearLight(uint8_t* row, uint32_t n, const uint32_t* texels, const uint32_t* colours, uint32_t flat,
                          uint32_t depthPassed);
    // The configured fused draw writes each row from its own pixels alone (no gamma copy).
    bool fusedRowsIndependent() const;
    // The fused rectangle lent the texture's bytes when each pixel would be its own texel and
    // the rectangle the whole target; false, changing nothing, otherwise.
    bool lendTexels(int32_t row0, int32_t row1, int32_t col0, int32_t col1);

    // Rectangles whose pixels each sample one texel of sampler 0 (gpu_raster_texel.cpp), with a
    // program whose channels follow that texel's: the colours of the 256 values of a channel
    // are shaded and stored once per rectangle, and each pixel's word is put together from them.
    struct TexelTable;
    // Whether the configured draw can take that path.
    bool chooseTexelTable();
    bool texelTableKept();
    // The rectangle through it; false, drawing nothing, when its pixels do not sample single
    // texels or its other varyings change.
    bool texelRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1);
    void shadeRamp(const float (*varyings)[4], const float (*at)[2], uint32_t count, uint32_t stride);
    // A rectangle of a program whose channels follow sampler 0 with nothing bound there: every
    // pixel has the first pixel's colour, which is shaded once and written as the general path
    // writes it; of a split draw, only this rasteriser's rows, its first pixel that of the first
    // of them. False, drawing nothing, when the other varyings change over the rectangle.
    bool constantRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1,
                           bool backFace);

    // Rectangles blended source over by a program that shades clear samples clear
    // (PixelProgram::shadesClearSamplesClear), one texel a pixel: rows whose pixels sample only
    // texels of alpha 0 (and those beside them) keep the target's bytes, and are only counted
    // as the general path counts their pixels; the other rows go through it.
    bool chooseClearRows();
    // False, drawing nothing, when the rectangle does not sample so or has no such row among
    // those this rasteriser may own (only they are looked at).
    bool clearRows(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1, bool backFace);

    // Spans of a program that shades sampler 0's sample times COLOR0 (PixelProgram::
    // shadesSampleTimesColour) whose samples lie along one row of a linearly filtered texture,
    // COLOR0 the same at every pixel (gpu_raster_rows.cpp): sampled, multiplied and alpha tested
    // in one loop with the general path's arithmetic, then written as the general path writes.
    struct SampledRows;
    // Whether the configured draw can take that path.
    bool chooseSampledRows();
    // The span's colours (colours_) and its pixels that pass the alpha test (live_) from the u
    // of each pixel and the v and COLOR0 of all, or with a row those pixels written straight to
    // it (SampledRows::direct); `passed` counts them. False, setting nothing, when the samples do
    // not step evenly along one texel row as the general path takes them.
    // With knownEven the caller vouches that u equals a span's found even before.
    bool sampledColours(uint32_t n, const float* u, float v, const float colour[4], uint8_t* row, uint32_t* passed,
                        bool knownEven = false);
    // The n pixels from `row` of a span of the level of one texel (SampledRows::uniform) written
    // straight, as sampledColours writes them (stored, or blended source-over); false, writing
    // nothing, when the draw's pixels are not written straight (SampledRows::direct).
    bool uniformColours(uint32_t n, const float colour[4], uint8_t* row, uint32_t* passed);
    // The span of n pixels from x0 on row y of a triangle through it; false, drawing nothing,
    // when it does not take the path.
    bool sampledSpan(const PixelPlanes& planes, int32_t y, int32_t x0, uint32_t n, bool backFace);
    // The rows row0 .. row1 of a rectangle from column col0 to col1 through sampledSpan, those
    // of 16-bit texels after the first at the columns and COLOR0 of the first, their spans' set-up
    // done once; false, drawing nothing, when the first row does not take the path.
    bool sampledRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1,
                          bool backFace);
    // Row y of the target of the spans written straight (SampledRows::targetBits).
    uint8_t* targetRow(int32_t y);
    // writeShaded after the alpha test: depth and stencil, the count and the write of the pixels
    // of live_. Answers the pixels written.
    uint32_t writeLive(int32_t y, int32_t x0, uint32_t n, bool backFace);

    // Rectangles of a program that shades whole rectangles (PixelProgram::shadesRects), drawn
    // without depth or stencil: its colours a band of rows at a time, then the tests, the blend
    // and the write of each span as shadeRow does them. False, drawing nothing, when the
    // program declines.
    bool rectShading_ = false;
    std::vector<float> rectColours_;
    bool programRectangle(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1,
                          bool backFace);

    // Finishes the work pending on the level the fused path reads in its own way.
    void settleSampler0() {
        if (unsettled_) unsettled_->settle();
        unsettled_ = nullptr;
    }

    // Whether row y is this rasteriser's (setRowBand, setRowWindow).
    // Two bands (as the device splits) without a division.
    bool ownsRow(int64_t y) const {
        if (y < rowTop_ || y >= rowBottom_) return false;
        if (bandCount_ == 1) return true;
        const uint64_t band = uint64_t(y) / kBandRows;
        return (bandCount_ == 2 ? band & 1 : band % bandCount_) == band_;
    }
    // The first row from y on that is (y itself without a split; past the window when none is).
    int64_t firstOwnedRow(int64_t y) const {
        y = std::max(y, rowTop_);
        if (bandCount_ == 1) return y;
        const uint64_t band = uint64_t(y) / kBandRows;
        const uint64_t ahead = (band_ + bandCount_ - band % bandCount_) % bandCount_;
        return ahead ? int64_t((band + ahead) * kBandRows) : y;
    }
    // The last row up to y that may be (y itself without a window).
    int64_t lastWindowRow(int64_t y) const { return std::min(y, rowBottom_ - 1); }
    // Whether any row from row0 to row1 is.
    bool ownsAnyRow(int64_t row0, int64_t row1) const {
        row0 = std::max(row0, rowTop_);
        row1 = lastWindowRow(row1);
        if (row0 > row1) return false;
        if (bandCount_ == 1 || row1 - row0 >= int64_t(kBandRows * bandCount_)) return true;
        for (int64_t y = row0; y <= row1; y = (y / kBandRows + 1) * kBandRows)
            if (ownsRow(y)) return true;
        return false;
    }
    // Whether other rasterisers shade some of the draw's rows.
    bool rowsShared() const { return bandCount_ != 1 || windowed_; }
    uint32_t band_ = 0, bandCount_ = 1;
    // The window of rows (every row without one).
    int64_t rowTop_ = INT64_MIN, rowBottom_ = INT64_MAX;
    bool windowed_ = false;
    uint8_t* heldColour_[kMaxRenderTargets] = {};
    uint8_t* heldDepth_ = nullptr;
    // Rectangles of the depth target each known to hold one word at every pixel (holdDepth),
    // for a draw that tests depth without writing depth or stencil.
    static constexpr uint32_t kClearedRects = 16;
    Rect clearedRects_[kClearedRects] = {};
    uint32_t clearedWords_[kClearedRects] = {};
    uint32_t clearedCount_ = 0;
    // The depth target's bytes the draw's spans test (null before the first of the draw).
    const uint8_t* depthBytes_ = nullptr;
    size_t depthPitch_ = 0;
    bool fusedSplittable_ = false;

    std::unique_ptr<Fused> fusedState_;
    Surface* unsettled_ = nullptr;  // leavesSampler0Unsettled
    std::unique_ptr<TexelTable> texelTable_;
    std::unique_ptr<SampledRows> sampledRows_;
    bool sampledRowsOn_ = false;  // the draw may take the sampled-rows path
    bool texelTableOn_ = false;  // the draw may take the texel-table path
    bool clearRowsOn_ = false;   // the draw may leave rows of clear texels (clearRows)
    std::vector<uint8_t> clearTexelRows_;  // clearRows' scratch: whether a texel row is clear
    bool constantSample_ = false;  // or the constant-colour one
    const PixelPipeline* pipe_ = nullptr;
    uint32_t varyingMask_ = 0;
    bool needDepth_ = false;
    // The depth test comes before the program: nothing the program makes can keep a pixel from
    // being written (no alpha test, no discard, no stencil), so the pixels written and the depth
    // are the same, and spans hidden whole are not shaded.
    bool depthFirst_ = false;
    // The program reads a sampler, whose level of detail comes from the span's derivatives
    // (PixelSpan::ddx, ddy): a program that reads none is given none.
    bool spanDerivatives_ = true;
    // Depth first for a program that reads only the pixels that passed
    // (PixelProgram::readsPassedPixelsOnly): each span's depth is tested before its varyings are
    // interpolated, and only from its first passing pixel to its last (passedSpan).
    bool passedOnly_ = false;
    // With passedOnly_: the program is offered each passed run's varying steps (shadeRun) until
    // it declines one.
    bool runsOn_ = false;
    // Depth first into a D24S8 target by the less or less-equal test: each span's test made
    // from its depth ramp in one pass (depthRamp).
    bool rampDepth_ = false;
    bool fused_ = false;  // the fused path applies to this draw
    bool soleQuad_ = false;  // setSoleQuad
    // Rows of rectangles may be copied from the row before (PixelProgram::rowsFollowSampler0)
    // when their samples read the same texels: the write does not depend on the target, and
    // sampler 0 does not read it.
    bool rowReuse_ = false;
    // The rectangle's rows from row0 to row1 through the general path, each copied from the row
    // before when only TEXCOORD0.v changes between them and sampler 0 reads equal texels with
    // the same weight for both (the row before only when this rasteriser shaded it too). False,
    // drawing nothing, when the varyings change otherwise.
    bool reuseRows(const PixelPlanes& planes, int32_t row0, int32_t row1, int32_t col0, int32_t col1, bool backFace);
    // The colours of the last horizontal and the last sloping x-major line of the draw, reused
    // for lines equal to them but for their rows (a picture drawn line by line repeats rows).
    // Only for programs that do not read the position, without depth and other outputs, and not
    // sampling their own target.
    struct LineMemo {
        RasterVertex a{}, b{};  // their y aside
        int64_t k0 = 0, k1 = -1;
        bool valid = false;
        std::vector<float> colours;
        std::vector<uint8_t> killed;
        std::vector<int32_t> rows;  // of each pixel
        // The pixels as written, when every pixel was and the write does not depend on the
        // target (memoBytes_).
        std::vector<uint8_t> bytes;
        bool bytesKept = false;
        // A horizontal line's bytes are not copied while its target row is left alone: they are
        // that row's pixels k0 .. k1 (-1: they are `bytes`).
        int32_t bytesRow = -1;
        // Becomes the memo of line a, b (pixels k0 .. k1 of `pixelBytes` each), holding nothing.
        void start(const RasterVertex& a, const RasterVertex& b, int64_t k0, int64_t k1, uint32_t pixelBytes);
    };
    LineMemo lineMemo_[2];
    // Copies the horizontal line memo's bytes out of its target row, before a write that may
    // change the row.
    void copyLineMemoBytes();
    // The position t along a line of each sample, for the lines of one start, length and sample
    // range (the lines of a picture drawn line by line share them).
    struct LineSteps {
        double ma = 0.0, len = 0.0;
        int64_t k0 = 0, k1 = -1;
        std::vector<double> t;
        // The u of each sample of the last horizontal line of the sampled-rows path, for its
        // start and step (bits), and per span of it whether its u step evenly (0 not known, 1
        // even, 2 not): the lines of a picture drawn line by line repeat them.
        bool uValid = false;
        uint64_t uStart = 0, uStep = 0;
        std::vector<float> u;
        std::vector<uint8_t> even;
    };
    LineSteps lineSteps_;
    // Horizontal lines of the sampled-rows path that stand, one a row down a block of target
    // rows (top .. bottom) whose record was asked once for what of it does not hold what the
    // lines wrote (rest): where that lies among each line's last pixels, they take their bytes
    // back through the target's bytes (taken once, forgetting what was known of the rest's
    // pixels), and the rows done are noted as the lines' at the end of a run of them.
    // Otherwise (perLine) each line asks of its own row.
    struct StandingRows {
        Surface* target = nullptr;  // null: no block
        uint64_t owner = 0;
        int64_t k0 = 0, k1 = -1;
        int32_t top = 0, bottom = 0;
        bool perLine = false;
        Rect rest{};
        uint8_t* bits = nullptr;
        int32_t runTop = 0, runBottom = 0;
    };
    StandingRows standing_;
    // Whether the line of pixels k0 .. k1 of row y, standing in `kept`, is done.
    bool standingLine(KeptLines& kept, Surface& target, uint64_t owner, int64_t k0, int64_t k1, int32_t y);
    void finishStanding();
    bool memoLines_ = false;
    uint32_t memoBytes_ = 0;  // bytes per pixel of a target written without blending, else 0
    uint64_t passed_ = 0;
    // The blend of every byte value for the colour of the draw's latest translucent box
    // (constantRectangle); forgotten by configure.
    struct BoxTable {
        bool known = false;
        float colour[4];
        uint8_t bytes[4][256];
    } boxTable_;
    // The lines of the latest large translucent box's blend (constantRectangle), for the next
    // box of the same bytes.
    struct BoxLines {
        bool known = false, lines = false;
        uint8_t bytes[4][256];
        ByteLine line[4];
    } boxLines_;

    // Scratch, kMaxSpan entries each.
    std::vector<float> values_;  // kVaryingCount * kMaxSpan * 4
    PixelSpan span_{};
    std::vector<float> colours_;  // kMaxSpan * 4, output oC0
    std::vector<float> extraColours_[kMaxRenderTargets - 1];  // oC1-oC3 of programs that write them
    bool outputs_[kMaxRenderTargets] = {};                     // outputs the program writes
    std::vector<float> w_;                                     // 1 / q per pixel of a span
    std::vector<float> dest_;     // kMaxSpan * 4
    std::vector<uint8_t> killed_;
    std::vector<uint8_t> live_;
    std::vector<float> depth_;
};

// Pixel format access for targets: rows of pixels to float RGBA and back. Channels a format lacks
// read as 1 (alpha, and green and blue of one- and two-channel formats).
using LoadRowFn = void (*)(const uint8_t* src, uint32_t n, float (*out)[4]);
using StoreRowFn = void (*)(const float (*in)[4], const uint8_t* live, uint32_t n, uint8_t* dst);
struct TargetFormat {
    LoadRowFn load;
    StoreRowFn store;
    uint32_t bytesPerPixel;
    bool isFloat;  // values are not clamped to 0..1
};
// Null for formats that cannot be a colour target.
const TargetFormat* targetFormat(Format format);

// Shortcuts that write the general loops' pixels bit for bit (source-over rows that read the
// target only where the blend needs it, the terms of a line that do not change along it; the
// device's vertex stage taking a draw without indices in order without a slot map, reading a
// batch's rows one after another and projecting by a list of the varyings) are taken while this
// is on, as it is by default; tests turn it off to compare. Answers the setting before.
bool setExactShortcuts(bool on);
bool exactShortcuts();
// Work pending on a surface's bytes (Surface::clearLater) is left pending by draws that cover
// part of the surface or read what it is known to hold, while this is on, as it is by default;
// tests turn it off to compare. Answers the setting before.
bool setDeferredWork(bool on);
bool deferredWork();
// Large draws whose rows may be split (Rasterizer::rowsSplittable) are shaded half on a second
// thread while this is on, as it is by default; tests turn it off to compare. Answers the
// setting before.
bool setSplitRows(bool on);
bool splitRows();

// A pixel's depth as a D24S8 (d24) or D16 surface stores it: clamped to 0 .. 1, then rounded.
inline uint32_t quantiseDepth(float z, bool d24) {
    z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    return uint32_t(double(z) * (d24 ? 16777215.0 : 65535.0) + 0.5);
}

// The less (strict) or less-equal depth test of n pixels of a D24S8 row without stencil (with
// `greater` the greater (strict) or greater-equal test), every pixel live at the start and its
// depth the ramp z0 + dz x float(k) (each operation rounded once, as rampRow makes it): live[k]
// becomes 1 where pixel k passes and 0 where it fails, and with `write` a passing pixel whose
// depth differs takes it, its stencil byte kept. The same bytes as the ramp written out, live
// set to 1 and the row depth test, in one pass over the row; nothing past the n pixels read or
// written. With `killed` the bytes are the other way round: 0 where the pixel passes, 1 where
// it fails (the killed bytes of a program's run).
DepthRun depthRampTestRow(uint8_t* row, uint8_t* live, uint32_t n, float z0, float dz, bool strict, bool write,
                          bool killed = false, bool greater = false);
// The same test eight pixels at a time with AVX2 (the last n % 8 through masked lanes, or the
// row's last eight tested again); only where the processor has AVX2.
DepthRun depthRampTestRowAvx2(uint8_t* row, uint8_t* live, uint32_t n, float z0, float dz, bool strict, bool write,
                              bool killed = false, bool greater = false);

float srgbToLinear(float v);
float linearToSrgb(float v);

}  // namespace gpu::raster
