// The trail's draw: one triangle strip per visible particle, two TrailVertex records per point.
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_trail.h"
#include "engine/effect/particle_trail_points.h"
#include "engine/effect/particle_uv.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"

namespace trail_draw {

// Lengths below this are not divided by, so a vector of no length stays near zero instead of
// turning into infinities or NaN.
constexpr float kDrawTiny = 1.1920929e-7f;
// Draw-parameter flag bit 2: the fade is computed per particle.
constexpr uint32_t kFadePerParticle = 0x4;
// Command word 1 bit the trail never carries into its commands.
constexpr uint32_t kDropWord1 = 0x400000;
// The primitive kind of trail strips.
constexpr uint32_t kTrailPrimitive = 2;

JxVector3 lerp3(const JxVector3& a, const JxVector3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

float distance3(const TrailPoint& a, const TrailPoint& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Touches the position alone. Colour, width, size, u and v keep whatever the scratch held until
// the fill methods set them, so a draw has to run the fills on the points it builds.
void setPoint(TrailPoint& p, const JxVector3& v) {
    p.x = v.x;
    p.y = v.y;
    p.z = v.z;
}

// Alpha comes in as a signed 64-bit number so that callers can pass the raw result of a fade: -3
// is stored as 0 and 300 as 255. The low 24 bits of the colour pass through unchanged.
uint32_t withAlpha(uint32_t colour, int64_t alpha) {
    const int64_t a = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    return (colour & 0x00FFFFFFu) | uint32_t(a) << 24;
}

// Per channel older + ((newer - older) x t >> 8).
uint32_t lerpColour(uint32_t older, uint32_t newer, uint32_t t) {
    uint32_t out = 0;
    for (uint32_t k = 0; k < 32; k += 8) {
        // The channels are signed here so that a falling channel works: 200 to 100 at t = 128
        // gives (-100 x 128) >> 8 = -50, hence 150.
        const int32_t a = int32_t((older >> k) & 0xFF), b = int32_t((newer >> k) & 0xFF);
        out |= uint32_t((a + (((b - a) * int32_t(t)) >> 8)) & 0xFF) << k;
    }
    return out;
}

// A float into a 16-bit field, truncated toward zero and held within the field.
int16_t toShort(float v) {
    // The negated test also catches NaN, which becomes 0. Both range checks have to come before
    // the cast, because converting a float outside the integer's range is undefined.
    if (!(v > -32768.0f)) return v != v ? 0 : -32768;
    if (v > 32767.0f) return 32767;
    return int16_t(int32_t(v));
}

// trunc(256 u) - 32767, held within the field.
int16_t encodeUv(float value) {
    // 0 encodes as -32767, 1 as -32511 and 255 as 32513. The field is full just below 256, which
    // is why splitPointUVs keeps u from growing along a long trail.
    const float scaled = std::trunc(256.0f * value);
    return toShort(scaled - 32767.0f);
}

uint8_t encodeTangent(float c) {
    // A component that is no number (a point of the trail at infinity) encodes as 0.
    if (c != c) c = 0.0f;
    // Maps -1..1 to 0..255: -1 gives 0, 0 gives 127 (127.5 truncated) and 1 gives 255.
    const float v = (c + 1.0f) * 127.5f;
    return v <= 0.0f ? 0 : (v >= 255.0f ? 255 : uint8_t(int32_t(v)));
}

}  // namespace trail_draw

using namespace trail_draw;

// ---- point sources -------------------------------------------------------------------------

uint32_t cParticleGeneratorTrail::lerpHistory(const TrailParticle* p, TrailPoint* out) const {
    // The stored points are offsets from the particle's position at their own step. Each slot is
    // therefore moved by its own origin first, and only the two resulting positions are blended by
    // mLerpT.
    const uint32_t k = p->pointCount();
    const JxVector3* older = relativePoints(p, p->previousSlot());
    const JxVector3* newer = relativePoints(p, p->currentSlot());
    const JxVector3& po = p->previous();
    const JxVector3& pn = p->current();
    for (uint32_t i = 0; i < k; ++i) {
        const JxVector3 a{older[i].x + po.x, older[i].y + po.y, older[i].z + po.z, 0.0f};
        const JxVector3 b{newer[i].x + pn.x, newer[i].y + pn.y, newer[i].z + pn.z, 0.0f};
        setPoint(out[i], lerp3(a, b, mLerpT));
    }
    return k;
}

// The same blend as lerpHistory, written as packed vectors because the cubic subdivision and
// findPointBreak16 read their input in that form.
uint32_t cParticleGeneratorTrail::lerpHistory16(const TrailParticle* p, JxVector3* out) const {
    const uint32_t k = p->pointCount();
    const JxVector3* older = relativePoints(p, p->previousSlot());
    const JxVector3* newer = relativePoints(p, p->currentSlot());
    const JxVector3& po = p->previous();
    const JxVector3& pn = p->current();
    for (uint32_t i = 0; i < k; ++i) {
        const JxVector3 a{older[i].x + po.x, older[i].y + po.y, older[i].z + po.z, 0.0f};
        const JxVector3 b{newer[i].x + pn.x, newer[i].y + pn.y, newer[i].z + pn.z, 0.0f};
        out[i] = lerp3(a, b, mLerpT);
    }
    return k;
}

namespace trail_draw {

// The smoothing input of a draw lies behind the largest smoothed trail's records.
JxVector3* smoothingInput(TrailPoint* out, const TrailParticle* p, uint32_t rows) {
    // A trail of n points with `rows` extra points per segment fills n + rows x (n - 1) records:
    // capacity 8 and 3 rows give 8 + 21 = 29, so the input starts at record 29. Using the capacity
    // rather than the current point count keeps the output clear of the input while the
    // subdivision reads one and writes the other.
    const uint32_t n = p->capacity();
    return reinterpret_cast<JxVector3*>(out + (n + rows * (n - 1)));
}

}  // namespace trail_draw

// Trails of fewer than four points go out as straight segments. Longer ones are first interpolated
// into the area behind the output and then subdivided from there to the front of the same scratch
// buffer.
uint32_t cParticleGeneratorTrail::buildSmoothPoints(const TrailParticle* p, TrailPoint* out, uint32_t rows) const {
    const uint32_t k = p->pointCount();
    if (k < 4) return lerpHistory(p, out);
    JxVector3* in = smoothingInput(out, p, rows);
    lerpHistory16(p, in);
    return subdivideCubic64(out, in, k, rows);
}

// Takes points, not segments, hence the n - 1 passed on. Returns how many leading points to keep,
// or 0 if no segment is long enough to draw.
uint32_t cParticleGeneratorTrail::cutStandstill(TrailPoint* points, uint32_t n) const {
    if (n < 2) return 0;
    uint32_t run[2];
    if (!findPointBreak(points, n - 1, run)) return 0;
    // run[1] is the first short segment after the long run, and its start point is the last one
    // kept. With segment 0 short, 1 and 2 long and 3 short, run is {1, 3} and points 0 to 3 stay.
    // Points before the run are kept too, so index 0 remains the oldest point, as the fills
    // expect.
    return run[1] + 1;
}

// Cuts before smoothing, so the break is searched in the recorded points and not in the much
// shorter segments that subdivision makes, which could all fall under the length limit.
uint32_t cParticleGeneratorTrail::buildSmoothCutPoints(const TrailParticle* p, TrailPoint* out, uint32_t rows) const {
    const uint32_t k = p->pointCount();
    if (k < 4) return cutStandstill(out, lerpHistory(p, out));
    JxVector3* in = smoothingInput(out, p, rows);
    lerpHistory16(p, in);
    uint32_t run[2];
    if (!findPointBreak16(in, k - 1, run)) return 0;
    const uint32_t kept = run[1] + 1;
    // The cut can leave fewer than four points even when the trail had more. These are copied to
    // the output unsmoothed, since the interpolated points so far exist only in the input area.
    if (kept >= 4) return subdivideCubic64(out, in, kept, rows);
    for (uint32_t i = 0; i < kept; ++i) setPoint(out[i], in[i]);
    return kept;
}

// ---- fills ---------------------------------------------------------------------------------

void cParticleGeneratorTrail::fillPointColors(const TrailParticle* p, TrailPoint* points, uint32_t n, uint32_t c,
                                              uint16_t rangeStart, uint16_t span, uint32_t rows) const {
    // Without the envelope flag this flat colour stays, apart from the softened ends below.
    for (uint32_t i = 0; i < n; ++i) points[i].colour = c;
    if (p->trailWord & kTrailEnvelope) {
        int64_t a = c >> 24;
        int64_t start = rangeStart;
        // Steps since the last recorded point. Once recording has stopped they either age the
        // whole trail, so that it passes through the envelope, or drive one common fade.
        const int64_t since = int64_t(p->age) - int64_t(p->recordedAge());
        if (!(p->trailWord & kTrailRecording)) {
            if (!(p->trailWord & kTrailUniformFade)) {
                start += since;
            } else {
                // The whole trail falls over the hold and fade-out spans; without them it keeps
                // its alpha.
                const int64_t spans = int64_t(p->fadeOutEnd) - int64_t(p->fadeInEnd);
                // With a = 200, since = 15 and a span of 60 the alpha is 200 - 50 = 150. Past the
                // end of the span the result turns negative and is held at 0.
                if (spans != 0) a = a - a * since / spans;
                if (a < 0) a = 0;
            }
        }
        for (uint32_t i = 0; i < n; ++i) points[i].colour = withAlpha(c, a);
        // Age in steps between two neighbouring drawn points: the recording step divided among the
        // segment's subdivisions.
        const float q = float(p->step()) / float(rows + 1);
        // Age of point 0, the oldest. Ages fall from f to start along the array, so the bands
        // below are filled from the oldest down: gone, fading out, held, fading in. m is the next
        // point to colour and l the age reached so far.
        const int64_t f = start + span;
        const int64_t e1 = p->fadeInEnd, e2 = p->holdEnd, e3 = p->fadeOutEnd;
        int64_t m = 0, l = f;
        const int64_t total = n;
        if (e3 < f) {
            // The band gets its share of the points by age. With start 0, span 40, 41 points and
            // fade ends at 10, 20 and 30, the four bands get 10, 10, 10 and 11 points. The first
            // comparison also catches a span of 0 before the division.
            const int64_t k = span <= f - e3 ? total : (f - e3) * total / span;
            for (int64_t j = 0; j < k && m < total; ++j) points[m++].colour = withAlpha(c, 0);
            l = e3;
        }
        if (e2 < l && start < l) {
            const int64_t k = l - start <= l - e2 ? total - m : (l - e2) * (total - m) / (l - start);
            // Cannot be 0 here: l is at most e3, and the branch requires e2 to be below l.
            const float d3 = float(e3 - e2);
            // Fraction of the alpha at the band's oldest point; it then rises by q / d3 per point.
            // For ages 30 to 20 with q = 1 the fractions are 0, 0.1, up to 0.9.
            const float from = 1.0f - float(l - e2) / d3;
            for (int64_t j = 0; j < k && m < total; ++j)
                points[m++].colour = withAlpha(c, int64_t(float(a) * (from + float(j) * q / d3)));
            l = e2;
        }
        if (e1 < l && start < l) {
            // Same split as above, over the points and ages still left. When start has already
            // reached e1, all remaining points belong to this band.
            const int64_t k = l - start <= l - e1 ? total - m : (l - e1) * (total - m) / (l - start);
            for (int64_t j = 0; j < k && m < total; ++j) points[m++].colour = withAlpha(c, a);
            l = e1;
        }
        if (m < total && start < l) {
            // The fade-in runs the other way: alpha drops toward the youngest point, which has the
            // lowest age. The divisor is at least one point step, so a very short fade-in does not
            // blow the slope up.
            const float v = 1.0f / std::fmax(float(e1), q);
            for (int64_t j = 0; m < total; ++j)
                points[m++].colour = withAlpha(c, int64_t(float(a) * (float(l - start) * v - float(j) * q * v)));
        }
    }
    // Both ends fade out over their last segment.
    if (n >= 2) {
        // An end that is already transparent leaves its neighbour alone. In a trail of three
        // points the middle one is halved twice, from 200 to 100 to 50.
        if ((points[n - 1].colour >> 24) > 0) {
            points[n - 2].colour = withAlpha(points[n - 2].colour, (points[n - 2].colour >> 24) >> 1);
            points[n - 1].colour = withAlpha(points[n - 1].colour, 0);
        }
        if ((points[0].colour >> 24) > 0) {
            points[1].colour = withAlpha(points[1].colour, (points[1].colour >> 24) >> 1);
            points[0].colour = withAlpha(points[0].colour, 0);
        }
    }
}

void cParticleGeneratorTrail::fillPointWidths(const TrailParticle* p, TrailPoint* points, uint32_t n,
                                              uint16_t rangeStart, uint16_t span, uint32_t rows) const {
    const float w0 = p->width[p->previousSlot()], w1 = p->width[p->currentSlot()];
    const float w = w0 + (w1 - w0) * mLerpT;
    for (uint32_t i = 0; i < n; ++i) points[i].width = w;
    if (!(p->trailWord & kTrailEnvelope)) return;
    int64_t start = rangeStart;
    // While recording, or with the pattern frozen, the ages stay at the recorded range. Otherwise
    // the trail goes on ageing and the taper moves along it toward the young end.
    if (!(p->trailWord & (kTrailRecording | kTrailPatternFrozen)))
        start += int64_t(p->age) - int64_t(p->recordedAge());
    const float g = p->taperRate * mScale;
    const int64_t f = start + span;
    const int64_t a = p->taperAge;
    // The negated test also stops on a NaN rate. If even the oldest point is not past the taper
    // age, the plain width stands everywhere.
    if (!(g > 0.0f) || !(a < f)) return;
    const int64_t k = span <= f - a ? int64_t(n) : (f - a) * int64_t(n) / span;
    const float q = float(p->step()) / float(rows + 1);
    // Starts at the oldest point and shrinks by one point step at a time. With f = 40, taper age
    // 30 and g = 0.5 the first point is w + 5, and after ten points of q = 1 the width is back at
    // w.
    float width = w + g * float(f - a);
    for (int64_t i = 0; i < k && i < int64_t(n); ++i) {
        points[i].width = width;
        width -= q * g;
    }
}

void cParticleGeneratorTrail::fillPointUVs(const TrailParticle* p, TrailPoint* points, uint32_t n,
                                           const float rect[4]) const {
    const uint16_t size = static_cast<uint16_t>(p->lerpSize(mLerpT256));
    const float w0 = p->width[p->previousSlot()], w1 = p->width[p->currentSlot()];
    const float w = w0 + (w1 - w0) * mLerpT;
    UvOffset scroll{0.0f, 0.0f};
    if (p->uvScrollAt) {
        // uvScrollAt is a byte offset from the particle itself; 0 means the particle carries no
        // scroll record.
        const auto* record = reinterpret_cast<const UvScrollRecord*>(reinterpret_cast<const uint8_t*>(p) + p->uvScrollAt);
        scroll = lerpUvScroll(*record, p->currentSlot(), mLerpT, UvOffset{0.0f, 0.0f});
        if (scroll.u < 0.0f) scroll.u += 1.0f;
        if (scroll.v < 0.0f) scroll.v += 1.0f;
    }
    const float v = rect[3] + scroll.v;
    for (uint32_t i = 0; i < n; ++i) {
        points[i].size = size;
        points[i].v = v;
    }
    // A ribbon of no width has no length per texture repeat: u stays 0 along it.
    if (w == 0.0f) {
        for (uint32_t i = 0; i < n; ++i) points[i].u = 0.0f;
        return;
    }
    // Texture distance per unit of trail length. Dividing by the width ties the repeat length to
    // it: a rectangle one unit wide, repeat 1 and width 2 give 0.5, so the texture repeats every 2
    // units.
    const float du = (rect[2] - rect[0]) * p->repeat / w;
    float u = rect[0] + scroll.u;
    if (p->cutLength > 0.0f && n > 0) {
        // The texture stays fixed to the world while the tail is cut.
        const JxVector3& r0 = relativePoints(p, p->currentSlot())[0];
        const JxVector3& at = p->current();
        // points[0] is interpolated and lags behind the oldest point of the current step.
        // Subtracting that gap from the cut length lets u follow the drawn tail instead of jumping
        // once per step.
        const float dx = r0.x + at.x - points[0].x, dy = r0.y + at.y - points[0].y, dz = r0.z + at.z - points[0].z;
        u += (p->cutLength - std::sqrt(dx * dx + dy * dy + dz * dz)) * du;
    }
    if (n == 0) return;
    // Dropping the whole repeats leaves the picture unchanged and starts the trail low in the
    // range that encodeUv can hold.
    points[0].u = u - std::trunc(u);
    // Builds on the previous point's u and the distance to it, so positions must be final before
    // this method runs.
    for (uint32_t i = 1; i < n; ++i) points[i].u = points[i - 1].u + distance3(points[i - 1], points[i]) * du;
}

uint32_t cParticleGeneratorTrail::splitPointUVs(TrailPoint* points, uint32_t n, uint32_t spare) const {
    // u accumulates along the trail, so the last point tells whether the limit is passed. The
    // array needs room for n + spare records, since points may be inserted.
    if (n == 0 || points[n - 1].u <= 255.0f) return n;
    const uint32_t entry = n;
    // o is what has been taken off u so far, and b is the highest original u that still fits with
    // that offset.
    float o = 0.0f, b = 255.0f;
    for (uint32_t i = 0; i < n; ++i) {
        if (points[i].u > b && i > 0) {
            // points[i - 1] has already been reduced by o, so o is added back to compare two
            // original values.
            float e = points[i].u - (points[i - 1].u + o);
            if (!(e <= 255.0f * 65536.0f)) {
                // A segment beyond any count of repeats (or of no number): u holds from here.
                for (uint32_t j = i; j < n; ++j) points[j].u = 255.0f;
                return n;
            }
            if (e > 255.0f) {
                // Whole repeats of 255 go into the offset at once.
                const float k = std::ceil(e / 255.0f) - 1.0f;
                e -= 255.0f * k;
                o += 255.0f * k;
                b = o + 255.0f;
            } else if (n < entry + spare) {
                // A copy of the previous point takes the seam on a segment of no length.
                std::memmove(points + i + 1, points + i, sizeof(TrailPoint) * (n - i));
                // The copy carries colour, width, size and v along, so the seam is invisible. With
                // u going from 254.5 to 256.25, the copy gets 0.5, o becomes 254 and the next
                // point 2.25: the step of 1.75 is kept.
                points[i] = points[i - 1];
                const float f = points[i - 1].u - std::trunc(points[i - 1].u);
                points[i].u = f;
                o += points[i - 1].u - f;
                ++n;
                // Steps onto the original point, which the move pushed up by one, so that the
                // subtraction below applies to it and not to the copy.
                ++i;
                b = o + 255.0f;
            } else {
                // No spare record is left: the rest of the trail is pinned to 255, so its texture
                // stops advancing.
                for (uint32_t j = i; j < n; ++j) points[j].u = 255.0f;
                return n;
            }
        }
        points[i].u -= o;
    }
    return n;
}

// Turns n points into 2n vertices at `out`. The two vertices of a point share position, colour and
// tangent; they differ in their texture coordinates and in the sign of halfWidth.
void cParticleGeneratorTrail::writeVertices(const TrailParticle* p, const TrailPoint* points, uint32_t n, float vNear,
                                            TrailVertex* out) const {
    const int16_t tag = mpParticleBlock ? int16_t(effect_io::readU32(mpParticleBlock, trail_block::kBlockTag)) : 0;
    const uint8_t variation = uint8_t(p->flags >> 16);
    const uint32_t key = p->word0;
    for (uint32_t i = 0; i < n; ++i) {
        const TrailPoint& pt = points[i];
        // u runs along the trail, so this bit reads it from the opposite end. The next one
        // exchanges v between the two edges.
        const float u = (key & ParticleDrawKey::kMirrorV) ? points[n - 1 - i].u : pt.u;
        float e0[2] = {u, pt.v}, e1[2] = {u, vNear};  // (u, v) of vertices 0 and 1
        if (key & ParticleDrawKey::kMirrorU) std::swap(e0[1], e1[1]);
        // Works on the coordinates after mirroring: both edges now carry u in the second component
        // and their own v in the first, with the edges exchanged.
        if (key & ParticleDrawKey::kSwapUV) {
            const float v0 = e0[1], v1 = e1[1];
            e0[0] = v1;
            e0[1] = u;
            e1[0] = v0;
            e1[1] = u;
        }
        float t[3] = {0.0f, 0.0f, 0.0f};
        if (n >= 2) {
            // Direction along the trail: from neighbour to neighbour inside it, and from the end
            // point to its one neighbour at the ends. A single point keeps a zero tangent, which
            // encodes as 127.
            const TrailPoint& a = i == 0 ? points[0] : points[i - 1];
            const TrailPoint& c = i + 1 < n ? points[i + 1] : points[n - 1];
            if (i == 0 || i + 1 == n) {
                t[0] = c.x - a.x;
                t[1] = c.y - a.y;
                t[2] = c.z - a.z;
            } else {
                t[0] = (c.x - pt.x) + (pt.x - a.x);
                t[1] = (c.y - pt.y) + (pt.y - a.y);
                t[2] = (c.z - pt.z) + (pt.z - a.z);
            }
            const float l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            if (l >= kDrawTiny)
                for (float& c3 : t) c3 /= l;
        }
        for (uint32_t k = 0; k < 2; ++k) {
            TrailVertex& v = out[2 * i + k];
            v.x = pt.x;
            v.y = pt.y;
            v.z = pt.z;
            v.colour = pt.colour;
            v.u = encodeUv(k == 0 ? e0[0] : e1[0]);
            v.v = encodeUv(k == 0 ? e0[1] : e1[1]);
            v.tag = tag;
            // Shifts the unsigned 16-bit size into the signed field: 0 becomes -32768 and 65535
            // becomes 32767.
            v.size = int16_t(int32_t(pt.size) - 32768);
            // toShort holds the value, so widths from 2048 upward all store the end of the field.
            v.halfWidth = toShort(pt.width * (k == 0 ? -16.0f : 16.0f));
            v.unused = 0;
            for (uint32_t c3 = 0; c3 < 3; ++c3) v.tangent[c3] = encodeTangent(t[c3]);
            v.variation = variation;
        }
    }
}

// ---- the draw-parameter fade ---------------------------------------------------------------

bool cParticleGeneratorTrail::initDrawParamFade(DrawParamFade* fade, const cDraw* context, uint32_t alpha) const {
    // Clearing first matters when there is no record: the zeroed flags then select the single
    // shared fade below.
    std::memset(fade, 0, sizeof(*fade));
    copyEyePosition(&fade->eye, context);
    JxVector3 direction;
    getEmitDirection(&direction, mLerpT);
    const uint32_t at = mpParticleBlock ? effect_io::readU16(mpParticleBlock, trail_block::kDrawParam) : 0;
    // Without a record nothing fades: every level is the full one.
    if (at && !fetchDrawParam(&fade->record, nullptr)) return false;
    // The shared alpha may stay 0 here, because getParticleAlpha computes it anew for each
    // particle in this mode.
    if (fade->record.flags & kFadePerParticle) return true;
    // Row 3 of the joint matrix is its position. Without a joint the distance is measured from the
    // origin.
    const float* joint = mpJoint ? mpJoint->mMatrix.m[3] : nullptr;
    JxVector3 d{fade->eye.x - (joint ? joint[0] : 0.0f), fade->eye.y - (joint ? joint[1] : 0.0f),
                fade->eye.z - (joint ? joint[2] : 0.0f), 0.0f};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance >= kDrawTiny) d = {d.x / distance, d.y / distance, d.z / distance, 0.0f};
    fade->alpha = scaleAlphaByFade(fade->record, distance, d, direction, alpha);
    return true;
}

uint32_t cParticleGeneratorTrail::getParticleAlpha(DrawParamFade* fade, const TrailParticle* p, uint32_t alpha) const {
    // Stored even when the alpha is shared, since drawTrails copies this position into the
    // particle's occlusion record afterwards.
    fade->position = p->lerpPosition(mLerpT);
    fade->position.w = 0.0f;
    if (!(fade->record.flags & kFadePerParticle)) return fade->alpha;
    JxVector3 d{fade->eye.x - fade->position.x, fade->eye.y - fade->position.y, fade->eye.z - fade->position.z, 0.0f};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (distance >= kDrawTiny) d = {d.x / distance, d.y / distance, d.z / distance, 0.0f};
    JxVector3 direction;
    if (const EmitDirection* e = getParticleEmitDirection(p)) {
        direction = lerp3(e->world[p->previousSlot()], e->world[p->currentSlot()], mLerpT);
    } else {
        // A generator without per-particle direction records fades by its own emission direction.
        getEmitDirection(&direction, mLerpT);
    }
    // Scales the draw's own alpha, not the result of the previous particle, so fades do not build
    // up over the loop.
    fade->alpha = scaleAlphaByFade(fade->record, distance, d, direction, alpha);
    return fade->alpha;
}

// ---- the builders --------------------------------------------------------------------------

void cParticleGeneratorTrail::drawLerp13(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 0, false); }
// The number passed on has bit 0 for smoothing and bit 1 for cutting; the last argument switches
// the draw-parameter fade on.
void cParticleGeneratorTrail::drawSmooth13(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 1, false); }
void cParticleGeneratorTrail::drawCut13(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 2, false); }
void cParticleGeneratorTrail::drawSmoothCut13(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 3, false); }
void cParticleGeneratorTrail::drawLerp37(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 0, true); }
void cParticleGeneratorTrail::drawSmooth37(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 1, true); }
void cParticleGeneratorTrail::drawCut37(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 2, true); }
void cParticleGeneratorTrail::drawSmoothCut37(cDraw* c, uint32_t a, void* s) { drawTrails(c, a, s, 3, true); }

cParticleGeneratorTrail::Builder cParticleGeneratorTrail::builderFor(uint8_t format, uint32_t variant) {
    using T = cParticleGeneratorTrail;
    // The order must match that variant number, as the tables are indexed with it. Another vertex
    // format yields no builder, and draw then does nothing.
    static constexpr Builder kPlain[4] = {&T::drawLerp13, &T::drawSmooth13, &T::drawCut13, &T::drawSmoothCut13};
    static constexpr Builder kFaded[4] = {&T::drawLerp37, &T::drawSmooth37, &T::drawCut37, &T::drawSmoothCut37};
    if (format == kFormatPlain) return kPlain[variant & 3];
    if (format == kFormatFaded) return kFaded[variant & 3];
    return nullptr;
}

void cParticleGeneratorTrail::draw(cDraw* context, uint32_t alpha, void* scratch) {
    const uint32_t variant = (rowsPerSegment() ? 1u : 0u) + ((mParticleFlags & 0x20000) ? 2u : 0u);
    if (const Builder builder = builderFor(mVertexFormat, variant)) (this->*builder)(context, alpha, scratch);
}

void cParticleGeneratorTrail::drawTrails(cDraw* context, uint32_t alpha, void* scratch, uint32_t variant,
                                         bool faded) {
    // `scratch` has to hold the points of the largest smoothed trail plus the spare ones, and for
    // the smoothing variants the vectors placed by smoothingInput.
    if (!scratch || !context) return;
    DrawParamFade fade;
    // Done before the batch is opened, so a failed fetch leaves nothing begun.
    if (faded && !initDrawParamFade(&fade, context, alpha)) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    const uint32_t lod = getLODLevel(context);
    const int32_t generatorPriority = getDrawPriority(context, batch);
    const uint32_t rows = rowsPerSegment(), spare = sparePoints();
    setDrawMaterial(batch);
    // Thins out particles by their index: level 0 draws all, level 1 those with an even index and
    // level 3 every fourth one.
    const auto visible = [lod](const Particle* q) { return (q->index & 3u & lod) == 0; };
    const TrailParticle* first = nullptr;
    for (Particle* q = mpActiveHead; q && !first; q = q->next())
        if (visible(q)) first = static_cast<const TrailParticle*>(q);
    if (!first) return;
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // One texture rectangle serves the whole batch. It comes from the first visible particle, and
    // stays the full texture if that one runs no pattern.
    if (first->flags & Particle::kPatternRunning) {
        const auto* record = reinterpret_cast<const rEffectAnim::PatternRecord*>(
            first->getPatternRecord(first->pattern, getPatternResource(), mLerpT));
        if (record) {
            rect[0] = record->u0;
            rect[1] = record->v0;
            rect[2] = record->u1;
            rect[3] = record->v1;
        }
    }
    auto* points = static_cast<TrailPoint*>(scratch);
    cPrimBuffer& window = batch->getVertexWindow();
    for (Particle* q = mpActiveHead; q; q = q->next()) {
        if (!visible(q)) continue;
        const auto* p = static_cast<const TrailParticle*>(q);
        const uint32_t a = faded ? getParticleAlpha(&fade, p, alpha) : alpha;
        if (a == 0) continue;
        uint32_t colour = lerpColour(p->colour[p->previousSlot()], p->colour[p->currentSlot()], mLerpT256);
        // Multiplies the two alphas: 200 and 128 give 25600 >> 8 = 100. Trails that end up at 0
        // are dropped before the costly point building.
        colour = withAlpha(colour, int64_t((colour >> 24) * a) >> 8);
        if ((colour >> 24) == 0) continue;
        uint32_t n = 0;
        switch (variant) {
            case 0: n = lerpHistory(p, points); break;
            case 1: n = buildSmoothPoints(p, points, rows); break;
            case 2: n = cutStandstill(points, lerpHistory(p, points)); break;
            default: n = buildSmoothCutPoints(p, points, rows); break;
        }
        if (n == 0) continue;
        uint16_t range[2];
        // Takes n as built, before splitPointUVs adds seam copies, because those cover no steps of
        // their own.
        p->getTrailSegmentRange(range, n, rows);
        fillPointColors(p, points, n, colour, range[0], range[1], rows);
        fillPointWidths(p, points, n, range[0], range[1], rows);
        fillPointUVs(p, points, n, rect);
        // Has to come last of the fills: it duplicates finished records and relies on the u values
        // just written.
        n = splitPointUVs(points, n, spare);
        if (faded) {
            // A copy per particle, so that writing its position leaves the shared record untouched
            // for the next one.
            ParticleDrawParam record = fade.record;
            record.occlusionPosition[0] = fade.position.x;
            record.occlusionPosition[1] = fade.position.y;
            record.occlusionPosition[2] = fade.position.z;
            record.attachOcclusionRecord(batch);
        }
        int32_t priority = generatorPriority;
        // 0x7FFF asks for sorting by depth of each trail, taken at its oldest point. A negative
        // priority skips the trail, and the cap keeps real priorities below the marker and within
        // 15 bits.
        if (priority == 0x7FFF) {
            const float at[3] = {points[0].x, points[0].y, points[0].z};
            priority = batch->getSortKey(at);
        }
        if (priority < 0) continue;
        if (priority > 0x7FFE) priority = 0x7FFE;
        // 64 bytes a point, for two vertices of 32 bytes. If the window has no room, only this
        // trail is left out.
        auto* vertices = reinterpret_cast<TrailVertex*>(reserveScratch(window, 64 * n));
        if (!vertices) continue;
        writeVertices(p, points, n, rect[1], vertices);
        window.commit();
        PrimTag command{};
        // Bits 0 to 4 of the particle's word give way to the primitive kind and bits 16 to 25 to
        // the texture handle; the other bits pass through.
        command.header = (p->word0 & ~(0x1Fu | 0x3FFu << 16)) | kTrailPrimitive | (batch->getTextureHandle() & 0x3FF) << 16;
        command.flags = p->word1 & ~kDropWord1;
        // Pass on top, then 15 bits of priority, then 12 bits of batch order: pass 1, priority
        // 0x10 and order 5 give 0x8010005.
        command.sortKey = ((batch->mScenePass << 15 | uint32_t(priority)) << 12) | (batch->mSortPriority & 0xFFF);
        command.buffer = batch->getNumber() + 1;
        command.state = batch->getParameterRef(command.flags);
        command.vertices = batch->getVertexRef(vertices);
        command.start = 0;
        command.vertexCount = 2 * n;
        command.indexCount = 2 * n + 2;
        batch->appendRenderCommands(&command, 1);
    }
}
