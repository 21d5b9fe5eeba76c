// Test and benchmark support: the engine started over a freshly generated default data set.
//
// The shader data, the system textures and the sample materials are generated into a temporary
// directory (a copy of the program's generated set, see generated_data_cache.h); the resource
// system is rooted there, a headless render system (no rendering thread) presents
// into a back buffer of the given size, and the shader system loads the application shader
// file and the root shader package from it. A primitive system with a link that leaves the
// bound targets alone draws into whatever the context has bound.
//
// No test framework here: the primitive benchmark uses it too. One engine at a time per
// process (the systems are singletons).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_registry.h"
#include "engine/framework/resource_system.h"
#include "engine/render/primitive_system.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_package.h"
#include "engine/render/shader_system.h"
#include "engine/render/texture_resource.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/generated_data_cache.h"
#include "tools/datagen/material_data.h"
#include "tools/datagen/shader_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen::test {

// What the process writes to stderr while it lives (fd 2 sent to a file, then put back).
class StderrCapture {
public:
    explicit StderrCapture(const std::string& file) : mFile(file) {
        std::fflush(stderr);
        mSaved = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    ~StderrCapture() { stop(); }
    // Restores stderr and answers what was written.
    std::string stop() {
        if (mSaved >= 0) {
            std::fflush(stderr);
            ::dup2(mSaved, 2);
            ::close(mSaved);
            mSaved = -1;
        }
        std::string text;
        if (std::FILE* f = std::fopen(mFile.c_str(), "rb")) {
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }

private:
    std::string mFile;
    int mSaved = -1;
};

// Keeps the targets the caller bound: scene passes only set the pass word.
class FixedTargetLink : public sPrimitive::Link {};

class DefaultDataEngine {
public:
    DefaultDataEngine() = default;
    ~DefaultDataEngine() { stop(); }
    DefaultDataEngine(const DefaultDataEngine&) = delete;
    DefaultDataEngine& operator=(const DefaultDataEngine&) = delete;

    // Writes the shader data, the system textures, the sample materials and then the output of
    // `more` under the temporary root (a copy of the program's set of them).
    bool generate(std::string* error, std::initializer_list<GeneratorFunction> more = {}) {
        std::vector<GeneratorFunction> list = {&generateShaderData, &generateSystemTextures,
                                               &generateMaterialData};
        list.insert(list.end(), more);
        return copyGeneratedData(mDir.path(), list, error);
    }

    // Resource system, render system (w x h back buffer) and its registry file.
    bool startSystems(uint32_t width, uint32_t height, std::string* error, uint32_t renderFlags = 0) {
        mSavedRegistry = getRegistry().getPath();
        if (!getRegistry().setPath(mDir.native("config.ini").c_str()))
            return fail(error, "registry path");
        mRegistrySet = true;
        sResource::Setup setup;
        setup.rootDirectory = mDir.path().c_str();
        setup.processorCount = 1;
        setup.setEngineDirectory = false;
        mResources = std::make_unique<sResource>(sResource::kDefaultRingSize, setup);
        sRender::Config config;
        config.flags = sRender::kCreateNoRenderingThread | renderFlags;
        config.commandMemory = 0x400000;
        config.vertexMemory = 0x200000;
        config.indexMemory = 0x80000;
        config.hdr = 0;
        mRender = std::make_unique<sRender>(config);
        if (!mRender->getDevice()) return fail(error, "no render device");
        mRender->setBackBufferSize(int32_t(width), int32_t(height));
        mRender->updateDisplay();
        if (mRender->getDisplayFlags() != 0) return fail(error, "display not reset");
        return true;
    }

    // The application shader file, loaded through the resource system; null when it fails.
    rShader2* loadShaderFile() {
        cResource* r = mResources->getResource(&rShader2::DTI, shader_keys::kAppShaderFile,
                                               sResource::kLoadNow);
        if (r && !r->isLoaded()) {
            r->release();
            r = nullptr;
        }
        return static_cast<rShader2*>(r);
    }

    // The shader system over the application shader file with the root package; false when the
    // file does not load or there is no root archive (one that is there but does not load stops
    // the program).
    bool startShaders(std::string* error) {
        // The game's form ends the program on a missing file: it is tried first.
        rShader2* file = loadShaderFile();
        if (!file) return fail(error, "application shader file does not load");
        file->release();
        mShaders = std::make_unique<sShader2>(shader_keys::kAppShaderFile, true);
        if (!mShaders->getPackage(0)) return fail(error, "root shader package does not load");
        mRender->mDraw.setShaderSource(mShaders.get());
        return true;
    }

    // Data, systems and shaders with the screen taking the whole w x h back buffer: the start of
    // the golden-image tests that draw into the primary scene.
    // `more` generators add their output to the data.
    bool startScreen(uint32_t width, uint32_t height, std::string* error,
                     std::initializer_list<GeneratorFunction> more = {}) {
        if (!generate(error, more) || !startSystems(width, height, error) || !startShaders(error))
            return false;
        mRender->toggleFullScreen(false, JxPoint{int32_t(width), int32_t(height)}, true);
        mRender->updateDisplay();
        return mRender->getScreenSize().x == int32_t(width) || fail(error, "screen size");
    }

    // A system texture ("system\texture\..."), or null.
    rTexture* loadTexture(const char* name) {
        cResource* r = mResources->getResource(&rTexture::DTI, name, sResource::kLoadNow);
        if (r && !r->isLoaded()) {
            r->release();
            r = nullptr;
        }
        if (r) mTextures.push_back(r);
        return static_cast<rTexture*>(r);
    }

    // The primitive system with pools for `vertexBytes` of vertices a frame.
    sPrimitive& startPrimitives(uint32_t vertexBytes = sPrimitive::kDefaultVertexMemory,
                                uint32_t commandBytes = sPrimitive::kDefaultCommandMemory) {
        mPrimitives = std::make_unique<sPrimitive>(vertexBytes, commandBytes);
        mPrimitives->setLink(&mLink);
        return *mPrimitives;
    }

    // Records one frame (`record` runs on the main context after the overlay passes), plays
    // and presents it; `recorded` runs between the recording and the playback.
    template <class Record>
    void frame(Record&& record) {
        frame(record, [] {});
    }
    template <class Record, class Recorded>
    void frame(Record&& record, Recorded&& recorded) {
        mRender->setRecordFunction([&](sRender& r, uint32_t phase) {
            if (phase == 1) record(r.mDraw);
        });
        mRender->beginFrame();
        if (mPrimitives) mPrimitives->beginFrameFor(1);
        mRender->recordFrame();
        recorded();
        mRender->present();
        mRender->setRecordFunction(nullptr);
    }

    // One frame of the render system's own passes (no record function).
    void plainFrame() {
        mRender->beginFrame();
        if (mPrimitives) mPrimitives->beginFrameFor(1);
        mRender->recordFrame();
        mRender->present();
    }

    std::vector<gpu::Rgba8> frontBuffer(uint32_t* w, uint32_t* h) const {
        std::vector<gpu::Rgba8> pixels;
        if (mRender && mRender->getDevice()) mRender->getDevice()->readFrontBuffer(pixels, w, h);
        return pixels;
    }

    void stop() {
        mPrimitives.reset();
        if (mRender) mRender->mDraw.setShaderSource(nullptr);
        for (cResource* r : mTextures) r->release();
        mTextures.clear();
        mShaders.reset();
        mRender.reset();
        mResources.reset();
        if (mRegistrySet) getRegistry().setPath(mSavedRegistry.c_str());
        mRegistrySet = false;
    }

    const os::test::TempDir& dir() const { return mDir; }
    sResource& resources() { return *mResources; }
    sRender& render() { return *mRender; }
    bool hasRender() const { return mRender != nullptr; }
    sShader2& shaders() { return *mShaders; }

private:
    static bool fail(std::string* error, const char* what) {
        *error = what;
        return false;
    }

    os::test::TempDir mDir;
    std::string mSavedRegistry;
    bool mRegistrySet = false;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sRender> mRender;
    std::unique_ptr<sShader2> mShaders;
    std::unique_ptr<sPrimitive> mPrimitives;
    FixedTargetLink mLink;
    std::vector<cResource*> mTextures;
};

}  // namespace datagen::test
