// A fuzz target's entry run over files, without the fuzzing engine: the builds made with the
// usual compiler replay the shipped seeds of every fuzz target as a test this way (the fuzz
// build itself, with libFuzzer and the sanitizers, is scripts/fuzz). Each argument is a file, or
// a folder whose regular files run in name order; an empty input runs first. A target that
// crashes, aborts or traps fails the run; a file that cannot be read, or no file at all, is an
// error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> inside;
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                if (entry.is_regular_file()) inside.push_back(entry.path());
            }
            if (error) {
                std::fprintf(stderr, "fuzz replay: cannot list %s: %s\n", argv[i], error.message().c_str());
                return 1;
            }
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(path);
        }
    }
    // A target ships seeds: without any the run would replay only the empty input and pass.
    if (files.empty()) {
        std::fprintf(stderr, "fuzz replay: no seed (its fuzz_corpus folder is missing or empty)\n");
        return 1;
    }
    const uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A copy of exactly the input's size, so that a read past its end leaves the buffer.
        std::vector<uint8_t> data(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
    }
    std::printf("fuzz replay: %zu inputs and the empty one ran\n", files.size());
    return 0;
}
