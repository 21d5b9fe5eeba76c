/*
 * Builds indented markup in mBuffer from nested beginElement, addAttribute and endElement calls
 * and hands it to the stream in pieces. The put functions are the way into the buffer; each ends
 * in afterAdd, which calls flush once the threshold is reached, and flush converts the piece where
 * the mode asks for it before writeOut. mStack holds the open elements up to mDepth, while
 * mSkipDepth counts the refused ones, so begin and end calls must pair up even after a refusal.
 */
#include "engine/core/xml_writer.h"

#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/text_encoding.h"

JxXmlWriter::JxXmlWriter(JxStream* stream, uint32_t mode) : mpStream(stream), mMode(mode) {}

JxXmlWriter::~JxXmlWriter() {
    // The stream must outlive the writer, since bytes still buffered are written here.
    flush();
}

void JxXmlWriter::flushStream() {
    if (mpStream) mpStream->flush();
}

void JxXmlWriter::beginDocument() {
    mDepth = 0;
    mSkipDepth = 0;
    // Bytes not yet flushed are discarded; mFailed keeps its value from earlier use.
    mLength = 0;
    putByte('<');
    putByte('?');
    putEscaped("xml");
    putByte(' ');
    // Written raw because putEscaped would turn the quotes into &quot;.
    putRaw("version=\"1.0\" encoding=\"utf-8\"");
    putByte('?');
    putByte('>');
    putLineEnd();
}

bool JxXmlWriter::beginElement(const char* name) {
    // Once one element is refused, those nested in it are refused too, so each later endElement
    // takes back one level of mSkipDepth before mDepth is touched again.
    if (mSkipDepth != 0 || mDepth >= kMaxDepth) {
        ++mSkipDepth;
        mFailed = true;
        return false;
    }
    if (!name) name = "";
    if (mDepth != 0) {
        Element& parent = mStack[mDepth - 1];
        if (parent.startTagOpen) {
            putByte('>');
            putLineEnd();
            parent.startTagOpen = 0;
        }
        // endElement only asks whether the count is zero. Wrapping after 65536 children would make
        // the parent end as an empty element, hence the saturation.
        if (parent.childCount != 0xFFFF) ++parent.childCount;
    }
    putTabs(mDepth);
    putByte('<');
    putEscaped(name);
    mStack[mDepth++] = Element{name, 1, 0, 0};
    return true;
}

void JxXmlWriter::addAttribute(const char* name, const char* value) {
    // Without the mSkipDepth test, an attribute meant for a refused element would land on its
    // parent, whose start tag is still open.
    if (mSkipDepth != 0 || mDepth == 0 || !mStack[mDepth - 1].startTagOpen) return;
    putByte(' ');
    putEscaped(name ? name : "");
    putByte('=');
    putByte('"');
    putEscaped(value ? value : "");
    putByte('"');
}

void JxXmlWriter::endElement() {
    if (mSkipDepth != 0) {
        --mSkipDepth;
        return;
    }
    if (mDepth == 0) return;
    Element& e = mStack[mDepth - 1];
    if (e.childCount != 0) {
        putTabs(mDepth - 1);
        putByte('<');
        putByte('/');
        putEscaped(e.name);
        putByte('>');
    } else {
        putByte('/');
        putByte('>');
    }
    putLineEnd();
    --mDepth;
}

// Writes no end tags: each open element needs its endElement before this call.
void JxXmlWriter::endDocument() {
    flush();
    mDepth = 0;
    mSkipDepth = 0;
}

void JxXmlWriter::afterAdd() {
    // Checked after each unit, so a unit starts with fewer than 3500 bytes buffered and cannot run
    // past the 4096.
    if (mLength >= kFlushThreshold) flush();
}

void JxXmlWriter::putByte(char c) {
    mBuffer[mLength++] = c;
    afterAdd();
}

void JxXmlWriter::putRaw(const char* text) {
    for (; *text; ++text) putByte(*text);
}

void JxXmlWriter::putLineEnd() {
    // Both bytes are stored before the check, so a flush never separates them.
    mBuffer[mLength++] = '\r';
    mBuffer[mLength++] = '\n';
    afterAdd();
}

void JxXmlWriter::putTabs(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) putByte('\t');
}

void JxXmlWriter::putEscapedByte(uint8_t b) {
    static const char kHex[] = "0123456789abcdef";
    const char* entity = nullptr;
    switch (b) {
        case '"':
            entity = "&quot;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            break;
    }
    if (entity) {
        size_t n = std::strlen(entity);
        std::memcpy(mBuffer + mLength, entity, n);
        mLength += static_cast<uint32_t>(n);
    } else if (b < 0x20) {
        char* p = mBuffer + mLength;
        *p++ = '&';
        *p++ = '#';
        *p++ = 'x';
        // No leading zero: 0x1b gives &#x1b; and 0x09 gives &#x9;.
        if (b >= 0x10) *p++ = kHex[b >> 4];
        *p++ = kHex[b & 0xF];
        *p++ = ';';
        mLength = static_cast<uint32_t>(p - mBuffer);
    } else {
        mBuffer[mLength++] = static_cast<char>(b);
    }
    // The buffer holds under kFlushThreshold bytes before each unit; a unit is at most 6.
    afterAdd();
}

void JxXmlWriter::putEscaped(const char* text) {
    if (mMode != kModeShiftJisToUtf8 && mMode != kModeUtf8ToShiftJis) {
        for (const char* p = text; *p; ++p) putEscapedByte(static_cast<uint8_t>(*p));
        return;
    }
    JxEncodingTracker tracker;
    tracker.start(text);
    for (uint32_t i = 0; text[i]; ++i) {
        // Read before feed, so that a character's last byte still takes the raw branch even if the
        // tracker has left the character by then.
        bool wasInside = tracker.isInsideChar();
        tracker.feed(text, i);
        // With 3499 bytes buffered, a two-byte character would reach 3501, so the buffer goes out
        // first; otherwise its lead byte alone would trigger the flush. With 3498 it fits and the
        // flush follows its second byte.
        if (!wasInside && tracker.isInsideChar() && tracker.atLeadByte()) {
            // Keep the whole character in one flush.
            if (mLength + tracker.getCharLength() > kFlushThreshold) flush();
            putByte(text[i]);
        } else if (wasInside) {
            putByte(text[i]);
        } else {
            putEscapedByte(static_cast<uint8_t>(text[i]));
        }
    }
}

void JxXmlWriter::writeOut(const char* data, uint32_t size) {
    if (!mpStream || size == 0) return;
    if (mpStream->write(data, size) != size) mFailed = true;
}

void JxXmlWriter::flush() {
    if (mLength == 0) return;
    const int length = static_cast<int>(mLength);
    uint32_t code = kJxEncodingInvalid;
    if (mMode == kModeShiftJisToUtf8 || mMode == kModeUtf8ToShiftJis)
        code = detectEncoding(mBuffer, length);
    bool toUtf8 = mMode == kModeShiftJisToUtf8 && code == kJxEncodingShiftJis;
    bool toShiftJis =
        mMode == kModeUtf8ToShiftJis && (code == kJxEncodingUtf8Bom || code == kJxEncodingUtf8);
    bool written = false;
    if (toUtf8 || toShiftJis) {
        const uint32_t size = toUtf8 ? kUtf8ConvertSize : kShiftJisConvertSize;
        JxAllocator* allocator = getAllocator(kJxAllocTemporary);
        char* converted = static_cast<char*>(allocator->allocate(size, 0));
        if (converted) {
            // The first call, without a target, only measures. The result counts one byte beyond
            // the text, which the n - 1 below leaves out.
            int n = toUtf8 ? shiftJisToUtf8(mBuffer, length, nullptr, 0)
                           : utf8ToShiftJis(mBuffer, length, nullptr, 0);
            // Converted only when all of it fits; otherwise written as it stands.
            if (n > 0 && static_cast<uint32_t>(n) <= size) {
                n = toUtf8 ? shiftJisToUtf8(mBuffer, length, converted, static_cast<int>(size))
                           : utf8ToShiftJis(mBuffer, length, converted, static_cast<int>(size));
                if (n > 0) {
                    writeOut(converted, static_cast<uint32_t>(n - 1));
                    written = true;
                }
            }
            allocator->free(converted);
        }
    }
    if (!written) writeOut(mBuffer, mLength);
    // Emptied even after a short write: those bytes are not retried, and mFailed records the loss.
    mLength = 0;
}
