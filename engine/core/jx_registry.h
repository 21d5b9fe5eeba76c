// JxRegistry: the engine's user settings in the profile file "config.ini" of the working
// directory (os/file/profile.h has the file rules: sections and keys without regard to case).
//
// Values are text; reads come as text, integer or on/off, each with the caller's default,
// which answers whenever the key is missing or its value is empty. Every read goes to the file
// through a 256-byte buffer (values are cut to 255 characters); every write goes straight to
// the file, which is replaced atomically. Nothing is cached, so a value written is read back at
// once. A missing or unreadable file reads as one without the key; a write that cannot be done
// is ignored (the first such failure of the process is reported on stderr).
//
// One global registry serves the process (getRegistry). Its path is fixed when the program
// starts: the current directory, a backslash and "config.ini"; setPath points it elsewhere
// (tests, a program option) before other threads use it.
//
// Threads: reads and writes may come from any thread; the profile functions serialise access
// to the file. The path is set before the registry is shared.
#pragma once

#include <cstdint>

#include "engine/core/jx_string.h"
#include "engine/core/type_record.h"

class JxRegistry : public JxObject {
    JX_DECLARE_CLASS(JxRegistry)
public:
    static constexpr uint32_t kPathSize = 260;
    static constexpr uint32_t kReadSize = 256;

    // Path "<current directory>\config.ini"; the missing directories along it are created.
    JxRegistry();

    // The file's value when present and non-empty, else `defaultValue` (null: empty).
    JxString getString(const char* section, const char* key, const char* defaultValue) const;
    // The value's leading decimal integer (optional blanks and sign, then digits; 0 when it
    // does not start with one; out of range clamps to the int32 limits) when present and
    // non-empty, else `defaultValue`.
    int32_t getInt(const char* section, const char* key, int32_t defaultValue) const;
    // "on" / "true" give true, "off" / "false" false (without regard to case); other text gives
    // true when it reads as a non-zero integer. `defaultValue` when missing or empty.
    bool getBool(const char* section, const char* key, bool defaultValue) const;
    // Writes the value, creating the section and key when missing. As with the profile writer,
    // a null value deletes the key and a null key the section.
    void setString(const char* section, const char* key, const char* value);
    // Writes the value formatted with "%d".
    void setInt(const char* section, const char* key, int32_t value);

    // Points the registry at another file and creates its missing directories. False, with
    // the path unchanged, when `path` is null, empty or longer than kPathSize - 1.
    bool setPath(const char* path);
    // The file's path (engine spelling); empty when the start-up path did not fit.
    const char* getPath() const { return mPath; }

private:
    // Reads the value into `buffer` (kReadSize bytes); its length, 0 when missing or empty.
    uint32_t read(const char* section, const char* key, char* buffer) const;

    char mPath[kPathSize] = {};
};

// The process's registry, made during static initialisation and never destroyed.
JxRegistry& getRegistry();
