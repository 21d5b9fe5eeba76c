// Reads the tactic listings (game/logic/cpu/data/tactics_NN.txt): per character the routines kept
// in its code and its family-A, B and C tables of routine labels. A listing that breaks a rule
// is refused with the first error as `file:line: message`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tactic_listing {

// A primitive a step may call: its name and the kinds of its arguments after the player record,
// one letter each: 's' a signed 16-bit value, 'u' an unsigned one.
struct Primitive {
    const char* name;
    const char* args;
};
// The primitive of that name; null for a name no step may call.
const Primitive* find_primitive(const std::string& name);

struct Arg {
    uint16_t word = 0;         // the argument's 16 bits
    bool chain_input = false;  // the chain input word of the player's computer work
};

struct Step {
    const Primitive* primitive = nullptr;
    std::vector<Arg> args;
    int line = 0;
};

struct Routine {
    std::string label;  // e.g. A07.17
    std::vector<Step> steps;
    std::string file;
    int line = 0;
};

struct Table {
    std::vector<std::string> labels;  // by tactic number
    std::vector<int> lines;           // the line of each label
    int line = 0;                     // of the `table` line, 0 when the file has none
};

// One parsed file: its character, its routines and its three tables (A, B, C).
struct File {
    std::string name;
    int character = -1;
    std::vector<Routine> routines;
    Table tables[3];
};

// The whole listing: every routine once, and by character and family the routine index of each
// tactic number, with the label the table gives it.
struct Listing {
    std::vector<Routine> routines;
    std::vector<int> entries[20][3];
    std::vector<std::string> entry_labels[20][3];
};

struct Error {
    std::string file;
    int line = 0;
    std::string message;
    std::string text() const;  // file:line: message
};

// Parses one file's text. `expected_character` (-1: any) is the number its name gives.
bool parse_file(const std::string& name, const std::string& text, int expected_character, File& out,
                Error& error);
// Joins the 20 files (characters 0-19 in order): labels defined once, tables naming routines.
bool resolve(const std::vector<File>& files, Listing& out, Error& error);
// Reads tactics_00.txt .. tactics_19.txt of `dir`, parses and resolves them.
bool load(const std::string& dir, Listing& out, Error& error);

// Whether a label has the form F + two digits + '.' + number, F one of A, B, C.
bool valid_label(const std::string& label);

}  // namespace tactic_listing
