// libFuzzer target: effect lists ("efl") from arbitrary bytes, loaded and resolved on a stub
// resource manager that knows one texture, one render-target texture and one child list. A list
// that loads is saved and loaded again: the second image must equal the first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/effect/effect_list.h"
#include "engine/effect/effect_test_support.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture_resource.h"

namespace {

std::vector<uint8_t> saved(rEffectList& list) {
    JxMemoryStream stream;
    if (!list.save(&stream)) __builtin_trap();  // a loaded list always saves
    return std::vector<uint8_t>(stream.getBuffer(), stream.getBuffer() + stream.tell());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    effecttest::StubResources manager;
    manager.provide(&rTexture::DTI, "effect\\texture\\numbered_4x4");
    manager.provide(&rRenderTargetTexture::DTI, "effect\\texture\\adhesion_spot");
    manager.provide(&rEffectList::DTI, "effect\\list\\child");
    std::vector<uint8_t> bytes(data, data + size);
    JxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), 1);
    rEffectList list;
    if (!list.load(&stream)) return 0;
    for (uint32_t i = 0; i < list.getSetCount(); ++i) {
        const rEffectList::TextureSet* set = list.getSet(i);
        if (set->isReady() && set->getWidth() < 0.0f) __builtin_trap();
    }
    const std::vector<uint8_t> first = saved(list);
    JxMemoryStream again(const_cast<uint8_t*>(first.data()), uint32_t(first.size()), 1);
    rEffectList copy;
    if (!copy.load(&again) || saved(copy) != first) __builtin_trap();
    return 0;
}
