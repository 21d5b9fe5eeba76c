/*
 * Projects particles as textured decals onto the collision triangles near them, through one linked
 * adhesion unit per particle. initParticle and moveParticles leave projection requests in the
 * particle's project flags; updateAdhesion later reads them, after finding or creating the unit. A
 * requested projection collects triangles and rebuilds the unit's elements, while the other
 * particles only have the colour, UV rectangle and size of their existing elements refreshed.
 * Triangle records live in the job thread's slice of the effect system's temporary buffer, which
 * the particles of a pass reuse one after another.
 */
#include "engine/effect/particle_adhesion.h"

#include <cmath>
#include <cstring>

#include "engine/collision/system/collision_query.h"
#include "engine/core/matrix44.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/linked_units.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit_system.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using particle_math::lerpColour;
using particle_math::rotateRows;

constexpr float kMinLength = 1.1920929e-7f;

float lerpF(float a, float b, float t) { return a + (b - a) * t; }

// The vector helpers work on x, y and z only and answer w = 0, so a stray fourth lane never
// travels through the maths below.
JxVector3 add3(const JxVector3& a, const JxVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
JxVector3 sub3(const JxVector3& a, const JxVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
JxVector3 scale3(const JxVector3& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
float dot3(const JxVector3& a, const JxVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
JxVector3 cross3(const JxVector3& a, const JxVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// Unit length, or the vector unchanged when it is too short to say where it points.
JxVector3 normalised(const JxVector3& v) {
    const float length = std::sqrt(dot3(v, v));
    // Tested before the division, so a zero vector comes back as zero instead of NaN. A triangle
    // without area therefore gets a normal of almost no length, not a unit one.
    if (length < kMinLength) return {v.x, v.y, v.z, 0.0f};
    return scale3(v, 1.0f / length);
}
// v turned by the unit quaternion (x, y, z, w).
JxVector3 rotateByQuat(const JxVector4& q, const JxVector3& v) {
    const JxVector3 u = {q.x, q.y, q.z, 0.0f};
    // Equals q v q* without building a matrix: v + w t + u x t with t = 2 (u x v). For q = (0, 0,
    // 0.7071, 0.7071) and v = (1, 0, 0), t is (0, 1.4142, 0) and the result is (0, 1, 0), a
    // quarter turn about z.
    const JxVector3 t = scale3(cross3(u, v), 2.0f);
    return add3(add3(v, scale3(t, q.w)), cross3(u, t));
}
// The quaternion turning unit vector a onto unit vector n; exactly opposite vectors give a half
// turn about an axis at right angles to a.
JxVector4 turnOnto(const JxVector3& a, const JxVector3& n) {
    const float c = dot3(a, n);
    // Near c = -1 the divisor g below tends to 0, so this branch takes over from about 2.6 degrees
    // short of opposite. It turns a onto -a, which is then that close to n.
    if (c < -0.999f) {
        // Picks a world axis that is not parallel to a, so the cross product has a length to
        // divide by. For a = (0, 1, 0) the choice is X and the axis is (0, 0, -1).
        JxVector3 h = std::fabs(a.x) < 0.01f ? JxVector3{1, 0, 0, 0}
                      : std::fabs(a.y) < 0.01f ? JxVector3{0, 1, 0, 0}
                                               : JxVector3{0, 0, 1, 0};
        const JxVector3 axis = cross3(a, h);
        const float length = std::sqrt(dot3(axis, axis));
        const JxVector3 k = scale3(axis, 1.0f / length);
        // A quaternion holds the half angle, so a half turn needs the sine and cosine of a quarter
        // turn: s is 1 and co practically 0.
        const float s = float(std::sin(1.5707963705062866)), co = float(std::cos(1.5707963705062866));
        return {k.x * s, k.y * s, k.z * s, co};
    }
    // g is twice the cosine of the half angle, which gives the quaternion without trigonometric
    // calls. For a = X and n = Y, c is 0, g is 1.4142, and the result is (0, 0, 0.7071, 0.7071).
    const float g = std::sqrt(2.0f * (c + 1.0f));
    const JxVector3 x = cross3(a, n);
    return {x.x / g, x.y / g, x.z / g, g * 0.5f};
}
// Row by row, so element (r, c) lands at 4r + c; row 3, the translation, fills indices 12 to 14.
void toArray(float out[16], const JxMatrix44& m) {
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) out[4 * r + c] = m.m[r][c];
}

}  // namespace

// What one pass hands each particle's unit.
struct cParticleGeneratorAdhesion::Feed {
    // The textures and detail values are filled once per pass. A null second or third texture also
    // tells setElement to skip the settings that go with it.
    rTexture* textures[3];
    float detail[3];
    // Per particle.
    uint32_t colour;
    float uv[4];  // U0, V0, U1, V1
    float halfWidth, halfHeight;
    int32_t size;
};

cParticleGeneratorAdhesion::~cParticleGeneratorAdhesion() = default;

bool cParticleGeneratorAdhesion::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!cParticleGeneratorPolygon::init(owner, listIndex, ordinal)) return false;
    const rEffectList* list = getList();
    // The list body must hold kParamBytes from the particle block on, because the later methods
    // read the block's parameters without a bounds check of their own.
    return uint64_t(kParamBytes) <= list->getBodySize() - uint64_t(mpParticleBlock - list->getBody());
}

void cParticleGeneratorAdhesion::start() {
    cParticleGeneratorPolygon::start();
    mVertexFormat = kFormatAdhesion;
    const sEffect* effects = sEffect::getInstance();
    // Read once at the start, so a later change in the effect system does not reach a running
    // generator. It caps the triangles one particle may take.
    mDivideMax = effects ? effects->mAdhesionDivideMax : 16u;
}

bool cParticleGeneratorAdhesion::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGeneratorPolygon::initParticle(p, c)) return false;
    // A new particle asks for one projection, so its decal gets triangles on the first update. The
    // every-pass request stays set and comes from the block or, below, from a rotation that keeps
    // changing.
    uint32_t flags = kProjectNext | ((mpParticleBlock[kParamEveryPass] & 1) ? kProjectEveryPass : 0);
    const JxVector3& r = p->mRotationDelta;
    // A NaN counts as turning.
    if ((p->spawnFlags & 0x400) && !(r.x == 0.0f && r.y == 0.0f && r.z == 0.0f)) flags |= kProjectEveryPass;
    // Records are reused through the free list, so the word is cleared before the count and the
    // flags are set.
    p->bodyWords[0] = 0;
    setDecalTriangleCount(p, 0);
    setProjectFlags(p, flags);
    return (p->flags & Particle::kInUse) != 0;
}

bool cParticleGeneratorAdhesion::moveParticles() {
    if (!cParticleGenerator::moveParticles()) return false;
    // The loop has no step of its own: freeParticle answers the particle to go on with, since a
    // freed record's links no longer lead along the active list.
    for (Particle* p = getActiveHead(); p;) {
        // Counted before the move, so a particle that ends in this pass is still included.
        ++mParticleCount;
        if (!moveParticle(p)) {
            p = freeParticle(p);
            continue;
        }
        // Adds a one-time request and keeps the other project flags, so the decal is projected
        // again after a change.
        if (p->flags & kFlagChanged) setProjectFlags(p, projectFlags(p) | kProjectNext);
        p = p->next();
    }
    if (mKindWord & kKindColourHook)
        for (Particle* p = getActiveHead(); p; p = p->next()) runColourHook(p, false);
    if (getActiveHead()) updateParticleEmitDirections();
    return true;
}

// Answers the particle's unit, making a new one when the link is empty or its unit has died. Null
// means no unit could be had, and updateAdhesion then frees the particle.
uLinkedAdhesion* cParticleGeneratorAdhesion::getAdhesionUnit(Particle* p) {
    if (p->hasLiveLinkedUnit()) return static_cast<uLinkedAdhesion*>(p->linkedUnit);
    sEffect* effects = sEffect::getInstance();
    const bool counted = (mEmitFlags & kCountedUnits) != 0;
    // Only counted units ask for room among the adhesion units; without an effect system a counted
    // unit is refused.
    if (counted && (!effects || !effects->canAddAdhesion())) return nullptr;
    cUnit* unit = createLinkedUnit(LinkedUnitKind::Adhesion, mpOwner, counted);
    if (!unit) return nullptr;
    sUnit* units = sUnit::getInstance();
    const bool late = mpOwner && (mpOwner->getControl() & uBaseEffect::kEventMode);
    const uint32_t line = effects ? (late ? effects->getSynchroAdhesionEventLine() : effects->getSynchroAdhesionLine())
                                  : (late ? 31u : 30u);
    // Until the unit system accepts the unit nothing else owns it, so it is deleted here on
    // failure. The particle is linked only afterwards and never points at a deleted unit.
    if (!units || !units->addUnitLike(line, unit, mpOwner)) {
        delete unit;
        return nullptr;
    }
    auto* u = static_cast<uLinkedAdhesion*>(unit);
    u->mLightGroup = mDrawFlags;
    p->linkedUnit = unit;
    return u;
}

// Runs after the moves, since it blends the previous and current slots at the draw factor. It
// gathers one Feed per particle and hands it either to project or to the unit's existing elements.
void cParticleGeneratorAdhesion::updateAdhesion() {
    sEffect* effects = sEffect::getInstance();
    const sMain* main = sMain::getInstance();
    const int32_t job = main ? main->getJobThreadIndex() : 0;
    // A thread without a job index has no slice of the temporary buffer: nothing is fed, and the
    // decals keep what they have.
    if (job < 0 || job >= int32_t(sEffect::kJobThreadSlices)) return;
    auto* buffer = static_cast<uint8_t*>(effects ? effects->getTempBufferSlice(uint32_t(job)) : nullptr);
    const uint32_t capacity = buffer ? effects->mTempBuffSize / kTriangleBytes : 0;
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;
    Feed feed{};
    // In this mode only the first texture is fed, which also turns off the tangent and detail
    // settings in setElement.
    const bool oneTexture = mpOwner && (mpOwner->getControl() & uBaseEffect::kTextureOmitMode);
    if (mpTextureSet) {
        feed.textures[0] = mpTextureSet->textures[0];
        feed.textures[1] = oneTexture ? nullptr : mpTextureSet->textures[1];
        feed.textures[2] = oneTexture ? nullptr : mpTextureSet->textures[2];
        for (uint32_t i = 0; i < 3; ++i) feed.detail[i] = mpTextureSet->texture2Param[i];
    }
    const uint8_t* b = mpParticleBlock;
    const uint16_t material = readU16(b, kParamMaterial);
    const rEffectAnim* anim = getPatternResource();
    for (Particle* p = getActiveHead(); p;) {
        uLinkedAdhesion* u = getAdhesionUnit(p);
        if (!u) {
            p = freeParticle(p);
            continue;
        }
        // The value is a byte offset from the particle block, with 0 for no colour block. The flag
        // is written either way, because the unit outlives the pass and would otherwise keep its
        // old state.
        if (material) {
            const uint8_t* m = b + material;
            u->mColorBlock = {readU32(m, 0x04), readF32(m, 0x08), readF32(m, 0x0C), readF32(m, 0x10), readF32(m, 0x14),
                              readF32(m, 0x18)};
            u->mColorBlockEnable = true;
        } else {
            u->mColorBlockEnable = false;
        }
        const Body* body = bodyOf(p);
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        // UV rectangle: the pattern frame, the UV scroll, or the whole texture.
        float ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
        const auto* cell = anim ? reinterpret_cast<const rEffectAnim::PatternRecord*>(
                                      p->getPatternRecord(body->pattern.mPattern, anim, t))
                                : nullptr;
        if (cell) {
            ua = cell->u0;
            va = cell->v0;
            ub = cell->u1;
            vb = cell->v1;
        } else if (body->pattern.mUvScrollPos) {
            // The scroll record lies inside the particle's own record at a byte offset; copying it
            // out avoids any demand on its alignment.
            UvScrollRecord record;
            std::memcpy(&record, reinterpret_cast<const uint8_t*>(p) + body->pattern.mUvScrollPos, sizeof record);
            const UvOffset o = lerpUvScroll(record, now, t, {0.0f, 0.0f});
            ua = o.u;
            va = o.v;
            // The scrolled rectangle stays one whole texture wide: an offset of 0.25 gives 0.25 to
            // 1.25.
            ub = ua + 1.0f;
            vb = va + 1.0f;
        }
        // Mirroring swaps the ends of the rectangle, so it works alike for a pattern frame, a
        // scroll and the whole texture. U from 0.25 to 0.5 becomes 0.5 to 0.25.
        if (body->patternFlags & 0x100) std::swap(ua, ub);
        if (body->patternFlags & 0x200) std::swap(va, vb);
        feed.uv[0] = ua;
        feed.uv[1] = va;
        feed.uv[2] = ub;
        feed.uv[3] = vb;
        // Colour and size blend with the integer factor t256, width and height with the float t of
        // the same moment.
        feed.colour = lerpColour(body->colour[before], body->colour[now], t256);
        feed.halfWidth = lerpF(body->width[before], body->width[now], t);
        feed.halfHeight = lerpF(body->height[before], body->height[now], t);
        feed.size = p->lerpSize(t256);
        if (projectFlags(p)) {
            project(p, u, feed, buffer, capacity);
        } else {
            // Without a request the matrices and triangles stay as last projected, so the decal
            // keeps its place while it fades, scrolls or changes its size word. There may be one
            // element per triangle, hence the loop.
            for (uint32_t i = 0; i < u->getElementCount(); ++i) {
                u->setColor(int32_t(i), &feed.colour);
                u->setUVRect(int32_t(i), &feed.uv[0], &feed.uv[2]);
                u->setParamWord(int32_t(i), uint16_t(feed.size));
            }
        }
        u->setDrawMasks(mpOwner);
        if (mpOwner) u->setViewAlphas(mpOwner->mViewAlpha);
        const uint32_t group = mpOwner ? mpOwner->getStateNibble(4) : 8;
        // Group 8 stands for no culling and is also used without an owner. The range test guards
        // the index into mCullDist.
        if (group == 8 || !effects || group >= sEffect::kCullTypes || !mpJoint) {
            u->setCulling(false, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f});
        } else {
            // The position is the joint's, not the particle's, so the decals of one generator are
            // measured from the same point.
            u->setCulling(true, effects->mCullDist[group].distSq, mpJoint->getPosition());
        }
        BoundShape shape{};
        u->setBoundShape(fillBoundShape(&shape) ? &shape : nullptr);
        p = p->next();
    }
}

// Collects the triangles in a box in front of the particle and rebuilds the unit's elements from
// them. Mode 0 uses one projector along the particle's axis for all triangles; other modes give
// each triangle a projector that looks straight at it, centred on the place matching the point
// where the axis hits.
void cParticleGeneratorAdhesion::project(Particle* p, uLinkedAdhesion* u, const Feed& feed, uint8_t* buffer,
                                         uint32_t capacity) {
    const uint8_t* b = mpParticleBlock;
    // The one-time request is used up before anything can fail, so a pass that finds no triangle
    // is not repeated unless the particle changes or projects every pass.
    setProjectFlags(p, projectFlags(p) & ~kProjectNext);
    const uint8_t mode = b[kParamMode];
    const float n = readF32(b, kParamNear);
    const float f = n + readF32(b, kParamDepth);
    const float t = mLerpT;
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    JxVector3 rotation, direction;
    p->lerpRotation(&rotation, t);
    p->lerpDirection(&direction, t);
    JxMatrix44 m;
    buildParticleMatrix(m, p->flags & 0xFFFF, rotation, direction, 1.0f);
    const uint32_t axisIndex = (mModeWord >> 20) & 0xF;
    JxVector4 axis4;
    getAxisVector(axis4, axisIndex);
    const JxVector3 a = normalised(rotateRows(m, {axis4.x, axis4.y, axis4.z, 0.0f}));
    // The projection runs against the particle's axis: n and f are distances from the particle
    // along d.
    const JxVector3 d = scale3(a, -1.0f);
    const JxVector3 reference = axisIndex <= 3 ? JxVector3{0, 0, 1, 0} : axisIndex <= 6 ? JxVector3{0, 1, 0, 0}
                                                                                       : JxVector3{0, 0, 0, 0};
    const JxVector3 r = normalised(rotateRows(m, reference));
    const JxVector3 at = p->lerpPosition(t);
    const float s = lerpF(p->mScale[before], p->mScale[now], t);
    // Only the collecting box shrinks in the other modes; the projection below keeps the full s.
    // With s = 2 and a half width of 10, the box reaches 14.14 instead of 20.
    const float sBox = mode ? s * 0.70710677f : s;
    sCollision::Box box;
    for (uint32_t i = 0; i < 3; ++i) box.axes[i] = {m.m[i][0], m.m[i][1], m.m[i][2], 0.0f};
    // The box covers n to f along d. With n = 10 and f = 50 its centre lies 30 out and its half
    // depth is 20. The depth belongs to row 1, so width and height go to rows 0 and 2.
    box.centre = add3(at, scale3(d, (n + f) * 0.5f));
    box.half = {sBox * feed.halfWidth, (f - n) * 0.5f, sBox * feed.halfHeight, 0.0f};
    const sEffect* effects = sEffect::getInstance();
    sCollision::TriangleFilter filter(sCollision::Param(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1));
    if (effects) {
        filter.mTypeMask = effects->getAdhesionGroupMask();
        filter.mAttributeMask = effects->getAdhesionAttrMask();
    }
    filter.useDirection = true;
    filter.direction = d;
    filter.dotLimit = mode == 0 ? 1.0f : 0.0f;
    auto* records = reinterpret_cast<sCollision::Triangle*>(buffer);
    const uint32_t count = buffer && capacity ? sCollision::collectTriangles(box, records, capacity, filter) : 0;
    uint32_t k = count < mDivideMax ? count : mDivideMax;
    // Returns before the reset, so a decal that finds no triangle keeps its previous ones.
    if (!buffer || capacity == 0 || k == 0) return;
    const uint32_t elements = mode == 0 ? 1 : k;
    // Buffers that are already large enough are reused. Four faces are reserved per triangle: k =
    // 5 needs 20 faces, with one element in mode 0 and five otherwise. A failed allocation sets k
    // to 0, and unlike an empty search it goes on to reset the unit.
    if (!(u->getElementCount() >= elements && u->getFaceCount() >= 4 * k) && !u->allocBuffers(elements, 4 * k)) k = 0;
    setDecalTriangleCount(p, k);
    u->reset();
    if (k == 0) return;
    JxMatrix44 projection;
    setOrthoRH(projection, 2.0f * s * feed.halfWidth, 2.0f * s * feed.halfHeight, 1.0f, f);
    float w[16];
    if (mode == 0) {
        const JxVector3 target = add3(at, scale3(d, f));
        JxMatrix44 view;
        setLookAtRH(view, at, target, r);
        // Row vectors are multiplied from the left, so the view comes first and the projection
        // second.
        toArray(w, multiply(view, projection));
        const int32_t j = u->allocElement();
        const JxVector3 look = normalised(sub3(target, at));
        const float lookDir[3] = {look.x, look.y, look.z};
        u->setProjection(j, w, lookDir);
        setElement(u, j, p, feed);
        for (uint32_t i = 0; i < k; ++i) {
            const JxVector3* c = records[i].corners;
            const JxVector3 normal = normalised(cross3(sub3(c[1], c[0]), sub3(c[2], c[0])));
            const float nf[3] = {normal.x, normal.y, normal.z};
            u->addTriangle(j, w, &c[0].x, nf, 0.0f);
        }
        return;
    }
    // One projector a triangle, starting with the one the particle's axis meets.
    const JxVector3 from = add3(at, scale3(d, n)), to = add3(at, scale3(d, f));
    const JxVector3 span = sub3(to, from);
    // This compares a squared length, so the segment must be at least about 0.000345 long to have
    // a usable direction.
    if (dot3(span, span) < kMinLength) return;
    sCollision::TriangleInfo hit;
    const sCollision::Param param = effects ? effects->mAdhesionParam : sCollision::Param();
    // A miss returns after the reset, with no element allocated in this pass.
    if (!sCollision::checkSegmentHit({from, to}, 0, &hit, param)) return;
    // The order list lies directly behind the k triangle records in the same buffer slice, so it
    // must not be written before k is final.
    auto* order = reinterpret_cast<uint32_t*>(buffer + size_t{k} * sizeof(sCollision::Triangle));
    // The value k means that the hit triangle is not among the records, and the collected order is
    // then kept.
    uint32_t first = k;
    if (hit.skip == 0) {
        JxVector3 ha, hb, hc;
        hit.getTriangleVertices(&ha, &hb, &hc);
        for (uint32_t i = 0; i < k && first == k; ++i) {
            const JxVector3* c = records[i].corners;
            // The corners are compared exactly and in order, without a tolerance, so only the same
            // stored triangle matches.
            if (c[0].x == ha.x && c[0].y == ha.y && c[0].z == ha.z && c[1].x == hb.x && c[1].y == hb.y &&
                c[1].z == hb.z && c[2].x == hc.x && c[2].y == hc.y && c[2].z == hc.z)
                first = i;
        }
    }
    uint32_t placed = 0;
    // The hit triangle moves to the front and the others keep their order: with k = 4 and first =
    // 2 the list is 2, 0, 1, 3.
    if (first < k) order[placed++] = first;
    for (uint32_t i = 0; i < k; ++i)
        if (i != first) order[placed++] = i;
    for (uint32_t i = 0; i < k; ++i) {
        const JxVector3* c = records[order[i]].corners;
        JxVector3 q, normal;
        if (i == 0) {
            q = {hit.position.x, hit.position.y, hit.position.z, 0.0f};
            normal = {hit.normal.x, hit.normal.y, hit.normal.z, 0.0f};
        } else {
            normal = normalised(cross3(sub3(c[1], c[0]), sub3(c[2], c[0])));
            // The plane is stored as normal and offset, with normal . x + offset = 0 on it. A
            // floor at height 5 with normal (0, 1, 0) gives (0, 1, 0, -5).
            const float plane[4] = {normal.x, normal.y, normal.z, -dot3(normal, c[0])};
            const float hitNormal[3] = {hit.normal.x, hit.normal.y, hit.normal.z};
            const float hitPoint[3] = {hit.position.x, hit.position.y, hit.position.z};
            float folded[4];
            foldPointOntoPlane(folded, plane, hitNormal, hitPoint);
            q = {folded[0], folded[1], folded[2], 0.0f};
        }
        // The eye stands off by 0.9 of the far distance, so q lies inside the range and a tenth of
        // it remains behind the surface: with f = 50 the eye is 45 away.
        const JxVector3 eye = add3(q, scale3(normal, 0.9f * f));
        // The turn that takes the particle's axis onto the normal is applied to the reference too,
        // so the picture keeps its orientation about the axis from one triangle to the next.
        const JxVector3 up = normalised(rotateByQuat(turnOnto(a, normal), r));
        JxMatrix44 view;
        setLookAtRH(view, eye, q, up);
        toArray(w, multiply(view, projection));
        const int32_t j = u->allocElement();
        const JxVector3 look = normalised(sub3(q, eye));
        const float lookDir[3] = {look.x, look.y, look.z};
        u->setProjection(j, w, lookDir);
        setElement(u, j, p, feed);
        const float nf[3] = {normal.x, normal.y, normal.z};
        u->addTriangle(j, w, &c[0].x, nf, 0.0f);
    }
}

// Writes the settings of one freshly allocated element, in both modes. Textures, render flags and
// material values are set only here, so a change to them shows after the next projection and not
// in the plain refresh.
void cParticleGeneratorAdhesion::setElement(uLinkedAdhesion* u, int32_t j, const Particle* p, const Feed& feed) const {
    const uint8_t* b = mpParticleBlock;
    const Body* body = bodyOf(p);
    u->setTextures(j, feed.textures[0], feed.textures[1], feed.textures[2]);
    if (feed.textures[1]) u->setTangentFlags(j, body->pattern.mMirrorOdd, body->pattern.mMirrorU);
    if (feed.textures[2])
        u->setMaterialParams(j, readF32(b, kParamDetailValue), b[kParamDetailMode], float(b[kParamDetailInteger]),
                             feed.detail[0], feed.detail[1], feed.detail[2]);
    u->setColor(j, &feed.colour);
    u->setUVRect(j, &feed.uv[0], &feed.uv[2]);
    u->setRenderFlags(j, p->word0, p->word1);
    // Only the low 16 bits of the size are kept, as in the refresh in updateAdhesion, so both
    // paths give the same word.
    u->setParamWord(j, uint16_t(feed.size));
    // Takes bits 16 to 23 of the flags, the variation bits; the cast drops the slot bits above
    // them.
    u->setParamByte(j, uint8_t(p->flags >> 16));
    u->setParamShort(j, int32_t(readU32(b, kParamWord)));
}
