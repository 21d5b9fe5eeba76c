/*
 * Turns named settings into text, integers and booleans by asking the profile file on every call,
 * and sends changes straight back to it. The typed getters share one bounded read and convert its
 * text themselves, while integer writes are formatted and passed through the string writer. The
 * file path is the object's only state, so it must be set before other threads share the object.
 * Failed writes go to a process-wide flag that lets a single message through.
 */
#include "engine/core/jx_registry.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/jx_file.h"
#include "os/file/file.h"
#include "os/file/profile.h"

JX_DEFINE_CLASS(JxRegistry, JxObject, 0);

namespace {

// Shared by every registry in the process: once one has reported a failure, another with a
// different path stays silent.
std::atomic<bool> gWriteFailureReported{false};

void reportWriteFailure(const char* path) {
    // The exchange sets the flag and fetches its old value in one step, so of several threads
    // failing together just one prints.
    if (gWriteFailureReported.exchange(true)) return;
    std::fprintf(stderr, "config.ini: cannot write \"%s\" (error %u); settings are not saved\n",
                 path, os::getLastError());
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (foldAscii(*a) != foldAscii(*b)) return false;
    // True only when both strings ended together: "onward" against "on" stops at 'w' versus NUL
    // and differs.
    return *a == *b;
}

// Optional blanks and sign, then decimal digits; 0 without digits; clamped to int32.
int32_t parseInt(const char* text) {
    while (isSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

JxRegistry::JxRegistry() {
    const std::string current = os::getCurrentDirectory();
    if (current.empty()) {
        std::fprintf(stderr, "config.ini: no current directory; settings use their defaults\n");
        return;
    }
    int n = std::snprintf(mPath, kPathSize, "%s\\%s", current.c_str(), "config.ini");
    // snprintf returns the length it needed, so a result of 260 or more means the text was cut.
    // The path is emptied rather than left naming some other file.
    if (n < 0 || static_cast<uint32_t>(n) >= kPathSize) {
        mPath[0] = '\0';
        std::fprintf(stderr, "config.ini: path under \"%s\" is too long; settings use their "
                             "defaults\n", current.c_str());
        return;
    }
    JxFile::createDirectories(mPath);
}

bool JxRegistry::setPath(const char* path) {
    if (!path || !path[0] || std::strlen(path) >= kPathSize) return false;
    std::memcpy(mPath, path, std::strlen(path) + 1);
    JxFile::createDirectories(mPath);
    return true;
}

uint32_t JxRegistry::read(const char* section, const char* key, char* buffer) const {
    return os::getProfileString(section, key, "", buffer, kReadSize, mPath);
}

JxString JxRegistry::getString(const char* section, const char* key,
                               const char* defaultValue) const {
    char buffer[kReadSize];
    if (read(section, key, buffer) == 0) return JxString(defaultValue);
    return JxString(buffer);
}

int32_t JxRegistry::getInt(const char* section, const char* key, int32_t defaultValue) const {
    char buffer[kReadSize];
    if (read(section, key, buffer) == 0) return defaultValue;
    return parseInt(buffer);
}

bool JxRegistry::getBool(const char* section, const char* key, bool defaultValue) const {
    char buffer[kReadSize];
    if (read(section, key, buffer) == 0) return defaultValue;
    if (equalNoCase(buffer, "on") || equalNoCase(buffer, "true")) return true;
    if (equalNoCase(buffer, "off") || equalNoCase(buffer, "false")) return false;
    // Unrecognised text does not bring back the default: "yes" parses as 0 and gives false, "1st"
    // parses as 1 and gives true.
    return parseInt(buffer) != 0;
}

void JxRegistry::setString(const char* section, const char* key, const char* value) {
    if (!os::writeProfileString(section, key, value, mPath)) reportWriteFailure(mPath);
}

void JxRegistry::setInt(const char* section, const char* key, int32_t value) {
    // The longest text, "-2147483648", takes 12 bytes with its NUL.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    setString(section, key, text);
}

JxRegistry& getRegistry() {
    // Built in place and never destroyed, so it serves static constructors and destructors of
    // other files whatever their order.
    alignas(JxRegistry) static unsigned char storage[sizeof(JxRegistry)];
    // The initialiser of a local static runs once, even when several threads make the first call
    // together.
    static JxRegistry* registry = new (storage) JxRegistry();
    return *registry;
}

namespace {
// The global registry takes its path from the current directory at program start.
[[maybe_unused]] JxRegistry& gRegistryAtStart = getRegistry();
}  // namespace
