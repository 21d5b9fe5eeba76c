// libFuzzer target: the profile reader over arbitrary file contents, and one edit of them, in
// memory (the functions the file forms run once the file is read).
//
// Every section the reader lists and every key of those sections is read with several buffer
// sizes (the answer must fit, end with a NUL and be a prefix of the full value), plus a few
// fixed names. Then one change, chosen by the input, is made to the contents: set a value,
// delete a key or delete a section. Afterwards the changed value reads back, and every other
// (section, key) pair still reads as before.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/file/profile_text.h"

namespace {

std::vector<std::string> splitList(const char* list, uint32_t length) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < length;) {
        size_t n = strnlen(list + i, length - i);
        names.emplace_back(list + i, n);
        i += static_cast<uint32_t>(n) + 1;
    }
    return names;
}

std::string read(const char* section, const char* key, uint32_t size, std::string_view text) {
    std::vector<char> buffer(size + 1, '\x5a');
    uint32_t n = os::getProfileStringFromText(text, section, key, "\x01", buffer.data(), size);
    if (n >= size || buffer[n] != '\0' || buffer[size] != '\x5a') abort();
    return std::string(buffer.data(), n);
}

std::vector<std::string> list(const char* section, std::string_view text) {
    std::vector<char> buffer(8192 + 1, '\x5a');
    uint32_t n = os::getProfileStringFromText(text, section, nullptr, nullptr, buffer.data(), 8192);
    if (n > 8190 || buffer[n] != '\0' || buffer[8192] != '\x5a') abort();
    return splitList(buffer.data(), n);
}

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The same name to the profile functions, which trim names and fold ASCII case.
bool sameNoCase(const std::string& x, const std::string& y) {
    const std::string a = trimmed(x), b = trimmed(y);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Every (section, key) pair the lists name, with its value read through a 256-byte buffer.
std::map<std::pair<std::string, std::string>, std::string> snapshot(std::string_view text) {
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> sections = list(nullptr, text);
    if (sections.size() > 8) sections.resize(8);
    for (const std::string& section : sections) {
        if (section.find('\0') != std::string::npos) continue;
        std::vector<std::string> keys = list(section.c_str(), text);
        if (keys.size() > 8) keys.resize(8);
        for (const std::string& key : keys) {
            if (key.find('\0') != std::string::npos) continue;
            std::string full = read(section.c_str(), key.c_str(), 256, text);
            for (uint32_t size : {1u, 2u, 7u}) {
                std::string cut = read(section.c_str(), key.c_str(), size, text);
                if (full.compare(0, cut.size(), cut) != 0) abort();
            }
            values[{section, key}] = full;
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    for (const char* section : {"GAME", "Window", "a", "", " A "})
        for (const char* key : {"SubX", "k", "", "=", ";"}) {
            std::string full = read(section, key, 256, input);
            std::string cut = read(section, key, 3, input);
            if (full.compare(0, cut.size(), cut) != 0) abort();
        }
    const auto before = snapshot(input);

    // The change: its kind, section, key and value come from the input's first bytes.
    uint8_t op = size > 0 ? data[0] % 3 : 0;
    std::string section = "Fz";
    std::string key = "NewKey";
    if (!before.empty() && size > 1 && data[1] % 4 != 0) {
        auto it = before.begin();
        std::advance(it, data[1] % before.size());
        section = it->first.first;
        if (data[1] % 4 != 1) key = it->first.second;
    }
    std::string value;
    size_t length = size > 2 ? data[2] % 64 : 3;
    if (size > 2 && data[2] >= 250) length = 300;  // longer than a read buffer
    for (size_t i = 0; i < length; ++i)
        value += "abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7 + (size > 3 ? data[3] : 0)) % 36];

    std::string changed;
    const os::ProfileEdit edit = os::editProfileText(
        input, section.c_str(), op == 2 ? nullptr : key.c_str(), op == 1 ? nullptr : value.c_str(),
        &changed);
    // Only names that cannot be written back are refused; only deletions change nothing.
    if (edit == os::ProfileEdit::kInvalid) return 0;
    if (edit == os::ProfileEdit::kUnchanged) {
        if (op == 0) abort();
        changed.assign(input);
    }

    const auto after = snapshot(changed);
    if (op == 0 && read(section.c_str(), key.c_str(), 256, changed) != value.substr(0, 255)) abort();
    if (op == 2 && read(section.c_str(), key.c_str(), 256, changed) != "\x01") abort();
    for (const auto& [name, oldValue] : before) {
        bool touched = sameNoCase(name.first, section) && (op == 2 || sameNoCase(name.second, key));
        if (touched) continue;
        auto it = after.find(name);
        if (it == after.end() || it->second != oldValue) abort();
    }
    return 0;
}
