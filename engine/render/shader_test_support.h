// Test helpers of the shader system: writers for shader object files, shader packages and shader
// caches, and a fixture with a headless device, a render system and a shader system over a file
// the test builds.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/render/render_test_support.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_keys.h"
#include "engine/render/shader_package.h"
#include "engine/render/shader_system.h"
#include "engine/render/input_layout.h"
#include "os/gpu/gpu_builtin_programs.h"

namespace shader_test {

using namespace shader_keys;

// Writes in the byte order of the host and grows the buffer as needed, filling any gap with zeros.
// Passing the current size as `at` appends.
inline void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    std::memcpy(&out[at], &v, 4);
}
inline void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    if (out.size() < at + 2) out.resize(at + 2, 0);
    std::memcpy(&out[at], &v, 2);
}
// Does not check the range: at least four bytes must exist from `at` on.
inline uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v;
    std::memcpy(&v, &in[at], 4);
    return v;
}

// A constant-buffer member or parameter.
struct Member {
    std::string name;
    uint32_t position = 0;   // words
    // Stored from bit 22 of a 32-bit word, so the largest size that fits is 1023 words.
    uint32_t sizeWords = 4;
    uint32_t elements = 1;
    uint32_t rows = 1, columns = 4;  // shape bits of the type word
    // When set, `position` is ignored and `packedIndex` is written in its place.
    bool packed = false;
    uint32_t packedIndex = 0;
};

// Writes "mfx" images. Entries are numbered from 1 in the order they are added.
class MfxBuilder {
public:
    // The same default as in PackageBuilder, so a file and a package built without further
    // settings carry equal stamps.
    uint32_t stamp = 0x00C0FFEE;
    uint16_t flagsWord = kShaderFileFlags;

    // Only records what to write; the bytes are made when build() runs the stored writer. Member
    // records and default values go into the file ahead of the entry, which then holds their
    // offsets, with 0 for an empty list.
    uint32_t addConstantBuffer(const std::string& name, uint32_t words,
                               std::vector<Member> members, std::vector<uint32_t> defaults = {}) {
        // The writer keeps a pointer to this builder in order to add strings, so the builder must
        // stay where it is until build() has run; the writers of a copy would still add to the
        // original's pool.
        return add(name, kKindConstantBuffer, [=, this](std::vector<uint8_t>& f, std::vector<uint8_t>& e) {
            const uint32_t records = writeParams(f, members);
            uint32_t data = 0;
            if (!defaults.empty()) {
                data = align(f);
                for (uint32_t w : defaults) put32(f, f.size(), w);
            }
            e.resize(40, 0);
            put16(e, 24, uint16_t(words));
            put16(e, 26, uint16_t(members.size()));
            put32(e, 32, records);
            put32(e, 36, data);
        });
    }
    // The 24 bytes are the common head of an entry; an option has no data beyond it.
    uint32_t addOption(const std::string& name) {
        return add(name, kKindOption, [](std::vector<uint8_t>&, std::vector<uint8_t>& e) { e.resize(24, 0); });
    }
    // `children` in file order (functions and options mixed), `deps` the dependency list.
    uint32_t addFunction(const std::string& name, std::vector<uint16_t> children = {},
                         std::vector<uint16_t> deps = {}, uint32_t contentHash = 0) {
        return add(name, kKindFunction, [=](std::vector<uint8_t>& f, std::vector<uint8_t>& e) {
            const uint32_t childList = writeList(f, children);
            const uint32_t depList = writeList(f, deps);
            e.resize(56 + kParameterRecordSize, 0);
            put32(e, 16, contentHash);
            // Two counts share one word: dependencies in the low 10 bits, children above them.
            // VSMain with two children and no dependencies gives 2 << 10 = 2048. More than 1023
            // dependencies would run into the child count.
            put32(e, 28, uint32_t(deps.size()) | uint32_t(children.size()) << 10);
            put32(e, 48, depList);
            put32(e, 52, childList);
        });
    }
    uint32_t addState(const std::string& name, uint32_t kind, std::vector<uint8_t> desc) {
        return add(name, kind, [=](std::vector<uint8_t>&, std::vector<uint8_t>& e) {
            e.resize(24, 0);
            // The descriptor follows the 24-byte head unchanged: BlendAdd's 16 bytes make a
            // 40-byte entry whose mode byte is at offset 24.
            e.insert(e.end(), desc.begin(), desc.end());
        });
    }
    // Passes: six stage ids each (vertex, pixel, geometry, hull, domain, compute).
    uint32_t addTechnique(const std::string& name, std::vector<std::array<uint32_t, 6>> passes,
                          uint16_t flags = 0) {
        return add(name, kKindTechnique, [=, this](std::vector<uint8_t>&, std::vector<uint8_t>& e) {
            e.resize(28 + kPassRecordSize * passes.size(), 0);
            put16(e, 24, uint16_t(passes.size()));
            put16(e, 26, flags);
            for (size_t p = 0; p < passes.size(); ++p) {
                // Pass p starts at 28 + 40 * p, with its six ids first and its name 32 bytes in.
                // For the second pass the ids start at 68 and the name offset is at 100. The
                // literal 40 has to agree with kPassRecordSize, which sized the entry.
                for (uint32_t s = 0; s < 6; ++s) put32(e, 28 + 40 * p + 4 * s, passes[p][s]);
                put32(e, 28 + 40 * p + 32, str("pass" + std::to_string(p)));
            }
        });
    }
    // Elements: {semantic, element word}.
    uint32_t addLayout(const std::string& name, std::vector<std::pair<std::string, uint32_t>> elements) {
        // Element records of 8 bytes start at offset 32: the pool offset of the semantic, then the
        // element word.
        return add(name, kKindInputLayout, [=, this](std::vector<uint8_t>&, std::vector<uint8_t>& e) {
            e.resize(32 + 8 * elements.size(), 0);
            put16(e, 24, uint16_t(elements.size()));
            for (size_t i = 0; i < elements.size(); ++i) {
                put32(e, 32 + 8 * i, str(elements[i].first));
                put32(e, 32 + 8 * i + 4, elements[i].second);
            }
        });
    }
    // An entry of any other kind with nothing of its own.
    uint32_t addPlain(const std::string& name, uint32_t kind) {
        return add(name, kind, [](std::vector<uint8_t>&, std::vector<uint8_t>& e) { e.resize(32, 0); });
    }
    // Takes effect in build(), after the entry's writer, so it overrides the hash given to
    // addFunction(). The same builder can therefore produce a second file that differs only in
    // this hash.
    void setContentHash(uint32_t index, uint32_t hash) { mHashes[index] = hash; }

    // `index` counts from 1, as the add functions return it; 0 would wrap round to a position
    // outside the list.
    uint32_t id(uint32_t index) const { return makeNameId(mNames[index - 1], index); }
    const std::string& name(uint32_t index) const { return mNames[index - 1]; }
    // Includes the reserved entry 0, so the fixture's 17 entries give 18 and loops run from 1 to
    // count() - 1.
    uint32_t count() const { return uint32_t(mNames.size()) + 1; }

    std::vector<uint8_t> build() const {
        std::vector<uint8_t> f;
        const uint32_t n = count();
        put32(f, 0, kShaderFileMagic);
        put16(f, 4, kShaderFileVersion);
        put16(f, 6, flagsWord);
        put32(f, 8, stamp);
        put32(f, 12, n);
        // Reserves the offset table before any entry is written, since its size is fixed by the
        // entry count: 18 slots end at byte 92. Slot 0 stays 0.
        f.resize(20 + 4 * n, 0);
        for (uint32_t i = 1; i < n; ++i) {
            std::vector<uint8_t> e;
            // The writer may append lists to the file as it fills the entry, so the entry's own
            // position is taken only afterwards.
            mWriters[i - 1](f, e);
            put32(e, 0, mStringOffsets.at(mNames[i - 1]));
            // The kind goes into the low 6 bits, and whatever the writer put above them is kept.
            put32(e, 8, (get32(e, 8) & ~0x3Fu) | mKinds[i - 1]);
            if (auto it = mHashes.find(i); it != mHashes.end()) put32(e, 16, it->second);
            const uint32_t at = align(f);
            f.insert(f.end(), e.begin(), e.end());
            put32(f, 20 + 4 * i, at);
        }
        // The pool has to come last: writers add member, pass and semantic names while they run,
        // and a pool copied earlier would lack them. String offsets count from the start of the
        // pool, so its place in the file does not affect them.
        const uint32_t pool = align(f);
        put32(f, 16, pool);
        f.insert(f.end(), mPool.begin(), mPool.end());
        return f;
    }

private:
    using Writer = std::function<void(std::vector<uint8_t>& file, std::vector<uint8_t>& entry)>;

    uint32_t add(const std::string& name, uint32_t kind, Writer writer) {
        // Registers the name now, because build() looks it up with at(), which throws for an
        // unknown string.
        str(name);
        mNames.push_back(name);
        mKinds.push_back(kind);
        mWriters.push_back(std::move(writer));
        return uint32_t(mNames.size());
    }
    // Stores each distinct string once and returns its offset. In the fixture "CBScreen" lands at
    // 1, after the empty string, and the next name at 10, past eight characters and a terminator.
    uint32_t str(const std::string& s) {
        auto it = mStringOffsets.find(s);
        if (it != mStringOffsets.end()) return it->second;
        const uint32_t at = uint32_t(mPool.size());
        mPool.insert(mPool.end(), s.begin(), s.end());
        mPool.push_back(0);
        mStringOffsets[s] = at;
        return at;
    }
    // Pads the buffer itself and returns its new end, the offset where the next item will start: a
    // size of 93 becomes 96.
    static uint32_t align(std::vector<uint8_t>& f) {
        while (f.size() % 4) f.push_back(0);
        return uint32_t(f.size());
    }
    static uint32_t writeList(std::vector<uint8_t>& f, const std::vector<uint16_t>& list) {
        // Offset 0 stands for "no list"; it cannot be a real one, as the file header is there.
        if (list.empty()) return 0;
        const uint32_t at = align(f);
        for (uint16_t v : list) put16(f, f.size(), v);
        return at;
    }
    uint32_t writeParams(std::vector<uint8_t>& f, const std::vector<Member>& members) {
        if (members.empty()) return 0;
        const uint32_t at = align(f);
        for (const Member& m : members) {
            const size_t r = f.size();
            f.resize(r + kParameterRecordSize, 0);
            put32(f, r, str(m.name));
            // For gFactor, four words in size and not packed, this gives 4 << 22 | 1 << 19 =
            // 0x01080000.
            put32(f, r + 4, (m.packed ? 1u << 15 : 0) | 1u << 19 | m.sizeWords << 22);
            // A plain four-column row such as gScreen gives 0x00100143; the 4 by 4 gWorld gives
            // 0x00100443.
            put32(f, r + 8, 3u | m.columns << 4 | m.rows << 8 | m.elements << 20);
            // A packed index is shifted two bits further than a position, so it counts in steps of
            // four words: index 5 gives 5 << 10, the same as position 20 << 8.
            put32(f, r + 16, m.packed ? (m.packedIndex << 10) : (m.position << 8));
        }
        return at;
    }

    // The string pool starts with an empty string, so offset 0 stays "none".
    std::vector<uint8_t> mPool{0};
    std::map<std::string, uint32_t> mStringOffsets{{"", 0}};
    std::vector<std::string> mNames;
    std::vector<uint32_t> mKinds;
    std::vector<Writer> mWriters;
    std::map<uint32_t, uint32_t> mHashes;
};

// A loaded rShader2 over an image (null when it does not parse).
inline rShader2* loadShaderFile(const std::vector<uint8_t>& image) {
    auto* file = new rShader2();
    // The stream takes a pointer to writable data, so it reads from a copy and the caller's image
    // stays const.
    std::vector<uint8_t> copy = image;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    if (!file->load(&stream)) {
        // A failed load drops the only reference here; after a success that reference belongs to
        // the caller.
        file->release();
        return nullptr;
    }
    return file;
}

// A blob of a built-in program with extra constants.
inline std::vector<uint8_t> blob(std::string_view program, std::vector<gpu::ConstantDesc> extra = {}) {
    auto writer = gpu::builtinShaderWriter(program);
    // EXPECT is used with an explicit return because ASSERT works only in functions that return
    // void. An unknown program name fails the test and yields an empty blob.
    EXPECT_TRUE(writer.has_value()) << program;
    if (!writer) return {};
    for (auto& c : extra) writer->addConstant(std::move(c));
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(writer->build(out, &error)) << error;
    return out;
}

// One program of a package: its keys, shaders (by entry index), layout entry and record words.
struct PackageProgram {
    // The low 12 bits also choose the bucket in which build() links the program.
    uint32_t hash = 0;
    uint32_t check = 0;
    // Marks only the node that points to the record; the record itself is written as usual.
    bool hidden = false;
    // The three entry fields are positions in the package's shader and layout lists, counted from
    // 0, not shader ids.
    uint32_t vertexEntry = 0;
    uint32_t pixelEntry = 0;
    uint32_t layoutEntry = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> bindings;  // vertex then pixel
    uint32_t vertexCountWord = 0;
    uint32_t pixelCountWord = 0;
    // Shader file indices of the constant buffers; `bindings` refers to them by their place in
    // this list.
    std::vector<uint32_t> used;
    // Extra nodes for the same record (hash, check).
    std::vector<std::pair<uint32_t, uint32_t>> aliases;
};

// Writes "spkg" images.
class PackageBuilder {
public:
    uint32_t stamp = 0x00C0FFEE;
    // {id, code hash, bytecode}
    struct Shader {
        uint32_t id;
        uint32_t hash;
        std::vector<uint8_t> code;
    };
    std::vector<Shader> vertexShaders;
    std::vector<Shader> pixelShaders;
    std::vector<std::array<uint32_t, 4>> layouts;
    std::vector<PackageProgram> programs;
    // Node order inside a bucket: as the programs come.

    std::vector<uint8_t> build() const {
        // The table starts with its fixed part (offsets, buckets, records), and the variable lists
        // are appended behind it. Offsets into the table count from its own start, so the file
        // header in front does not change them.
        std::vector<uint8_t> table(kPackageRecordOffset + kPackageRecordSize * programs.size(), 0);
        auto append = [&](const std::vector<uint32_t>& words) {
            const uint32_t at = uint32_t(table.size());
            for (uint32_t w : words) put32(table, table.size(), w);
            return at;
        };
        std::vector<uint32_t> a, b;
        std::vector<uint32_t> aIndex, bIndex;
        for (const PackageProgram& p : programs) {
            // All programs share one bindings list and one used list, and each record keeps the
            // word index where its part begins. If only the first of four programs has a binding,
            // the indices are 0, 1, 1, 1.
            aIndex.push_back(uint32_t(a.size()));
            a.insert(a.end(), p.bindings.begin(), p.bindings.end());
            bIndex.push_back(uint32_t(b.size()));
            b.insert(b.end(), p.used.begin(), p.used.end());
        }
        // One extra word keeps both lists from being empty, so their offsets point at real data
        // even when no program has bindings.
        a.push_back(0);
        b.push_back(0);
        const uint32_t offA = append(a);
        const uint32_t offB = append(b);
        std::vector<uint8_t> body;
        auto entries = [&](const std::vector<Shader>& shaders) {
            std::vector<uint32_t> words;
            for (const Shader& s : shaders) {
                words.push_back(s.id);
                words.push_back(s.hash);
                // The code offset counts from the start of the body, which both shader lists
                // share. A first blob of 101 bytes is padded to 104, where the next one starts.
                words.push_back(uint32_t(body.size()));
                body.insert(body.end(), s.code.begin(), s.code.end());
                while (body.size() % 4) body.push_back(0);
            }
            return words.empty() ? 0u : append(words);
        };
        const uint32_t offVS = entries(vertexShaders);
        const uint32_t offPS = entries(pixelShaders);
        std::vector<uint32_t> layoutWords;
        for (const auto& l : layouts) {
            layoutWords.insert(layoutWords.end(), l.begin(), l.end());
            // A layout record is six words: the four given ids and two zeros.
            layoutWords.push_back(0);
            layoutWords.push_back(0);
        }
        const uint32_t offLayouts = layoutWords.empty() ? 0 : append(layoutWords);
        // Nodes: node 0 unused.
        std::vector<uint32_t> nodes(4, 0);
        std::vector<uint32_t> last(kPackageBuckets, 0);
        // Appends a node at the end of its bucket's chain, which keeps programs in the order they
        // were added. Hashes 0x10000 and 0x11000 both fall in bucket 0: the first becomes its
        // head, and the second is stored as the first one's next node.
        auto link = [&](uint32_t id, uint32_t check, uint32_t record) {
            const uint32_t node = uint32_t(nodes.size() / 4);
            nodes.insert(nodes.end(), {id, check, 0, record});
            const uint32_t bucket = id & 0xFFF;
            if (last[bucket] == 0)
                put32(table, kPackageBucketOffset + 4 * bucket, node);
            else
                nodes[4 * last[bucket] + 2] = node;
            last[bucket] = node;
        };
        for (uint32_t r = 0; r < programs.size(); ++r) {
            const PackageProgram& p = programs[r];
            link(p.hash, p.check, r | (p.hidden ? kPackageHiddenRecord : 0));
            for (const auto& [hash, check] : p.aliases) link(hash, check, r);
        }
        // Has to wait until all links are made: append() copies the words, and a later link would
        // change only the local list.
        const uint32_t offNodes = append(nodes);
        const uint32_t offsets[7] = {offA, offB, offLayouts, offVS, offPS, 0, offNodes};
        for (uint32_t i = 0; i < 7; ++i) put32(table, 4 * i, offsets[i]);
        for (uint32_t r = 0; r < programs.size(); ++r) {
            const PackageProgram& p = programs[r];
            // The word order is the record's layout in the package. The sizes of `bindings` are
            // not written; the two count words must be set by the test to suit them.
            const uint32_t words[9] = {p.flags, aIndex[r], p.vertexCountWord, p.pixelCountWord,
                                       p.vertexEntry, p.pixelEntry, p.layoutEntry, bIndex[r],
                                       uint32_t(p.used.size())};
            for (uint32_t w = 0; w < 9; ++w)
                put32(table, kPackageRecordOffset + kPackageRecordSize * r + 4 * w, words[w]);
        }
        std::vector<uint8_t> file(kPackageHeaderSize, 0);
        put32(file, 0, kPackageMagic);
        put32(file, 4, stamp);
        put16(file, 8, kPackageHeaderSize);
        // The counts are 16 bits wide, so a package can describe at most 65535 programs.
        put16(file, 10, uint16_t(programs.size()));
        put16(file, 12, uint16_t(vertexShaders.size()));
        put16(file, 14, uint16_t(pixelShaders.size()));
        put16(file, 18, uint16_t(layouts.size()));
        put32(file, 28, uint32_t(body.size()));
        // The body offset counts from the start of the file, so it is right only while the table
        // directly follows the header and the body the table, as appended below.
        put32(file, 32, uint32_t(kPackageHeaderSize + table.size()));
        file.insert(file.end(), table.begin(), table.end());
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }
};

// Loads a package image through the live shader system; null (with the reason) on failure.
inline rShaderPackage* loadPackage(const std::vector<uint8_t>& image, std::string* error = nullptr) {
    auto* package = new rShaderPackage();
    std::vector<uint8_t> copy = image;
    JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
    if (!package->load(&stream)) {
        // The error text is copied before release(), which may destroy the package that holds it.
        if (error) *error = package->getLoadError();
        package->release();
        return nullptr;
    }
    return package;
}

// A render system over a headless device and a shader system over a small file:
//   1 CBScreen (8 words: gScreen 0-3, gFactor 4-7)   2 CBObject (gWorld 0-15, gCount 16)
//   3 $CBPack (packed members 2 and 5)               4 OptFog (option)
//   5 FLight, 6 FLightAlt (functions)                 7 VSMain (calls FLight, reads OptFog)
//   8 PSMain                                         9 foutputencodesrgb (encoder 5)
//  10 BlendAdd  11 SampLinear  12 Tex0 (texture)     13 LayoutPos (3 floats)  14 LayoutUV (2)
//  15 TechMain (2 passes)  16 TechArea (area flag)   17 TechFallback
class ShaderFixture : public render_test::RenderFixture {
protected:
    // The values must follow the order of the add calls in buildFile(), since the builder numbers
    // entries as they come. An entry added in the middle shifts all later ones in both places.
    enum : uint32_t {
        kCBScreen = 1, kCBObject, kCBPack, kOptFog, kFLight, kFLightAlt, kVSMain, kPSMain,
        kEncoder, kBlendAdd, kSampLinear, kTex0, kLayoutPos, kLayoutUV, kTechMain, kTechArea,
        kTechFallback
    };

    void SetUp() override {
        // The base class sets up the device and render system first, as the shader system creates
        // its state objects on them.
        RenderFixture::SetUp();
        buildFile(mFile);
        mShaders = std::make_unique<sShader2>(loadShaderFile(mFile.build()));
    }
    void TearDown() override {
        // The shader system and its objects must go before the base class takes down the device
        // they were made on.
        mShaders.reset();
        RenderFixture::TearDown();
    }

    static void buildFile(MfxBuilder& b) {
        b.addConstantBuffer("CBScreen", 8, {{"gScreen", 0, 4}, {"gFactor", 4, 4}},
                            {1, 2, 3, 4, 5, 6, 7, 8});
        // gWorld fills words 0 to 15 and gCount takes word 16; the buffer is declared with 20
        // words, a whole number of four-word registers.
        b.addConstantBuffer("CBObject", 20, {{"gWorld", 0, 16, 1, 4, 4}, {"gCount", 16, 1, 1, 1, 1}});
        Member p2{"q2", 0, 4};
        p2.packed = true;
        p2.packedIndex = 2;
        // The last number is the element count: q5 has three elements, which a constant look-up
        // reports in its low bits.
        Member p5{"q5", 0, 4, 3};
        p5.packed = true;
        p5.packedIndex = 5;
        b.addConstantBuffer("$CBPack", 32, {p2, p5});
        b.addOption("OptFog");
        b.addFunction("FLight");
        b.addFunction("FLightAlt");
        // These two children make VSMain's programs depend on the fog value and on the function
        // bound to FLight; PSMain depends on neither.
        b.addFunction("VSMain", {kOptFog, kFLight});
        b.addFunction("PSMain");
        b.addFunction("foutputencodesrgb");
        std::vector<uint8_t> blend(16, 0);
        blend[0] = 3;  // enabled
        b.addState("BlendAdd", kKindBlendState, blend);
        b.addState("SampLinear", kKindSamplerState, std::vector<uint8_t>(32, 0));
        b.addPlain("Tex0", 11);
        b.addLayout("LayoutPos", {{"POSITION", nDraw::makeVertexElementWord(1, 3, 0, 0)}});
        b.addLayout("LayoutUV", {{"TEXCOORD", nDraw::makeVertexElementWord(1, 2, 0, 0)}});
        // Passes store full ids, hash and index together, so these must use the same names and
        // numbers as the entries added above.
        const uint32_t vs = makeNameId("VSMain", kVSMain), ps = makeNameId("PSMain", kPSMain);
        // The second pass has no pixel shader, which gives it a key of its own. TechArea below
        // repeats the first pass exactly and so shares that key, while TechFallback has no vertex
        // shader and matches neither.
        b.addTechnique("TechMain", {{vs, ps, 0, 0, 0, 0}, {vs, 0, 0, 0, 0, 0}});
        b.addTechnique("TechArea", {{vs, ps, 0, 0, 0, 0}}, 1);
        b.addTechnique("TechFallback", {{0, ps, 0, 0, 0, 0}});
    }

    uint32_t id(uint32_t index) const { return mFile.id(index); }

    MfxBuilder mFile;
    std::unique_ptr<sShader2> mShaders;
};

}  // namespace shader_test
