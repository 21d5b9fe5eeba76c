#include "engine/effect/prim_model_geometry.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/ease_curve.h"
#include "engine/core/jx_math.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_value_math.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using particle_math::kMinLength;
using particle_math::lerpColour;
using particle_math::normalised;
using particle_math::put16;
using particle_math::truncInt;

constexpr uint32_t kVertexBytes = 32;
constexpr uint32_t kPrimitiveCode = 6;
// A zero normal, tangent and 8-bit value, as their vertex bytes hold them.
constexpr uint8_t kZeroByte = 128;

float sinAt(uint32_t a) { return gJxSinTable[a & 4095]; }
float cosAt(uint32_t a) { return gJxSinTable[(a + 1024) & 4095]; }

// The angle index of ring point i of a ring starting at column `first`: a point D of a whole
// ring takes point 0's angle, so the ring closes exactly.
uint32_t ringAngle(int32_t first, int32_t i, int32_t divisions) {
    const int32_t ip = i == divisions ? 0 : i;
    const int32_t half = divisions / 2;
    return uint32_t((first + ip - half) * 4096 / divisions) & 4095;
}

// A local point from its sine, cosine and axial components, placed by the ring axis.
JxVector3 placeOnAxis(uint32_t axis, float sine, float cosine, float axial) {
    if (axis == 0) return {axial, cosine, sine, 0.0f};
    if (axis == 1) return {sine, axial, cosine, 0.0f};
    return {cosine, sine, axial, 0.0f};
}

uint32_t withAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha & 0xFF) << 24; }
void clearAlpha(FaceCorner& c) { c.colour &= 0x00FFFFFFu; }

// The colour of a row boundary: the first colour, or the blend towards the second by the fade.
uint32_t rowColour(const PrimGeometryCall& call, uint32_t rows, uint32_t row) {
    const ModelInstanceParam& m = call.param->model;
    if (call.fadeType == 0) return m.color0;
    const int32_t f = calcFadeRate256(call.fadeType, int32_t(call.fadeStart), int32_t(rows), int32_t(row));
    return lerpColour(m.color0, m.color1, uint32_t(f));
}

// The four corners of a call, seeded from the template: position 0, the first colour, the size,
// zero normal and tangent.
void seedCorners(FaceCorner* c, const PrimGeometryCall& call) {
    FaceCorner seed{};
    seed.colour = call.param->model.color0;
    seed.size88 = uint16_t(call.param->model.size);
    for (uint32_t i = 0; i < 4; ++i) c[i] = seed;
}

JxVector3 lerpPoint(const JxVector3& a, const JxVector3& b, float s) {
    return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s, 0.0f};
}

// ---- face writing --------------------------------------------------------------------------------

// The faces of one call into the batch: the vertex bytes that are the same for every face of the
// call (the tag, the size, the lit bytes of the zero normal, tangent and value, the variation
// byte) and the command words that are, worked out once; commands gathered and appended in runs.
// Vertices are streamed where the window is aligned: the device reads them, not this thread.
class FaceWriter {
public:
    FaceWriter(const PrimGeometryCall& call, bool textured)
        : mCall(call), mBatch(call.batch), mTextured(textured), mPriority(call.param->drawPriority) {
        const Particle* p = call.particle;
        mHeader = (p->word0 & 0xFC00FFE3u) | 3u;
        if (textured) mHeader |= (mBatch->getTextureHandle() & 0x3FFu) << 16;
        mFlags = p->word1;
        mBuffer = mBatch->getNumber() + 1;
        mKeyBase = (mBatch->mScenePass & 0x1Fu) << 27 | (mBatch->mSortPriority & 0xFFFu);
        setTail(uint16_t(call.param->model.size));
    }
    ~FaceWriter() { flush(); }
    FaceWriter(const FaceWriter&) = delete;
    FaceWriter& operator=(const FaceWriter&) = delete;

    void emit(const FaceCorner* const* corners, uint32_t count) {
        const FaceCorner& first = *corners[0];
        if (first.size88 != mTailSize) setTail(first.size88);
        write(count, [&](float at[3]) {
            at[0] = first.x;
            at[1] = first.y;
            at[2] = first.z;
        }, [&](uint32_t i, __m128i& head, __m128i& tail) {
            const FaceCorner& c = *corners[i];
            // Bytes 0-15: position and colour, gathered field by field (the corner was just
            // written that way: one wide load of it would wait for the narrow stores).
            head = _mm_unpacklo_epi64(
                _mm_unpacklo_epi32(_mm_castps_si128(_mm_set_ss(c.x)), _mm_castps_si128(_mm_set_ss(c.y))),
                _mm_unpacklo_epi32(_mm_castps_si128(_mm_set_ss(c.z)), _mm_cvtsi32_si128(int32_t(c.colour))));
            // Bytes 16-31: the texture coordinates (0 in the untextured formats, so a face reads
            // the same whatever the vertex memory held), then the call's tail.
            tail = mTail;
            if (mTextured) {
                const uint32_t uv = uint32_t(uint16_t(truncInt(c.u * 4096.0f))) |
                                    uint32_t(uint16_t(truncInt(c.v * 4096.0f))) << 16;
                tail = _mm_or_si128(tail, _mm_cvtsi32_si128(int32_t(uv)));
            }
        });
    }

    // An untextured face of the call's size from its corners' first 16 bytes as the vertex holds
    // them: position and colour.
    void emitHeads(const __m128i* heads, uint32_t count) {
        const uint16_t size88 = uint16_t(mCall.param->model.size);
        if (size88 != mTailSize) setTail(size88);
        write(count, [&](float at[3]) {
            float head[4];
            _mm_storeu_ps(head, _mm_castsi128_ps(heads[0]));
            std::memcpy(at, head, 12);
        }, [&](uint32_t i, __m128i& head, __m128i& tail) {
            head = heads[i];
            tail = mTail;
        });
    }

    // The first 16 bytes of a vertex: the position's x, y, z and the colour.
    static __m128i headOf(const JxVector3& position, uint32_t colour) {
        const __m128i xyz = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&position.x)),
                                          _mm_set_epi32(0, -1, -1, -1));
        return _mm_or_si128(xyz, _mm_slli_si128(_mm_cvtsi32_si128(int32_t(colour)), 12));
    }

    void flush() {
        if (mQueued) appendQueued();
        if (mStreamed) _mm_sfence();  // the streamed vertices are in memory before the batch is handed on
        mStreamed = false;
    }

private:
    static constexpr uint32_t kQueue = 64;

    // One face: sortAt(at) gives the point the sort key is taken at (asked only when the
    // priority says so), corner(i, head, tail) the two halves of vertex i.
    template <class SortAt, class Corner>
    void write(uint32_t count, SortAt sortAt, Corner corner) {
        int32_t key = mPriority;
        if (key == 0x7FFF) {
            float at[3];
            sortAt(at);
            key = mBatch->getSortKey(at);
        }
        if (key < 0) return;
        key = std::min(key, 32766);
        cPrimBuffer& window = mBatch->getVertexWindow();
        uint8_t* out = window.alloc(kVertexBytes * count);
        if (!out) return;
        const bool aligned = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
        for (uint32_t i = 0; i < count; ++i) {
            __m128i head, tail;
            corner(i, head, tail);
            auto* v = reinterpret_cast<__m128i*>(out + kVertexBytes * i);
            if (aligned) {
                _mm_stream_si128(v, head);
                _mm_stream_si128(v + 1, tail);
            } else {
                _mm_storeu_si128(v, head);
                _mm_storeu_si128(v + 1, tail);
            }
        }
        mStreamed |= aligned;
        window.commit();
        if (!mHaveState) {
            mState = (mFlags & cPrim::kParameterFlags) ? mBatch->getParameterRef(mFlags) : 0;
            mHaveState = true;
        }
        PrimTag& command = mQueue[mQueued++];
        command.header = mHeader;
        command.flags = mFlags;
        command.sortKey = mKeyBase | (uint32_t(key) & 0x7FFFu) << 12;
        command.buffer = mBuffer;
        command.state = mState;
        command.vertices = window.refOf(out);
        command.start = 0;
        command.vertexCount = count;
        command.indexCount = kPrimitiveCode;
        command.spare = 0;
        if (mQueued == kQueue) appendQueued();
    }

    void setTail(uint16_t size88) {
        uint8_t tail[16] = {};
        put16(tail + 4, int32_t(mCall.param->vertexTag));
        put16(tail + 6, int32_t(size88) - 0x8000);
        std::memset(tail + 8, kZeroByte, 7);
        tail[15] = uint8_t(mCall.particle->flags >> 16);
        std::memcpy(&mTail, tail, 16);
        mTailSize = size88;
    }

    // A full list drops commands one by one, as a command appended alone would be.
    void appendQueued() {
        if (mBatch->appendRenderCommands(mQueue, mQueued) != 0)
            for (uint32_t i = 0; i < mQueued; ++i) mBatch->appendRenderCommands(&mQueue[i], 1);
        mQueued = 0;
    }

    const PrimGeometryCall& mCall;
    cPrim* mBatch;
    bool mTextured;
    bool mHaveState = false;
    bool mStreamed = false;
    int32_t mPriority;
    uint32_t mHeader = 0, mFlags = 0, mBuffer = 0, mKeyBase = 0, mState = 0;
    uint16_t mTailSize = 0;
    __m128i mTail;
    uint32_t mQueued = 0;
    PrimTag mQueue[kQueue];
};

// ---- the column-and-row grid of ring bands and panels ----------------------------------------

enum class GridUv { None, Repeat };

// The faces between edges A and B (N points each) for columns first .. last and rows firstRow ..
// lastRow. `factors` (2N, or null) are the view-fade factors of A then B; `partialArc` turns the
// column borders' edge fade on.
void emitGrid(const PrimGeometryCall& call, const JxVector3* a, const JxVector3* b, const int32_t* factors,
              bool partialArc, GridUv uv) {
    const PrimModelSettings& s = *call.settings;
    const int32_t first = s.mFirstColumn, last = s.mLastColumn, n = s.ringPoints();
    const uint32_t rows = s.mRows;
    const float rowStep = 1.0f / float(rows);
    FaceCorner c[4];
    seedCorners(c, call);
    const float* R = call.uv.r;
    // The column component is u in the plain layout, v in the rotated one.
    const uint32_t col = call.uv.rotated ? 1 : 0, row = col ^ 1;
    auto comp = [](FaceCorner& f, uint32_t which) -> float& { return which ? f.v : f.u; };
    const bool textured = uv != GridUv::None;
    if (textured)
        for (uint32_t i = 0; i < 4; ++i) {
            c[i].u = R[2 * i];
            c[i].v = R[2 * i + 1];
        }
    const float invU = s.mUvRepeatU ? 1.0f / float(s.mUvRepeatU + 1u) : 0.0f;
    const float invV = s.mUvRepeatV ? 1.0f / float(s.mUvRepeatV + 1u) : 0.0f;
    FaceWriter writer(call, textured);
    for (int32_t j = first; j <= last; ++j) {
        const int32_t at = j - first;
        if (textured && s.mUvRepeatU) {
            const uint32_t f = uint32_t(j) % (s.mUvRepeatU + 1u);
            const float s0 = float(f) * invU, s1 = float(f + 1) * invU;
            comp(c[0], col) = R[col] + (R[2 + col] - R[col]) * s0;
            comp(c[1], col) = R[col] + (R[2 + col] - R[col]) * s1;
            comp(c[2], col) = R[4 + col] + (R[6 + col] - R[4 + col]) * s0;
            comp(c[3], col) = R[4 + col] + (R[6 + col] - R[4 + col]) * s1;
        }
        for (uint32_t k = s.mFirstRow; k <= s.mLastRow; ++k) {
            const float s0 = float(k) * rowStep, s1 = float(k + 1) * rowStep;
            c[0].setPosition(lerpPoint(a[at], b[at], s0));
            c[1].setPosition(lerpPoint(a[at + 1], b[at + 1], s0));
            c[2].setPosition(lerpPoint(a[at], b[at], s1));
            c[3].setPosition(lerpPoint(a[at + 1], b[at + 1], s1));
            const uint32_t top = rowColour(call, rows, k), bottom = rowColour(call, rows, k + 1);
            c[0].colour = c[1].colour = top;
            c[2].colour = c[3].colour = bottom;
            if (textured && s.mUvRepeatV) {
                const uint32_t g = k % (s.mUvRepeatV + 1u);
                const float t0 = float(g) * invV, t1 = float(g + 1) * invV;
                comp(c[0], row) = R[row] + (R[4 + row] - R[row]) * t0;
                comp(c[2], row) = R[row] + (R[4 + row] - R[row]) * t1;
                comp(c[1], row) = R[2 + row] + (R[6 + row] - R[2 + row]) * t0;
                comp(c[3], row) = R[2 + row] + (R[6 + row] - R[2 + row]) * t1;
            }
            if (factors) {
                const JxVector3 points[4] = {a[at], a[at + 1], b[at], b[at + 1]};
                const int32_t f[4] = {factors[at], factors[at + 1], factors[n + at], factors[n + at + 1]};
                lerpFaceCornersViewFade(c, points, f, int32_t(k), rowStep);
            }
            bool turned = false;
            if (s.edgeFade) {
                if (partialArc) {
                    if (j == first) {
                        clearAlpha(c[0]);
                        clearAlpha(c[2]);
                    } else if (j == last) {
                        clearAlpha(c[1]);
                        clearAlpha(c[3]);
                    }
                }
                if (k == s.mFirstRow) {
                    clearAlpha(c[0]);
                    clearAlpha(c[1]);
                } else if (k == s.mLastRow) {
                    clearAlpha(c[2]);
                    clearAlpha(c[3]);
                }
                turned = (j == first && k == s.mFirstRow) || (j == last && k == s.mLastRow);
            }
            const FaceCorner* order[4] = {&c[0], &c[1], &c[2], &c[3]};
            if (turned) {
                order[0] = &c[1];
                order[1] = &c[3];
                order[2] = &c[0];
                order[3] = &c[2];
            }
            writer.emit(order, 4);
        }
    }
}

// ---- ring bands ------------------------------------------------------------------------------

void emitRingBand(const PrimGeometryCall& call, bool viewFade, GridUv uv) {
    const PrimModelSettings& s = *call.settings;
    const int32_t n = s.ringPoints();
    if (s.mFirstColumn > s.mLastColumn || n < 1 || s.mDivisions == 0 || s.mRows == 0) return;
    const float* shape = call.param->model.params;
    const float ra = shape[0], rb = shape[1], oa = shape[2], ob = shape[3];
    const uint32_t axis = s.ringAxis();
    auto* a = static_cast<JxVector3*>(call.scratch);
    JxVector3* b = a + n;
    int32_t* factors = viewFade ? reinterpret_cast<int32_t*>(b + n) : nullptr;
    // The band's slant: the local normal of a point is (s wr, c wr, wa) placed by the axis.
    float wr = 1.0f, wa = 0.0f;
    if (viewFade) {
        const float dr = std::fabs(rb - ra), dh = std::fabs(ob - oa);
        if (dr < 0.01f) {
            wr = 1.0f;
            wa = 0.0f;
        } else if (dh < 0.01f) {
            wr = 0.0f;
            wa = 1.0f;
        } else {
            wr = dr;
            wa = dr * dr / dh;
            if (ra > rb) wa = -wa;
            if (ob > oa) wa = -wa;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t angle = ringAngle(s.mFirstColumn, i, s.mDivisions);
        const float sn = sinAt(angle), cs = cosAt(angle);
        a[i] = call.matrix->apply(placeOnAxis(axis, sn * ra, cs * ra, oa));
        b[i] = call.matrix->apply(placeOnAxis(axis, sn * rb, cs * rb, ob));
        if (factors) {
            const JxVector3 normal = normalised(call.matrix->rotate(placeOnAxis(axis, sn * wr, cs * wr, wa)));
            factors[i] = primViewFadeFactor(s, a[i], normal, call.eye);
            factors[n + i] = primViewFadeFactor(s, b[i], normal, call.eye);
        }
    }
    const bool partialArc = s.mFirstColumn > 0 || int32_t(s.mLastColumn) < int32_t(s.mDivisions) - 1;
    emitGrid(call, a, b, factors, partialArc, uv);
}

// ---- panels ------------------------------------------------------------------------------------

void emitPanel(const PrimGeometryCall& call, GridUv uv) {
    const PrimModelSettings& s = *call.settings;
    const int32_t n = s.ringPoints();
    if (s.mFirstColumn > s.mLastColumn || n < 1 || s.mDivisions == 0 || s.mRows == 0) return;
    const float* shape = call.param->model.params;
    const int32_t half = s.mDivisions / 2;
    const float invD = 1.0f / float(s.mDivisions);
    const uint32_t axis = s.ringAxis();
    auto place = [axis](float width, float offset) -> JxVector3 {
        if (axis == 0) return {offset, 0.0f, width, 0.0f};
        if (axis == 1) return {width, offset, 0.0f, 0.0f};
        return {0.0f, width, offset, 0.0f};
    };
    auto* a = static_cast<JxVector3*>(call.scratch);
    JxVector3* b = a + n;
    for (int32_t i = 0; i < n; ++i) {
        const float along = float(int32_t(s.mFirstColumn) - half + i) * invD;
        a[i] = call.matrix->apply(place(along * shape[0], shape[2]));
        b[i] = call.matrix->apply(place(along * shape[1], shape[3]));
    }
    emitGrid(call, a, b, nullptr, true, uv);
}

// ---- spheroids ---------------------------------------------------------------------------------

enum class SphereUv { None, Grid, Planar };

// The rows of a spheroid built in the scratch buffer: two rings, their planar texture rows and
// their view-fade factor rows.
struct SphereRings {
    JxVector3* ring[2];
    float* texture[2];
    int32_t* factors[2];
};

// The normal rows of the view fade: each matrix row r as r / |r|^2 (a row shorter than 0.01 its
// unit axis times 100).
void normalRows(const ModelInstanceMatrix& m, JxVector3 out[3]) {
    const JxVector3 rows[3] = {m.x, m.y, m.z};
    for (uint32_t i = 0; i < 3; ++i) {
        const JxVector3& r = rows[i];
        const float sq = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
        if (std::sqrt(sq) < 0.01f) {
            out[i] = {i == 0 ? 100.0f : 0.0f, i == 1 ? 100.0f : 0.0f, i == 2 ? 100.0f : 0.0f, 0.0f};
        } else {
            out[i] = {r.x / sq, r.y / sq, r.z / sq, r.w / sq};
        }
    }
}

JxVector3 sphereNormal(const JxVector3 rows[3], const JxVector3& p) {
    return normalised({p.x * rows[0].x + p.y * rows[1].x + p.z * rows[2].x, p.x * rows[0].y + p.y * rows[1].y + p.z * rows[2].y,
                       p.x * rows[0].z + p.y * rows[1].z + p.z * rows[2].z, 0.0f});
}

void emitSpheroid(const PrimGeometryCall& call, bool viewFade, SphereUv uv) {
    const PrimModelSettings& s = *call.settings;
    const int32_t n = s.ringPoints();
    const int32_t j0 = s.mFirstColumn, j1 = s.mLastColumn;
    const int32_t rows = s.mRows;
    if (j0 > j1 || n < 1 || s.mDivisions == 0 || rows < 2 || s.mLastRow >= s.mRows) return;
    const int32_t i0 = s.mFirstRow, i1 = s.mLastRow;
    const float* shape = call.param->model.params;
    const float e = shape[0], h = shape[2], centre = shape[3];
    const uint32_t axis = s.ringAxis();
    const float invR = 1.0f / float(rows);

    SphereRings r{};
    auto* base = static_cast<uint8_t*>(call.scratch);
    r.ring[0] = reinterpret_cast<JxVector3*>(base);
    r.ring[1] = r.ring[0] + n;
    uint8_t* next = reinterpret_cast<uint8_t*>(r.ring[1] + n);
    if (uv == SphereUv::Planar) {
        r.texture[0] = reinterpret_cast<float*>(next);
        r.texture[1] = r.texture[0] + 2 * n;
        next = reinterpret_cast<uint8_t*>(r.texture[1] + 2 * n);
    }
    if (viewFade) {
        r.factors[0] = reinterpret_cast<int32_t*>(next);
        r.factors[1] = r.factors[0] + n;
    }
    JxVector3 nrows[3];
    if (viewFade) normalRows(*call.matrix, nrows);

    // The slices' sines and cosines are the same on every ring: taken once per call.
    constexpr int32_t kKeptAngles = 512;
    float ringSin[kKeptAngles], ringCos[kKeptAngles];
    const bool keptAngles = n <= kKeptAngles;
    if (keptAngles)
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t angle = ringAngle(j0, k, s.mDivisions);
            ringSin[k] = sinAt(angle);
            ringCos[k] = cosAt(angle);
        }
    // The matrix rows in registers: a local point p goes to p.x X + p.y Y + p.z Z + T, summed in
    // that order as the matrix's own apply does, the w lane cleared.
    const ModelInstanceMatrix& m = *call.matrix;
    const __m128 mx = _mm_loadu_ps(&m.x.x), my = _mm_loadu_ps(&m.y.x), mz = _mm_loadu_ps(&m.z.x), mt = _mm_loadu_ps(&m.t.x);
    const __m128 dropW = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    auto toWorld = [&](const JxVector3& local) {
        __m128 w = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(local.x), mx), _mm_mul_ps(_mm_set1_ps(local.y), my));
        w = _mm_add_ps(_mm_add_ps(w, _mm_mul_ps(_mm_set1_ps(local.z), mz)), mt);
        return _mm_and_ps(w, dropW);
    };

    auto buildRing = [&](int32_t boundary, uint32_t into) {
        const uint32_t q = jxSinTableIndex(float(boundary) * kJxPi * invR * kJxSinTableScale);
        const float st = sinAt(q), ct = cosAt(q);
        const float radius = e * st, height = h * ct + centre;
        JxVector3* out = r.ring[into];
        for (int32_t k = 0; k < n; ++k) {
            float sn, cs;
            if (keptAngles) {
                sn = ringSin[k];
                cs = ringCos[k];
            } else {
                const uint32_t angle = ringAngle(j0, k, s.mDivisions);
                sn = sinAt(angle);
                cs = cosAt(angle);
            }
            const JxVector3 local = placeOnAxis(axis, sn * radius, cs * radius, height);
            _mm_storeu_ps(&out[k].x, toWorld(local));
            if (uv == SphereUv::Planar) {
                r.texture[into][2 * k] = (st * sn + 1.0f) * 0.5f;
                r.texture[into][2 * k + 1] = (st * cs + 1.0f) * 0.5f;
            }
            if (viewFade) r.factors[into][k] = primViewFadeFactor(s, out[k], sphereNormal(nrows, local), call.eye);
        }
    };
    const JxVector3 topLocal = placeOnAxis(axis, 0.0f, 0.0f, centre + h);
    const JxVector3 bottomLocal = placeOnAxis(axis, 0.0f, 0.0f, centre - h);
    const JxVector3 topPole = call.matrix->apply(topLocal), bottomPole = call.matrix->apply(bottomLocal);

    uint32_t upper = 1;
    if (i0 >= 1) buildRing(i0, upper);

    FaceCorner c[4];
    seedCorners(c, call);
    const float* R = call.uv.r;
    const uint32_t col = call.uv.rotated ? 1 : 0, row = col ^ 1;
    auto comp = [](FaceCorner& f, uint32_t which) -> float& { return which ? f.v : f.u; };
    const bool textured = uv != SphereUv::None;
    FaceWriter writer(call, textured);
    if (uv == SphereUv::Grid)
        for (uint32_t i = 0; i < 4; ++i) {
            c[i].u = R[2 * i];
            c[i].v = R[2 * i + 1];
        }
    const float su = s.mUvRepeatU ? 1.0f / float(s.mUvRepeatU + 1u) : 0.0f;
    const float sv = s.mUvRepeatV ? 1.0f / float(s.mUvRepeatV + 1u) : 0.0f;
    const bool partialArc = j0 > 0 || j1 < int32_t(s.mDivisions) - 1;

    for (int32_t i = i0; i <= i1; ++i) {
        const uint32_t lower = upper ^ 1;
        if (i < rows - 1) buildRing(i + 1, lower);
        const uint32_t cu = rowColour(call, uint32_t(rows), uint32_t(i));
        const uint32_t cd = rowColour(call, uint32_t(rows), uint32_t(i + 1));
        const bool topFan = i == 0, bottomFan = !topFan && i == rows - 1;
        int32_t poleFactor = 256;
        if (viewFade && (topFan || bottomFan)) {
            const JxVector3& pole = topFan ? topPole : bottomPole;
            poleFactor = primViewFadeFactor(s, pole, sphereNormal(nrows, topFan ? topLocal : bottomLocal), call.eye);
        }
        if (uv == SphereUv::Grid && s.mUvRepeatV) {
            const uint32_t g = uint32_t(i) % (s.mUvRepeatV + 1u);
            const float t0 = float(g) * sv, t1 = float(g + 1) * sv;
            comp(c[0], row) = R[row] + (R[4 + row] - R[row]) * t0;
            comp(c[1], row) = R[2 + row] + (R[6 + row] - R[2 + row]) * t0;
            comp(c[2], row) = R[row] + (R[4 + row] - R[row]) * t1;
            comp(c[3], row) = R[2 + row] + (R[6 + row] - R[2 + row]) * t1;
        }
        const JxVector3* up = r.ring[upper];
        const JxVector3* down = r.ring[lower];
        for (int32_t j = j0; j <= j1; ++j) {
            const int32_t at = j - j0;
            // Positions, colours and the view-fade factor of every corner. The untextured forms
            // keep the positions where they are and write the vertices from them.
            int32_t f[4] = {256, 256, 256, 256};
            const JxVector3* p[4] = {&topPole, &topPole, &topPole, &topPole};
            if (topFan) {
                p[1] = &topPole;
                p[2] = &down[at];
                p[3] = &down[at + 1];
                if (viewFade) {
                    f[1] = poleFactor;
                    f[2] = r.factors[lower][at];
                    f[3] = r.factors[lower][at + 1];
                }
            } else if (bottomFan) {
                p[0] = &up[at];
                p[1] = &up[at + 1];
                p[2] = &bottomPole;
                if (viewFade) {
                    f[0] = r.factors[upper][at];
                    f[1] = r.factors[upper][at + 1];
                    f[2] = poleFactor;
                }
            } else {
                p[0] = &up[at];
                p[1] = &up[at + 1];
                p[2] = &down[at];
                p[3] = &down[at + 1];
                if (viewFade) {
                    f[0] = r.factors[upper][at];
                    f[1] = r.factors[upper][at + 1];
                    f[2] = r.factors[lower][at];
                    f[3] = r.factors[lower][at + 1];
                }
            }
            c[0].colour = c[1].colour = cu;
            c[2].colour = c[3].colour = cd;
            if (topFan) c[1].colour = cu;
            if (bottomFan) c[2].colour = cd;
            // Texture coordinates.
            if (uv == SphereUv::Grid) {
                if (s.mUvRepeatU) {
                    const uint32_t fu = uint32_t(j) % (s.mUvRepeatU + 1u);
                    const float s0 = float(fu) * su, s1 = float(fu + 1) * su;
                    comp(c[0], col) = R[col] + (R[2 + col] - R[col]) * s0;
                    comp(c[1], col) = R[col] + (R[2 + col] - R[col]) * s1;
                    comp(c[2], col) = R[4 + col] + (R[6 + col] - R[4 + col]) * s0;
                    comp(c[3], col) = R[4 + col] + (R[6 + col] - R[4 + col]) * s1;
                } else {
                    c[0].u = R[0];
                    c[1].u = R[2];
                    c[2].u = R[4];
                    c[3].u = R[6];
                }
                if (topFan) c[1].u = (c[0].u + c[1].u) * 0.5f;
                if (bottomFan) c[2].u = (c[2].u + c[3].u) * 0.5f;
            } else if (uv == SphereUv::Planar) {
                const float* tu = r.texture[upper];
                const float* td = r.texture[lower];
                auto upperUv = [&](FaceCorner& corner, int32_t point, uint32_t vFrom) {
                    const float pu = tu[2 * point], pv = tu[2 * point + 1];
                    corner.u = R[0] + (R[2] - R[0]) * pu;
                    corner.v = R[vFrom] + (R[vFrom + 4] - R[vFrom]) * pv;
                };
                auto lowerUv = [&](FaceCorner& corner, int32_t point, uint32_t vFrom) {
                    const float pu = td[2 * point], pv = td[2 * point + 1];
                    corner.u = R[4] + (R[6] - R[4]) * pu;
                    corner.v = R[vFrom] + (R[vFrom + 4] - R[vFrom]) * pv;
                };
                if (topFan) {
                    c[1].u = R[0] + (R[2] - R[0]) * 0.5f;
                    c[1].v = R[3] + (R[7] - R[3]) * 0.5f;
                    lowerUv(c[2], at, 1);
                    lowerUv(c[3], at + 1, 3);
                } else if (bottomFan) {
                    upperUv(c[0], at, 1);
                    upperUv(c[1], at + 1, 3);
                    c[2].u = R[4] + (R[6] - R[4]) * 0.5f;
                    c[2].v = R[1] + (R[5] - R[1]) * 0.5f;
                } else {
                    upperUv(c[0], at, 1);
                    upperUv(c[1], at + 1, 3);
                    lowerUv(c[2], at, 1);
                    lowerUv(c[3], at + 1, 3);
                }
            }
            if (viewFade)
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t alpha = ((c[k].colour >> 24) * uint32_t(f[k])) >> 8;
                    c[k].colour = withAlpha(c[k].colour, alpha);
                }
            bool turned = false;
            if (s.edgeFade) {
                if (partialArc) {
                    if (j == j0) {
                        if (topFan) clearAlpha(c[2]);
                        else if (bottomFan) clearAlpha(c[0]);
                        else {
                            clearAlpha(c[0]);
                            clearAlpha(c[2]);
                        }
                    } else if (j == j1) {
                        if (topFan) clearAlpha(c[3]);
                        else if (bottomFan) clearAlpha(c[1]);
                        else {
                            clearAlpha(c[1]);
                            clearAlpha(c[3]);
                        }
                    }
                }
                if (bottomFan) {
                    if (i == i0) {
                        clearAlpha(c[0]);
                        clearAlpha(c[1]);
                    }
                } else if (!topFan) {
                    if (i == i0) {
                        clearAlpha(c[0]);
                        clearAlpha(c[1]);
                    } else if (i == i1) {
                        clearAlpha(c[2]);
                        clearAlpha(c[3]);
                    }
                    turned = (j == j0 && i == i1) || (j == j1 && i == i0);
                }
            }
            static constexpr uint32_t kOrders[4][4] = {{2, 1, 3, 0}, {0, 1, 2, 0}, {1, 3, 0, 2}, {0, 1, 2, 3}};
            const uint32_t form = topFan ? 0 : bottomFan ? 1 : turned ? 2 : 3;
            const uint32_t count = form < 2 ? 3 : 4;
            const uint32_t* order = kOrders[form];
            if (!textured) {
                __m128i heads[4];
                for (uint32_t k = 0; k < count; ++k) heads[k] = FaceWriter::headOf(*p[order[k]], c[order[k]].colour);
                writer.emitHeads(heads, count);
            } else {
                const FaceCorner* corners[4];
                for (uint32_t k = 0; k < count; ++k) {
                    c[order[k]].setPosition(*p[order[k]]);
                    corners[k] = &c[order[k]];
                }
                writer.emit(corners, count);
            }
        }
        upper = lower;
    }
}

}  // namespace

// ---- settings, scratch -------------------------------------------------------------------------

void PrimModelSettings::fill(const uint8_t* b, uint32_t flagWord) {
    mPrimFlags = readU32(b, kParamPrimFlags);
    mDivisions = readU16(b, kParamDivisions);
    mUvRepeatU = readU16(b, kParamUvRepeatU);
    mFirstColumn = readU16(b, kParamFirstColumn);
    mLastColumn = readU16(b, kParamLastColumn);
    mRows = readU16(b, kParamRows);
    mUvRepeatV = readU16(b, kParamUvRepeatV);
    mFirstRow = readU16(b, kParamFirstRow);
    mLastRow = readU16(b, kParamLastRow);
    mViewFadeAngle0 = readF32(b, kParamViewFade);
    mViewFadeAngle1 = readF32(b, kParamViewFade + 4);
    mViewFadeEaseA = readF32(b, kParamViewFade + 8);
    mViewFadeEaseB = readF32(b, kParamViewFade + 12);
    edgeFade = (flagWord & (1u << 19)) != 0;
}

uint32_t primModelScratchBytes(const PrimModelSettings& s, uint32_t modelFormat, uint32_t modelVariant) {
    // An empty column range builds no ring at all.
    if (s.mFirstColumn > s.mLastColumn) return 0;
    const uint32_t elements = (uint32_t(s.mLastColumn) - s.mFirstColumn) * 2 + 4;
    const auto round16 = [](uint32_t v) { return (v + 15) & ~15u; };
    uint32_t bytes = 16 * elements;
    // Every non-zero variant of format 3 takes the planar builders and their texture rows.
    if (modelFormat == 3 && modelVariant != 0) bytes += round16(8 * elements);
    if (s.viewFadeFlags()) bytes += round16(4 * elements);
    return bytes;
}

// ---- view fade ----------------------------------------------------------------------------------

int32_t primViewFadeFactor(const PrimModelSettings& s, const JxVector3& point, const JxVector3& n,
                           const JxVector3& eye) {
    const JxVector3 v = normalised({eye.x - point.x, eye.y - point.y, eye.z - point.z, 0.0f});
    float c = std::clamp(v.x * n.x + v.y * n.y + v.z * n.z, -1.0f, 1.0f);
    if (!(s.viewFadeFlags() & 2)) c = std::fabs(c);
    const float angle = std::acos(c);
    float e;
    if (angle <= s.mViewFadeAngle0) {
        e = 1.0f;
    } else if (angle >= s.mViewFadeAngle1) {
        e = 0.0f;
    } else {
        const JxEaseCurve curve{s.mViewFadeEaseA, s.mViewFadeEaseB};
        e = curve.getValue((s.mViewFadeAngle1 - angle) / (s.mViewFadeAngle1 - s.mViewFadeAngle0));
    }
    if (s.viewFadeFlags() & 4) e = 1.0f - e;
    // Ease values that leave 0..1 would wrap the scaled alpha: the factor stays in 0..256.
    return std::clamp(truncInt(e * 256.0f), 0, 256);
}

void lerpFaceCornersViewFade(FaceCorner* corners, const JxVector3* points, const int32_t* factors, int32_t row,
                             float rowStep) {
    for (uint32_t pair = 0; pair < 2; ++pair) {
        const float f = float(row + int32_t(pair)) * rowStep;
        const int32_t w = truncInt(f * 256.0f);
        for (uint32_t side = 0; side < 2; ++side) {
            FaceCorner& c = corners[2 * pair + side];
            c.setPosition(lerpPoint(points[side], points[2 + side], f));
            // Rows far past ring B take the blend far past its factors: kept in 64 bits, the
            // alpha truncated to 8 bits.
            const int64_t fa = factors[side], fb = factors[2 + side];
            const int64_t alpha = (int64_t(c.colour >> 24) * (fa + (((fb - fa) * w) >> 8))) >> 8;
            c.colour = withAlpha(c.colour, uint32_t(uint64_t(alpha)));
        }
    }
}

// ---- face emission ------------------------------------------------------------------------------

void emitFace(const PrimGeometryCall& call, const FaceCorner* const* corners, uint32_t count, bool textured) {
    FaceWriter writer(call, textured);
    writer.emit(corners, count);
}

// ---- the builders ---------------------------------------------------------------------------------

void emitRingBandGeometry(const PrimGeometryCall& call) { emitRingBand(call, false, GridUv::None); }
void emitRingBandGeometryViewFade(const PrimGeometryCall& call) { emitRingBand(call, true, GridUv::None); }
void emitTexturedRingBandGeometry(const PrimGeometryCall& call) { emitRingBand(call, false, GridUv::Repeat); }
void emitTexturedRingBandGeometryViewFade(const PrimGeometryCall& call) { emitRingBand(call, true, GridUv::Repeat); }
void emitSpheroidGeometry(const PrimGeometryCall& call) { emitSpheroid(call, false, SphereUv::None); }
void emitSpheroidGeometryViewFade(const PrimGeometryCall& call) { emitSpheroid(call, true, SphereUv::None); }
void emitTexturedSpheroidGeometry(const PrimGeometryCall& call) { emitSpheroid(call, false, SphereUv::Grid); }
void emitTexturedSpheroidGeometryViewFade(const PrimGeometryCall& call) { emitSpheroid(call, true, SphereUv::Grid); }
void emitPlanarMappedSpheroidGeometry(const PrimGeometryCall& call) { emitSpheroid(call, false, SphereUv::Planar); }
void emitPlanarMappedSpheroidGeometryViewFade(const PrimGeometryCall& call) {
    emitSpheroid(call, true, SphereUv::Planar);
}
void emitPanelGeometry(const PrimGeometryCall& call) { emitPanel(call, GridUv::None); }
void emitTexturedPanelGeometry(const PrimGeometryCall& call) { emitPanel(call, GridUv::Repeat); }
