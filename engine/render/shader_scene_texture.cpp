/*
 * Saves, loads and sizes a texture whose content is a render scene. The description is filled by
 * the serializer through the registered properties; load then derives the size from the screen if
 * asked to, creates the scene and presents its result as the texture. The scene is held by one
 * reference, released on unload or when a later load replaces it.
 */
#include "engine/render/shader_scene_texture.h"

#include <cmath>

#include "engine/core/binary_serializer.h"
#include "engine/core/property_list.h"
#include "engine/render/render_scene.h"
#include "engine/render/render_system.h"

JX_DEFINE_CLASS(rSceneTexture, rTexture, 0);

namespace {

constexpr uint32_t kDocumentVersion = 1;
constexpr uint32_t kObjectTable = 0x10000;

// Falls back to 1280 x 720 without a render system, so sizes can still be worked out.
JxPoint screenSize() {
    const sRender* render = sRender::getInstance();
    return render ? render->getScreenSize() : JxPoint{1280, 720};
}

}  // namespace

rSceneTexture::rSceneTexture() { setAttr(kDefaultAttr); }

rSceneTexture::~rSceneTexture() { rSceneTexture::unload(); }

void rSceneTexture::registerProperties(JxPropertyList* list) {
    list->addMarker("Scene Desc", kJxPropGroup);
    list->addVariable(this, "mHDR", kJxPropS32, &mDesc.mHDR, 0x0001);
    list->addVariable(this, "mAntiAlias", kJxPropS32, &mDesc.mAntiAlias, 0x0001);
    list->addVariable(this, "mAttributes", kJxPropU32, &mDesc.mAttributes, 0x0001);
    list->addVariable(this, "mWidth", kJxPropU32, &mDesc.mWidth, 0x0001);
    list->addVariable(this, "mHeight", kJxPropU32, &mDesc.mHeight, 0x0001);
    list->addVariable(this, "mWidthRate", kJxPropF32, &mDesc.mWidthRate, 0x0001);
    list->addVariable(this, "mHeightRate", kJxPropF32, &mDesc.mHeightRate, 0x0001);
    list->addVariable(this, "mClearColor", kJxPropColor, &mDesc.mClearColor, 0x0001);
    list->addMarker("", kJxPropGroupEnd);
    rTexture::registerProperties(list);
}

void rSceneTexture::unload() {
    // The presented texture belongs to the scene.
    setTexture(nullptr);
    rTexture::unload();
    if (mpScene) mpScene->release();
    mpScene = nullptr;
}

uint32_t rSceneTexture::screenRelativeSize(int32_t screen, float rate) {
    // For 1278 x 0.3 the product 383.4 is cut to 383, and adding 3 and clearing the low two bits
    // gives 384.
    const double size = std::trunc(double(screen) * double(rate));
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // results above 65536 are refused too.
    if (!(size > 0.0) || size > double(1u << 16)) return 0;
    return (uint32_t(size) + 3) & ~3u;
}

bool rSceneTexture::load(JxStream* stream) {
    if (!stream) return false;
    JxSerializer serializer(kObjectTable);
    if (!serializer.loadBinary(stream, kDocumentVersion, this, 0, &DTI)) return false;
    // Replaces the width and height read from the file, so these follow the current screen.
    if (mDesc.mAttributes & kAttrScreenRelative) {
        const JxPoint screen = screenSize();
        mDesc.mWidth = screenRelativeSize(screen.x, mDesc.mWidthRate);
        mDesc.mHeight = screenRelativeSize(screen.y, mDesc.mHeightRate);
    }
    // The old scene goes only after the stream was read; a failed read returns earlier and keeps
    // it. The texture is detached first because it belongs to that scene.
    setTexture(nullptr);
    if (mpScene) mpScene->release();
    mpScene = new nDraw::Scene(mDesc.mWidth, mDesc.mHeight, mDesc.mHDR, mDesc.mAntiAlias,
                               mDesc.mAttributes, 0.0f, mDesc.mClearColor, 1, 3, 0);
    nDraw::Texture* result = mpScene->getPassResult(23);
    // The pass result may be null, in which case the scene's output texture is presented.
    setTexture(result ? result : mpScene->getOutputTexture());
    return true;
}

bool rSceneTexture::save(JxStream* stream) {
    if (!stream) return false;
    if (mDesc.mAttributes & kAttrScreenRelative) {
        const JxPoint screen = screenSize();
        // A zero or negative screen size would spoil the division, so the old rate is kept then.
        if (screen.x > 0) mDesc.mWidthRate = float(mDesc.mWidth) / float(screen.x);
        if (screen.y > 0) mDesc.mHeightRate = float(mDesc.mHeight) / float(screen.y);
    }
    JxSerializer serializer(kObjectTable);
    return serializer.saveBinary(stream, kDocumentVersion, this, 0, &DTI);
}
