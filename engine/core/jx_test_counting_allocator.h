// Test support for the string and container tests: an allocator that counts its blocks and
// can be told to fail, scoped installers, and a small engine object that logs its deletion.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/allocator.h"
#include "engine/core/jx_string.h"
#include "engine/core/type_record.h"

// Forwards to the static default allocator, counting blocks; answers null while `fail` is set.
class CountingAllocator : public JxAllocator {
public:
    using JxAllocator::allocate;
    void* allocate(size_t size, uint32_t alignment, uint32_t, uint32_t) override {
        if (fail.load()) return nullptr;
        void* block = getStaticDefaultAllocator()->allocate(size, alignment);
        if (block) {
            allocs.fetch_add(1);
            lastSize.store(size);
            lastAlignment.store(alignment);
        }
        return block;
    }
    void free(void* block) override {
        if (!block) return;
        frees.fetch_add(1);
        getStaticDefaultAllocator()->free(block);
    }
    size_t getSize(void* block) override { return getStaticDefaultAllocator()->getSize(block); }

    int live() const { return allocs.load() - frees.load(); }

    std::atomic<int> allocs{0};
    std::atomic<int> frees{0};
    std::atomic<bool> fail{false};
    std::atomic<size_t> lastSize{0};
    std::atomic<uint32_t> lastAlignment{0};
};

// Points the string allocator at `a` for a scope.
class ScopedStringAllocator {
public:
    explicit ScopedStringAllocator(JxAllocator* a) : mpPrevious(getStringAllocator()) {
        setStringAllocator(a);
    }
    ~ScopedStringAllocator() { setStringAllocator(mpPrevious); }
    ScopedStringAllocator(const ScopedStringAllocator&) = delete;
    ScopedStringAllocator& operator=(const ScopedStringAllocator&) = delete;

private:
    JxAllocator* mpPrevious;
};

// Points an allocator-table entry at `a` for a scope.
class ScopedTableAllocator {
public:
    ScopedTableAllocator(uint32_t category, JxAllocator* a)
        : mCategory(category), mpPrevious(getAllocator(category)) {
        setAllocator(category, a);
    }
    ~ScopedTableAllocator() { setAllocator(mCategory, mpPrevious); }
    ScopedTableAllocator(const ScopedTableAllocator&) = delete;
    ScopedTableAllocator& operator=(const ScopedTableAllocator&) = delete;

private:
    uint32_t mCategory;
    JxAllocator* mpPrevious;
};

// Serves a class's instances (or JxArray's storage) from `a` for a scope, through a spare
// allocator-table entry.
class ScopedClassAllocator {
public:
    ScopedClassAllocator(JxDTI& record, uint32_t category, JxAllocator* a)
        : mRecord(record), mPreviousCategory(record.getCategory()), mTable(category, a) {
        mRecord.setCategory(category);
    }
    ~ScopedClassAllocator() { mRecord.setCategory(mPreviousCategory); }
    ScopedClassAllocator(const ScopedClassAllocator&) = delete;
    ScopedClassAllocator& operator=(const ScopedClassAllocator&) = delete;

private:
    JxDTI& mRecord;
    uint32_t mPreviousCategory;
    ScopedTableAllocator mTable;
};

// An engine object that appends its value to a log when deleted.
class LoggedItem : public JxObject {
public:
    LoggedItem(int value, std::vector<int>* log) : mValue(value), mpLog(log) {}
    ~LoggedItem() override {
        if (mpLog) mpLog->push_back(mValue);
    }
    int value() const { return mValue; }

private:
    int mValue;
    std::vector<int>* mpLog;
};
