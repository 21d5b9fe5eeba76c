// The characters' names by character number 0-19, at most five letters of the 5 x 7 font: the
// one table the data generator draws the select's, the HUD's and the side panels' names from, and
// the side panels' three-letter file codes come from.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCharacterNames = 20;

inline constexpr const char* kCharacterName[kCharacterNames] = {
    "NOVA", "KAITO", "BRUNA", "DESMO", "LIORA", "ROLF", "ZHEN",  "OSKAR", "MIRA", "RUFUS",
    "SAVI", "TEMBO", "ULLA",  "VIGO",  "WREN",  "YARA", "ZORAN", "CORA",  "IGOR", "PELLA",
};

// The name of character `ch` (wrapping past the last).
inline const char* characterName(uint32_t ch) {
    return kCharacterName[ch % kCharacterNames];
}
