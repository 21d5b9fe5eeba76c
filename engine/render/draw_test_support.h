// Test helpers of the draw context: a frame memory over plain arrays, a shader source with
// one program per technique pass, and a decoder of recorded commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/render/draw_context.h"

namespace draw_test {

class TestFrameMemory : public cDraw::FrameMemory {
public:
    explicit TestFrameMemory(uint32_t commandBytes = 1u << 20, uint32_t vertexBytes = 1u << 20,
                             uint32_t indexCount = 1u << 16)
        : mCommands(commandBytes + 16), mVertices(vertexBytes), mIndices(indexCount) {}

    void* allocFrameMemory(uint32_t bytes) override {
        const uint32_t old = mCommandPt.fetch_add(bytes);
        if (uint64_t(old) + bytes >= mCommands.size() - 16) return nullptr;
        return base() + old;
    }
    const uint8_t* getFrameMemoryBase() const override { return mCommandBase; }
    void* allocFrameVertices(uint32_t bytes) override {
        const uint32_t old = mVertexPt.fetch_add(bytes);
        if (uint64_t(old) + bytes >= mVertices.size()) return nullptr;
        return mVertices.data() + old;
    }
    void* allocFrameIndices(uint32_t count) override {
        const uint32_t old = mIndexPt.fetch_add(count);
        if (uint64_t(old) + count >= mIndices.size()) return nullptr;
        return mIndices.data() + old;
    }
    const uint8_t* getLockedVertices() const override { return mVertices.data(); }
    const uint8_t* getLockedIndices() const override {
        return reinterpret_cast<const uint8_t*>(mIndices.data());
    }
    uint32_t getFrameVertexBufferRef() override { return 0xB0000001; }
    uint32_t getFrameIndexBufferRef() override { return 0xB0000002; }
    uint32_t getObjectRef(const void* object) override {
        if (!object) return 0;
        std::lock_guard<std::mutex> lock(mLock);
        auto [it, added] = mObjects.try_emplace(object, uint32_t(mObjectList.size() + 1));
        if (added) mObjectList.push_back(object);
        return it->second;
    }
    const void* resolveObject(uint32_t ref) const {
        return ref && ref <= mObjectList.size() ? mObjectList[ref - 1] : nullptr;
    }
    const void* resolveObjectRef(uint32_t ref) const override { return resolveObject(ref); }

    // Offset 0 is never granted: the usable memory starts 16 bytes in.
    uint8_t* base() { return mCommands.data() + 16; }
    void resetFrame() {
        mCommandPt = 0;
        mVertexPt = 0;
        mIndexPt = 0;
    }
    uint32_t commandBytesTaken() const { return mCommandPt.load(); }

private:
    std::vector<uint8_t> mCommands;
    const uint8_t* mCommandBase = mCommands.data();
    std::vector<uint8_t> mVertices;
    std::vector<uint16_t> mIndices;
    std::atomic<uint32_t> mCommandPt{0}, mVertexPt{0}, mIndexPt{0};
    std::mutex mLock;
    std::map<const void*, uint32_t> mObjects;
    std::vector<const void*> mObjectList;
};

// 1100 entries; every slot's default is (0x1000 + index, id index). Every technique pass has
// a program binding slots 5 and 7, except technique 0xDEAD which has none.
// Entry i's default slot is (0x1000 + i, i): its value word is the bare index, as a function's
// own default carries it.
template <uint32_t N>
class TestShadersOf : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = N;
    TestShadersOf() {
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {0x1000 + i, i};
        mProgram.slotCount = 2;
        mProgram.slots = mSlots;
    }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t techniqueId, uint32_t, const cDraw::ObjectSlot*,
                                     const uint32_t*, uint32_t, uint32_t) override {
        ++lookups;
        return techniqueId == 0xDEAD ? nullptr : &mProgram;
    }
    // Counted from every recording thread.
    std::atomic<uint32_t> lookups{0};

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    uint16_t mSlots[2] = {5, 7};
    cDraw::Program mProgram;
};
using TestShaders = TestShadersOf<1100>;
// Every entry a 12-bit id can name.
using WideTestShaders = TestShadersOf<4096>;

// A context bound to a frame memory and shaders, begun on its own entry area.
template <class Shaders>
struct ContextFixtureOf {
    explicit ContextFixtureOf(uint32_t entries = 4096, uint32_t commandBytes = 1u << 20)
        : memory(commandBytes), area(entries) {
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), entries);
    }
    TestFrameMemory memory;
    Shaders shaders;
    std::vector<cDraw::CommandEntry> area;
    cDraw draw;
};
using ContextFixture = ContextFixtureOf<TestShaders>;
using WideContextFixture = ContextFixtureOf<WideTestShaders>;

// A command flattened for comparison: key, kind and its words with frame-memory references
// replaced by the words of what they point to, and the sequence number left out.
inline void describeBlock(const cDraw& draw, uint32_t ref, uint32_t words, std::string& out) {
    const auto* block = static_cast<const uint32_t*>(draw.fromRef(ref));
    out += "[";
    for (uint32_t i = 0; block && i < words; ++i) out += std::to_string(block[i]) + ",";
    out += "]";
}

inline std::string describeCommand(const cDraw& draw, const cDraw::CommandEntry& entry,
                                   const std::vector<cDraw::CommandEntry>& area,
                                   const TestFrameMemory& memory);

inline std::string describeEntries(const cDraw& draw, const cDraw::CommandEntry* entries,
                                   uint32_t count, const std::vector<cDraw::CommandEntry>& area,
                                   const TestFrameMemory& memory) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i)
        out += describeCommand(draw, entries[i], area, memory) + "\n";
    return out;
}

inline std::string describeCommand(const cDraw& draw, const cDraw::CommandEntry& entry,
                                   const std::vector<cDraw::CommandEntry>& area,
                                   const TestFrameMemory& memory) {
    const auto* w = static_cast<const uint32_t*>(draw.fromRef(entry.command));
    std::string out = std::to_string(entry.key) + ":";
    if (!w) return out + "null";
    const uint32_t kind = cDraw::headerKind(w[0]);
    out += "k" + std::to_string(kind);
    if (kind <= cDraw::kCmdDrawIndexed) {
        describeBlock(draw, w[1], cDraw::kCoreBlockWords, out);
        describeBlock(draw, w[2], cDraw::kRenderStateBlockWords, out);
        describeBlock(draw, w[3], 5, out);
        // The stream block without its window offset, then the vertices drawn.
        const auto* stream = static_cast<const uint32_t*>(draw.fromRef(w[4]));
        out += "[";
        for (uint32_t i = 0; stream && i < 11; ++i)
            if (i != 5) out += std::to_string(stream[i]) + ",";
        out += "]";
        for (uint32_t i = 5; i < (kind == 0 ? 7u : 8u); ++i)
            if (kind != 0 || i != 6) out += " " + std::to_string(w[i]);
        if (kind == 0 && stream) {
            const uint32_t stride = stream[4] & 0xFF;
            const uint8_t* v = memory.getLockedVertices() + stream[5] + w[6] * stride;
            out += " v=" + std::string(reinterpret_cast<const char*>(v), w[5] * stride);
        }
    } else if (kind == cDraw::kCmdBranch) {
        const char* name = static_cast<const char*>(memory.resolveObject(w[1]));
        out += std::string(" ") + (name ? name : "?") + " {\n";
        out += describeEntries(draw, area.data() + w[2], w[3], area, memory) + "}";
    } else {
        out += " " + std::to_string(w[1]) + " " + std::to_string(w[2]);
    }
    return out;
}

}  // namespace draw_test
