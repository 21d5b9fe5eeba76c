/*
 * Projects a texture onto what the depth texture holds by drawing the screen footprint of a
 * projector's volume and giving the shader a world-to-texture matrix. The projector is a set of
 * plain fields: move refreshes them from a followed camera or light, and draw builds its matrices
 * from them, so move has to come first for the picture to match the followed unit. draw goes
 * through setupDraw, which writes the constants and then calls the pass, blend and output hooks.
 * The shadow variant replaces those hooks, move and the property list, and shares the drawing
 * itself.
 */
#include "engine/scene/shadow/projection_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/framework/resource.h"
#include "engine/render/camera_unit.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_global.h"
#include "engine/render/light_local.h"
#include "engine/render/render_scene.h"
#include "engine/render/state_object.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "engine/scene/filter.h"
#include "engine/scene/shadow/shadow.h"

JX_DEFINE_CLASS(uProjectionTexture, cUnit, 0);
JX_DEFINE_CLASS(uProjectionShadow, cUnit, 0);

namespace {

uProjectionTexture* projectionOf(void* o) { return static_cast<uProjectionTexture*>(static_cast<cUnit*>(o)); }

bool isLiveUnit(const cUnit* u) {
    return u && (u->getState() == cUnit::kStateBorn || u->getState() == cUnit::kStateActive);
}

uint32_t projectionTechniqueOf(cDraw& d, uint32_t shader) {
    cDraw::ShaderSource* s = d.getShaderSource();
    return s ? s->getObjectId(shader & 0xfff) : shader;
}

// Row vector times matrix, so translation sits in row 3 and the left factor of a product acts
// first. The result is not yet divided by w.
JxVector4 projectionTimes(const JxVector4& v, const JxMatrix44& m) {
    JxVector4 r{};
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

// The outline of the projected corners (x, y): the indices of the convex hull in order round it
// (collinear points left out); returns their count (0-8). The outline covers what the volume's
// faces facing away from the camera cover, each pixel once.
uint32_t projectionOutline(const JxVector4 (&corners)[8], uint16_t (&hull)[16]) {
    uint16_t order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::sort(order, order + 8, [&](uint16_t a, uint16_t b) {
        return corners[a].x < corners[b].x || (corners[a].x == corners[b].x && corners[a].y < corners[b].y);
    });
    // Above 0 when the path o, a, b bends counterclockwise with y up, 0 when the three are in line
    // or two coincide. For (0,0), (1,0), (1,1) it is 1 * 1 - 0 * 1 = 1.
    auto turn = [&](uint16_t o, uint16_t a, uint16_t b) {
        return (corners[a].x - corners[o].x) * (corners[b].y - corners[o].y) -
               (corners[a].y - corners[o].y) * (corners[b].x - corners[o].x);
    };
    // Andrew's monotone chain: the lower then the upper half.
    uint32_t k = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        while (k >= 2 && !(turn(hull[k - 2], hull[k - 1], order[i]) > 0.0f)) --k;
        hull[k++] = order[i];
    }
    // The way back starts at order[6], since order[7] already ends the lower half, and lower keeps
    // the pops out of that half. A unit square with each corner doubled leaves k at 5, its first
    // corner pushed again at the end, so 4 is returned; corners all on one line give 2.
    for (uint32_t i = 7, lower = k + 1; i-- > 0;) {
        while (k >= lower && !(turn(hull[k - 2], hull[k - 1], order[i]) > 0.0f)) --k;
        hull[k++] = order[i];
    }
    // The first point closes the chain.
    return k > 1 ? k - 1 : 0;
}

}  // namespace

uProjectionTexture::uProjectionTexture() { mDrawMode = 1; }

uProjectionTexture::~uProjectionTexture() {
    if (mpTexture) mpTexture->release();
    mpTexture = nullptr;
}

void uProjectionTexture::registerTextureProperties(JxPropertyList* list) {
    list->addMarker("General", kJxPropGroup, 0x0006);
    list->addVariable(this, "mDrawPass", kJxPropU32, &mDrawPass, 0);
    list->addVariable(this, "mColor", kJxPropVector4, &mColor, 0);
    list->addVariable(this, "mBlendMode", kJxPropU32, &mBlendMode, 0);
    JxProperty record;
    // The texture goes through setTexture and not a plain variable, so its reference count stays
    // right. A resource that is not an rTexture becomes null, which also releases the one held.
    record.initCustomAccessor(
        this, "mpTexture", "resource", jxPropertyFn(+[](void* o) -> cResource* { return projectionOf(o)->getTexture(); }),
        jxPropertyFn(+[](void* o, cResource* r) {
            projectionOf(o)->setTexture(r && r->getDTI()->isKindOf(&rTexture::DTI) ? r : nullptr);
        }),
        0, nullptr, nullptr);
    list->addProperty(record);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Projection", kJxPropGroup, 0x0006);
    list->addVariable(this, "mpCamera", kJxPropClassRef, &mpCamera, 0x0010);
    list->addVariable(this, "mProjectionMode", kJxPropU32, &mProjectionMode, 0);
    list->addVariable(this, "mCameraPos", kJxPropVector3, &mCameraPos, 0);
    list->addVariable(this, "mCameraDir", kJxPropVector3, &mCameraDir, 0);
    list->addVariable(this, "mUpVector", kJxPropVector3, &mUpVector, 0);
    list->addVariable(this, "mNear", kJxPropF32, &mNear, 0);
    list->addVariable(this, "mFar", kJxPropF32, &mFar, 0);
    list->addVariable(this, "mWidth", kJxPropF32, &mWidth, 0);
    list->addVariable(this, "mHeight", kJxPropF32, &mHeight, 0);
    list->addVariable(this, "mFov", kJxPropF32, &mFov, 0);
    list->addVariable(this, "mAspectRatio", kJxPropF32, &mAspectRatio, 0);
    list->addVariable(this, "mUVWrap", kJxPropF32, &mUVWrap, 0);
    list->addVariable(this, "mUVOffset", kJxPropFloat2, &mUVOffset, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
    list->addMarker("Envelope", kJxPropGroup, 0x0006);
    list->addVariable(this, "mFadeInEnd", kJxPropF32, &mFadeInEnd, 0);
    list->addVariable(this, "mFadeOutStart", kJxPropF32, &mFadeOutStart, 0);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

void uProjectionTexture::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    registerTextureProperties(list);
}

// Takes a reference of its own and gives up the old one; null just lets go. Without the early
// return, setting the same texture again could destroy it before addRef is reached.
void uProjectionTexture::setTexture(cResource* texture) {
    if (texture == mpTexture) return;
    if (mpTexture) mpTexture->release();
    mpTexture = texture;
    if (mpTexture) mpTexture->addRef();
}

// While a camera is linked, each move overwrites the projector's pose, depth range and lens, so
// values set by hand do not last. Once the camera ends, the last copied values stay.
void uProjectionTexture::followCamera() {
    if (!mpCamera) return;
    if (!isLiveUnit(mpCamera) || !mpCamera->getDTI()->isKindOf(&uCamera::DTI)) {
        mpCamera = nullptr;
        return;
    }
    uCamera* camera = static_cast<uCamera*>(mpCamera);
    const JxMatrix44 V = camera->getViewMatrix();
    const JxMatrix44 P = camera->getProjectionMatrix();
    const JxVector3 eye = uCamera::eyeOf(V);
    mCameraPos = {eye.x, eye.y, eye.z, 0.0f};
    // With row vectors the view matrix holds the camera's axes in its columns: the third points
    // backwards in a right-handed view, hence the minus, and the second is up.
    mCameraDir = {-V.m[0][2], -V.m[1][2], -V.m[2][2], 0.0f};
    mUpVector = {V.m[0][1], V.m[1][1], V.m[2][1], 0.0f};
    mNear = camera->mNearPlane;
    mFar = camera->mFarPlane;
    // A perspective matrix has 0 here because its w comes from depth alone; an orthographic one
    // does not. The orthographic scale is 2 / size, so a scale of 0.002 gives back 1000.
    if (P.m[3][3] != 0.0f) {
        mProjectionMode = 0;
        mWidth = 2.0f / P.m[0][0];
        mHeight = 2.0f / P.m[1][1];
    } else {
        mProjectionMode = 1;
        mFov = camera->mFov;
        mAspectRatio = camera->mAspect;
    }
}

void uProjectionTexture::move() { followCamera(); }

JxMatrix44 uProjectionTexture::getViewProjMatrix() const {
    JxMatrix44 view, projection;
    setLookAtRH(view, mCameraPos, vecAdd(mCameraPos, mCameraDir), mUpVector);
    // Any mode but 0 is perspective. mFov is in degrees: 45 becomes about 0.785 radians.
    if (mProjectionMode != 0)
        setPerspectiveFovRH(projection, mNear, mFar, mFov * 3.14159265f / 180.0f, mAspectRatio);
    else
        setOrthoRH(projection, mWidth, mHeight, mNear, mFar);
    return multiply(view, projection);
}

void uProjectionTexture::getFades(float* fadeIn, float* fadeOut) const {
    // A depth range that is empty or inverted fades nothing in.
    if (!(mFar > mNear)) {
        *fadeIn = *fadeOut = 0.0f;
        return;
    }
    // Distances become fractions of the depth range: the defaults give 90 / 9990 = 0.009 and 9890
    // / 9990 = 0.990. fadeOut is raised to fadeIn when it is lower, so 5000 and 1000 make both
    // 0.4995.
    const float k = 1.0f / (mFar - mNear);
    *fadeIn = std::clamp((mFadeInEnd - mNear) * k, 0.0f, 1.0f);
    *fadeOut = std::min(std::max((mFadeOutStart - mNear) * k, *fadeIn), 1.0f);
}

bool uProjectionTexture::setupDraw(cDraw* context) {
    cDraw& d = *context;
    nDraw::Scene* scene = d.getScene();
    if (!scene || !scene->mpDepthTexture || !mpTexture) return false;
    // Maps clip space to texture space: x from -1..1 to 0..1, y the same but flipped, so y = 1
    // lands on 0. The offsets sit in row 3 and scale with w, so the matrix works before the
    // perspective divide.
    JxMatrix44 B{};
    B.m[0][0] = 0.5f;
    B.m[1][1] = -0.5f;
    B.m[2][2] = 1.0f;
    B.m[3][0] = 0.5f;
    B.m[3][1] = 0.5f;
    B.m[3][3] = 1.0f;
    const JxMatrix44 T = multiply(getViewProjMatrix(), B);
    float fadeIn = 0.0f, fadeOut = 0.0f;
    getFades(&fadeIn, &fadeOut);
    // Colour in 0-3, the matrix row by row in 4-19, UV offset and wrap in 20-22, fixed values in
    // 23-25, fades in 26-27. Without a block the writes are skipped and the setup goes on.
    if (float* b = d.newConstantBlock(kSlotProjection, 28)) {
        b[0] = mColor.x;
        b[1] = mColor.y;
        b[2] = mColor.z;
        b[3] = mColor.w;
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c) b[4 + 4 * r + c] = T.m[r][c];
        b[20] = mUVOffset.x;
        b[21] = mUVOffset.y;
        b[22] = mUVWrap;
        b[23] = 0.9f;
        b[24] = 0.0f;
        b[25] = 1.0f;
        b[26] = fadeIn;
        b[27] = fadeOut;
    }
    setupPass(context);
    setupBlend(context);
    setupOutput(context);
    return true;
}

void uProjectionTexture::setupPass(cDraw* context) {
    context->setScenePass(mDrawPass, false);
    // Uses the pass just set, so setScenePass has to run first.
    context->setScenePassWord(context->getScenePass(), 1);
}

void uProjectionTexture::setupBlend(cDraw* context) {
    context->setBlendStateFromSlot(mBlendMode == 1 ? 376 : 370);
    context->setBlendFactor(0xFFFFFFFFu);
}

void uProjectionTexture::setupOutput(cDraw* context) { context->setSlotDefault(kSlotOutput, kSlotOutput); }

void uProjectionTexture::draw(cDraw* context) {
    if (!context) return;
    cDraw& d = *context;
    d.pushState(false);
    if (setupDraw(context)) {
        // The projector's volume, corner by corner.
        const JxMatrix44 inv = inverse(getViewProjMatrix());
        JxVector4 corners[8];
        static const float kClip[8][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0},
                                          {-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}};
        for (uint32_t i = 0; i < 8; ++i) {
            const JxVector4 p = projectionTimes({kClip[i][0], kClip[i][1], kClip[i][2], 1.0f}, inv);
            const float w = p.w != 0.0f ? p.w : 1.0f;
            corners[i] = {p.x / w, p.y / w, p.z / w, 1.0f};
        }
        // The camera's near plane: a corner on the camera's side means the view is inside the
        // volume or cut by it.
        bool fullScreen = true;
        const float* n = d.getViewDirection();
        const float* e = d.getEyePosition();
        const JxMatrix44* invProj = d.getInvProjMatrix();
        const JxMatrix44* viewProj = d.getViewProjMatrix();
        if (n && e && invProj && viewProj) {
            const float nw = invProj->m[3][3];
            // Unprojects clip depth 0: row 3 of the inverse holds the near point in view space,
            // whose z is negative in front of a right-handed camera. With -1 and 0.1 there, the
            // distance is 10.
            const float nearDistance = nw != 0.0f ? -(invProj->m[3][2] / nw) : 0.0f;
            const float q[3] = {e[0] + nearDistance * n[0], e[1] + nearDistance * n[1], e[2] + nearDistance * n[2]};
            const float offset = n[0] * q[0] + n[1] * q[1] + n[2] * q[2];
            fullScreen = false;
            for (JxVector4& c : corners) {
                // A corner behind the plane has to be caught before projecting, as its w may be
                // zero or negative and would throw it to the wrong side of the screen. Corners are
                // projected in place, so after the break they mix world and screen points; the
                // full-screen branch does not read them.
                if (n[0] * c.x + n[1] * c.y + n[2] * c.z - offset < 0.0f) {
                    fullScreen = true;
                    break;
                }
                const JxVector4 p = projectionTimes(c, *viewProj);
                const float w = p.w != 0.0f ? p.w : 1.0f;
                c = {p.x / w, p.y / w, p.z / w, 1.0f};
            }
        }
        filter::setFullScreenState(d);
        d.setTechnique(projectionTechniqueOf(d, kProjectionShader), 0);
        setShaderParameter(context, 1193, 0x9d8174aa);
        setShaderParameter(context, 1195, 0x8f1f7917);
        if (float* b = d.newConstantBlock(506, 4)) {
            b[0] = b[1] = -3.4028235e38f;
            b[2] = b[3] = 3.4028235e38f;
        }
        d.setVertexLayoutId(0, projectionTechniqueOf(d, 0x30d3b007));
        // setTexture accepts any resource, so the kind is checked again before the cast; another
        // kind binds null and the draw goes on.
        nDraw::Texture* texture = mpTexture->getDTI()->isKindOf(&rTexture::DTI)
                                      ? static_cast<rTexture*>(mpTexture)->getTexture()
                                      : nullptr;
        d.setTextureSlot(790, texture);
        d.setTextureSlot(792, d.getScene()->mpDepthTexture);
        uint16_t hull[16];
        // hull is filled only for a footprint; fewer than 3 points mean the volume is seen edge-on
        // and nothing is drawn.
        const uint32_t count = fullScreen ? 0 : projectionOutline(corners, hull);
        if (fullScreen) {
            d.setRasterizerStateFromSlot(427);
            const JxRect vp = d.getViewport();
            filter::drawFilterQuadInViewport(d, vp, vp, JxPoint{vp.right - vp.left, vp.bottom - vp.top});
        } else if (count >= 3) {
            // The footprint is the outline of the projected volume, drawn without culling. (A
            // strip of the box's six faces with the front faces culled covers the same pixels,
            // but leaves the device culling for the draws after it that name no rasterizer
            // state: the screen copies after pass 20 then draw nothing and the frame goes black.)
            d.setRasterizerStateFromSlot(427);
            d.setPrimitiveType(filter::kPrimitiveTriangleStrip);
            d.beginDraw();
            // A convex polygon as a strip: from the first point alternately forward and back.
            uint16_t strip[8];
            // For 6 points the order is hull 0, 1, 5, 2, 4, 3. Eight corners give at most 8
            // outline points, so strip has room.
            for (uint32_t i = 0, lo = 1, hi = count - 1; i < count; ++i)
                strip[i] = i == 0 ? hull[0] : (i % 2 ? hull[lo++] : hull[hi--]);
            uint16_t* indices = nullptr;
            if (auto* v = static_cast<float*>(d.allocIndexedVertices(0, 8, count, 16, &indices)); v && indices) {
                for (uint32_t i = 0; i < 8; ++i) {
                    v[4 * i] = corners[i].x;
                    v[4 * i + 1] = corners[i].y;
                    const uint32_t white = 0xFFFFFFFFu;
                    // Copied as raw bytes, since assigning the integer to a float would convert it
                    // and change the bits.
                    std::memcpy(&v[4 * i + 2], &white, 4);
                }
                std::memcpy(indices, strip, sizeof(uint16_t) * count);
            }
            d.endDraw();
        }
        // The two choices go back to their defaults: the slots outlive the state pop, and later
        // draws of the same technique that rely on the default choice would draw the projection.
        d.setSlotDefault(1193, 1193);
        d.setSlotDefault(1195, 1195);
    }
    d.popState(false);
}

// The four blend states differ only in the write mask of the first target: 0, 5, 10 or 15. Group 1
// thus writes channel bits 0 and 2, group 2 bits 1 and 3, group 3 all four.
uProjectionShadow::uProjectionShadow() {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t masks[4] = {0, 5, 10, 15};
        const uint32_t words[4] = {0x08020202u, 0x00040101u, 0x0F0F0F00u | masks[i], 0x0F0F0F0Fu};
        nDraw::BlendStateDesc desc{};
        std::memcpy(&desc, words, sizeof desc);
        mpBlendStates[i] = new nDraw::BlendState(desc);
    }
}

uProjectionShadow::~uProjectionShadow() {
    for (nDraw::BlendState*& s : mpBlendStates) {
        if (s) s->release();
        s = nullptr;
    }
}

void uProjectionShadow::registerProperties(JxPropertyList* list) {
    // Calls cUnit's version and not the base class's, matching the parent in the type record; the
    // texture groups are then added separately.
    cUnit::registerProperties(list);
    registerTextureProperties(list);
    list->addMarker("Shadow", kJxPropGroup, 0x0006);
    list->addVariable(this, "mShadowGroup", kJxPropU32, &mShadowGroup, 0);
    list->addVariable(this, "mChannel", kJxPropU32, &mChannel, 0);
    list->addVariable(this, "mIntensity", kJxPropF32, &mIntensity, 0);
    list->addVariable(this, "mpLight", kJxPropClassRef, &mpLight, 0x0010);
    list->addMarker("", kJxPropGroupEnd, 0x0002);
}

// The camera is followed first, so a light wins in the fields both write. Near distance, up
// vector, width and height are not taken from a light and keep what they had.
void uProjectionShadow::move() {
    followCamera();
    if (!mpLight) return;
    if (!isLiveUnit(mpLight)) {
        mpLight = nullptr;
        return;
    }
    const JxDTI* dti = mpLight->getDTI();
    if (dti->isKindOf(&uInfiniteLight::DTI)) {
        // The light's vector is reversed: (0, -0.8, 0.6) gives the direction (0, 0.8, -0.6).
        // Position and depth range are left alone.
        const JxVector3& d = static_cast<uInfiniteLight*>(mpLight)->mDir;
        mCameraDir = {-d.x, -d.y, -d.z, 0.0f};
        mProjectionMode = 0;
    } else if (dti->isKindOf(&uSpotLight::DTI)) {
        // The cone serves as the field of view, in degrees, with a square aspect. Light kinds
        // other than these two change nothing but stay linked.
        const uSpotLight* spot = static_cast<uSpotLight*>(mpLight);
        const JxVector3& p = spot->getWorldPosition();
        const JxVector3& d = spot->getWorldDirection();
        mCameraPos = {p.x, p.y, p.z, 0.0f};
        mCameraDir = {d.x, d.y, d.z, 0.0f};
        mFar = spot->mEnd;
        mFov = spot->mCone;
        mAspectRatio = 1.0f;
        mProjectionMode = 1;
    }
}

void uProjectionShadow::setupPass(cDraw* context) {
    context->setScenePass(6, false);
    context->setScenePassWord(context->getScenePass(), 32768);
}

void uProjectionShadow::setupBlend(cDraw* context) {
    // Groups past the four states are kept to the last.
    context->setBlendState(mpBlendStates[std::min(mShadowGroup, 3u)]);
    context->setBlendFactor(0xFFFFFFFFu);
}

void uProjectionShadow::setupOutput(cDraw* context) {
    static const uint32_t kOutputs[4] = {0x67d1d912, 0xb99f6913, 0x16d79914, 0x83cc3915};
    // setShaderParameter uses the low 12 bits, so channels 0-3 choose entries 2322-2325:
    // 0x16d79914 gives 0x914 = 2324. A channel past 3 leaves the choice the slot already had.
    if (mChannel <= 3) setShaderParameter(context, kSlotOutput, kOutputs[mChannel]);
}
