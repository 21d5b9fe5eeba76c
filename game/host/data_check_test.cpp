#include "game/host/data_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/default_sound_manifest.h"
#include "game/host/data_manifest.h"
#include "game/host/game_data_file.h"
#include "os/file/file.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/generated_data_cache.h"
#include "tools/datagen/host_data.h"
#include "tools/datagen/shader_data.h"

namespace {

using os::test::TempDir;

// A directory with the generator's shader data and game data file, and a game archive of one
// entry in the generator's form: made once, copied for each test.
class DataCheckTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        sMade = std::make_unique<TempDir>();
        datagen::DataSet set(sMade->path());
        std::vector<uint8_t> gameData;
        std::string error;
        if (!datagen::test::copyGeneratedData(sMade->path(), {&datagen::generateShaderData}, &error) ||
            !datagen::test::readGeneratedFile({&datagen::generateHostData}, datagen::kGameDataFilePath,
                                              &gameData, &error) ||
            !set.write(datagen::kGameDataFilePath, gameData))
            return sMade.reset();
        // Bytes that hardly compress, so the packed data is as long as the damage table needs.
        std::vector<uint8_t> request(600);
        uint32_t x = 1;
        for (uint8_t& b : request) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
        const std::vector<uint8_t> archive = datagen::buildDataArchive(
            {{default_sound::kCommonRequestPath, "rSoundRequest", &request}}, &error);
        if (archive.empty() || !set.write(datagen::kGameArchivePath, archive)) sMade.reset();
    }
    static void TearDownTestSuite() { sMade.reset(); }

    std::string problem() const { return checkDataDirectory(mDir.path().c_str()); }
    const TempDir& dir() const { return mDir; }

protected:
    void SetUp() override {
        ASSERT_TRUE(sMade && !sMade->path().empty()) << "the data could not be generated";
        ASSERT_FALSE(mDir.path().empty());
        std::filesystem::copy(sMade->path(), mDir.path(), std::filesystem::copy_options::recursive);
    }
    std::string native(const char* enginePath) const {
        return mDir.native(os::toNativePath(enginePath));
    }

    static inline std::unique_ptr<TempDir> sMade;
    TempDir mDir;
};

TEST_F(DataCheckTest, ChecksTheFilesTheGeneratorWrites) {
    EXPECT_STREQ(kDataShaderFilePath, datagen::kShaderFilePath);
    EXPECT_STREQ(kDataRootShaderArchivePath, datagen::kRootShaderArchivePath);
    EXPECT_STREQ(kDataRootShaderPackage, datagen::kRootShaderPackageName);
    EXPECT_STREQ(kDataLightShaderArchivePath, datagen::kLightShaderArchivePath);
    EXPECT_STREQ(kDataLightShaderPackage, datagen::kLightShaderPackageName);
    EXPECT_STREQ(kDataGameArchivePath, datagen::kGameArchivePath);
    EXPECT_STREQ(kDataGameDataFilePath, datagen::kGameDataFilePath);
    EXPECT_EQ(problem(), "");
    // Spelt with a trailing separator, too.
    EXPECT_EQ(checkDataDirectory((mDir.path() + "/").c_str()), "");
}

TEST_F(DataCheckTest, DirectoryThatIsNoneIsNamed) {
    EXPECT_NE(checkDataDirectory(mDir.native("none").c_str()).find("does not exist"),
              std::string::npos);
    mDir.write("plain", "x");
    EXPECT_NE(checkDataDirectory(mDir.native("plain").c_str()).find("is not a directory"),
              std::string::npos);
    EXPECT_NE(checkDataDirectory("").find("empty"), std::string::npos);
    EXPECT_NE(checkDataDirectory(nullptr).find("empty"), std::string::npos);
}

TEST_F(DataCheckTest, MissingOrDamagedFilesAreNamed) {
    const std::string shader = mDir.read(os::toNativePath(kDataShaderFilePath));
    const std::string archive = mDir.read(os::toNativePath(kDataRootShaderArchivePath));
    std::string badMagic = archive;
    badMagic[0] = 'X';
    std::string longTable = archive.substr(0, 8);
    longTable[6] = 40;  // forty entries in an archive of eight bytes
    constexpr bool kRemoved = true;
    struct Case {
        const char* name;
        const char* file;
        std::string contents;
        bool removed;
        const char* expected;
    };
    const Case cases[] = {
        {"no shader file", kDataShaderFilePath, "", kRemoved, "AppShaderPackage.mfx is missing"},
        {"empty shader file", kDataShaderFilePath, "", false, "AppShaderPackage.mfx is corrupt"},
        {"cut shader file", kDataShaderFilePath, shader.substr(0, 64), false,
         "AppShaderPackage.mfx is corrupt"},
        {"text for a shader file", kDataShaderFilePath, "[not a shader file]\n", false,
         "AppShaderPackage.mfx is corrupt"},
        {"no root archive", kDataRootShaderArchivePath, "", kRemoved, "root.arc is missing"},
        {"short root archive", kDataRootShaderArchivePath, "ARC", false, "root.arc is corrupt"},
        {"root archive magic", kDataRootShaderArchivePath, badMagic, false, "root.arc is corrupt"},
        {"root archive table", kDataRootShaderArchivePath, longTable, false, "root.arc is corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string relative = os::toNativePath(c.file);
        const std::string saved = mDir.read(relative);
        if (c.removed) {
            ASSERT_EQ(unlink(native(c.file).c_str()), 0);
        } else {
            mDir.write(relative, c.contents);
        }
        const std::string found = problem();
        EXPECT_NE(found.find(c.expected), std::string::npos) << found;
        EXPECT_NE(found.find(mDir.path()), std::string::npos) << "the directory is named";
        // The file as it was opened: its Linux path, not the engine's name for it.
        EXPECT_NE(found.find(native(c.file) + " is "), std::string::npos) << found;
        EXPECT_EQ(found.find('\\'), std::string::npos) << found;
        mDir.write(relative, saved);
        ASSERT_EQ(problem(), "");
    }
}

// One flipped bit or a cut anywhere in an archive the game needs: header, entry table, packed
// data and its checksum. Each copy is refused with a message naming the file; the good one,
// put back, passes again.
struct Damage {
    const char* name;
    uint32_t offset;  // of the byte whose bit 0 flips (from the end when fromEnd)
    bool fromEnd;
    bool cut;         // the archive is cut to `offset` bytes instead
    bool anyArchive;  // else it only hides the root shader package from the boot
    const char* reason;
};

// Offsets of the archive's parts: the 8-byte header, the 80-byte entry (path 0-63, class id
// 64, packed size 68, unpacked size 72, data offset 76), then the entry's zlib stream.
constexpr uint32_t kTable = 8, kData = 88;
constexpr Damage kArchiveDamage[] = {
    {"magic", 0, false, false, true, "not an archive"},
    {"version", 4, false, false, true, "unsupported archive version"},
    {"entry count", 6, false, false, false, "no shader package sc\\DX9\\"},
    {"entry path", kTable, false, false, false, "no shader package sc\\DX9\\"},
    {"class id", kTable + 64, false, false, false, "of no resource class the program knows"},
    {"packed size", kTable + 68, false, false, true, ""},
    {"unpacked size", kTable + 72, false, false, true, "does not inflate"},
    {"data offset", kTable + 76, false, false, true, "entry data beyond the end of the archive"},
    {"zlib header", kData, false, false, true, "does not inflate"},
    {"deflate data", kData + 40, false, false, true, "does not inflate"},
    {"end of the deflate data", 6, true, false, true, "does not inflate"},
    {"checksum", 1, true, false, true, "does not inflate"},
    {"cut in the header", 6, false, true, true, "shorter than its header"},
    {"cut in the table", kTable + 40, false, true, true, "table past its end"},
    {"cut in the data", kData + 40, false, true, true, "entry data beyond the end of the archive"},
    {"last byte cut", 1, true, true, true, "entry data beyond the end of the archive"},
};

std::string damaged(const std::string& good, const Damage& d) {
    const size_t at = d.fromEnd ? good.size() - d.offset : d.offset;
    if (d.cut) return good.substr(0, at);
    std::string bytes = good;
    bytes[at] = char(bytes[at] ^ 1);
    return bytes;
}

void expectDamageRefused(DataCheckTest& test, const char* file, bool shaderArchive) {
    const std::string relative = os::toNativePath(file);
    const std::string good = test.dir().read(relative);
    ASSERT_GT(good.size(), kData + 64) << file;
    ASSERT_EQ(test.problem(), "");
    const std::string corrupt = test.dir().native(relative) + " is corrupt (";
    for (const Damage& d : kArchiveDamage) {
        if (!d.anyArchive && !shaderArchive) continue;
        SCOPED_TRACE(std::string(file) + ": " + d.name);
        test.dir().write(relative, damaged(good, d));
        const std::string found = test.problem();
        EXPECT_NE(found.find(corrupt), std::string::npos) << found;
        EXPECT_NE(found.find(d.reason), std::string::npos) << found;
        EXPECT_NE(found.find(test.dir().path()), std::string::npos) << "the directory is named";
    }
    test.dir().write(relative, good);
    EXPECT_EQ(test.problem(), "");
}

TEST_F(DataCheckTest, EveryDamagedCopyOfTheRootShaderArchiveIsRefused) {
    expectDamageRefused(*this, kDataRootShaderArchivePath, true);
}

TEST_F(DataCheckTest, EveryDamagedCopyOfTheLightShaderArchiveIsRefused) {
    expectDamageRefused(*this, kDataLightShaderArchivePath, true);
}

// The game archive's entries are there to be preloaded: one that is renamed or dropped is read
// from its own file. What breaks the archive's load is refused.
TEST_F(DataCheckTest, DamagedCopiesOfTheGameArchiveThatDoNotLoadAreRefused) {
    expectDamageRefused(*this, kDataGameArchivePath, false);
}

// Damage that leaves a shader archive whole: the package inside is not the one the boot loads.
TEST_F(DataCheckTest, ShaderArchivesWithoutAUsablePackageAreRefused) {
    std::string error;
    const datagen::ShaderFile file = datagen::buildShaderFile();
    const datagen::ShaderPackages packages = datagen::buildShaderPackages(file, &error);
    ASSERT_FALSE(packages.root.empty()) << error;
    const struct {
        const char* archive;
        const char* leaf;  // the archive's file name
        const char* name;  // the package's name in it
        const char* which;
        const std::vector<uint8_t>& package;
    } archives[] = {
        {kDataRootShaderArchivePath, "root.arc", datagen::kRootShaderPackageName, "root",
         packages.root},
        {kDataLightShaderArchivePath, "light.arc", datagen::kLightShaderPackageName, "light",
         packages.light},
    };
    datagen::DataSet set(mDir.path());
    for (const auto& a : archives) {
        std::vector<uint8_t> otherStamp = a.package;
        otherStamp[4] ^= 1;  // the package's version: the stamp of another shader file
        const std::vector<uint8_t> cut(a.package.begin(), a.package.end() - 4);
        const std::vector<uint8_t> text = {'t', 'e', 'x', 't'};
        const std::string entry = std::string("entry ") + a.name + ": the " + a.which +
                                  " shader package does not parse (";
        const std::string none = std::string("no shader package ") + a.name;
        struct Case {
            const char* name;
            std::vector<datagen::DataArchiveEntry> entries;
            std::string reason;
        };
        const Case cases[] = {
            {"another shader file's package",
             {{a.name, "rShaderPackage", &otherStamp}},
             entry + "built for another shader file)"},
            {"a cut package", {{a.name, "rShaderPackage", &cut}}, entry + "file size differs"},
            {"another package's name", {{"sc\\DX9\\other", "rShaderPackage", &a.package}}, none},
            {"no entries", {}, none},
            {"an entry of no known class",
             {{"sc\\DX9\\text", "rNoSuchClass", &text}, {a.name, "rShaderPackage", &a.package}},
             "entry sc\\DX9\\text: of no resource class the program knows"},
        };
        const std::string good = mDir.read(os::toNativePath(a.archive));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(a.which) + ": " + c.name);
            const std::vector<uint8_t> archive = datagen::buildDataArchive(c.entries, &error);
            ASSERT_FALSE(archive.empty()) << error;
            ASSERT_TRUE(set.write(a.archive, archive));
            const std::string found = problem();
            EXPECT_NE(found.find(std::string(a.leaf) + " is corrupt (" + c.reason),
                      std::string::npos)
                << found;
        }
        mDir.write(os::toNativePath(a.archive), good);
        EXPECT_EQ(problem(), "");
    }
}

TEST_F(DataCheckTest, MissingOrDamagedGameDataFileIsRefused) {
    const std::string relative = os::toNativePath(kDataGameDataFilePath);
    const std::string good = mDir.read(relative);
    std::string countBeyond = good;
    countBeyond[5] = char(countBeyond[5] ^ 0x40);  // an entry count far above the table's room
    const struct {
        const char* name;
        std::string contents;
        bool removed;
        const char* expected;
    } cases[] = {
        {"missing", "", true, "kv72zt.bin is missing"},
        {"cut to its table", good.substr(0, 64), false, "kv72zt.bin is corrupt ("},
        {"cut in its last image", good.substr(0, good.size() - 1), false,
         "kv72zt.bin is corrupt ("},
        {"entry count", countBeyond, false, "kv72zt.bin is corrupt (entry count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removed)
            ASSERT_EQ(unlink(native(kDataGameDataFilePath).c_str()), 0);
        else
            mDir.write(relative, c.contents);
        const std::string found = problem();
        EXPECT_NE(found.find(c.expected), std::string::npos) << found;
    }
    mDir.write(relative, good);
    EXPECT_EQ(problem(), "");
}

TEST_F(DataCheckTest, FifoInPlaceOfADataFileIsRefusedWithoutWaiting) {
    const std::string path = native(kDataShaderFilePath);
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    std::string found;
    EXPECT_TRUE(os::test::returnsWithoutWaitingOnFifo(path, [&] { found = problem(); }));
    EXPECT_NE(found.find("AppShaderPackage.mfx is not a readable regular file"), std::string::npos)
        << found;
}

// ---- damage the game runs on, in a copy of the build's default data set -----------------------

// A copy of the build's data set: links to its files, so that a test puts a damaged file in
// place of one of them.
class DefaultDataDamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        ASSERT_FALSE(mDir.path().empty());
        const fs::path from = JX_DATA_DIR;
        mData = mDir.native("data");
        fs::create_directory(mData);
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
            const fs::path target = fs::path(mData) / fs::relative(e.path(), from);
            if (e.is_directory())
                fs::create_directory(target);
            else
                fs::create_symlink(e.path(), target);
        }
    }
    std::string path(const std::string& relative) const { return mData + "/" + relative; }
    std::string read(const std::string& relative) const { return mDir.read("data/" + relative); }
    // Puts `bytes` in place of a file of the set (the build's file stays untouched).
    void replace(const std::string& relative, const std::string& bytes) const {
        std::filesystem::remove(path(relative));
        mDir.write("data/" + relative, bytes);
    }
    std::vector<std::string> damage(std::string* problem = nullptr) const {
        std::vector<std::string> lines;
        const std::string found = checkDataDirectory(mData.c_str(), &lines);
        if (problem) *problem = found;
        EXPECT_EQ(found, "") << "damage the game runs on does not refuse the set";
        return lines;
    }

    TempDir mDir;
    std::string mData;
};

constexpr const char* kGameArchive = "nativePC/arc/game.arc";
constexpr const char* kSidePanel = "nativePC/kv72zt/kv72zt_cmn_l_BM_HQ_NOMIP.tex";
constexpr const char* kTitleMusic = "nativePC/sound/bgm/bgm_title.sngw";
constexpr const char* kBattleMusic = "nativePC/sound/bgm/bgm_battle.sngw";

// One flipped bit turns "sound\se\se" into "sound\seTse" in the archive's table.
std::string renamedEntry(std::string bytes) {
    bytes[8 + 8] = char(bytes[8 + 8] ^ 0x08);
    return bytes;
}

// Sixteen bits flipped across the middle of the picture.
std::string flippedPixels(std::string bytes) {
    for (size_t i = 0; i < 16; ++i) {
        const size_t at = bytes.size() / 2 + i * 97;
        bytes[at] = char(bytes[at] ^ (1 << (i % 8)));
    }
    return bytes;
}

TEST_F(DefaultDataDamageTest, TheBuildsDataSetHasNone) {
    EXPECT_EQ(damage(), std::vector<std::string>());
}

// Each damage the files' own checks let pass is found, told in one line naming the file, what
// is wrong and what the game uses instead; the set is not refused for it.
TEST_F(DefaultDataDamageTest, EachDamageIsToldInOneLineWithWhatIsUsedInstead) {
    const std::string loose = path("nativePC/sound/se/se.srqr");
    const std::string archive = "archive \"" + path(kGameArchive) + "\" ";
    const struct Case {
        const char* name;
        const char* file;
        std::function<std::string(const std::string&)> damaged;
        bool removeLoose;
        std::string line;
    } cases[] = {
        {"a renamed archive entry", kGameArchive, renamedEntry, false,
         archive +
             "holds an entry \"sound\\seTse\" where the data set has \"sound\\se\\se\" (a "
             "damaged name): \"sound\\se\\se\" is read from the loose file \"" +
             loose + "\" instead"},
        {"a renamed archive entry without a loose file", kGameArchive, renamedEntry, true,
         archive +
             "holds an entry \"sound\\seTse\" where the data set has \"sound\\se\\se\" (a "
             "damaged name): no loose file holds \"sound\\se\\se\", so the game goes without it"},
        {"sixteen flipped pixel bits", kSidePanel, flippedPixels, false,
         "texture \"" + path(kSidePanel) +
             "\" is damaged (its bytes differ from the data set's checksum): it is drawn as it "
             "reads"},
        {"music cut at 36%", kTitleMusic,
         [](const std::string& b) { return b.substr(0, b.size() * 36 / 100); }, false, ""},
        {"music cut at 75%", kBattleMusic,
         [](const std::string& b) { return b.substr(0, b.size() * 75 / 100); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string good = read(c.file);
        ASSERT_GT(good.size(), 1000u);
        const std::string bytes = c.damaged(good);
        replace(c.file, bytes);
        if (c.removeLoose) std::filesystem::remove(loose);
        std::string line = c.line;
        if (line.empty())
            line = "music stream \"" + path(c.file) + "\" is cut short (" +
                   std::to_string(bytes.size()) + " of the " + std::to_string(good.size()) +
                   " bytes its stream request gives): it plays up to the cut, then is silent";
        EXPECT_EQ(damage(), std::vector<std::string>{line});
        // Put back, the set has none again.
        replace(c.file, good);
        if (c.removeLoose)
            std::filesystem::create_symlink(std::string(JX_DATA_DIR) + "/nativePC/sound/se/se.srqr",
                                            loose);
        EXPECT_EQ(damage(), std::vector<std::string>());
    }
}

// A manifest of paths alone, as older generators wrote, checks what needs no manifest: the
// streams' lengths come from the stream request. A damaged manifest is told and checks
// nothing.
TEST_F(DefaultDataDamageTest, AnOlderOrDamagedManifestChecksWhatItCan) {
    const std::string text = read(kDataManifestName);
    DataManifest manifest;
    std::string error;
    ASSERT_TRUE(parseDataManifest(text, &manifest, &error)) << error;
    std::string paths;
    for (const DataManifestFile& f : manifest.files) paths += f.path + "\n";
    replace(kGameArchive, renamedEntry(read(kGameArchive)));
    replace(kSidePanel, flippedPixels(read(kSidePanel)));
    const std::string music = read(kTitleMusic);
    replace(kTitleMusic, music.substr(0, music.size() / 2));
    const std::string cut = "music stream \"" + path(kTitleMusic) + "\" is cut short";

    replace(kDataManifestName, paths);
    std::vector<std::string> lines = damage();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].find(cut), 0u) << lines[0];

    std::string broken = text;
    broken.replace(broken.find("\nfile ") + 1, 5, "fiel ");
    replace(kDataManifestName, broken);
    lines = damage();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "data set manifest \"" + path(kDataManifestName) +
                            "\" is damaged (line 3: unknown record \"fiel\"): archive entry names "
                            "and texture checksums go unchecked");
    EXPECT_EQ(lines[1].find(cut), 0u) << lines[1];
}

}  // namespace
