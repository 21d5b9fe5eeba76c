// sShader2: the renderer's shader system.
//
// It loads the shader object file (rShader2) once and turns its entries into an object table:
// per entry an id word (20-bit name hash, for functions their child counts), an object slot
// {object word, value word} and the run-time object (default constant data, state objects,
// input layouts). Object ids are (name hash << 12) | entry index (shader_keys.h); findShader
// resolves an id whose index part is stale by its hash.
//
// Programs (the device shaders and declaration of one technique pass with one selection of
// bound functions, options, vertex layouts and output encodings) are looked up by their
// program key in the shader packages (root, area, four further slots, in that order: the first
// further slot holds the light package, whose programs one package's record count cannot take
// in beside the root's) and, with dynamic loading on, built from shader cache resources. A
// missing package leaves its programs missing: getProgram answers null and the draw is dropped.
//
// Object words of the default slots: 0 for options; kSlotObjectTag | entry index for entries
// with an object. getSlotObject answers the render states (blend, depth-stencil, rasterizer)
// behind such words, getConstantDefaults a constant buffer's default data and getEntryObject
// any entry's object. Frame-memory references that the draw context puts in slots never have
// bit 31 set, so playback never takes a tagged word for one.
//
// Limits: 4096 entries, 8192 cached device objects, 8192 built programs, 1024 conflict hashes,
// 256 key words, 16 declaration elements. What does not fit is refused (no object, no
// program) with one log line per kind.
//
// Threads: the object table is built at construction and read by every recording thread. The
// package look-ups are read-only; the scan of built programs, the dynamic-loading path, program
// building and the object cache run under the system lock (always taken). Area switches (update)
// run on the game thread outside drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/framework/system.h"
#include "engine/render/draw_context.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_program.h"
#include "os/gpu/gpu_device.h"

class cArea;
class rShader2;
class rShaderPackage;
class ShaderFileView;

namespace nDraw {
class Resource;
}

namespace nDraw {
class MaterialNull;
}

class sShader2 : public cSystem, public cDraw::ShaderSource {
    JX_DECLARE_CLASS(sShader2)
public:
    static constexpr uint32_t kMaxEntries = shader_keys::kMaxEntries;
    static constexpr uint32_t kMaxCachedObjects = 8192;
    static constexpr uint32_t kMaxPrograms = 8192;

    // The default material (models draw primitives without a material of their own with it).
    nDraw::MaterialNull* getNullMaterial() const { return mpNullMaterial; }
    static constexpr uint32_t kMaxConflicts = 1024;
    static constexpr uint32_t kPackageSlots = 6;
    static constexpr uint32_t kMaxDeclarationElements = 16;
    static constexpr uint32_t kSlotObjectTag = 0x80000000u;
    static constexpr uint32_t kAreaScope = 0x80000000u;
    static constexpr uint32_t kAreaNameSize = 260;

    // Object cache kinds.
    enum CacheKind : uint32_t { kCacheVertexShader = 1, kCachePixelShader = 2, kCacheDeclaration = 4 };
    static constexpr uint32_t kProgramKind = 5;

    // Code block of a cache or package: id (below 1024: none), code hash and the bytecode (the
    // bytes may run past the blob's end).
    struct CodeBlock {
        uint32_t id = 0;
        uint32_t hash = 0;
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        bool present() const { return id >= shader_keys::kMinShaderId && bytes; }
    };

    // The game's form: the application shader file, the root package and the light package (in
    // the first further slot). A shader file that cannot be loaded ends the program ("Shader
    // compile failed. %s"); a package archive that is not there leaves its slot empty.
    sShader2(const char* path, bool loadRootPackage);
    // The creator's form: the default shader file, root package on.
    sShader2();
    // Over a loaded shader file (its reference taken over), without packages (tests, tools).
    explicit sShader2(rShader2* file);
    // Releases packages, objects, programs and the shader file.
    ~sShader2() override;

    static sShader2* getInstance() { return spInstance; }

    // --- virtual operations ---------------------------------------------------------------------
    virtual int32_t getPlatformLevel();
    // -1: the current level.
    virtual const char* getPlatformName(int32_t level = -1);
    virtual const char* getSuffix() { return "rf"; }

    // Rebuilds the id table when asked and follows the top area's shader archive.
    void update() override;
    void registerProperties(JxPropertyList* list) override;

    // --- cDraw::ShaderSource ----------------------------------------------------------------------
    uint32_t getEntryCount() const override { return mEntryCount; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mSlots.data(); }
    const cDraw::Program* getProgram(uint32_t techniqueId, uint32_t pass,
                                     const cDraw::ObjectSlot* selection,
                                     const uint32_t layoutIds[4], uint32_t outputEncodings,
                                     uint32_t fallbackId) override;
    const uint32_t* getConstantDefaults(uint32_t entry, uint32_t* words) const override;
    const void* getSlotObject(uint32_t objectWord) const override;
    // Fields naming an entry of another kind than their state's are left out.
    uint32_t getPassStateWord(uint32_t techniqueId, uint32_t pass) const override;
    uint32_t getObjectId(uint32_t entry) const override { return makeId(entry); }
    // The sampler state of a sampler entry, else null.
    const void* getDefaultObject(uint32_t entry) const override;

    // --- ids ------------------------------------------------------------------------------------
    // (name hash << 12) | current index of the entry with the id's name hash, or 0.
    uint32_t findShader(uint32_t id) const;
    uint32_t makeId(uint32_t index) const;
    // The id of the first entry (from 1) with this name, or 0.
    uint32_t findByName(const char* name) const;
    // Location word of a constant-buffer member (shader_program.h), or 0.
    uint32_t findConstant(const char* name) const;
    uint32_t getIdWord(uint32_t index) const { return index < mEntryCount ? mIdWords[index] : 0; }
    // The entry's run-time object (state object, input layout, default data, or the entry).
    const void* getEntryObject(uint32_t index) const;
    const ShaderFileView* getFileView() const { return mpView; }
    uint32_t getFileStamp() const { return mFileStamp; }
    uint32_t getOutputEncoder(uint32_t n) const {
        return n < shader_keys::kOutputEncoderCount ? mOutputEncoders[n] : 0;
    }
    void requestRebuild() { mRebuildIdTable = true; }

    // --- program keys ---------------------------------------------------------------------------
    // Key hash of a technique pass under a selection (null: the default slots); the check into
    // `check` when given. 0 with *valid false when the pass does not exist or the key is invalid.
    uint32_t computeProgramKey(uint32_t techniqueIndex, uint32_t pass,
                               const cDraw::ObjectSlot* selection, const uint32_t layouts[4],
                               uint32_t encodings, uint32_t* check, bool* valid = nullptr) const;

    // --- packages -------------------------------------------------------------------------------
    // "sa\<platform>\<name>" (null: "root") loaded, then its package "sc\<platform>\<name>";
    // null when the archive file does not exist. An archive that is there but gives no package
    // (damaged, or without it) stops the program with "Shader package failed.": its programs
    // would be missing and their draws show nothing.
    rShaderPackage* loadPackage(const char* name);
    // Puts a package (one reference taken over) into a slot, releasing the one there, and
    // rebuilds the conflict list.
    void setPackage(uint32_t slot, rShaderPackage* package);
    rShaderPackage* getPackage(uint32_t slot) const {
        return slot < kPackageSlots ? mpPackages[slot] : nullptr;
    }
    void setAreaPackage(cArea* area);
    const char* getAreaPackageName() const { return mAreaPackageName; }
    void buildConflictList();
    uint32_t getConflictCount() const { return uint32_t(mConflicts.size()); }
    // True for a hash on the conflict list, and for every hash once the list overflowed.
    bool isConflict(uint32_t hash) const;
    uint32_t getDuplicatedShaderCount() const { return mDuplicatedShader; }

    // --- dynamic loading --------------------------------------------------------------------------
    // A change finishes the render system's frames first: the built programs are dropped.
    void setDynamicShaderLoading(bool value);
    bool getDynamicShaderLoading() const { return mDynamicShaderLoading; }

    // --- cache requests -------------------------------------------------------------------------
    // A request record (shader_keys.h) for a technique pass under a selection; empty when the
    // pass does not exist.
    std::vector<uint8_t> buildRequest(uint32_t techniqueId, uint32_t pass,
                                      const cDraw::ObjectSlot* selection,
                                      const uint32_t layouts[4], uint32_t encodings) const;
    // Bit 0 set when the request's key, recomputed with its overrides applied, equals its
    // stored key. `size` bounds the record.
    uint32_t checkRequest(const uint8_t* request, size_t size) const;
    // "[SHADERKEY]:..." text of a request.
    void formatShaderKey(std::string& out, const char* name, const uint8_t* request,
                         size_t size) const;
    // The 160-bit source digest of a request's program at a platform level. False for a
    // malformed request.
    bool digestProgramSource(const uint8_t* request, size_t size, uint32_t out[5],
                             int32_t level) const;

    // --- program building and device objects ------------------------------------------------------
    // A program from a cache's data, appended to the program table; null when the table is
    // full or the shaders cannot be made.
    const cDraw::Program* buildProgram(uint32_t keyHash, uint32_t keyCheck,
                                       const CodeBlock& vertexCode, const CodeBlock& pixelCode,
                                       const uint32_t layoutIds[4], uint32_t fifthLayoutWord,
                                       bool areaScope);
    // Device shaders from a code block, not cached (null without code or device).
    std::shared_ptr<gpu::VertexShader> createVertexShader(const CodeBlock& code) const;
    std::shared_ptr<gpu::PixelShader> createPixelShader(const CodeBlock& code) const;
    // The same through the object cache (key = code hash, scope bit).
    gpu::VertexShader* getVertexShader(const CodeBlock& code, bool areaScope);
    gpu::PixelShader* getPixelShader(const CodeBlock& code, bool areaScope);
    // A declaration from up to four layouts (stream i = layout i); null beyond 16 elements,
    // for a layout id without a layout object, or without a device.
    std::shared_ptr<gpu::VertexDeclaration> createVertexDeclaration(const uint32_t layoutIds[4]) const;
    gpu::VertexDeclaration* getVertexDeclaration(const uint32_t layoutIds[4], const CodeBlock& code,
                                                 uint32_t fifthLayoutWord, bool areaScope);
    // Elements of such a declaration (without the end marker); false beyond 16.
    bool buildDeclarationElements(const uint32_t layoutIds[4],
                                  std::vector<gpu::VertexElement>& out) const;
    uint32_t getCacheNum() const { return uint32_t(mCache.size()); }
    uint32_t getShaderNum() const { return uint32_t(mPrograms.size()); }

    // Helpers the render system uses.
    static uint32_t swapRedBlue(uint32_t colour);
    static bool equal4(const uint32_t* a, const uint32_t* b);

    // Published flags (no effect in this system).
    bool mTraceHLSLCode = false;
    bool mTracePreHLSLCode = false;
    bool mTracePreAssemblyCode = false;
    bool mUseReferenceShader = true;
    bool mSRGBMode = false;

private:
    struct CacheRecord {
        std::shared_ptr<gpu::VertexShader> vertex;
        std::shared_ptr<gpu::PixelShader> pixel;
        std::shared_ptr<gpu::VertexDeclaration> declaration;
        uint32_t kind;  // CacheKind | kAreaScope
        uint32_t key;
    };
    struct ProgramRecord {
        std::unique_ptr<BuiltProgram> program;
        uint32_t kind;  // kProgramKind | kAreaScope
        uint32_t hash;
        uint32_t check;
    };
    class SelectionGraph;

    void begin();
    void adopt(rShader2* file);
    void setShaderObjects();
    void buildIdTable();
    void releaseObjects();
    void releaseAreaScope();
    const cDraw::Program* findInPackages(uint32_t hash, const uint32_t* check) const;
    const cDraw::Program* loadFromCache(uint32_t technique, uint32_t pass,
                                        const cDraw::ObjectSlot* selection,
                                        const uint32_t layouts[4], uint32_t encodings,
                                        uint32_t fallback);
    // The technique entry of an id (resolved when stale), or 0.
    uint32_t resolveTechnique(uint32_t id) const;
    void warnOnce(uint32_t bit, const char* what);

    static sShader2* spInstance;

    rShader2* mpShader = nullptr;
    nDraw::MaterialNull* mpNullMaterial = nullptr;  // the default material, made at construction
    const ShaderFileView* mpView = nullptr;
    uint32_t mEntryCount = 0;
    std::vector<uint32_t> mIdWords;
    std::vector<uint16_t> mSortedIndex;
    bool mRebuildIdTable = false;
    bool mDynamicShaderLoading = false;
    std::vector<cDraw::ObjectSlot> mSlots;
    std::vector<const void*> mObjects;           // per entry
    std::vector<nDraw::Resource*> mOwnedObjects;  // state objects and layouts we made
    std::vector<CacheRecord> mCache;
    std::vector<ProgramRecord> mPrograms;
    uint32_t mCacheNum = 0;
    uint32_t mShaderNum = 0;
    uint32_t mFileStamp = 0;
    uint32_t mOutputEncoders[shader_keys::kOutputEncoderCount] = {};
    rShaderPackage* mpPackages[kPackageSlots] = {};
    char mAreaPackageName[kAreaNameSize] = {};
    std::vector<uint32_t> mConflicts;
    bool mConflictOverflow = false;  // more conflicts than the list holds
    uint32_t mConflictSIDNum = 0;
    uint32_t mDuplicatedShader = 0;
    uint32_t mWarned = 0;
};

// Name look-ups through a shader system.
class ShaderSystemLookup final : public ShaderNameLookup {
public:
    explicit ShaderSystemLookup(const sShader2& system) : mSystem(system) {}
    uint32_t findIndexByName(std::string_view name) const override {
        return shader_keys::idIndex(mSystem.findByName(std::string(name).c_str()));
    }
    uint32_t findConstant(std::string_view name) const override {
        return mSystem.findConstant(std::string(name).c_str());
    }

private:
    const sShader2& mSystem;
};
