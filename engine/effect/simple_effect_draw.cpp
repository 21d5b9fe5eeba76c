// uSimpleEffect: the draw operation and its twelve draw kinds. Kinds 0-5 draw billboards,
// billboards around a pivot, polygons, camera-facing polygons, size billboards and size
// billboards around a pivot; kinds 6-11 are the same six with the alpha faded by the distance
// from the camera. Each drawn particle is one quad of four 32-byte vertices (corner order: top
// left, top right, bottom left, bottom right) and one render command.
//
// Vertex layouts: billboard (kinds 0, 1, layout code 4), size billboard (4, 5, code 4) and
// polygon (2, 3, code 3); the sprite kinds carry the particle centre in every vertex and the
// corner offsets packed for the vertex stage, the polygon kinds carry the corners themselves.
#include <cmath>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_file.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/matrix_facing.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/simple_effect.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

using effect_file::readU16;
using effect_file::readU32;

namespace {

constexpr uint32_t kSlotPosition = 0;
constexpr uint32_t kSlotTexture2 = 2;
constexpr uint32_t kQuadBytes = 128;
constexpr uint32_t kSpriteLayoutCode = 4;
constexpr uint32_t kPolygonLayoutCode = 3;
// Set for the billboard kinds and cleared for the size billboards. Both use layout code 4, so this
// bit is what tells their two vertex packings apart in a command.
constexpr uint32_t kBillboardFlag = 0x400000;
constexpr float kTurnUnits = 651.8986f;  // 4096 / 2 pi
// Bits 26 to 28 of the first draw-key word. The sprite kinds read them there, while the polygon
// kinds take their flips from the animation flags.
constexpr uint32_t kFlipU = 0x4000000, kFlipV = 0x8000000, kQuarterTurn = 0x10000000;

// Truncates toward zero for every input, because casting a NaN or an out-of-range float to int is
// undefined in C++. NaN gives 0 and values past the range saturate. 2147483520 is the largest
// float below 2^31, so the upper test catches everything that could not be cast.
int32_t simpleTruncInt(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

float readF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Keeps the low 16 bits, whatever the sign: 0x12345 is stored as 0x2345 and -32768 as 0x8000.
void simplePut16(uint8_t* p, int32_t v) {
    const auto u = uint16_t(uint32_t(v));
    std::memcpy(p, &u, 2);
}

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The fourth component is not looked at; only x, y and z reach a vertex.
bool isFinite(const JxVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float squaredDistance(const JxVector3& a, const float b[3]) {
    const float dx = a.x - b[0], dy = a.y - b[1], dz = a.z - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The pattern record fields the draw reads: texel rectangle and normalised rectangle.
struct Pattern {
    // Texels, used by the sprite kinds.
    uint16_t x, y, w, h;
    // The same kind of rectangle as texture fractions, used by the polygon kinds.
    float uL, vT, uR, vB;
};

// Reads 24 bytes, so the record must not be null; both callers test it first.
Pattern readPattern(const uint8_t* record) {
    Pattern p;
    p.x = readU16(record);
    p.y = readU16(record + 2);
    p.w = readU16(record + 4);
    p.h = readU16(record + 6);
    p.uL = readF32(record + 8);
    p.vT = readF32(record + 12);
    p.uR = readF32(record + 16);
    p.vB = readF32(record + 20);
    return p;
}

}  // namespace

// What one draw call shares between its particles.
struct uSimpleEffect::DrawSetup {
    cDraw* context;
    cPrim* batch;
    uint32_t base;        // base kind 0-5
    bool fade;
    JxVector3 basePos;
    const rEffectAnim* anim;
    // The whole word is kept here, but only its low 16 bits are written to a vertex.
    uint32_t vertexValue;
    float camera[3];
    // May stay null for polygons, which do not read it; sprites are not drawn without it.
    const JxMatrix44* viewProj;
    // Null for the plain kinds and never null once the loop of a fading kind starts.
    const uint8_t* fadeBlock;
    bool culled;          // whether the culling group limits the distance
    // Squared, so that the cull test needs no square root. It is 0 and not read when culled is
    // false.
    float cullDistSq;
    uint32_t orientation;  // polygons: the orientation word
    JxMatrix44 facing;     // kind 3: the aligned camera basis
};

// Answers only the new alpha, 0 to 255, not a colour. With distances 10, 20, 80, 100 and alpha
// 200, distance 15 lies half way through the near zone and gives 100, and 50 lies between the
// zones and gives 200.
uint32_t uSimpleEffect::calcFadeAlpha(uint32_t color, float distance, const uint8_t* fadeBlock) {
    const uint32_t a = color >> 24;
    const uint16_t flags = readU16(fadeBlock + kFadeFlags);
    // Stored in the order nearOut, nearIn, farIn, farOut.
    const double nearOut = readF32(fadeBlock + kFadeDistances), nearIn = readF32(fadeBlock + kFadeDistances + 4);
    const double farIn = readF32(fadeBlock + kFadeDistances + 8), farOut = readF32(fadeBlock + kFadeDistances + 12);
    const double d = distance;
    // Comparisons are written so that a NaN distance or fade value gives alpha 0.
    if (!(d > nearOut) || !(d < farOut)) return 0;
    double factor = 1.0;
    // The near zone is tested first, so it wins where the zones overlap. Here nearOut < d < nearIn
    // holds, so the divisor is above zero.
    if (d < nearIn) {
        // With a cut flag the zone is not a ramp: everything inside it vanishes.
        if (flags & kFadeNearCut) return 0;
        factor = (d - nearOut) / (nearIn - nearOut);
    } else if (d > farIn) {
        if (flags & kFadeFarCut) return 0;
        // Distance 85 between 80 and 100 is a quarter of the way out: the factor is 0.75 and alpha
        // 255 becomes 191.
        factor = 1.0 - (d - farIn) / (farOut - farIn);
    } else {
        return a;
    }
    const double alpha = double(a) * factor;
    if (!(alpha > 0.0)) return 0;
    // Truncation can reach 0: alpha 1 at half fade gives 0.5 and so 0, and the caller then skips
    // the particle.
    return alpha >= double(a) ? a : uint32_t(alpha);
}

void uSimpleEffect::draw(cDraw* context) {
    if (!context || !mpEffectList || isSleep() || !isReady() || isReinitPending()) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    if (!primitives) return;
    // The sort group is the unit's serial number (never its address, which would reach the
    // output order).
    cPrim* batch = primitives->beginPrim(*context, mScenePass, mSortGroup << 8);
    if (!batch) return;
    // The block is three floats of the position followed by the parameter word as raw bits. If the
    // allocation fails, the particles are still drawn, without this parameter.
    if (mPositionParam != 0) {
        if (auto* block = static_cast<uint8_t*>(context->allocCommand(16))) {
            std::memcpy(block, &mPos, 12);
            put32(block + 12, mPositionParam);
            batch->setParameter(kSlotPosition, context->toRef(block));
        }
    }
    // A null set is allowed and binds null textures.
    rEffectList::TextureSet* set = mpTextureSet;
    batch->setTextures(set ? set->getTexture(0) : nullptr, set ? set->getTexture(1) : nullptr,
                       set ? set->getTexture(2) : nullptr, nullptr);
    if (set && set->getTexture(2)) {
        if (auto* block = static_cast<float*>(context->allocCommand(16))) {
            std::memcpy(block, set->texture2Param, 12);
            block[3] = 0.0f;
            batch->setParameter(kSlotTexture2, context->toRef(block));
        }
    }
    using Op = void (uSimpleEffect::*)(cDraw*, cPrim*);
    // The order is the numbering of mDrawKind: entry n + 6 is the fading form of entry n. Moving
    // an entry changes what existing kind numbers draw.
    static constexpr Op kOps[kDrawKinds] = {
        &uSimpleEffect::drawBillboard,         &uSimpleEffect::drawBillboardPivot,
        &uSimpleEffect::drawPolygon,           &uSimpleEffect::drawPolygonFacing,
        &uSimpleEffect::drawSizeBillboard,     &uSimpleEffect::drawSizeBillboardPivot,
        &uSimpleEffect::drawBillboardFade,     &uSimpleEffect::drawBillboardPivotFade,
        &uSimpleEffect::drawPolygonFade,       &uSimpleEffect::drawPolygonFacingFade,
        &uSimpleEffect::drawSizeBillboardFade, &uSimpleEffect::drawSizeBillboardPivotFade,
    };
    // A kind of 12 or more draws nothing instead of reading past the table.
    if (mDrawKind < kDrawKinds) (this->*kOps[mDrawKind])(context, batch);
}

// Each of these twelve passes its own index in kOps; drawParticles derives the shape and the fade
// from that number.
void uSimpleEffect::drawBillboard(cDraw* context, cPrim* batch) { drawParticles(context, batch, 0); }
void uSimpleEffect::drawBillboardPivot(cDraw* context, cPrim* batch) { drawParticles(context, batch, 1); }
void uSimpleEffect::drawPolygon(cDraw* context, cPrim* batch) { drawParticles(context, batch, 2); }
void uSimpleEffect::drawPolygonFacing(cDraw* context, cPrim* batch) { drawParticles(context, batch, 3); }
void uSimpleEffect::drawSizeBillboard(cDraw* context, cPrim* batch) { drawParticles(context, batch, 4); }
void uSimpleEffect::drawSizeBillboardPivot(cDraw* context, cPrim* batch) { drawParticles(context, batch, 5); }
void uSimpleEffect::drawBillboardFade(cDraw* context, cPrim* batch) { drawParticles(context, batch, 6); }
void uSimpleEffect::drawBillboardPivotFade(cDraw* context, cPrim* batch) { drawParticles(context, batch, 7); }
void uSimpleEffect::drawPolygonFade(cDraw* context, cPrim* batch) { drawParticles(context, batch, 8); }
void uSimpleEffect::drawPolygonFacingFade(cDraw* context, cPrim* batch) { drawParticles(context, batch, 9); }
void uSimpleEffect::drawSizeBillboardFade(cDraw* context, cPrim* batch) { drawParticles(context, batch, 10); }
void uSimpleEffect::drawSizeBillboardPivotFade(cDraw* context, cPrim* batch) { drawParticles(context, batch, 11); }

// Collects what is the same for all particles, then walks the list. Each particle passes the cheap
// rejections, has its quad built on the stack, gets a depth key, and only then takes vertex memory
// and a command. A particle failing at any step is left out without stopping the loop.
void uSimpleEffect::drawParticles(cDraw* context, cPrim* batch, uint32_t kind) {
    if (!context || !batch || !mpParam) return;
    DrawSetup s{};
    s.context = context;
    s.batch = batch;
    // Kind 9, for example, is base 3 with the fade on.
    s.base = kind % kFadeKindOffset;
    s.fade = kind >= kFadeKindOffset;
    s.basePos = getBasePosition();
    s.anim = getAnim();
    s.vertexValue = readU32(mpParam + kParamVertexValue);
    float position[4];
    copyCameraMatrixPosition(position, context);
    std::memcpy(s.camera, position, sizeof(s.camera));
    s.viewProj = context->getViewProjMatrix();
    s.fadeBlock = s.fade ? getFadeBlock() : nullptr;
    // A fading kind without its block draws nothing, since calcFadeAlpha reads the block
    // unconditionally.
    if (s.fade && !s.fadeBlock) return;
    // Groups 8-15 are never culled: only 0-7 have a distance.
    const uint32_t group = getStateNibble(4);
    const sEffect* effects = sEffect::getInstance();
    s.culled = group < sEffect::kCullTypes && effects;
    s.cullDistSq = s.culled ? effects->mCullDist[group].distSq : 0.0f;
    const bool polygon = s.base == 2 || s.base == 3;
    if (polygon) {
        s.orientation = readU32(mpParam + kParamOrientation);
        if (s.base == 3) {
            // The camera basis is the same for every particle, so it is aligned once, to the axis
            // in bits 20 to 23 of the orientation word.
            copyCameraMatrix(&s.facing.m[0][0], context);
            alignMatrixToAxis(s.facing, (s.orientation >> 20) & 0xf);
        }
    }
    const bool sprite = !polygon;
    // writeSprite dereferences the matrix for its depth test.
    if (sprite && !s.viewProj) return;

    // From the newest particle to the oldest.
    for (Particle* p = mpParticleTop; p; p = p->mpNext) {
        const JxVector3 world = {p->mPos.x + s.basePos.x, p->mPos.y + s.basePos.y, p->mPos.z + s.basePos.z, 0.0f};
        // The finite test must come before the cull test: a NaN distance is not greater than the
        // limit and would pass there.
        if (!p->isInitialised() || (p->mColor >> 24) == 0 || !isFinite(world)) continue;
        const float distSq = squaredDistance(world, s.camera);
        // A particle exactly at the limit is still drawn.
        if (s.culled && distSq > s.cullDistSq) continue;
        uint32_t color = p->mColor;
        if (s.fade) {
            const uint32_t alpha = calcFadeAlpha(color, std::sqrt(distSq), s.fadeBlock);
            if (alpha == 0) continue;
            // Only the local copy changes. If the particle's own colour were overwritten, the next
            // frame would fade an already faded alpha.
            color = (color & 0x00FFFFFFu) | (alpha << 24);
        }
        // Built outside the vertex buffer, so a particle rejected later uses up none of it.
        uint8_t quad[kQuadBytes];
        // Sprites are sorted by their centre; buildPolygon replaces this with its first corner.
        JxVector3 sortPos = world;
        if (sprite) {
            if (!writeSprite(s, *p, world, color, quad)) continue;
        } else if (!buildPolygon(s, *p, world, color, quad, sortPos)) {
            continue;
        }
        const float key3[3] = {sortPos.x, sortPos.y, sortPos.z};
        int32_t key = batch->getSortKey(key3);
        // A negative key drops the particle, and the clamp keeps the rest within the 15 bits the
        // sort key has for it.
        if (key < 0) continue;
        if (key > 32766) key = 32766;
        cPrimBuffer& buffer = batch->getVertexWindow();
        uint8_t* out = buffer.alloc(kQuadBytes);
        // When vertex memory runs out the whole quad is skipped, and no command refers to it.
        if (!out) continue;
        std::memcpy(out, quad, kQuadBytes);
        buffer.commit();

        PrimTag command = {};
        // The draw key keeps bits 5 to 15 and 26 to 31. Bits 16 to 25 are replaced by the texture
        // handle and bits 0 to 4 by the layout code; without the mask, old bits would mix into
        // both.
        command.header = (p->mDrawKey[0] & ~((0x3FFu << 16) | 0x1Fu)) | ((batch->getTextureHandle() & 0x3FFu) << 16) |
                         (sprite ? kSpriteLayoutCode : kPolygonLayoutCode);
        command.flags = p->mDrawKey[1];
        if (s.base == 0 || s.base == 1) command.flags |= kBillboardFlag;
        if (s.base == 4 || s.base == 5) command.flags &= ~kBillboardFlag;
        // From the top: scene pass from bit 27, depth key in bits 12 to 26, sort priority in bits
        // 0 to 11. Pass 14, key 100 and priority 5 give 0x70064005, so the pass outweighs depth
        // and depth outweighs priority.
        command.sortKey = (((batch->mScenePass << 15) | (uint32_t(key) & 0x7FFFu)) << 12) | (batch->mSortPriority & 0xFFFu);
        command.buffer = batch->getNumber() + 1;
        // Parameter state is looked up only when the flags ask for some; otherwise the reference
        // stays 0.
        command.state = (command.flags & cPrim::kParameterFlags) ? batch->getParameterRef(command.flags) : 0;
        command.vertices = batch->getVertexRef(out);
        command.start = 0;
        command.vertexCount = 4;
        // Two triangles over the four corners.
        command.indexCount = 6;
        batch->appendRenderCommands(&command, 1);
    }
}

// Fills all four vertices with the same centre and colour and differing texels and corner offsets.
// Answers false, leaving the buffer unwritten, when there is no pattern record or the centre is
// outside the depth range.
bool uSimpleEffect::writeSprite(const DrawSetup& s, const Particle& p, const JxVector3& world, uint32_t color,
                                uint8_t* out) const {
    // Every sprite kind needs the pattern record of its frame.
    const uint8_t* record =
        s.anim ? reinterpret_cast<const uint8_t*>(s.anim->getPattern(p.mAnim.mEntry, uint32_t(simpleTruncInt(p.mFrame)))) : nullptr;
    if (!record) return false;
    const JxMatrix44& m = *s.viewProj;
    const float z = world.x * m.m[0][2] + world.y * m.m[1][2] + world.z * m.m[2][2] + m.m[3][2];
    // The small term keeps a w of exactly 0 from becoming a division by zero.
    const float w = world.x * m.m[0][3] + world.y * m.m[1][3] + world.z * m.m[2][3] + m.m[3][3] + 0.0000005f;
    const float depth = z / w;
    // Written as a negated range test so that a NaN depth is rejected too. Only the centre is
    // tested, so a sprite appears or disappears whole.
    if (!(depth >= 0.0f && depth <= 1.0f)) return false;

    const Pattern pat = readPattern(record);
    const uint32_t flip = p.mDrawKey[0];
    int32_t left = pat.x, right = pat.x + pat.w, top = pat.y, bottom = pat.y + pat.h;
    // A flip runs from the last texel to one before the first: x 64 and width 32 give 95 to 63
    // instead of 64 to 96, still 32 apart.
    if (flip & kFlipU) {
        left = pat.x + pat.w - 1;
        right = pat.x - 1;
    }
    if (flip & kFlipV) {
        top = pat.y + pat.h - 1;
        bottom = pat.y - 1;
    }
    int32_t texel[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    // Works on the edges as already flipped, so it must follow both flips.
    if (flip & kQuarterTurn) {
        const int32_t turned[4][2] = {{right - 1, top}, {right, bottom}, {left, top}, {left + 1, bottom}};
        std::memcpy(texel, turned, sizeof(texel));
    }

    int32_t corner[4][2];
    // Takes left, right, top, bottom and stores them in the quad's corner order.
    const auto setCorners = [&corner](int32_t l, int32_t r, int32_t t, int32_t b) {
        const int32_t c[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
        std::memcpy(corner, c, sizeof(corner));
    };
    switch (s.base) {
        case 0: {
            // An eighth of the pattern to each side, so one unit is four texels: 32 x 16 gives -4
            // to 4 and 2 to -2.
            const int32_t a = pat.w >> 3, b = pat.h >> 3;
            setCorners(-a, a, b, -b);
            break;
        }
        case 1: {
            // The pivot is any word of the data: the differences wrap in 32 bits, then shift as
            // signed values (so a pivot near the word's limits gives what smaller ones give).
            const uint32_t px = readU32(mpParam + kParamPivot), py = readU32(mpParam + kParamPivot + 4);
            // The signed shift rounds down, not toward zero: pivot 5 puts the left edge at -5 >> 2
            // = -2, pivot -5 at 1.
            const auto quarter = [](uint32_t a, uint32_t b) { return int32_t(a - b) >> 2; };
            setCorners(quarter(0, px), quarter(uint32_t(pat.w), px), -quarter(0, py), -quarter(uint32_t(pat.h), py));
            break;
        }
        case 4: {
            // Also rounds down after the truncation: width 31 gives 15, and width -3 gives -2,
            // which mirrors the quad.
            const int32_t hx = simpleTruncInt(p.mSize.x) >> 1, hy = simpleTruncInt(p.mSize.y) >> 1;
            setCorners(-hx, hx, hy, -hy);
            break;
        }
        default:
            // Here mRot x and y serve as the pivot's distance from the left and top edges, not as
            // angles. Size 40 x 20 with 10 and 10 gives -10 to 30 across and 10 to -10 down.
            setCorners(simpleTruncInt(-p.mRot.x), simpleTruncInt(p.mSize.x - p.mRot.x), simpleTruncInt(p.mRot.y),
                       -simpleTruncInt(p.mSize.y - p.mRot.y));
            break;
    }

    const bool billboard = s.base < 2;
    const int32_t angle = simpleTruncInt(p.mRot.z * kTurnUnits);
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* v = out + 32 * i;
        std::memcpy(v, &world, 12);
        put32(v + 12, color);
        simplePut16(v + 16, texel[i][0]);
        simplePut16(v + 18, texel[i][1]);
        simplePut16(v + 20, int32_t(s.vertexValue));
        // Subtracting 32768 maps 0 to 65535 onto the signed 16-bit range; 768 is stored as -32000.
        simplePut16(v + 22, int32_t(p.mShaderValue) - 32768);
        if (billboard) {
            simplePut16(v + 24, simpleTruncInt(p.mSize.x * 256.0f - 32768.0f));
            // Wrapped to one turn of 4096 steps first: -1 radian is -651, which becomes 3445.
            simplePut16(v + 26, (angle & 0xFFF) - 32768);
            // Offsets are biased by 128 into a byte, -4 becoming 124; anything outside -128 to 127
            // wraps.
            v[28] = uint8_t(corner[i][0] + 128);
            v[29] = uint8_t(corner[i][1] + 128);
            // The sum taken unsigned: a saturated height wraps as a small one does.
            v[30] = uint8_t(128u + uint32_t(simpleTruncInt(p.mSize.y * 16.0f)));
            v[31] = p.mVariation;
        } else {
            // Unlike for billboards, the angle is neither wrapped to one turn nor biased, so -1
            // radian stays -651.
            simplePut16(v + 24, angle);
            simplePut16(v + 26, corner[i][0]);
            simplePut16(v + 28, corner[i][1]);
            simplePut16(v + 30, int32_t(p.mVariation) - 128);
        }
    }
    return true;
}

// Rotates the quad, moves it to the particle and writes its corners in world space. A missing
// pattern record is no failure here, unlike for sprites.
bool uSimpleEffect::buildPolygon(const DrawSetup& s, const Particle& p, const JxVector3& world, uint32_t color,
                                 uint8_t* out, JxVector3& sortPosition) const {
    JxMatrix44 r;
    makeEulerRotationMatrix(r, p.mRot, (s.orientation >> 4) & 0xf);
    JxMatrix44 m = r;
    // Bit 28 puts the camera basis before the particle's rotation; the two orders differ once both
    // turn the quad.
    if (s.base == 3) m = (s.orientation & 0x10000000u) ? multiply(s.facing, r) : multiply(r, s.facing);
    // Written after the product, so whatever position the camera matrix brought into this row is
    // replaced.
    m.m[3][0] = world.x;
    m.m[3][1] = world.y;
    m.m[3][2] = world.z;
    m.m[3][3] = 1.0f;
    const uint8_t* record =
        s.anim ? reinterpret_cast<const uint8_t*>(s.anim->getPattern(p.mAnim.mEntry, uint32_t(simpleTruncInt(p.mFrame)))) : nullptr;
    Corner corners[4];
    calcPolygonVertices(corners, &p, record, m);
    if ((color >> 24) == 0) return false;
    for (const Corner& c : corners) {
        // An unusable size or rotation shows up only in the finished corners, so they are tested
        // again.
        if (!isFinite(c.pos)) return false;
    }
    // Bytes 24 to 30 are not written below and would otherwise carry stack contents into the
    // vertex buffer.
    std::memset(out, 0, kQuadBytes);
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* v = out + 32 * i;
        std::memcpy(v, &corners[i].pos, 12);
        // Takes the possibly faded colour passed in, not the corner record's, which is the
        // particle's own.
        put32(v + 12, color);
        // Fixed point with 4096 for 1.0, so 0.25 is stored as 1024.
        simplePut16(v + 16, simpleTruncInt(corners[i].u * 4096.0f));
        simplePut16(v + 18, simpleTruncInt(corners[i].v * 4096.0f));
        simplePut16(v + 20, int32_t(s.vertexValue));
        simplePut16(v + 22, int32_t(corners[i].shaderValue) - 32768);
        v[31] = p.mVariation;
    }
    sortPosition = corners[0].pos;
    return true;
}

uint32_t uSimpleEffect::calcPolygonVertices(Corner corners[4], const Particle* p, const uint8_t* pattern,
                                            const JxMatrix44& matrix) const {
    const uint32_t f = p->mAnim.mFlags;
    const uint32_t orientation = readU32(mpParam + kParamOrientation);
    const int32_t pivot[2] = {int32_t(readU32(mpParam + kParamPivot)), int32_t(readU32(mpParam + kParamPivot + 4))};
    float scales[4];
    std::memcpy(scales, mpParam + kParamCornerScale, sizeof(scales));
    JxVector3 pos[4];
    buildQuadCorners(pos, (orientation >> 16) & 0xf, orientation & 0xf, pivot, pattern, scales, matrix, p->mSize.x,
                     p->mSize.y, f);
    // Without a pattern record the polygon shows the whole texture.
    float uL = 0.0f, vT = 0.0f, uR = 1.0f, vB = 1.0f;
    if (pattern) {
        const Pattern pat = readPattern(pattern);
        uL = pat.uL;
        vT = pat.vT;
        uR = pat.uR;
        vB = pat.vB;
    }
    // Flips only exchange coordinates. The quarter turn is not handled here; the flags go to
    // buildQuadCorners, which moves the corners instead.
    if (f & 0x100) std::swap(uL, uR);
    if (f & 0x200) std::swap(vT, vB);
    const float uv[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
    for (uint32_t i = 0; i < 4; ++i) {
        corners[i].pos = pos[i];
        corners[i].color = p->mColor;
        corners[i].shaderValue = p->mShaderValue;
        corners[i].u = uv[i][0];
        corners[i].v = uv[i][1];
    }
    return f;
}
