// libFuzzer target: the XML reader over arbitrary bytes, in every conversion mode, read in
// whole chunks and in small pieces (the two must report the same events); the text
// conversions over the same bytes with small buffers; and the writer over what the reader
// reported. Every text the handler receives is read to its NUL so the sanitizers see any
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "engine/core/jx_stream.h"
#include "engine/core/text_encoding.h"
#include "engine/core/xml_parser.h"
#include "engine/core/xml_writer.h"

namespace {

class PieceStream : public JxStream {
public:
    PieceStream(const uint8_t* data, size_t size, uint32_t piece)
        : mData(data), mSize(size), mPiece(piece) {}
    bool isReadable() override { return true; }
    uint32_t read(void* buffer, uint32_t n) override {
        size_t left = mSize - mPosition;
        size_t count = n < mPiece ? n : mPiece;
        if (count > left) count = left;
        std::memcpy(buffer, mData + mPosition, count);
        mPosition += count;
        return static_cast<uint32_t>(count);
    }

private:
    const uint8_t* mData;
    size_t mSize;
    uint32_t mPiece;
    size_t mPosition = 0;
};

class NullSink : public JxStream {
public:
    bool isWritable() override { return true; }
    uint32_t write(const void* buffer, uint32_t n) override {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        for (uint32_t i = 0; i < n; ++i) checksum += p[i];
        return n;
    }
    uint32_t checksum = 0;
};

// Records every event (reading each text to its NUL) and, with a writer, writes the
// elements again through it.
class Handler : public JxXmlHandler {
public:
    explicit Handler(JxXmlWriter* writer) : mpWriter(writer) {}
    void startElement(const char* name, const JxXmlAttribute* attributes, uint32_t count) override {
        if (count > JxXmlParser::kMaxAttributes) __builtin_trap();
        log.append("<").append(name);
        for (uint32_t i = 0; i < count; ++i)
            log.append(" ").append(attributes[i].name).append("=").append(attributes[i].value);
        log.append(">");
        if (!mpWriter) return;
        mNames.emplace_back(name);
        mpWriter->beginElement(mNames.back().c_str());
        for (uint32_t i = 0; i < count; ++i)
            mpWriter->addAttribute(attributes[i].name, attributes[i].value);
    }
    void endElement(const char* name) override {
        log.append("</").append(name).append(">");
        if (mpWriter) mpWriter->endElement();
    }
    void text(const char* text, uint32_t length) override {
        if (std::strlen(text) != length) __builtin_trap();
        log.append("T:").append(text).append("|");
    }
    void processingInstruction(const char* target, const char* data) override {
        log.append("?").append(target).append("|").append(data).append("|");
    }
    void xmlDeclaration() override { log.append("?xml|"); }
    void error(const char* message) override {
        ++errors;
        log.append("!").append(message);
    }
    void endDocument() override { log.append("$"); }

    std::string log;
    int errors = 0;

private:
    JxXmlWriter* mpWriter;
    // The writer keeps element-name pointers; a deque never moves its strings.
    std::deque<std::string> mNames;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const uint8_t control = data[0];
    const uint8_t* body = data + 1;
    const size_t length = size - 1;

    // Text helpers over the raw bytes with a small output buffer.
    std::string text(reinterpret_cast<const char*>(body), length);
    char small[17];
    int limit = static_cast<int>(length);
    shiftJisToUtf8(text.c_str(), limit, small, 1 + control % 16);
    utf8ToShiftJis(text.c_str(), limit, small, 1 + control % 16);
    shiftJisToUtf8(text.c_str(), -1, nullptr, 0);
    utf8ToShiftJis(text.c_str(), -1, nullptr, 0);
    detectEncoding(text.data(), limit);
    JxEncodingTracker tracker;
    tracker.start(text.c_str());
    for (uint32_t i = 0; text.c_str()[i]; ++i) tracker.feed(text.c_str(), i);

    // The reader over whole chunks, with a writer replaying its elements; then over pieces of
    // 1-7 bytes, which must give the same events (the fast paths of whole chunks against the
    // byte-by-byte ones).
    const uint32_t mode = control & 3;
    const uint32_t piece = 1 + ((control >> 2) & 7) % 7;
    NullSink sink;
    bool ok;
    std::string log;
    {
        JxXmlWriter writer(&sink, (control >> 5) % 3);
        writer.beginDocument();
        Handler handler(&writer);
        PieceStream stream(body, length, 4096);
        JxXmlParser parser(&stream, mode);
        ok = parser.parse(&handler);
        writer.endDocument();
        // Exactly one error report on failure, none on success.
        if (ok ? handler.errors != 0 : handler.errors != 1) __builtin_trap();
        log = std::move(handler.log);
    }
    Handler pieces(nullptr);
    PieceStream stream(body, length, piece);
    JxXmlParser parser(&stream, mode);
    if (parser.parse(&pieces) != ok || pieces.log != log) __builtin_trap();
    return 0;
}
