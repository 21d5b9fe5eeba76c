// uEffect2D drawing: the common parts (screen origin, size adjustment, wrapping, sort key, the
// render command) and the shape kinds drawn through the primitive batch: sprites (layout 13,
// one rotated quad each) and plain lines (layout 9, one line strip each).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/effect/effect2d_resource.h"
#include "engine/effect/effect2d_unit.h"
#include "engine/effect/effect_anim.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_uv.h"
#include "engine/framework/main_system.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_batch.h"
#include "engine/render/primitive_system.h"

using Generator = uEffect2D::Generator;
using Particle = uEffect2D::Particle;

namespace {

using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

constexpr uint32_t kSpriteLayout = 13;
constexpr uint32_t kLineLayout = 9;

void put16(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Integer part towards zero, kept inside 32 bits.
int32_t truncInt(float v) {
    if (!(v > -2.1e9f && v < 2.1e9f)) return 0;
    return int32_t(v);
}

int32_t lerpAlpha(const Particle* p, int32_t t256) {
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
                                  const float rect[4], float out[4][2]) const {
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
    uint32_t n = 0;
    auto add = [&](float x, float y) {
        if (n < 3) {
            out[n][0] = x - offset[0];
            out[n][1] = y - offset[1];
            ++n;
        }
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
    case 3: drawPlainLines(context, batch, alpha, pass, scratch); break;
    default: break;  // ribbons and lines are not drawn yet; models do not exist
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
    for (Particle* p = firstLive(); p; p = nextOf(p)) {
        const SpriteData& d = kindData<SpriteData>(p);
        const uint32_t o = p->older(), n = p->newest();
        uint32_t colour = lerpColor(d.color[o], d.color[n], t256);
        const uint32_t a = std::min(255u, ((colour >> 24) * uint32_t(alpha > 0 ? alpha : 0)) >> 8);
        if (a == 0) continue;
        colour = (colour & 0x00ffffff) | (a << 24);
        const float x = lerpf(p->pos[o][0], p->pos[n][0], t), y = lerpf(p->pos[o][1], p->pos[n][1], t);
        const float W = lerpf(d.sizeX[o], d.sizeX[n], t) * sc, H = lerpf(d.sizeY[o], d.sizeY[n], t) * sc;
        const float r = lerpf(d.rotation[o], d.rotation[n], t);
        const int16_t k = int16_t(truncInt(r * kJxSinTableScale));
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
        float positions[4][2];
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
                put16(q + 16, corners[v][0]);
                put16(q + 18, corners[v][1]);
                put16(q + 20, 0);
                put16(q + 22, alphaValue - 32768);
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

// ---- plain lines ----------------------------------------------------------------------------

void Generator::drawPlainLines(cDraw* context, cPrim* batch, int32_t alpha, uint32_t pass, uint8_t* scratch) {
    float origin[3];
    getScreenOrigin(context, origin);
    if (!scratch || origin[2] < 0.0f || !shapeOffset) return;
    const int32_t priority = getSortPriority();
    if (priority < 0) return;
    float px, py;
    getLineSizeAdjust(context, &px, &py);
    float wrap[2];
    getWrapSize(context, wrap);
    const float t = owner->mTimeInterpolationRate;
    const int32_t t256 = owner->mInterpolation256;
    const float z = readF32(emission, 0x18);
    auto* points = reinterpret_cast<float*>(scratch);
    for (Particle* p = firstLive(); p; p = nextOf(p)) {
        const ChainColors& c = kindData<ChainColors>(p);
        const uint32_t m = c.count;
        // A chain needs two points to be a line.
        if (m < 2) continue;
        const uint32_t o = p->older(), n = p->newest();
        const float* copies[2] = {chainRecord(p), chainRecord(p) + 2 * m};
        float X = lerpf(p->pos[o][0], p->pos[n][0], t) * px + origin[0];
        float Y = lerpf(p->pos[o][1], p->pos[n][1], t) * py + origin[1];
        float rect[4] = {0, 0, 0, 0};
        for (uint32_t k = 0; k < m; ++k) {
            points[2 * k] = lerpf(copies[o][2 * k], copies[n][2 * k], t) * px;
            points[2 * k + 1] = lerpf(copies[o][2 * k + 1], copies[n][2 * k + 1], t) * py;
            rect[0] = std::fmin(rect[0], points[2 * k]);
            rect[1] = std::fmin(rect[1], points[2 * k + 1]);
            rect[2] = std::fmax(rect[2], points[2 * k]);
            rect[3] = std::fmax(rect[3], points[2 * k + 1]);
        }
        // Every point takes the head colour (gradient type 0).
        uint32_t head = lerpColor(c.colors[o][0], c.colors[n][0], t256);
        const uint32_t a = std::min(255u, ((head >> 24) * uint32_t(alpha > 0 ? alpha : 0)) >> 8);
        if (a == 0) continue;
        head = (head & 0x00ffffff) | (a << 24);
        const int32_t alphaValue = lerpAlpha(p, t256);
        float positions[4][2];
        uint32_t count = 1;
        const float zero[2] = {0, 0};
        if (wrapFlags & 3) {
            if (wrapFlags & 1) X = wrapCoordinate(X, wrap[0]);
            if (wrapFlags & 2) Y = wrapCoordinate(Y, wrap[1]);
            const float position[2] = {X, Y};
            const float moved[4] = {rect[0] + X, rect[1] + Y, rect[2] + X, rect[3] + Y};
            count = getWrapCopies(position, zero, wrap, moved, positions);
        } else {
            positions[0][0] = X;
            positions[0][1] = Y;
        }
        for (uint32_t w = 0; w < count; ++w) {
            cPrimBuffer& window = batch->getVertexWindow();
            uint8_t* out = window.alloc(32 * m);
            if (!out) continue;
            for (uint32_t k = 0; k < m; ++k) {
                uint8_t* q = out + 32 * k;
                std::memset(q, 0, 32);
                const float pos[3] = {points[2 * k] + positions[w][0], points[2 * k + 1] + positions[w][1], z};
                std::memcpy(q, pos, 12);
                const uint32_t colour = head;
                std::memcpy(q + 12, &colour, 4);
                put16(q + 22, alphaValue - 32768);
            }
            window.commit();
            PrimTag tag = makeCommand(*batch, p->passWords[pass], 0, kLineLayout, priority);
            appendCommand(*batch, tag, out, m, m + 2);
        }
    }
}

// ---- the unit -------------------------------------------------------------------------------

void uEffect2D::draw(cDraw* context) {
    if (!mpEffect2D || isSleep() || !isSetUp() || !context) return;
    if (isRenderTargetMode()) return;  // drawing into the render targets is not built yet
    const float* eye = context->getEyePosition();
    const JxVector3 camera = eye ? JxVector3{eye[0], eye[1], eye[2], 0.0f} : JxVector3{0, 0, 0, 0};
    const int32_t alpha = calcDistanceAlpha(camera);
    if (alpha == 0) return;
    sPrimitive* primitives = sPrimitive::getInstance();
    cPrim* batch = primitives ? primitives->beginPrim(*context, mScenePass, 0) : nullptr;
    if (!batch) return;
    uint8_t* scratch = nullptr;
    if (mDrawBuffSize != 0) {
        const sEffect* fx = sEffect::getInstance();
        const sMain* main = sMain::getInstance();
        const int32_t thread = main ? main->getJobThreadIndex() : 0;
        if (fx && thread >= 0) scratch = static_cast<uint8_t*>(fx->getTempBuffer(uint32_t(thread), mDrawBuffSize));
    }
    for (uint32_t i = 0; i < mGeneratorNum; ++i) getGenerator(i)->draw(context, batch, alpha, 0, scratch);
}
