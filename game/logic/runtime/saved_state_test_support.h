// Test support: game state a fixture changes, given back as it found it when the fixture ends, so
// that later tests of the same process start from what they would have met alone.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

class SavedState {
public:
    SavedState() = default;
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;
    ~SavedState() { restore(); }

    // Keeps the present bytes of each object, to be written back by restore().
    template <typename... T>
    void keep(T&... objects) {
        (keepOne(objects), ...);
    }
    // Writes back what was kept, the last kept first, and forgets it.
    void restore() {
        for (auto it = mKept.rbegin(); it != mKept.rend(); ++it)
            std::memcpy(it->object, it->bytes.data(), it->bytes.size());
        mKept.clear();
    }

private:
    struct Kept {
        void* object;
        std::vector<unsigned char> bytes;
    };
    template <typename T>
    void keepOne(T& object) {
        static_assert(std::is_trivially_copyable_v<T>, "kept as bytes");
        const auto* p = reinterpret_cast<const unsigned char*>(&object);
        mKept.push_back({&object, std::vector<unsigned char>(p, p + sizeof object)});
    }
    std::vector<Kept> mKept;
};
