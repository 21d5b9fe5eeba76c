// Writes or checks the tactic reports kept beside the tactic listings: the argument scan
// (argument_scan.txt) and the static reachability of the table entries (reachability.txt).
//
// Usage: tactic_report --write DIR | --check DIR
//
// DIR holds the listings (tactics_00.txt .. tactics_19.txt), the two reports and the coverage
// report of bench/tactic_coverage (coverage.txt), which --check holds against the walk: made
// against the same walk, every reachable entry that never ran with its reason, nothing run that
// the walk finds unreachable. --write makes
// the reports afresh from the listings, the game's command lists and its choice tables. --check
// makes them in memory and fails (exit status 1) on a finding or an unreachable entry that the
// committed report does not list; what the committed report lists and is no longer found is
// printed as a note. The reachability counts the reaction codes and family-C kinds the game can
// raise (game_raisable) as the walk's inputs.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/logic/state/game_state.h"
#include "tools/tactic_gen/tactic_game_inputs.h"
#include "tools/tactic_gen/tactic_scan.h"

namespace {

constexpr const char* kScanFile = "argument_scan.txt";
constexpr const char* kReachFile = "reachability.txt";
constexpr const char* kCoverageFile = "coverage.txt";

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

// Fails on keys of `made` missing from `kept`; notes the keys of `kept` no longer made.
bool compare(const char* what, const std::vector<std::string>& made,
             const std::vector<std::string>& kept) {
    const std::set<std::string> keptSet(kept.begin(), kept.end()),
        madeSet(made.begin(), made.end());
    size_t fresh = 0;
    for (const std::string& k : made)
        if (!keptSet.count(k)) {
            if (!fresh++) std::fprintf(stderr, "%s: new, not in the committed report:\n", what);
            std::fprintf(stderr, "  %s\n", k.c_str());
        }
    size_t gone = 0;
    for (const std::string& k : kept)
        if (!madeSet.count(k)) {
            if (!gone++)
                std::printf("%s: listed by the committed report, no longer found:\n", what);
            std::printf("  %s\n", k.c_str());
        }
    return fresh == 0;
}

// The report's line of totals.
std::string summary(const std::string& reachText) {
    std::istringstream in(reachText);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 10, "reachable ") == 0) return line;
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "--write" && mode != "--check") {
        std::fprintf(stderr, "usage: tactic_report --write DIR | --check DIR\n");
        return 2;
    }
    const std::string dir = argv[2];
    tactic_listing::Listing listing;
    tactic_listing::Error error;
    if (!tactic_listing::load(dir, listing, error)) {
        std::fprintf(stderr, "%s\n", error.text().c_str());
        return 1;
    }
    auto commands = std::make_unique<tactic_scan::CommandLists>();
    auto tables = std::make_unique<tactic_scan::ChoiceTables>();
    {
        GameContextScope context;
        tactic_scan::game_command_lists(*commands);
    }
    tactic_scan::game_choice_tables(*tables);
    auto raisable = std::make_unique<tactic_scan::Raisable>();
    tactic_scan::game_raisable(*raisable);
    const auto reach = tactic_scan::walk(listing, *tables, *raisable);
    const auto findings = tactic_scan::scan(listing, *commands, reach.get());
    const std::string scanText = tactic_scan::scan_report(findings);
    const std::string reachText = tactic_scan::reach_report(listing, *reach, raisable.get());

    if (mode == "--write") {
        for (const auto& [name, text] :
             {std::pair{kScanFile, &scanText}, std::pair{kReachFile, &reachText}}) {
            if (!writeFile(dir + "/" + name, *text)) {
                std::fprintf(stderr, "tactic_report: cannot write %s/%s\n", dir.c_str(), name);
                return 1;
            }
        }
        std::printf("%zu findings; %s\n", findings.size(), summary(reachText).c_str());
        return 0;
    }
    std::string keptScan, keptReach;
    if (!readFile(dir + "/" + kScanFile, keptScan) ||
        !readFile(dir + "/" + kReachFile, keptReach)) {
        std::fprintf(stderr, "tactic_report: the committed reports %s and %s are missing in %s\n",
                     kScanFile, kReachFile, dir.c_str());
        return 1;
    }
    bool ok = compare("argument scan", tactic_scan::report_keys(scanText),
                      tactic_scan::report_keys(keptScan));
    ok = compare("reachability", tactic_scan::reach_report_keys(reachText),
                 tactic_scan::reach_report_keys(keptReach)) &&
         ok;
    // The coverage report of the last coverage run, against the walk made now.
    std::string coverage;
    if (!readFile(dir + "/" + kCoverageFile, coverage)) {
        std::fprintf(stderr, "tactic_report: the coverage report %s is missing in %s\n",
                     kCoverageFile, dir.c_str());
        return 1;
    }
    const std::vector<std::string> problems = tactic_scan::coverage_problems(coverage, *reach);
    for (const std::string& p : problems) std::fprintf(stderr, "coverage: %s\n", p.c_str());
    if (!problems.empty())
        std::fprintf(stderr,
                     "Run the coverage again (build/bench/tactic_coverage --out %s/%s) and give "
                     "every entry that never runs its reason in %s/coverage_reasons.txt\n",
                     dir.c_str(), kCoverageFile, dir.c_str());
    ok = problems.empty() && ok;
    if (!ok) {
        std::fprintf(stderr,
                     "Mend the listing, or, when the findings are meant, regenerate the reports:\n"
                     "  build/tools/tactic_report --write %s\n",
                     dir.c_str());
        return 1;
    }
    std::printf("%zu findings, all in the committed report\n", findings.size());
    return 0;
}
