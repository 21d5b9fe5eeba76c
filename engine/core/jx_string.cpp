/*
 * Implements a text value as one pointer to a counted block, where null stands for the empty text.
 * New text goes through makeBlock or concat, both of which get their memory from allocBlock, and a
 * block leaves through releaseBlock, which frees it with the last reference. Operations that
 * replace text build the new block, or a scratch copy, before they drop the old one, because the
 * input may lie inside it. Blocks are freed through the allocator set at that moment, so it must
 * not change while blocks from another one are alive.
 */
#include "engine/core/jx_string.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/core/allocator.h"

namespace {

// Set at compile time, so strings made during static initialisation already find a valid value;
// null selects the static default allocator.
constinit std::atomic<JxAllocator*> gStringAllocator{nullptr};
constexpr char kEmptyText[1] = "";
constexpr size_t kTextOffset = offsetof(JxString::Block, text);

// Works from the block's address because the text member is declared with one element while the
// characters run on behind it.
char* textOf(JxString::Block* block) {
    return reinterpret_cast<char*>(block) + kTextOffset;
}

unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

}  // namespace

JxAllocator* getStringAllocator() {
    // Acquire pairs with the release in the setter: a thread that sees the new pointer also sees
    // the allocator's setup before it.
    JxAllocator* a = gStringAllocator.load(std::memory_order_acquire);
    return a ? a : getStaticDefaultAllocator();
}

void setStringAllocator(JxAllocator* allocator) {
    gStringAllocator.store(allocator, std::memory_order_release);
}

const char* JxString::emptyText() {
    return kEmptyText;
}

JxString::Block* JxString::allocBlock(uint64_t length) {
    // The 64-bit length lets a sum of two 32-bit lengths arrive unwrapped, and the limit keeps
    // length plus overhead within 32 bits. Length 0 gives null, which keeps empty text and null
    // the same thing.
    if (length == 0 || length > 0xffffffffull - kBlockOverhead) return nullptr;
    auto* block = static_cast<Block*>(
        getStringAllocator()->allocate(static_cast<size_t>(length) + kBlockOverhead, 16));
    if (!block) return nullptr;
    block->refCount = 1;
    block->length = static_cast<uint32_t>(length);
    return block;
}

JxString::Block* JxString::makeBlock(const char* text, uint32_t length) {
    Block* block = allocBlock(length);
    if (!block) return nullptr;
    char* dst = textOf(block);
    std::memcpy(dst, text, length);
    dst[length] = '\0';
    return block;
}

void JxString::releaseBlock(Block* block) {
    if (!block) return;
    // fetch_sub returns the count before the change. Two threads dropping a count of 2 see 2 and
    // 1, and only the one that sees 1 frees.
    if (std::atomic_ref<int32_t>(block->refCount).fetch_sub(1, std::memory_order_acq_rel) == 1)
        getStringAllocator()->free(block);
}

JxString::JxString(const char* text) {
    if (text && *text) mpBlock = makeBlock(text, static_cast<uint32_t>(std::strlen(text)));
}

JxString::JxString(const JxString& other) : mpBlock(other.mpBlock) {
    // Relaxed order is enough, since the source string's own reference keeps the block alive
    // meanwhile.
    if (mpBlock)
        std::atomic_ref<int32_t>(mpBlock->refCount).fetch_add(1, std::memory_order_relaxed);
}

JxString::JxString(JxString&& other) noexcept : mpBlock(other.mpBlock) {
    other.mpBlock = nullptr;
}

JxString& JxString::operator=(const JxString& other) {
    // Take the new reference before dropping the old, so self-assignment keeps the block.
    Block* b = other.mpBlock;
    if (b) std::atomic_ref<int32_t>(b->refCount).fetch_add(1, std::memory_order_relaxed);
    releaseBlock(mpBlock);
    mpBlock = b;
    return *this;
}

JxString& JxString::operator=(JxString&& other) noexcept {
    // Without this test a self-move would release the block and then null the pointer, losing the
    // text.
    if (this != &other) {
        releaseBlock(mpBlock);
        mpBlock = other.mpBlock;
        other.mpBlock = nullptr;
    }
    return *this;
}

void JxString::release() {
    releaseBlock(mpBlock);
    mpBlock = nullptr;
}

void JxString::assign(const char* text) {
    if (text == c_str()) return;
    // The new block is built before the old one is released: `text` may lie inside it.
    Block* fresh =
        (text && *text) ? makeBlock(text, static_cast<uint32_t>(std::strlen(text))) : nullptr;
    releaseBlock(mpBlock);
    mpBlock = fresh;
}

void JxString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatV(fmt, args);
    va_end(args);
}

void JxString::formatV(const char* fmt, va_list args) {
    JxAllocator* temp = getAllocator(kJxAllocTemporary);
    char* scratch =
        (fmt && temp) ? static_cast<char*>(temp->allocate(kFormatScratchSize, 16)) : nullptr;
    if (scratch) {
        // Formatted before the old block goes, since the arguments may point into it.
        if (std::vsnprintf(scratch, kFormatLimit, fmt, args) < 0) scratch[0] = '\0';
    }
    release();
    // With a null format or no scratch memory the string ends up empty; the old text is already
    // gone.
    if (!scratch) return;
    mpBlock = makeBlock(scratch, static_cast<uint32_t>(std::strlen(scratch)));
    temp->free(scratch);
}

JxString::Block* JxString::concat(const Block* a, const Block* b) {
    // Widened before adding, so two long texts cannot wrap to a small block.
    Block* block = allocBlock(static_cast<uint64_t>(a->length) + b->length);
    if (!block) return nullptr;
    char* dst = textOf(block);
    std::memcpy(dst, a->text, a->length);
    std::memcpy(dst + a->length, b->text, b->length);
    dst[block->length] = '\0';
    return block;
}

JxString& JxString::operator+=(const JxString& other) {
    if (!other.mpBlock) return *this;
    if (!mpBlock) return *this = other;
    // Joined before the release, so appending a string to itself still reads live characters. If
    // no block can be had, the old text is dropped too.
    Block* joined = concat(mpBlock, other.mpBlock);
    releaseBlock(mpBlock);
    mpBlock = joined;
    return *this;
}

JxString& JxString::operator+=(const char* text) {
    // Copies the text first, so it may point into this string. If the copy fails it counts as
    // empty and the left side stays.
    JxString right(text);
    return *this += right;
}

JxString operator+(const JxString& a, const JxString& b) {
    JxString result(a);
    result += b;
    return result;
}

int JxString::compare(const char* text) const {
    const auto* given = reinterpret_cast<const unsigned char*>(text ? text : kEmptyText);
    const auto* own = reinterpret_cast<const unsigned char*>(c_str());
    // Stops at the first difference or the common NUL. A prefix sorts first: own "ab" against
    // "abd" compares NUL with 'd' and gives 1.
    while (*given == *own && *given) {
        ++given;
        ++own;
    }
    if (*given == *own) return 0;
    return *given < *own ? -1 : 1;
}

const char* findTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern || !*pattern) return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(pattern);
    for (const auto* t = reinterpret_cast<const unsigned char*>(text); *t; ++t) {
        if (upper(*t) != upper(*p)) continue;
        size_t k = 1;
        while (p[k] && upper(t[k]) == upper(p[k])) ++k;
        // The end of the pattern means a match. The end of the text stops the loop above as well,
        // because its NUL differs from the pattern's next character, so nothing behind it is read.
        if (!p[k]) return reinterpret_cast<const char*>(t);
    }
    return nullptr;
}
