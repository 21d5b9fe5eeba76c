#include "platform/cardservice/ktr_xml.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/cardservice/ktr_text.h"

namespace KTR {
namespace Xml {

namespace {

// Collects the pieces of a text from the document into one zero-terminated heap text.
class TextBuffer {
public:
    // Longest text collected; a longer one is dropped (no conversion would take it anyway).
    static constexpr size_t kMaxBytes = 4 * kKtrMaxConvertedUnits;

    ~TextBuffer() { ::operator delete(mData); }

    static void append(void* context, const char* data, size_t size) {
        static_cast<TextBuffer*>(context)->add(data, size);
    }
    // The text in the system code page; null when collecting or converting failed.
    char* toAnsi() {
        if (mFailed || !reserve(1)) return nullptr;
        mData[mSize] = 0;
        return ktrUtf8ToAnsi(mData);
    }

private:
    void add(const char* data, size_t size) {
        if (mFailed || size == 0) return;
        if (size > kMaxBytes - mSize || !reserve(size + 1)) {
            mFailed = true;
            return;
        }
        std::memcpy(mData + mSize, data, size);
        mSize += size;
    }
    bool reserve(size_t extra) {
        if (mSize + extra <= mCapacity) return true;
        size_t capacity = mCapacity ? mCapacity : 256;
        while (capacity < mSize + extra) capacity *= 2;
        char* data = static_cast<char*>(::operator new(capacity, std::nothrow));
        if (!data) return false;
        if (mSize) std::memcpy(data, mData, mSize);
        ::operator delete(mData);
        mData = data;
        mCapacity = capacity;
        return true;
    }

    char* mData = nullptr;
    size_t mSize = 0;
    size_t mCapacity = 0;
    bool mFailed = false;
};

// A system-code-page text in UTF-8 for the document, freed at the end of the scope.
class Utf8Text {
public:
    explicit Utf8Text(const char* ansi) : mText(ansi ? ktrAnsiToUtf8(ansi) : nullptr) {}
    ~Utf8Text() { ::operator delete(mText); }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    const char* get() const { return mText; }

private:
    char* mText;
};

// Appends a new node to the document and keeps it in *kept; a node that cannot be placed is
// given up. True when placed.
bool placeAtTop(xml::Document* document, xml::Node node, xml::Node* kept) {
    if (!node) return false;
    if (!document->appendChild(document->document(), node)) {
        document->release(node);
        return false;
    }
    *kept = node;
    return true;
}

}  // namespace

CXml* CXml::Create() {
    CXml* wrapper = new (std::nothrow) CXml;
    if (wrapper) wrapper->Reset();
    return wrapper;
}

CXml::~CXml() {
    delete mDocument;
}

void CXml::Reset() {
    mRoot = xml::Node{};
    mDeclaration = xml::Node{};
    delete mDocument;
    mDocument = xml::Document::create();
}

void CXml::Clear() {
    if (!mDocument) return;
    mDocument->clear();
    mRoot = xml::Node{};
    mDeclaration = xml::Node{};
}

bool CXml::AddDeclaration(const char* version, const char* encoding) {
    if (!mDocument) return false;
    char data[1024];
    std::snprintf(data, sizeof data, "version='%s' encoding='%s'", version ? version : "",
                  encoding ? encoding : "");
    Utf8Text text(data);
    return placeAtTop(mDocument, mDocument->createProcessingInstruction("xml", text.get()),
                      &mDeclaration);
}

bool CXml::CreateRoot() {
    if (!mDocument) return false;
    return placeAtTop(mDocument, mDocument->createElement("root"), &mRoot);
}

int32_t CXml::Load(const char* text) {
    if (!mDocument) return kKtrErrorPointer;
    Utf8Text utf8(text);
    const char* data = utf8.get();
    xml::LoadResult result = mDocument->load(data, data ? std::strlen(data) : 0);
    mDeclaration = xml::Node{};
    if (result == xml::LoadResult::kLoaded) {
        mRoot = mDocument->documentElement();
        return 0;
    }
    mRoot = xml::Node{};
    return result == xml::LoadResult::kOutOfMemory ? kKtrErrorOutOfMemory : 1;
}

char* CXml::GetText() {
    if (!mDocument) return nullptr;
    TextBuffer buffer;
    mDocument->save(&TextBuffer::append, &buffer);
    return buffer.toAnsi();
}

xml::Node CXml::CreateElement(const char* name) {
    if (!mDocument) return xml::Node{};
    Utf8Text utf8(name);
    return mDocument->createElement(utf8.get());
}

xml::Node CXml::CreateTextElement(const char* name, const char* text) {
    xml::Node element = CreateElement(name);
    if (!element) return element;
    Utf8Text utf8(text);
    if ((text && !utf8.get()) || !mDocument->setText(element, utf8.get())) {
        mDocument->release(element);
        return xml::Node{};
    }
    return element;
}

bool CXml::AddTextElement(const char* name, const char* text, xml::Node parent) {
    xml::Node element = CreateTextElement(name, text);
    if (!element) return false;
    bool appended = AppendChild(element, parent);
    ReleaseNode(element);
    return appended;
}

bool CXml::AppendChild(xml::Node child, xml::Node parent) {
    return mDocument && child && parent && mDocument->appendChild(parent, child);
}

void CXml::ReleaseNode(xml::Node node) {
    if (mDocument) mDocument->release(node);
}

xml::Node CXml::SelectDocumentNode(const char* path) {
    if (!mDocument) return xml::Node{};
    Utf8Text utf8(path);
    return mDocument->select(mDocument->document(), utf8.get());
}

xml::Node CXml::SelectNode(const char* path, xml::Node node) {
    if (!mDocument || !node) return xml::Node{};
    Utf8Text utf8(path);
    return mDocument->select(node, utf8.get());
}

char* CXml::GetNodeText(xml::Node node) {
    if (!mDocument || !node) return nullptr;
    TextBuffer buffer;
    mDocument->text(node, &TextBuffer::append, &buffer);
    return buffer.toAnsi();
}

char* CXml::GetChildText(const char* name, xml::Node element) {
    return GetNodeText(SelectNode(name, element));
}

}  // namespace Xml
}  // namespace KTR
