// Element layouts of the property types: one element of a variable of each multi-word type,
// as it sits in memory and as accessor functions exchange it. Every layout keeps the size that
// the binary documents record for the type (see getPropertyTypeSize), so a variable array of a
// type is consecutive elements of this size.
//
// Three-component vectors are JxVector3 (four words); builders and the property copies keep
// the fourth word 0 where the layout says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/core/vector_types.h"

// "point" (x, y) and "size" (w, h in the same two words).
struct JxPoint {
    int32_t x;
    int32_t y;
};

// "rect": left, top, right, bottom.
struct JxRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// "rectf": left, top, right, bottom.
struct JxRectF {
    float left;
    float top;
    float right;
    float bottom;
};

// "range": start and length.
struct JxRange {
    int32_t start;
    int32_t length;
};

// "rangef" (also read for "pointf" and "sizef"): start and length.
struct JxRangeF {
    float start;
    float length;
};

// "rangeu16": start and length.
struct JxRangeU16 {
    uint16_t start;
    uint16_t length;

    // start = the smaller of a and b, length = their difference.
    void set(uint16_t a, uint16_t b);
};

// "float3": three floats without a fourth word.
struct JxFloat3 {
    float x;
    float y;
    float z;
};

// Two points: "line" (point, direction), "linesegment" (start, end), "ray" (origin,
// direction) and "ellpsoid" (centre, radii).
struct JxLineSegment {
    JxVector3 p0;
    JxVector3 p1;
};

// "aabb": minimum and maximum corners.
struct JxAABB {
    JxVector3 min;
    JxVector3 max;

    // Copies the eight words with words 3 and 7 cleared.
    void assign(const JxAABB& other);
};

// "obb": the box's frame (rows 0-2 its axes, row 3 its centre) and half extents.
struct JxOBB {
    JxMatrix44 frame;
    JxVector3 extent;

    // Copies words 0-18 and clears word 19.
    void assign(const JxOBB& other);
};

// "capsule" and "cylinder": end points, radius, 12 bytes of padding.
struct JxCapsule {
    JxVector3 p0;
    JxVector3 p1;
    float radius;
    float pad[3];

    // Copies the nine words with words 3 and 7 cleared; the padding is left alone.
    void assign(const JxCapsule& other);
};

// "triangle": three corners.
struct JxTriangle {
    JxVector3 p0;
    JxVector3 p1;
    JxVector3 p2;
};

// "hermitecurve": eight key positions, then eight key values.
struct JxHermiteCurve {
    float x[8];
    float y[8];
};

// "rect3d_xz": corners (x, z) in the order (min x, min z), (min x, max z), (max x, min z),
// (max x, max z), then the height and 12 bytes of padding.
struct JxRect3dXZ {
    float corner[4][2];
    float height;
    float pad[3];
};

// "rect3d_collision": a rectangle in space prepared for collision tests.
struct JxRect3DCollision {
    JxVector3 corner[4];  // centre -u -v, -u +v, +u -v, +u +v
    JxVector4 plane;      // normal, -(centre . normal)
    JxVector3 edge[2];    // corner 2 - corner 0, corner 1 - corner 0
    float length[2];      // lengths of the edges
    float unused[2];      // never set, never copied
    JxVector3 dir[2];     // unit directions of the edges

    // Builds the rectangle with the given normal, centre and size (x along the rotated X
    // axis, y along the rotated Z axis).
    void set(const JxVector3& normal, const JxVector3& centre, const JxVector2& size);
    // Copies every word but the two unused floats, clearing the fourth word of each corner,
    // edge and direction (the plane's fourth word is copied).
    void assign(const JxRect3DCollision& other);
};

// Oscillator kinds.
enum : int32_t {
    kJxOscSawtooth = 0,
    kJxOscSquare = 1,
    kJxOscTriangle = 2,
    kJxOscSine = 3,
    kJxOscRandom = 4,
    kJxOscKindCount = 5,
};

// "oscillator": a periodic value. The last word selects the update routine in memory (the
// kind + 1, 0 for none); it is never taken from a document: call selectRoutine after loading.
struct JxOscillator {
    int32_t kind = -1;
    float base = 0.0f;
    float value = 0.0f;
    float amplitude = 0.0f;
    float offset = 0.0f;  // value - base
    float period = 0.0f;
    float frequency = 0.0f;
    float time = 0.0f;
    uint8_t enable = 0;
    uint8_t envMode = 0;
    uint8_t triggerMode = 0;  // one-shot
    uint8_t finished = 0;
    float envTime = 0.0f;
    float work = 0.0f;
    uint32_t routine = 0;

    // The default state: a sine of amplitude 1 and frequency 1 around 0, enabled.
    JxOscillator();
    // Sets kind, base, amplitude and frequency and restarts the envelope; a change of kind
    // also takes the kind's routine and runs it once with time step 0.
    void set(int32_t kind, float base, float amplitude, float frequency);
    // Takes the update routine of the current kind (none for a kind outside 0-4).
    void selectRoutine();
    // Steps the oscillator by dt through its routine; nothing without a routine.
    void run(float dt);
};

// Update routine of an oscillator by routine index (kind + 1; the routines are in
// oscillator_update.h). Null for index 0 and any index above 5.
using JxOscillatorRoutine = void (*)(JxOscillator& oscillator, float dt);
JxOscillatorRoutine getOscillatorRoutine(uint32_t index);

// Colour word (red bits 0-7, green 8-15, blue 16-23, alpha 24-31) from four floats in 0..1:
// 255 above 1.0, else the value x 255 truncated; negative and NaN components give 0.
uint32_t packColor(const JxVector4& color);
// Four floats (red, green, blue, alpha) of a colour word, each byte / 255.
JxVector4 unpackColor(uint32_t color);

static_assert(sizeof(JxPoint) == 8);
static_assert(sizeof(JxRect) == 16);
static_assert(sizeof(JxRectF) == 16);
static_assert(sizeof(JxRange) == 8);
static_assert(sizeof(JxRangeF) == 8);
static_assert(sizeof(JxRangeU16) == 4);
static_assert(sizeof(JxFloat3) == 12);
static_assert(sizeof(JxLineSegment) == 32);
static_assert(sizeof(JxAABB) == 32);
static_assert(sizeof(JxOBB) == 80);
static_assert(sizeof(JxCapsule) == 48 && offsetof(JxCapsule, radius) == 32);
static_assert(sizeof(JxTriangle) == 48);
static_assert(sizeof(JxHermiteCurve) == 64);
static_assert(sizeof(JxRect3dXZ) == 48 && offsetof(JxRect3dXZ, height) == 32);
static_assert(sizeof(JxRect3DCollision) == 160);
static_assert(offsetof(JxRect3DCollision, plane) == 64 && offsetof(JxRect3DCollision, edge) == 80 &&
              offsetof(JxRect3DCollision, length) == 112 &&
              offsetof(JxRect3DCollision, unused) == 120 &&
              offsetof(JxRect3DCollision, dir) == 128);
static_assert(sizeof(JxOscillator) == 48);
static_assert(offsetof(JxOscillator, enable) == 32 && offsetof(JxOscillator, envTime) == 36 &&
              offsetof(JxOscillator, routine) == 44);
static_assert(std::is_trivially_copyable_v<JxOscillator>);
