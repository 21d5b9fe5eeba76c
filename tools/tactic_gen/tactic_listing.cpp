/*
 * Turns the per-character tactic text files into one linked Listing, stopping at the first problem
 * with its file and line. Parsing one text checks what that text alone can show: line order, step
 * names, argument counts and table sizes. Linking then runs over the parsed files together,
 * because a table entry may name a routine from another file; it replaces labels by indices into
 * one shared routine list. Loading from a directory does both in that order. The functions return
 * false with the error filled in, and the output may then be partly filled, so it is usable only
 * after true.
 */
#include "tools/tactic_gen/tactic_listing.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "game/logic/cpu/cpu_tactic_limits.h"

namespace tactic_listing {

namespace {

// The step primitives of game/logic/cpu/cpu_primitives.h with their argument kinds.
const std::vector<Primitive> kPrimitives = {
    {"cpu_tactic_end", ""},
    {"cpu_state_reset", ""},
    {"cpu_tactic_end_alt", "u"},
    {"cpu_step_next_rerun", ""},
    {"cpu_step_rerun", ""},
    {"cpu_clear_lever_next", ""},
    {"cpu_output_word", "u"},
    {"cpu_set_lever_next", "su"},
    {"cpu_switch_tactic", "ss"},
    {"cpu_switch_unless_stage_mode1", "ss"},
    {"cpu_switch_if_stage_mode1", "ss"},
    {"cpu_switch_by_distance", "sssss"},
    {"cpu_switch_random", "ssssss"},
    {"cpu_switch_if_cornered", "sss"},
    {"cpu_switch_unless_gauge_a", "ss"},
    {"cpu_switch_unless_gauge_b", "ss"},
    {"cpu_switch_unless_status40", "ss"},
    {"cpu_switch_unless_charged", "uss"},
    {"cpu_super_art_by_gauge", "sssu"},
    {"cpu_restart_family_a", ""},
    {"cpu_wait_by_distance", "ssss"},
    {"cpu_wait", "s"},
    {"cpu_wait_kept", "s"},
    {"cpu_wait_opponent_low", ""},
    {"cpu_walk", "ss"},
    {"cpu_walk_frames", "ssu"},
    {"cpu_back_off", "ss"},
    {"cpu_hold_while_attacked", "us"},
    {"cpu_hold_while_opponent_airborne", "u"},
    {"cpu_guard", "us"},
    {"cpu_guard_until_clear", "us"},
    {"cpu_enter_projectile_state", "s"},
    {"cpu_projectile_state_if_near", "s"},
    {"cpu_attack", "uu"},
    {"cpu_attack_hold", "uus"},
    {"cpu_attack_crouch", "uu"},
    {"cpu_attack_dir", "usu"},
    {"cpu_attack_dir_hold", "usus"},
    {"cpu_attack_if_in_range", "uuss"},
    {"cpu_wait_attack_end", "s"},
    {"cpu_press_hp_hk", "u"},
    {"cpu_wait_until", "uusss"},
    {"cpu_wait_projectile", "ssssu"},
    {"cpu_switch_by_check", "sss"},
    {"cpu_command", "uuuu"},
    {"cpu_do_command", "uuuu"},
    {"cpu_command_mash", "uuus"},
    {"cpu_jump", "s"},
    {"cpu_jump_command", "ss"},
    {"cpu_jump_attack", "usus"},
    {"cpu_jump_attack_cond", "uuuusuuu"},
    {"cpu_high_jump_attack", "usus"},
    {"cpu_high_jump_attack_cond", "uuuusuuu"},
    {"cpu_double_jump_attack", "ususuuuuuu"},
    {"cpu_high_double_jump_attack", "ususuuuuuu"},
    {"cpu_jump_command_cond", "ususuuuuuuuu"},
    {"cpu_jump_command_cond_b", "ususuuuuuuuu"},
    {"cpu_jump_command_attack", "uuuuuusuuu"},
    {"cpu_jump_command_attack_b", "uuuuuusuuu"},
};

// Indexed by family number, 0 to 2, for messages; the order must match the `w[1][0] - 'A'` that
// turns a table letter into its family number.
const char kFamilies[] = "ABC";

// Includes '\r', so files with CR LF line ends, read in binary mode, parse the same as those with
// plain LF.
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Text made of white space alone ends with b equal to e and gives an empty string.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Tests from index `from` to the end. An empty range counts as no number, so a lone "-" or "<="
// cannot pass as a value.
bool digits(const std::string& s, size_t from = 0) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// A decimal count of at most 5 digits (so no overflow), or -1.
long count(const std::string& s) {
    // The digit test comes first, so std::stol sees one to five digits and cannot throw. Signs are
    // refused here; parseArg strips a minus itself.
    if (!digits(s) || s.size() > 5) return -1;
    return std::stol(s);
}

bool hexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One argument as the listings write it.
bool parseArg(const std::string& text, Arg& out) {
    const std::string s = trim(text);
    out = Arg{};
    if (s == "chain_input") {
        out.chain_input = true;
        return true;
    }
    // A comparison packs into one word: bit 15 marks "<=", and the low 15 bits hold the bound. "<=
    // 20" becomes 0x8014 and ">=20" becomes 0x0014. Bounds above 0x7fff are refused because they
    // would run into the marker bit.
    if (s.size() > 2 && (s.compare(0, 2, "<=") == 0 || s.compare(0, 2, ">=") == 0)) {
        const long n = count(trim(s.substr(2)));
        if (n < 0 || n > 0x7fff) return false;
        out.word = uint16_t(s[0] == '<' ? 0x8000 | n : n);
        return true;
    }
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        // At most four hex digits after the prefix, so the value fits the 16-bit word without
        // being cut.
        if (s.size() > 6) return false;
        for (size_t i = 2; i < s.size(); ++i)
            if (!hexDigit(s[i])) return false;
        out.word = uint16_t(std::stoul(s.substr(2), nullptr, 16));
        return true;
    }
    // Decimal input takes the signed and the unsigned 16-bit range together, -32768 to 65535, and
    // keeps the bit pattern: -1 and 65535 both give 0xffff.
    const bool neg = !s.empty() && s[0] == '-';
    const std::string d = neg ? s.substr(1) : s;
    const long n = count(d);
    if (n < 0 || (neg && n > 32768) || (!neg && n > 65535)) return false;
    out.word = uint16_t(neg ? -n : n);
    return true;
}

bool nameChars(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

// The result points into the constant table above, so parsed steps can hold it for the life of the
// program. An unknown name gives nullptr.
const Primitive* find_primitive(const std::string& name) {
    for (const Primitive& p : kPrimitives)
        if (name == p.name) return &p;
    return nullptr;
}

// Accepts a family letter, two digits, a dot and a number of one to three digits without leading
// zeros: "A07.0" and "B12.345" pass, "B12.05" does not. One spelling per number matters because
// labels are later matched as plain strings.
bool valid_label(const std::string& label) {
    if (label.size() < 5 || label.size() > 7) return false;
    if (label[0] != 'A' && label[0] != 'B' && label[0] != 'C') return false;
    if (!digits(label.substr(1, 2)) || label[3] != '.') return false;
    if (!digits(label, 4)) return false;
    return label.size() == 5 || label[4] != '0';
}

std::string Error::text() const {
    return file + ":" + std::to_string(line) + ": " + message;
}

// Reads line by line, with `routine` or `table` holding what the current line belongs to. A
// negative expected_character accepts whichever character the text names.
bool parse_file(const std::string& name, const std::string& text, int expected_character, File& out,
                Error& error) {
    out = File{};
    out.name = name;
    // Returns false in every case, so a caller can record the error and leave in one statement.
    auto fail = [&](int line, const std::string& message) {
        error = Error{name, line, message};
        return false;
    };
    // Points into out.routines, which may move when it grows, so it must be set again after each
    // push_back there.
    Routine* routine = nullptr;
    Table* table = nullptr;
    int tableFamily = -1;
    size_t tableCount = 0;
    int lineNo = 0;
    // The table being read must be whole before the next keyword or the end.
    auto closeTable = [&]() {
        // Only a shortfall can show up here, since surplus labels are refused as they are read.
        // The error names the table's header line, as no single entry line is at fault.
        if (table && table->labels.size() != tableCount) {
            return fail(table->line, std::string("table ") + kFamilies[tableFamily] + " lists " +
                                         std::to_string(table->labels.size()) + " of its " +
                                         std::to_string(tableCount) + " entries");
        }
        table = nullptr;
        return true;
    };
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        // Everything from '#' on is dropped before any parsing, but the line still counts in
        // lineNo, so reported numbers match the file.
        const size_t hash = raw.find('#');
        const std::string line = trim(hash == std::string::npos ? raw : raw.substr(0, hash));
        if (line.empty()) continue;
        const std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        // The character has to come before everything else because it selects the row of
        // kCpuTacticLimit that table sizes are checked against.
        if (out.character < 0) {
            if (w[0] != "character") return fail(lineNo, "missing 'character' line");
            const long n = w.size() == 2 ? count(w[1]) : -1;
            if (n < 0 || n >= kCpuTacticChars) return fail(lineNo, "bad character line");
            if (expected_character >= 0 && n != expected_character)
                return fail(lineNo, "character " + std::to_string(n) +
                                        " in the file of character " +
                                        std::to_string(expected_character));
            out.character = int(n);
            continue;
        }
        if (w[0] == "character") return fail(lineNo, "a second 'character' line");
        if (w[0] == "routine") {
            if (!closeTable()) return false;
            if (w.size() != 2 || !valid_label(w[1])) return fail(lineNo, "bad routine label");
            // A repeated label is not noticed here; resolve() finds it across all files, using the
            // file name and line stored with the routine.
            out.routines.push_back(Routine{w[1], {}, name, lineNo});
            routine = &out.routines.back();
            continue;
        }
        if (w[0] == "table") {
            if (!closeTable()) return false;
            routine = nullptr;
            if (w.size() != 3 || w[1].size() != 1 || w[1][0] < 'A' || w[1][0] > 'C')
                return fail(lineNo, "bad table line");
            tableFamily = w[1][0] - 'A';
            const long n = count(w[2]);
            if (n < 0) return fail(lineNo, "bad number '" + w[2] + "'");
            // The header's line number doubles as the "defined" mark: 0 means not seen yet, and
            // real lines count from 1.
            if (out.tables[tableFamily].line)
                return fail(lineNo, std::string("table ") + w[1] + " defined twice");
            // The limit is the highest entry number, not a count: a limit of 11 needs 12 entries,
            // 0 to 11.
            const int want = kCpuTacticLimit[out.character][tableFamily] + 1;
            if (n != want)
                return fail(lineNo, std::string("table ") + w[1] + " has " + std::to_string(n) +
                                        " entries, the family limit + 1 is " +
                                        std::to_string(want));
            table = &out.tables[tableFamily];
            table->line = lineNo;
            tableCount = size_t(n);
            continue;
        }
        // A table stays open until the next keyword, even once it is full, so a step written
        // straight after it is read as an entry line and refused.
        if (table) {
            const std::string& head = w[0];
            if (head.size() < 2 || head.back() != ':' || count(head.substr(0, head.size() - 1)) < 0)
                return fail(lineNo, "table line without 'N:'");
            // The number in front is the index of the line's first label and must equal the count
            // read so far: after "0:" with eight labels, the next line starts with "8:". This
            // catches dropped or doubled entries where they occur.
            const long first = count(head.substr(0, head.size() - 1));
            if (size_t(first) != table->labels.size())
                return fail(lineNo, "entry number " + std::to_string(first) + ", expected " +
                                        std::to_string(table->labels.size()));
            for (size_t i = 1; i < w.size(); ++i) {
                if (!valid_label(w[i])) return fail(lineNo, "bad label '" + w[i] + "'");
                if (table->labels.size() == tableCount)
                    return fail(lineNo, std::string("table ") + kFamilies[tableFamily] +
                                            " has more than " + std::to_string(tableCount) +
                                            " entries");
                // The two lists grow together: lines[i] is where labels[i] stands, which resolve()
                // needs for its messages.
                table->labels.push_back(w[i]);
                table->lines.push_back(lineNo);
            }
            continue;
        }
        if (!routine) return fail(lineNo, "step outside a routine");
        // A step: name or name(args).
        const size_t open = line.find('(');
        // Without a parenthesis `open` is npos and the whole line is taken as the name.
        const std::string stepName = trim(line.substr(0, open));
        if (!nameChars(stepName)) return fail(lineNo, "bad step '" + line + "'");
        const Primitive* p = find_primitive(stepName);
        if (!p) return fail(lineNo, "unknown primitive '" + stepName + "'");
        Step step{p, {}, lineNo};
        if (open != std::string::npos) {
            // The line is already trimmed, so anything after the closing parenthesis makes the
            // step bad.
            if (line.back() != ')') return fail(lineNo, "bad step '" + line + "'");
            const std::string inner = line.substr(open + 1, line.size() - open - 2);
            if (inner.find_first_of("()") != std::string::npos)
                return fail(lineNo, "bad step '" + line + "'");
            // Empty parentheses mean no arguments, the same as leaving them out.
            if (!trim(inner).empty()) {
                std::string item;
                // getline yields no empty last item, so "1," alone would read as one argument. The
                // added comma makes it "1,,", whose second, empty item fails as a bad number.
                std::istringstream items(inner + ",");
                while (std::getline(items, item, ',')) {
                    Arg a;
                    if (!parseArg(item, a)) return fail(lineNo, "bad number '" + trim(item) + "'");
                    step.args.push_back(a);
                }
            }
        }
        // The argument string has one letter per argument, so its length is the count: "uss" wants
        // three.
        const size_t want = std::char_traits<char>::length(p->args);
        if (step.args.size() != want)
            return fail(lineNo, stepName + " takes " + std::to_string(want) + " arguments, not " +
                                    std::to_string(step.args.size()));
        if (step.args.size() > 255) return fail(lineNo, "too many arguments");
        routine->steps.push_back(step);
        if (routine->steps.size() > 255) return fail(lineNo, "more than 255 steps");
    }
    if (out.character < 0) return fail(lineNo ? lineNo : 1, "missing 'character' line");
    // No keyword follows the last table, so its size has to be checked here.
    if (!closeTable()) return false;
    for (int f = 0; f < 3; ++f)
        if (!out.tables[f].line) return fail(lineNo, std::string("no table ") + kFamilies[f]);
    return true;
}

// Works in two passes: all routines are indexed first, so a table can name one defined later or in
// another file.
bool resolve(const std::vector<File>& files, Listing& out, Error& error) {
    out = Listing{};
    std::map<std::string, size_t> index;
    for (const File& f : files) {
        for (const Routine& r : f.routines) {
            const auto it = index.find(r.label);
            if (it != index.end()) {
                const Routine& first = out.routines[it->second];
                error = Error{f.name, r.line,
                              "label '" + r.label + "' defined twice (first at " + first.file +
                                  ":" + std::to_string(first.line) + ")"};
                return false;
            }
            // The size is taken before the push_back, so it is the index the routine is about to
            // get. Indices stay valid while the list grows, where pointers would not.
            index.emplace(r.label, out.routines.size());
            out.routines.push_back(r);
        }
    }
    for (const File& f : files) {
        // A file without a valid character still adds its routines, but its tables have no place
        // in the output.
        if (f.character < 0 || f.character >= kCpuTacticChars) continue;
        for (int fam = 0; fam < 3; ++fam) {
            const Table& t = f.tables[fam];
            for (size_t i = 0; i < t.labels.size(); ++i) {
                const auto it = index.find(t.labels[i]);
                if (it == index.end()) {
                    error =
                        Error{f.name, t.lines[i], "label '" + t.labels[i] + "' names no routine"};
                    return false;
                }
                // Both lists get their element in the same step, so entry i and label i belong
                // together.
                out.entries[f.character][fam].push_back(int(it->second));
                out.entry_labels[f.character][fam].push_back(t.labels[i]);
            }
        }
    }
    for (int c = 0; c < kCpuTacticChars; ++c) {
        for (int fam = 0; fam < 3; ++fam) {
            // Catches a set of files that does not cover each character exactly once: a character
            // without a file has empty lists, and two files for the same one append to the same
            // lists and make them too long.
            if (out.entries[c][fam].size() != size_t(kCpuTacticLimit[c][fam]) + 1) {
                error = Error{
                    "tactics_" + std::string(c < 10 ? "0" : "") + std::to_string(c) + ".txt", 0,
                    std::string("no table ") + kFamilies[fam] + " of character " +
                        std::to_string(c)};
                return false;
            }
        }
    }
    return true;
}

bool load(const std::string& dir, Listing& out, Error& error) {
    // One element per character, filled by index; passing c as the expected character makes
    // parse_file refuse a file whose 'character' line disagrees with its name.
    std::vector<File> files(kCpuTacticChars);
    for (int c = 0; c < kCpuTacticChars; ++c) {
        char name[32];
        std::snprintf(name, sizeof name, "tactics_%02d.txt", c);
        const std::string path = dir + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = Error{path, 0, "cannot be read"};
            return false;
        }
        std::ostringstream text;
        text << in.rdbuf();
        if (!parse_file(path, text.str(), c, files[c], error)) return false;
    }
    return resolve(files, out, error);
}

}  // namespace tactic_listing
