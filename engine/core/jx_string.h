// JxString: the engine's text value, one pointer to a shared, reference-counted, immutable
// block of characters (null for the empty text). Copies share the block; the last release
// frees it through the string allocator. Blocks may be shared across threads (the count is
// changed atomically); one JxString value is assigned by one thread at a time.
//
// A block that cannot be allocated leaves the string empty (null).
#pragma once

#include <cstdarg>
#include <cstdint>

class JxAllocator;

class JxString {
public:
    // Block layout: count, length, characters and a NUL. A block of n characters takes
    // n + 12 bytes, aligned to 16.
    struct Block {
        int32_t refCount;
        uint32_t length;
        char text[1];
    };
    static constexpr uint32_t kBlockOverhead = 12;
    // format: scratch buffer size and the limit passed to the formatter (NUL included).
    static constexpr uint32_t kFormatScratchSize = 1024;
    static constexpr uint32_t kFormatLimit = 1023;

    JxString() = default;
    JxString(const char* text);  // NOLINT: implicit from text, as the engine uses it
    JxString(const JxString& other);
    JxString(JxString&& other) noexcept;
    ~JxString() { release(); }
    JxString& operator=(const JxString& other);
    JxString& operator=(JxString&& other) noexcept;
    JxString& operator=(const char* text) {
        assign(text);
        return *this;
    }

    // Drops this value's reference; the string becomes empty.
    void release();
    // Replaces the text; nothing happens when `text` is the string's own characters (or the
    // shared empty text while the string is empty).
    void assign(const char* text);
    // printf-style into a fresh block (at most 1022 characters survive). The arguments may
    // refer to the string's own text.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void formatV(const char* fmt, va_list args);

    // The characters, or the shared empty text.
    const char* c_str() const { return mpBlock ? mpBlock->text : emptyText(); }
    uint32_t length() const { return mpBlock ? mpBlock->length : 0; }
    bool empty() const { return mpBlock == nullptr; }
    const Block* block() const { return mpBlock; }

    // -1 when `text` sorts first, 0 when equal, 1 when it sorts after (unsigned bytes). A null
    // `text` counts as empty.
    int compare(const char* text) const;

    // Appends; an empty right side leaves the string as it is, an empty left side shares the
    // right side's block.
    JxString& operator+=(const char* text);
    JxString& operator+=(const JxString& other);
    friend JxString operator+(const JxString& a, const JxString& b);
    bool operator==(const char* text) const { return compare(text) == 0; }
    bool operator==(const JxString& other) const { return compare(other.c_str()) == 0; }

    // New block of a's characters then b's with count 1; both non-null. Null when the block
    // cannot be allocated.
    static Block* concat(const Block* a, const Block* b);
    static const char* emptyText();

private:
    // New block with count 1 holding `length` characters of `text` and a NUL; null for
    // length 0 or when the block cannot be allocated.
    static Block* makeBlock(const char* text, uint32_t length);
    static Block* allocBlock(uint64_t length);
    static void releaseBlock(Block* block);
    Block* mpBlock = nullptr;
};

// The allocator every string block comes from and returns to. Starts at the static default
// allocator; the program points it at the STRING heap before making its first string, since
// blocks are freed through its value at the time of release.
JxAllocator* getStringAllocator();
void setStringAllocator(JxAllocator* allocator);

// First place in `text` where `pattern` occurs, ASCII letters compared without case (bytes
// 0x80 and above as they are); null when none, or when either text is null or the pattern
// is empty.
const char* findTextNoCase(const char* text, const char* pattern);
