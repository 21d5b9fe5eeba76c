// datagen OUTDIR: writes the default data set under OUTDIR, then OUTDIR/data.manifest listing
// every file written with its size and checksum, and each archive's entries (the format is in
// game/host/data_manifest.h). datagen --move-list FILE: writes the players' move list
// (docs/moves.md in the source tree) into FILE. Exit status 1 on any failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "game/host/data_manifest.h"
#include "tools/datagen/generators.h"
#include "tools/datagen/move_list.h"

namespace {

int writeMoveList(const char* path) {
    const std::string text = datagen::moveListText();
    std::FILE* f = std::fopen(path, "wb");
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) return 1;
    if (!ok) {
        std::fprintf(stderr, "datagen: cannot write \"%s\"\n", path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--move-list") == 0) return writeMoveList(argv[2]);
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: datagen OUTDIR | datagen --move-list FILE\n");
        return 2;
    }
    datagen::DataSet set(argv[1]);
    if (!datagen::generateAll(set)) {
        std::fprintf(stderr, "datagen: %s\n", set.error().c_str());
        return 1;
    }
    std::string manifest, error;
    if (!formatDataManifest(set.root(), set.written(), &manifest, &error)) {
        std::fprintf(stderr, "datagen: %s\n", error.c_str());
        return 1;
    }
    if (!set.write(kDataManifestName, manifest.data(), manifest.size())) {
        std::fprintf(stderr, "datagen: %s\n", set.error().c_str());
        return 1;
    }
    return 0;
}
