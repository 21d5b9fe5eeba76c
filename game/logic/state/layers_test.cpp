// The game logic's folders are layers: the state at the bottom, then runtime, stage, fighters,
// cpu (the computer opponent), effects and flow. A folder's code includes the state and the
// folders below it; of a folder above it, only that folder's services.h, which names every call
// that runs upward. Tests, the support headers of tests and benchmarks, and fuzz targets may reach
// any folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An entry's index is its layer's rank, with higher layers later, so reordering the list changes
// which includes are allowed. A folder missing here has its own files skipped, while includes that
// name it are reported.
constexpr std::array<const char*, 7> kLayers = {"state",    "runtime", "stage", "fighters",
                                                "cpu",      "effects", "flow"};

int layerOf(const std::string& folder) {
    const auto it = std::find(kLayers.begin(), kLayers.end(), folder);
    return it == kLayers.end() ? -1 : int(it - kLayers.begin());
}

struct Source {
    std::string path;  // relative to game/logic, "folder/name"
    std::string text;
};

// Matches anywhere in the path, folder names included. Only the including file gets this
// exemption: a non-test file that includes a test header is still judged by that header's folder.
bool isTestCode(const std::string& path) {
    return path.find("_test.cpp") != std::string::npos ||
           path.find("_support.h") != std::string::npos ||
           path.find("_fuzz.cpp") != std::string::npos;
}

// One line per include of a game-logic file that breaks the layering.
std::vector<std::string> layeringViolations(const std::vector<Source>& sources) {
    // Group 1 is the folder and group 2 the rest of the path up to the closing quote, so a
    // services.h in a subfolder does not equal "services.h" below. Includes in angle brackets or
    // from outside game/logic do not match and are ignored.
    static const std::regex include(R"re(^\s*#\s*include\s+"game/logic/([^/"]+)/([^"]+)")re");
    std::vector<std::string> out;
    for (const Source& source : sources) {
        if (isTestCode(source.path)) continue;
        // For a file directly in the root, find gives npos and the whole file name is looked up,
        // which yields -1 and skips the file.
        const int own = layerOf(source.path.substr(0, source.path.find('/')));
        if (own < 0) continue;
        std::istringstream lines(source.text);
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const int target = layerOf(m[1]);
            const bool upward = target > own;
            // From runtime (1) to stage (2) is upward, so only services.h passes. The state (0) is
            // refused even that, because own > 0 fails.
            const bool allowed = !upward || (own > 0 && m[2] == "services.h");
            // An unlisted target is -1, which never counts as upward and so looks allowed; it
            // needs its own test to be reported.
            if (target < 0 || !allowed) out.push_back(source.path + ": " + line);
        }
    }
    return out;
}

std::vector<Source> gameLogicSources() {
    namespace fs = std::filesystem;
    std::vector<Source> sources;
    const fs::path root = JX_GAME_LOGIC_DIR;
    // Throws if the root cannot be opened, which fails the test. The visiting order is
    // unspecified, so reported lines may change order between machines.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        // The generic form has forward slashes on every platform, and layeringViolations splits
        // off the folder at '/'.
        sources.push_back({fs::relative(entry.path(), root).generic_string(), text.str()});
    }
    return sources;
}

TEST(GameLogicLayers, AnIncludeIsJudgedByTheLayersOfItsFileAndItsTarget) {
    struct Case {
        const char* path;
        const char* line;
        bool violation;
    };
    const Case cases[] = {
        {"fighters/hit_check.cpp", "#include \"game/logic/runtime/anim.h\"", false},
        {"fighters/hit_check.cpp", "#include \"game/logic/state/game_state.h\"", false},
        {"fighters/hit_check.cpp", "#include \"game/logic/fighters/sa_gauge.h\"", false},
        {"fighters/hit_check.cpp", "#include \"game/logic/effects/services.h\"", false},
        {"fighters/hit_check.cpp", "#include \"game/logic/effects/effect_pool.h\"", true},
        {"fighters/hit_check.cpp", "#include \"game/logic/flow/grade_stats.h\"", true},
        {"runtime/anim.cpp", "#include \"game/logic/stage/bg_layer.h\"", true},
        {"runtime/anim.cpp", "#include \"game/logic/stage/services.h\"", false},
        {"flow/game_task.cpp", "#include \"game/logic/effects/effect_pool.h\"", false},
        {"state/fighter_state.h", "#include \"game/logic/fighters/services.h\"", true},
        {"state/fighter_state.h", "#include \"game/logic/runtime/anim.h\"", true},
        {"state/game_state.h", "#include \"game/logic/state/flow_state.h\"", false},
        {"stage/bg_layer.cpp", "#include \"game/logic/nowhere/file.h\"", true},
        {"stage/bg_layer_test.cpp", "#include \"game/logic/flow/game_task.h\"", false},
        {"effects/effect_test_support.h", "#include \"game/logic/flow/game_task.h\"", false},
        {"runtime/anim_script_fuzz.cpp", "#include \"game/logic/flow/game_task.h\"", false},
    };
    for (const Case& c : cases) {
        // The leading comment line puts the include second, so each case also shows that scanning
        // goes past the first line.
        const std::vector<Source> one = {{c.path, std::string("// a file\n") + c.line + "\n"}};
        EXPECT_EQ(layeringViolations(one).size(), c.violation ? 1u : 0u) << c.path << ": " << c.line;
    }
}

TEST(GameLogicLayers, EachFolderIncludesOnlyTheLayersBelowItAndTheServicesOfThoseAbove) {
    const std::vector<Source> sources = gameLogicSources();
    // A wrong or empty directory would give no violations and pass unnoticed, so the test stops
    // here unless more than 100 files were read.
    ASSERT_GT(sources.size(), 100u) << "read the game logic at " << JX_GAME_LOGIC_DIR;
    std::string report;
    for (const std::string& v : layeringViolations(sources)) report += v + "\n";
    EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
