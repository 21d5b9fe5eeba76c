// Test support for the allocator tests: a shadow record of the blocks an allocator handed out.
// Each block is filled with a pattern derived from its serial; adding checks alignment and
// that the block overlaps no live one, removing checks the pattern survived.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

class ShadowBlocks {
public:
    struct Block {
        size_t size;
        uint32_t serial;
    };

    // Records a fresh block and fills it. Answers false (with a test failure) when it is
    // misaligned or overlaps a live block.
    bool add(void* p, size_t size, uint32_t alignment) {
        auto* bytes = static_cast<uint8_t*>(p);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << "size " << size;
        auto next = mBlocks.lower_bound(bytes);
        if (next != mBlocks.end() && next->first < bytes + size) {
            ADD_FAILURE() << "block overlaps the one after it";
            return false;
        }
        if (next != mBlocks.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second.size > bytes) {
                ADD_FAILURE() << "block overlaps the one before it";
                return false;
            }
        }
        const uint32_t serial = mNextSerial++;
        for (size_t i = 0; i < size; ++i) bytes[i] = pattern(serial, i);
        mBlocks.emplace(bytes, Block{size, serial});
        return reinterpret_cast<uintptr_t>(p) % alignment == 0;
    }

    // Checks the block's pattern and forgets it.
    bool remove(void* p) {
        auto it = mBlocks.find(static_cast<uint8_t*>(p));
        if (it == mBlocks.end()) {
            ADD_FAILURE() << "unknown block";
            return false;
        }
        const bool intact = check(it->first, it->second);
        mBlocks.erase(it);
        return intact;
    }

    bool checkAll() const {
        for (const auto& [p, b] : mBlocks)
            if (!check(p, b)) return false;
        return true;
    }

    size_t count() const { return mBlocks.size(); }
    // The block at position `n` in address order.
    void* at(size_t n) const { return std::next(mBlocks.begin(), static_cast<long>(n))->first; }

private:
    static uint8_t pattern(uint32_t serial, size_t i) {
        return static_cast<uint8_t>((serial * 131u + i * 7u) ^ (i >> 8));
    }
    static bool check(const uint8_t* p, const Block& b) {
        for (size_t i = 0; i < b.size; ++i)
            if (p[i] != pattern(b.serial, i)) {
                ADD_FAILURE() << "block of " << b.size << " bytes changed at byte " << i;
                return false;
            }
        return true;
    }

    std::map<uint8_t*, Block> mBlocks;
    uint32_t mNextSerial = 1;
};
