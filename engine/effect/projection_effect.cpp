/*
 * Draws an effect's particles from a camera of its own into a render target texture, and keeps an
 * optional projection unit that is handed that texture. The settings live in the effect itself;
 * the setters store a value and pass it on to the unit if one exists, and creating a unit copies
 * the stored values into it, so the two can be set up in either order. Each move can derive the
 * camera position from the effect's position, and each draw refreshes the texture before the unit
 * draws. The property list at the end exposes the same state, mostly through those setters.
 */
#include "engine/effect/projection_effect.h"

#include <cmath>

#include "engine/core/jx_math.h"
#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_math.h"
#include "engine/effect/effect_property_access.h"
#include "engine/effect/effect_system.h"
#include "engine/effect/particle_generator.h"
#include "engine/render/draw_context.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/scene_system.h"
#include "engine/render/texture.h"
#include "engine/scene/shadow/projection_texture.h"

JX_DEFINE_CLASS(uProjectionEffect, uEffect, 0);

namespace {

constexpr uint32_t kMipTechnique = 0xe8a143eb;

// The owner has to be the very pointer that registerProperties hands over as `this`: a cast from
// void* neither checks the type nor adjusts the address.
uProjectionEffect& pe(void* owner) {
    return *static_cast<uProjectionEffect*>(owner);
}

template <uint8_t Bit>
uint8_t getFlagBit(void* o) {
    return pe(o).getFlag(Bit) ? 1 : 0;
}
// Changes the flag alone and passes nothing to the unit. draw and moveAfter test the flags afresh
// on each call, so a change takes effect the next time they run.
template <uint8_t Bit>
void setFlagBit(void* o, uint8_t v) {
    pe(o).setFlag(Bit, v != 0);
}

}  // namespace

uProjectionEffect::uProjectionEffect() = default;

uProjectionEffect::~uProjectionEffect() {
    // The unit goes first because it was handed mpRTTexture; only then does the effect give up its
    // own reference to the texture.
    setProjectionTexture(false);
    if (mpRTTexture) mpRTTexture->release();
    mpRTTexture = nullptr;
}

void uProjectionEffect::setRTTexture(rRenderTargetTexture* texture) {
    // Taken before the old one is given up: setting the held texture again never frees it.
    if (texture) texture->addRef();
    if (mpRTTexture) mpRTTexture->release();
    mpRTTexture = texture;
    // A null texture is passed on too, so the unit doesn't keep pointing at the one just released.
    if (mpProjectionTexture) mpProjectionTexture->setTexture(mpRTTexture);
}

// Switching on twice keeps the existing unit, and switching off without one does nothing, since
// deleting null is harmless. The effect owns the unit and deletes it here, also on behalf of the
// destructor.
void uProjectionEffect::setProjectionTexture(bool on) {
    if (!on) {
        delete mpProjectionTexture;
        mpProjectionTexture = nullptr;
        return;
    }
    if (mpProjectionTexture) return;
    auto* unit = static_cast<uProjectionTexture*>(uProjectionTexture::DTI.newInstance());
    if (!unit) return;
    mpProjectionTexture = unit;
    // From here every stored setting is copied, because the setters skip the unit while there is
    // none. A new setting that is forwarded by its setter needs a line here as well, or a unit
    // created later would miss it.
    unit->setTexture(mpRTTexture);
    unit->setCameraPos(mViewPos);
    unit->setCameraDir(mViewDir);
    unit->setUpVector(mViewUpVec);
    unit->setWidth(mViewWidth);
    unit->setHeight(mViewHeight);
    unit->setNear(mViewNear);
    unit->setFar(mViewFar);
    unit->setColor(mColor);
    unit->setDrawPass(mDrawPass);
    unit->setBlendMode(mBlendMode);
    unit->setProjectionMode(mProjectionMode);
    unit->setFov(mFov);
    unit->setAspectRatio(mAspectRatio);
    unit->setUVWrap(mUVWrap);
    unit->setFadeInEnd(mFadeInEnd);
    unit->setFadeOutStart(mFadeOutStart);
}

void uProjectionEffect::setViewDir(const JxVector3& dir) {
    const JxVector3 d{dir.x, dir.y, dir.z, 0.0f};
    // Normalised so that mViewDirDist in moveAfter is a true distance: (0, 3, 4) is stored as (0,
    // 0.6, 0.8). A vector shorter than kEffectEpsilon is stored unchanged, which avoids dividing
    // by a length near zero.
    mViewDir = vecLength(d) < kEffectEpsilon ? d : vecNormalize(d);
    if (mpProjectionTexture) mpProjectionTexture->setCameraDir(mViewDir);
}

// With kCalcViewPos set the position is stored but not forwarded, as the next moveAfter overwrites
// it with the derived one.
void uProjectionEffect::setViewPos(const JxVector3& pos) {
    mViewPos = {pos.x, pos.y, pos.z, 0.0f};
    if (mpProjectionTexture && !getFlag(kCalcViewPos)) mpProjectionTexture->setCameraPos(mViewPos);
}

void uProjectionEffect::setViewUpVec(const JxVector3& up) {
    mViewUpVec = {up.x, up.y, up.z, 0.0f};
    if (mpProjectionTexture) mpProjectionTexture->setUpVector(mViewUpVec);
}

void uProjectionEffect::setViewWidth(float w) {
    mViewWidth = w;
    if (mpProjectionTexture) mpProjectionTexture->setWidth(w);
}

void uProjectionEffect::setViewHeight(float h) {
    mViewHeight = h;
    if (mpProjectionTexture) mpProjectionTexture->setHeight(h);
}

void uProjectionEffect::setViewNear(float d) {
    mViewNear = d;
    if (mpProjectionTexture) mpProjectionTexture->setNear(d);
}

void uProjectionEffect::setViewFar(float d) {
    mViewFar = d;
    if (mpProjectionTexture) mpProjectionTexture->setFar(d);
}

void uProjectionEffect::setDrawPass(uint32_t pass) {
    // Only the low eight bits are kept, so 257 is stored as 1. The unit is given the stored value
    // rather than the argument, which keeps both in agreement; the blend and projection modes work
    // the same way.
    mDrawPass = static_cast<uint8_t>(pass);
    if (mpProjectionTexture) mpProjectionTexture->setDrawPass(mDrawPass);
}

void uProjectionEffect::setBlendMode(uint32_t mode) {
    mBlendMode = static_cast<uint8_t>(mode);
    if (mpProjectionTexture) mpProjectionTexture->setBlendMode(mBlendMode);
}

void uProjectionEffect::setProjectionMode(uint32_t mode) {
    mProjectionMode = static_cast<uint8_t>(mode);
    if (mpProjectionTexture) mpProjectionTexture->setProjectionMode(mProjectionMode);
}

void uProjectionEffect::setColor(const JxVector4& colour) {
    mColor = colour;
    if (mpProjectionTexture) mpProjectionTexture->setColor(colour);
}

void uProjectionEffect::setFov(float f) {
    mFov = f;
    if (mpProjectionTexture) mpProjectionTexture->setFov(f);
}

void uProjectionEffect::setAspectRatio(float a) {
    mAspectRatio = a;
    if (mpProjectionTexture) mpProjectionTexture->setAspectRatio(a);
}

void uProjectionEffect::setUVWrap(float w) {
    mUVWrap = w;
    if (mpProjectionTexture) mpProjectionTexture->setUVWrap(w);
}

void uProjectionEffect::setFadeInEnd(float d) {
    mFadeInEnd = d;
    if (mpProjectionTexture) mpProjectionTexture->setFadeInEnd(d);
}

void uProjectionEffect::setFadeOutStart(float d) {
    mFadeOutStart = d;
    if (mpProjectionTexture) mpProjectionTexture->setFadeOutStart(d);
}

void uProjectionEffect::moveAfter() {
    uEffect::moveAfter();
    if (getFlag(kCalcViewPos)) {
        // Steps back from the offset effect position against the view direction. With mPos (0, 10,
        // 0), no offset, direction (0, -1, 0) and distance 5, y is 10 - (-1 * 5) = 15, so the
        // camera sits 5 above the effect and looks down at it.
        mViewPos = {mPos.x + mViewOfs.x - mViewDir.x * mViewDirDist,
                    mPos.y + mViewOfs.y - mViewDir.y * mViewDirDist,
                    mPos.z + mViewOfs.z - mViewDir.z * mViewDirDist, 0.0f};
        if (mpProjectionTexture) mpProjectionTexture->setCameraPos(mViewPos);
    }
}

// The two flags are independent: the particles can be drawn normally, through the projection, both
// or neither. Sleep overrides both.
void uProjectionEffect::draw(cDraw* context) {
    if (isSleep()) return;
    if (getFlag(kDrawEffect)) uEffect::draw(context);
    if (!getFlag(kDrawProjection)) return;
    // Runs before the unit's draw so that the texture is refreshed first. It is limited to
    // contexts with bit 0 of the pass kind, while the unit's draw is called for the other kinds
    // too. This test also guarantees the non-null texture and context that renderProjection
    // dereferences.
    if (mpRTTexture && context && (context->getPassKind() & 1)) renderProjection(context);
    if (mpProjectionTexture) mpProjectionTexture->draw(context);
}

void uProjectionEffect::renderProjection(cDraw* context) {
    // Fixed-point alpha with 256 as one: 0.5 gives 128. Anything below 1/256 truncates to 0 and
    // returns before the context is touched, so the texture isn't cleared either.
    const uint32_t alpha = static_cast<uint32_t>(getViewAlpha(context->getViewNumber()) * 256.0f);
    if (alpha == 0) return;
    context->setScenePass(0, false);
    context->setScenePassWord(context->getScenePass(), 0);
    // Balanced by the popTag at the end; a return added in between would have to pop the tag as
    // well.
    context->pushTag(1, mpEffectList ? mpEffectList->getPath() : nullptr);
    JxMatrix44 view, projection;
    // The target is the position plus the direction, so the direction must not be zero or parallel
    // to the up vector, or the view has no defined orientation.
    setLookAtRH(view, mViewPos, vecAdd(mViewPos, mViewDir), mViewUpVec);
    // An orthographic box, so particles keep their size at any depth. mFov and mAspectRatio play
    // no part here; they go to the unit only.
    setOrthoRH(projection, mViewWidth, mViewHeight, mViewNear, mViewFar);
    const JxRect viewport{0, 0, static_cast<int32_t>(mpRTTexture->getWidth()),
                          static_cast<int32_t>(mpRTTexture->getHeight())};
    context->setCamera(view, projection, viewport, 100.0f);
    if (sScene* scene = sScene::getInstance()) scene->applyFog(context, 0);
    context->setScenePass(1, false);
    context->setScenePassWord(context->getScenePass(), 1);
    // May be null: the target view is then null as well, and the mip step below is skipped.
    nDraw::Texture* texture = mpRTTexture->getTexture();
    context->setRenderTarget(texture ? texture->getRenderTargetView(0) : nullptr, nullptr, 0);
    // Alpha is zero too, so texels that no particle covers stay fully transparent.
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->clear(15, black, 1.0f, 0);
    // The generators' draws have to stay between this call and endUnitDraw.
    sPrimitive::beginUnitDraw(context, nullptr, 0, 0);
    void* buffer = nullptr;
    sEffect* effects = sEffect::getInstance();
    // The buffer is requested by thread index and stays null when nothing was requested or there
    // is no effect system. The generators all receive the same one in turn.
    if (mTempBuffRequest != 0 && effects)
        buffer = effects->getTempBuffer(context->getThreadIndex(), mTempBuffRequest);
    for (cParticleManager* g = getGenerators(); g; g = g->mpNext) g->draw(context, alpha, buffer);
    sPrimitive::endUnitDraw(context, nullptr, 0);
    context->setScenePass(22, false);
    context->setScenePassWord(context->getScenePass(), 1);
    // Comes after the particle draws because the smaller levels are made from the finished top
    // level.
    if (sRender* render = sRender::getInstance(); render && texture)
        render->buildMipChain(*context, texture, nullptr, kMipTechnique, false, 0);
    context->popTag();
}

void uProjectionEffect::registerProperties(JxPropertyList* list) {
    uEffect::registerProperties(list);
    list->addMarker("Projection", kJxPropGroup, 0x6);
    list->addAccessor(this, "mDrawEffect", kJxPropBool, getFlagBit<kDrawEffect>, setFlagBit<kDrawEffect>, 0);
    list->addAccessor(this, "mDrawProjection", kJxPropBool, getFlagBit<kDrawProjection>,
                      setFlagBit<kDrawProjection>, 0);
    // Reads take the field directly, but writes go through the setter so that an existing unit
    // follows the edit. The other forwarded settings below are registered in the same way.
    list->addAccessor(
        this, "mViewWidth", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mViewWidth>,
        +[](void* o, float v) { pe(o).setViewWidth(v); }, 0);
    list->addAccessor(
        this, "mViewHeight", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mViewHeight>,
        +[](void* o, float v) { pe(o).setViewHeight(v); }, 0);
    list->addAccessor(
        this, "mViewNear", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mViewNear>,
        +[](void* o, float v) { pe(o).setViewNear(v); }, 0);
    list->addAccessor(
        this, "mViewFar", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mViewFar>,
        +[](void* o, float v) { pe(o).setViewFar(v); }, 0);
    list->addAccessor(this, "mCalcViewPos", kJxPropBool, getFlagBit<kCalcViewPos>,
                      setFlagBit<kCalcViewPos>, 0);
    // Written straight to the field, like mViewOfs below: the unit never receives either value,
    // and moveAfter picks them up when it next derives the position.
    list->addAccessor(this, "mViewDirDist", kJxPropF32, effectprop::getF32<uProjectionEffect, &uProjectionEffect::mViewDirDist>,
                      effectprop::setF32<uProjectionEffect, &uProjectionEffect::mViewDirDist>, 0);
    JxProperty texture;
    texture.initCustomAccessor(
        this, "mpRTTexture", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return pe(o).getRTTexture(); }),
        jxPropertyFn(+[](void* o, cResource* r) {
            // A resource of another class counts as null and so clears the texture, which keeps
            // the static_cast valid. The null test comes first because getDTI is called through
            // the pointer.
            pe(o).setRTTexture(r && r->getDTI()->isKindOf(&rRenderTargetTexture::DTI)
                                   ? static_cast<rRenderTargetTexture*>(r)
                                   : nullptr);
        }),
        0, nullptr, nullptr);
    list->addProperty(texture);
    list->addAccessor(
        this, "mViewPos", kJxPropVector3,
        effectprop::getVec3<uProjectionEffect, &uProjectionEffect::mViewPos>,
        +[](void* o, const void* v) { pe(o).setViewPos(*static_cast<const JxVector3*>(v)); }, 0);
    list->addAccessor(this, "mViewDir", kJxPropVector3, effectprop::getVec3<uProjectionEffect, &uProjectionEffect::mViewDir>,
                      +[](void* o, const void* v) { pe(o).setViewDir(*static_cast<const JxVector3*>(v)); },
                      0);
    list->addAccessor(
        this, "mViewUpVec", kJxPropVector3,
        effectprop::getVec3<uProjectionEffect, &uProjectionEffect::mViewUpVec>,
        +[](void* o, const void* v) { pe(o).setViewUpVec(*static_cast<const JxVector3*>(v)); }, 0);
    list->addAccessor(this, "mViewOfs", kJxPropVector3, effectprop::getVec3<uProjectionEffect, &uProjectionEffect::mViewOfs>,
                      effectprop::setVec3<uProjectionEffect, &uProjectionEffect::mViewOfs>, 0);
    // Creates or deletes the unit when written. Its place among the properties doesn't matter:
    // values set earlier are copied at creation, later ones are forwarded by their setters.
    list->addAccessor(this, "mProjectionTexture", kJxPropBool,
                      +[](void* o) -> uint8_t { return pe(o).hasProjectionTexture() ? 1 : 0; },
                      +[](void* o, uint8_t v) { pe(o).setProjectionTexture(v != 0); }, 0);
    list->addAccessor(
        this, "mDrawPass", kJxPropU32,
        effectprop::getU32<uProjectionEffect, &uProjectionEffect::mDrawPass>,
        +[](void* o, uint32_t v) { pe(o).setDrawPass(v); }, 0);
    list->addAccessor(
        this, "mBlendMode", kJxPropU32,
        effectprop::getU32<uProjectionEffect, &uProjectionEffect::mBlendMode>,
        +[](void* o, uint32_t v) { pe(o).setBlendMode(v); }, 0);
    list->addAccessor(
        this, "mProjectionMode", kJxPropU32,
        effectprop::getU32<uProjectionEffect, &uProjectionEffect::mProjectionMode>,
        +[](void* o, uint32_t v) { pe(o).setProjectionMode(v); }, 0);
    list->addAccessor(
        this, "mColor", kJxPropVector4,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector4*>(buffer) = pe(o).mColor;
            return buffer;
        },
        +[](void* o, const void* v) { pe(o).setColor(*static_cast<const JxVector4*>(v)); }, 0);
    list->addAccessor(
        this, "mFov", kJxPropF32, effectprop::getF32<uProjectionEffect, &uProjectionEffect::mFov>,
        +[](void* o, float v) { pe(o).setFov(v); }, 0);
    list->addAccessor(
        this, "mAspectRatio", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mAspectRatio>,
        +[](void* o, float v) { pe(o).setAspectRatio(v); }, 0);
    list->addAccessor(
        this, "mUVWrap", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mUVWrap>,
        +[](void* o, float v) { pe(o).setUVWrap(v); }, 0);
    list->addAccessor(
        this, "mFadeInEnd", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mFadeInEnd>,
        +[](void* o, float v) { pe(o).setFadeInEnd(v); }, 0);
    list->addAccessor(
        this, "mFadeOutStart", kJxPropF32,
        effectprop::getF32<uProjectionEffect, &uProjectionEffect::mFadeOutStart>,
        +[](void* o, float v) { pe(o).setFadeOutStart(v); }, 0);
    // Closes the "Projection" group, so further properties of this class belong above it.
    list->addMarker("", kJxPropGroupEnd, kJxPropAttrNoSave);
}
