// Test helpers for the XML reader and writer: a handler that records events as text and
// streams that hand out input in small pieces or record what is written.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/xml_parser.h"

namespace xmltest {

// Records each event as one string: "<name a=v ...>", "</name>", "T:text", "?target|data",
// "?xml", "!message", "$" (end of document).
class Recorder : public JxXmlHandler {
public:
    void startElement(const char* name, const JxXmlAttribute* attributes, uint32_t count) override {
        std::string s = std::string("<") + name;
        for (uint32_t i = 0; i < count; ++i)
            s += std::string(" ") + attributes[i].name + "=" + attributes[i].value;
        events.push_back(s + ">");
        if (abortOnStart == name) requestAbort();
    }
    void endElement(const char* name) override {
        events.push_back(std::string("</") + name + ">");
        if (abortOnEnd == name) requestAbort();
    }
    void text(const char* text, uint32_t length) override {
        lengthsMatch = lengthsMatch && std::strlen(text) == length;
        events.push_back("T:" + std::string(text, length));
    }
    void processingInstruction(const char* target, const char* data) override {
        events.push_back(std::string("?") + target + "|" + data);
    }
    void xmlDeclaration() override { events.push_back("?xml"); }
    void error(const char* message) override {
        events.push_back(std::string("!") + message);
        ++errors;
    }
    void endDocument() override { events.push_back("$"); }

    std::vector<std::string> events;
    int errors = 0;
    bool lengthsMatch = true;
    std::string abortOnStart;
    std::string abortOnEnd;
};

// A readable stream over a copy of `data` that hands out at most `piece` bytes per read.
class PieceStream : public JxStream {
public:
    PieceStream(std::string data, uint32_t piece) : mData(std::move(data)), mPiece(piece) {}
    bool isReadable() override { return true; }
    uint32_t read(void* buffer, uint32_t n) override {
        uint32_t left = static_cast<uint32_t>(mData.size() - mPosition);
        n = std::min({n, mPiece, left});
        std::memcpy(buffer, mData.data() + mPosition, n);
        mPosition += n;
        ++reads;
        return n;
    }
    int reads = 0;

private:
    std::string mData;
    uint32_t mPiece;
    size_t mPosition = 0;
};

// A writable stream that keeps every write as one piece.
class PieceSink : public JxStream {
public:
    bool isWritable() override { return true; }
    uint32_t write(const void* buffer, uint32_t n) override {
        pieces.emplace_back(static_cast<const char*>(buffer), n);
        return n;
    }
    void flush() override { ++flushes; }
    std::string all() const {
        std::string s;
        for (const std::string& p : pieces) s += p;
        return s;
    }
    std::vector<std::string> pieces;
    int flushes = 0;
};

struct ParseResult {
    bool ok;
    std::vector<std::string> events;
    int errors;
    uint32_t encoding;
};

// Parses `doc` from a memory stream, or in pieces of `piece` bytes when piece is not 0.
inline ParseResult parseText(const std::string& doc, uint32_t mode = 0, uint32_t piece = 0,
                             Recorder* recorder = nullptr) {
    Recorder local;
    Recorder& r = recorder ? *recorder : local;
    std::string copy = doc;
    JxMemoryStream memory(copy.data(), static_cast<uint32_t>(copy.size()),
                          JxMemoryStream::kModeRead);
    PieceStream pieces(doc, piece);
    JxStream* stream = piece ? static_cast<JxStream*>(&pieces) : &memory;
    JxXmlParser parser(stream, mode);
    bool ok = parser.parse(&r);
    return {ok, r.events, r.errors, parser.getDocumentEncoding()};
}

}  // namespace xmltest
