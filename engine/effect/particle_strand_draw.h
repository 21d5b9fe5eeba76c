// Vertex writers of the strand-shaped particles: cloth grids as lit quads (vertex formats 18 and
// 42) and strips as rows of camera-facing billboards (vertex formats 9 and 33).
//
// Both write into a primitive batch (cPrim): 128 bytes of vertex memory and one render command per
// quad or billboard, each with its own sort key, so the primitive system can sort them one by
// one. A quad or billboard that gets no vertex memory, or whose sort key is negative, is left out
// alone; nothing is allocated besides the batch's vertex blocks.
//
// Particle fields: the writers read the common header (flags: variation byte, current and previous
// slots; the size slots; the shape word). The cloth writer reads the StrandDrawFields record that
// the cloth kind keeps right after the common body (kStrandDrawFieldsAt); the strip writer reads
// the header's draw key (word0 blend word, word1 flag word) and the subdivision byte of the
// StripBillboardFields record that the billboard-strip kind keeps at the same place.
//
// Threads: run by the job thread that records into the batch's draw context.
#pragma once

#include <cstdint>

#include "engine/core/vector_types.h"
#include "engine/effect/frame_counter.h"
#include "engine/effect/particle.h"
#include "engine/effect/particle_draw.h"

class cPrim;

// What the cloth kind keeps for its draws, at kStrandDrawFieldsAt.
struct StrandDrawFields {
    ParticleDrawKey key;    // blend word and flag word (setCommandSortKey)
    uint16_t patternFlags;  // 0x100 mirror U, 0x200 mirror V, 0x1000 U and V swapped
    uint8_t mirrorOdd;      // 1 when exactly one of mirror U and mirror V is set
    uint8_t columns;        // cloth grid
    float patternSign;      // -1 with mirror U, else +1
    uint8_t rows;
    uint8_t pad[3];
    uint32_t subdivision;   // not read by the writers
    uint32_t spare[2];
};
static_assert(sizeof(StrandDrawFields) == 32);
inline constexpr uint32_t kStrandDrawFieldsAt = sizeof(Particle);

inline StrandDrawFields* strandDrawFields(Particle* p) {
    return reinterpret_cast<StrandDrawFields*>(reinterpret_cast<uint8_t*>(p) + kStrandDrawFieldsAt);
}
inline const StrandDrawFields* strandDrawFields(const Particle* p) {
    return reinterpret_cast<const StrandDrawFields*>(reinterpret_cast<const uint8_t*>(p) + kStrandDrawFieldsAt);
}

// ---- cloth ------------------------------------------------------------------------------------

// A cloth grid in the builder's scratch: columns x rows world points (column-major: point (i, j)
// at i x rows + j, row 0 on the anchor line), then as many normals, then two face normals per
// cell (T1 = (A, B, D), T2 = (B, D, E) of cell corners A (i, k), B (i + 1, k), D (i, k + 1),
// E (i + 1, k + 1)), cells column by column.
struct ClothGrid {
    JxVector3* points;
    JxVector3* normals;
    JxVector3* faceNormals;
    uint8_t columns;
    uint8_t rows;
    uint8_t quadColumns;
    uint8_t quadRows;

    // The grid over a scratch buffer of at least 64 bytes per point.
    static ClothGrid over(void* scratch, uint32_t columns, uint32_t rows);
    JxVector3& point(uint32_t i, uint32_t j) const { return points[i * rows + j]; }
    JxVector3& normal(uint32_t i, uint32_t j) const { return normals[i * rows + j]; }
    JxVector3& face(uint32_t i, uint32_t k, uint32_t t) const { return faceNormals[2 * (i * quadRows + k) + t]; }

    // Face normals, then each point's normal: the normalised sum of the triangles that hold it,
    // the two triangles of one cell entering as one normalised pair.
    static void computeNormals(ClothGrid& grid);
};

struct ClothDrawInfo {
    uint32_t color;       // faded, times the effect's draw alpha; every vertex
    int32_t priority;     // 0x7FFF: per-quad depth sorting; negative: nothing drawn
    uint32_t vertexWord;  // the particle block's word at 0x0C (low 16 bits into every vertex)
    float lerpT;
    uint32_t lerpWeight;  // 0 .. 256
    uint8_t lit;          // write normals and tangents
};

// 32 bytes: position, colour, U x 4096, V x 4096, vertex word, size - 32768, normal bytes,
// 128 + mirrorOdd, tangent bytes, variation byte.
struct ClothVertex {
    float x, y, z;
    uint32_t color;
    int16_t u, v;
    int16_t word;
    int16_t size;
    uint8_t normal[3];
    uint8_t mirror;
    uint8_t tangent[3];
    uint8_t variation;
};
static_assert(sizeof(ClothVertex) == 32);

// ---- strips -----------------------------------------------------------------------------------

// The billboard-strip kind's record after the common body (at kStrandDrawFieldsAt); the chain
// word (chain type, point count, gradient start and type) is the common body's shape word.
struct StripBillboardFields {
    // Per step: scale x the generator's scale, rotation (radians), vertex factor, pattern frame.
    struct Slot {
        float scale;
        float rotation;
        float factor;
        float frame;
    };
    uint32_t colour[2][2];   // per slot: first and second colour after the fade
    uint32_t baseColour[2];  // first, second
    uint16_t colourSeed[2];
    uint32_t pad;
    cFrameCounter pattern;
    Slot slot[2];
    float patternRandom;
    float rotationRate;      // or the rotation curve's random factor
    float factorRate;
    uint32_t subdivision;    // the particle block's byte 0x1B0: low byte = billboards between points
};
static_assert(sizeof(StripBillboardFields) == 96);

inline StripBillboardFields* stripFields(Particle* p) {
    return reinterpret_cast<StripBillboardFields*>(reinterpret_cast<uint8_t*>(p) + kStrandDrawFieldsAt);
}
inline const StripBillboardFields* stripFields(const Particle* p) {
    return reinterpret_cast<const StripBillboardFields*>(reinterpret_cast<const uint8_t*>(p) + kStrandDrawFieldsAt);
}

struct StripDrawInfo {
    float scale;
    float angle;   // radians
    float param;   // passed to the vertices as 128 + trunc(param x 16)
    float unused;
    uint32_t startColor;
    uint32_t endColor;
    uint32_t size;      // 8.8
    int32_t priority;   // 0x7FFF: per-billboard depth sorting
    uint32_t vertexWord;
};

// 32 bytes: centre, colour, corner U and V (16-bit texel values), vertex word, size - 32768,
// scale x 256 - 32768, angle in 4096ths of a turn - 32768, corner offset bytes x and y, param
// byte, variation byte.
struct StripVertex {
    float x, y, z;
    uint32_t color;
    uint16_t u, v;
    int16_t word;
    int16_t size;
    int16_t scale;
    int16_t angle;
    uint8_t cornerX;
    uint8_t cornerY;
    uint8_t param;
    uint8_t variation;
};
static_assert(sizeof(StripVertex) == 32);

// The colour at `weight` (0 .. 256) from a to b, per 8-bit channel.
uint32_t blendStripColor(uint32_t a, uint32_t b, uint32_t weight);
