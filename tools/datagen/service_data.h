// The service-mode program's part of the default data set: the language text files (Japanese,
// the default, and English; Shift-JIS, in the categories the program reads) and the sound test's
// music "testBGM00.wav" to "testBGM09.wav" (short looping tunes, 16-bit mono).
//
// Pure functions of the code; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr char kServiceLanguageJapanesePath[] = "TestModeLaungage\\Laungage_jpn_sjis.txt";
inline constexpr char kServiceLanguageEnglishPath[] = "TestModeLaungage\\Laungage_eng_sjis.txt";

// The language files are written from serviceLanguageText (servicemode/test_mode_texts.h).
// Music track 0-9 as a RIFF wave file.
std::vector<uint8_t> makeServiceMusic(uint32_t track);

bool generateServiceData(DataSet& set);

}  // namespace datagen
