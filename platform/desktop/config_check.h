// The user's config.ini checked against what the programs read from it, so that a mistake in it
// is told once at start instead of passing unseen: a file that cannot be read, lines that are
// neither a heading, a key line nor a comment, sections and keys that nothing reads, and key or
// pad-button names that name nothing. Whatever is refused leaves the defaults in force.
//
// Known: [Keys] and [PadButtons] (the desktop board's controls), [Records] (Maker, GameId,
// PassPhrase), [Window] (the application's window places and video driver) and the engine's
// settings sections, whose keys the systems register at run time and are not checked here.
#pragma once

#include <string>
#include <vector>

// One text per problem of the file at `path`, in file order; none for a missing file.
std::vector<std::string> checkConfigFile(const char* path);
