// Fuzzes the tactic listing reader: any text parses to a file or to an error with a line inside
// the text, and a parsed file resolves (alone, so to an error for the other characters) without
// a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/tactic_gen/tactic_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    tactic_listing::File file;
    tactic_listing::Error error;
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (!tactic_listing::parse_file("fuzz.txt", text, -1, file, error)) {
        if (error.line < 0 || size_t(error.line) > lines || error.message.empty()) std::abort();
        return 0;
    }
    for (const auto& r : file.routines)
        for (const auto& s : r.steps)
            if (!s.primitive) std::abort();
    tactic_listing::Listing listing;
    std::vector<tactic_listing::File> files{file};
    tactic_listing::resolve(files, listing, error);
    return 0;
}
