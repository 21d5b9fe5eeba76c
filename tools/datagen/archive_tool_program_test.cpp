// The archive_tool program: every archive of the default data set the build generated extracts
// and packs back into the same bytes, and entries of every resource class on one path extract to
// files of their own under their classes' extensions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/host/data_manifest.h"
#include "os/file/file_test_support.h"

extern char** environ;

namespace datagen {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that is missing or cannot be opened gives an empty vector rather than an error, so a
// caller has to tell "absent" from "equal" itself. The first test does this by asserting that the
// original is not empty before it compares.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent directories are made first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed at the end of the statement and the file is complete
// before any program is started on it.
void writeBytes(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs the program with the arguments, its output appended to `log`; answers its exit status
// (-1 when it could not start or did not exit).
int runTool(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all = {JX_ARCHIVE_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, which must therefore neither grow nor change
    // until the spawn has returned. The null entry at the end is what marks the end of the
    // arguments for posix_spawn.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the log first and standard error is then made a copy of it, so
    // the order of the two actions matters. Appending keeps the output of earlier runs, so one log
    // serves all the runs of a test.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for one. A program ended by
    // a signal also answers -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The class and file of each manifest line, comments left out.
std::vector<std::pair<std::string, std::string>> readManifest(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The words are split at white space, so a line holds the class first and the file second,
        // and a file name with a space in it would be cut short.
        std::istringstream words(line);
        std::string className, file;
        words >> className >> file;
        lines.emplace_back(className, file);
    }
    return lines;
}

// The archives of the data set the build generated, as host paths; its manifest lists every
// file written.
std::vector<std::string> generatedArchives() {
    std::vector<std::string> archives;
    const Bytes text = readBytes(std::string(JX_DATA_DIR) + "/" + kDataManifestName);
    DataManifest manifest;
    std::string error;
    if (!parseDataManifest(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &manifest,
            &error)) {
        // ADD_FAILURE is used since the fatal assertions need a function returning void. The empty
        // list returned here then stops the calling test at its first assertion.
        ADD_FAILURE() << "the generated manifest does not read: " << error;
        return archives;
    }
    for (const DataManifestFile& file : manifest.files) {
        std::string path = file.path;
        // The length test comes first because size() - 4 would wrap round for a shorter path. A
        // path that is nothing but ".arc" is skipped too.
        if (path.size() <= 4 || path.compare(path.size() - 4, 4, ".arc") != 0) continue;
        // The manifest's paths may use backslashes, which are ordinary characters in a file name
        // on a POSIX host.
        for (char& c : path)
            if (c == '\\') c = '/';
        archives.push_back(std::string(JX_DATA_DIR) + "/" + path);
    }
    return archives;
}

TEST(ArchiveToolProgram, GeneratedArchivesPackBackIntoTheSameBytes) {
    const std::vector<std::string> archives = generatedArchives();
    ASSERT_FALSE(archives.empty()) << "no archive listed in " JX_DATA_DIR "/data.manifest";
    os::test::TempDir dir;
    const std::string log = dir.native("log.txt");
    for (size_t i = 0; i < archives.size(); ++i) {
        SCOPED_TRACE(archives[i]);
        const std::string& archive = archives[i];
        // The index keeps each archive's directory, manifest and repacked file apart, so nothing
        // left by one round can end up in the next.
        const std::string out = dir.native("out" + std::to_string(i));
        const std::string manifest = dir.native("m" + std::to_string(i) + ".txt");
        const std::string again = dir.native("again" + std::to_string(i) + ".arc");
        ASSERT_EQ(runTool({"extract", archive, out, "--manifest", manifest}, log), 0)
            << dir.read("log.txt");
        // The generator's classes are linked: the manifest names them.
        const auto lines = readManifest(manifest);
        ASSERT_FALSE(lines.empty());
        for (const auto& [className, file] : lines) {
            // A class the program has no name for appears as its hexadecimal number, as
            // "0x00001234" does in the next test.
            EXPECT_EQ(className.rfind("0x", 0), std::string::npos) << className;
            EXPECT_NE(file.substr(file.rfind('.')), ".bin") << file;
        }
        // The manifest written by the extraction is handed back as the list of entries, so the
        // classes and their order come from it and not from the directory.
        ASSERT_EQ(runTool({"create", again, out, "@" + manifest}, log), 0) << dir.read("log.txt");
        const Bytes original = readBytes(archive);
        ASSERT_FALSE(original.empty());
        EXPECT_TRUE(readBytes(again) == original);
    }
}

TEST(ArchiveToolProgram, EveryResourceClassOnOnePathGetsAFileOfItsOwn) {
    struct Case {
        const char* className;
        const char* file;  // the extracted file of the entry "snd\a"
    };
    // The order is part of the expectation, since the first entry to claim a name keeps it.
    // "rSoundSourcePC" takes snd/a.bin, so the later "0x00001234" gets snd/a.2.bin, and the second
    // "rSoundRequest" gets snd/a.2.srqr.
    const Case cases[] = {
        {"rSoundRequest", "snd/a.srqr"},
        {"rSoundBank", "snd/a.sbkr"},
        {"rSoundStreamRequest", "snd/a.stqr"},
        {"rSoundSourceMSADPCM", "snd/a.xsew"},
        {"rSoundSourceOggVorbis", "snd/a.sngw"},
        {"rSoundSourcePC", "snd/a.bin"},
        {"rTexture", "snd/a.tex"},
        {"rSceneTexture", "snd/a.stex"},
        {"rRenderTargetTexture", "snd/a.rtex"},
        {"rShader2", "snd/a.mfx"},
        {"rShaderPackage", "snd/a.spkg"},
        {"rShaderCache", "snd/a.sch"},
        {"rVibration", "snd/a.vib"},
        {"rArchive", "snd/a.arc"},
        {"0x00001234", "snd/a.2.bin"},
        {"rSoundRequest", "snd/a.2.srqr"},
    };
    os::test::TempDir dir;
    std::vector<std::string> create = {"create", dir.native("one.arc"), dir.native("src")};
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Every file name cuts to the entry path "snd\a".
        const std::string name = "snd/a." + std::to_string(i);
        // Each entry differs in both length and content: entry 0 is 100 bytes of 'a', entry 15 is
        // 115 bytes of 'p'. Two entries swapped or merged would show in the comparison below.
        writeBytes(dir.native("src/" + name), Bytes(100 + i, uint8_t('a' + i)));
        create.push_back(std::string(cases[i].className) + ":" + name);
    }
    const std::string log = dir.native("log.txt");
    ASSERT_EQ(runTool(create, log), 0) << dir.read("log.txt");
    ASSERT_EQ(runTool({"extract", dir.native("one.arc"), dir.native("out"), "--manifest",
                       dir.native("m.txt")},
                      log),
              0)
        << dir.read("log.txt");
    const auto lines = readManifest(dir.native("m.txt"));
    // This has to be fatal, because the loop indexes `lines` by the case number.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].className);
        EXPECT_EQ(lines[i].first, cases[i].className);
        EXPECT_EQ(lines[i].second, cases[i].file);
        EXPECT_TRUE(readBytes(dir.native("out/" + std::string(cases[i].file))) ==
                    Bytes(100 + i, uint8_t('a' + i)));
    }
    // Packing the extracted files again must lead back to the one entry path, also for names with
    // a number in them such as snd/a.2.bin, or the two archives would differ.
    ASSERT_EQ(
        runTool({"create", dir.native("two.arc"), dir.native("out"), "@" + dir.native("m.txt")},
                log),
        0)
        << dir.read("log.txt");
    EXPECT_TRUE(readBytes(dir.native("two.arc")) == readBytes(dir.native("one.arc")));
}

}  // namespace
}  // namespace datagen
