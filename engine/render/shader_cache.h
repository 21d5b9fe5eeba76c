// rShaderCache: one shader cache file ("sch"): a program's request record (shader_keys.h) with
// its vertex and pixel code, layouts and a 20-byte source digest. The shader system builds a
// program from it when dynamic loading is on.
//
// Loading checks the header, that every table offset and the record with its overrides lie in
// the file, resolves the record's ids against the loaded shader file (each must exist; an
// override of a constant buffer must point at data inside the file), has the shader system
// accept the record and compares the digest. Anything else refuses the cache and frees its
// memory. Needs the shader system.
//
// Threads: loaded on the loader thread; read by the shader system under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/resource.h"
#include "engine/render/draw_context.h"

class sShader2;

class rShaderCache : public cResource {
    JX_DECLARE_CLASS(rShaderCache)
public:
    rShaderCache();
    ~rShaderCache() override;

    const char* getExtension() override { return "sch"; }
    bool load(JxStream* stream) override;
    void unload() override;

    // The request record and its size (null while not loaded).
    const uint8_t* getRecord() const;
    size_t getRecordSize() const;
    // The program of this cache, built (and kept) by the shader system.
    const cDraw::Program* buildProgram(sShader2& system, bool areaScope) const;
    const std::string& getLoadError() const { return mLoadError; }

    // The checks and resolution of load over an image, in place; false with the reason.
    static bool resolve(std::vector<uint8_t>& image, const sShader2& system, std::string* error);

private:
    std::vector<uint8_t> mImage;
    std::string mLoadError;
};
