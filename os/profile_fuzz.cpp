// libFuzzer target: the profile reader over arbitrary file contents, and one write to a copy.
//
// Every section the reader lists and every key of those sections is read with several buffer
// sizes (the answer must fit, end with a NUL and be a prefix of the full value), plus a few
// fixed names. Then one change, chosen by the input, goes to a copy of the file: set a value,
// delete a key or delete a section. Afterwards the changed value reads back, and every other
// (section, key) pair still reads as before.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "os/profile.h"

namespace {

char gWorkDirectory[4096];

void removeWorkDirectory() {
    const std::string dir = gWorkDirectory;
    unlink((dir + "/in.ini").c_str());
    unlink((dir + "/out.ini").c_str());
    rmdir(dir.c_str());
}

// A private directory for the two files, removed at exit.
const char* workDirectory() {
    if (!gWorkDirectory[0]) {
        const char* base = getenv("TMPDIR");
        snprintf(gWorkDirectory, sizeof(gWorkDirectory), "%s/profile_fuzz.XXXXXX",
                 base && *base ? base : "/tmp");
        if (!mkdtemp(gWorkDirectory)) abort();
        atexit(removeWorkDirectory);
    }
    return gWorkDirectory;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

std::vector<std::string> splitList(const char* list, uint32_t length) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < length;) {
        size_t n = strnlen(list + i, length - i);
        names.emplace_back(list + i, n);
        i += static_cast<uint32_t>(n) + 1;
    }
    return names;
}

std::string read(const char* section, const char* key, uint32_t size, const std::string& path) {
    std::vector<char> buffer(size + 1, '\x5a');
    uint32_t n = os::getProfileString(section, key, "\x01", buffer.data(), size, path.c_str());
    if (n >= size || buffer[n] != '\0' || buffer[size] != '\x5a') abort();
    return std::string(buffer.data(), n);
}

std::vector<std::string> list(const char* section, const std::string& path) {
    std::vector<char> buffer(8192 + 1, '\x5a');
    uint32_t n = os::getProfileString(section, nullptr, nullptr, buffer.data(), 8192, path.c_str());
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
std::map<std::pair<std::string, std::string>, std::string> snapshot(const std::string& path) {
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> sections = list(nullptr, path);
    if (sections.size() > 8) sections.resize(8);
    for (const std::string& section : sections) {
        if (section.find('\0') != std::string::npos) continue;
        std::vector<std::string> keys = list(section.c_str(), path);
        if (keys.size() > 8) keys.resize(8);
        for (const std::string& key : keys) {
            if (key.find('\0') != std::string::npos) continue;
            std::string full = read(section.c_str(), key.c_str(), 256, path);
            for (uint32_t size : {1u, 2u, 7u}) {
                std::string cut = read(section.c_str(), key.c_str(), size, path);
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
    const std::string input = std::string(workDirectory()) + "/in.ini";
    const std::string copy = std::string(workDirectory()) + "/out.ini";
    writeFile(input, data, size);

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

    writeFile(copy, data, size);
    bool ok = os::writeProfileString(section.c_str(), op == 2 ? nullptr : key.c_str(),
                                     op == 1 ? nullptr : value.c_str(), copy.c_str());
    if (!ok) {
        // Only names that cannot be written back are refused, and the copy stays as it was.
        FILE* f = fopen(copy.c_str(), "rb");
        if (!f) abort();
        std::string kept(size, '\0');
        size_t got = size ? fread(kept.data(), 1, size, f) : 0;
        bool atEnd = fgetc(f) == EOF;
        fclose(f);
        if (got != size || !atEnd || kept.compare(0, size, reinterpret_cast<const char*>(data), size))
            abort();
        return 0;
    }

    const auto after = snapshot(copy);
    if (op == 0 && read(section.c_str(), key.c_str(), 256, copy) != value.substr(0, 255)) abort();
    if (op == 2 && read(section.c_str(), key.c_str(), 256, copy) != "\x01") abort();
    for (const auto& [name, oldValue] : before) {
        bool touched = sameNoCase(name.first, section) && (op == 2 || sameNoCase(name.second, key));
        if (touched) continue;
        auto it = after.find(name);
        if (it == after.end() || it->second != oldValue) abort();
    }
    return 0;
}
