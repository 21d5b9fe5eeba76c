/*
 * Simulates particles drawn as textured quads and writes their vertices and draw commands into a
 * primitive batch. Set-up checks the curves and offsets in the parameter block first, because the
 * later steps read through them without checking again. Animated values live in two slots,
 * previous and current: birth fills both, each step writes the current one, and the draw
 * interpolates between them. Both draw formats meet in writeQuads, which fades, orients and
 * positions a particle, has buildQuad make the corners and texture coordinates, and passes the
 * result to emitQuad, directly or cut into cells.
 */
#include "engine/effect/particle_polygon.h"

#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/effect/base_effect.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_joint.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_unit.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/matrix_facing.h"
#include "engine/effect/particle_curve.h"
#include "engine/effect/particle_draw.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/effect/particle_uv.h"
#include "engine/effect/particle_value_math.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

using particle_math::kMinLength;
using particle_math::truncInt;
using particle_math::put16;
using particle_math::lerpColour;
using particle_math::lerp;
using particle_math::lerpVec;
using particle_math::normalised;
using particle_math::rotateRows;

constexpr uint32_t kQuadBytes = 128;
constexpr uint32_t kFadePerParticle = 0x4;

// Maps -1..1 onto a byte: -1 gives 0, 0 gives 128 and 1 gives 255 after truncation. Inputs should
// be normalised, since anything from about 1.004 upwards reaches 256 and wraps to 0.
uint8_t packUnit(float c) { return uint8_t(truncInt(c * 127.5f + 128.0f)); }

}  // namespace

// ---- set-up --------------------------------------------------------------------------------

void PolygonDrawSetup::fill(const uint8_t* b) {
    for (uint32_t i = 0; i < 4; ++i) cornerScale[i] = readF32(b, cParticleGeneratorPolygon::kParamCornerScales + 4 * i);
    pivot[0] = int32_t(readU32(b, cParticleGeneratorPolygon::kParamPivot));
    pivot[1] = int32_t(readU32(b, cParticleGeneratorPolygon::kParamPivot + 4));
    const uint32_t s = readU32(b, cParticleGeneratorPolygon::kParamShape);
    // Repacks the nibbles for the draw: bits 0-3 the camera alignment, 4-7 a selector for
    // buildQuadCorners, 8-11 the subdivisions, 16 and 17 how the camera matrix is applied. For
    // example 0x23510000 becomes 0x20315. This is not the layout start() puts in mModeWord.
    shape = ((s >> 20) & 0xF) | ((s >> 16) & 0xF) << 4 | ((s >> 24) & 0xF) << 8 | ((s >> 28) & 1) << 16 |
            ((s >> 29) & 1) << 17;
    subdivisionDistance = readU32(b, cParticleGeneratorPolygon::kParamSubdivisionDistance);
    // A starting value only; writeQuads puts each particle's own colour here before it calls
    // buildQuad.
    colour = 0xFF000000;
}

// ---- polygon-layout particles --------------------------------------------------------------

const uint8_t* Particle::getPolygonPatternRecord(const rEffectAnim* resource, float t) const {
    // A null result is normal and tells buildQuad to use scrolled or full-range texture
    // coordinates.
    if (!resource) return nullptr;
    return getPatternRecord(cParticleGeneratorPolygon::bodyOf(this)->pattern.mPattern, resource, t);
}

uint32_t Particle::lerpPolygonColor(uint32_t t256) const {
    const auto* body = cParticleGeneratorPolygon::bodyOf(this);
    return lerpColour(body->colour[previousSlot()], body->colour[currentSlot()], t256);
}

cParticleGeneratorPolygon::~cParticleGeneratorPolygon() = default;

// Runs the base init and then checks what the block refers to. With lite set it stops after the
// rotation curve and direction angles, so such a caller must not rely on the colour, width, height
// or scroll data being checked.
bool cParticleGeneratorPolygon::checkSetUp(uEffect* owner, uint32_t listIndex, uint32_t ordinal, bool lite) {
    if (!cParticleGenerator::init(owner, listIndex, ordinal)) return false;
    if (!mpParticleBlock || !checkParticleParameters(kParamBytes)) return false;
    const uint8_t* b = mpParticleBlock;
    if (!checkParticleCurve(readU32(b, kParamRotationCurve), KEY_SIZE_VEC3)) return false;
    const uint64_t room = roomAfterBlock(*this);
    if (!anglesFit(*this, kParamDirectionAngles, room)) return false;
    if (lite) return true;
    if (!checkParticleCurve(readU16(b, kParamColourCurve), KEY_SIZE_COLOR) ||
        !checkParticleCurve(readU32(b, kParamWidthCurve), KEY_SIZE_FLOAT) ||
        !checkParticleCurve(readU32(b, kParamHeightCurve), KEY_SIZE_FLOAT))
        return false;
    if (const uint32_t uv = readU32(b, kParamUvScroll)) {
        // The sum is made in 64 bits, since an offset near 0xFFFFFFFF would wrap in 32 bits and
        // pass. It must come before the loop, which reads curve offsets from inside the
        // descriptor.
        if (uint64_t(uv) + kUvScrollDescriptorBytes > room) return false;
        for (uint32_t axis = 0; axis < 2; ++axis)
            if (!checkParticleCurve(readU32(b + uv, 0x30 + 4 * axis), KEY_SIZE_FLOAT)) return false;
    }
    return true;
}

bool cParticleGeneratorPolygon::init(uEffect* owner, uint32_t listIndex, uint32_t ordinal) {
    if (!checkSetUp(owner, listIndex, ordinal, false)) return false;
    // Scrolling particles get a longer record. initParticle finds the extra part at mStride -
    // kUvScrollBytes, so the condition here and the one there must agree.
    return layoutWorkBuffer(kRecordSize + (readU32(mpParticleBlock, kParamUvScroll) ? kUvScrollBytes : 0), 0);
}

void cParticleGeneratorPolygon::start() {
    cParticleGenerator::start();
    const uint8_t* b = mpParticleBlock;
    if (!b) return;
    const uint32_t shape = readU32(b, kParamShape);
    // Works on the raw word of the block: bits 4-7 go to 16-19, bits 0-3 to 20-23 and bits 8-11 to
    // 24-27. A shape of 0x321 therefore sets 0x03120000. buildQuad later reads its axis from bits
    // 20-23.
    mModeWord = (mModeWord & ~0x0FFF0000u) | ((shape >> 4) & 0xF) << 16 | (shape & 0xF) << 20 | ((shape >> 8) & 0xF) << 24;
    if (((shape >> 8) & 0xF) != 6) mFrameFlags |= 0x4000;
    // The format is settled once here and decides in draw() whether a fade parameter is fetched at
    // all.
    mVertexFormat = updateEmitDirection() ? kFormatQuadsFaded : kFormatQuads;
    startFirstColours(*this, kParamColourMode, kParamColours);
}

void cParticleGeneratorPolygon::translate(const JxVector3& d) { translateWithParticles(*this, d); }

void cParticleGeneratorPolygon::postUpdate() {
    cParticleGenerator::postUpdate();
    alignDirectionsToVelocity();
}

// ---- particles -----------------------------------------------------------------------------

bool cParticleGeneratorPolygon::initParticle(Particle* p, EmitContext* c) {
    if (!cParticleGenerator::initParticle(p, c)) return false;
    const uint8_t* b = mpParticleBlock;
    Body* body = bodyOf(p);
    PatternSetup setup;
    calcPatternPlayback(p, &setup);
    body->patternFlags = uint16_t(setup.flags);
    const uint32_t uv = readU32(b, kParamUvScroll);
    // The playback call stands first in the condition so that it runs for particles without a
    // scroll too; only its result and the offset together decide on the scroll record.
    if (p->initPatternPlayback(body->pattern, getPatternResource(), setup) && uv) {
        const uint32_t at = mStride - kUvScrollBytes;
        initParticleVec2Param(p, b + uv, at);
        // A nonzero position doubles as the sign that a scroll record exists; moveParticle and
        // buildQuad both test it.
        body->pattern.mUvScrollPos = uint16_t(at);
    }
    ParticleDrawKey key;
    setCommandSortKey(&key, b[kParamPriority], setup.flags, mDrawState);
    // The key is fixed at birth from the priority byte, pattern flags and draw state, and emitQuad
    // reads it back for each quad.
    p->word0 = key.blend;
    p->word1 = key.flags;
    initParticleSize(p);
    // Colour.
    const KeyCurve* colourCurve = getParticleCurve(readU16(b, kParamColourCurve));
    uint16_t colourKey = 0;
    keepBirthColour(*this, birthColour(*this, p, colourCurve, &colourKey, kStepColourCurve),
                    c->mFade, &body->baseColour, body->colour);
    if (colourCurve) body->colourKey = colourKey;
    initParticleScale(p, 0.0f);
    ValueRange3 rotation, rate;
    // Copied rather than cast, so the ranges need no particular alignment inside the block.
    std::memcpy(&rotation, b + kParamRotation, sizeof rotation);
    std::memcpy(&rate, b + kParamRotationRate, sizeof rate);
    initParticleRotation(p, rotation, rate, readU32(b, kParamRotationCurve));
    // Half-width and half-height: a curve read at birth or every step, or a base and a rate.
    auto extent = [&](float* slots, float& r, uint32_t curveAt, uint32_t valueAt, uint32_t rateAt, uint32_t curveFlag,
                      uint32_t rateFlag) {
        float w;
        bool drawRate = true;
        if (const KeyCurve* curve = getParticleCurve(readU32(b, curveAt))) {
            const float f = randomFloatB();
            w = evalKeyRangeFloat(curve, getCurveTime(curve, p), f);
            if (w < 0.0f) w = 0.0f;
            // A curve read only at birth gives the starting extent and still lets a rate be drawn
            // below. One read every step stores its random fraction in the rate field instead, so
            // the particle keeps the same place in the key range for life.
            if (!curve->isTakenAtBirth()) {
                p->spawnFlags |= curveFlag;
                r = f;
                drawRate = false;
            }
        } else {
            // The first float is the base and the second the spread: base 2, spread 3 and a random
            // 0.5 give 3.5.
            w = randomFloatB() * readF32(b, valueAt + 4) + readF32(b, valueAt);
        }
        if (drawRate) {
            r = randomFloatB() * readF32(b, rateAt + 4) + readF32(b, rateAt);
            // A rate of exactly 0 sets no flag, so the step just copies the extent and does not
            // mark the particle as changed.
            if (r != 0.0f) p->spawnFlags |= rateFlag;
        }
        // Both slots get the value, so a draw before the first step interpolates between equal
        // numbers.
        slots[0] = slots[1] = w;
    };
    extent(body->width, body->widthRate, kParamWidthCurve, kParamWidth, kParamWidthRate, kStepWidthCurve, kStepWidthRate);
    extent(body->height, body->heightRate, kParamHeightCurve, kParamHeight, kParamHeightRate, kStepHeightCurve,
           kStepHeightRate);
    p->dir[0] = p->dir[1] = travelDirection(p);
    // Needs the rotation, scale and travel direction set above, because the matrix that turns the
    // local direction into world space is built from them.
    if (EmitDirection* direction = getParticleEmitDirection(p)) {
        const uint16_t at = readU16(b, kParamDirectionAngles);
        direction->update(at ? b + at : nullptr, mpJoint);
        JxMatrix44 m;
        const uint32_t now = p->currentSlot();
        buildParticleMatrix(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], p->mScale[now]);
        direction->world[0] = direction->world[1] = rotateRows(m, direction->local);
    }
    // Comes after the colour and size are in place, since the hook edits them, and covers both
    // slots for a newborn particle.
    if (mKindWord & kKindColourHook) runColourHook(p, true);
    pickVariation(p);
    // Asks the particle itself whether it is still in use after all the steps above, rather than
    // assuming that the base's acceptance still holds.
    return (p->flags & Particle::kInUse) != 0;
}

// The two field offsets are arguments, so a caller with a different parameter layout can share the
// step. A false result comes from the scale update and is passed on by moveParticle.
bool cParticleGeneratorPolygon::stepScaleAndRotation(Particle* p, uint32_t rotationCurveField,
                                                     uint32_t dampingField) {
    if (p->spawnFlags & 0x100100) {
        if (!updateParticleScale(p, 0.0f)) return false;
        p->flags |= kFlagChanged;
    }
    if (p->spawnFlags & 0x200400) {
        updateParticleRotation(p, readU32(mpParticleBlock, rotationCurveField),
                               readF32(mpParticleBlock, dampingField));
        p->flags |= kFlagChanged;
    }
    return true;
}

bool cParticleGeneratorPolygon::moveParticle(Particle* p) {
    Body* body = bodyOf(p);
    const uint8_t* b = mpParticleBlock;
    const uint32_t now = p->currentSlot(), before = p->previousSlot();
    // A running pattern and a scroll exclude each other: the scroll record advances only while no
    // pattern is running.
    if (p->flags & Particle::kPatternRunning) {
        if (!stepPatternFrame(*this, p, body->pattern.mPattern)) return false;
    } else if (body->pattern.mUvScrollPos) {
        updateParticleFloatParam(p, b + readU32(b, kParamUvScroll), body->pattern.mUvScrollPos);
    }
    updateParticleSize(p);
    stepColour(*this, p, kParamColourCurve, kStepColourCurve, uint16_t(body->colourKey),
               &body->baseColour, (p->flags & kFlagFadeColour) != 0, &body->colour[now]);
    if (!stepScaleAndRotation(p, kParamRotationCurve, kParamDamping)) return false;
    auto extent = [&](float* slots, float r, uint32_t curveAt, uint32_t curveFlag, uint32_t rateFlag) {
        if (p->spawnFlags & curveFlag) {
            if (const KeyCurve* curve = getParticleCurve(readU32(b, curveAt))) {
                // Here r is the random fraction kept at birth, not a rate. A curve value below 0
                // is held at 0 and the particle lives on.
                const float w = evalKeyRangeFloat(curve, getCurveTime(curve, p), r);
                slots[now] = w < 0.0f ? 0.0f : w;
            }
        } else if (p->spawnFlags & rateFlag) {
            const float w = slots[before] + r;
            // Shrinking to nothing by rate ends the step with false. An extent of 0.5 with a rate
            // of -0.25 becomes 0.25, and the next step reaches 0 and returns false.
            if (w <= 0.0f) return false;
            slots[now] = w;
        } else {
            // The current slot still holds an older value, so even an unchanging extent has to be
            // copied forward.
            slots[now] = slots[before];
            return true;
        }
        p->flags |= kFlagChanged;
        return true;
    };
    if (!extent(body->width, body->widthRate, kParamWidthCurve, kStepWidthCurve, kStepWidthRate)) return false;
    if (!extent(body->height, body->heightRate, kParamHeightCurve, kStepHeightCurve, kStepHeightRate)) return false;
    p->dir[now] = travelDirection(p);
    if ((mpJoint && (mpJoint->mFlags & 0x80)) || (mKindWord & 0x20000000)) {
        // Making both slots equal stops the draw from interpolating between the old and the new
        // direction.
        p->dir[before] = p->dir[now];
        p->flags |= kFlagChanged;
    }
    return true;
}

void cParticleGeneratorPolygon::runColourHook(Particle* p, bool both) {
    Body* body = bodyOf(p);
    const uint32_t now = p->currentSlot();
    // The owner edits the current colour and size in place, so this must follow the steps that
    // write them.
    mpOwner->adjustParticleColors(this, &body->colour[now], 1, &p->mSizeFixed[now]);
    if (both) {
        body->colour[now ^ 1] = body->colour[now];
        p->mSizeFixed[now ^ 1] = p->mSizeFixed[now];
    }
}

bool cParticleGeneratorPolygon::stepParticles(bool directions) {
    // All particles move before the hook sees any of them, and the directions come last because
    // they are built from the new rotation, travel direction and scale.
    if (!moveEachParticle(*this, [this](Particle* p) { return moveParticle(p); })) return false;
    if (mKindWord & kKindColourHook)
        for (Particle* p = getActiveHead(); p; p = p->next()) runColourHook(p, false);
    if (directions && getActiveHead()) updateParticleEmitDirections();
    return true;
}

bool cParticleGeneratorPolygon::moveParticles() { return stepParticles(true); }

void cParticleGeneratorPolygon::updateParticleEmitDirections() {
    for (Particle* p = getActiveHead(); p; p = p->next()) {
        EmitDirection* direction = getParticleEmitDirection(p);
        // Leaves the whole loop, not just this particle: a missing record is taken to mean that
        // the list has none.
        if (!direction) return;
        const uint32_t now = p->currentSlot();
        JxMatrix44 m;
        buildParticleMatrix(m, p->flags & 0xFFFF, p->mRotation[now], p->dir[now], p->mScale[now]);
        // Writes only the current slot. The previous one keeps the last step's direction, and
        // writeQuads interpolates between the two.
        direction->world[now] = rotateRows(m, direction->local);
    }
}

// ---- draw ----------------------------------------------------------------------------------

void cParticleGeneratorPolygon::draw(cDraw* context, uint32_t alpha, void*) {
    if (mVertexFormat == kFormatQuads)
        drawFormat2(context, alpha);
    else if (mVertexFormat == kFormatQuadsFaded)
        drawFormat27(context, alpha);
}

void cParticleGeneratorPolygon::drawFormat2(cDraw* context, uint32_t alpha) { writeQuads(context, alpha, nullptr); }

void cParticleGeneratorPolygon::drawFormat27(cDraw* context, uint32_t alpha) {
    ParticleDrawParam param;
    // Without a parameter the faded format draws nothing; it does not fall back to the plain path.
    if (!fetchDrawParam(&param, nullptr)) return;
    writeQuads(context, alpha, &param);
}

// Fills the quad from the interpolated extents and the finished matrix. The matrix must already
// hold the particle's position, and the setup its colour. Returns the pattern flags.
uint32_t cParticleGeneratorPolygon::buildQuad(const Particle* p, PolygonQuad& quad, const JxMatrix44& m,
                                              const PolygonDrawSetup& setup) const {
    const Body* body = bodyOf(p);
    const float t = mLerpT;
    const uint32_t before = p->previousSlot(), now = p->currentSlot();
    const auto* cell =
        reinterpret_cast<const rEffectAnim::PatternRecord*>(p->getPolygonPatternRecord(getPatternResource(), t));
    const float w = lerp(body->width[before], body->width[now], t);
    const float h = lerp(body->height[before], body->height[now], t);
    const uint32_t flags = body->patternFlags;
    buildQuadCorners(quad.corner, (setup.shape >> 4) & 0xF, (mModeWord >> 20) & 0xF, setup.pivot,
                     reinterpret_cast<const uint8_t*>(cell), setup.cornerScale, m, w, h, flags);
    quad.colour = setup.colour;
    quad.size = uint16_t(p->lerpSize(mLerpT256));
    quad.mirror = body->pattern.mMirrorOdd;
    quad.normal = quad.tangent = {0.0f, 0.0f, 0.0f, 0.0f};
    if (mDrawState & kDrawNormals) {
        JxVector4 axis;
        getAxisVector(axis, (mModeWord >> 20) & 0xF);
        quad.normal = normalised(rotateRows(m, {axis.x, axis.y, axis.z, 0.0f}));
        // The tangent follows the edge from corner 0 to corner 1, the direction in which u runs,
        // and the pattern sign can turn it round.
        const JxVector3 edge = normalised({quad.corner[1].x - quad.corner[0].x, quad.corner[1].y - quad.corner[0].y,
                                           quad.corner[1].z - quad.corner[0].z, 0.0f});
        const float sign = body->pattern.mPatternSign;
        quad.tangent = {edge.x * sign, edge.y * sign, edge.z * sign, 0.0f};
    }
    float ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    // A pattern cell takes precedence over a scroll; with neither, the quad shows the full 0 to 1
    // range.
    if (cell) {
        ua = cell->u0;
        va = cell->v0;
        ub = cell->u1;
        vb = cell->v1;
    } else if (body->pattern.mUvScrollPos) {
        UvScrollRecord record;
        std::memcpy(&record, reinterpret_cast<const uint8_t*>(p) + body->pattern.mUvScrollPos, sizeof record);
        const UvOffset o = lerpUvScroll(record, now, t, {0.0f, 0.0f});
        ua = o.u;
        va = o.v;
        // The window stays one unit wide while it moves: an offset of 0.25 gives 0.25 to 1.25.
        ub = ua + 1.0f;
        vb = va + 1.0f;
    }
    // Swapping the ends mirrors the image without moving a corner.
    if (flags & 0x100) std::swap(ua, ub);
    if (flags & 0x200) std::swap(va, vb);
    // Corners run 0 and 1 along one edge, then 2 and 3 along the opposite one. writeQuadCells
    // relies on this order when it takes u from corners 0 and 1 and v from 0 and 2.
    const float us[4] = {ua, ub, ua, ub}, vs[4] = {va, va, vb, vb};
    std::memcpy(quad.u, us, sizeof us);
    std::memcpy(quad.v, vs, sizeof vs);
    return flags;
}

bool cParticleGeneratorPolygon::emitQuad(cPrim* batch, const Particle* p, const PolygonQuad& quad, uint32_t vertexWord,
                                         int32_t priority) const {
    // 0x7FFF asks for a sort key taken from the quad's own first corner; any other value is used
    // as given.
    if (priority == 0x7FFF) {
        const float at[3] = {quad.corner[0].x, quad.corner[0].y, quad.corner[0].z};
        priority = batch->getSortKey(at);
    }
    if (priority < 0) return false;
    // Stops one short of 0x7FFF, so a real priority cannot be mistaken for the request above.
    // Negative priorities were already dropped.
    if (priority > 32766) priority = 32766;
    const uint32_t flags = p->word1;
    uint32_t state = 0;
    if (flags & cPrim::kParameterFlags) {
        state = batch->getParameterRef(flags);
        // Fails before any vertex space is taken, so a quad without its parameter reference leaves
        // nothing behind in the window.
        if (state == 0) return false;
    }
    cPrimBuffer& vertices = batch->getVertexWindow();
    uint8_t* out = vertices.alloc(kQuadBytes);
    if (!out) return false;
    const bool normals = (mDrawState & kDrawNormals) != 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* v = out + 32 * i;
        std::memcpy(v, &quad.corner[i], 12);
        std::memcpy(v + 12, &quad.colour, 4);
        // Texture coordinates are stored in steps of 1/4096: 1.0 becomes 4096 and 0.25 becomes
        // 1024.
        put16(v + 16, truncInt(quad.u[i] * 4096.0f));
        put16(v + 18, truncInt(quad.v[i] * 4096.0f));
        put16(v + 20, int32_t(vertexWord));
        // Biased by 0x8000: a size of 640 is stored as 0x8280.
        put16(v + 22, int32_t(quad.size) - 0x8000);
        if (normals) {
            v[24] = packUnit(quad.normal.x);
            v[25] = packUnit(quad.normal.y);
            v[26] = packUnit(quad.normal.z);
            v[28] = packUnit(quad.tangent.x);
            v[29] = packUnit(quad.tangent.y);
            v[30] = packUnit(quad.tangent.z);
        }
        // Bytes 27 and 31 lie between the packed normal and tangent bytes but are written whether
        // or not the quad has normals.
        v[27] = uint8_t(128 + quad.mirror);
        v[31] = uint8_t(p->flags >> 16);
    }
    vertices.commit();
    // Clears bits 2-4 and 16-25 of the particle's key, then puts the low ten bits of the texture
    // handle at bit 16. A handle of 0x405 therefore goes in as 5.
    appendQuadCommand(batch,
                      (p->word0 & ~((0x3FFu << 16) | 0x1Cu)) |
                          ((batch->getTextureHandle() & 0x3FFu) << 16) | 0x3u,
                      flags, state, priority, out);
    return true;
}

// Splits the quad into (n + 1) squared cells: n = 1 gives 4, and the largest value of the nibble,
// 15, gives 256.
void cParticleGeneratorPolygon::writeQuadCells(cPrim* batch, const Particle* p, const PolygonQuad& quad,
                                               uint32_t vertexWord, int32_t priority, uint32_t n) const {
    if ((quad.colour >> 24) == 0) return;
    const uint32_t steps = n + 1;
    auto along = [steps](const JxVector3& a, const JxVector3& b, uint32_t i) {
        // The last index returns the end corner itself, so rounding cannot move the outer edge of
        // the cut quad.
        return i >= steps ? JxVector3{b.x, b.y, b.z, 0.0f} : lerpVec(a, b, float(i) / float(steps));
    };
    auto param = [steps](float a, float b, uint32_t i) { return i >= steps ? b : lerp(a, b, float(i) / float(steps)); };
    // The copy carries colour, size, normal, tangent and mirror into each cell; only corners and
    // coordinates change below.
    PolygonQuad cell = quad;
    for (uint32_t col = 0; col < steps; ++col) {
        // The right edge of one column is computed exactly like the left edge of the next, so
        // neighbouring cells share identical corners and no gap opens.
        const JxVector3 topL = along(quad.corner[0], quad.corner[1], col), topR = along(quad.corner[0], quad.corner[1], col + 1);
        const JxVector3 botL = along(quad.corner[2], quad.corner[3], col), botR = along(quad.corner[2], quad.corner[3], col + 1);
        const float u0 = param(quad.u[0], quad.u[1], col), u1 = param(quad.u[0], quad.u[1], col + 1);
        for (uint32_t row = 0; row < steps; ++row) {
            cell.corner[0] = along(topL, botL, row);
            cell.corner[1] = along(topR, botR, row);
            cell.corner[2] = along(topL, botL, row + 1);
            cell.corner[3] = along(topR, botR, row + 1);
            const float v0 = param(quad.v[0], quad.v[2], row), v1 = param(quad.v[0], quad.v[2], row + 1);
            const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
            std::memcpy(cell.u, us, sizeof us);
            std::memcpy(cell.v, vs, sizeof vs);
            // The result is ignored, so one refused cell does not stop the rest. With a priority
            // of 0x7FFF each cell sorts by its own first corner.
            emitQuad(batch, p, cell, vertexWord, priority);
        }
    }
}

void cParticleGeneratorPolygon::particleMatrix(JxMatrix44& out, const Particle* p, const JxVector3& rotation,
                                               const JxVector3& direction, float t) const {
    // Only the scale is interpolated here; the caller passes a rotation and direction that are
    // already interpolated.
    const float scale = lerp(p->mScale[p->previousSlot()], p->mScale[p->currentSlot()], t);
    buildParticleMatrix(out, p->flags & 0xFFFF, rotation, direction, scale);
}

void cParticleGeneratorPolygon::writeQuads(cDraw* context, uint32_t alpha, const ParticleDrawParam* fade, bool plain) {
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives && context ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch || !mpParticleBlock) return;
    const int32_t priority = getDrawPriority(context, batch);
    const uint32_t lod = getLODLevel(context) & 3;
    setDrawMaterial(batch);
    const float t = mLerpT;
    const uint32_t t256 = mLerpT256;
    const uint32_t vertexWord = readU32(mpParticleBlock, kParamVertexWord) & 0xFFFF;
    PolygonDrawSetup setup;
    setup.fill(mpParticleBlock);
    // A plain draw ignores the camera alignment and the subdivisions, whatever the block says.
    const uint32_t align = plain ? 0 : setup.shape & 0xF;
    const uint32_t subdivisions = plain ? 0 : (setup.shape >> 8) & 0xF;

    JxVector3 eye{};
    if (fade)
        copyEyePosition(&eye, context);
    else if (const float* e = context->getEyePosition())
        eye = {e[0], e[1], e[2], 0.0f};
    uint32_t sharedFactor = alpha;
    const bool perParticle = fade && (fade->flags & kFadePerParticle);
    ParticleDrawParam occlusion{};
    if (fade) {
        // A working copy, because the loop writes each particle's position into it and the
        // caller's parameter is const.
        occlusion = *fade;
        if (!perParticle) {
            const float* joint = mpJoint->mMatrix.m[3];
            const JxVector3 toEye = {eye.x - joint[0], eye.y - joint[1], eye.z - joint[2], 0.0f};
            const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            JxVector3 emit;
            getEmitDirection(&emit, t);
            // Without the per-particle flag the fade is worked out once, from the joint's
            // position, and a result of 0 ends the draw before any particle is visited.
            sharedFactor = scaleAlphaByFade(*fade, distance, normalised(toEye), emit, alpha);
            if (sharedFactor == 0) return;
        }
    }

    JxMatrix44 camera = JxMatrix44::identity();
    JxVector3 up{};
    if (align) {
        copyCameraMatrix(&camera.m[0][0], context);
        // Taken from the camera's second row before alignMatrixToAxis changes the matrix.
        up = normalised({camera.m[1][0], camera.m[1][1], camera.m[1][2], 0.0f});
        alignMatrixToAxis(camera, align);
    }

    Particle* first = getActiveHead();
    // The head is tested separately because the loop's advance only looks at later particles. The
    // level is a bit mask on the index: 1 keeps the even indices, 3 every fourth.
    if (first && (first->index & lod)) first = first->nextUnmasked(lod);
    for (Particle* p = first; p; p = p->nextUnmasked(lod)) {
        const uint32_t before = p->previousSlot(), now = p->currentSlot();
        const JxVector3 at = p->lerpPosition(t);
        uint32_t factor = sharedFactor;
        if (perParticle) {
            const JxVector3 toEye = {eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f};
            const float distance = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
            JxVector3 emit;
            if (const EmitDirection* own = getParticleEmitDirection(p))
                emit = lerpVec(own->world[before], own->world[now], t);
            else
                getEmitDirection(&emit, t);  // no records of their own: the generator's direction
            // Starts from the incoming alpha, not from a factor that is already faded, so the fade
            // is applied once.
            factor = scaleAlphaByFade(*fade, distance, normalised(toEye), emit, alpha);
            if (factor == 0) continue;
        }
        uint32_t colour = p->lerpPolygonColor(t256);
        // The factor counts in 256ths: alpha 128 with factor 128 gives 64, and a factor of 256
        // leaves the alpha as it is. Particles that reach 0 are skipped before the matrix work.
        const uint32_t a = ((colour >> 24) * factor) >> 8;
        if (a == 0) continue;
        colour = (colour & 0x00FFFFFFu) | (a & 0xFF) << 24;

        JxVector3 rotation, direction;
        p->lerpRotation(&rotation, t);
        p->lerpDirection(&direction, t);
        JxMatrix44 m;
        particleMatrix(m, p, rotation, direction, t);
        if (align) {
            // Each particle starts from a fresh copy, since facing the matrix to a point alters
            // it.
            JxMatrix44 c = camera;
            if (setup.shape & (1u << 17)) {
                faceMatrixToPoint(c, at, up, align);
                m = multiply(m, c);
            } else {
                // Bit 16 picks the order of the product, which matters because matrix products do
                // not commute. Bit 17, tested first, overrides it.
                m = (setup.shape & (1u << 16)) ? multiply(c, m) : multiply(m, c);
            }
        }
        // The position goes in after the products, which would otherwise transform it along with
        // the axes.
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        m.m[3][3] = 1.0f;

        setup.colour = colour;
        PolygonQuad quad;
        buildQuad(p, quad, m, setup);

        if (fade && (fade->flags & ParticleDrawParam::kOcclusionTested)) {
            occlusion.occlusionPosition[0] = at.x;
            occlusion.occlusionPosition[1] = at.y;
            occlusion.occlusionPosition[2] = at.z;
            // Attached before the particle's quads are written, with this particle's position in
            // the record.
            occlusion.attachOcclusionRecord(batch);
        }
        bool cut = false;
        if (subdivisions) {
            const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
            const auto distance = uint32_t(truncInt(std::sqrt(dx * dx + dy * dy + dz * dz)));
            // A limit of 0 cuts at any distance. Otherwise the truncated distance must be below
            // the limit: with 100, a particle at 99.9 is cut and one at 100.0 is not.
            cut = setup.subdivisionDistance == 0 || distance < setup.subdivisionDistance;
        }
        if (cut)
            writeQuadCells(batch, p, quad, vertexWord, priority, subdivisions);
        else
            emitQuad(batch, p, quad, vertexWord, priority);
    }
}
