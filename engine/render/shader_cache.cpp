/*
 * Turns a shader cache file into an image whose ids are resolved against the loaded shader file,
 * and has the shader system build a program from it. load reads the rest of the stream and passes
 * it to resolve, which checks and rewrites it in place; the image is kept only when every step
 * succeeds. The getters and buildProgram then read the kept image at fixed offsets without
 * repeating those checks, and an empty image stands for "not loaded".
 */
#include "engine/render/shader_cache.h"

#include <cstring>

#include "engine/core/jx_stream.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_system.h"

using namespace shader_keys;

JX_DEFINE_CLASS(rShaderCache, cResource, 0);

namespace {

// Copies the bytes, so the offset need not be aligned. There is no range check: the caller must
// know that four bytes lie there.
uint32_t readWord(const std::vector<uint8_t>& image, size_t offset) {
    uint32_t v;
    std::memcpy(&v, image.data() + offset, 4);
    return v;
}
void writeWord(std::vector<uint8_t>& image, size_t offset, uint32_t v) {
    std::memcpy(image.data() + offset, &v, 4);
}
uint16_t readHalf(const std::vector<uint8_t>& image, size_t offset) {
    uint16_t v;
    std::memcpy(&v, image.data() + offset, 2);
    return v;
}

bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

// A code block of a table descriptor: id, code hash and the bytes from its offset to the end.
sShader2::CodeBlock codeBlock(const std::vector<uint8_t>& image, uint32_t table) {
    sShader2::CodeBlock code;
    // Each descriptor is 12 bytes, three words, so table 1 starts 12 bytes after table 0.
    const size_t at = kCacheTablesOffset + 12 * table;
    code.id = readWord(image, at);
    code.hash = readWord(image, at + 4);
    const uint32_t offset = readWord(image, at + 8);
    // Offset 0 means a table without code; the block then gets no bytes or size from the image.
    if (offset && offset < image.size()) {
        code.bytes = image.data() + offset;
        code.size = image.size() - offset;
    }
    return code;
}

}  // namespace

rShaderCache::rShaderCache() { setAttr(kAttrNative); }

rShaderCache::~rShaderCache() { rShaderCache::unload(); }

void rShaderCache::unload() {
    mImage.clear();
    // clear alone keeps the capacity; this asks for the memory back.
    mImage.shrink_to_fit();
}

const uint8_t* rShaderCache::getRecord() const {
    return mImage.empty() ? nullptr : mImage.data() + kCacheRecordOffset;
}

size_t rShaderCache::getRecordSize() const {
    // Cannot wrap below zero, because load keeps no image shorter than the record offset plus a
    // request header.
    return mImage.empty() ? 0 : mImage.size() - kCacheRecordOffset;
}

// A failure can leave the image partly rewritten, since ids are replaced as they are found. load
// therefore works on a local vector and moves it into the member only on success.
bool rShaderCache::resolve(std::vector<uint8_t>& image, const sShader2& system,
                           std::string* error) {
    const ShaderFileView* view = system.getFileView();
    if (!view) return fail(error, "no shader file");
    // Must come first: the reads of the header and of the record's fixed part below rely on this
    // length.
    if (image.size() < kCacheRecordOffset + kRequestHeaderSize) return fail(error, "short file");
    if (readWord(image, 0) != kCacheMagic || readHalf(image, 4) != kCacheVersion ||
        readHalf(image, 6) != kCacheHeaderSize)
        return fail(error, "bad header");
    for (uint32_t t = 0; t < kCacheTableCount; ++t) {
        const uint32_t offset = readWord(image, kCacheTablesOffset + 12 * t + 8);
        if (offset >= image.size()) return fail(error, "table outside the file");
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const size_t at = kCacheIdsOffset + 4 * i;
        // An id that is not found here is no failure, unlike those of the record below: 0 is
        // written in its place.
        writeWord(image, at, system.findShader(readWord(image, at)));
    }
    const size_t record = kCacheRecordOffset;
    const size_t recordSize = image.size() - record;
    if (readWord(image, record + 8) != kRequestKind) return fail(error, "bad record kind");
    const uint32_t technique = system.findShader(readWord(image, record + 16));
    if (!technique) return fail(error, "technique not found");
    writeWord(image, record + 16, technique);
    for (uint32_t i = 0; i < 4; ++i) {
        const size_t at = record + 20 + 4 * i;
        const uint32_t id = readWord(image, at);
        // Zero means no layout in this position and stays zero.
        if (!id) continue;
        const uint32_t found = system.findShader(id);
        if (!found) return fail(error, "layout not found");
        writeWord(image, at, found);
    }
    const uint32_t overrides = readHalf(image, record + 46);
    // With two overrides the record needs 48 + 2 * 8 = 64 bytes; the loop below reads and writes
    // within that range.
    if (kRequestHeaderSize + 8ull * overrides > recordSize) return fail(error, "overrides outside");
    for (uint32_t o = 0; o < overrides; ++o) {
        const size_t at = record + kRequestHeaderSize + 8 * o;
        const uint32_t found = system.findShader(readWord(image, at));
        if (!found) return fail(error, "override not found");
        writeWord(image, at, found);
        const uint32_t index = idIndex(found);
        const uint32_t value = readWord(image, at + 4);
        // The kind decides how the override's second word is read: an offset to data, a plain
        // number, or the id of a function, which has to be resolved as well.
        switch (view->getKind(index)) {
        case kKindConstantBuffer:
            // An offset from the record's start to replacement data (0: none).
            if (value && uint64_t(value) + 4ull * view->getBufferWords(index) > recordSize)
                return fail(error, "override data outside");
            break;
        case kKindOption: break;
        case kKindFunction: {
            const uint32_t bound = system.findShader(value);
            if (!bound) return fail(error, "bound function not found");
            writeWord(image, at + 4, bound);
            break;
        }
        default: return fail(error, "bad override kind");
        }
    }
    // Runs after the rewriting, so the shader system judges the record with its resolved ids. Only
    // bit 0 of the answer counts.
    if (!(system.checkRequest(image.data() + record, recordSize) & 1))
        return fail(error, "request not accepted");
    uint32_t digest[5];
    if (!system.digestProgramSource(image.data() + record, recordSize, digest,
                                    const_cast<sShader2&>(system).getPlatformLevel()) ||
        std::memcmp(digest, image.data() + kCacheDigestOffset, sizeof(digest)) != 0)
        return fail(error, "digest differs");
    return true;
}

// The old image goes first, so a failed reload leaves the resource empty with a reason in
// mLoadError, not holding its former contents.
bool rShaderCache::load(JxStream* stream) {
    unload();
    mLoadError.clear();
    sShader2* system = sShader2::getInstance();
    if (!stream || !system) {
        mLoadError = "no shader system";
        return false;
    }
    std::vector<uint8_t> image;
    if (!readStreamRest(*stream, image)) {
        mLoadError = "short read";
        return false;
    }
    if (!resolve(image, *system, &mLoadError)) return false;
    mImage = std::move(image);
    return true;
}

const cDraw::Program* rShaderCache::buildProgram(sShader2& system, bool areaScope) const {
    if (mImage.empty()) return nullptr;
    const uint8_t* record = getRecord();
    uint32_t words[10];
    std::memcpy(words, record, sizeof(words));
    // Words 5 to 8 are the layouts at record bytes 20 to 35, already resolved by load; words 0 and
    // 1 are the program's key and check.
    const uint32_t layouts[4] = {words[5], words[6], words[7], words[8]};
    return system.buildProgram(words[0], words[1], codeBlock(mImage, kCacheVertexCode),
                               codeBlock(mImage, kCachePixelCode), layouts,
                               readWord(mImage, kCacheIdsOffset + 16), areaScope);
}
