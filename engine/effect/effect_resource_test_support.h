// Test support for the effect resources: little-endian file builders and a stream whose writes
// can be cut short after a byte budget.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/core/jx_stream_test_support.h"

namespace effect_test {

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void putBytes(std::vector<uint8_t>& out, uint32_t n, uint8_t first) {
    for (uint32_t i = 0; i < n; ++i) out.push_back(uint8_t(first + i));
}

// Writes succeed until `budget` bytes have been written; the write that passes it writes
// nothing and answers 0.
class BudgetStream : public VectorStream {
public:
    explicit BudgetStream(uint32_t budget) : mBudget(budget) {}
    uint32_t write(const void* in, uint32_t n) override {
        if (n > mBudget) return 0;
        mBudget -= n;
        return VectorStream::write(in, n);
    }

private:
    uint32_t mBudget;
};

}  // namespace effect_test
