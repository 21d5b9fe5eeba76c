/*
 * Holds what the light types share: packed flags, colour and shadow weights, the constant blocks a
 * shader reads, and the binding of a light to a numbered set of context slots. In a frame, move()
 * selects the constant block, the write helpers fill it, moveLate() adds the range box rows and
 * updates the light volume, and apply() copies the result into frame memory. The shader key steers
 * the later steps: while it is 0, apply() binds only defaults and no volume is created. The scene
 * link and joint source are shared by all lights and may be null.
 */
#include "engine/render/light.h"

#include <cmath>
#include <cstring>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/core/property_values.h"
#include "engine/core/sh_projection.h"
#include "engine/render/draw_context.h"
#include "engine/render/light_volume.h"
#include "engine/render/render_system.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_ABSTRACT_CLASS(uLight, cUnit, kJxDTIAbstract);

namespace {

// The constructor looks at the link once, so a light built before setSceneLink() is not added by
// it later.
uLight::SceneLink* gSceneLink = nullptr;
uLight::JointSource gJointSource = nullptr;

uLight& self(void* owner) { return *static_cast<uLight*>(owner); }

}  // namespace

void uLight::setSceneLink(SceneLink* link) { gSceneLink = link; }

uLight::SceneLink* uLight::getSceneLink() { return gSceneLink; }

// Stores the mask as a fraction of 255 in the first float, so 255 becomes about 1.0. The value is
// converted back for the comparison to avoid allocating a block that would change nothing.
void uLight::writeLightMaskConstant(cDraw* context, uint32_t value) {
    constexpr uint32_t kSlotLightGroup = 517;
    const float* current = context->getConstantBlock(kSlotLightGroup);
    if (current && uint32_t(current[0] * 255.0f) == value) return;
    if (float* block = context->newConstantBlock(kSlotLightGroup, 4))
        block[0] = float(value) * 0.003921569f;
}

void uLight::setJointSource(JointSource source) { gJointSource = source; }

// Takes the pointer by reference so that a unit outside the born and active states is also cleared
// in the caller, which then stops following it.
bool uLight::jointMatrix(cUnit*& unit, int32_t joint, JxMatrix44* out) {
    if (unit && unit->getState() != kStateBorn && unit->getState() != kStateActive) unit = nullptr;
    return unit && gJointSource && gJointSource(unit, joint, out);
}

// Angles are in radians. With row vectors the rotation goes about z, then x, then y; the third row
// is the turned z axis, so y = pi/2 alone sends it to (1, 0, 0).
JxMatrix44 uLight::projectionRotation(const JxVector3& angles) {
    const float sx = std::sin(angles.x), cx = std::cos(angles.x);
    const float sy = std::sin(angles.y), cy = std::cos(angles.y);
    const float sz = std::sin(angles.z), cz = std::cos(angles.z);
    return JxMatrix44{{{sy * sx * sz + cz * cy, sz * cx, sz * sx * cy - cz * sy, 0.0f},
                       {cz * sx * sy - cy * sz, cz * cx, cy * sx * cz + sz * sy, 0.0f},
                       {sy * cx, -sx, cy * cx, 0.0f},
                       {0.0f, 0.0f, 0.0f, 1.0f}}};
}

// After the divide by w, and with wrap 1, x from -1 to 1 lands on 0 to 1, and y does so flipped
// because texture rows run downwards.
void uLight::writeProjection(const JxMatrix44& view, const JxMatrix44& projection, float wrap) {
    // x' = 0.5 wrap x + 0.5 w, y' = -0.5 wrap y + 0.5 w; z and w unchanged.
    JxMatrix44 bias{};
    bias.m[0][0] = 0.5f * wrap;
    bias.m[1][1] = -0.5f * wrap;
    bias.m[2][2] = 1.0f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    bias.m[3][3] = 1.0f;
    const JxMatrix44 m = multiply(multiply(view, projection), bias);
    // Floats 32 to 47, directly after the range rows that moveLate() keeps in 20 to 31.
    std::memcpy(getConstants() + 32, &m, sizeof(m));
}

// Copies the whole main block and then replaces only the colour, so float 11 keeps the balance
// term. Whatever the copy should contain must already be in the main block.
void uLight::copyApproxBlock(const JxVector3& colour) {
    float* b = getApproxConstants();
    std::memcpy(b, getConstants(), kConstantFloats * sizeof(float));
    const float k = balanceScale();
    b[8] = colour.x * k;
    b[9] = colour.y * k;
    b[10] = colour.z * k;
}

// With both keys cleared, moveLate() adds no range rows and creates no volume, but still updates
// an existing one. The qualified call runs this class's version even from a derived light. True
// tells the caller that this step is already done.
bool uLight::approximateOnlyTail() {
    if (!(getAttr() & kAttrApproximateOnly)) return false;
    mShaderKey = mApproxShaderKey = 0;
    uLight::moveLate();
    return true;
}

void uLight::setShading(uint32_t handle, const JxVector3& colour) {
    mShaderKey = handle;
    // Outside mode 3 the colour already in the block stays as it is and only the key changes.
    if (mMode != 3) return;
    float* a = getConstants();
    const float k = balanceScale();
    a[8] = colour.x * k;
    a[9] = colour.y * k;
    a[10] = colour.z * k;
}

// The channels start 12 entries apart; clearing first leaves zeros in entries a channel does not
// fill.
void uLight::directionalSH(const JxVector3& direction, const JxVector3& colour, LightSH* out) {
    std::memset(out, 0, sizeof(*out));
    JxSHCoefficients r, g, b;
    shEvalDirectionalLight(direction, colour, r, g, b);
    std::memcpy(out->c, r, sizeof(r));
    std::memcpy(out->c + 12, g, sizeof(g));
    std::memcpy(out->c + 24, b, sizeof(b));
}

void uLight::registerProjectionTexture(JxPropertyList* list) {
    JxProperty record;
    record.initCustomAccessor(
        this, "mpProjectionTexture", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return self(o).getProjectionTexture(); }),
        jxPropertyFn(+[](void* o, cResource* r) {
            // Null is let through to clear the texture; a resource of another type is ignored,
            // which is what makes the cast below valid.
            if (!r || r->getDTI()->isKindOf(&rTexture::DTI))
                self(o).setProjectionTexture(static_cast<rTexture*>(r));
        }),
        0, nullptr, nullptr);
    list->addProperty(record);
}

// The list is given addresses inside the box, so the box has to outlive it. Extent and frame are
// the same storage as the whole box entry, shown a second time as separate parameters.
void uLight::registerRangeBox(JxPropertyList* list, JxOBB* box) {
    list->addMarker("LimitRange", kJxPropPageBegin, 0x0006);
    list->addAccessor(
        this, "LimitRangeEnable", kJxPropBool,
        +[](void* o) { return self(o).getLimitRangeEnable(); },
        +[](void* o, bool v) { self(o).setLimitRangeEnable(v); }, 0x0082);
    list->addVariable(this, "mRangeOBB", kJxPropOBB, box, 0x0002);
    list->addMarker("Single Param", kJxPropPageBegin, 0x0002);
    list->addVariable(this, "mRangeOBB.extent", kJxPropVector3, &box->extent, 0);
    list->addVariable(this, "mRangeOBB.coord", kJxPropMatrix44, &box->frame, 0);
    // The two end markers close the inner page first and then the outer one.
    list->addMarker("", kJxPropPageEnd, 0x0002);
    list->addMarker("", kJxPropPageEnd, 0x0002);
}

uLight::uLight() {
    // Derived constructors have not run at this point, so the link must not depend on a derived
    // light's behaviour here.
    if (gSceneLink) gSceneLink->addSceneUnit(this);
    mDrawMode = 0;
    mLightFlags = kDefaultPriority << kPriorityShift;
}

uLight::~uLight() {
    // The link lets go of the light before its texture and volume are released, so it never lists
    // a half-destroyed light.
    if (gSceneLink) {
        gSceneLink->removeSceneUnit(this);
        gSceneLink->removeTreeNode(&mTreeNode);
    }
    setProjectionTexture(nullptr);
    delete mpVolume;
    mpVolume = nullptr;
}

// Priority and buffer bits share this word, so the input is masked and only the attribute bits are
// replaced.
void uLight::setAttr(uint32_t attr) {
    attr &= kAttrMask;
    if (getKind() == kKindNone) attr &= ~kAttrKindDefault;
    mLightFlags = (mLightFlags & ~kAttrMask) | attr;
}

void uLight::setProjectionTexture(rTexture* texture) {
    if (texture == mpProjectionTexture) return;
    // The new reference is taken before the old one is dropped, in case releasing the old texture
    // would free the new one.
    if (texture) texture->addRef();
    if (mpProjectionTexture) mpProjectionTexture->release();
    mpProjectionTexture = texture;
}

void uLight::registerShadowGroups(JxPropertyList* list) {
    list->addVariable(this, "ShadowGroup0", kJxPropF32, &mShadowWeight0, 0);
    list->addVariable(this, "ShadowGroup1", kJxPropF32, &mShadowWeight1, 0);
}

void uLight::registerProperties(JxPropertyList* list) {
    cUnit::registerProperties(list);
    list->addMarker("Light", kJxPropGroup, 0x0006);
    list->addVariable(this, "mGroup", kJxPropU32, &mGroup, 0x0800);
    list->addAccessor(
        this, "mAttr", kJxPropU32, +[](void* o) { return self(o).getAttr(); },
        +[](void* o, uint32_t v) { self(o).setAttr(v); }, 0x0080);
    list->addAccessor(
        this, "mPriority", kJxPropU32, +[](void* o) { return self(o).getPriority(); },
        +[](void* o, uint32_t v) { self(o).setPriority(v); }, 0x0080);
    list->addAccessor(
        this, "mColor", kJxPropVector3,
        +[](void* o, void* buffer) -> const void* {
            JxVector3* out = static_cast<JxVector3*>(buffer);
            *out = self(o).mColor;
            return buffer;
        },
        +[](void* o, const void* value) {
            JxVector3 c = *static_cast<const JxVector3*>(value);
            // The fourth component is only padding and is kept at zero whatever the property
            // source supplies.
            c.w = 0.0f;
            self(o).mColor = c;
        },
        0x0080);
    list->addAccessor(
        this, "mApproximateDisable", kJxPropBool,
        +[](void* o) { return self(o).getApproximateDisable(); },
        +[](void* o, bool v) { self(o).setApproximateDisable(v); }, 0x0080);
    list->addVariable(this, "mMode", kJxPropS32, &mMode, 0);
    list->addVariable(this, "mBalance", kJxPropF32, &mBalance, 0);
}

// Has to precede the frame's block writes, as it decides which block they go to.
void uLight::move() {
    // With a render system's frame memory the block follows the command-memory half the frame
    // records into: a frame recorded again (its present gave up) keeps its block, and the frame
    // being played keeps the other. Without one the block flips.
    const sRender* render = sRender::getInstance();
    if (render && render->getFrameMemoryBase())
        mLightFlags = (mLightFlags & ~kBufferBit) | (render->getCurrentHalf() ? kBufferBit : 0u);
    else
        mLightFlags ^= kBufferBit;
}

JxVector3 uLight::signedColor() const {
    JxVector3 c = mColor;
    c.w = 0.0f;
    return (getAttr() & kAttrNegative) ? vecScale(c, -1.0f) : c;
}

// Gives 1 at balance 0 and 0.5 at balance 1 or -1.
float uLight::balanceScale() const { return 1.0f - std::fabs(mBalance) * 0.5f; }

// Overwrites floats 0 to 11, including the colour, so a scaled colour from setShading() has to be
// written afterwards. The fourth lanes carry the shadow weights and the balance moved up by 1.
void uLight::writeCommonRegisters(const JxVector3& first, const JxVector3& second,
                                  const JxVector3& colour) {
    float* a = getConstants();
    const float rows[3][4] = {{first.x, first.y, first.z, mShadowWeight0},
                              {second.x, second.y, second.z, mShadowWeight1},
                              {colour.x, colour.y, colour.z, mBalance + 1.0f}};
    std::memcpy(a, rows, sizeof(rows));
}

void uLight::moveLate() {
    float box[20];
    if (mShaderKey != 0 && getLimitRangeEnable() && getRangeOBB(box)) {
        float* a = getConstants();
        const JxVector3 t = {box[12], box[13], box[14], 0.0f};
        // Each row maps a point to its distance from the box centre along one axis, divided by the
        // extent, so the inside spans -1 to 1. With axis x, centre 10 and extent 2 the row is
        // (0.5, 0, 0, -5), and a point at x = 12 gives 1.
        for (uint32_t k = 0; k < 3; ++k) {
            const JxVector3 row = {box[k * 4], box[k * 4 + 1], box[k * 4 + 2], 0.0f};
            // A zero extent would scale the box to infinity: such a box admits nothing.
            const float extent = box[16 + k];
            const float inv = std::fabs(extent) >= kJxEpsilon ? 1.0f / extent : 0.0f;
            float* r = a + (5 + k) * 4;
            r[0] = row.x * inv;
            r[1] = row.y * inv;
            r[2] = row.z * inv;
            r[3] = inv == 0.0f ? 1.0e30f : -vecDot(t, row) * inv;
        }
    }
    // Created on the first call with a nonzero key and kept from then on; if creation returns
    // null, the next call tries again.
    if (!mpVolume && mShaderKey != 0) mpVolume = createLightVolume(this);
    if (mpVolume) mpVolume->update(this);
}

void uLight::draw(cDraw* context) {
    if ((mStateWord & kDraw2Bit) && mpVolume) cLightVolume::drawLight(context, this);
}

bool uLight::getBoundingSphere(float* x, float* y, float* z, float* radius) {
    if (!isBounded()) return false;
    *x = mBoundingSphere[0];
    *y = mBoundingSphere[1];
    *z = mBoundingSphere[2];
    *radius = mBoundingSphere[3];
    return true;
}

// Unbounded lights go into group 1. The priority is inverted within its 8 bits, so a stored 255 is
// reported as 0.
void uLight::getSceneKind(uint32_t* group, uint32_t* priority) {
    *group = isBounded() ? 0 : 1;
    *priority = 255 - ((mLightFlags >> kPriorityShift) & 0xff);
}

bool uLight::addApproximateLighting(cDraw*, const float*, LightSH*) { return false; }

// The base light has no box; answering false makes moveLate() leave the range rows alone.
bool uLight::getRangeOBB(float*) { return false; }

void uLight::setRangeOBB(const float*) {}

void uLight::apply(cDraw* context, uint32_t n, bool approximate) {
    if (!context || n >= kMaxLights) return;
    // Each function slot's default is its own number, so this light index falls back to the
    // default functions. Constants and textures stay unset.
    if (mShaderKey == 0) {
        context->setSlotDefault(kSlotFunction + n, kSlotFunction + n);
        context->setSlotDefault(kSlotDeferredFunction + n, kSlotDeferredFunction + n);
        return;
    }
    // Falls back to the full shader when there is no approximate key or the light disables
    // approximation; key and block are switched together so that they match.
    const bool useApprox = approximate && mApproxShaderKey != 0 && !getApproximateDisable();
    const uint32_t handle = useApprox ? mApproxShaderKey : mShaderKey;
    const float* block = useApprox ? getApproxConstants() : getConstants();
    context->setSlotDefault(kSlotFunction + n, handle & 0xfff);
    // The block is copied into the frame's memory, so playback never reads the light itself.
    if (float* c = context->newConstantBlock(kSlotConstants + n, kConstantFloats))
        std::memcpy(c, block, kConstantFloats * sizeof(float));

    nDraw::Texture* texture = mpProjectionTexture ? mpProjectionTexture->getTexture() : nullptr;
    const uint32_t kind = texture ? texture->getKind() : 0;
    // Both slots are written on each bind, so a texture left by an earlier light is removed; at
    // most one of them receives this light's texture.
    context->setTextureSlot(kSlotProjection2D + n,
                            kind == nDraw::Texture::kKind2D ? texture : nullptr);
    context->setTextureSlot(kSlotProjectionCube + n,
                            kind == nDraw::Texture::kKindCube ? texture : nullptr);

    const sRender* render = sRender::getInstance();
    const bool hybrid = render ? render->mDeferredLightingHybridLighting != 0 : true;
    // The deferred slots use the main key and block even when the approximate pair was bound
    // above. A bounded light, or hybrid lighting turned off, resets the slot to its default.
    if (!isBounded() && hybrid) {
        context->setSlotDefault(kSlotDeferredFunction + n, mShaderKey & 0xfff);
        if (float* c = context->newConstantBlock(kSlotDeferredConstants + n, kConstantFloats))
            std::memcpy(c, getConstants(), kConstantFloats * sizeof(float));
    } else {
        context->setSlotDefault(kSlotDeferredFunction + n, kSlotDeferredFunction + n);
    }
}
