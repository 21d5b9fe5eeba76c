// sShader2's device side: the object cache of vertex shaders, pixel shaders and vertex
// declarations, and programs built from shader cache data.
#include <cstdio>
#include <cstring>

#include "engine/core/crc32.h"
#include "engine/render/input_layout.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_system.h"
#include "os/gpu/gpu_shader.h"

using namespace shader_keys;

namespace {

// Gives null both when there is no sRender instance and when it has no device, so the create
// functions need only one test.
gpu::Device* currentDevice() {
    const sRender* render = sRender::getInstance();
    return render ? render->getDevice() : nullptr;
}

// The span refers to the block's own bytes, so the block must stay alive until the device call
// returns.
std::span<const uint8_t> codeBytes(const sShader2::CodeBlock& code) {
    return std::span<const uint8_t>(code.bytes, code.size);
}

}  // namespace

// The pointer starts empty and stays empty without a device or without code. The result of the
// device call is not looked at, so getVertexShader tests the pointer instead.
std::shared_ptr<gpu::VertexShader> sShader2::createVertexShader(const CodeBlock& code) const {
    gpu::Device* device = currentDevice();
    std::shared_ptr<gpu::VertexShader> shader;
    if (device && code.present()) device->createVertexShader(codeBytes(code), &shader);
    return shader;
}

std::shared_ptr<gpu::PixelShader> sShader2::createPixelShader(const CodeBlock& code) const {
    gpu::Device* device = currentDevice();
    std::shared_ptr<gpu::PixelShader> shader;
    if (device && code.present()) device->createPixelShader(codeBytes(code), &shader);
    return shader;
}

// Searches the cache by kind and code hash, and creates and stores the shader on a miss. The
// returned pointer is borrowed: the record's shared_ptr keeps the shader alive, and growth of
// mCache moves records, not shaders. It takes no lock itself; buildProgram calls it with the
// system lock held.
gpu::VertexShader* sShader2::getVertexShader(const CodeBlock& code, bool areaScope) {
    if (!code.present()) return nullptr;
    // The scope flag is part of the compared kind, so the same code requested with and without
    // area scope gets two separate records.
    const uint32_t kind = kCacheVertexShader | (areaScope ? kAreaScope : 0);
    for (const CacheRecord& r : mCache)
        if (r.kind == kind && r.key == code.hash) return r.vertex.get();
    if (mCache.size() >= kMaxCachedObjects) {
        warnOnce(2, "object cache full");
        return nullptr;
    }
    CacheRecord record{createVertexShader(code), nullptr, nullptr, kind, code.hash};
    // A failed creation is not stored, so the next request for this hash tries again.
    if (!record.vertex) return nullptr;
    mCache.push_back(std::move(record));
    mCacheNum = uint32_t(mCache.size());
    return mCache.back().vertex.get();
}

// Works like getVertexShader on the same mCache and under the same limit. Because the records are
// mixed, the kind must be compared as well as the hash: vertex and pixel code with equal hashes
// stay apart.
gpu::PixelShader* sShader2::getPixelShader(const CodeBlock& code, bool areaScope) {
    if (!code.present()) return nullptr;
    const uint32_t kind = kCachePixelShader | (areaScope ? kAreaScope : 0);
    for (const CacheRecord& r : mCache)
        if (r.kind == kind && r.key == code.hash) return r.pixel.get();
    if (mCache.size() >= kMaxCachedObjects) {
        warnOnce(2, "object cache full");
        return nullptr;
    }
    CacheRecord record{nullptr, createPixelShader(code), nullptr, kind, code.hash};
    if (!record.pixel) return nullptr;
    mCache.push_back(std::move(record));
    mCacheNum = uint32_t(mCache.size());
    return mCache.back().pixel.get();
}

// Joins up to four input layouts into one element list, with the slot in layoutIds as the stream
// number. An id of 0 leaves its stream unused without renumbering later ones. On false, out may
// already hold elements from earlier slots and must not be used.
bool sShader2::buildDeclarationElements(const uint32_t layoutIds[4],
                                        std::vector<gpu::VertexElement>& out) const {
    out.clear();
    for (uint32_t stream = 0; stream < 4; ++stream) {
        if (!layoutIds[stream]) continue;
        const uint32_t index = idIndex(layoutIds[stream]);
        if (index == 0 || index >= mEntryCount || !mpView ||
            mpView->getKind(index) != kKindInputLayout)
            return false;
        const auto* layout = static_cast<const nDraw::InputLayout*>(getEntryObject(index));
        const gpu::VertexElement* elements = layout->getDeviceElements();
        for (uint32_t e = 0; e < layout->getDeviceElementCount(); ++e) {
            if (out.size() >= kMaxDeclarationElements) return false;
            gpu::VertexElement element = elements[e];
            element.stream = uint16_t(stream);
            // Usages follow the position in the joined list, not in the layout: if stream 0
            // supplies three elements, the first element of the next stream in use takes
            // usageAt(3).
            nDraw::InputLayout::usageAt(uint32_t(out.size()), &element.usage, &element.usageIndex);
            out.push_back(element);
        }
    }
    return true;
}

std::shared_ptr<gpu::VertexDeclaration> sShader2::createVertexDeclaration(
    const uint32_t layoutIds[4]) const {
    std::vector<gpu::VertexElement> elements;
    if (!buildDeclarationElements(layoutIds, elements)) return nullptr;
    sRender* render = sRender::getInstance();
    gpu::Device* device = render ? render->getDevice() : nullptr;
    if (!device) return nullptr;
    // The device call receives a bare pointer without a count, so the list needs this end marker.
    // It comes on top of the kMaxDeclarationElements limit.
    elements.push_back(gpu::kDeclEnd);
    std::shared_ptr<gpu::VertexDeclaration> declaration;
    render->checkResult(device->createVertexDeclaration(elements.data(), &declaration),
                        "IRender->getDevice()->CreateVertexDeclaration(e,&pia)");
    return declaration;
}

gpu::VertexDeclaration* sShader2::getVertexDeclaration(const uint32_t layoutIds[4],
                                                       const CodeBlock& code,
                                                       uint32_t fifthLayoutWord, bool areaScope) {
    // The bytes go in from the highest down, so hash 0x11223344 is fed as 11, 22, 33, 44 on any
    // host. The fifth layout word is the CRC's starting value, which makes it part of the key.
    const uint8_t hashBytes[4] = {uint8_t(code.hash >> 24), uint8_t(code.hash >> 16),
                                  uint8_t(code.hash >> 8), uint8_t(code.hash)};
    const uint32_t key = crc32UpdateBytes(hashBytes, 4, fifthLayoutWord);
    const uint32_t kind = kCacheDeclaration | (areaScope ? kAreaScope : 0);
    for (const CacheRecord& r : mCache)
        if (r.kind == kind && r.key == key) return r.declaration.get();
    if (mCache.size() >= kMaxCachedObjects) {
        warnOnce(2, "object cache full");
        return nullptr;
    }
    CacheRecord record{nullptr, nullptr, createVertexDeclaration(layoutIds), kind, key};
    if (!record.declaration) return nullptr;
    mCache.push_back(std::move(record));
    mCacheNum = uint32_t(mCache.size());
    return mCache.back().declaration.get();
}

// The lock is held to the end because the getters below search and extend mCache. No search for
// keyHash and keyCheck is made here: each successful call appends a new record. The returned
// pointer survives growth of mPrograms, since the record holds its BuiltProgram through a
// unique_ptr.
const cDraw::Program* sShader2::buildProgram(uint32_t keyHash, uint32_t keyCheck,
                                             const CodeBlock& vertexCode,
                                             const CodeBlock& pixelCode,
                                             const uint32_t layoutIds[4],
                                             uint32_t fifthLayoutWord, bool areaScope) {
    cSystemLock lock(*this);
    if (mPrograms.size() >= kMaxPrograms) {
        warnOnce(4, "program table full");
        return nullptr;
    }
    // A stage without code (or whose code fails) stays null: the program is still entered, so
    // that a failing cache is not loaded again at every look-up. No vertex code, no declaration.
    // Without either stage there is nothing to enter.
    gpu::VertexShader* vertex = getVertexShader(vertexCode, areaScope);
    gpu::PixelShader* pixel = getPixelShader(pixelCode, areaScope);
    if (!vertex && !pixel) return nullptr;
    gpu::VertexDeclaration* declaration =
        vertexCode.present() ? getVertexDeclaration(layoutIds, vertexCode, fifthLayoutWord, areaScope) : nullptr;

    auto built = std::make_unique<BuiltProgram>();
    const gpu::Shader* vertexBlob = vertex ? vertex->blob() : nullptr;
    const gpu::Shader* pixelBlob = pixel ? pixel->blob() : nullptr;
    buildProgramBindings(ShaderSystemLookup(*this), vertexBlob, pixelBlob, *built);
    built->program.vertexShader = vertex;
    built->program.pixelShader = pixel;
    built->program.declaration = declaration;
    mPrograms.push_back(ProgramRecord{std::move(built), kProgramKind | (areaScope ? kAreaScope : 0),
                                      keyHash, keyCheck});
    mShaderNum = uint32_t(mPrograms.size());
    return &mPrograms.back().program->program;
}
