// JxXmlWriter: writes an indented XML document with a fixed declaration to a JxStream.
//
// Output goes through a 4096-byte buffer that is flushed to the stream whenever it holds 3500
// bytes or more, at endDocument and at destruction. Each element's start tag stays open until
// its first child begins or it ends (then it closes as an empty element "/>"); lines end in
// CR LF and are indented by one TAB per level. Names and values are escaped: bytes 0x00-0x1F
// as hexadecimal character references, '"', '&', '\'', '<' and '>' as entities.
//
// Conversion modes: 0 none; 1 Shift-JIS text is written as UTF-8; 2 UTF-8 text is written as
// Shift-JIS. In modes 1 and 2 each flushed buffer whose detected encoding is the source one
// is converted (unconverted when conversion fails), and the bytes of one multi-byte character
// are never split between two flushes nor escaped.
//
// The writer keeps the element-name pointers: a name must stay valid until its element ends.
// Limits: 512 levels of elements; a deeper beginElement is refused (false), the element and
// everything inside it up to its endElement are dropped and hasFailed() turns true. Attributes
// given when no start tag is open are dropped too.
//
// One document per writer, one thread.
#pragma once

#include <cstdint>

class JxStream;

class JxXmlWriter {
public:
    static constexpr uint32_t kMaxDepth = 512;
    static constexpr uint32_t kBufferSize = 4096;
    static constexpr uint32_t kFlushThreshold = 3500;
    static constexpr uint32_t kUtf8ConvertSize = 24577;
    static constexpr uint32_t kShiftJisConvertSize = 4097;

    enum Mode : uint32_t {
        kModeNone = 0,
        kModeShiftJisToUtf8 = 1,
        kModeUtf8ToShiftJis = 2,
    };

    JxXmlWriter(JxStream* stream, uint32_t mode);
    // Flushes the buffer.
    virtual ~JxXmlWriter();
    JxXmlWriter(const JxXmlWriter&) = delete;
    JxXmlWriter& operator=(const JxXmlWriter&) = delete;

    // Flushes the target stream (not the writer's buffer).
    virtual void flushStream();

    // Empties depth and buffer and writes <?xml version="1.0" encoding="utf-8"?> CR LF.
    void beginDocument();
    // Opens an element as a child of the current one. False when the depth limit refuses it.
    bool beginElement(const char* name);
    // Adds name="value" to the open start tag.
    void addAttribute(const char* name, const char* value);
    // Ends the current element; nothing at depth 0.
    void endElement();
    // Flushes and sets the depth to 0.
    void endDocument();

    uint32_t getDepth() const { return mDepth; }
    // True once an element was refused or the stream took fewer bytes than given.
    bool hasFailed() const { return mFailed; }

private:
    struct Element {
        const char* name;
        uint8_t startTagOpen;
        uint8_t unused;
        uint16_t childCount;  // saturates at 0xFFFF
    };

    void putByte(char c);
    void putRaw(const char* text);
    void putLineEnd();
    void putTabs(uint32_t count);
    void putEscaped(const char* text);
    // Appends the escape form of one byte (or the byte itself).
    void putEscapedByte(uint8_t b);
    void afterAdd();
    void flush();
    void writeOut(const char* data, uint32_t size);

    JxStream* mpStream;
    Element mStack[kMaxDepth];
    uint32_t mDepth = 0;
    char mBuffer[kBufferSize];
    uint32_t mLength = 0;
    uint32_t mMode;
    uint32_t mSkipDepth = 0;  // levels of refused elements still open
    bool mFailed = false;
};
