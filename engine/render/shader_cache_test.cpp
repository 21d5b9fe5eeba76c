/*
 * Takes cache files from request record to finished program. The shader system builds a record,
 * the load fixture wraps it into a file image with code and digest, and the tests load that image,
 * build from it or break one field at a time. A second fixture uses a small shader file of its own
 * to check which overrides a request names. The last tests build programs while another thread
 * looks them up, and switch dynamic loading while a frame is being played.
 */
#include "engine/render/shader_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "engine/render/render_system_test_support.h"
#include "engine/render/shader_test_support.h"

namespace {

using namespace shader_test;

class ShaderCacheLoad : public ShaderFixture {
protected:
    void SetUp() override {
        ShaderFixture::SetUp();
        mSelection.assign(mShaders->getDefaultSlots(), mShaders->getDefaultSlots() + mFile.count());
        // Two entries are moved off their defaults, so a record for the main technique carries two
        // overrides, 2 * 8 = 16 bytes after its header. An option's value is a plain number, a
        // function slot's value is the id of the function bound to it.
        mSelection[kOptFog].value = 2;
        mSelection[kFLight].value = id(kFLightAlt);
    }

    // The tests pass the same 0x50 to computeProgramKey and getProgram when they mean the program
    // of this record.
    std::vector<uint8_t> request(const uint32_t layouts[4]) {
        return mShaders->buildRequest(id(kTechMain), 0, mSelection.data(), layouts, 0x50);
    }

    // A cache file around a request record, with the digest the shader system computes.
    std::vector<uint8_t> cacheFile(const std::vector<uint8_t>& record) {
        std::vector<uint8_t> f(kCacheRecordOffset, 0);
        put32(f, 0, kCacheMagic);
        put16(f, 4, kCacheVersion);
        put16(f, 6, kCacheHeaderSize);
        // Repeats the record's four layout ids, which start at its byte 20, in the file header.
        for (uint32_t i = 0; i < 4; ++i) put32(f, kCacheIdsOffset + 4 * i, get32(record, 20 + 4 * i));
        uint32_t digest[5];
        // The last argument has to match what getPlatformLevel gives the loader, so that both
        // digests are taken at the same level.
        EXPECT_TRUE(mShaders->digestProgramSource(record.data(), record.size(), digest, 2));
        std::memcpy(&f[kCacheDigestOffset], digest, 20);
        f.insert(f.end(), record.begin(), record.end());
        const std::vector<uint8_t> vs = blob(gpu::kTransformVS);
        const std::vector<uint8_t> ps = blob(gpu::kVertexColourPS);
        put32(f, kCacheTablesOffset + 0, 4096);
        put32(f, kCacheTablesOffset + 4, 0x77);
        // The current file size is the offset of the code appended next, so each descriptor has to
        // be written just before its insert. For a 64-byte record the vertex code starts at
        // kCacheRecordOffset + 64, and the pixel code follows it directly.
        put32(f, kCacheTablesOffset + 8, uint32_t(f.size()));
        f.insert(f.end(), vs.begin(), vs.end());
        put32(f, kCacheTablesOffset + 12, 4097);
        put32(f, kCacheTablesOffset + 16, 0x88);
        put32(f, kCacheTablesOffset + 20, uint32_t(f.size()));
        f.insert(f.end(), ps.begin(), ps.end());
        return f;
    }

    // On success the caller owns the cache and must release it. On failure it is released here,
    // after its load error has been copied out, and null is returned.
    rShaderCache* load(const std::vector<uint8_t>& image, std::string* error = nullptr) {
        auto* cache = new rShaderCache();
        std::vector<uint8_t> copy = image;
        JxMemoryStream stream(copy.data(), uint32_t(copy.size()), JxMemoryStream::kModeRead);
        if (cache->load(&stream)) return cache;
        if (error) *error = cache->getLoadError();
        EXPECT_EQ(cache->getRecord(), nullptr);  // nothing kept
        cache->release();
        return nullptr;
    }

    std::vector<cDraw::ObjectSlot> mSelection;
};

TEST_F(ShaderCacheLoad, RequestRecordsItsOverridesAndKey) {
    const uint32_t layouts[4] = {id(kLayoutPos), 0, 0, 0};
    const std::vector<uint8_t> r = request(layouts);
    // The header is 48 bytes, so the whole record is 64 and the overrides sit at bytes 48 and 56,
    // each an id followed by a value.
    ASSERT_EQ(r.size(), kRequestHeaderSize + 16);
    EXPECT_EQ(get32(r, 8), kRequestKind);
    EXPECT_EQ(get32(r, 12), kRequestBaseSize + 16);
    uint32_t check = 0;
    // computeProgramKey takes the technique's entry number, while buildRequest and getProgram take
    // its id; mixing them up would name another technique.
    EXPECT_EQ(get32(r, 0), mShaders->computeProgramKey(kTechMain, 0, mSelection.data(), layouts, 0x50, &check));
    EXPECT_EQ(get32(r, 4), check);
    // Pixel first (nothing), then vertex: its called slot, then its option.
    EXPECT_EQ(get32(r, 48), id(kFLight));
    EXPECT_EQ(get32(r, 52), id(kFLightAlt));
    EXPECT_EQ(get32(r, 56), id(kOptFog));
    EXPECT_EQ(get32(r, 60), 2u);
    EXPECT_EQ(mShaders->checkRequest(r.data(), r.size()) & 0xFF, 1u);
    std::vector<uint8_t> wrong = r;
    // Byte 60 is 48 + 8 + 4, the value of the second override. The stored key is left alone and so
    // no longer fits the contents.
    put32(wrong, 60, 3);  // another option value: another key
    EXPECT_EQ(mShaders->checkRequest(wrong.data(), wrong.size()), 0u);
    // 40 bytes is less than the 48-byte header, so not even the override count at byte 46 is
    // inside.
    EXPECT_EQ(mShaders->checkRequest(r.data(), 40), 0u);  // cut short

    std::string text;
    mShaders->formatShaderKey(text, "root", r.data(), r.size());
    char expected[256];
    // The ids are expected with their low 12 bits cleared, and the check word is printed before
    // the key.
    std::snprintf(expected, sizeof(expected),
                  "[SHADERKEY]:DX9\\root:%08x%08x-0009-0048-0002:TechMain-0:%08x-00000000-00000000-"
                  "00000000:00000050:%08x-%08x:%08x-00000002",
                  get32(r, 4), get32(r, 0), id(kLayoutPos) & ~0xFFFu, id(kFLight) & ~0xFFFu,
                  id(kFLightAlt) & ~0xFFFu, id(kOptFog) & ~0xFFFu);
    EXPECT_EQ(text, expected);
}

// A function that is a stage of the pass may also be a slot that another function calls, and
// a slot may be bound to a function that is itself a rebound slot. The request then names every
// rebound slot and every option its program reads, and its own key checks.
class ShaderRequestGraph : public render_test::RenderFixture {
protected:
    // Entry numbers in the shader file. They must follow the order of the add calls in SetUp,
    // where the first entry added gets number 1; a new entry in the middle has to be put in both
    // places.
    enum : uint32_t {
        kOptB = 1,
        kFAlt,
        kFShared,
        kFSlot,
        kVSCall,
        kVSSlot,
        kPSMain,
        kTechStage,
        kTechSlot
    };

    void SetUp() override {
        RenderFixture::SetUp();
        mFile.addOption("OptB");
        mFile.addFunction("FAlt");
        // The list names what a function uses: an option it reads here, or a function slot it
        // calls, as for VSCall below.
        mFile.addFunction("FShared", {kOptB});
        mFile.addFunction("FSlot");
        mFile.addFunction("VSCall", {kFShared});
        mFile.addFunction("VSSlot", {kFSlot});
        mFile.addFunction("PSMain", {kFShared});
        // The first id is the vertex stage and the second the pixel stage. FShared is thus the
        // pixel stage itself and also the slot that VSCall calls.
        mFile.addTechnique("TechStage", {{mFile.id(kVSCall), mFile.id(kFShared), 0, 0, 0, 0}});
        mFile.addTechnique("TechSlot", {{mFile.id(kVSSlot), mFile.id(kPSMain), 0, 0, 0, 0}});
        mShaders = std::make_unique<sShader2>(loadShaderFile(mFile.build()));
        mSelection.assign(mShaders->getDefaultSlots(), mShaders->getDefaultSlots() + mFile.count());
    }
    void TearDown() override {
        // The shader system was made on top of the render fixture, so it goes before the fixture
        // is torn down.
        mShaders.reset();
        RenderFixture::TearDown();
    }

    MfxBuilder mFile;
    std::unique_ptr<sShader2> mShaders;
    std::vector<cDraw::ObjectSlot> mSelection;
};

TEST_F(ShaderRequestGraph, EveryReboundSlotIsNamedOnceAndTheKeyChecks) {
    const struct {
        const char* what;
        uint32_t technique;
        std::vector<std::pair<uint32_t, uint32_t>> selection;  // entry, value
        std::vector<std::pair<uint32_t, uint32_t>> overrides;  // expected, in order
    } cases[] = {
        // The pixel stage FShared is walked first; the vertex function's call of the FShared
        // slot, bound to FAlt, is an override all the same.
        {"stage function that is also a rebound slot",
         kTechStage,
         {{kFShared, mFile.id(kFAlt)}},
         {{mFile.id(kFShared), mFile.id(kFAlt)}}},
        // Pixel: the FShared slot goes to FAlt. Vertex: the FSlot slot goes to FShared, whose
        // own option is then read through it.
        {"slot bound to a rebound slot",
         kTechSlot,
         {{kFShared, mFile.id(kFAlt)}, {kFSlot, mFile.id(kFShared)}, {kOptB, 5}},
         {{mFile.id(kFShared), mFile.id(kFAlt)},
          {mFile.id(kFSlot), mFile.id(kFShared)},
          {mFile.id(kOptB), 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy of the defaults for each case, so the bindings of one case do not reach the
        // next.
        std::vector<cDraw::ObjectSlot> selection = mSelection;
        for (const auto& [entry, value] : c.selection) selection[entry].value = value;
        const std::vector<uint8_t> r =
            mShaders->buildRequest(mFile.id(c.technique), 0, selection.data(), nullptr, 0);
        EXPECT_EQ(r.size(), kRequestHeaderSize + 8 * c.overrides.size());
        // The reads below use offsets taken from the expected count; on a record of another size
        // they could run past its end.
        if (r.size() != kRequestHeaderSize + 8 * c.overrides.size()) continue;
        EXPECT_EQ(get32(r, 12), kRequestBaseSize + 8 * c.overrides.size());
        for (size_t o = 0; o < c.overrides.size(); ++o) {
            EXPECT_EQ(get32(r, kRequestHeaderSize + 8 * o), c.overrides[o].first) << o;
            EXPECT_EQ(get32(r, kRequestHeaderSize + 8 * o + 4), c.overrides[o].second) << o;
        }
        EXPECT_EQ(mShaders->checkRequest(r.data(), r.size()) & 1, 1u);
    }
}

TEST_F(ShaderCacheLoad, AcceptedCacheBuildsItsProgram) {
    const uint32_t layouts[4] = {id(kLayoutPos), 0, 0, 0};
    std::string error;
    rShaderCache* cache = load(cacheFile(request(layouts)), &error);
    ASSERT_NE(cache, nullptr) << error;
    EXPECT_STREQ(cache->getExtension(), "sch");
    const cDraw::Program* program = cache->buildProgram(*mShaders, false);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(program->vertexShader, nullptr);
    EXPECT_NE(program->declaration, nullptr);
    // Only the one program built above is counted; loading the cache file alone enters none.
    EXPECT_EQ(mShaders->getShaderNum(), 1u);
    // An option's value stays as it was.
    EXPECT_EQ(get32(std::vector<uint8_t>(cache->getRecord(), cache->getRecord() + 64), 60), 2u);
    cache->release();

    // A record with no layouts at all is accepted too, since resolve skips layout ids that are
    // zero.
    const uint32_t none[4] = {};
    cache = load(cacheFile(request(none)), &error);
    EXPECT_NE(cache, nullptr) << error;
    if (cache) cache->release();
}

TEST_F(ShaderCacheLoad, RefusedCachesLeaveNothing) {
    const uint32_t layouts[4] = {id(kLayoutPos), 0, 0, 0};
    const std::vector<uint8_t> good = cacheFile(request(layouts));
    const uint32_t r = kCacheRecordOffset;
    // Each change gets past the checks that come before the one it aims at. An override count of
    // 5000 needs 48 + 40000 bytes, more than the file has. Flipping one bit of the key leaves all
    // ids resolvable, so the refusal comes from the request check. The short file keeps only 20
    // bytes of the record, less than its header.
    const struct {
        const char* what;
        const char*
            reason;  // the load error: each file fails for its own fault, not an earlier one
        std::function<void(std::vector<uint8_t>&)> apply;
    } cases[] = {
        {"digest differs in one byte", "digest differs",
         [](auto& f) { f[kCacheDigestOffset + 7] ^= 1; }},
        {"magic", "bad header", [](auto& f) { put32(f, 0, 0); }},
        {"header size", "bad header", [](auto& f) { put16(f, 6, 40); }},
        {"record kind", "bad record kind", [&](auto& f) { put32(f, r + 8, 8); }},
        {"technique not found", "technique not found",
         [&](auto& f) { put32(f, r + 16, makeNameId("Nothing", 3)); }},
        {"layout not found", "layout not found",
         [&](auto& f) { put32(f, r + 20, makeNameId("Nothing", 3)); }},
        {"override of a sampler", "bad override kind",
         [&](auto& f) { put32(f, r + 48, id(kSampLinear)); }},
        {"overrides beyond the file", "overrides outside",
         [&](auto& f) { put16(f, r + 46, 5000); }},
        {"table beyond the file", "table outside the file",
         [&](auto& f) { put32(f, kCacheTablesOffset + 8, 0x7FFFFFF0); }},
        {"key differs", "request not accepted", [&](auto& f) { put32(f, r + 0, get32(f, r) ^ 1); }},
        {"short file", "short file", [&](auto& f) { f.resize(r + 20); }},
    };
    for (const auto& c : cases) {
        // Every case damages its own copy, so faults do not add up.
        std::vector<uint8_t> image = good;
        c.apply(image);
        std::string error;
        rShaderCache* cache = load(image, &error);
        EXPECT_EQ(cache, nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // Reached with a cache only when a broken file was accepted by mistake; releasing it keeps
        // that failure from leaking as well.
        if (cache) cache->release();
    }
}

TEST_F(ShaderCacheLoad, DynamicLoadingWithoutCachesFindsNothing) {
    mShaders->setDynamicShaderLoading(true);
    EXPECT_TRUE(mShaders->getDynamicShaderLoading());
    // With no cache to load from, the look-up has to end in null and not in an empty program.
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 0, nullptr, nullptr, 0, 0), nullptr);
}

// A program whose vertex code is missing is still entered (so a failing cache is not looked up
// and loaded again each time), without a vertex shader and without a declaration.
TEST_F(ShaderCacheLoad, AProgramWithoutVertexCodeIsEnteredWithoutADeclaration) {
    const uint32_t layouts[4] = {0, 0, 0, 0};
    uint32_t check = 0;
    // Computed from the same arguments as the look-up at the end of the test, which must arrive at
    // the program entered under this key.
    const uint32_t hash = mShaders->computeProgramKey(kTechMain, 0, mSelection.data(), layouts, 0x50, &check);
    const std::vector<uint8_t> ps = blob(gpu::kVertexColourPS);
    // Value-initialised, so it has neither code bytes nor a size.
    const sShader2::CodeBlock noVertex{};
    const sShader2::CodeBlock pixel{4097, 0x88, ps.data(), ps.size()};
    const cDraw::Program* built = mShaders->buildProgram(hash, check, noVertex, pixel, layouts, 0, false);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->vertexShader, nullptr);
    EXPECT_EQ(built->declaration, nullptr);
    EXPECT_NE(built->pixelShader, nullptr);
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 0, mSelection.data(), layouts, 0x50, 0), built);
}

TEST_F(ShaderCacheLoad, ProgramsBuiltOnRecordingThreadsAreFoundWhileOthersLookUp) {
    mShaders->setDynamicShaderLoading(true);
    const uint32_t layouts[4] = {id(kLayoutPos), 0, 0, 0};
    uint32_t check = 0;
    const uint32_t hash = mShaders->computeProgramKey(kTechMain, 0, mSelection.data(), layouts, 0x50, &check);
    const std::vector<uint8_t> vs = blob(gpu::kTransformVS);
    const std::vector<uint8_t> ps = blob(gpu::kVertexColourPS);
    const sShader2::CodeBlock vertex{4096, 0x77, vs.data(), vs.size()};
    const sShader2::CodeBlock pixel{4097, 0x88, ps.data(), ps.size()};
    // Two threads of 300 builds make 600 programs, the count expected at the end if all keys
    // differ.
    constexpr uint32_t kThreads = 2, kEach = 300;

    std::atomic<uint32_t> building{kThreads};
    std::atomic<const cDraw::Program*> sought{nullptr};
    std::vector<std::thread> builders;
    for (uint32_t t = 0; t < kThreads; ++t) {
        builders.emplace_back([&, t] {
            for (uint32_t i = 0; i < kEach; ++i) {
                // Other keys around the one looked up, which one thread builds half-way.
                const bool wanted = t == 0 && i == kEach / 2;
                // Runs from 1 to 600 over both threads and is never 0, so hash ^ k never equals
                // the wanted hash, and no two builds share a key. The wanted build replaces k =
                // 151, which leaves 599 other keys and the wanted one.
                const uint32_t k = t * kEach + i + 1;
                const cDraw::Program* built = mShaders->buildProgram(
                    wanted ? hash : hash ^ k, wanted ? check : check ^ k, vertex, pixel, layouts, 0, false);
                EXPECT_NE(built, nullptr);
                if (wanted) sought = built;
            }
            // Counted down after a thread's last build; the reader stops once both threads have
            // done so.
            building.fetch_sub(1);
        });
    }
    std::atomic<uint32_t> lookUps{0};
    std::atomic<const cDraw::Program*> seen{nullptr};
    std::thread reader([&] {
        // The body runs before the condition is tested, so there is at least one look-up even if
        // the builders finish first.
        do {
            if (const cDraw::Program* found =
                    mShaders->getProgram(id(kTechMain), 0, mSelection.data(), layouts, 0x50, 0)) {
                seen = found;
            }
            lookUps.fetch_add(1);
        } while (building.load() != 0);
    });
    for (std::thread& builder : builders) builder.join();
    // The reader may have seen nothing if its look-ups all came before the wanted build. That is
    // allowed, so the comparison below is conditional.
    reader.join();
    EXPECT_GE(lookUps.load(), 1u);
    // A look-up that found something found the program built for its key.
    if (seen.load()) {
        EXPECT_EQ(seen.load(), sought.load());
    }
    EXPECT_EQ(mShaders->getShaderNum(), kThreads * kEach);
    ASSERT_NE(sought.load(), nullptr);
    // With all threads joined there is no race left, and the look-up must find the program.
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 0, mSelection.data(), layouts, 0x50, 0), sought.load());
}

// The shader system over a full render system that plays frames on its rendering thread.
class ShaderCacheFrames : public ShaderCacheLoad {
protected:
    void SetUp() override {
        ShaderCacheLoad::SetUp();
        // Drops the render system the base fixture made before a second one is constructed with
        // another configuration.
        mRender.reset();
        // The registry is pointed at a file in a temporary directory for the length of the test;
        // the old path is kept so that TearDown can restore it.
        mSavedPath = getRegistry().getPath();
        ASSERT_TRUE(getRegistry().setPath(mDir.native("config.ini").c_str()));
        mRender = std::make_unique<sRender>(render_system_test::smallConfig());
        mRender->setFramePasses(false);
        mRender->updateDisplay();
        mRender->setParallelRendering(true);
    }
    void TearDown() override {
        // Lets a frame still being played end before its playback function is taken away. The
        // shader system then goes before the render system, and the base TearDown finds both
        // pointers null.
        mRender->finishFrame();
        mRender->setPlaybackFunction(nullptr);
        mShaders.reset();
        mRender.reset();
        getRegistry().setPath(mSavedPath.c_str());
        ShaderCacheLoad::TearDown();
    }

    os::test::TempDir mDir;
    std::string mSavedPath;
};

TEST_F(ShaderCacheFrames, SwitchingDynamicLoadingWaitsForTheFrameBeingPlayed) {
    mShaders->setDynamicShaderLoading(true);
    const uint32_t layouts[4] = {id(kLayoutPos), 0, 0, 0};
    rShaderCache* cache = load(cacheFile(request(layouts)));
    ASSERT_NE(cache, nullptr);
    const cDraw::Program* program = cache->buildProgram(*mShaders, false);
    // The program is kept by the shader system and not by the cache, so the pointer stays usable
    // after this release.
    cache->release();
    ASSERT_NE(program, nullptr);
    const gpu::VertexShader* vertex = program->vertexShader;

    // One promise tells the test that playback is inside the function, the other holds it there
    // until the switch has begun.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true}, switching{false};
    std::atomic<uint32_t> programsAtUse{0};
    std::atomic<const gpu::VertexShader*> vertexAtUse{nullptr};
    mRender->setPlaybackFunction([&](sRender&, uint32_t) {
        // Only the first call takes part: setting a promise a second time throws
        // std::future_error.
        if (!first.exchange(false)) return;
        entered.set_value();
        released.wait();
        // The frame draws with the program at its end.
        programsAtUse = mShaders->getShaderNum();
        vertexAtUse = program->vertexShader;
    });
    mRender->beginFrame();
    // Makes sure the frame is really being played before the switch is tried; otherwise the switch
    // could run with nothing to wait for.
    entered.get_future().wait();
    // Whatever the switch waits for, the frame ends once the switch has begun.
    std::thread releaser([&] {
        while (!switching.load()) std::this_thread::yield();
        // Gives the switch time to reach its wait. The flag only says that the call is about to
        // start, so the pause makes the overlap likely and does not guarantee it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    // Set before the call, which does not return until the frame has ended. The releasing has to
    // happen on another thread for the same reason: this one would wait for a frame that only it
    // could let go.
    switching = true;
    mShaders->setDynamicShaderLoading(false);
    releaser.join();
    mRender->finishFrame();
    EXPECT_EQ(programsAtUse.load(), 1u);
    EXPECT_EQ(vertexAtUse.load(), vertex);
    // Turning dynamic loading off drops the programs built under it, though only after the frame
    // has used them: 1 at use, 0 now.
    EXPECT_EQ(mShaders->getShaderNum(), 0u);
    EXPECT_FALSE(mShaders->getDynamicShaderLoading());
}

}  // namespace
