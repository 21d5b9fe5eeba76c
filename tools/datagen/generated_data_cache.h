// Test support: a generated data set made once per build of a program and copied into each
// test's own directory.
//
// A set is named by the program, its build id and the generators that make it, in order, so a
// changed generator (a new build of the program) never serves old files. The first process that
// needs a set writes it under a temporary name and renames it into place, holding a lock on the
// folder; processes starting at once wait for it and use its set. The program's sets of
// earlier builds are removed when a new one is in place. Without a build id or a writable folder
// the generators write straight into the test's directory.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/file/file.h"
#include "os/file/file_test_support.h"
#include "tools/datagen/data_set.h"
#include "tools/datagen/generators.h"

namespace datagen::test {

using GeneratorFunction = bool (*)(DataSet&);

// The running program's GNU build id in hex, or "" when it has none.
inline std::string programBuildId() {
    static const std::string id = [] {
        std::string hex;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* out) -> int {
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_NOTE) continue;
                    const size_t align = ph.p_align == 8 ? 8 : 4;
                    auto padded = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
                    const char* p = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                    const char* end = p + ph.p_memsz;
                    while (p + sizeof(ElfW(Nhdr)) <= end) {
                        const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
                        const char* name = p + sizeof *note;
                        const char* desc = name + padded(note->n_namesz);
                        if (desc + note->n_descsz > end) break;
                        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                            std::memcmp(name, "GNU", 4) == 0) {
                            static const char kDigits[] = "0123456789abcdef";
                            std::string& s = *static_cast<std::string*>(out);
                            for (uint32_t b = 0; b < note->n_descsz; ++b) {
                                const auto byte = static_cast<uint8_t>(desc[b]);
                                s += kDigits[byte >> 4];
                                s += kDigits[byte & 15];
                            }
                            return 1;
                        }
                        p = desc + padded(note->n_descsz);
                    }
                }
                return 1;  // the first object is the program; its libraries do not count
            },
            &hex);
        return hex;
    }();
    return id;
}

// Runs the generators in order into `root`; false with the first failure's message.
inline bool runGenerators(const std::string& root, const std::vector<GeneratorFunction>& list,
                          std::string* error) {
    DataSet set(root);
    for (GeneratorFunction generate : list)
        if (!generate(set)) {
            *error = set.error().empty() ? "data generation failed" : set.error();
            return false;
        }
    return true;
}

// The sets of one build of a program, kept in one folder.
class GeneratedSets {
public:
    GeneratedSets(std::filesystem::path folder, std::string program, std::string buildId)
        : mFolder(std::move(folder)), mProgram(std::move(program)), mBuildId(std::move(buildId)) {}

    // The running program's sets, in "generated-data" beside it.
    static const GeneratedSets& ofProgram() {
        static const GeneratedSets sets = [] {
            std::error_code ec;
            const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (ec) return GeneratedSets({}, {}, {});
            return GeneratedSets(program.parent_path() / "generated-data", program.filename().string(),
                                 programBuildId());
        }();
        return sets;
    }

    // Where the set of these generators is kept ("" when it is not): the list is spelled by
    // each generator's place among `generators()`.
    std::filesystem::path pathOf(const std::vector<GeneratorFunction>& list) const {
        if (mFolder.empty() || mBuildId.empty() || list.empty()) return {};
        std::string name = mProgram + "-" + mBuildId;
        const std::vector<Generator>& all = generators();
        for (GeneratorFunction generate : list) {
            size_t i = 0;
            while (i < all.size() && all[i].run != generate) ++i;
            if (i == all.size()) return {};
            name += "-" + std::to_string(i);
        }
        return mFolder / name;
    }

    // Writes the output of the generators, run in order, into the directory `into`: a copy of
    // the set of them, made first if it is not there yet. False with a message on failure.
    bool copy(const std::string& into, const std::vector<GeneratorFunction>& list,
              std::string* error) const {
        const std::filesystem::path set = pathOf(list);
        if (set.empty()) return runGenerators(into, list, error);
        std::error_code ec;
        std::filesystem::path source = set;
        const std::filesystem::path temporary = set.string() + ".tmp" + std::to_string(::getpid());
        if (!std::filesystem::is_directory(set, ec)) {
            // One process at a time makes a set: the others wait for it and copy what it made.
            std::filesystem::create_directories(mFolder, ec);
            const FolderLock lock(mFolder);
            if (!std::filesystem::is_directory(set, ec)) {
                std::filesystem::remove_all(temporary, ec);
                std::filesystem::create_directories(temporary, ec);
                if (ec) return runGenerators(into, list, error);
                if (!runGenerators(temporary.string(), list, error)) {
                    std::filesystem::remove_all(temporary, ec);
                    return false;
                }
                std::filesystem::rename(temporary, set, ec);
                if (!ec)
                    removeOtherBuilds();
                else if (!std::filesystem::is_directory(set, ec))
                    source = temporary;  // neither this set nor another process's is in place
            }
        }
        std::filesystem::copy(source, into,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              ec);
        if (ec) *error = "copying the generated data: " + ec.message();
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
        return !ec;
    }

private:
    // The folder locked against the other processes while it lives (unlocked when it cannot be
    // opened: the processes then may each make the set, and the first rename wins).
    class FolderLock {
    public:
        explicit FolderLock(const std::filesystem::path& folder)
            : mFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
            if (mFd >= 0)
                while (::flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
                }
        }
        ~FolderLock() {
            if (mFd >= 0) ::close(mFd);
        }
        FolderLock(const FolderLock&) = delete;
        FolderLock& operator=(const FolderLock&) = delete;

    private:
        int mFd;
    };

    // Removes the program's sets (and unfinished ones) of other builds.
    void removeOtherBuilds() const {
        const std::string program = mProgram + "-";
        const std::string ours = program + mBuildId + "-";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(program) && !name.starts_with(ours))
                std::filesystem::remove_all(entry.path(), ec);
        }
    }

    std::filesystem::path mFolder;
    std::string mProgram;
    std::string mBuildId;
};

// The output of the generators, run in order, written into `into` from the running program's
// set of them.
inline bool copyGeneratedData(const std::string& into, const std::vector<GeneratorFunction>& list,
                              std::string* error) {
    return GeneratedSets::ofProgram().copy(into, list, error);
}

// The bytes of one file (by its engine path) of the generators' output, run in order: read in
// place from the running program's set of them, or from a copy made with the set when it is not
// there yet. False with a message on failure.
inline bool readGeneratedFile(const std::vector<GeneratorFunction>& list, std::string_view enginePath,
                              std::vector<uint8_t>* bytes, std::string* error) {
    const GeneratedSets& sets = GeneratedSets::ofProgram();
    const std::filesystem::path set = sets.pathOf(list);
    const os::test::TempDir dir;
    std::string root = set.string();
    std::error_code ec;
    if (set.empty() || !std::filesystem::is_directory(set, ec)) {
        if (!sets.copy(dir.path(), list, error)) return false;
        root = dir.path();
    }
    if (os::readWholeFile(DataSet(root).hostPath(enginePath).c_str(), uint64_t(1) << 30, bytes))
        return true;
    *error = "the generators wrote no " + std::string(enginePath);
    return false;
}

}  // namespace datagen::test
