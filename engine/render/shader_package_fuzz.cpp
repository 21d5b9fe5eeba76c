// libFuzzer target: the shader loaders over arbitrary bytes. The first byte picks the loader:
//   'M' the shader object file parser (the rest is an "mfx" image);
//   'P' the shader package parser (the rest is an "spkg" image, checked against a shader file
//       of 4096 entries with the image's own version word), then look-ups of every node;
//   'C' the shader cache resolution (the rest is an "sch" image) against a small shader file
//       built here, with its request check and digest.
// Nothing may read outside the input or run without bound.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/render/shader_cache.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_package.h"
#include "engine/render/shader_system.h"

using namespace shader_keys;

namespace {

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    if (f.size() < at + 4) f.resize(at + 4, 0);
    std::memcpy(&f[at], &v, 4);
}

// Entries: 1 option "Opt", 2 function "Leaf", 3 function "Main" (calls Leaf, reads Opt),
// 4 constant buffer "CB" (4 words), 5 technique "Tech" (one pass, vertex Main), 6 layout.
std::vector<uint8_t> smallShaderFile() {
    std::vector<uint8_t> f(20 + 4 * 7, 0);
    std::vector<uint8_t> pool{0};
    auto str = [&](const char* s) {
        const uint32_t at = uint32_t(pool.size());
        pool.insert(pool.end(), s, s + std::strlen(s) + 1);
        return at;
    };
    auto entry = [&](uint32_t index, const char* name, uint32_t kind, uint32_t bytes) {
        const uint32_t at = uint32_t(f.size());
        f.resize(at + bytes, 0);
        put32(f, at, str(name));
        put32(f, at + 8, kind);
        put32(f, 20 + 4 * index, at);
        return at;
    };
    entry(1, "Opt", kKindOption, 24);
    entry(2, "Leaf", kKindFunction, 84);
    const uint32_t main = entry(3, "Main", kKindFunction, 84);
    const uint32_t children = uint32_t(f.size());
    f.insert(f.end(), {2, 0, 1, 0});
    put32(f, main + 28, 2u << 10);
    put32(f, main + 52, children);
    const uint32_t cb = entry(4, "CB", kKindConstantBuffer, 40);
    f[cb + 24] = 4;
    const uint32_t tech = entry(5, "Tech", kKindTechnique, 68);
    f[tech + 24] = 1;
    put32(f, tech + 28, makeNameId("Main", 3));
    const uint32_t layout = entry(6, "Layout", kKindInputLayout, 40);
    f[layout + 24] = 1;
    put32(f, layout + 36, (1u << 6) | (3u << 11));
    put32(f, 0, kShaderFileMagic);
    f[4] = uint8_t(kShaderFileVersion);
    f[5] = uint8_t(kShaderFileVersion >> 8);
    f[6] = uint8_t(kShaderFileFlags);
    put32(f, 12, 7);
    put32(f, 16, uint32_t(f.size()));
    f.insert(f.end(), pool.begin(), pool.end());
    return f;
}

sShader2* shaderSystem() {
    static sShader2* system = [] {
        static std::vector<uint8_t> image = smallShaderFile();
        auto* file = new rShader2();
        JxMemoryStream stream(image.data(), uint32_t(image.size()), JxMemoryStream::kModeRead);
        if (!file->load(&stream)) __builtin_trap();
        return new sShader2(file);
    }();
    return system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    switch (data[0]) {
    case 'M': {
        ShaderFileView view;
        if (view.parse(body, bodySize)) {
            for (uint32_t i = 1; i < view.getEntryCount(); ++i) {
                volatile size_t n = std::strlen(view.getName(i));
                (void)n;
            }
        }
        break;
    }
    case 'P': {
        if (bodySize < 8) return 0;
        uint32_t stamp;
        std::memcpy(&stamp, body + 4, 4);
        rShaderPackage package;
        if (package.parse(body, bodySize, stamp, kMaxEntries, nullptr)) {
            for (const rShaderPackage::Node& node : package.getNodes()) {
                const cDraw::Program* a = package.findRecord(node.id);
                const cDraw::Program* b = package.findRecordPair(node.id, node.check);
                for (const cDraw::Program* p : {a, b}) {
                    if (!p) continue;
                    volatile uint32_t sum = p->slotCount ? p->slots[p->slotCount - 1] : 0;
                    const uint32_t bindings = (p->vertexCountWord & 0xFF) + (p->pixelCountWord & 0xFF);
                    if (bindings) sum = sum + p->bindings[bindings - 1];
                }
            }
        }
        break;
    }
    case 'C': {
        sShader2* system = shaderSystem();
        std::vector<uint8_t> image(body, body + bodySize);
        std::string error;
        rShaderCache::resolve(image, *system, &error);
        std::string text;
        system->formatShaderKey(text, "fuzz", body, bodySize);
        break;
    }
    default: break;
    }
    return 0;
}
