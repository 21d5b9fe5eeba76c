// libFuzzer target: the shader object file ("mfx") resource over arbitrary bytes from memory.
//
// A file that loads is read through every accessor of its view (entries, constant-buffer
// members and default data, call and dependency lists, passes, layout elements, structure
// members), so that anything the checks let through is read where the sanitizers see it. When
// no two entries share a name hash (a shader system refuses such a file), a shader system is
// built over it: look-ups by name and constant, program keys of every technique pass,
// default data and state objects. The system's deletion releases the file and its objects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_system.h"

using namespace shader_keys;

namespace {

volatile uint32_t gSink;

uint32_t readParameter(const ShaderFileView::Parameter& p) {
    return p.flags() ^ p.typeWord() ^ p.placeWord() ^ p.word(0) ^ p.word(24);
}

// Reads every part of every entry; answers whether entry names have distinct hashes.
bool readView(const ShaderFileView& view) {
    std::set<uint32_t> hashes;
    bool distinct = true;
    uint32_t sum = view.getStamp();
    for (uint32_t i = 1; i < view.getEntryCount(); ++i) {
        const char* name = view.getName(i);
        if (!hashes.insert(nameHash(name)).second) distinct = false;
        sum += uint32_t(std::strlen(name)) + view.getContentHash(i);
        switch (view.getKind(i)) {
        case kKindConstantBuffer: {
            const uint32_t words = view.getBufferWords(i);
            for (uint32_t m = 0; m < view.getMemberCount(i); ++m) {
                const ShaderFileView::Parameter p = view.getMember(i, m);
                sum += readParameter(p) + uint32_t(std::strlen(view.string(p.word(0))));
            }
            if (const uint8_t* defaults = view.getDefaultData(i))
                for (uint32_t w = 0; w < words; ++w) sum += defaults[4 * w + 3];
            break;
        }
        case kKindFunction: {
            const uint32_t children = view.getCallCount(i) + view.getOtherChildCount(i);
            for (uint32_t c = 0; c < children; ++c) {
                const uint16_t child = view.getChildList(i)[c];
                if (child >= view.getEntryCount()) __builtin_trap();
                sum += child;
            }
            for (uint32_t d = 0; d < view.getDependencyCount(i); ++d)
                if (view.getDependencies(i)[d] >= view.getEntryCount()) __builtin_trap();
            break;
        }
        case kKindTechnique:
            for (uint32_t p = 0; p < view.getPassCount(i); ++p) {
                for (uint32_t s = 0; s < kStageCount; ++s) sum += view.getPassStage(i, p, s);
                sum += uint32_t(std::strlen(view.getPassName(i, p)));
            }
            break;
        case kKindInputLayout:
            for (uint32_t e = 0; e < view.getLayoutElementCount(i); ++e) {
                sum += uint32_t(std::strlen(view.string(view.getLayoutElementWord(i, e, 0))));
                sum += view.getLayoutElementWord(i, e, 1);
            }
            break;
        case kKindStructure:
            for (uint32_t m = 0; m < view.getStructMemberCount(i); ++m)
                sum += readParameter(view.getStructMember(i, m));
            break;
        case kKindSamplerState:
        case kKindSamplerState2:
        case kKindBlendState:
        case kKindDepthStencilState:
        case kKindRasterizerState: sum += view.getStateDesc(i)[0]; break;
        default: break;  // options and unknown kinds have only the common fields
        }
    }
    gSink = sum;
    return distinct;
}

void useSystem(sShader2& system, const ShaderFileView& view) {
    uint32_t sum = 0;
    const uint32_t layouts[4] = {};
    for (uint32_t i = 1; i < view.getEntryCount(); ++i) {
        if (system.findByName(view.getName(i)) == 0) __builtin_trap();
        sum += system.findShader(system.makeId(i));
        switch (view.getKind(i)) {
        case kKindConstantBuffer: {
            for (uint32_t m = 0; m < view.getMemberCount(i); ++m)
                sum += system.findConstant(view.string(view.getMember(i, m).word(0)));
            uint32_t words = 0;
            if (const uint32_t* defaults = system.getConstantDefaults(i, &words))
                for (uint32_t w = 0; w < words; ++w) sum += defaults[w];
            break;
        }
        case kKindTechnique:
            for (uint32_t p = 0; p < view.getPassCount(i); ++p) {
                uint32_t check = 0;
                bool valid = false;
                sum += system.computeProgramKey(i, p, nullptr, layouts, 0, &check, &valid);
            }
            break;
        default:
            system.getSlotObject(sShader2::kSlotObjectTag | i);
            system.getDefaultObject(i);
            break;
        }
    }
    gSink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> copy(data, data + size);
    auto* file = new rShader2();
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    if (!file->load(&stream)) {
        if (file->getView().isValid() || file->getLoadError().empty()) __builtin_trap();
        file->release();
        return 0;
    }
    if (!readView(file->getView())) {
        file->release();
        return 0;
    }
    // The system takes over the file's reference.
    auto system = std::make_unique<sShader2>(file);
    useSystem(*system, file->getView());
    return 0;
}
