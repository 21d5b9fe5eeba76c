#include "engine/framework/scene_document.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/jx_stream.h"
#include "engine/core/xml_parser.h"
#include "engine/core/xml_serializer.h"
#include "engine/framework/main_system.h"

namespace {

constexpr uint32_t kReadChunk = 4096;

// Follows the elements of a parse without applying anything.
class DocumentCheck final : public JxXmlHandler {
public:
    void startElement(const char* name, const JxXmlAttribute*, uint32_t) override {
        // One root element, and it is "class".
        if (mOpen.empty() && (++mRoots > 1 || std::strcmp(name, "class") != 0)) {
            fail();
            return;
        }
        mOpen.emplace_back(name);
    }
    void endElement(const char* name) override {
        if (mOpen.empty() || mOpen.back() != name) {
            fail();
            return;
        }
        mOpen.pop_back();
    }
    void error(const char*) override { mFailed = true; }

    bool isComplete() const { return !mFailed && mRoots == 1 && mOpen.empty(); }

private:
    void fail() {
        mFailed = true;
        requestAbort();
    }

    std::vector<std::string> mOpen;
    uint32_t mRoots = 0;
    bool mFailed = false;
};

// Reads the rest of the stream into `out` (an owned, growing memory stream); false when the
// stream holds more than the limit or the copy cannot grow.
bool readWhole(JxStream* stream, JxMemoryStream* out, uint32_t* size) {
    char chunk[kReadChunk];
    uint32_t total = 0;
    for (;;) {
        const uint32_t n = stream->read(chunk, sizeof(chunk));
        if (n == 0) break;
        if (n > kMaxMainDocumentSize - total) return false;
        if (out->write(chunk, n) != n || out->hasOverflowed()) return false;
        total += n;
    }
    *size = total;
    return true;
}

}  // namespace

bool isCompleteObjectDocument(const void* bytes, uint32_t size) {
    if (!bytes || size == 0) return false;
    JxMemoryStream in(const_cast<void*>(bytes), size, JxMemoryStream::kModeRead);
    DocumentCheck check;
    JxXmlParser parser(&in, JxXmlParser::kModeNone);
    return parser.parse(&check) && check.isComplete();
}

bool saveMainDocument(sMain* main, JxStream* stream, const char* name, uint32_t mode) {
    if (!main || !stream) return false;
    JxXmlSerializer serializer(JxXmlSerializer::kDefaultCapacity);
    return serializer.saveXml(stream, name, main, mode, false);
}

bool loadMainDocument(sMain* main, JxStream* stream, uint32_t mode) {
    if (!main || !stream || !stream->isReadable()) return false;
    JxMemoryStream copy;
    uint32_t size = 0;
    if (!readWhole(stream, &copy, &size)) return false;
    if (!isCompleteObjectDocument(copy.getBuffer(), size)) return false;
    JxMemoryStream in(copy.getBuffer(), size, JxMemoryStream::kModeRead);
    JxXmlSerializer serializer(JxXmlSerializer::kDefaultCapacity);
    return serializer.loadXml(&in, nullptr, main, mode, false, nullptr) != nullptr;
}
