/*
 * Translates the constant tables of shader bytecode into packed descriptor words and a list of the
 * shader file entries they refer to. buildProgramBindings runs buildStageBindings for the vertex
 * stage and then the pixel stage, with one used list and one word array shared by both. Names are
 * resolved through the look-up interface, which ShaderFileLookup implements by scanning the shader
 * file. A location word carries the buffer's entry index in its top ten bits, and the stage
 * builder replaces that index with a place in the used list.
 */
#include "engine/render/shader_program.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "os/gpu/gpu_shader.h"

using namespace shader_keys;

namespace {

// Largest places that fit the 5-, 7- and 10-bit descriptor fields; a larger one would spill into
// the neighbouring bits.
constexpr uint32_t kMaxPlaceBits5 = 31;
constexpr uint32_t kMaxPlaceBits7 = 127;
constexpr uint32_t kMaxPlaceBits10 = 1023;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The two shape fields store a nibble's value minus one, so 4 becomes 3, and 0 wraps to 3 as well.
// The buffer must be at most 1023 or its high bits are lost in the shift.
uint32_t locationOf(const ShaderFileView::Parameter& p, uint32_t buffer) {
    const uint32_t type = p.typeWord();
    return ((type >> 20) & 0xFF) | ((((type >> 8) - 1) & 3) << 8) |
           ((((type >> 4) - 1) & 3) << 10) | (p.position() << 12) | (buffer << 22);
}

// Per register-set counters of one stage.
struct StageCounts {
    // Each counter is capped where it is raised, at the width of its field in the count word.
    uint32_t samplers = 0, floats = 0, ints = 0, bools = 0, sizes = 0;
};

}  // namespace

// Entry 0 is entered like any other, so a name that was not found also takes a place.
uint32_t ShaderUsedList::enter(uint32_t entryIndex) {
    const uint16_t index = uint16_t(entryIndex & kIndexMask);
    auto it = std::find(mEntries.begin(), mEntries.end(), index);
    if (it != mEntries.end()) return uint32_t(it - mEntries.begin());
    mEntries.push_back(index);
    return uint32_t(mEntries.size() - 1);
}

uint32_t ShaderFileLookup::findIndexByName(std::string_view name) const {
    // Starts at 1 because 0 is the answer for no match.
    for (uint32_t i = 1; i < mView.getEntryCount(); ++i)
        if (name == mView.getName(i)) return i;
    return 0;
}

uint32_t ShaderFileLookup::findConstant(std::string_view name) const {
    return shaderConstantLocation(mView, name);
}

// Plain member names are tried over all buffers before the packed form, so a member whose own name
// contains "__packed" wins.
uint32_t shaderConstantLocation(const ShaderFileView& view, std::string_view name) {
    const uint32_t count = view.getEntryCount();
    for (uint32_t i = 1; i < count; ++i) {
        if (view.getKind(i) != kKindConstantBuffer) continue;
        const uint32_t members = view.getMemberCount(i);
        for (uint32_t m = 0; m < members; ++m) {
            const ShaderFileView::Parameter p = view.getMember(i, m);
            // The first member with the name decides: if its buffer index exceeds 1023 the answer
            // is 0 and no later buffer is tried.
            if (name == view.string(p.word(0))) return i <= 1023 ? locationOf(p, i) : 0;
        }
    }
    // "<buffer>__packed<n>": packed member n of the buffer.
    const size_t at = name.find("__packed");
    if (at == std::string_view::npos) return 0;
    const std::string_view digits = name.substr(at + 8);
    uint32_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Refuses a missing number, one that overflows, and one above 255, which would not fit the
    // eight bits kept for n.
    if (ec != std::errc() || end == digits.data() || n > 255) return 0;
    const std::string_view bufferName = name.substr(0, at);
    for (uint32_t i = 1; i < count && i <= 1023; ++i) {
        if (view.getKind(i) != kKindConstantBuffer) continue;
        std::string_view own = view.getName(i);
        // A buffer stored as "$Globals" is therefore found by "Globals__packed0".
        if (!own.empty() && own[0] == '$') own.remove_prefix(1);
        if (own != bufferName) continue;
        const uint32_t members = view.getMemberCount(i);
        for (uint32_t m = 0; m < members; ++m) {
            const ShaderFileView::Parameter p = view.getMember(i, m);
            const uint32_t place = p.placeWord();
            // With n at bit 14, the position field at bits 12-21 reads 4 * n: packed member 3 is
            // at word 12.
            if (p.isPacked() && ((place >> 8) & 3) == 0 && ((place >> 10) & 0xFF) == n)
                return ((p.typeWord() >> 20) & 0xFF) | (3u << 10) | (n << 14) | (i << 22);
        }
    }
    return 0;
}

uint32_t buildStageBindings(const ShaderNameLookup& lookup, const gpu::ConstantTable& table,
                            ShaderUsedList& used, std::vector<uint32_t>& words) {
    using gpu::RegisterSet;
    const auto constants = table.constants();
    auto isNumeric = [](const gpu::ConstantDesc& c) {
        return c.registerSet == RegisterSet::Float4 || c.registerSet == RegisterSet::Int4 ||
               c.registerSet == RegisterSet::Bool;
    };
    auto integerSource = [](const gpu::ConstantDesc& c) {
        return c.type.type == gpu::ParameterType::Int || c.type.type == gpu::ParameterType::Bool;
    };
    // First walk: the constant buffers of the numeric constants, in table order.
    for (const gpu::ConstantDesc& c : constants) {
        // Names that begin with "__" are left to the texture-size walk.
        if (!isNumeric(c) || startsWith(c.name, "__")) continue;
        // Entering the buffers ahead of the textures gives them low places, which matters because
        // a numeric descriptor has five bits for the place and a sampler has ten. A found location
        // is never 0, since buffer indices start at 1.
        if (const uint32_t location = lookup.findConstant(c.name)) used.enter(location >> 22);
    }
    // The array may already hold the other stage's descriptors; limits and totals count from here.
    const size_t start = words.size();
    auto full = [&] { return words.size() - start >= 255; };
    StageCounts n;
    // Samplers.
    for (const gpu::ConstantDesc& c : constants) {
        if (c.registerSet != RegisterSet::Sampler || startsWith(c.name, "__")) continue;
        std::string_view name = c.name;
        // "tA__sB+2" becomes "tA__sB", then texture "tA" and state "sB".
        name = name.substr(0, name.find('+'));
        const size_t split = name.find("__");
        const std::string_view first = name.substr(0, split);
        const uint32_t texture = used.enter(lookup.findIndexByName(first));
        const uint32_t state =
            used.enter(split == std::string_view::npos ? 0
                                                       : lookup.findIndexByName(name.substr(split + 2)));
        // Both names have been entered by now, so the used list keeps them even when the
        // descriptor is left out.
        if (c.registerIndex > 0xFFF || texture > kMaxPlaceBits10 || state > kMaxPlaceBits10 ||
            n.samplers == 15 || full())
            continue;
        // Register 2, texture place 3 and state place 4 give 0x01003002.
        words.push_back(c.registerIndex | texture << 12 | state << 22);
        ++n.samplers;
    }
    // Numeric constants by register set.
    const struct {
        RegisterSet set;
        uint32_t* counter;
        uint32_t limit;
    } sets[] = {{RegisterSet::Float4, &n.floats, 127},
                {RegisterSet::Int4, &n.ints, 15},
                {RegisterSet::Bool, &n.bools, 31}};
    // Walking the table once per set keeps each kind together, so the counts alone tell where one
    // kind ends and the next begins.
    for (const auto& set : sets) {
        for (const gpu::ConstantDesc& c : constants) {
            if (c.registerSet != set.set || startsWith(c.name, "__")) continue;
            const uint32_t location = lookup.findConstant(c.name);
            if (location == 0) continue;
            const uint32_t place = used.enter(location >> 22);
            if (place > kMaxPlaceBits5 || c.registerIndex > 255 || c.registerCount > 255 ||
                *set.counter == set.limit || full())
                continue;
            // Buffer place 1, member word 4, register 8, one register and float source values give
            // 0x01080102.
            words.push_back((integerSource(c) ? 1u : 0u) | place << 1 |
                            ((location >> 12) & 0x3FF) << 6 | uint32_t(c.registerIndex) << 16 |
                            uint32_t(c.registerCount) << 24);
            ++*set.counter;
        }
    }
    // Texture-size constants.
    for (const gpu::ConstantDesc& c : constants) {
        if (c.registerSet != RegisterSet::Float4 || !startsWith(c.name, "__")) continue;
        const std::string_view rest = std::string_view(c.name).substr(2);
        // "__tA__size" splits into "tA" and "size"; "__size" has no second separator, so it names
        // no texture and stores place 0.
        const size_t split = rest.find("__");
        const std::string_view texture = split == std::string_view::npos ? std::string_view()
                                                                           : rest.substr(0, split);
        const std::string_view suffix = split == std::string_view::npos ? rest : rest.substr(split + 2);
        uint32_t kind;
        if (suffix == "size")
            kind = 7;
        else if (suffix == "invsize")
            kind = 3;
        else
            continue;
        const uint32_t place = texture.empty() ? 0 : used.enter(lookup.findIndexByName(texture));
        if (place > kMaxPlaceBits7 || c.registerIndex > 255 || c.registerCount > 255 ||
            n.sizes == 15 || full())
            continue;
        words.push_back((integerSource(c) ? 1u : 0u) | place << 1 | kind << 8 |
                        uint32_t(c.registerIndex) << 16 | uint32_t(c.registerCount) << 24);
        ++n.sizes;
    }
    // One sampler and two floats give 3 | 1 << 8 | 2 << 12 = 0x2103.
    const uint32_t total = uint32_t(words.size() - start);
    return total | n.samplers << 8 | n.floats << 12 | n.ints << 19 |
           n.bools << 23 | n.sizes << 28;
}

void buildProgramBindings(const ShaderNameLookup& lookup, const gpu::Shader* vertex,
                          const gpu::Shader* pixel, BuiltProgram& out) {
    out.bindings.clear();
    ShaderUsedList used;
    // Stands in for an absent stage, whose count word then comes out as 0.
    const gpu::ConstantTable empty;
    out.program = cDraw::Program();
    // The vertex stage must run first: its descriptors open the array, and the pixel stage's begin
    // after as many words as the low byte of this count word says.
    out.program.vertexCountWord =
        buildStageBindings(lookup, vertex ? vertex->constants() : empty, used, out.bindings);
    out.program.pixelCountWord =
        buildStageBindings(lookup, pixel ? pixel->constants() : empty, used, out.bindings);
    if (pixel) {
        out.program.flags = (pixel->colourOutputMask() & 0xFF) |
                            (pixel->writesDepth() ? cDraw::kProgramDepthOutput : 0);
    }
    out.used = used.entries();
    // The pointers are taken once both vectors have stopped growing, since growth can move their
    // storage. They lead into this object's vectors, so a copied BuiltProgram would still point
    // into the source.
    out.program.bindings = out.bindings.data();
    out.program.slots = out.used.data();
    out.program.slotCount = uint32_t(out.used.size());
}
