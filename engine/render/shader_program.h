// Program records and their constant bindings, as the shader system builds them from shader
// bytecode and as shader packages store them (shader_keys.h, "program record words").
//
// The bindings of a stage come from the constant table of its bytecode; every descriptor names
// an object slot by its place in the program's used list (entry indices, each once, in order
// of first use). Descriptors of a stage, in this order:
//  - samplers: bits 0-11 the sampler register, 12-21 the place of the first name (the texture),
//    22-31 of the second (the sampler state); the constant's name is cut at its first '+' and
//    split at its first "__" (no "__": the second name is none and entry 0 takes its place);
//  - float, integer, boolean constants (found by name among the constant-buffer members):
//    bit 0 integer or boolean source values, bits 1-5 the buffer's place, 6-15 the member's
//    word position in the buffer, 16-23 the first register, 24-31 the register count;
//  - texture-size constants "__<texture>__size" (byte 1 = 7) and "__<texture>__invsize"
//    (byte 1 = 3): bits 1-7 the texture's place (0 without a texture), 16-31 as above.
// Count word: bits 0-7 descriptors, 8-11 samplers, 12-18 float, 19-22 integer, 23-27 boolean,
// 28-31 texture-size descriptors. A descriptor whose fields would not fit (places beyond their
// bits, registers beyond 255, counts beyond their bits) and a numeric constant that no member
// names are left out.
//
// The functions here are pure and serve the shader system and the tools that write packages.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/render/draw_context.h"

class ShaderFileView;
namespace gpu {
class ConstantTable;
struct Shader;
}

// The used list of a program under construction.
class ShaderUsedList {
public:
    // The entry's place, entering it when new.
    uint32_t enter(uint32_t entryIndex);
    const std::vector<uint16_t>& entries() const { return mEntries; }

private:
    std::vector<uint16_t> mEntries;
};

// Name look-ups the bindings need.
class ShaderNameLookup {
public:
    virtual ~ShaderNameLookup() = default;
    // Entry index of the first entry (from 1) with the name, 0 for none.
    virtual uint32_t findIndexByName(std::string_view name) const = 0;
    // Location word of a constant-buffer member, 0 for none (see shaderConstantLocation).
    virtual uint32_t findConstant(std::string_view name) const = 0;
};

// Look-ups straight over a shader file view (tools).
class ShaderFileLookup : public ShaderNameLookup {
public:
    explicit ShaderFileLookup(const ShaderFileView& view) : mView(view) {}
    uint32_t findIndexByName(std::string_view name) const override;
    uint32_t findConstant(std::string_view name) const override;

private:
    const ShaderFileView& mView;
};

// Location word of a member: bits 0-7 its element count, 8-9 and 10-11 its shape, 12-21 its
// word position, 22-31 the buffer's entry index; for "<buffer>__packed<n>" the packed member n
// of that buffer (bits 10-11 set, 14-21 n). 0 when absent or when the buffer's index does not
// fit in 10 bits.
uint32_t shaderConstantLocation(const ShaderFileView& view, std::string_view name);

// Appends one stage's descriptors to `words`; answers the stage's count word.
uint32_t buildStageBindings(const ShaderNameLookup& lookup, const gpu::ConstantTable& table,
                            ShaderUsedList& used, std::vector<uint32_t>& words);

// A program record with the storage its pointers lead into.
struct BuiltProgram {
    cDraw::Program program;
    std::vector<uint32_t> bindings;
    std::vector<uint16_t> used;
};

// Flags, bindings and used list from the two stages' bytecode (either may be null); the
// device objects stay null. The pixel stage's outputs give the render-target mask and the
// depth flag.
void buildProgramBindings(const ShaderNameLookup& lookup, const gpu::Shader* vertex,
                          const gpu::Shader* pixel, BuiltProgram& out);
