// rSceneTexture: a texture resource ("stex") that describes an off-screen render target by its
// properties and, when loaded, creates it as a render scene whose result texture it presents.
//
// File: the object's properties in the binary object format (version 1). With attribute 0x100
// the size follows the screen: width = trunc(screen width x mWidthRate) rounded up to a multiple
// of 4, height likewise; saving such a texture first writes the rates back from the size.
//
// Threads: loaded on the loader thread; the scene is made there (device objects may be made
// from any thread).
#pragma once

#include <cstdint>

#include "engine/render/texture_resource.h"

namespace nDraw {
class Scene;
}

class rSceneTexture : public rTexture {
    JX_DECLARE_CLASS(rSceneTexture)
public:
    static constexpr uint32_t kAttrScreenRelative = 0x100;
    static constexpr uint32_t kDefaultAttr = 0x12;

    // The render-target description, ten words copied as a whole by copyDesc.
    struct Desc {
        int32_t mHDR = 0;
        int32_t mAntiAlias = 0;
        uint32_t mAttributes = 0;
        uint32_t mWidth = 1280;
        uint32_t mHeight = 720;
        float mWidthRate = 1.0f;
        float mHeightRate = 1.0f;
        uint32_t mClearColor = 0xFF000000u;
        uint32_t reserved[2] = {};
    };
    static_assert(sizeof(Desc) == 40);

    rSceneTexture();
    ~rSceneTexture() override;

    // The group "Scene Desc", then the texture resource's properties.
    void registerProperties(JxPropertyList* list) override;
    const char* getExtension() override { return "stex"; }
    bool load(JxStream* stream) override;
    bool save(JxStream* stream) override;
    // The texture's unload, then the render scene is released.
    void unload() override;

    void copyDesc(const Desc& desc) { mDesc = desc; }
    const Desc& getDesc() const { return mDesc; }
    nDraw::Scene* getScene() const { return mpScene; }

    // trunc(screen x rate) rounded up to a multiple of 4 (0 for rates that give nothing).
    static uint32_t screenRelativeSize(int32_t screen, float rate);

private:
    Desc mDesc;
    nDraw::Scene* mpScene = nullptr;
};
