// Every text the service mode shows, in both languages, in the categories its language file
// holds: the one table the data generator writes the two language files from, and the texts the
// program falls back to when neither file can be used.
//
// Pure functions of the code; any thread.
#pragma once

#include <string>

// The language file's text in Shift-JIS (`japanese` false: the English one). Empty when a text
// cannot be encoded.
std::string serviceLanguageText(bool japanese);
