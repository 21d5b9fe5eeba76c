// The profile-file reader and editor over a file's contents in memory: what getProfileString
// and writeProfileString (profile.h) do once the file is read, with the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// getProfileString over `contents`; a missing file reads as empty contents.
uint32_t getProfileStringFromText(std::string_view contents, const char* section,
                                  const char* key, const char* defaultValue, char* buffer,
                                  uint32_t size);

enum class ProfileEdit {
    kInvalid,    // names or value that cannot be written (kErrorInvalidParameter)
    kUnchanged,  // a deletion of what is not there: nothing to write
    kChanged,    // `out` holds the new contents
};

// The contents writeProfileString writes for a file of `contents` (empty for a missing file).
ProfileEdit editProfileText(std::string_view contents, const char* section, const char* key,
                            const char* value, std::string* out);

}  // namespace os
