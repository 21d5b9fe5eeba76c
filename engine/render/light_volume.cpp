/*
 * Lights a deferred scene by drawing one piece of geometry per light: a full-screen strip for an
 * unbounded light, otherwise a cube, sphere or cone mesh enclosing its reach. createLightVolume
 * picks the kind, and update must run before drawing, since it stores the shape matrix and the
 * shape used for the camera test. drawLight then filters the light, lets cull reject it and write
 * its depth constants, binds shadow or mask variants, and calls draw for the translucent pass and
 * then the opaque one. Matrices act on row vectors: rows 0 to 2 are axes and row 3 is the
 * translation.
 */
#include "engine/render/light_volume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_area.h"
#include "engine/render/light_local.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"
#include "engine/render/scene_unit.h"
#include "engine/render/texture.h"

namespace {

// Radians per degree: a cone of 90 becomes about 1.5708.
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kTriangleList = 3;
constexpr uint32_t kTriangleStrip = 4;
// Three 4-byte floats. drawTriangles and drawUnitCube copy raw position arrays with this stride,
// so it must agree with the rows of kCube and the output of flatten.
constexpr uint32_t kVertexStride = 12;

using Vec = JxVector3;

Vec point3(const float* p) { return Vec{p[0], p[1], p[2], 0.0f}; }
Vec row(const JxMatrix44& m, int r) { return Vec{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f}; }

// Row-vector rotation taking unit vector `from` to `to` by the shortest turn; a half turn
// about y when they are (nearly) opposite; the identity for a zero `to`.
JxMatrix44 rotationBetween(const Vec& from, const Vec& to) {
    // The cosine of the angle, which holds only for unit vectors. Near -1 the factor 1 / (1 + c)
    // below would blow up, hence the separate branch. Its half turn about y is right for a `from`
    // along z, which is what the callers here pass.
    const float c = vecDot(from, to);
    JxMatrix44 r = JxMatrix44::identity();
    if (c < -0.999f) {
        r.m[0][0] = -1.0f;
        r.m[2][2] = -1.0f;
        return r;
    }
    const Vec v = vecCross(from, to);
    // For unit vectors |v|^2 * k equals 1 - c, so the diagonal terms 1 + (v.x^2 - |v|^2) * k
    // shorten to v.x^2 * k + c.
    const float k = 1.0f / (1.0f + c);
    // Column form M = I + [v]x + [v]x^2 / (1 + c); rows of the row-vector form are its columns.
    const float col[3][3] = {{v.x * v.x * k + c, v.x * v.y * k - v.z, v.x * v.z * k + v.y},
                             {v.y * v.x * k + v.z, v.y * v.y * k + c, v.y * v.z * k - v.x},
                             {v.z * v.x * k - v.y, v.z * v.y * k + v.x, v.z * v.z * k + c}};
    // Transposes into row-vector form. For from (0, 0, 1) and to (1, 0, 0), v is (0, 1, 0) and k
    // is 1, and row 2 of the result becomes (1, 0, 0), the image of the z axis.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[j][i] = col[i][j];
    return r;
}

// Frame rows scaled by the extent, translation = the frame's origin.
JxMatrix44 scaledFrame(const JxMatrix44& frame, const Vec& extent) {
    // Each axis row takes its own extent, so a mesh spanning -1 to 1 is stretched along the
    // frame's axes before it is turned and moved. The last column is reset to 0, 0, 0, 1 to keep
    // the matrix affine.
    JxMatrix44 m = frame;
    const float e[3] = {extent.x, extent.y, extent.z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = frame.m[r][c] * e[r];
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
    return m;
}

// Separating-axis test of two oriented boxes (rows 0-2 unit axes, row 3 centre).
bool obbOverlap(const JxMatrix44& a, const Vec& ea, const JxMatrix44& b, const Vec& eb) {
    const Vec axesA[3] = {row(a, 0), row(a, 1), row(a, 2)};
    const Vec axesB[3] = {row(b, 0), row(b, 1), row(b, 2)};
    const float extA[3] = {ea.x, ea.y, ea.z}, extB[3] = {eb.x, eb.y, eb.z};
    const Vec d = vecSub(row(b, 3), row(a, 3));
    // Compares the centre distance with the summed half sizes, both projected on the axis. The
    // axis needs no normalising because its length scales both sides. Two boxes of half size 1
    // with centres 3 apart along x are separated, as 3 > 2; at a distance of 2 they touch and
    // count as overlapping.
    auto separated = [&](const Vec& axis) {
        // The cross product of parallel edges is almost zero and says nothing about separation;
        // the face axes already cover that case.
        if (vecDot(axis, axis) < 1.0e-12f) return false;
        float ra = 0.0f, rb = 0.0f;
        for (int k = 0; k < 3; ++k) {
            ra += extA[k] * std::fabs(vecDot(axesA[k], axis));
            rb += extB[k] * std::fabs(vecDot(axesB[k], axis));
        }
        return std::fabs(vecDot(d, axis)) > ra + rb;
    };
    // Tests 15 axes: three face normals of each box and the nine cross products of their edges.
    // One separating axis is enough to answer no.
    for (int i = 0; i < 3; ++i) {
        if (separated(axesA[i]) || separated(axesB[i])) return false;
        for (int j = 0; j < 3; ++j)
            if (separated(vecCross(axesA[i], axesB[j]))) return false;
    }
    return true;
}

// Sums the squared distance from the sphere's centre to the box, axis by axis, and compares it
// with the squared radius in sphere[3]. A centre 3 along an axis of extent 1 gives 2 * 2 = 4, so a
// radius of 2 just touches. Rows 0 to 2 of the box must be unit length, with the size passed apart
// in extent.
bool sphereOverlapsOBB(const float* sphere, const JxMatrix44& box, const Vec& extent) {
    const Vec d = vecSub(point3(sphere), row(box, 3));
    const float e[3] = {extent.x, extent.y, extent.z};
    float distSq = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float t = vecDot(d, row(box, k));
        const float out = std::fabs(t) - e[k];
        if (out > 0.0f) distSq += out * out;
    }
    return distSq <= sphere[3] * sphere[3];
}

// --- stock shapes -----------------------------------------------------------------------------

using Triangle = std::array<Vec, 3>;

// Makes the triangle's winding give an outward normal (cross(b - a, c - a) away from the
// centre).
void orientOutward(Triangle& t, const Vec& inside) {
    // Swapping two corners reverses the normal and keeps the triangle. The test suits convex
    // shapes with `inside` strictly within them: a point in the triangle's own plane gives a dot
    // product of zero and decides nothing.
    const Vec n = vecCross(vecSub(t[1], t[0]), vecSub(t[2], t[0]));
    const Vec centre = vecScale(vecAdd(vecAdd(t[0], t[1]), t[2]), 1.0f / 3.0f);
    if (vecDot(n, vecSub(centre, inside)) < 0.0f) std::swap(t[1], t[2]);
}

// Writes nine floats per triangle with no index buffer, so shared corners are repeated and the
// vertex count is the array size divided by 3.
std::vector<float> flatten(const std::vector<Triangle>& triangles) {
    std::vector<float> out;
    for (const Triangle& t : triangles)
        for (const Vec& v : t) out.insert(out.end(), {v.x, v.y, v.z});
    return out;
}

// The sphere of two levels: a square bipyramid on the unit sphere, each triangle split into
// four twice (128 triangles).
const std::vector<float>& sphereMesh() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid and later draws only copy from it.
    static const std::vector<float> mesh = [] {
        const Vec ring[4] = {{1, 1, 0, 0}, {-1, 1, 0, 0}, {-1, -1, 0, 0}, {1, -1, 0, 0}};
        const Vec apex[2] = {{0, 0, 1, 0}, {0, 0, -1, 0}};
        std::vector<Triangle> triangles;
        for (int k = 0; k < 4; ++k)
            for (const Vec& a : apex)
                triangles.push_back({vecNormalize(ring[k]), vecNormalize(ring[(k + 1) % 4]), a});
        for (int level = 0; level < 2; ++level) {
            std::vector<Triangle> next;
            for (const Triangle& t : triangles) {
                // Midpoints of edges lie inside the sphere, so they are normalised back onto it.
                // The flat facets still cut inside the sphere, which is why the radius is
                // multiplied by kFacetScale when the shape is placed.
                const Vec m01 = vecNormalize(vecScale(vecAdd(t[0], t[1]), 0.5f));
                const Vec m12 = vecNormalize(vecScale(vecAdd(t[1], t[2]), 0.5f));
                const Vec m20 = vecNormalize(vecScale(vecAdd(t[2], t[0]), 0.5f));
                next.push_back({t[0], m01, m20});
                next.push_back({m01, t[1], m12});
                next.push_back({m20, m12, t[2]});
                next.push_back({m01, m12, m20});
            }
            triangles.swap(next);
        }
        for (Triangle& t : triangles) orientOutward(t, Vec{0, 0, 0, 0});
        return flatten(triangles);
    }();
    return mesh;
}

// The cone of two levels: a 16-segment rim on the unit circle in z = 0, the apex at (0, 0, 1),
// sides and base (32 triangles).
const std::vector<float>& coneMesh() {
    static const std::vector<float> mesh = [] {
        constexpr int kSegments = 16;
        std::vector<Triangle> triangles;
        const Vec apex = {0, 0, 1, 0}, centre = {0, 0, 0, 0};
        for (int k = 0; k < kSegments; ++k) {
            // The rim starts at 45 degrees and advances 22.5 degrees per segment. Computing a1
            // from k + 1 makes neighbouring segments meet at the same angles.
            const float a0 = kJxPi * 0.25f + kJxTwoPi * float(k) / kSegments;
            const float a1 = kJxPi * 0.25f + kJxTwoPi * float(k + 1) / kSegments;
            const Vec p0 = {std::cos(a0), std::sin(a0), 0, 0}, p1 = {std::cos(a1), std::sin(a1), 0, 0};
            Triangle side = {p0, p1, apex}, base = {p1, p0, centre};
            // The reference point sits above the base. The base centre would not do, because it
            // lies in the plane of the base triangles and could not tell their two sides apart.
            orientOutward(side, Vec{0, 0, 0.25f, 0});
            orientOutward(base, Vec{0, 0, 0.25f, 0});
            triangles.push_back(side);
            triangles.push_back(base);
        }
        return flatten(triangles);
    }();
    return mesh;
}

// Corners at -1 and 1, so a matrix scaled by half sizes turns the cube into the wanted box. The
// index order gives every face an outward normal, as orientOutward does for the other meshes; the
// face culling in draw depends on this.
constexpr float kCube[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                               {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
constexpr uint16_t kCubeIndices[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                       4, 0, 3, 4, 3, 7, 4, 5, 1, 4, 1, 0, 3, 2, 6, 3, 6, 7};

// The shader system's id of a handle's entry (the handle itself without a shader source).
uint32_t objectIdOf(const cDraw* context, uint32_t handle) {
    cDraw::ShaderSource* shaders = context->getShaderSource();
    return shaders ? shaders->getObjectId(handle & 0xfff) : handle;
}

// The context's unit-pass bits; a context that names none draws every pass.
uint32_t passBitsOf(const cDraw* context) {
    const uint32_t bits = context->getState().core[cDraw::kUnitFilter] & 0xffff;
    return bits ? bits : 0xffff;
}

// Takes the z of the centre in view space, without its sign. A centre behind the camera therefore
// also yields a positive depth, and without a view matrix the depth is 0.
float viewDepth(const cDraw* context, const float* sphere) {
    const JxMatrix44* view = context->getViewMatrix();
    if (!view) return 0.0f;
    const auto& m = view->m;
    return std::fabs(sphere[0] * m[0][2] + sphere[1] * m[1][2] + sphere[2] * m[2][2] + m[3][2]);
}

// The shadow-weight variant of parameter 1737, as the weights select it (0: its default).
uint32_t shadowVariant(const uLight* light, uint32_t both, uint32_t first, uint32_t second) {
    const bool a = light->mShadowWeight0 > 0.0f, b = light->mShadowWeight1 > 0.0f;
    return a && b ? both : a ? first : b ? second : 0;
}

// Handle 0 selects the slot's own number, which puts the slot back to its default variant.
void setVariant(cDraw* context, uint32_t slot, uint32_t handle) {
    context->setSlotDefault(slot, handle ? (handle & 0xfff) : slot);
}

}  // namespace

// --- creation ---------------------------------------------------------------------------------

void* cLightVolume::operator new(std::size_t size) noexcept { return jxAllocateFor(cUnit::DTI, size); }

// Must name the same cUnit::DTI as operator new, so that a block goes back to the allocator it
// came from.
void cLightVolume::operator delete(void* block) noexcept { jxFreeFor(cUnit::DTI, block); }

// Boundedness is tested before the type, so an unbounded point light gets the quad. A bounded
// light of none of the listed types falls back to the box around its AABB. operator new is
// noexcept, so a failed allocation makes the new expression yield null, and drawLight skips a
// light without a volume.
cLightVolume* uLight::createLightVolume(uLight* light) {
    if (!light) return nullptr;
    const JxDTI* type = light->getDTI();
    if (!light->isBounded()) return new cLightVolumeQuad;
    if (type->isKindOf(&uPointLight::DTI)) return new cLightVolumeSphere;
    if (type->isKindOf(&uCapsuleLight::DTI)) return new cLightVolumeCapsule;
    if (type->isKindOf(&uSpotLight::DTI)) return new cLightVolumeCone;
    if (type->isKindOf(&uCuboidLight::DTI)) return new cLightVolumeCuboid;
    return new cLightVolumeBox;
}

// --- common -----------------------------------------------------------------------------------

bool cLightVolume::cull(cDraw*, uLight*) { return false; }

void cLightVolume::bindLightGroup(cDraw* context, const uLight* light) {
    // Only the low 8 bits of the group reach the constant, whichever of the two paths writes it.
    const uint32_t value = light->mGroup & 0xff;
    if (uLight::SceneLink* link = uLight::getSceneLink())
        link->setLightMaskConstant(context, value);
    else
        uLight::writeLightMaskConstant(context, value);
    cDraw::SystemTextures* textures = cDraw::getSystemTextures();
    context->setTextureSlot(kSlotSceneTexture,
                            textures ? textures->getSystemTexture(kSceneTextureIndex) : nullptr);
}

void cLightVolume::drawTriangles(cDraw* context, const float (*positions)[3], uint32_t count,
                                 uint32_t primitive) {
    context->setPrimitiveType(primitive);
    context->beginDraw();
    // Without vertex memory nothing is copied, yet endDraw still runs so that beginDraw is
    // matched.
    if (void* v = context->allocVertices(count, kVertexStride))
        std::memcpy(v, positions, size_t(count) * kVertexStride);
    context->endDraw();
}

void cLightVolume::drawLight(cDraw* context, uLight* light) {
    // Without a render system the light is still drawn; only a present one can switch this path
    // off.
    const sRender* render = sRender::getInstance();
    if (!context || !light || (render && render->mDeferredLightingForcedForwardRendering)) return;
    nDraw::Scene* scene = context->getScene();
    // A light without a shader key or group, a context without the light pass bits, or a scene not
    // flagged deferred ends here, before any context state is touched.
    if (light->getShaderKey() == 0 || (passBitsOf(context) & uLight::kDrawPassBits) == 0 ||
        light->mGroup == 0 || !scene || !(scene->mFlags & nDraw::Scene::kFlagDeferred))
        return;
    cLightVolume* volume = light->getVolume();
    // The call does more than answer: for bounded lights cull also writes the kSlotLightDepth
    // constants, so it has to come before the draws.
    if (!volume || volume->cull(context, light)) return;
    const JxVector3& c = light->mColor;
    // All three channels must be near zero to skip the light. The magnitude is compared, so a
    // clearly negative colour is still drawn.
    if (std::fabs(c.x) <= kJxEpsilon && std::fabs(c.y) <= kJxEpsilon && std::fabs(c.z) <= kJxEpsilon)
        return;

    // The light's own shadow, in the passes that draw opaque lighting: the shadow unit mapped
    // to it is bound as the main shadow, and the weights choose the shadowed variant.
    cSceneShadow* shadow = nullptr;
    // With no opaque pass bit or no scene link, shadow stays null and the mask variants below are
    // used instead.
    if (passBitsOf(context) & kPassOpaque)
        if (uLight::SceneLink* link = uLight::getSceneLink())
            shadow = link->findLightShadow(context, light);
    if (shadow) {
        shadow->bindShadow(context, 0, 0);
        context->setSlotDefault(kSlotShadowSampler, kSlotShadowSampler);
        setVariant(context, kSlotShadowFilter, kShadowFilterLight);
        // Group 0 wins when both weights are positive; with neither positive the slot goes to its
        // default.
        setVariant(context, kSlotShadowVariant,
                   light->mShadowWeight0 > 0.0f   ? kShadowedGroup0
                   : light->mShadowWeight1 > 0.0f ? kShadowedGroup1
                                                  : 0);
    }
    light->apply(context, 0, false);
    // The shapes' vertices: one three-float position each.
    context->setVertexLayoutId(0, objectIdOf(context, kPositionLayout));
    nDraw::Texture* mask = scene->getPassResult(6);
    // Unshadowed, the shadow-weight variants read the scene's light mask.
    auto bindMaskVariant = [&](uint32_t both, uint32_t first, uint32_t second) {
        // A bound shadow has already chosen the variant, and both passes must keep it. Otherwise
        // weights of 0.5 and 0 select `first` and bind the mask, while two zero weights restore
        // the default and unbind it.
        if (shadow) return;
        const uint32_t variant = shadowVariant(light, both, first, second);
        setVariant(context, kSlotShadowVariant, variant);
        context->setTextureSlot(kSlotLightMask, variant ? mask : nullptr);
    };
    // The translucent pass comes first and borrows kSlotGBuffer, kSlotTargetVariant and the mask
    // slots. The opaque pass below sets them all again, so neither sees the other's inputs.
    if (scene->mFlags & nDraw::Scene::kFlagTranslucent) {
        if (!shadow) setVariant(context, 1741, scene->mTransMode == 2 ? 0 : 0xd321f6ce);
        bindMaskVariant(0xec7716d1, 0x8aa2d6cf, 0xf9abb6d0);
        context->setTextureSlot(kSlotGBuffer, scene->getPassTarget(8, 0));
        context->setTextureSlot(841, scene->getPassTarget(8, 1));
        setVariant(context, kSlotTargetVariant, 0x31e5e6d7);
        // When pass 9 cannot be set, only the translucent draw is dropped; the opaque one still
        // follows.
        if (context->setScenePass(9, false)) {
            context->setScenePassWord(9, 0);
            volume->draw(context, light, true);
        }
    }
    bindMaskVariant(0xe466f6cc, 0x783d16ca, 0x0b3476cb);
    context->setTextureSlot(kSlotGBuffer, scene->getPassTarget(4, 0));
    context->setTextureSlot(kSlotDepth, scene->mpDepthTexture);
    setVariant(context, kSlotTargetVariant, 0);
    context->setScenePass(7, false);
    context->setScenePassWord(7, 0);
    volume->draw(context, light, false);
    // Slot defaults stay in the context after this call, so the shadow variant is put back for
    // whatever draws next.
    setVariant(context, kSlotShadowVariant, 0);
}

// --- full-screen quad -------------------------------------------------------------------------

void cLightVolumeQuad::update(uLight* light) {
    const sRender* render = sRender::getInstance();
    // A missing render system counts as hybrid, which clears the pass bits. Only those bits of
    // mDrawMode change; the others are kept.
    const bool hybrid = render ? render->mDeferredLightingHybridLighting != 0 : true;
    const bool drawn = light->getShaderKey() != 0 && !hybrid;
    light->mDrawMode = drawn ? (light->mDrawMode | uLight::kDrawPassBits)
                             : (light->mDrawMode & ~uLight::kDrawPassBits);
}

void cLightVolumeQuad::draw(cDraw* context, uLight* light, bool) {
    bindLightGroup(context, light);
    setVariant(context, kSlotStencilVariant, 0);
    nDraw::Scene* scene = context->getScene();
    const bool twoTargets = scene && scene->mLightAccumulationMode == 2;
    context->setBlendStateFromSlot(kBlendAdd);
    context->setBlendFactor(0xFFFFFFFFu);
    context->setDepthStencilStateFromSlot(kDepthOff);
    context->setRasterizerStateFromSlot(kCullNone);
    context->setTechnique(kTechnique, twoTargets ? 9 : 8);
    // Corners in strip order, left pair then right pair, already spanning -1 to 1. This draw
    // writes no shape matrix, unlike the bounded volumes.
    static constexpr float kQuad[4][3] = {{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
    drawTriangles(context, kQuad, 4, kTriangleStrip);
    setVariant(context, kSlotStencilVariant, 0);
}

// --- bounded volumes --------------------------------------------------------------------------

void cLightVolumeBounded::update(uLight* light) {
    // A borrowed pointer, later read by cLightVolumeBox::isCameraInside, so the light must outlive
    // its use here. The shape is refreshed only for a drawable light; one that stops being bounded
    // keeps an old shape, which cull then refuses.
    mpLight = light;
    if (light->getShaderKey() != 0 && light->isBounded()) {
        light->mDrawMode |= uLight::kDrawPassBits;
        updateShape(light);
    } else {
        light->mDrawMode &= ~uLight::kDrawPassBits;
    }
}

bool cLightVolumeBounded::cull(cDraw* context, uLight* light) {
    if (!light->isBounded()) return true;
    const float* sphere = light->getSphere();
    // A negative result means the bounding sphere is outside the view.
    if (context->cullSphere(point3(sphere), sphere[3]) < 0) return true;
    const float z = viewDepth(context, sphere);
    const sRender* render = sRender::getInstance();
    const bool fading = render && render->mDeferredLightingFadeOutLighting &&
                        (light->getAttr() & uLight::kAttrFadeOut);
    const float distance = render ? render->mDeferredLightingFadeOutLightinDistance : 0.0f;
    if (fading && z > distance) return true;
    float fade = 1.0f;
    // A fade distance of zero would divide by zero; the setter keeps it above 0.
    if (fading && distance > 0.0f) fade = std::clamp((distance - z) / (distance * 0.2f), 0.0f, 1.0f);
    // Holds the fade and the depth range of the bounding sphere. The near value turns negative
    // when the sphere reaches past the camera. A failed allocation does not cull the light.
    if (float* block = context->newConstantBlock(kSlotLightDepth, 4)) {
        block[0] = fade;
        block[1] = z - sphere[3];
        block[2] = z + sphere[3];
    }
    return false;
}

// Builds a box centred on the camera and large enough to hold the view rectangle at clip depth 0.
// The isCameraInside tests use it instead of the bare camera point, because a volume can be cut by
// that rectangle while the camera itself is still outside.
void cLightVolumeBounded::buildCameraBox(cDraw* context) {
    const JxMatrix44* camera = context->getCameraMatrix();
    mCameraBox = camera ? *camera : JxMatrix44::identity();
    const JxMatrix44* invProj = context->getInvProjMatrix();
    const JxMatrix44 ip = invProj ? *invProj : JxMatrix44::identity();
    float p[4];
    // Transforms the clip point (1, 1, 0, 1); row 2 is absent because its factor is 0. A
    // view-space corner of (0.1, 0.06, -0.1) gives half sizes 0.1, 0.06 and 0.1, so the box
    // reaches equally far behind the camera.
    for (int c = 0; c < 4; ++c) p[c] = ip.m[0][c] + ip.m[1][c] + ip.m[3][c];
    // Guards the divide against a w of zero or less.
    const float w = p[3] > 0.0f ? p[3] : 1.0f;
    mCameraExtent = {std::fabs(p[0] / w), std::fabs(p[1] / w), std::fabs(p[2] / w), 0.0f};
}

void cLightVolumeBounded::draw(cDraw* context, uLight* light, bool translucent) {
    // Every isCameraInside rebuilds the camera box from the current context, so the answer follows
    // the camera even when the light has not been updated.
    const bool inside = isCameraInside(context);
    if (float* block = context->newConstantBlock(kSlotWorld, 12)) {
        const JxMatrix44& s = getShapeMatrix();
        // Stores the transpose, dropping the constant last column. The x translation m[3][0] lands
        // in block[3], the end of the first group of four.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) block[r * 4 + c] = s.m[c][r];
    }
    bindLightGroup(context, light);
    nDraw::Scene* scene = context->getScene();
    const bool twoTargets = scene && scene->mLightAccumulationMode == 2;
    // One pass, every covered pixel lit once; the light programs limit the light to its reach:
    // the faces towards the camera from outside, the far faces from inside, untested. In the
    // translucent pass, whose depth holds the translucent surfaces alone (the far depth it was
    // cleared to everywhere else), the far faces are depth tested greater or equal against it
    // instead, from outside and inside alike: only pixels with a translucent surface in front
    // of the volume's far side are lit, the empty rest passed over before any light is computed.
    context->setBlendStateFromSlot(kBlendAdd);
    context->setBlendFactor(0xFFFFFFFFu);
    context->setDepthStencilStateFromSlot(translucent ? kDepthBehind : kDepthOff);
    // From inside, the near faces can lie behind the camera or be clipped, so the far faces are
    // the ones sure to cover the view.
    context->setRasterizerStateFromSlot(translucent || inside ? kCullFront : kCullBack);
    setVariant(context, kSlotStencilVariant, 0);
    context->setTechnique(kTechnique, twoTargets ? 5 : 4);
    drawGeometry(context);
    setVariant(context, kSlotStencilVariant, 0);
}

void cLightVolumeBounded::drawUnitCube(cDraw* context) {
    context->setPrimitiveType(kTriangleList);
    context->beginDraw();
    uint16_t* indices = nullptr;
    // The index pointer is filled by the same allocation as the vertices, so both copies depend on
    // its success.
    if (void* v = context->allocIndexedVertices(0, 8, 36, kVertexStride, &indices)) {
        std::memcpy(v, kCube, sizeof(kCube));
        std::memcpy(indices, kCubeIndices, sizeof(kCubeIndices));
    }
    context->endDraw();
}

// --- box ----------------------------------------------------------------------------------------

void cLightVolumeBox::updateShape(uLight* light) {
    // Half the size goes on the diagonal and the middle into row 3. A box from x = 2 to 6 gets
    // scale 2 and translation 4, which sends -1 to 2 and 1 to 6.
    const JxVector3* box = light->getAABB();
    mShape = JxMatrix44::identity();
    mShape.m[0][0] = (box[1].x - box[0].x) * 0.5f;
    mShape.m[1][1] = (box[1].y - box[0].y) * 0.5f;
    mShape.m[2][2] = (box[1].z - box[0].z) * 0.5f;
    mShape.m[3][0] = (box[1].x + box[0].x) * 0.5f;
    mShape.m[3][1] = (box[1].y + box[0].y) * 0.5f;
    mShape.m[3][2] = (box[1].z + box[0].z) * 0.5f;
}

bool cLightVolumeBox::isCameraInside(cDraw* context) {
    buildCameraBox(context);
    if (!mpLight) return false;
    const JxVector3* box = mpLight->getAABB();
    // mShape cannot be used here, as its rows carry the half sizes while obbOverlap wants unit
    // axes and a separate extent.
    JxMatrix44 frame = JxMatrix44::identity();
    frame.m[3][0] = (box[1].x + box[0].x) * 0.5f;
    frame.m[3][1] = (box[1].y + box[0].y) * 0.5f;
    frame.m[3][2] = (box[1].z + box[0].z) * 0.5f;
    const Vec extent = vecScale(vecSub(box[1], box[0]), 0.5f);
    JxMatrix44 camera = mCameraBox;
    return obbOverlap(frame, extent, camera, mCameraExtent);
}

void cLightVolumeBox::drawGeometry(cDraw* context) { drawUnitCube(context); }

// --- sphere -------------------------------------------------------------------------------------

void cLightVolumeSphere::setSphereVolumeTransform(JxMatrix44* out, const JxVector3& position,
                                                  float end) {
    const float r = end * kFacetScale;
    *out = JxMatrix44::identity();
    out->m[0][0] = out->m[1][1] = out->m[2][2] = r;
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
}

void cLightVolumeSphere::updateShape(uLight* light) {
    // The cast relies on createLightVolume, which makes this volume only for lights of the
    // uPointLight kind.
    const auto* point = static_cast<const uPointLight*>(light);
    const JxVector3& p = point->getWorldPosition();
    setSphereVolumeTransform(&mShape, p, point->mEnd);
    mHitSphere[0] = p.x;
    mHitSphere[1] = p.y;
    mHitSphere[2] = p.z;
    // The same enlarged radius as the drawn mesh, so the inside test agrees with the geometry.
    mHitSphere[3] = point->mEnd * kFacetScale;
}

bool cLightVolumeSphere::isCameraInside(cDraw* context) {
    buildCameraBox(context);
    return sphereOverlapsOBB(mHitSphere, mCameraBox, mCameraExtent);
}

void cLightVolumeSphere::drawGeometry(cDraw* context) {
    const std::vector<float>& mesh = sphereMesh();
    // The flat array is read as rows of three floats; 128 triangles make 384 vertices.
    drawTriangles(context, reinterpret_cast<const float(*)[3]>(mesh.data()),
                  uint32_t(mesh.size() / 3), kTriangleList);
}

// --- oriented boxes -----------------------------------------------------------------------------

void cLightVolumeOBB::setBox(const JxMatrix44& frame, const JxVector3& extent) {
    // The unscaled frame and extent serve the overlap test and the scaled matrix serves drawing.
    // Setting them together keeps the two in step.
    mBox = frame;
    mBoxExtent = extent;
    mShape = scaledFrame(frame, extent);
}

bool cLightVolumeOBB::isCameraInside(cDraw* context) {
    buildCameraBox(context);
    return obbOverlap(mBox, mBoxExtent, mCameraBox, mCameraExtent);
}

void cLightVolumeOBB::drawGeometry(cDraw* context) { drawUnitCube(context); }

void cLightVolumeCapsule::updateShape(uLight* light) {
    const auto* capsule = static_cast<const uCapsuleLight*>(light);
    const Vec e0 = capsule->getWorldEnd(0), e1 = capsule->getWorldEnd(1);
    const Vec axis = vecSub(e1, e0);
    const float length = vecLength(axis);
    // Ends that coincide leave the segment without a direction: the box stands along z.
    const Vec n = length >= kJxEpsilon ? vecScale(axis, 1.0f / length) : Vec{0, 0, 1, 0};
    JxMatrix44 frame = rotationBetween(Vec{0, 0, 1, 0}, n);
    const Vec centre = vecScale(vecAdd(e0, e1), 0.5f);
    frame.m[3][0] = centre.x;
    frame.m[3][1] = centre.y;
    frame.m[3][2] = centre.z;
    const float end = capsule->mEnd;
    // The box is lengthened by the reach at both ends. Ends at z = 0 and z = 4 with a reach of 1
    // give a centre at 2 and a half length of 3, covering -1 to 5.
    setBox(frame, Vec{end, end, length * 0.5f + end, 0.0f});
}

void cLightVolumeCuboid::updateShape(uLight* light) {
    const auto* cuboid = static_cast<const uCuboidLight*>(light);
    const float length = vecLength(cuboid->mDir);
    const Vec dir = length >= kJxEpsilon ? vecScale(cuboid->mDir, 1.0f / length) : Vec{0, 0, 1, 0};
    // The frame of the light's look-at view: x across, y up, z back towards the light.
    Vec up = cuboid->mUpDir;
    // An up vector that is zero or parallel to the direction has no usable cross product. The y
    // axis replaces it, or z when the direction itself is close to y.
    if (vecLength(vecCross(up, dir)) < kJxEpsilon)
        up = std::fabs(dir.y) < 0.9f ? Vec{0, 1, 0, 0} : Vec{0, 0, 1, 0};
    const Vec z = vecScale(dir, -1.0f);
    const Vec x = vecNormalize(vecCross(up, z));
    // z and x are perpendicular unit vectors, so y needs no normalising. The order of the cross
    // products gives a right-handed frame, which preserves the cube's winding.
    const Vec y = vecCross(z, x);
    // The lit depth runs from mIncreaseStart to mDecreaseEnd along the direction. For 2 and 10 the
    // centre lies 6 from the light and the half depth below is 4.
    const Vec centre =
        vecAdd(cuboid->mPos, vecScale(dir, (cuboid->mIncreaseStart + cuboid->mDecreaseEnd) * 0.5f));
    const JxMatrix44 frame = {{{x.x, x.y, x.z, 0}, {y.x, y.y, y.z, 0}, {z.x, z.y, z.z, 0},
                               {centre.x, centre.y, centre.z, 1}}};
    setBox(frame, Vec{cuboid->mWidth * 0.5f, cuboid->mHeight * 0.5f,
                      (cuboid->mDecreaseEnd - cuboid->mIncreaseStart) * 0.5f, 0.0f});
}

// --- cone ---------------------------------------------------------------------------------------

void cLightVolumeCone::setConeVolumeTransform(JxMatrix44* out, const JxVector3& position,
                                              const JxVector3& direction, float coneDegrees,
                                              float end) {
    // coneDegrees is the full opening angle: at 90 the half-angle tangent is 1, and the rim radius
    // equals end times kFacetScale. The widening makes up for the straight edges of the 16-sided
    // rim; the length is not enlarged.
    const float t = std::tan(coneDegrees * 0.5f * kDegrees) * end * kFacetScale;
    const JxMatrix44 r = rotationBetween(Vec{0, 0, -1, 0}, direction);
    const float scale[3] = {t, t, end};
    *out = JxMatrix44::identity();
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) out->m[k][c] = r.m[k][c] * scale[k];
    // (0, 0, -end) turned, then moved to the light.
    out->m[3][0] = position.x - end * r.m[2][0];
    out->m[3][1] = position.y - end * r.m[2][1];
    out->m[3][2] = position.z - end * r.m[2][2];
}

void cLightVolumeCone::updateShape(uLight* light) {
    const auto* spot = static_cast<const uSpotLight*>(light);
    const Vec& p = spot->getWorldPosition();
    const Vec& d = spot->getWorldDirection();
    setConeVolumeTransform(&mShape, p, d, spot->mCone, spot->mEnd);
    // The frustum's eye stands behind the light so that its near plane passes through it.
    const float back = spot->mEnd * (kFacetScale - 1.0f);
    JxFrustum frustum;
    // Keeps the angle strictly between 0 and pi, where the tangent of its half is finite and
    // positive. The limits below likewise keep the near plane above 0 and the far plane beyond it,
    // even for an end of 0.
    const float fov = std::clamp(spot->mCone * kDegrees, 1.0e-4f, kJxPi - 1.0e-4f);
    frustum.setPerspective(fov, 1.0f, std::max(back, kJxEpsilon),
                           std::max(spot->mEnd * kFacetScale, back + kJxEpsilon));
    // The same rotation as the mesh, with the eye moved back along the direction. The far plane is
    // then end * kFacetScale - back = end in front of the light, level with the rim.
    JxMatrix44 placement = rotationBetween(Vec{0, 0, -1, 0}, d);
    placement.m[3][0] = p.x - d.x * back;
    placement.m[3][1] = p.y - d.y * back;
    placement.m[3][2] = p.z - d.z * back;
    frustum.transform(placement);
    // Copied after the transform, so the planes are in world space like mCameraBox.
    for (uint32_t i = 0; i < 6; ++i) mFrustum[i] = frustum.getPlane(i);
}

bool cLightVolumeCone::isCameraInside(cDraw* context) {
    buildCameraBox(context);
    // The box is outside when it lies wholly behind one of the cone frustum's planes.
    for (uint32_t i = 0; i < 6; ++i) {
        const JxVector4& plane = mFrustum[i];
        float r = 0.0f;
        const float e[3] = {mCameraExtent.x, mCameraExtent.y, mCameraExtent.z};
        const Vec n = {plane.x, plane.y, plane.z, 0};
        // The half size of the camera box projected on the plane normal. With r = 2, a centre at
        // signed distance -3 is wholly behind, while -1 still reaches across.
        for (int k = 0; k < 3; ++k) r += e[k] * std::fabs(vecDot(n, row(mCameraBox, k)));
        if (vecDot(n, row(mCameraBox, 3)) + plane.w < -r) return false;
    }
    // A box can miss the cone without lying behind any single plane and still counts as inside.
    // That only selects the far faces, which cover the same pixels when seen from outside, as the
    // opaque pass has no depth test.
    return true;
}

void cLightVolumeCone::drawGeometry(cDraw* context) {
    const std::vector<float>& mesh = coneMesh();
    drawTriangles(context, reinterpret_cast<const float(*)[3]>(mesh.data()),
                  uint32_t(mesh.size() / 3), kTriangleList);
}
