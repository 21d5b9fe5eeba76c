// uEffect2D drawing: the common parts (screen origin, size adjustment, wrapping, sort key, the
// render command) and the shape kinds drawn through the primitive batch: sprites (layout 13,
// one rotated quad each), ribbons (layout 10, one strip of point pairs each, widened across
// the strip by the vertex stage) and lines and plain lines (layout 9, one line strip each); and
// models, drawn by the batch straight into the context, each particle's primitive with a camera
// of its own into a square of the screen.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/collision/geometry/cubic_curve.h"
#include "engine/core/jx_math.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/euler_rotation.h"
#include "engine/effect/particle_draw_data.h"
#include "engine/effect/particle_uv.h"
#include "engine/framework/main_system.h"
#include "engine/model/model_resource.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

using Generator = uEffect2D::Generator;
using Particle2D = uEffect2D::Particle;

namespace {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

constexpr uint32_t kSpriteLayout = 13;
constexpr uint32_t kLineLayout = 9;

void put16Le(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Integer part towards zero, kept inside 32 bits.
int32_t truncInt2D(float v) {
    if (!(v > -2.1e9f && v < 2.1e9f)) return 0;
    return int32_t(v);
}

int32_t lerpAlpha(const Particle2D* p, int32_t t256) {
    const int32_t o = p->alpha[p->older()], n = p->alpha[p->newest()];
    return o + ((n - o) * t256 >> 8);
}

float lerpf(float older, float newest, float t) { return older + (newest - older) * t; }

// The render command of one drawn position.
PrimTag makeCommand(const cPrim& batch, const uint32_t* words, uint32_t binding, uint32_t layout, int32_t priority) {
    PrimTag tag{};
    tag.header = (words[0] & ~((0x3ffu << 16) | 0x1fu)) | ((binding & 0x3ffu) << 16) | layout;
    tag.flags = words[1];
    tag.sortKey = ((batch.mScenePass << 15 | uint32_t(priority)) << 12) | (batch.mSortPriority & 0xfff);
    tag.buffer = batch.getNumber() + 1;
    return tag;
}

void appendCommand(cPrim& batch, PrimTag& tag, const uint8_t* vertices, uint32_t count, uint32_t second) {
    tag.state = (tag.flags & cPrim::kParameterFlags) ? batch.getParameterRef(tag.flags) : 0;
    tag.vertices = batch.getVertexRef(vertices);
    tag.vertexCount = count;
    tag.indexCount = second;
    batch.appendRenderCommands(&tag, 1);
}

// The colour with its alpha byte scaled by the draw alpha (a negative draw alpha as 0).
uint32_t scaledAlpha(uint32_t colour, int32_t alpha) {
    const uint32_t a = std::min(255u, ((colour >> 24) * uint32_t(alpha > 0 ? alpha : 0)) >> 8);
    return (colour & 0x00ffffff) | (a << 24);
}

}  // namespace

float wrapCoordinate(float v, float m) {
    if (!(m > 0.0f) || !std::isfinite(v)) return v;
    const float whole = std::trunc(v);
    if (!(std::fabs(whole) < 2.0e9f)) return v;
    const int64_t i = int64_t(whole), period = int64_t(m);
    if (period <= 0) return v;
    if (i < 0) return v - float(i) + float(period - ((-i) % period));
    if (i > period) return v - float(i) + float(i % period);
    return v;
}

uint32_t lerpColor(uint32_t older, uint32_t newest, int32_t t256) {
    uint32_t out = 0;
    for (uint32_t s = 0; s < 32; s += 8) {
        const int32_t o = int32_t((older >> s) & 0xff), n = int32_t((newest >> s) & 0xff);
        out |= uint32_t((o + ((n - o) * t256 >> 8)) & 0xff) << s;
    }
    return out;
}

bool isOutsideDepthRange(const cPrim* batch, const JxVector3& point) {
    const cDraw* context = batch ? batch->getContext() : nullptr;
    const JxMatrix44* m = context ? context->getViewProjMatrix() : nullptr;
    if (!m) return false;
    const float z = point.x * m->m[0][2] + point.y * m->m[1][2] + point.z * m->m[2][2] + m->m[3][2];
    const float w = point.x * m->m[0][3] + point.y * m->m[1][3] + point.z * m->m[2][3] + m->m[3][3] + 5e-7f;
    const float depth = z / w;
    return depth < 0.0f || depth > 1.0f;
}

// ---- common ---------------------------------------------------------------------------------

void Generator::getScreenOrigin(const cDraw* context, float out[3]) const {
    out[0] = out[1] = out[2] = 0.0f;
    if (!(owner->getControl() & uEffect2D::kWorldPosMode) || owner->isRenderTargetMode() || !context) return;
    JxVector4 screen;
    context->worldToScreen(&screen, JxVector3{worldOrigin[0], worldOrigin[1], worldOrigin[2], 0.0f});
    out[0] = screen.x + readF32(emission, 0x10);
    out[1] = screen.y + readF32(emission, 0x14);
    out[2] = screen.z;
}

namespace {

// Viewport size over the effect system's default screen size; false when they are equal or
// unknown.
bool viewportRatio(const cDraw* context, float* rx, float* ry) {
    const sEffect* fx = sEffect::getInstance();
    if (!context || !fx || fx->mDefaultScreenSize[0] == 0 || fx->mDefaultScreenSize[1] == 0) return false;
    const JxRect v = context->getViewport();
    const uint32_t w = uint32_t(v.right - v.left), h = uint32_t(v.bottom - v.top);
    if (w == fx->mDefaultScreenSize[0] && h == fx->mDefaultScreenSize[1]) return false;
    *rx = float(w) / float(fx->mDefaultScreenSize[0]);
    *ry = float(h) / float(fx->mDefaultScreenSize[1]);
    return true;
}

}  // namespace

void Generator::getSizeAdjust(const cDraw* context, float* px, float* py, float* s) const {
    const float e = owner->mEffectScale;
    *px = *py = *s = e;
    float rx, ry;
    const uint32_t type = owner->getSizeAdjustType();
    if (type == 0 || owner->isRenderTargetMode() || !viewportRatio(context, &rx, &ry)) return;
    *px = rx * e;
    *py = ry * e;
    *s = type == 1 ? rx * e : type == 2 ? ry * e : type == 3 ? std::fmin(rx, ry) * e : e;
}

void Generator::getLineSizeAdjust(const cDraw* context, float* px, float* py) const {
    const float e = owner->mEffectScale;
    *px = *py = e;
    float rx, ry;
    if (owner->getSizeAdjustType() == 0 || owner->isRenderTargetMode() || !viewportRatio(context, &rx, &ry)) return;
    *px = rx * e;
    *py = ry * e;
}

void Generator::getWrapSize(const cDraw* context, float out[2]) const {
    const uint8_t* h = owner->getResource()->mpData;
    const uint16_t w = readU16(h, rEffect2D::kHeaderWrapWidth), hh = readU16(h, rEffect2D::kHeaderWrapHeight);
    if (w != 0 && hh != 0) {
        out[0] = float(w);
        out[1] = float(hh);
        return;
    }
    const JxRect v = context ? context->getViewport() : JxRect{0, 0, 0, 0};
    out[0] = float(v.right - v.left);
    out[1] = float(v.bottom - v.top);
}

uint32_t Generator::getWrapCopies(const float position[2], const float offset[2], const float wrap[2],
                                  const float rect[4], float out[kMaxWrapPositions][2]) const {
    float xs[2], ys[2];
    uint32_t nx = 0, ny = 0;
    if (wrapFlags & 1) {
        if (rect[0] < 0.0f) xs[nx++] = position[0] + wrap[0];
        if (rect[2] > wrap[0]) xs[nx++] = position[0] - wrap[0];
    }
    if (wrapFlags & 2) {
        if (rect[1] < 0.0f) ys[ny++] = position[1] + wrap[1];
        if (rect[3] > wrap[1]) ys[ny++] = position[1] - wrap[1];
    }
    // At most two x copies, two y copies and their four diagonals: room for all and the
    // position itself.
    uint32_t n = 0;
    auto add = [&](float x, float y) {
        out[n][0] = x - offset[0];
        out[n][1] = y - offset[1];
        ++n;
    };
    for (uint32_t i = 0; i < nx; ++i) add(xs[i], position[1]);
    for (uint32_t j = 0; j < ny; ++j) add(position[0], ys[j]);
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < ny; ++j) add(xs[i], ys[j]);
    out[n][0] = position[0] - offset[0];
    out[n][1] = position[1] - offset[1];
    return n + 1;
}

int32_t Generator::getSortPriority() const {
    const int64_t p = int64_t(ordinal) + int64_t(int32_t(owner->mDrawPriority));
    if (p == 0x7fff) return 0;
    if (p < 0) return -1;
    return p > 0x7ffe ? 0x7ffe : int32_t(p);
}

void Generator::draw(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch) {
    if (!(flags & kDraw) || liveCount == 0 || !batch || pass > 2) return;
    const uint16_t record = readU16(kind, 0x48);
    if (record && (passWords[pass] & 0x60000000) && context) {
        if (auto* block = static_cast<uint32_t*>(context->allocCommand(32))) {
            const uint32_t words[6] = {rangeWords[0], rangeWords[1], readU32(kind, record + 4),
                                       readU32(kind, record + 16), readU32(kind, record + 20), readU32(kind, record + 24)};
            std::memcpy(block, words, sizeof(words));
            batch->setParameter(6, context->toRef(block));
        }
    }
    switch (shapeKind) {
    case 0: drawSprites(context, batch, alpha, pass); break;
    case 1: drawRibbons(context, batch, alpha, pass, scratch); break;
    case 2: drawLines(context, batch, alpha, pass, scratch); break;
    case 3: drawPlainLines(context, batch, alpha, pass, scratch); break;
    case 4:
        drawModels(context, batch, alpha, pass);
        break;
    default:
        break;
    }
}

// ---- sprites --------------------------------------------------------------------------------

void Generator::drawSprites(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass) {
    float origin[3];
    getScreenOrigin(context, origin);
    if (origin[2] < 0.0f) return;
    const auto* s = static_cast<const rEffect2D::Slot*>(slot);
    rTexture* texture = s->textures[pass];
    const auto* anim = static_cast<const rEffectAnim*>(s->reference);
    if (!texture || !anim) return;
    const uint32_t binding = batch->setTextures(texture, nullptr, nullptr, nullptr);
    const int32_t priority = getSortPriority();
    if (priority < 0) return;
    float px, py, sc;
    getSizeAdjust(context, &px, &py, &sc);
    float wrap[2];
    getWrapSize(context, wrap);
    const float t = owner->mTimeInterpolationRate;
    const int32_t t256 = owner->mInterpolation256;
    const float z = readF32(emission, 0x18);
    const float kx = float(int32_t(readU32(kind, 0x60))), ky = float(int32_t(readU32(kind, 0x64)));
    for (Particle2D* p = firstLive(); p; p = nextOf(p)) {
        const SpriteData& d = kindData<SpriteData>(p);
        const uint32_t o = p->older(), n = p->newest();
        uint32_t colour = scaledAlpha(lerpColor(d.color[o], d.color[n], t256), alpha);
        if ((colour >> 24) == 0) continue;
        const float x = lerpf(p->pos[o][0], p->pos[n][0], t), y = lerpf(p->pos[o][1], p->pos[n][1], t);
        const float W = lerpf(d.sizeX[o], d.sizeX[n], t) * sc, H = lerpf(d.sizeY[o], d.sizeY[n], t) * sc;
        const float r = lerpf(d.rotation[o], d.rotation[n], t);
        const int16_t k = int16_t(truncInt2D(r * kJxSinTableScale));
        float X = x * px + origin[0], Y = y * py + origin[1];
        int32_t alphaValue = lerpAlpha(p, t256);
        if (pass != 0) {
            alphaValue = 256;
            colour |= 0x00ffffff;
        }
        const uint32_t frame = calcPatternFrame(d.anim.counter, d.anim.frame[o], d.anim.frame[n], t);
        const rEffectAnim::AnimEntry* entry = anim->getEntry(d.anim.counter.mEntry);
        const rEffectAnim::PatternRecord* pattern = anim->getPattern(d.anim.counter.mEntry, frame);
        if (!entry || !pattern || pattern->w == 0 || pattern->h == 0) continue;
        const float fw = float(pattern->w), fh = float(pattern->h);
        const float sinK = gJxSinTable[uint16_t(k) & (kJxSinTableSize - 1)];
        const float cosK = gJxSinTable[(uint16_t(k) + 1024) & (kJxSinTableSize - 1)];
        auto turn = [&](float u, float v, float* ox, float* oy) {
            *ox = u * cosK - v * sinK;
            *oy = u * sinK + v * cosK;
        };
        float positions[Generator::kMaxWrapPositions][2];
        uint32_t count = 1;
        if (wrapFlags & 3) {
            if (wrapFlags & 1) X = wrapCoordinate(X, wrap[0]);
            if (wrapFlags & 2) Y = wrapCoordinate(Y, wrap[1]);
            float rect[4] = {X, Y, X, Y};
            const float corners[4][2] = {{-kx, -ky}, {fw - kx, -ky}, {-kx, fh - ky}, {fw - kx, fh - ky}};
            for (const auto& c : corners) {
                float cx, cy;
                turn(c[0] * W, c[1] * H, &cx, &cy);
                rect[0] = std::fmin(rect[0], X + cx);
                rect[1] = std::fmin(rect[1], Y + cy);
                rect[2] = std::fmax(rect[2], X + cx);
                rect[3] = std::fmax(rect[3], Y + cy);
            }
            const float position[2] = {X, Y}, offset[2] = {kx * W, ky * H};
            count = getWrapCopies(position, offset, wrap, rect, positions);
        } else {
            positions[0][0] = X - kx * W;
            positions[0][1] = Y - ky * H;
        }
        const float sx = float(entry->frameWidth) * W / fw, sy = float(entry->frameHeight) * H / fh;
        const uint32_t flip = (p->passWords[pass][0] >> 26) & 7;
        const int32_t fx = pattern->x, fy = pattern->y;
        const int32_t left = (flip & 1) ? fx + int32_t(fw) - 1 : fx, right = (flip & 1) ? fx - 1 : fx + int32_t(fw);
        const int32_t top = (flip & 2) ? fy + int32_t(fh) - 1 : fy, bottom = (flip & 2) ? fy - 1 : fy + int32_t(fh);
        const int32_t uv[2][4][2] = {{{left, top}, {right, top}, {left, bottom}, {right, bottom}},
                                     {{right - 1, top}, {right, bottom}, {left, top}, {left + 1, bottom}}};
        const auto& corners = uv[(flip & 4) ? 1 : 0];
        const float local[4][2] = {{-kx * sx, -ky * sy},
                                   {(fw - kx) * sx, -ky * sy},
                                   {-kx * sx, (fh - ky) * sy},
                                   {(fw - kx) * sx, (fh - ky) * sy}};
        for (uint32_t c = 0; c < count; ++c) {
            const float cx = positions[c][0] + kx * sx, cy = positions[c][1] + ky * sy;
            cPrimBuffer& window = batch->getVertexWindow();
            uint8_t* out = window.alloc(128);
            if (!out) continue;
            for (uint32_t v = 0; v < 4; ++v) {
                uint8_t* q = out + 32 * v;
                float ox, oy;
                turn(local[v][0], local[v][1], &ox, &oy);
                const float pos[3] = {cx + ox, cy + oy, z};
                std::memcpy(q, pos, 12);
                std::memcpy(q + 12, &colour, 4);
                put16Le(q + 16, corners[v][0]);
                put16Le(q + 18, corners[v][1]);
                put16Le(q + 20, 0);
                put16Le(q + 22, alphaValue - 32768);
                const uint32_t constant = 0x80008100u;
                std::memcpy(q + 24, &constant, 4);
                q[28] = 0x80;
                q[29] = 0x80;
                q[30] = 0x90;
                q[31] = 0;
            }
            window.commit();
            const uint32_t words[2] = {p->passWords[pass][0], p->passWords[pass][1] | 0x400000u};
            PrimTag tag = makeCommand(*batch, words, binding, kSpriteLayout, priority);
            appendCommand(*batch, tag, out, 4, 6);
        }
    }
}

// ---- the unit -------------------------------------------------------------------------------

void uEffect2D::draw(cDraw* context) {
    if (!mpEffect2D || isSleep() || !isSetUp() || !context) return;
    if (!isRenderTargetMode()) {
        drawNormal(context);
    } else if (canDrawToTargets(context)) {
        drawToTargets(context);
    }
}

uint8_t* uEffect2D::getDrawScratch(const cDraw*) const {
    if (mDrawBuffSize == 0) return nullptr;
    const sEffect* fx = sEffect::getInstance();
    const sMain* main = sMain::getInstance();
    const int32_t thread = main ? main->getJobThreadIndex() : 0;
    if (!fx || thread < 0) return nullptr;
    return static_cast<uint8_t*>(fx->getTempBuffer(uint32_t(thread), mDrawBuffSize));
}

// ---- models ---------------------------------------------------------------------------------

JxMatrix44 buildModelMatrix(const JxVector3& scale, const JxVector3& rotation, uint32_t order) {
    JxMatrix44 turn;
    makeEulerRotationMatrix(turn, rotation, order);
    JxMatrix44 m = turn;
    const float k[3] = {scale.x, scale.y, scale.z};
    // diag(k) x R: row i of R times k[i].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = turn.m[i][j] * k[i];
    return m;
}

void Generator::drawModels(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass) {
    if (!context || !batch) return;
    float origin[3];
    getScreenOrigin(context, origin);
    if (origin[2] < 0.0f) return;
    rModel* model = getModel();
    if (!model) return;
    float px, py, sc;
    getSizeAdjust(context, &px, &py, &sc);
    const int32_t side = int32_t(readU32(kind, 0x110)), half = side / 2;
    // The 2D view's camera looks at the model's origin from 500 units in front.
    static constexpr cPrim::ModelCamera kCamera = {{0.0f, 0.0f, -500.0f, 0.0f},
                                                   {0.0f, 1.0f, 0.0f, 0.0f},
                                                   {0.0f, 0.0f, 0.0f, 0.0f},
                                                   1.0f,
                                                   1000.0f,
                                                   45.0f};
    const SceneSphere sphere{0.0f, 0.0f, 0.0f, 100.0f};
    const uint32_t order = uint32_t(int32_t(ordinal) + int32_t(owner->mDrawPriority));
    batch->beginModelDraw(context, model, sphere, readU32(kind, 0x100), kCamera, order);
    const float t = owner->mTimeInterpolationRate;
    const int32_t t256 = owner->mInterpolation256;
    const bool scroll = readU32(kind, 0x118) != 0;
    const bool clearDepth = (readU32(kind, 0xf0) & 0x10) != 0;
    for (Particle2D* p = firstLive(); p; p = nextOf(p)) {
        const ModelData& d = kindData<ModelData>(p);
        const uint32_t o = p->older(), n = p->newest();
        uint32_t colour = scaledAlpha(lerpColor(d.color[o], d.color[n], t256), alpha);
        if ((colour >> 24) == 0) continue;
        const float X = lerpf(p->pos[o][0], p->pos[n][0], t) * px + origin[0];
        const float Y = lerpf(p->pos[o][1], p->pos[n][1], t) * py + origin[1];
        int32_t alphaValue = lerpAlpha(p, t256);
        if (pass != 0) {
            alphaValue = 256;
            colour |= 0x00ffffff;
        }
        const JxVector3 rotation = {lerpf(d.rotation[o][0], d.rotation[n][0], t),
                                    lerpf(d.rotation[o][1], d.rotation[n][1], t),
                                    lerpf(d.rotation[o][2], d.rotation[n][2], t), 0.0f};
        const float w = lerpf(d.scale[o][3], d.scale[n][3], t) * sc;
        const JxVector3 scale = {lerpf(d.scale[o][0], d.scale[n][0], t) * w,
                                 lerpf(d.scale[o][1], d.scale[n][1], t) * w,
                                 lerpf(d.scale[o][2], d.scale[n][2], t) * w, 0.0f};
        const JxMatrix44 world = buildModelMatrix(scale, rotation, d.drawingByte & 0xf);
        cPrim::ModelUvRecord uv{};
        if (scroll && d.extraOffset) {
            const auto* record = reinterpret_cast<const UvScrollRecord*>(
                reinterpret_cast<const uint8_t*>(p) + d.extraOffset);
            const UvOffset offset = lerpUvScroll(*record, n, t, UvOffset{0.0f, 0.0f});
            uv.offsets[0] = offset.u;
            uv.offsets[1] = offset.v;
            uv.count = 1;
        }
        const int32_t left = truncInt2D(X) - half, top = truncInt2D(Y) - half;
        const JxRect rectangle{left, top, left + side, top + side};
        batch->drawModelPrimitiveInView(context, rectangle, d.primitive, world, colour,
                                        uint32_t(std::max(alphaValue, 0)), p->passWords[pass],
                                        d.drawingWord, 0, &uv, clearDepth);
    }
    batch->applySavedCamera(context);
}

void uEffect2D::drawNormal(cDraw* context) {
    const float* eye = context->getEyePosition();
    const JxVector3 camera = eye ? JxVector3{eye[0], eye[1], eye[2], 0.0f} : JxVector3{0, 0, 0, 0};
    const int32_t alpha = calcDistanceAlpha(camera);
    if (alpha == 0) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    uint8_t* scratch = getDrawScratch(context);
    for (uint32_t i = 0; i < mGeneratorNum; ++i) getGenerator(i)->draw(context, batch, alpha, 0, scratch);
}

// ---- ribbons and lines ----------------------------------------------------------------------

uint32_t findMovingRange(float* points, uint32_t count) {
    auto apart = [&](uint32_t i) {
        const float dx = points[2 * i + 2] - points[2 * i], dy = points[2 * i + 3] - points[2 * i + 1];
        return dx * dx + dy * dy > 0.1f;
    };
    if (count < 2) return 0;
    uint32_t start = 0;
    while (start + 1 < count && !apart(start)) ++start;
    if (start + 1 >= count) return 0;
    uint32_t end = start + 1;
    while (end + 1 < count && apart(end)) ++end;
    if (end + 1 >= count) end = count - 1;
    if (start >= end) return 0;
    const uint32_t kept = end - start + 1;
    std::memmove(points, points + 2 * start, 8u * kept);
    return kept;
}

uint32_t subdividePoints(float* out, const float* points, uint32_t count, uint32_t subdivisions) {
    if (count == 0) return 0;
    uint32_t n = 0;
    auto at = [&](int32_t i, uint32_t axis) {
        if (i < 0) return 2 * points[axis] - points[2 + axis];
        if (i >= int32_t(count)) return 2 * points[2 * (count - 1) + axis] - points[2 * (count - 2) + axis];
        return points[2 * i + axis];
    };
    for (uint32_t i = 0; i + 1 < count; ++i) {
        float c[2][4];
        for (uint32_t axis = 0; axis < 2; ++axis)
            initCubicCoefficients(c[axis], at(int32_t(i) - 1, axis), at(int32_t(i), axis), at(int32_t(i) + 1, axis),
                                  at(int32_t(i) + 2, axis));
        out[2 * n] = points[2 * i];
        out[2 * n + 1] = points[2 * i + 1];
        ++n;
        for (uint32_t k = 1; k <= subdivisions; ++k) {
            const float u = 1.0f + float(k) / float(subdivisions + 1);
            out[2 * n] = evaluateCubic(c[0], u);
            out[2 * n + 1] = evaluateCubic(c[1], u);
            ++n;
        }
    }
    out[2 * n] = points[2 * (count - 1)];
    out[2 * n + 1] = points[2 * (count - 1) + 1];
    return n + 1;
}

uint32_t Generator::getDrawPoints(Particle2D* p, float px, float py, float* out, float* raw) const {
    const ChainColors& c = kindData<ChainColors>(p);
    const uint32_t n = c.count;
    if (n == 0 || !shapeOffset) return 0;
    const uint32_t word = readU32(kind, effect2d_format::pointWordOffset(shapeKind));
    const uint32_t s = (word >> 4) & 0xf;
    const bool trimmed = (readU32(kind, 0x18) >> 17) & 1;
    const bool subdivided = s != 0 && n >= 4;
    const float t = owner->mTimeInterpolationRate;
    const uint32_t o = p->older(), nw = p->newest();
    const float* copies[2] = {chainRecord(p), chainRecord(p) + 2 * n};
    float* plain = subdivided ? raw : out;
    for (uint32_t k = 0; k < n; ++k) {
        plain[2 * k] = lerpf(copies[o][2 * k], copies[nw][2 * k], t) * px;
        plain[2 * k + 1] = lerpf(copies[o][2 * k + 1], copies[nw][2 * k + 1], t) * py;
    }
    uint32_t count = n;
    if (trimmed) {
        count = findMovingRange(plain, n);
        if (count == 0) return 0;
    }
    if (!subdivided) return count;
    if (count < 2) return 0;
    if (count == 2 || count == 3) {
        // Two or three points become four along the first and last segments.
        const float p0x = plain[0], p0y = plain[1];
        const float p1x = plain[2], p1y = plain[3];
        const float lx = plain[2 * (count - 1)], ly = plain[2 * (count - 1) + 1];
        if (count == 2) {
            const float pts[8] = {p0x, p0y, p0x + (p1x - p0x) / 3, p0y + (p1y - p0y) / 3,
                                  p0x + 2 * (p1x - p0x) / 3, p0y + 2 * (p1y - p0y) / 3, p1x, p1y};
            std::memcpy(plain, pts, sizeof(pts));
        } else {
            const float pts[8] = {p0x, p0y, p0x + 2 * (p1x - p0x) / 3, p0y + 2 * (p1y - p0y) / 3,
                                  lx + 2 * (p1x - lx) / 3, ly + 2 * (p1y - ly) / 3, lx, ly};
            std::memcpy(plain, pts, sizeof(pts));
        }
        count = 4;
    }
    return subdividePoints(out, plain, count, s);
}

namespace {

// Scratch areas of a point-chain generator: vertices (64 bytes a point), the point list, the
// raw points for subdivision.
struct ChainScratch {
    uint8_t* vertices;
    float* points;
    float* raw;
};

ChainScratch chainScratch(uint8_t* scratch, uint32_t pointWord) {
    const uint32_t n = (pointWord >> 8) & 0xff, s = (pointWord >> 4) & 0xf;
    const uint32_t v = s != 0 && n != 0 ? n + s * (n - 1) : n;
    const uint32_t vertexBytes = (64 * v + 15) & ~15u, pointBytes = (8 * v + 15) & ~15u;
    return {scratch, reinterpret_cast<float*>(scratch + vertexBytes),
            reinterpret_cast<float*>(scratch + vertexBytes + pointBytes)};
}

// Rectangle of the points with (0, 0), widened by `margin`, moved to (x, y).
void pointBounds(const float* points, uint32_t m, float margin, float x, float y, float rect[4]) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0.0f;
    for (uint32_t k = 0; k < m; ++k) {
        rect[0] = std::fmin(rect[0], points[2 * k]);
        rect[1] = std::fmin(rect[1], points[2 * k + 1]);
        rect[2] = std::fmax(rect[2], points[2 * k]);
        rect[3] = std::fmax(rect[3], points[2 * k + 1]);
    }
    rect[0] += x - margin;
    rect[1] += y - margin;
    rect[2] += x + margin;
    rect[3] += y + margin;
}

// Head and tail colours of a chain with the draw alpha; false when nothing is to be drawn (the
// head transparent without a gradient, both ends transparent with one).
bool chainColours(const uEffect2D::ChainColors& c, uint32_t o, uint32_t n, int32_t t256, int32_t alpha,
                  uint32_t out[2]) {
    out[0] = scaledAlpha(lerpColor(c.colors[o][0], c.colors[n][0], t256), alpha);
    out[1] = scaledAlpha(lerpColor(c.colors[o][1], c.colors[n][1], t256), alpha);
    if ((c.ownTail & 0xf) == 0) return (out[0] >> 24) != 0;
    return (out[0] >> 24) != 0 || (out[1] >> 24) != 0;
}

// Colour of point k of m: the head colour, or with a gradient type the blend towards the tail
// by the fade rate of the point.
uint32_t pointColour(const uint32_t ends[2], uint32_t type, uint32_t parameter, uint32_t m, uint32_t k) {
    if (type == 0) return ends[0];
    return lerpColor(ends[0], ends[1], int32_t(256.0f * calcFadeRate(type, parameter, m - 1, k)));
}

// Where a point-chain particle is drawn: its point list (in the scratch), its position and the
// wrapped copies.
struct ChainPlacement {
    uint32_t points = 0;
    uint32_t count = 0;
    float positions[Generator::kMaxWrapPositions][2];
};

// False when the particle has fewer than two points to draw. `margin` widens the bounds that
// decide the wrapped copies (a ribbon's width).
bool placeChain(const Generator& g, Particle2D* p, const float origin[3], const float scale[2], const float wrap[2],
                const ChainScratch& area, float margin, ChainPlacement* out) {
    out->points = g.getDrawPoints(p, scale[0], scale[1], area.points, area.raw);
    if (out->points < 2) return false;
    const float t = g.owner->mTimeInterpolationRate;
    const uint32_t o = p->older(), n = p->newest();
    float X = lerpf(p->pos[o][0], p->pos[n][0], t) * scale[0] + origin[0];
    float Y = lerpf(p->pos[o][1], p->pos[n][1], t) * scale[1] + origin[1];
    if (g.wrapFlags & 3) {
        if (g.wrapFlags & 1) X = wrapCoordinate(X, wrap[0]);
        if (g.wrapFlags & 2) Y = wrapCoordinate(Y, wrap[1]);
        float rect[4];
        pointBounds(area.points, out->points, margin, X, Y, rect);
        const float position[2] = {X, Y}, zero[2] = {0, 0};
        out->count = g.getWrapCopies(position, zero, wrap, rect, out->positions);
    } else {
        out->positions[0][0] = X;
        out->positions[0][1] = Y;
        out->count = 1;
    }
    return true;
}

// Line and plain-line vertices of one drawn position: position, colour, optional texture
// coordinates (x 4096) from `start` to `end`, alpha value.
uint8_t* writeLineVertices(cPrim& batch, const ChainScratch& area, uint32_t m, const float at[2], float z,
                           const uint32_t ends[2], const uEffect2D::ChainColors& c, int32_t alphaValue,
                           const float* start, const float* end) {
    cPrimBuffer& window = batch.getVertexWindow();
    uint8_t* out = window.alloc(32 * m);
    if (!out) return nullptr;
    for (uint32_t k = 0; k < m; ++k) {
        uint8_t* q = out + 32 * k;
        std::memset(q, 0, 32);
        const float pos[3] = {area.points[2 * k] + at[0], area.points[2 * k + 1] + at[1], z};
        std::memcpy(q, pos, 12);
        const uint32_t colour = pointColour(ends, c.ownTail & 0xf, c.kept0, m, k);
        std::memcpy(q + 12, &colour, 4);
        if (start) {
            const bool last = k + 1 == m;
            const float f = float(k) / float(m - 1);
            put16Le(q + 16, truncInt2D((last ? end[0] : start[0] + (end[0] - start[0]) * f) * 4096.0f));
            put16Le(q + 18, truncInt2D((last ? end[1] : start[1] + (end[1] - start[1]) * f) * 4096.0f));
        }
        put16Le(q + 22, alphaValue - 32768);
    }
    window.commit();
    return out;
}

}  // namespace

void Generator::drawRibbons(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch) {
    float origin[3];
    getScreenOrigin(context, origin);
    const auto* s = static_cast<const rEffect2D::Slot*>(slot);
    const auto* anim = static_cast<const rEffectAnim*>(s->reference);
    if (!scratch || origin[2] < 0.0f || !s->textures[pass] || !anim) return;
    const uint32_t binding = batch->setTextures(s->textures[pass], nullptr, nullptr, nullptr);
    const int32_t priority = getSortPriority();
    if (priority < 0) return;
    float px, py, ws;
    getSizeAdjust(context, &px, &py, &ws);
    float wrap[2];
    getWrapSize(context, wrap);
    const ChainScratch area = chainScratch(scratch, readU32(kind, 0x170));
    const float t = owner->mTimeInterpolationRate;
    const int32_t t256 = owner->mInterpolation256;
    const float z = readF32(emission, 0x18);
    const float scale[2] = {px, py};
    for (Particle2D* p = firstLive(); p; p = nextOf(p)) {
        const RibbonData& d = kindData<RibbonData>(p);
        const uint32_t o = p->older(), n = p->newest();
        const float head = lerpf(d.widths.head[o], d.widths.head[n], t) * ws;
        const float tail = lerpf(d.widths.tail[o], d.widths.tail[n], t) * ws;
        ChainPlacement at;
        if (!placeChain(*this, p, origin, scale, wrap, area, std::fmax(head, tail), &at)) continue;
        const uint32_t m = at.points;
        uint32_t ends[2];
        if (!chainColours(d.colors, o, n, t256, alpha, ends)) continue;
        const uint32_t widthType = (d.colors.ownTail >> 4) & 0xf;
        const int32_t alphaValue = lerpAlpha(p, t256);
        const uint32_t frame = calcPatternFrame(d.anim.counter, d.anim.frame[o], d.anim.frame[n], t);
        const rEffectAnim::PatternRecord* pattern = anim->getPattern(d.anim.counter.mEntry, frame);
        if (!pattern) continue;
        const uint32_t flip = (p->passWords[pass][0] >> 26) & 7;
        const float fx = pattern->x, fy = pattern->y, fw = pattern->w, fh = pattern->h;
        const float left = (flip & 1) ? fx + fw - 1 : fx, right = (flip & 1) ? fx - 1 : fx + fw;
        const float top = (flip & 2) ? fy + fh - 1 : fy, bottom = (flip & 2) ? fy - 1 : fy + fh;
        // A from (a0) to (a1), B from (b0) to (b1).
        const float a0[2] = {(flip & 4) ? right - 1 : left, top}, a1[2] = {left, (flip & 4) ? top : bottom};
        const float b0[2] = {right, (flip & 4) ? bottom : top}, b1[2] = {(flip & 4) ? left + 1 : right, bottom};
        for (uint32_t w = 0; w < at.count; ++w) {
            cPrimBuffer& window = batch->getVertexWindow();
            uint8_t* out = window.alloc(64 * m);
            if (!out) continue;
            float ua = a0[0], va = a0[1], ub = b0[0], vb = b0[1];
            const float steps = float(m - 1);
            const float dua = (a1[0] - a0[0]) / steps, dva = (a1[1] - a0[1]) / steps;
            const float dub = (b1[0] - b0[0]) / steps, dvb = (b1[1] - b0[1]) / steps;
            for (uint32_t k = 0; k < m; ++k) {
                const uint32_t kp = k + 1 < m ? k + 1 : k, km = k > 0 ? k - 1 : k;
                float dx = area.points[2 * kp] - area.points[2 * km], dy = area.points[2 * kp + 1] - area.points[2 * km + 1];
                const float len = std::sqrt(dx * dx + dy * dy);
                if (len >= 1.1920929e-7f) {
                    dx /= len;
                    dy /= len;
                }
                const float pos[3] = {area.points[2 * k] + at.positions[w][0], area.points[2 * k + 1] + at.positions[w][1], z};
                const uint32_t colour = pointColour(ends, d.colors.ownTail & 0xf, d.colors.kept0, m, k);
                const float width =
                    widthType ? head + (tail - head) * calcFadeRate(widthType, d.colors.kept1, m - 1, k) : head;
                for (uint32_t side = 0; side < 2; ++side) {
                    uint8_t* q = out + 64 * k + 32 * side;
                    std::memset(q, 0, 32);
                    std::memcpy(q, pos, 12);
                    std::memcpy(q + 12, &colour, 4);
                    put16Le(q + 16, truncInt2D(side ? ub : ua));
                    put16Le(q + 18, truncInt2D(side ? vb : va));
                    put16Le(q + 22, alphaValue - 32768);
                    put16Le(q + 24, truncInt2D(width * (side ? 16.0f : -16.0f)));
                    q[28] = uint8_t(truncInt2D((dx + 1.0f) * 127.5f));
                    q[29] = uint8_t(truncInt2D((dy + 1.0f) * 127.5f));
                }
                ua += dua;
                va += dva;
                ub += dub;
                vb += dvb;
            }
            window.commit();
            const uint32_t words[2] = {p->passWords[pass][0], p->passWords[pass][1] | 0x400000u};
            PrimTag tag = makeCommand(*batch, words, binding, 10, priority);
            appendCommand(*batch, tag, out, 2 * m, 2 * m + 2);
        }
    }
}

void Generator::drawLines(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch) {
    drawLineStrips(context, batch, alpha, pass, scratch);
}

void Generator::drawPlainLines(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch) {
    drawLineStrips(context, batch, alpha, pass, scratch);
}

void Generator::drawLineStrips(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch) {
    // Lines (kind 2) are textured along the frame; plain lines (kind 3) carry colours only.
    const bool textured = shapeKind == 2;
    float origin[3];
    getScreenOrigin(context, origin);
    const auto* s = static_cast<const rEffect2D::Slot*>(slot);
    const auto* anim = static_cast<const rEffectAnim*>(s->reference);
    if (!scratch || origin[2] < 0.0f || (textured && (!s->textures[pass] || !anim))) return;
    const uint32_t binding = textured ? batch->setTextures(s->textures[pass], nullptr, nullptr, nullptr) : 0;
    const int32_t priority = getSortPriority();
    if (priority < 0) return;
    float scale[2];
    getLineSizeAdjust(context, &scale[0], &scale[1]);
    float wrap[2];
    getWrapSize(context, wrap);
    const ChainScratch area = chainScratch(scratch, readU32(kind, effect2d_format::pointWordOffset(shapeKind)));
    const float t = owner->mTimeInterpolationRate;
    const int32_t t256 = owner->mInterpolation256;
    const float z = readF32(emission, 0x18);
    for (Particle2D* p = firstLive(); p; p = nextOf(p)) {
        const ChainColors& c = kindData<ChainColors>(p);
        // A chain needs two points to be a line.
        ChainPlacement at;
        if (!placeChain(*this, p, origin, scale, wrap, area, 0.0f, &at)) continue;
        const uint32_t o = p->older(), n = p->newest();
        uint32_t ends[2];
        if (!chainColours(c, o, n, t256, alpha, ends)) continue;
        float start[2] = {0, 0}, end[2] = {0, 0};
        if (textured) {
            const FrameAnim& a = kindData<LineData>(p).anim;
            const rEffectAnim::PatternRecord* pattern =
                anim->getPattern(a.counter.mEntry, calcPatternFrame(a.counter, a.frame[o], a.frame[n], t));
            if (!pattern) continue;
            // setLineUVs: along the bottom row (flag 0x1000) or down the left column.
            const uint32_t ff = a.counter.mFlags;
            if (ff & 0x1000) {
                start[0] = (ff & 0x100) ? pattern->u1 : pattern->u0;
                end[0] = (ff & 0x100) ? pattern->u0 : pattern->u1;
                start[1] = end[1] = pattern->v1;
            } else {
                start[0] = end[0] = pattern->u0;
                start[1] = (ff & 0x200) ? pattern->v1 : pattern->v0;
                end[1] = (ff & 0x200) ? pattern->v0 : pattern->v1;
            }
        }
        for (uint32_t w = 0; w < at.count; ++w) {
            const uint8_t* out = writeLineVertices(*batch, area, at.points, at.positions[w], z, ends, c,
                                                   lerpAlpha(p, t256), textured ? start : nullptr, end);
            if (!out) continue;
            PrimTag tag = makeCommand(*batch, p->passWords[pass], binding, kLineLayout, priority);
            appendCommand(*batch, tag, out, at.points, at.points + 2);
        }
    }
}
