// The polyline generators' draws: ten ribbon builders, one per vertex format, from four choices
// (the particle's own chain or the point tables; pattern frame or UV length and scroll; CPU batch
// or GPU context; faded or not).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/gpu_particle.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_line_shape.h"
#include "engine/effect/particle_point_chain.h"
#include "engine/effect/particle_polyline.h"
#include "engine/effect/particle_trail_points.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"
#include "engine/render/texture_resource.h"

namespace {
namespace polyline_draw {

using particle_math::kMinLength;
using particle_math::lerp;
using particle_math::lerpColour;
using particle_math::lerpVec;
using particle_math::normalised;
using particle_math::put16;
using particle_math::truncInt;

// Set in the draw-parameter record's flags, each drawn particle gets an alpha from its own
// position and direction. Clear, one alpha taken at the generator's joint serves the whole draw.
constexpr uint32_t kFadePerParticle = 0x4;
// Word-1 bit that tells the pattern ribbons (texel coordinates) from the scroll ones.
constexpr uint32_t kPatternWord = 0x400000;
// The primitive kind of ribbons.
constexpr uint32_t kRibbonPrimitive = 2;

// Replaces the top byte and keeps the low 24 bits. The new alpha is masked to 8 bits, so 256 would
// wrap to 0.
uint32_t withAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha & 0xFF) << 24; }

// c1 + ((c2 - c1) x f >> 8) per channel, in 8-bit wrapping arithmetic.
uint32_t blendChannels(uint32_t c1, uint32_t c2, uint32_t f) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const int32_t a = int32_t((c1 >> shift) & 0xFF), b = int32_t((c2 >> shift) & 0xFF);
        // f = 0 gives c1 and f = 256 gives exactly c2. With a = 200, b = 100, f = 128 the product
        // -12800 shifts to -50 and the channel becomes 150. The shift of a negative product rounds
        // down, so a falling channel loses one as soon as f is above 0.
        out |= (uint32_t(a + (((b - a) * int32_t(f)) >> 8)) & 0xFF) << shift;
    }
    return out;
}

// Reads the first 12 bytes of a record, where both scratch point layouts keep x, y, z, so one
// helper serves either stride. The copy avoids any alignment demand on the scratch pointer.
JxVector3 pointAt(const void* points, uint32_t stride, uint32_t i) {
    float v[3];
    std::memcpy(v, static_cast<const uint8_t*>(points) + size_t(stride) * i, 12);
    return {v[0], v[1], v[2], 0.0f};
}

float distance(const JxVector3& a, const JxVector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The chain's tangent at point i of m: forward at the ends, central between; a unit vector
// unless shorter than kMinLength.
JxVector3 tangentAt(const void* points, uint32_t stride, uint32_t i, uint32_t m) {
    // Needs m of at least 2, because point 0 looks ahead to point 1 and the last point back to m -
    // 2. With m = 2 both points use the pair (0, 1) and share one tangent. With m = 5, point 2
    // uses points 1 and 3.
    const uint32_t a = i == 0 ? 0 : (i + 1 == m ? m - 2 : i - 1);
    const uint32_t b = i == 0 ? 1 : (i + 1 == m ? m - 1 : i + 1);
    const JxVector3 p = pointAt(points, stride, a), q = pointAt(points, stride, b);
    return normalised({q.x - p.x, q.y - p.y, q.z - p.z, 0.0f});
}

// Maps -1 to 0, 0 to 127 and 1 to 255, so a zero component is stored just under the middle of the
// byte range.
uint8_t packTangent(float c) { return uint8_t(truncInt((c + 1.0f) * 127.5f)); }

// Shape kinds whose points lie in offset arrays of the kind area (those the own-chain sources
// read).
bool hasPointArrays(uint32_t kind) { return kind <= SHAPE_SEGMENT || kind == SHAPE_JITTER_SEGMENT; }

}  // namespace polyline_draw
}  // namespace

using polyline_draw::truncInt;

// The fade of the faded formats: the record, the eye and, unless it fades per particle, the
// alpha of the whole draw.
struct cParticleGeneratorPolyline::Fade {
    ParticleDrawParam record{};
    JxVector3 eye{};
    // Filled before the particle loop, and left at 0 when perParticle is set, in which case the
    // loops do not read it.
    uint32_t shared = 0;
    bool perParticle = false;
};

// ---- attribute fills -----------------------------------------------------------------------

template <class Point>
bool cParticleGeneratorPolyline::fillColoursAndWidths(const Particle* p, Point* points, uint32_t alpha, uint32_t m,
                                                      bool rescale) const {
    // Writes colour, size and width into points whose positions gatherPoints has already laid
    // down. It returns false when the particle is fully transparent, and the callers then drop the
    // whole ribbon. Both curves are evaluated over m - 1 intervals, so m must be at least 1, and
    // the builders guarantee 2.
    const Body* body = bodyOf(p);
    // The body holds the values of two steps, one a slot. Everything drawn is a blend from the
    // previous slot to the current one: colours and size by the integer factor, widths by the
    // float one.
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    const uint32_t t256 = mLerpT256;
    const float t = mLerpT;
    const uint32_t n = getShapePointCount(p->shapeWord);
    auto pivotOf = [&](uint32_t pivot) {
        // A pivot is an index into the n authored points, so a chain that was subdivided or cut to
        // m points needs it moved in proportion. With n = 5, m = 17 and pivot 2 it becomes 2 x 16
        // / 4 = 8. When m equals n it is unchanged, and n = 1 skips the division by zero.
        return rescale && n > 1 && m > 0 ? uint32_t(uint64_t(pivot) * (m - 1) / (n - 1)) : pivot;
    };
    uint32_t c1 = polyline_draw::lerpColour(body->colour[before][0], body->colour[now][0], t256);
    // The draw's alpha is a factor over 256: 256 keeps the particle's alpha, while 255 turns 255
    // into 254.
    c1 = polyline_draw::withAlpha(c1, ((c1 >> 24) * alpha) >> 8);
    const uint32_t gradient = (p->shapeWord >> 24) & 0xF;
    if (gradient) {
        uint32_t c2 = polyline_draw::lerpColour(body->colour[before][1], body->colour[now][1], t256);
        c2 = polyline_draw::withAlpha(c2, ((c2 >> 24) * alpha) >> 8);
        // Both ends must be transparent to skip the ribbon, since one visible end still shows part
        // of the gradient. This test runs after the draw's alpha is applied, so a faint particle
        // can also round down to 0 and be dropped.
        if ((c1 >> 24) == 0 && (c2 >> 24) == 0) return false;
        const uint32_t pivot = pivotOf((p->shapeWord >> 16) & 0xFF);
        for (uint32_t i = 0; i < m; ++i) {
            // The rate is scaled to the 256-based factor of blendChannels, so a rate of 1 lands
            // exactly on the second colour.
            const auto f = uint32_t(truncInt(calcFadeRate(gradient, pivot, m - 1, i) * 256.0f));
            points[i].colour = polyline_draw::blendChannels(c1, c2, f);
        }
    } else {
        if ((c1 >> 24) == 0) return false;
        for (uint32_t i = 0; i < m; ++i) points[i].colour = c1;
    }
    const auto size = uint16_t(p->lerpSize(t256));
    const float w1 = polyline_draw::lerp(body->startWidth[before], body->startWidth[now], t);
    const uint32_t widthMode = (body->widthWord >> 8) & 0xF;
    const float w2 = polyline_draw::lerp(body->endWidth[before], body->endWidth[now], t);
    const uint32_t widthPivot = pivotOf(body->widthWord & 0xFF);
    for (uint32_t i = 0; i < m; ++i) {
        // The point type is told apart by its size. The GPU record takes the offset size here,
        // while the CPU record keeps the plain 8.8 value and writeStrip subtracts 32768 later.
        // Both give the same 16 bits: 0x0100 becomes 0x8100 either way.
        if constexpr (sizeof(Point) == 64)
            points[i].size = size;
        else
            points[i].size = uint16_t(size + 0x8000);
        // Width mode 0 makes a ribbon of constant start width, and the end width is then ignored.
        points[i].width = widthMode ? w1 + (w2 - w1) * calcFadeRate(widthMode, widthPivot, m - 1, i) : w1;
    }
    return true;
}

bool cParticleGeneratorPolyline::frameRect(const Particle* p, uint16_t rect[4]) const {
    // Looks up the frame for the interpolated time. The first 8 bytes of the record are the
    // rectangle, four u16 that writeStrip reads as x, y, width and height. Without a record rect
    // is left untouched and the particle is not drawn.
    const uint8_t* record = p->getPatternRecord(bodyOf(p)->pattern, getPatternResource(), mLerpT);
    if (!record) return false;
    std::memcpy(rect, record, 8);
    return true;
}

bool cParticleGeneratorPolyline::fillPointAttributes(const Particle* p, PolylinePoint* points, uint16_t rect[4],
                                                     uint32_t alpha, uint32_t m) const {
    // The colour test comes first, so a transparent particle ends before the frame lookup. Pivots
    // are used as they stand, which is right when the m points are the authored ones.
    return fillColoursAndWidths(p, points, alpha, m, false) && frameRect(p, rect);
}

bool cParticleGeneratorPolyline::fillSmoothPointAttributes(const Particle* p, PolylinePoint* points, uint16_t rect[4],
                                                           uint32_t alpha, uint32_t m) const {
    // As the plain fill, but with the pivots moved to the m points, for chains that were
    // subdivided or cut.
    return fillColoursAndWidths(p, points, alpha, m, true) && frameRect(p, rect);
}

bool cParticleGeneratorPolyline::fillGpuPointAttributes(const Particle* p, PolylineGpuPoint* points, uint16_t rect[4],
                                                        uint32_t alpha, uint32_t m) const {
    return fillColoursAndWidths(p, points, alpha, m, false) && frameRect(p, rect);
}

bool cParticleGeneratorPolyline::fillSmoothGpuPointAttributes(const Particle* p, PolylineGpuPoint* points,
                                                              uint16_t rect[4], uint32_t alpha, uint32_t m) const {
    return fillColoursAndWidths(p, points, alpha, m, true) && frameRect(p, rect);
}

bool cParticleGeneratorPolyline::fillScrollPointAttributes(const Particle* p, PolylinePoint* points, uint32_t alpha,
                                                           uint32_t m) const {
    // The pivots are rescaled here whatever gatherPoints reports, because a scroll chain may be
    // cut or subdivided. For a chain that is neither, the rescale gives the same pivots back.
    if (!fillColoursAndWidths(p, points, alpha, m, true)) return false;
    const Body* body = bodyOf(p);
    const float w1 = polyline_draw::lerp(body->startWidth[p->previousSlot()], body->startWidth[p->currentSlot()], mLerpT);
    // U per unit of chain length, relative to the start width so the texture keeps its proportions
    // as the ribbon gets wider. With uvLength 0.5 and width 2 it is 0.25, so a chain 8 units long
    // covers U from u0 to u0 + 2. A zero or negative width gives 0, and U stays at u0.
    const float g = w1 > 0.0f ? body->uvLength / w1 : 0.0f;
    float u0 = 0.0f, v = 1.0f;
    if (body->uvScrollAt) {
        UvScrollRecord record;
        std::memcpy(&record, reinterpret_cast<const uint8_t*>(p) + body->uvScrollAt, sizeof record);
        UvOffset o = lerpUvScroll(record, p->currentSlot(), mLerpT, {0.0f, 0.0f});
        // Brings a negative offset up by one repeat, -0.25 becoming 0.75. The vertex format stores
        // 256 x U - 32767 in 16 signed bits, which has no room for U below 0.
        if (o.u < 0.0f) o.u += 1.0f;
        if (o.v < 0.0f) o.v += 1.0f;
        u0 = o.u;
        v = o.v + 1.0f;
    }
    float u = u0;
    for (uint32_t k = 0; k < m; ++k) {
        if (k > 0) {
            u += polyline_draw::distance(polyline_draw::pointAt(points, 64, k), polyline_draw::pointAt(points, 64, k - 1)) * g;
            // 255 packs to 32513 and still fits in an int16, while 256 would pack to 32769 and
            // wrap. The negated test also catches NaN. Past the limit the rest of the ribbon stays
            // on one U.
            if (!(u <= 255.0f)) u = 255.0f;
        }
        points[k].u = u;
        points[k].v = v;
    }
    return true;
}

// ---- points --------------------------------------------------------------------------------

uint32_t cParticleGeneratorPolyline::gatherPoints(const Particle* p, void* out, uint32_t stride, Source source,
                                                  bool cut, bool* smoothed) const {
    const uint32_t n = getShapePointCount(p->shapeWord);
    const uint32_t r = smoothRows();
    *smoothed = true;
    // On a 0 return the value left in smoothed has no effect, since the builders check the point
    // count first.
    if (n == 0) return 0;
    if (source == Source::Stored) {
        // A particle without an entry in the point tables has no stored chain and is skipped.
        if (!getPointTableEntry(p)) return 0;
        // The cut is passed as false, so the cut flag of the block has no effect on stored chains.
        return gatherLinePoints64(p, out, n, r, true, false, smoothed);
    }
    // The own-chain sources read the shape's point arrays; the other shapes have none.
    if (!polyline_draw::hasPointArrays(getShapeKind(p->shapeWord))) return 0;
    if (stride == 64) return gatherLinePoints64(p, out, n, r, false, cut, smoothed);
    // The plain case: all n points are interpolated and the count stays n. This is the one 32-byte
    // path that reports smoothed as false, so its pivots are not rescaled.
    if (r == 0 && !cut) {
        lerpParticlePoints32(p, out, n);
        *smoothed = false;
        return n;
    }
    // Cut without subdivision. The count returned may differ from n, which is why smoothed stays
    // true here and the pivots get rescaled.
    if (r == 0) return buildTrailPoints32(p, out, n);
    return cut ? buildSmoothTrailPoints32(p, out, n, r) : buildSmoothPoints32(p, out, n, r);
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorPolyline::draw(cDraw* context, uint32_t alpha, void* scratch) {
    // One builder a format. A format outside the list draws nothing.
    switch (mVertexFormat) {
        case kFormatPattern: buildStripVertices(context, alpha, scratch); break;
        case kFormatScroll: buildScrollStripVertices(context, alpha, scratch); break;
        case kFormatStoredPattern: buildStoredStripVertices(context, alpha, scratch); break;
        case kFormatStoredScroll: buildStoredScrollStripVertices(context, alpha, scratch); break;
        case kFormatGpu: pushStrips(context, alpha, scratch); break;
        case kFormatPatternFaded: buildStripVerticesFaded(context, alpha, scratch); break;
        case kFormatScrollFaded: buildScrollStripVerticesFaded(context, alpha, scratch); break;
        case kFormatStoredPatternFaded: buildStoredStripVerticesFaded(context, alpha, scratch); break;
        case kFormatStoredScrollFaded: buildStoredScrollStripVerticesFaded(context, alpha, scratch); break;
        case kFormatGpuFaded: pushStripsFaded(context, alpha, scratch); break;
        default: break;
    }
}

void cParticleGeneratorLitePolyline::draw(cDraw* context, uint32_t alpha, void* scratch) {
    // The lite class draws two of the formats, both from the particle's own chain and without
    // fade. Any other format draws nothing.
    if (mVertexFormat == kFormatPattern)
        buildStripVertices(context, alpha, scratch);
    else if (mVertexFormat == kFormatScroll)
        buildScrollStripVertices(context, alpha, scratch);
}

// This and the seven CPU builders after it differ just in the three choices they pass to
// buildStrips: where the points come from, scroll or pattern coordinates, and the fade.
void cParticleGeneratorPolyline::buildStripVertices(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Own, false, false);
}
void cParticleGeneratorPolyline::buildScrollStripVertices(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Own, true, false);
}
void cParticleGeneratorPolyline::buildStoredStripVertices(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Stored, false, false);
}
void cParticleGeneratorPolyline::buildStoredScrollStripVertices(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Stored, true, false);
}
void cParticleGeneratorPolyline::buildStripVerticesFaded(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Own, false, true);
}
void cParticleGeneratorPolyline::buildScrollStripVerticesFaded(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Own, true, true);
}
void cParticleGeneratorPolyline::buildStoredStripVerticesFaded(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Stored, false, true);
}
void cParticleGeneratorPolyline::buildStoredScrollStripVerticesFaded(cDraw* c, uint32_t a, void* s) {
    buildStrips(c, a, s, Source::Stored, true, true);
}
void cParticleGeneratorPolyline::pushStrips(cDraw* c, uint32_t a, void* s) { buildGpuStrips(c, a, s, false); }
void cParticleGeneratorPolyline::pushStripsFaded(cDraw* c, uint32_t a, void* s) { buildGpuStrips(c, a, s, true); }

namespace {

// The alpha of a particle under the fade: the draw's, or its own from its distance and direction.
uint32_t particleAlpha(const cParticleGenerator& g, const Particle* p, const JxVector3& at, const ParticleDrawParam& record,
                       const JxVector3& eye, uint32_t alpha) {
    // The vector is kept at full length for the distance and normalised only for the angle part of
    // the fade.
    const JxVector3 toEye = {eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
    const float d = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    JxVector3 direction;
    // A particle with its own emission record uses its world direction, blended between the two
    // steps like its other values.
    if (const EmitDirection* own = g.getParticleEmitDirection(p))
        direction = polyline_draw::lerpVec(own->world[p->previousSlot()], own->world[p->currentSlot()], g.mLerpT);
    else
        g.getEmitDirection(&direction, g.mLerpT);  // no records of their own: the generator's direction
    return scaleAlphaByFade(record, d, polyline_draw::normalised(toEye), direction, alpha);
}

uint32_t sharedAlpha(const cParticleGenerator& g, const ParticleDrawParam& record, const JxVector3& eye, uint32_t alpha) {
    // Row 3 of the joint matrix is its translation. Without a joint the fade is measured from the
    // world origin.
    const float* joint = g.mpJoint ? g.mpJoint->mMatrix.m[3] : nullptr;
    const JxVector3 at = joint ? JxVector3{joint[0], joint[1], joint[2], 0.0f} : JxVector3{};
    const JxVector3 toEye = {eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
    const float d = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    JxVector3 direction;
    g.getEmitDirection(&direction, g.mLerpT);
    return scaleAlphaByFade(record, d, polyline_draw::normalised(toEye), direction, alpha);
}

}  // namespace

void cParticleGeneratorPolyline::buildStrips(cDraw* context, uint32_t alpha, void* scratch, Source source, bool scroll,
                                             bool faded) {
    // Runs the CPU draw: checks, fade set-up, then for each particle that passes the LOD mask
    // gather, fill and write, in that order. The fills need the gathered positions, as the scroll
    // fill measures the distance between them.
    if (!scratch || !mpParticleBlock || !context) return;
    Fade fade;
    if (faded && !fetchDrawParam(&fade.record, nullptr)) return;
    const uint32_t lod = getLODLevel(context) & 3;
    Particle* first = getActiveHead();
    // The LOD value is a bit mask on the particle index: with mask 1 an odd index is passed over.
    // The head has to be tested by hand, because nextUnmasked moves on from a given particle.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    // Faded draws with no particle leave before the batch is opened; the others open it and find
    // nothing to loop over.
    if (faded && !first) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    const int32_t priority = getDrawPriority(context, batch);
    setDrawMaterial(batch);
    if (faded) {
        copyEyePosition(&fade.eye, context);
        fade.perParticle = (fade.record.flags & polyline_draw::kFadePerParticle) != 0;
        if (!fade.perParticle) {
            fade.shared = sharedAlpha(*this, fade.record, fade.eye, alpha);
            // A shared alpha of 0 hides every particle, so the loop is skipped as a whole.
            if (fade.shared == 0) return;
        }
    }
    // Kind 1 in a scroll format always cuts its chain at the first break; the others by the flag.
    const bool cut = (source == Source::Own && scroll) || (mParticleFlags & kParamCutAtBreak) != 0;
    // The scratch buffer holds one ribbon at a time. Each particle overwrites the last one's
    // points, so writeStrip must have copied them out before the loop goes on.
    auto* points = static_cast<PolylinePoint*>(scratch);
    // A copy, so that each particle can put its own position in it without changing the record the
    // fade reads.
    ParticleDrawParam occlusion = fade.record;
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        uint32_t a = alpha;
        JxVector3 at{};
        if (faded) {
            at = p->lerpPosition(mLerpT);
            a = fade.perParticle ? particleAlpha(*this, p, at, fade.record, fade.eye, alpha) : fade.shared;
            if (a == 0) continue;
        }
        bool smoothed = false;
        const uint32_t m = gatherPoints(p, points, 64, source, cut, &smoothed);
        // A ribbon needs two points: the tangents look at a neighbour and the texture steps divide
        // by m - 1.
        if (m < 2) continue;
        for (uint32_t i = 0; i < m; ++i) {
            points[i].unused0 = 0;
            std::memset(points[i].unused1, 0, sizeof points[i].unused1);
        }
        uint16_t rect[4] = {0, 0, 0, 0};
        bool filled;
        if (scroll)
            filled = fillScrollPointAttributes(p, points, a, m);
        else if (smoothed)
            filled = fillSmoothPointAttributes(p, points, rect, a, m);
        else
            filled = fillPointAttributes(p, points, rect, a, m);
        if (!filled) continue;
        // The record is attached ahead of the ribbon's own command and carries this particle's
        // position, so it has to be redone for each particle.
        if (faded && (fade.record.flags & ParticleDrawParam::kOcclusionTested)) {
            occlusion.occlusionPosition[0] = at.x;
            occlusion.occlusionPosition[1] = at.y;
            occlusion.occlusionPosition[2] = at.z;
            occlusion.attachOcclusionRecord(batch);
        }
        // A null rect is how writeStrip knows a scroll ribbon. Its result is ignored, so a skipped
        // ribbon does not stop those after it.
        writeStrip(batch, p, points, m, scroll ? nullptr : rect, priority);
    }
}

bool cParticleGeneratorPolyline::writeStrip(cPrim* batch, const Particle* p, const PolylinePoint* points, uint32_t m,
                                            const uint16_t* rect, int32_t priority) const {
    // 0x7FFF asks for a key taken from the ribbon's first point instead of one priority for the
    // draw. The result is then held to 0x7FFE at most, so the marker value does not reach the
    // command.
    if (priority == 0x7FFF) {
        const float at[3] = {points[0].x, points[0].y, points[0].z};
        priority = batch->getSortKey(at);
    }
    if (priority < 0) return false;
    if (priority > 0x7FFE) priority = 0x7FFE;
    const bool pattern = rect != nullptr;
    // The pattern bit is forced on or off here, whatever the particle's word holds, so that it
    // agrees with the coordinates written below.
    const uint32_t flags = pattern ? (p->word1 | polyline_draw::kPatternWord) : (p->word1 & ~polyline_draw::kPatternWord);
    uint32_t state = 0;
    // Taken before the vertex memory, so a failure here leaves the vertex window as it was.
    if (flags & cPrim::kParameterFlags) {
        state = batch->getParameterRef(flags);
        if (state == 0) return false;
    }
    cPrimBuffer& window = batch->getVertexWindow();
    // Two 32-byte vertices a point, hence 64 bytes for each.
    auto* out = reinterpret_cast<PolylineVertex*>(window.alloc(64 * m));
    if (!out) return false;
    // Three bits steer the texture: bit 0 and bit 1 each mirror one axis, and bit 2 swaps which
    // axis runs along the chain.
    const uint32_t code = (p->word0 >> 26) & 7;
    const auto tag = int16_t(effect_io::readU32(mpParticleBlock, kParamStripWord) & 0xFFFF);
    const auto variation = uint8_t(p->flags >> 16);
    // Texture coordinates: pattern formats step texel coordinates along the chain.
    float a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    if (pattern) {
        const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
        // Mirroring walks the same texels backwards. With x = 64 and w = 32 the plain pair is 64
        // and 96, the mirrored one 95 and 63.
        a0 = (code & 1) ? x + w - 1.0f : x;
        a1 = (code & 1) ? x - 1.0f : x + w;
        b0 = (code & 2) ? y + h - 1.0f : y;
        b1 = (code & 2) ? y - 1.0f : y + h;
    }
    // The step of V from point to point. With y = 0, h = 64 and m = 5 it is 16, giving 0, 16, 32,
    // 48, 64. The division relies on m being at least 2.
    const float d = (b1 - b0) / float(m - 1);
    const float e = (a0 + 1.0f - a1) / float(m - 1);
    float along = b0, across = 0.0f;
    // Shifts the range so that U from 0 to 255 fits in a signed 16-bit field: 0 packs to -32767, 1
    // to -32511 and 255 to 32513.
    auto scrollValue = [](float c) { return int16_t(truncInt(256.0f * c) - 32767); };
    for (uint32_t i = 0; i < m; ++i) {
        const PolylinePoint& q = points[i];
        const JxVector3 t = polyline_draw::tangentAt(points, 64, i, m);
        PolylineVertex v[2];
        for (uint32_t s = 0; s < 2; ++s) {
            v[s].x = q.x;
            v[s].y = q.y;
            v[s].z = q.z;
            v[s].colour = q.colour;
            v[s].tag = tag;
            v[s].size = int16_t(int32_t(q.size) - 32768);
            // Opposite signs tell the two edges apart, as both vertices sit on the same position.
            // The field is in sixteenths, so a width must stay below 2048 to fit.
            v[s].sideWidth = int16_t(truncInt(q.width * (s ? 16.0f : -16.0f)));
            v[s].unused = 0;
            v[s].tangent[0] = polyline_draw::packTangent(t.x);
            v[s].tangent[1] = polyline_draw::packTangent(t.y);
            v[s].tangent[2] = polyline_draw::packTangent(t.z);
            v[s].variation = variation;
        }
        if (pattern) {
            // Unrotated, the two edges take the two U limits and V advances with the chain.
            // Rotated, the edges take the V limits and U advances.
            if (!(code & 4)) {
                v[0].u = int16_t(truncInt(a0));
                v[1].u = int16_t(truncInt(a1));
                v[0].v = v[1].v = int16_t(truncInt(along));
            } else {
                v[0].u = int16_t(truncInt(a1 - 1.0f + across));
                v[1].u = int16_t(truncInt(a1 + across));
                v[0].v = int16_t(truncInt(b0));
                v[1].v = int16_t(truncInt(b1));
            }
            along += d;
            across += e;
        } else {
            float v0 = points[i].v, v1 = 0.0f;
            if (code & 1) std::swap(v0, v1);
            // Mirroring along the chain reads the accumulated U from the far end, so the lengths
            // between neighbouring points keep their share of texture.
            const float u = (code & 2) ? points[m - 1 - i].u : points[i].u;
            if (!(code & 4)) {
                v[0].u = v[1].u = scrollValue(u);
                v[0].v = scrollValue(v0);
                v[1].v = scrollValue(v1);
            } else {
                v[0].u = scrollValue(v1);
                v[1].u = scrollValue(v0);
                v[0].v = v[1].v = scrollValue(u);
            }
        }
        std::memcpy(out + 2 * i, v, sizeof v);
    }
    // Commits the window once all 2m vertices are in place and before the command that refers to
    // them is added.
    window.commit();
    // Bits 16 to 25 of the particle's word give way to the batch's texture handle, and the low
    // five bits become the ribbon kind. Mask 0x1D leaves bit 1 alone, but kind 2 sets that same
    // bit, so the result is 2 in any case.
    appendStripCommand(batch,
                       (p->word0 & ~((0x3FFu << 16) | 0x1Du)) |
                           ((batch->getTextureHandle() & 0x3FFu) << 16) |
                           polyline_draw::kRibbonPrimitive,
                       flags, state, priority, out, 2 * m, 2 * m + 2);
    return true;
}

void cParticleGeneratorPolyline::buildGpuStrips(cDraw* context, uint32_t alpha, void* scratch, bool faded) {
    // The cast is unchecked: mpGpuContext must be null or a polyline context when a GPU format is
    // drawn.
    auto* gpu = static_cast<sGpuParticle::PolylineContext*>(static_cast<sGpuParticle::Context*>(mpGpuContext));
    if (!gpu || !scratch || !context || !mpParticleBlock) return;
    Fade fade;
    if (faded) {
        // The record is read whatever the copy reports.
        fetchDrawParam(&fade.record, nullptr);
        copyEyePosition(&fade.eye, context);
        fade.perParticle = (fade.record.flags & polyline_draw::kFadePerParticle) != 0;
        // A shared alpha of 0 does not return here. Each particle is skipped in the loop instead,
        // and the zero strip count ends the draw.
        if (!fade.perParticle) fade.shared = sharedAlpha(*this, fade.record, fade.eye, alpha);
    }
    const uint32_t lod = getLODLevel(context) & 3;
    const bool cut = (mParticleFlags & kParamCutAtBreak) != 0;
    auto* points = static_cast<PolylineGpuPoint*>(scratch);
    uint32_t strips = 0;
    bool begun = false;
    Particle* first = getActiveHead();
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        uint32_t a = alpha;
        if (faded) {
            a = fade.perParticle ? particleAlpha(*this, p, p->lerpPosition(mLerpT), fade.record, fade.eye, alpha)
                                 : fade.shared;
            if (a == 0) continue;
        }
        bool smoothed = false;
        // The GPU path reads the particle's own chain, never the point tables.
        const uint32_t m = gatherPoints(p, points, 32, Source::Own, cut, &smoothed);
        if (m < 2) continue;
        for (uint32_t i = 0; i < m; ++i) std::memset(points[i].unused, 0, sizeof points[i].unused);
        uint16_t rect[4];
        const bool filled = smoothed ? fillSmoothGpuPointAttributes(p, points, rect, a, m)
                                     : fillGpuPointAttributes(p, points, rect, a, m);
        if (!filled) continue;
        // The context is begun at the first ribbon that is really drawn, so a draw with nothing
        // visible leaves it untouched. A non-zero result abandons the draw.
        if (!begun) {
            if (gpu->begin(context) != 0) return;
            begun = true;
        }
        // A full slot refuses the ribbon; it counts all the same and the submit draws what it holds.
        gpu->pushPolylineStrip(context, points, m, rect);
        ++strips;
    }
    if (strips == 0) return;
    rTexture* texture = mpTextureSet ? mpTextureSet->getTexture(0) : nullptr;
    int32_t origin[2] = {0, 0};
    // Without a pattern entry the whole texture width counts as a single frame in one column. An
    // entry replaces all of these values.
    uint32_t frameWidth = texture ? texture->getWidth() : 0, columns = 1, frames = 1;
    const rEffectAnim* anim = getPatternResource();
    // One entry from the block describes the frame grid for the whole draw, while each ribbon's
    // own rectangle was passed with its points.
    if (const rEffectAnim::AnimEntry* entry = anim ? anim->getEntry(mpParticleBlock[kParamGpuSequence]) : nullptr) {
        origin[0] = entry->gridX;
        origin[1] = entry->gridY;
        frameWidth = entry->frameWidth;
        columns = entry->gridColumns;
        frames = entry->gridFrames;
    }
    gpu->setDrawParams(context, texture, origin, frameWidth, columns, frames);
    ParticleDrawKey key;
    setCommandSortKey(&key, mpParticleBlock[kParamPriority], effect_io::readU16(mpParticleBlock, kParamPatternFlags),
                      mDrawState);
    // Submits all the ribbons of this draw together under one sort key, after the texture and
    // frame grid have been set.
    gpu->draw(context, mScenePass, int32_t(strips), &key, getDepthPriority(context));
}
