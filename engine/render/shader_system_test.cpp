/*
 * Checks the shader system against small shader files and packages built in memory, so expected
 * values can be traced to the fixture or to the test that wrote them. The first tests cover
 * look-up by id and name, default slots, constant locations and program keys. The program tests
 * compute a key with the live system, write it into a package image, install that in slot 0 (root)
 * or 1 (area), and ask for the program again; the flags word serves as the marker that tells which
 * one came back. The death tests run the constructor in a child process, as a missing file or two
 * equal name hashes end the program.
 */
#include "engine/render/shader_system.h"

#include <gtest/gtest.h>

#include "engine/render/material.h"
#include "engine/render/shader_package.h"
#include "engine/render/shader_test_support.h"
#include "engine/render/state_object.h"
#include "engine/framework/area.h"
#include "engine/framework/resource_system.h"
#include "os/file/file_test_support.h"

namespace {

using namespace shader_test;

using ShaderSystem = ShaderFixture;

TEST_F(ShaderSystem, FindShaderResolvesEveryIdByHashIgnoringIndexBits) {
    for (uint32_t i = 1; i < mFile.count(); ++i) {
        // Keeps the hash bits and replaces the 12 index bits. With 17 entries, i = 1 gives index
        // 8, which is another real entry, while i = 11 gives 18, past the end; both must still
        // resolve by hash.
        const uint32_t stale = (id(i) & ~0xFFFu) | ((i + 7) & 0xFFF);
        EXPECT_EQ(mShaders->findShader(id(i)), id(i)) << mFile.name(i);
        EXPECT_EQ(mShaders->findShader(stale), id(i)) << mFile.name(i);
        EXPECT_EQ(mShaders->makeId(i), id(i));
        EXPECT_EQ(mShaders->findByName(mFile.name(i).c_str()), id(i));
    }
    EXPECT_EQ(mShaders->findShader(0), 0u);
    EXPECT_EQ(mShaders->findShader(makeNameId("NoSuchEntry", 3)), 0u);
    EXPECT_EQ(mShaders->findByName("NoSuchEntry"), 0u);
    // Function id words carry their child counts.
    EXPECT_EQ(mShaders->getIdWord(kVSMain), nameHash("VSMain") | 1u << 20 | 1u << 26);
}

TEST_F(ShaderSystem, TheNullMaterialIsMadeAtConstruction) {
    nDraw::MaterialNull* null = mShaders->getNullMaterial();
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->getShaderId(), nDraw::MaterialNull::kShaderId);
    // The one reference is the system's own: getNullMaterial() adds none, so callers must not
    // release what it returns.
    EXPECT_EQ(null->getRefCount(), 1);
}

TEST_F(ShaderSystem, FindShaderWithOneEntry) {
    MfxBuilder one;
    one.addOption("Only");
    sShader2 system(loadShaderFile(one.build()));
    // Index 1 ORed with 0xABC gives index bits 0xABD, far past the single entry, so only the hash
    // can lead to it.
    EXPECT_EQ(system.findShader(one.id(1) | 0xABC), one.id(1));
    EXPECT_EQ(system.findShader(makeNameId("Other", 1)), 0u);
}

TEST_F(ShaderSystem, DefaultSlotsByKind) {
    const cDraw::ObjectSlot* slots = mShaders->getDefaultSlots();
    ASSERT_EQ(mShaders->getEntryCount(), mFile.count());
    // The starting value depends on the kind: 0 for an option, the plain entry index for a
    // function, the full id for a blend state. An option also has no object, while the kinds in
    // the loop below carry the tag with their index.
    EXPECT_EQ(slots[kOptFog].object, 0u);
    EXPECT_EQ(slots[kOptFog].value, 0u);
    EXPECT_EQ(slots[kFLight].value, uint32_t(kFLight));
    EXPECT_EQ(slots[kBlendAdd].value, id(kBlendAdd));
    for (uint32_t i : {kCBScreen, kFLight, kBlendAdd, kSampLinear, kLayoutPos, kTechMain})
        EXPECT_EQ(slots[i].object, sShader2::kSlotObjectTag | i) << i;

    const void* blend = mShaders->getSlotObject(slots[kBlendAdd].object);
    ASSERT_NE(blend, nullptr);
    // Mode 3 is the first descriptor byte that the fixture wrote for BlendAdd.
    EXPECT_EQ(static_cast<const nDraw::BlendState*>(blend)->getDesc().mode, 3u);
    // Only render states are answered: callers cast to the state they set.
    EXPECT_EQ(mShaders->getSlotObject(slots[kSampLinear].object), nullptr);
    EXPECT_EQ(mShaders->getSlotObject(slots[kCBScreen].object), nullptr);
    // The sampler object does exist, so the null from getSlotObject() above is a refusal by kind
    // and not a missing object.
    EXPECT_NE(dynamic_cast<const nDraw::SamplerState*>(
                  static_cast<const nDraw::Resource*>(mShaders->getEntryObject(kSampLinear))),
              nullptr);
    EXPECT_EQ(mShaders->getSlotObject(0x1234), nullptr);  // a frame-memory reference
    // The tag alone is not enough: index 4000 lies beyond the 18 slots and must give null.
    EXPECT_EQ(mShaders->getSlotObject(sShader2::kSlotObjectTag | 4000), nullptr);

    uint32_t words = 0;
    const uint32_t* data = mShaders->getConstantDefaults(kCBScreen, &words);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(words, 8u);
    // The fixture's defaults for CBScreen are 1 to 8, so the last of the eight words is 8.
    EXPECT_EQ(data[7], 8u);
    EXPECT_EQ(mShaders->getConstantDefaults(kCBObject, &words), nullptr);  // no defaults
    EXPECT_EQ(mShaders->getConstantDefaults(kOptFog, &words), nullptr);
    EXPECT_EQ(mShaders->getOutputEncoder(5), uint32_t(kEncoder));  // matched without case
    EXPECT_EQ(mShaders->getOutputEncoder(0), 0u);
}

TEST_F(ShaderSystem, ConstantLocations) {
    // Packed members are looked up as the buffer name without its "$", then "__packed" and the
    // register number. A register is four words, so its number is shifted by 14 where a word
    // position is shifted by 12: register 5 is 5 << 14, the same as position 20 << 12. An
    // undeclared register, a buffer without packed members and a suffix that is no number all give
    // 0.
    const struct {
        const char* name;
        uint32_t expected;
    } cases[] = {
        // elements | rows-1 << 8 | columns-1 << 10 | position << 12 | buffer << 22
        {"gScreen", 1 | 0 << 8 | 3 << 10 | 0 << 12 | kCBScreen << 22},
        {"gFactor", 1 | 0 << 8 | 3 << 10 | 4 << 12 | kCBScreen << 22},
        {"gWorld", 1 | 3 << 8 | 3 << 10 | 0 << 12 | kCBObject << 22},
        {"gCount", 1 | 0 << 8 | 0 << 10 | 16 << 12 | kCBObject << 22},
        {"CBPack__packed2", 1 | 3 << 10 | 2 << 14 | kCBPack << 22},
        {"CBPack__packed5", 3 | 3 << 10 | 5 << 14 | kCBPack << 22},
        {"CBPack__packed4", 0},
        {"CBScreen__packed2", 0},
        {"CBPack__packedx", 0},
        {"gMissing", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mShaders->findConstant(c.name), c.expected) << c.name;
}

TEST_F(ShaderSystem, PlatformAndHelpers) {
    EXPECT_EQ(mShaders->getPlatformLevel(), 2);
    EXPECT_STREQ(mShaders->getPlatformName(), "DX9");
    EXPECT_STREQ(mShaders->getPlatformName(5), "DX11");
    EXPECT_STREQ(mShaders->getSuffix(), "rf");
    // The lowest byte (0x44) and the third byte (0x22) change places; the top byte 0x11 and the
    // byte 0x33 stay.
    EXPECT_EQ(sShader2::swapRedBlue(0x11223344), 0x11443322u);
    const uint32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
    EXPECT_TRUE(sShader2::equal4(a, a));
    // The arrays differ only in their last word, so a comparison that stopped after three would
    // fail here.
    EXPECT_FALSE(sShader2::equal4(a, b));
    EXPECT_EQ(sShader2::getInstance(), mShaders.get());
}

TEST_F(ShaderSystem, ZeroOptionsShareAKeyAndBoundFunctionsDoNot) {
    // A copy is changed, as the default slots belong to the shader system and other look-ups read
    // them.
    std::vector<cDraw::ObjectSlot> selection(mShaders->getDefaultSlots(),
                                             mShaders->getDefaultSlots() + mFile.count());
    uint32_t check = 0;
    bool valid = false;
    const uint32_t base =
        mShaders->computeProgramKey(kTechMain, 0, selection.data(), nullptr, 0, &check, &valid);
    ASSERT_TRUE(valid);
    selection[kOptFog].value = 0;
    EXPECT_EQ(mShaders->computeProgramKey(kTechMain, 0, selection.data(), nullptr, 0, nullptr), base);
    // OptFog is a child of VSMain, which pass 0 of TechMain uses; that is why its value reaches
    // the key.
    selection[kOptFog].value = 1;
    EXPECT_NE(mShaders->computeProgramKey(kTechMain, 0, selection.data(), nullptr, 0, nullptr), base);
    // Fog goes back to 0 so that the bound function is the only difference from the base key. A
    // bound function is given as a full id, here that of FLightAlt.
    selection[kOptFog].value = 0;
    selection[kFLight].value = id(kFLightAlt);
    EXPECT_NE(mShaders->computeProgramKey(kTechMain, 0, selection.data(), nullptr, 0, nullptr), base);
    // Passes beyond the technique and entries that are no technique give no key.
    mShaders->computeProgramKey(kTechMain, 2, nullptr, nullptr, 0, nullptr, &valid);
    EXPECT_FALSE(valid);
    mShaders->computeProgramKey(kVSMain, 0, nullptr, nullptr, 0, nullptr, &valid);
    EXPECT_FALSE(valid);
}

// Packages over the fixture's file: one program per key, shaders of the built-in programs.
class ShaderPrograms : public ShaderFixture {
protected:
    // Takes the key from the live system, so a later getProgram() with the same technique, pass,
    // selection and layouts finds this program. The shader and layout entries stay 0 and thus name
    // the first item of each list that builder() fills.
    PackageProgram program(uint32_t technique, uint32_t pass, const cDraw::ObjectSlot* selection,
                           uint32_t flags, const uint32_t* layouts = nullptr) {
        PackageProgram p;
        bool valid = false;
        p.hash = mShaders->computeProgramKey(technique, pass, selection, layouts, 0, &p.check, &valid);
        EXPECT_TRUE(valid);
        p.flags = flags;
        return p;
    }
    // Gives the package the stamp of the fixture's shader file and one vertex shader, one pixel
    // shader and one layout, which are what the zero entries of program() refer to.
    PackageBuilder builder() {
        PackageBuilder b;
        b.stamp = mFile.stamp;
        b.vertexShaders.push_back({2000, 0x51, blob(gpu::kTransformVS)});
        b.pixelShaders.push_back({2001, 0x52, blob(gpu::kVertexColourPS)});
        b.layouts.push_back({id(kLayoutPos), 0, 0, 0});
        return b;
    }
    // A package that fails to load marks the test as failed and leaves the slot as it was. On
    // success the loaded reference goes to the shader system and the returned pointer is only for
    // comparing.
    rShaderPackage* install(uint32_t slot, const PackageBuilder& b) {
        std::string error;
        rShaderPackage* package = loadPackage(b.build(), &error);
        EXPECT_NE(package, nullptr) << error;
        if (package) mShaders->setPackage(slot, package);
        return package;
    }
};

TEST_F(ShaderPrograms, PackageRoundTripFindsProgramsByTechniquePassAndSelection) {
    std::vector<cDraw::ObjectSlot> fog(mShaders->getDefaultSlots(),
                                       mShaders->getDefaultSlots() + mFile.count());
    fog[kOptFog].value = 2;
    PackageBuilder b = builder();
    b.programs.push_back(program(kTechMain, 0, nullptr, 0x1));
    b.programs.push_back(program(kTechMain, 1, nullptr, 0x2));
    b.programs.push_back(program(kTechMain, 0, fog.data(), 0x3));
    const uint32_t layouts[4] = {id(kLayoutPos), 0, 0, 0};
    b.programs.push_back(program(kTechMain, 0, nullptr, 0x4, layouts));
    b.programs[0].used = {kCBObject};
    b.programs[0].bindings = {0x04000002};  // a float range naming place 1: beyond the list
    b.programs[0].vertexCountWord = 1 | 1 << 12;
    std::string error;
    // Uses loadPackage() directly because install() would count the expected failure as a test
    // failure. `used` has one entry, so 0 is its only valid place, and the bad reference is caught
    // at load, before any draw.
    EXPECT_EQ(loadPackage(b.build(), &error), nullptr);
    EXPECT_NE(error.find("place"), std::string::npos) << error;
    b.programs[0].bindings = {0x04000000};  // place 0
    ASSERT_NE(install(0, b), nullptr);

    const cDraw::Program* p = mShaders->getProgram(id(kTechMain), 0, nullptr, nullptr, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->flags, 0x1u);
    EXPECT_NE(p->vertexShader, nullptr);
    EXPECT_NE(p->pixelShader, nullptr);
    EXPECT_NE(p->declaration, nullptr);
    ASSERT_EQ(p->slotCount, 1u);
    EXPECT_EQ(p->slots[0], uint16_t(kCBObject));
    EXPECT_EQ(p->bindings[0], 0x04000000u);
    // From here on, one argument changes at a time: the pass, then the selection, then the
    // layouts. Each must lead to its own flags value.
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 1, nullptr, nullptr, 0, 0)->flags, 0x2u);
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 0, fog.data(), nullptr, 0, 0)->flags, 0x3u);
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 0, nullptr, layouts, 0, 0)->flags, 0x4u);
    // A stale technique id is resolved by its hash.
    EXPECT_EQ(mShaders->getProgram((id(kTechMain) & ~0xFFFu) | 0x7F, 1, nullptr, nullptr, 0, 0)->flags,
              0x2u);
    // The key holds the pass's functions, not the technique: the same pass elsewhere shares it.
    EXPECT_EQ(mShaders->getProgram(id(kTechArea), 0, nullptr, nullptr, 0, 0)->flags, 0x1u);
    // No program for this key: the fallback technique's first pass, else none.
    EXPECT_EQ(mShaders->getProgram(id(kTechFallback), 0, nullptr, nullptr, 0, 0), nullptr);
    // TechFallback's pass has a pixel shader but no vertex shader, so its key matches none of the
    // four programs. With TechMain as the last argument, that technique's pass 0 answers instead.
    EXPECT_EQ(mShaders->getProgram(id(kTechFallback), 0, nullptr, nullptr, 0, id(kTechMain))->flags,
              0x1u);
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 5, nullptr, nullptr, 0, 0), nullptr);
}

TEST_F(ShaderPrograms, WithoutPackagesDrawsHaveNoProgram) {
    EXPECT_EQ(mShaders->getPackage(0), nullptr);
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 0, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(mShaders->loadPackage("Nowhere"), nullptr);  // no resource system, no archive
}

TEST_F(ShaderPrograms, ConflictingHashIsFoundOnlyWithItsCheck) {
    PackageBuilder root = builder();
    PackageProgram main = program(kTechMain, 0, nullptr, 0x10);
    PackageProgram other = main;
    // A nonzero XOR always changes the check, so the two programs share the hash but never the
    // whole key.
    other.check ^= 0x5555;  // the same hash for another program
    other.flags = 0x20;
    root.programs.push_back(other);
    PackageBuilder area = builder();
    area.programs.push_back(main);
    area.programs.back().flags = 0x10;
    install(0, root);
    install(1, area);
    EXPECT_TRUE(mShaders->isConflict(main.hash));
    EXPECT_EQ(mShaders->getConflictCount(), 1u);
    // By hash alone the root's program would come first; the check finds the right one.
    EXPECT_EQ(mShaders->getProgram(id(kTechMain), 0, nullptr, nullptr, 0, 0)->flags, 0x10u);
}

TEST_F(ShaderPrograms, IdenticalProgramsInTwoPackagesCountAsDuplicates) {
    PackageBuilder b = builder();
    b.programs.push_back(program(kTechMain, 0, nullptr, 0x10));
    install(0, b);
    install(1, b);
    EXPECT_EQ(mShaders->getConflictCount(), 0u);
    // Each package holds two shaders but one program, and the count is 1.
    EXPECT_EQ(mShaders->getDuplicatedShaderCount(), 1u);
    // A placeholder in the other package makes the hash a conflict.
    PackageBuilder hidden = b;
    hidden.programs[0].hidden = true;
    // Installing into a filled slot replaces its package, and the conflicts are worked out again
    // for the new pair.
    install(1, hidden);
    EXPECT_TRUE(mShaders->isConflict(b.programs[0].hash));
}

TEST_F(ShaderPrograms, AFullConflictListMakesEveryLookUpUseTheCheck) {
    PackageBuilder root = builder();
    PackageBuilder area = builder();
    // Makes one conflict more than the list can hold. Hash and check agree in both packages, so
    // only the differing flags make the programs conflict.
    for (uint32_t i = 0; i < sShader2::kMaxConflicts + 1; ++i) {
        PackageProgram p;
        p.hash = 0x10000 + i;
        p.check = i;
        root.programs.push_back(p);
        p.flags = 1;  // another program under the same keys
        area.programs.push_back(p);
    }
    install(0, root);
    install(1, area);
    // The count stops at the limit, and the last hash no longer fits in the list. From then on
    // every hash must be reported as a conflict, even 0xDEADBEEF, which neither package holds;
    // otherwise the dropped one would be looked up without its check.
    EXPECT_EQ(mShaders->getConflictCount(), sShader2::kMaxConflicts);
    EXPECT_TRUE(mShaders->isConflict(0x10000 + sShader2::kMaxConflicts));
    EXPECT_TRUE(mShaders->isConflict(0xDEADBEEF));
    // Passing null empties the slot. With one package left there is nothing to conflict with, and
    // the full-list state must end too.
    mShaders->setPackage(1, nullptr);
    EXPECT_FALSE(mShaders->isConflict(0xDEADBEEF));
}

TEST_F(ShaderPrograms, AreaSwitchWithTheSameNameChangesNothing) {
    cArea area;
    mShaders->setAreaPackage(&area);  // "cArea": no archive here, so no package
    EXPECT_STREQ(mShaders->getAreaPackageName(), "cArea");
    EXPECT_EQ(mShaders->getPackage(1), nullptr);
    PackageBuilder b = builder();
    b.programs.push_back(program(kTechMain, 0, nullptr, 0x10));
    rShaderPackage* package = install(1, b);
    // A second load would find no archive and leave slot 1 null, as it was above; the package
    // placed by hand survives only because the name has not changed.
    mShaders->setAreaPackage(&area);
    EXPECT_EQ(mShaders->getPackage(1), package);
}

TEST(ShaderSystemDeath, MissingShaderFileIsFatal) {
    // The dots in the pattern match any character, so the test accepts either kind of path
    // separator. The exit must be a normal one with code 1, not a crash by signal.
    EXPECT_EXIT(sShader2("system\\shader\\Missing", false), ::testing::ExitedWithCode(1),
                "Shader compile failed. system.shader.Missing");
}

// With a resource system the message names the file as it was opened, by its Linux path.
TEST(ShaderSystemDeath, MissingShaderFileIsNamedByItsLinuxPath) {
    // Declared before the resource system, so the directory is removed only after the system that
    // uses it is gone.
    os::test::TempDir root;
    ASSERT_FALSE(root.path().empty());
    sResource::Setup setup;
    setup.rootDirectory = root.path().c_str();
    setup.processorCount = 2;
    setup.setEngineDirectory = false;
    sResource resources(sResource::kMinRingSize, setup);
    // The bracket expression allows any directories below the root but no backslash, so a path
    // that was not converted would not match.
    EXPECT_EXIT(sShader2("system\\shader\\Missing", false), ::testing::ExitedWithCode(1),
                "Shader compile failed. " + root.path() + "/[^\\\\]*system/shader/Missing\\.mfx");
}

TEST(ShaderSystemDeath, TwoNamesWithOneHashAreFatal) {
    MfxBuilder b;
    b.addOption("First");
    // Makes a name that starts with "Second_" and hashes like "First". Look-up ignores the index
    // bits, so two such entries could not be told apart, and the constructor must refuse the file.
    b.addOption(nameForHash("Second", nameHash("First")));
    EXPECT_EXIT(sShader2(loadShaderFile(b.build())), ::testing::ExitedWithCode(1),
                "Shader object id conflict. First : Second_");
}

}  // namespace
