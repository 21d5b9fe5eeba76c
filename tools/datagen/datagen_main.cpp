// datagen OUTDIR: writes the default data set under OUTDIR, then OUTDIR/data.manifest listing
// every file written (one engine path per line). Exit status 1 on any failure.
#include <cstdio>
#include <string>

#include "tools/datagen/generators.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: datagen OUTDIR\n");
        return 2;
    }
    datagen::DataSet set(argv[1]);
    if (!datagen::generateAll(set)) {
        std::fprintf(stderr, "datagen: %s\n", set.error().c_str());
        return 1;
    }
    std::string manifest;
    for (const std::string& path : set.written()) manifest += path + '\n';
    if (!set.write("data.manifest", manifest.data(), manifest.size())) {
        std::fprintf(stderr, "datagen: %s\n", set.error().c_str());
        return 1;
    }
    return 0;
}
