// libFuzzer target: the binary document loader over arbitrary bytes, into new objects or into a
// given one, through a stream of known size or one that reads in small pieces and knows no
// size. A failed load must leave no object it created alive; a loaded graph is saved again,
// and a document that saves must load again. No reference of a loaded graph holds an object
// outside the base declared for it.
//
// Input: one control byte, then the document. Control bits 0-1 choose the root's expected
// class, bit 2 loads into a given root, bits 3-5 the piece size of the sizeless stream (0: a
// memory stream of known size), bit 6 the caller's version.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/binary_serializer.h"
#include "engine/core/binary_serializer_test_classes.h"
#include "engine/core/jx_stream.h"

using namespace binser_test;

namespace {

class PieceStream : public JxStream {
public:
    PieceStream(const uint8_t* data, size_t size, uint32_t piece)
        : mData(data), mSize(size), mPiece(piece) {}
    bool isReadable() override { return true; }
    uint32_t tell() override { return static_cast<uint32_t>(mPosition); }
    uint32_t read(void* buffer, uint32_t n) override {
        size_t count = n < mPiece ? n : mPiece;
        if (count > mSize - mPosition) count = mSize - mPosition;
        std::memcpy(buffer, mData + mPosition, count);
        mPosition += count;
        return static_cast<uint32_t>(count);
    }
    uint32_t seek(int32_t offset, uint32_t origin) override {
        int64_t to = origin == kSeekCurrent ? int64_t(mPosition) + offset
                     : origin == kSeekBegin ? int64_t(offset)
                                            : int64_t(mSize) - offset;
        if (to < 0) to = 0;
        if (to > int64_t(mSize)) to = int64_t(mSize);
        mPosition = size_t(to);
        return static_cast<uint32_t>(mPosition);
    }

private:
    const uint8_t* mData;
    size_t mSize;
    uint32_t mPiece;
    size_t mPosition = 0;
};

bool setUp() {
    registerCustomPropertyType(&pairType());
    BinSerAll::declareReferences();
    return true;
}

JxObject* loadFrom(JxStream* stream, uint32_t version, JxObject* given, const JxDTI* expected) {
    JxSerializer serializer(JxSerializer::kMaxObjects + 1);
    return serializer.loadBinary(stream, version, given, 0, expected);
}

// True when every object stored in a "classref" element of the graph is of the base declared
// for that element.
bool referencesKeepTheirBases(JxObject* root) {
    bool kept = true;
    object_graph::forEachReference(root, [&](const JxProperty& p, JxObject* owner, JxObject* child) {
        if (p.mType != kJxPropClassRef) return;
        const JxDTI* base = JxSerializer::findReferenceClass(owner, p.mName);
        if (!(base && child->getDTI()->isKindOf(base))) kept = false;
    });
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    (void)ready;
    if (size == 0 || size > (1u << 20)) return 0;
    const uint8_t control = data[0];
    const uint8_t* doc = data + 1;
    const size_t length = size - 1;

    const JxDTI* expectedTable[4] = {&BinSerAll::DTI, &BinSerLeaf::DTI, &BinSerLeafDerived::DTI,
                                     &BinSerOther::DTI};
    const JxDTI* expected = expectedTable[control & 3];
    const bool intoGiven = (control & 4) != 0;
    const uint32_t piece = (control >> 3) & 7;
    const uint32_t version = (control & 0x40) ? 3 : 0;

    const int liveBefore = gLive;
    BinSerAll* given = intoGiven ? new BinSerAll : nullptr;
    const int liveWithGiven = gLive;

    JxObject* root;
    {
        std::vector<uint8_t> copy(doc, doc + length);
        copy.push_back(0);
        if (piece == 0) {
            JxMemoryStream stream(copy.data(), static_cast<uint32_t>(length),
                                  JxMemoryStream::kModeRead);
            root = loadFrom(&stream, version, given, expected);
        } else {
            PieceStream stream(copy.data(), length, piece * 5);
            root = loadFrom(&stream, version, given, expected);
        }
    }
    if (!root) {
        // Nothing the failed load created may stay alive.
        if (gLive != liveWithGiven) __builtin_trap();
        if (given) deleteGraph(given);
        if (gLive != liveBefore) __builtin_trap();
        return 0;
    }
    if (given && root != given) __builtin_trap();
    if (!root->getDTI()->isKindOf(given ? &BinSerAll::DTI : expected)) __builtin_trap();
    if (!referencesKeepTheirBases(root)) __builtin_trap();

    // Save the graph again; what saves must load.
    JxMemoryStream out;
    JxSerializer writer(16);
    if (writer.saveBinary(&out, version, root, 2)) {
        JxMemoryStream in(out.getBuffer(), out.tell(), JxMemoryStream::kModeRead);
        JxObject* again = loadFrom(&in, version, nullptr, root->getDTI());
        if (!again) __builtin_trap();
        deleteGraph(again);
    }
    deleteGraph(root);
    if (gLive != liveBefore) __builtin_trap();
    return 0;
}
