// archive_tool: creates, lists and extracts archives (usage: archive_tool without arguments).
#include <cstdio>

#include "engine/framework/archive_tool.h"

int main(int argc, char** argv) {
    return runArchiveTool(argc, argv, stdout, stderr);
}
