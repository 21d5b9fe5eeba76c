/*
 * Tests of the generated-set cache, run mostly on sets kept in temporary folders with made-up
 * program names and build ids. The expected bytes come from running the same generators straight
 * into a directory, past the cache, and whole file trees are compared with them. Counting the
 * entries of the set folder then shows whether a set was kept and whether temporaries were left.
 * The last test alone looks at the running program's own build id and set path.
 */
#include "tools/datagen/generated_data_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "os/file/file_test_support.h"
#include "tools/datagen/effect_list_data.h"
#include "tools/datagen/material_data.h"

namespace datagen::test {
namespace {

namespace fs = std::filesystem;

// Every file under a root by its relative path, with its bytes.
using FileTree = std::map<std::string, std::string>;

// Keys are relative, so trees under different roots can compare equal. Directories are skipped: an
// empty one makes no difference to a comparison.
FileTree readFileTree(const fs::path& root) {
    FileTree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        tree[fs::relative(entry.path(), root).string()] = bytes.str();
    }
    return tree;
}

// Counts direct children only, so a whole set is one entry and a leftover temporary directory
// would be a second.
size_t entriesIn(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Both must be listed in generators(); otherwise pathOf() gives an empty path and copy() keeps no
// set.
const std::vector<GeneratorFunction> kTwoGenerators = {&generateMaterialData, &generateEffectListData};

// The expectation is not fatal because gtest's ASSERT macros need a function returning void.
FileTree generatedDirectly(const std::vector<GeneratorFunction>& list) {
    os::test::TempDir dir;
    std::string error;
    EXPECT_TRUE(runGenerators(dir.path(), list, &error)) << error;
    return readFileTree(dir.path());
}

TEST(GeneratedSets, EveryCopyHoldsWhatTheGeneratorsWrite) {
    os::test::TempDir folder, first, second;
    const GeneratedSets sets(folder.path(), "program", "0a1b");
    std::string error;
    ASSERT_TRUE(sets.copy(first.path(), kTwoGenerators, &error)) << error;
    ASSERT_TRUE(sets.copy(second.path(), kTwoGenerators, &error)) << error;
    const FileTree direct = generatedDirectly(kTwoGenerators);
    // Without this, two empty trees would compare equal and prove nothing.
    ASSERT_GE(direct.size(), 2u);
    EXPECT_EQ(readFileTree(first.path()), direct);
    EXPECT_EQ(readFileTree(second.path()), direct);
    // The set is kept, and no temporary beside it.
    EXPECT_EQ(readFileTree(sets.pathOf(kTwoGenerators)), direct);
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(GeneratedSets, ASetInPlaceIsCopiedWithoutGenerating) {
    os::test::TempDir folder, into;
    const GeneratedSets sets(folder.path(), "program", "0a1b");
    const fs::path set = sets.pathOf(kTwoGenerators);
    // copy() takes the directory's existence as the sign of a finished set. The single marker
    // file, which the generators do not write, shows in the result that none of them ran.
    fs::create_directories(set);
    std::ofstream(set / "made-by-another-process") << "x";
    std::string error;
    ASSERT_TRUE(sets.copy(into.path(), kTwoGenerators, &error)) << error;
    EXPECT_EQ(readFileTree(into.path()), (FileTree{{"made-by-another-process", "x"}}));
}

TEST(GeneratedSets, ProcessesStartingAtOnceAllGetTheWholeSet) {
    os::test::TempDir folder, base;
    const GeneratedSets sets(folder.path(), "program", "0a1b");
    constexpr int kProcesses = 4;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child reports through its exit status, since a gtest failure recorded here would not
        // reach the parent. _exit skips destructors, so the child does not destroy the TempDir
        // objects that the parent and its siblings still use.
        if (pid == 0) {
            std::string error;
            const fs::path into = fs::path(base.path()) / std::to_string(i);
            fs::create_directory(into);
            ::_exit(sets.copy(into.string(), kTwoGenerators, &error) ? 0 : 1);
        }
        children.push_back(pid);
    }
    // All children must have ended before their directories are read. WIFEXITED also catches a
    // child killed by a signal.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const FileTree direct = generatedDirectly(kTwoGenerators);
    for (int i = 0; i < kProcesses; ++i)
        EXPECT_EQ(readFileTree(fs::path(base.path()) / std::to_string(i)), direct) << i;
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

TEST(GeneratedSets, EachProgramBuildAndGeneratorListHasASetOfItsOwn) {
    // pathOf() only builds a name, so this folder need not exist.
    const fs::path folder = "/data";
    const std::vector<fs::path> paths = {
        GeneratedSets(folder, "program", "01").pathOf(kTwoGenerators),
        GeneratedSets(folder, "program", "02").pathOf(kTwoGenerators),
        GeneratedSets(folder, "other", "01").pathOf(kTwoGenerators),
        GeneratedSets(folder, "program", "01").pathOf({&generateEffectListData, &generateMaterialData}),
        GeneratedSets(folder, "program", "01").pathOf({&generateMaterialData}),
    };
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i].parent_path(), folder) << i;
        // Takes each pair once, 10 for the five paths. The fourth has the first's generators in
        // reverse order and the fifth only the first of them, so both order and length must show
        // in the name.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(paths[i], paths[j]) << i << " " << j;
    }
}

// Being local to this test, it is not in generators(), so a list holding it has no set path.
bool writeOneFile(DataSet& set) { return set.write("one\\file.bin", "abc", 3); }

TEST(GeneratedSets, WithoutAPlaceForTheSetTheGeneratorsWriteIntoTheDirectory) {
    os::test::TempDir folder;
    const std::string notAFolder = folder.native("file");
    // A regular file stands where the set folder should be. pathOf() still names a set under it,
    // but creating the temporary directory fails and copy() falls back to the target directory.
    folder.write("file", "");
    struct Case {
        GeneratedSets sets;
        std::vector<GeneratorFunction> list;
    };
    const Case cases[] = {
        {GeneratedSets(folder.path(), "program", ""), kTwoGenerators},           // no build id
        {GeneratedSets(folder.path(), "program", "01"), {&writeOneFile}},        // not a listed generator
        {GeneratedSets(notAFolder, "program", "01"), kTwoGenerators},            // not writable
    };
    for (const Case& c : cases) {
        os::test::TempDir into;
        std::string error;
        ASSERT_TRUE(c.sets.copy(into.path(), c.list, &error)) << error;
        EXPECT_EQ(readFileTree(into.path()), generatedDirectly(c.list));
    }
    // The first two cases were given this very folder, so a set kept by either would be counted
    // here.
    EXPECT_EQ(entriesIn(folder.path()), 1u) << "only the file";
}

TEST(GeneratedSets, AFailingGeneratorFailsTheCopyWithItsMessage) {
    os::test::TempDir folder, into;
    std::string error;
    // The lambda is not a listed generator, so this goes straight to runGenerators() without a
    // temporary set.
    EXPECT_FALSE(GeneratedSets(folder.path(), "program", "01")
                     .copy(into.path(), {+[](DataSet& set) { return set.fail("out of ink"); }}, &error));
    EXPECT_EQ(error, "out of ink");
}

TEST(GeneratedSets, ANewBuildsSetReplacesTheProgramsEarlierOnes) {
    os::test::TempDir folder;
    const GeneratedSets earlier(folder.path(), "program", "01");
    // The name begins with "program" but not with "program-", the prefix that removal looks for,
    // so this set must survive.
    const GeneratedSets otherProgram(folder.path(), "program_two", "01");
    const GeneratedSets current(folder.path(), "program", "02");
    std::string error;
    // The current build comes last: removal runs after its set is renamed into place, when both
    // other sets already exist.
    for (const GeneratedSets* sets : {&earlier, &otherProgram, &current}) {
        os::test::TempDir into;
        ASSERT_TRUE(sets->copy(into.path(), kTwoGenerators, &error)) << error;
    }
    EXPECT_FALSE(fs::exists(earlier.pathOf(kTwoGenerators)));
    EXPECT_TRUE(fs::exists(otherProgram.pathOf(kTwoGenerators)));
    EXPECT_TRUE(fs::exists(current.pathOf(kTwoGenerators)));
}

TEST(GeneratedSets, TheProgramsSetsAreNamedByItsBuildId) {
    const std::string id = programBuildId();
    EXPECT_GE(id.size(), 16u) << "without a build id every test generates its data";
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    const fs::path set = GeneratedSets::ofProgram().pathOf(kTwoGenerators);
    EXPECT_EQ(set.parent_path().filename(), "generated-data");
    // An empty id would be found in any name; the length check above rules that out.
    EXPECT_NE(set.filename().string().find(id), std::string::npos) << set;
}

}  // namespace
}  // namespace datagen::test
