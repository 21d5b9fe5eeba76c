// Test set-up of the primitive system: a shader source large enough for its slots, a draw
// context over a test frame memory, a small primitive system, and writers of strips.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/render/draw_test_support.h"
#include "engine/render/primitive_system.h"

namespace prim_test {

// 2600 entries; slot i defaults to object 0x10000 + i with id ((i * 2654435761) << 12) | i.
// Every technique pass has a program binding slots 5 and 7.
class PrimShaders : public cDraw::ShaderSource {
public:
    static constexpr uint32_t kEntries = 2600;
    PrimShaders() {
        for (uint32_t i = 0; i < kEntries; ++i) mDefaults[i] = {0x10000 + i, idOf(i)};
        mProgram.slotCount = 2;
        mProgram.slots = mSlots;
    }
    static uint32_t idOf(uint32_t i) { return ((i * 2654435761u) << 12) | i; }
    uint32_t getEntryCount() const override { return kEntries; }
    const cDraw::ObjectSlot* getDefaultSlots() const override { return mDefaults; }
    const cDraw::Program* getProgram(uint32_t, uint32_t, const cDraw::ObjectSlot*, const uint32_t*,
                                     uint32_t, uint32_t) override {
        ++lookups;
        return &mProgram;
    }
    const uint32_t* getConstantDefaults(uint32_t entry, uint32_t* words) const override {
        const auto it = constantDefaults.find(entry);
        *words = it != constantDefaults.end() ? uint32_t(it->second.size()) : 0;
        return *words ? it->second.data() : nullptr;
    }
    std::atomic<uint32_t> lookups{0};  // counted from every recording thread
    // Default data of constant-buffer entries; none unless a test sets some.
    std::map<uint32_t, std::vector<uint32_t>> constantDefaults;

private:
    cDraw::ObjectSlot mDefaults[kEntries];
    uint16_t mSlots[2] = {5, 7};
    cDraw::Program mProgram;
};

// A context over plain arrays with the primitive shader source.
struct PrimContext {
    explicit PrimContext(uint32_t vertexBytes = 1u << 20, uint32_t entries = 4096)
        : memory(1u << 20, vertexBytes, 1u << 18), area(entries) {
        draw.setFrameMemory(&memory);
        draw.setShaderSource(&shaders);
        draw.begin(area.data(), entries);
    }
    draw_test::TestFrameMemory memory;
    PrimShaders shaders;
    std::vector<cDraw::CommandEntry> area;
    cDraw draw;
};

// A primitive system with small pools, set up and begun for one job thread.
struct PrimSystem {
    explicit PrimSystem(uint32_t vertexBytes = 1u << 20, uint32_t tagBytes = 48 * 4096,
                        uint32_t threads = 1)
        : system(vertexBytes, tagBytes) {
        system.beginFrameFor(threads);
    }
    sPrimitive system;
};

// A vertex: position, colour word, then words 4-7 = marker * 1000 + index, 0, 0, 0.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    uint32_t id;
    uint32_t pad[3];
};
static_assert(sizeof(Vertex) == 32);

// Writes n vertices into the batch's window and answers the tag for them (not yet added).
inline PrimTag makeStrip(cPrim& batch, uint32_t kind, uint32_t mode, uint32_t flags,
                         uint32_t key, uint32_t n, uint32_t marker, uint32_t state = 0) {
    PrimTag tag{};
    tag.header = makePrimHeader(kind, mode, 0);
    tag.flags = flags;
    tag.sortKey = key;
    tag.state = state;
    tag.vertexCount = n;
    uint8_t* out = batch.getVertexWindow().alloc(n * 32);
    EXPECT_NE(out, nullptr);
    if (!out) return tag;
    for (uint32_t k = 0; k < n; ++k) {
        Vertex v{float(k), float(marker), 0.5f, 0xFF000000u | marker, marker * 1000 + k, {}};
        std::memcpy(out + k * 32, &v, 32);
    }
    tag.vertices = batch.getVertexRef(out);
    tag.buffer = batch.getNumber() + 1;
    batch.getVertexWindow().commit();
    return tag;
}

inline void addStrip(cPrim& batch, uint32_t kind, uint32_t mode, uint32_t flags, uint32_t key,
                     uint32_t n, uint32_t marker, uint32_t state = 0) {
    const PrimTag tag = makeStrip(batch, kind, mode, flags, key, n, marker, state);
    EXPECT_EQ(batch.appendRenderCommands(&tag, 1), 0);
}

// Sort key of scene pass 16 at a depth.
constexpr uint32_t keyAt(uint32_t depth, uint32_t pass = 16) { return (pass << 27) | (depth << 12); }

// One recorded indexed draw of a context, decoded.
struct DrawnCall {
    uint32_t key = 0;
    uint32_t primitiveType = 0;
    uint32_t indexCount = 0;
    std::vector<uint16_t> indices;
    std::vector<Vertex> vertices;  // every vertex the indices can reach: 0 .. max index
};

inline std::vector<DrawnCall> drawnCalls(const PrimContext& c) {
    std::vector<DrawnCall> calls;
    for (uint32_t e = 0; e < c.draw.getTagNum(); ++e) {
        const cDraw::CommandEntry& entry = c.draw.getEntries()[e];
        const auto* w = static_cast<const uint32_t*>(c.draw.fromRef(entry.command));
        if (!w || cDraw::headerKind(w[0]) != cDraw::kCmdDrawIndexed) continue;
        DrawnCall call;
        call.key = entry.key;
        const auto* binding = static_cast<const uint32_t*>(c.draw.fromRef(w[3]));
        call.primitiveType = binding ? (binding[0] >> 21) & 0xFF : 0;
        call.indexCount = w[5];
        const auto* indices = reinterpret_cast<const uint16_t*>(c.memory.getLockedIndices()) + w[6];
        call.indices.assign(indices, indices + w[5]);
        const auto* stream = static_cast<const uint32_t*>(c.draw.fromRef(w[4]));
        uint32_t highest = 0;
        for (uint16_t i : call.indices) highest = std::max<uint32_t>(highest, i);
        const uint8_t* base = c.memory.getLockedVertices() + stream[5] + size_t(w[7]) * 32;
        call.vertices.resize(highest + 1);
        std::memcpy(call.vertices.data(), base, call.vertices.size() * 32);
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace prim_test
