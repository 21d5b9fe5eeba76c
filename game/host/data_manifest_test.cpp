#include "game/host/data_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/file/file_test_support.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/shader_data.h"

namespace {

using os::test::TempDir;

DataManifest parsed(const std::string& text) {
    DataManifest manifest;
    std::string error;
    EXPECT_TRUE(parseDataManifest(text, &manifest, &error)) << error;
    return manifest;
}

// The writer lists each file with its size and checksum and each data archive's entries in
// table order; the reader gives back exactly that.
TEST(DataManifest, ListsFilesWithTheirChecksumsAndArchivesWithTheirEntries) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    datagen::DataSet set(dir.path());
    const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::vector<uint8_t> a(40, 7), b(3, 1);
    std::string error;
    const std::vector<uint8_t> archive = datagen::buildDataArchive(
        {{"sound\\se\\se", "rSoundRequest", &a}, {"sc\\DX9\\root", "rShaderPackage", &b}}, &error);
    ASSERT_FALSE(archive.empty()) << error;
    ASSERT_TRUE(set.write("nativePC\\a\\check.bin", check));
    ASSERT_TRUE(set.write("nativePC\\arc\\two.arc", archive));
    // Written again: listed once.
    ASSERT_TRUE(set.write("nativePC\\a\\check.bin", check));

    std::string text;
    ASSERT_TRUE(formatDataManifest(dir.path(), set.written(), &text, &error)) << error;
    const DataManifest manifest = parsed(text);
    ASSERT_EQ(manifest.files.size(), 2u) << text;
    const DataManifestFile* first = manifest.findFile("nativePC\\a\\check.bin");
    ASSERT_NE(first, nullptr) << text;
    EXPECT_TRUE(first->hasDigest);
    EXPECT_EQ(first->size, 9u);
    // The published check value of CRC-32 over "123456789".
    EXPECT_EQ(first->crc, 0xCBF43926u);
    const DataManifestFile* arc = manifest.findFile("nativePC\\arc\\two.arc");
    ASSERT_NE(arc, nullptr) << text;
    EXPECT_EQ(arc->size, archive.size());
    EXPECT_EQ(arc->crc, dataManifestCrc(archive.data(), archive.size()));

    const auto entries = manifest.entriesOf("nativePC\\arc\\two.arc");
    ASSERT_EQ(entries.size(), 2u) << text;
    EXPECT_EQ(entries[0]->path, "sound\\se\\se");
    EXPECT_EQ(entries[0]->className, "rSoundRequest");
    EXPECT_EQ(entries[1]->path, "sc\\DX9\\root");
    EXPECT_EQ(entries[1]->className, "rShaderPackage");
    EXPECT_TRUE(manifest.entriesOf("nativePC\\a\\check.bin").empty());
}

// A manifest of paths alone, as the generator first wrote them, reads as files without
// checksums; comments, blank lines and CRLF endings are passed over.
TEST(DataManifest, ReadsManifestsOfPathsAlone) {
    const DataManifest manifest =
        parsed("nativePC\\arc\\game.arc\n# a comment\n\nnativePC\\sound\\bgm\\bgm.stqr\r\n");
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[0].path, "nativePC\\arc\\game.arc");
    EXPECT_FALSE(manifest.files[0].hasDigest);
    EXPECT_EQ(manifest.files[1].path, "nativePC\\sound\\bgm\\bgm.stqr");
    EXPECT_TRUE(manifest.entries.empty());
    EXPECT_TRUE(manifest.entriesOf("nativePC\\arc\\game.arc").empty());
}

// A line it cannot take is refused with its number and reason, and nothing of the manifest is
// kept.
TEST(DataManifest, RefusesLinesItCannotTakeByNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a\nfile b 12\n", "line 2: a file record takes PATH SIZE CRC"},
        {"file b 1x 0000abcd\n", "line 1: size \"1x\" is no number"},
        {"file b 12 abcd\n", "line 1: CRC \"abcd\" is not eight hex digits"},
        {"file b 12 0000abcg\n", "line 1: CRC \"0000abcg\" is not eight hex digits"},
        {"entry a.arc x rArchive\n", "line 1: entry of \"a.arc\" before its file line"},
        {"file a.arc 1 00000000\nentry a.arc x\n",
         "line 2: an entry record takes ARCHIVE PATH CLASS"},
        {"dir a b\n", "line 1: unknown record \"dir\""},
        {"file  a 1 00000000\n", "line 1: an empty field or a control character"},
        {"a\tb\n", "line 1: an empty field or a control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DataManifest manifest;
        manifest.files.push_back({"left over"});
        std::string error;
        EXPECT_FALSE(parseDataManifest(c.text, &manifest, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(manifest.files.empty());
    }
}

// A path the format cannot hold, or a file that is not there, fails the writer with its reason.
TEST(DataManifest, TheWriterRefusesWhatItCannotList) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("a b", "x");
    std::string text, error;
    EXPECT_FALSE(formatDataManifest(dir.path(), {"a b"}, &text, &error));
    EXPECT_EQ(error, "data path \"a b\" cannot go into the manifest");
    EXPECT_FALSE(formatDataManifest(dir.path(), {"nativePC\\none"}, &text, &error));
    EXPECT_EQ(error, "cannot read back " + dir.native("nativePC/none"));
}

}  // namespace
