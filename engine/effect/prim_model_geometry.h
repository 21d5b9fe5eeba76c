// Geometry of the primitive-model particles: the procedural meshes a prim-model generator draws
// each particle as, built anew every frame from the particle's interpolated state.
//
// - Ring bands (model formats 0 and 1): two coaxial rings A and B, each with a radius and an
//   offset along the ring axis, joined by rows of four-cornered faces: an annulus, a cylinder or
//   a cone frustum, cut to a range of ring segments (a partial arc) and of rows.
// - Spheroids (formats 2 and 3): an ellipsoid of revolution on a latitude-longitude grid, cut to a
//   range of slices and stacks (a dome, a band, a wedge); the polar stacks are fans of triangles.
//   Format 3 lays the texture over the grid, or with the model variant projects it down the axis.
// - Panels (formats 4 and 5): a trapezoid between two parallel edges cut into columns and rows.
//
// Every face goes through emitFace into the batch's vertex window (32-byte vertices in the layout
// of the polygon kinds' quads) and becomes one render command. Colours run from the particle's
// first colour to its second across the rows along its fade curve; with the generator's edge-fade
// flag the cut borders fade to transparent; the view-fade builders of the ring bands and
// spheroids also scale each vertex's alpha by how squarely the surface faces the eye.
//
// Threads: any job thread, with its own batch and scratch; nothing is locked here but what the
// vertex window takes for a new block.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/particle.h"
#include "engine/render/primitive_batch.h"

// The render command of a face.
using RenderCommand = PrimTag;

// A particle's model matrix: a local point p goes to p.x X + p.y Y + p.z Z + T.
struct ModelInstanceMatrix {
    JxVector3 x, y, z, t;

    JxVector3 apply(const JxVector3& p) const {
        return {p.x * x.x + p.y * y.x + p.z * z.x + t.x, p.x * x.y + p.y * y.y + p.z * z.y + t.y,
                p.x * x.z + p.y * y.z + p.z * z.z + t.z, 0.0f};
    }
    JxVector3 rotate(const JxVector3& p) const {
        return {p.x * x.x + p.y * y.x + p.z * z.x, p.x * x.y + p.y * y.y + p.z * z.y,
                p.x * x.z + p.y * y.z + p.z * z.z, 0.0f};
    }
};

// The per-instance record handed to the geometry: the particle's shape values, colours and 8.8
// size (Particle::fillModelParam), the draw's priority (0x7fff: a depth key per face) and the
// vertex tag of the particle block.
struct PrimModelInstance {
    ModelInstanceParam model;
    int32_t drawPriority = 0;
    uint32_t vertexTag = 0;
};

// The staging record of one face corner. Every builder seeds the normal, tangent and 8-bit value
// as zero, and the lit vertex bytes 24-30 hold that zero (128 each).
struct FaceCorner {
    float x, y, z;
    uint32_t colour;
    float unused;
    uint16_t size88;
    uint8_t extra;  // the 8-bit value of vertex byte 27
    uint8_t pad;
    float u, v;
    JxVector3 normal;
    JxVector3 tangent;

    void setPosition(const JxVector3& p) {
        x = p.x;
        y = p.y;
        z = p.z;
    }
};
static_assert(sizeof(FaceCorner) == 64);

// The mesh fields of a particle block (offsets in the block), read once per draw.
struct PrimModelSettings {
    enum : uint32_t {
        kParamPrimFlags = 0x170,  // u32: bits 0-3 model format, 4-7 ring axis, 28-31 view fade
        kParamBillboard = 0x173,  // low nibble: the camera-facing type
        kParamCameraMode = 0x174, // u32: bits 20 and 21
        kParamVariant = 0x177,
        kParamDivisions = 0x180,
        kParamUvRepeatU = 0x182,
        kParamFirstColumn = 0x184,
        kParamLastColumn = 0x186,
        kParamRows = 0x188,
        kParamUvRepeatV = 0x18A,
        kParamFirstRow = 0x18C,
        kParamLastRow = 0x18E,
        kParamViewFade = 0x230,  // angle 0, angle 1, ease a, ease b
        kParamEnd = 0x240,
    };
    uint32_t mPrimFlags = 0;
    uint16_t mDivisions = 0, mUvRepeatU = 0, mFirstColumn = 0, mLastColumn = 0;
    uint16_t mRows = 0, mUvRepeatV = 0, mFirstRow = 0, mLastRow = 0;
    float mViewFadeAngle0 = 0.0f, mViewFadeAngle1 = 0.0f, mViewFadeEaseA = 0.0f, mViewFadeEaseB = 0.0f;
    bool edgeFade = false;
    bool vertexNormals = false;

    uint32_t ringAxis() const { return (mPrimFlags >> 4) & 0xF; }
    uint32_t viewFadeFlags() const { return mPrimFlags >> 28; }
    // Points of a ring or edge: last column - first column + 2 (below 1 when the range is empty).
    int32_t ringPoints() const { return int32_t(mLastColumn) - int32_t(mFirstColumn) + 2; }
    // `flagWord`: the generator's copy of the block's flag word (bit 19 the edge fade).
    void fill(const uint8_t* block, uint32_t flagWord);
};

// The particle's UV rectangle: corners R0-R3 as (u, v) pairs and whether the layout is rotated.
struct PrimUvRect {
    float r[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    bool rotated = false;
};

// One geometry call: the particle drawn, its matrix and instance record, the scratch buffer the
// rings are built in (sized by the generator for the settings), the eye for the view fade and
// the UV rectangle for the textured formats.
struct PrimGeometryCall {
    const PrimModelSettings* settings = nullptr;
    cPrim* batch = nullptr;
    const Particle* particle = nullptr;
    void* scratch = nullptr;
    const ModelInstanceMatrix* matrix = nullptr;
    const PrimModelInstance* param = nullptr;
    JxVector3 eye = {0.0f, 0.0f, 0.0f, 0.0f};
    PrimUvRect uv;
    uint32_t fadeStart = 0;  // the particle's colour-fade start row
    uint32_t fadeType = 0;   // its colour-fade type (0: the first colour only)
};

// Model format 0.
void emitRingBandGeometry(const PrimGeometryCall& call);
void emitRingBandGeometryViewFade(const PrimGeometryCall& call);
// Model format 1.
void emitTexturedRingBandGeometry(const PrimGeometryCall& call);
void emitTexturedRingBandGeometryViewFade(const PrimGeometryCall& call);
// Model format 2.
void emitSpheroidGeometry(const PrimGeometryCall& call);
void emitSpheroidGeometryViewFade(const PrimGeometryCall& call);
// Model format 3, the texture over the grid, and projected down the axis.
void emitTexturedSpheroidGeometry(const PrimGeometryCall& call);
void emitTexturedSpheroidGeometryViewFade(const PrimGeometryCall& call);
void emitPlanarMappedSpheroidGeometry(const PrimGeometryCall& call);
void emitPlanarMappedSpheroidGeometryViewFade(const PrimGeometryCall& call);
// Model formats 4 and 5.
void emitPanelGeometry(const PrimGeometryCall& call);
void emitTexturedPanelGeometry(const PrimGeometryCall& call);

// Scratch bytes a geometry call of the settings needs, for a model format and variant: two rings
// of 16-byte points, their planar texture rows (format 3 with a variant) and their view-fade
// factor rows (view-fade flags); 0 when the column range is empty.
uint32_t primModelScratchBytes(const PrimModelSettings& s, uint32_t modelFormat, uint32_t modelVariant);

// The face emission shared by every format: depth key, vertices, attachment, command. A face
// with a negative key or without vertex memory is skipped. `textured` puts the batch's material
// slot into the command's sort word.
void emitFace(const PrimGeometryCall& call, const FaceCorner* const* corners, uint32_t count, bool textured);

// Positions corners c0-c3 (column j row k, column j + 1 row k, column j row k + 1, column j + 1
// row k + 1) between ring A's points a0, a1 and ring B's b0, b1 at rows `row` and `row` + 1 of
// `rowStep`, and scales each corner's alpha by its view-fade factor interpolated from ring A's to
// ring B's (factors 0-256 in the points' order).
void lerpFaceCornersViewFade(FaceCorner* corners, const JxVector3* points, const int32_t* factors, int32_t row,
                             float rowStep);

// The view-fade factor 0..256 of a surface point with normal n (unit) seen from the eye: 256 up
// to the first angle, 0 from the second, the ease curve between; flag 2 signs the cosine, flag 4
// inverts the fade.
int32_t primViewFadeFactor(const PrimModelSettings& s, const JxVector3& point, const JxVector3& n,
                           const JxVector3& eye);
