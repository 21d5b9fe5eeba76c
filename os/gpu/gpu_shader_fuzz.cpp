// libFuzzer target: the shader blob parser over arbitrary bytes.
//
// A blob that parses must describe itself consistently (its size within the input and a whole
// number of dwords, every constant found by its name and its registers), and writing it again
// with ShaderBlobWriter must give a blob that parses to the same table. Creating a shader from
// it must agree with the parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "os/gpu/gpu_shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    const std::span<const uint8_t> bytes(data, size);
    gpu::ShaderBlob blob;
    std::string error;
    const bool ok = gpu::parseShaderBlob(bytes, blob, &error);
    std::unique_ptr<gpu::Shader> shader = gpu::createShaderFromBlob(bytes);
    if (!ok) {
        if (error.empty() || shader) abort();
        return 0;
    }
    if (blob.byteSize < 8 || blob.byteSize > size || blob.byteSize % 4 != 0) abort();
    if (!gpu::isValidProgramName(blob.programName)) abort();
    if (shader && (shader->bytes.size() != blob.byteSize ||
                   shader->constants().size() != blob.constants.size()))
        abort();

    const gpu::ConstantTable& table = blob.constants;
    for (const gpu::ConstantDesc& c : table.constants()) {
        if (table.findByName(c.name) != &c) abort();
        if (table.findByRegister(c.registerSet, c.registerIndex) == nullptr) abort();
        if (c.registerCount == 0) abort();
        if (!c.defaultValue.empty() && c.defaultValue.size() * 4 != c.bytes) abort();
        if (c.bytes != gpu::constantTypeBytes(c.type)) abort();
        if ((table.samplerIndex(c.name) >= 0) != (c.registerSet == gpu::RegisterSet::Sampler))
            abort();
    }

    gpu::ShaderBlobWriter writer(blob.stage, blob.programName);
    writer.setVersion(blob.majorVersion, blob.minorVersion)
        .setCreator(table.creator())
        .setTarget(table.target())
        .setFlags(table.flags());
    for (const gpu::ConstantDesc& c : table.constants()) writer.addConstant(c);
    std::vector<uint8_t> again;
    std::string writeError;
    if (!writer.build(again, &writeError)) {
        // Only a table whose shared records grow too large when written out one by one may fail.
        if (writeError.find("longer than a comment can be") == std::string::npos) abort();
        return 0;
    }
    gpu::ShaderBlob reparsed;
    if (!gpu::parseShaderBlob(again, reparsed)) abort();
    if (reparsed.programName != blob.programName || reparsed.versionToken != blob.versionToken)
        abort();
    if (reparsed.constants.size() != table.size()) abort();
    // A table without constants is not written.
    if (!table.empty()) {
        if (reparsed.constants.creator() != table.creator() ||
            reparsed.constants.flags() != table.flags())
            abort();
        if (!table.target().empty() && reparsed.constants.target() != table.target()) abort();
    }
    for (size_t i = 0; i < table.size(); ++i)
        if (!(reparsed.constants.constants()[i] == table.constants()[i])) abort();
    return 0;
}
