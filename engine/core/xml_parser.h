// JxXmlParser: an event-driven XML reader over a JxStream, and JxXmlHandler, the receiver of
// its events.
//
// The reader accepts a practical subset of XML and does not validate: elements, double-quoted
// attributes with entity (lt, gt, quot, amp, apos) and character references (&#65; &#x41;),
// comments, processing instructions and the XML declaration. Text content is reported with
// each run of blanks (bytes below 0x21) folded into one space, only between a start tag and
// the next '<', and with references left as they stand. Start and end tags are not matched
// by name. Bytes are read as single-byte text whatever the byte-order mark or declaration
// say; the detected document encoding is only recorded.
//
// Conversion modes: 1 converts attribute names and values detected as Shift-JIS to UTF-8,
// 2 converts those detected as UTF-8 to Shift-JIS, any other value converts nothing. A text
// whose conversion fails, or whose buffer cannot be allocated, is passed unconverted.
//
// Failures: every syntax error, a handler's abort request and a broken limit end the parse
// with one JxXmlHandler::error call and a false result; the handler has by then received all
// events up to the failing byte. Syntax errors report "Unknown error."; the other checks
// report their own message. Limits: 512 attributes per element, 512 levels of elements,
// 16 MiB for one token (a name, value or PI text). The input must hold one complete document:
// an end tag with no element open is an error, and so is an input that ends before any
// element, inside markup or with elements still open. Success calls
// JxXmlHandler::endDocument and returns true.
//
// All memory of a parse comes from the TEMPORARY allocator and lives inside parse(). A parser
// and its handler are used by one thread.
#pragma once

#include <cstdint>

class JxStream;

// One attribute as passed to JxXmlHandler::startElement.
struct JxXmlAttribute {
    const char* name;
    const char* value;
};

// Base of all handlers; each event does nothing here. Texts passed are NUL-terminated and
// live only until the call returns.
class JxXmlHandler {
public:
    JxXmlHandler() = default;
    virtual ~JxXmlHandler() = default;

    virtual void endDocument() {}
    virtual void endElement(const char* name) { (void)name; }
    virtual void text(const char* text, uint32_t length) {
        (void)text;
        (void)length;
    }
    // Never called by JxXmlParser; kept for handlers that feed themselves.
    virtual void ignorableWhitespace(const char* text, uint32_t length) {
        (void)text;
        (void)length;
    }
    virtual void processingInstruction(const char* target, const char* data) {
        (void)target;
        (void)data;
    }
    // A processing instruction whose target starts with 'x' (the declaration) was seen.
    virtual void xmlDeclaration() {}
    virtual void startElement(const char* name, const JxXmlAttribute* attributes, uint32_t count) {
        (void)name;
        (void)attributes;
        (void)count;
    }
    virtual void error(const char* message) { (void)message; }

    // Makes the parser fail before its next byte (checked after every event).
    void requestAbort() { mAbort = 1; }
    bool isAbortRequested() const { return mAbort != 0; }

protected:
    uint8_t mAbort = 0;
};

class JxXmlParser {
public:
    static constexpr uint32_t kInputBufferSize = 8192;
    static constexpr uint32_t kReadSize = 4096;
    static constexpr uint32_t kLookaheadSize = 2048;
    static constexpr uint32_t kTokenStartSize = 4096;
    static constexpr uint32_t kMaxTokenSize = 16u << 20;
    static constexpr uint32_t kMaxAttributes = 512;
    static constexpr uint32_t kMaxDepth = 512;
    static constexpr uint32_t kTextCutLength = 4095;

    enum Mode : uint32_t {
        kModeNone = 0,
        kModeShiftJisToUtf8 = 1,
        kModeUtf8ToShiftJis = 2,
    };
    // Document encoding codes.
    enum DocumentEncoding : uint32_t {
        kDocumentUtf8 = 1,
        kDocumentShiftJis = 2,
        kDocumentUtf16BigEndian = 3,     // byte-order mark FE FF
        kDocumentUtf16LittleEndian = 4,  // byte-order mark FF FE
    };

    // The stream is not owned.
    JxXmlParser(JxStream* stream, uint32_t mode);
    virtual ~JxXmlParser() = default;
    JxXmlParser(const JxXmlParser&) = delete;
    JxXmlParser& operator=(const JxXmlParser&) = delete;

    // Reads the whole stream; true at its end, false after an error reported to the handler.
    virtual bool parse(JxXmlHandler* handler);

    // Encoding code recorded by the last parse (byte-order mark or declaration).
    uint32_t getDocumentEncoding() const { return mDocumentEncoding; }

private:
    JxStream* mpStream;
    uint32_t mMode;
    uint32_t mDocumentEncoding = kDocumentUtf8;
};
