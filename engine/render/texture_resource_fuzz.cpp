// libFuzzer target: the texture loader ("tex") over arbitrary bytes from memory, with a render
// system over a headless device (sRGB output). Each input loads twice: with the default detail
// settings, and with the largest and smallest levels left out (low quality, high detail
// setting, mip limit). A loaded texture has levels and a size; a failed load makes none; the
// resource's release frees the texture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "engine/render/texture_resource.h"
#include "os/gpu/gpu_device.h"

namespace {

uint32_t gDetail = 0;
uint32_t gMipLimit = 1;
uint32_t detail(const char*) { return gDetail; }
uint32_t mipLimit(const char*) { return gMipLimit; }
const rTexture::DetailSource kDetail{detail, mipLimit};

struct Renderer {
    std::unique_ptr<gpu::Device> device;
    std::unique_ptr<sRender> render;
};

Renderer& renderer() {
    static Renderer* r = [] {
        auto* made = new Renderer;
        gpu::PresentParameters p;
        p.backBufferWidth = 64;
        p.backBufferHeight = 64;
        gpu::Result result = gpu::kOk;
        made->device = gpu::Device::create(
            p, gpu::CreateHardwareVertexProcessing | gpu::CreateMultithreaded, &result);
        if (result != gpu::kOk || !made->device) __builtin_trap();
        made->render = std::make_unique<sRender>(0u);
        made->render->setDevice(made->device.get());
        rTexture::setDetailSource(&kDetail);
        return made;
    }();
    return *r;
}

void loadOnce(const std::vector<uint8_t>& bytes, uint32_t quality) {
    auto* texture = new rTexture();
    texture->setPath("fuzz\\tex\\input");
    texture->setQuality(quality);
    std::vector<uint8_t> copy = bytes;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    if (texture->load(&stream)) {
        nDraw::Texture* t = texture->getTexture();
        if (!t || t->getLevelCount() == 0) __builtin_trap();
        if (texture->getWidth() == 0 || texture->getHeight() == 0) __builtin_trap();
    } else if (texture->getTexture()) {
        __builtin_trap();  // a failed load makes no texture
    }
    texture->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    renderer();
    const std::vector<uint8_t> bytes(data, data + size);
    gDetail = 0;
    gMipLimit = 1;
    loadOnce(bytes, 2);
    gDetail = 3;
    gMipLimit = 4;
    loadOnce(bytes, 0);
    return 0;
}
