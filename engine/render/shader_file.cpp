/*
 * Checks a shader file held in memory, then gives access to its entries in place. rShader2::load
 * reads the rest of a stream into mBlock, and parse validates the header, the entry table and the
 * entries before it builds the function lists. The accessors that return pointers or records add
 * file offsets to mData without a range check, so they rely on a successful parse and on an index
 * of the matching kind. The view points into mBlock, which must stay unchanged while the view is
 * in use. A rejected file leaves the view empty.
 */
#include "engine/render/shader_file.h"

#include <utility>

#include "engine/core/jx_stream.h"

using namespace shader_keys;

JX_DEFINE_CLASS(rShader2, cResource, 0);

namespace {

constexpr uint32_t kClassStructure = 5;
constexpr uint32_t kBaseTypeString = 7;
// Fixed part of each kind, from the entry's start.
uint32_t fixedSize(uint32_t kind) {
    // Parts of variable length are not included: passes after a technique's 28 bytes and elements
    // after an input layout's 32 are measured by checkEntry from their counts.
    switch (kind) {
    case kKindConstantBuffer: return 40;
    // The function's result record lies inline at byte 56, so it counts towards the fixed part.
    case kKindFunction: return 56 + kParameterRecordSize;
    case kKindSamplerState:
    case kKindSamplerState2: return 24 + 32;
    case kKindBlendState: return 24 + 16;
    case kKindDepthStencilState: return 24 + 8;
    case kKindRasterizerState: return 24 + 16;
    case kKindTechnique: return 28;
    case kKindStructure: return 32;
    case kKindInputLayout: return 32;
    default: return 24;
    }
}

bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace

// --- checks ---------------------------------------------------------------------------------------

bool ShaderFileView::checkString(uint32_t offset) const {
    // Offset 0 means no string and passes. Any other offset must reach a zero byte before the end
    // of the file, so that later code can read it as a C string.
    if (offset == 0) return true;
    const uint64_t start = uint64_t(mStringPool) + offset;
    if (start >= mSize) return false;
    return std::memchr(mData + start, 0, mSize - start) != nullptr;
}

// A count of 0 passes whatever the offset is. Index 0 is accepted, but an index at or beyond the
// entry count fails, which lets parse hand the others to getKind. On failure out may be partly
// filled.
bool ShaderFileView::readList(uint32_t offset, uint32_t count, std::vector<uint16_t>& out) const {
    out.clear();
    if (count == 0) return true;
    if (offset == 0 || !inside(offset, 2ull * count)) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = u16(offset + 2ull * i);
        if (out[i] >= mEntryCount) return false;
    }
    return true;
}

// Checks one structure value that starts at word base of the data and has room for the given
// number of words. Entries are checked in index order and may name a later structure, so this
// one's range, kind and member records are tested here before use.
bool ShaderFileView::checkStructData(uint32_t structIndex, uint32_t dataOffset, uint32_t base,
                                     uint32_t words, uint32_t depth) const {
    if (structIndex == 0 || structIndex >= mEntryCount) return false;
    const uint32_t off = entryOffset(structIndex);
    if (!inside(off, fixedSize(kKindStructure)) || getKind(structIndex) != kKindStructure)
        return false;
    const uint32_t members = getStructMemberCount(structIndex);
    const uint32_t records = u32(off + 28);
    if (members && (records == 0 || !inside(records, uint64_t(kParameterRecordSize) * members)))
        return false;
    for (uint32_t m = 0; m < members; ++m) {
        const Parameter p{mData + records + kParameterRecordSize * m};
        if (uint64_t(p.position()) + p.sizeWords() > words) return false;
        // The depth rises with each nested structure, so a structure that contains itself cannot
        // recurse without end.
        if (!checkValueData(p, dataOffset, base, depth + 1)) return false;
    }
    return true;
}

bool ShaderFileView::checkValueData(const Parameter& p, uint32_t dataOffset, uint32_t base,
                                    uint32_t depth) const {
    if (depth > kMaxParameterDepth) return false;
    const uint32_t elements = p.elementCount();
    // Besides accepting a value without elements, this keeps the division below from having a zero
    // divisor.
    if (elements == 0) return true;
    const uint64_t start = uint64_t(base) + p.position();
    const uint32_t total = p.sizeWords();
    if (!inside(dataOffset + 4 * start, 4ull * total)) return false;
    // Elements lie back to back: 12 words for 3 elements give 4 words each, so element 2 begins 8
    // words after the start.
    const uint32_t elementWords = total / elements;
    const uint32_t cls = p.valueClass();
    for (uint32_t e = 0; e < elements; ++e) {
        const uint64_t at = start + uint64_t(e) * elementWords;
        if (cls == kClassStructure) {
            if (!checkStructData(p.typeWord() & 0xFFF, dataOffset, uint32_t(at), elementWords,
                                 depth))
                return false;
        } else if (cls >= 2 && cls <= 4 && (p.typeWord() & 0xF) == kBaseTypeString) {
            // Each word of such a value is itself a string pool offset, with 0 for no string.
            for (uint32_t w = 0; w < elementWords; ++w) {
                const uint32_t word = u32(dataOffset + 4 * (at + w));
                if (word && !checkString(word)) return false;
            }
        }
    }
    return true;
}

// Checks an array of records and, through word 20, the arrays nested in them. A count of 0 passes
// before offset and depth are looked at, which is how the recursion ends at a leaf.
bool ShaderFileView::checkParameters(uint32_t offset, uint32_t count, uint32_t depth) const {
    if (count == 0) return true;
    if (depth > kMaxParameterDepth || offset == 0) return false;
    if (!inside(offset, uint64_t(kParameterRecordSize) * count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const Parameter p{mData + offset + kParameterRecordSize * i};
        if (!checkString(p.word(0)) || !checkString(p.word(12))) return false;
        const uint32_t valueData = p.word(24);
        if (valueData && !checkValueData(p, valueData, 0, depth)) return false;
        if (!checkParameters(p.word(20), p.subCount(), depth + 1)) return false;
    }
    return true;
}

// Uses its own stack of pending nodes, so a deep tree does not use up the call stack. A node met
// twice is rejected, which also ends any loop in the offsets.
bool ShaderFileView::checkCodeTree(uint32_t root) const {
    if (root == 0) return true;
    // Nodes are shared by no two parents, in one tree or across trees.
    std::vector<bool>& seen = mCodeSeen;
    // There is one mark per byte of the file. The marks are set up by the first tree and kept for
    // the next ones, since sharing between trees must be noticed too.
    if (seen.size() != mSize) seen.assign(mSize, false);
    std::vector<uint32_t> pending{root};
    while (!pending.empty()) {
        const uint32_t node = pending.back();
        pending.pop_back();
        if (!inside(node, 4) || seen[node]) return false;
        seen[node] = true;
        const uint32_t kind = u32(node) & 0xF;
        uint32_t first = 4;
        uint64_t children = 0;
        switch (kind) {
        case 1: children = u16(node + 2); break;
        case 2:
        case 11: children = 1; break;
        case 4: children = 3; break;
        case 5:
        case 7:
        case 8: children = 2; break;
        case 6:
            // Two children are fixed and bytes 2 and 3 add their counts: with 3 and 1 there are 6
            // child offsets, so 24 bytes must follow the node's first word.
            children = 2 + uint64_t(mData[node + 2]) + mData[node + 3];
            break;
        default: children = 0; break;
        }
        if (!inside(node + uint64_t(first), 4 * children)) return false;
        for (uint64_t c = 0; c < children; ++c) {
            const uint32_t child = u32(node + first + 4 * c);
            if (child) pending.push_back(child);
        }
    }
    return true;
}

// The order matters: the common fields must be in range before the kind is read, and the kind's
// fixed part before its own words are read.
bool ShaderFileView::checkEntry(uint32_t index, std::string* why) {
    const uint32_t off = entryOffset(index);
    auto bad = [&](const char* what) {
        return fail(why, "entry " + std::to_string(index) + ": " + what);
    };
    if (off == 0 || !inside(off, kEntryOwnFields)) return bad("outside the file");
    const uint32_t kind = getKind(index);
    if (!inside(off, fixedSize(kind))) return bad("fields outside the file");
    if (!checkString(entryWord(index, kEntryName)) || !checkString(entryWord(index, kEntryText)))
        return bad("bad name");
    if (!checkParameters(entryWord(index, kEntryAnnotations),
                         entryWord(index, kEntryKindWord) >> 22, 0))
        return bad("bad annotations");
    switch (kind) {
    case kKindConstantBuffer: {
        const uint32_t words = getBufferWords(index);
        const uint32_t members = getMemberCount(index);
        if (!checkParameters(entryWord(index, 32), members, 0)) return bad("bad members");
        for (uint32_t m = 0; m < members; ++m) {
            const Parameter p = getMember(index, m);
            // Packed members are exempt from the buffer limit; for the others, position plus size
            // may at most equal the buffer's word count.
            if (!p.isPacked() && uint64_t(p.position()) + p.sizeWords() > words)
                return bad("member beyond the buffer");
        }
        const uint32_t data = entryWord(index, 36);
        if (data && !inside(data, 4ull * words)) return bad("default data outside the file");
        break;
    }
    case kKindFunction: {
        const uint32_t params = (entryWord(index, 24) >> 8) & 0xFFF;
        if (!checkParameters(entryWord(index, 36), params, 0)) return bad("bad parameters");
        if (!checkParameters(off + 56, 1, 0)) return bad("bad result record");
        // Only the offset itself is tested, with a length of 0; the data behind it is not
        // examined.
        const uint32_t further = entryWord(index, 40);
        if (further && !inside(further, 0)) return bad("offset outside the file");
        if (!checkCodeTree(entryWord(index, 44))) return bad("bad code tree");
        break;
    }
    case kKindTechnique: {
        const uint32_t passes = getPassCount(index);
        if (!inside(off + 28ull, uint64_t(kPassRecordSize) * passes)) return bad("passes outside");
        for (uint32_t p = 0; p < passes; ++p) {
            const uint32_t pass = off + 28 + kPassRecordSize * p;
            if (!checkString(u32(pass + 32))) return bad("bad pass name");
            if (!checkParameters(u32(pass + 36), u16(pass + 30), 0))
                return bad("bad pass parameters");
        }
        break;
    }
    case kKindStructure:
        if (!checkParameters(entryWord(index, 28), getStructMemberCount(index), 0))
            return bad("bad members");
        break;
    case kKindInputLayout: {
        const uint32_t elements = getLayoutElementCount(index);
        if (!inside(off + 32ull, uint64_t(kLayoutElementSize) * elements))
            return bad("elements outside");
        for (uint32_t e = 0; e < elements; ++e)
            if (!checkString(getLayoutElementWord(index, e, 0))) return bad("bad semantic");
        break;
    }
    default: break;
    }
    return true;
}

// Starts from an empty view, so nothing from an earlier file remains, not even the code tree
// marks. The error text is written only on failure, and error may be null.
bool ShaderFileView::parse(const uint8_t* data, size_t size, std::string* error) {
    *this = ShaderFileView();
    if (!data || size < kShaderFileHeaderSize) return fail(error, "short header");
    mData = data;
    mSize = size;
    auto reject = [&](std::string why) {
        *this = ShaderFileView();
        return fail(error, std::move(why));
    };
    if (u32(0) != kShaderFileMagic) return reject("bad magic");
    if (u16(4) != kShaderFileVersion) return reject("bad version");
    if (u16(6) != kShaderFileFlags) return reject("bad header word");
    const uint32_t count = u32(12);
    if (count == 0 || count > kMaxEntries) return reject("bad entry count");
    if (!inside(kShaderFileHeaderSize, 4ull * count)) return reject("entry table outside");
    mStringPool = u32(16);
    if (mStringPool > size) return reject("string pool outside");
    // Must be set before the entries are checked, because checkStructData compares structure
    // indices with it.
    mEntryCount = count;
    mFunctions.assign(count, FunctionLists());
    // Entry 0 is skipped: index 0 stands for no entry, so a count of 1 is a valid file without
    // entries.
    for (uint32_t i = 1; i < count; ++i) {
        std::string why;
        if (!checkEntry(i, &why)) return reject(why);
    }
    // Child and dependency lists, once every entry's kind is known to be readable.
    for (uint32_t i = 1; i < count; ++i) {
        if (getKind(i) != kKindFunction) continue;
        const uint32_t counts = entryWord(i, 28);
        std::vector<uint16_t> children;
        FunctionLists& lists = mFunctions[i];
        // One word packs both counts: 0x0C05 means 3 children in bits 10 to 18 and 5 dependencies
        // in the low ten bits.
        if (!readList(entryWord(i, 52), (counts >> 10) & 0x1FF, children) ||
            !readList(entryWord(i, 48), counts & 0x3FF, lists.dependencies))
            return reject("entry " + std::to_string(i) + ": bad child list");
        // Two passes put function children first and keep the file's order within each group. With
        // functions 4 and 7, the list 4, 0, 7 becomes 4, 7, 0, giving calls 2 and others 1.
        for (uint16_t c : children)
            if (c != 0 && getKind(c) == kKindFunction) lists.children.push_back(c);
        lists.calls = uint32_t(lists.children.size());
        for (uint16_t c : children)
            if (c == 0 || getKind(c) != kKindFunction) lists.children.push_back(c);
        lists.others = uint32_t(lists.children.size()) - lists.calls;
        // The id word keeps six bits for each count.
        if (lists.calls > 63 || lists.others > 63)
            return reject("entry " + std::to_string(i) + ": too many children");
    }
    // The marks serve only the checks above, so their memory is released here.
    mCodeSeen = std::vector<bool>();
    return true;
}

// --- accessors ------------------------------------------------------------------------------------

uint32_t ShaderFileView::getMemberCount(uint32_t index) const { return entryHalf(index, 26); }

ShaderFileView::Parameter ShaderFileView::getMember(uint32_t index, uint32_t member) const {
    return Parameter{mData + entryWord(index, 32) + kParameterRecordSize * member};
}

const uint8_t* ShaderFileView::getDefaultData(uint32_t index) const {
    const uint32_t data = entryWord(index, 36);
    return data ? mData + data : nullptr;
}

ShaderFileView::Parameter ShaderFileView::getStructMember(uint32_t index, uint32_t member) const {
    return Parameter{mData + entryWord(index, 28) + kParameterRecordSize * member};
}

// --- rShader2 -------------------------------------------------------------------------------------

rShader2::rShader2() { setAttr(kAttrNative); }

rShader2::~rShader2() { rShader2::unload(); }

void rShader2::unload() {
    // The view is emptied before the block, so it never points at released bytes. mLoadError is
    // left alone, which lets load call this after a failure and keep the message.
    mView = ShaderFileView();
    mBlock.clear();
    mBlock.shrink_to_fit();
}

// Reads from the current position, not from the start of the stream. An empty remainder counts as
// success; load then fails in parse with "short header".
bool readStreamRest(JxStream& stream, std::vector<uint8_t>& out) {
    const uint32_t start = stream.tell();
    const uint32_t total = stream.getSize();
    const uint32_t size = total > start ? total - start : 0;
    out.resize(size);
    return !size || stream.read(out.data(), size) == size;
}

// Drops the previous content first, so a failed load leaves the resource empty rather than with
// the old shader. A null stream returns false with no error text.
bool rShader2::load(JxStream* stream) {
    unload();
    mLoadError.clear();
    if (!stream) return false;
    if (!readStreamRest(*stream, mBlock)) {
        mLoadError = "short read";
        unload();
        return false;
    }
    // The view keeps the address of mBlock's data, so the block must be completely read before
    // this call and not resized afterwards.
    if (!mView.parse(mBlock.data(), mBlock.size(), &mLoadError)) {
        unload();
        return false;
    }
    return true;
}
