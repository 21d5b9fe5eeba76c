// Fuzz target: the language text file reader, then every lookup over what it read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "servicemode/test_mode_language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CTestModeLanguage language;
    language.parse(std::string(reinterpret_cast<const char*>(data), size));
    for (int32_t i = -1; i <= language.categoryCount(); ++i) {
        int32_t count = 0;
        const char* const* strings = language.getCategory(i, &count);
        for (int32_t k = 0; strings && k < count; ++k) language.findString(i, strings[k]);
        if (const char* name = language.categoryName(i)) language.findCategory(name);
    }
    return 0;
}
