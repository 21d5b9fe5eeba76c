// nDraw::CommandCache: the draw commands a context recorded for one object, kept so that later
// frames replay them instead of recording them again.
//
// Recorded memory holds per-frame references (frame-memory offsets and the frame's object
// table), so the cache keeps every block in a frame-independent form: objects by pointer,
// constant data and vertex and index data copied. A replay writes the blocks, data and commands
// anew into the frame being recorded and appends their entries to the context. Bindings that
// change every frame (the context's camera, screen and frustum blocks) are not copied: the cache
// remembers where they go and takes the context's current ones at each replay, and without a
// current scene every command draws into the context's current targets.
//
// A checksum over the value words of the slots the cached programs depend on tells the owner
// when the cache has gone stale (isCurrent). Read-only after construction except for the
// visibility mask, so contexts of several threads may replay one cache.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/draw_context.h"
#include "engine/render/draw_resource.h"

namespace nDraw {

class CommandCache : public Resource {
    JX_DECLARE_CLASS(CommandCache)
public:
    // Block kinds of a cached command, in the order of its words 1-4.
    enum BlockKind : uint32_t {
        kCoreBlock = 0,
        kRenderStateBlock = 1,
        kBindingBlock = 2,
        kStreamBlock = 3
    };
    // Slots the context fills every frame: taken from the context at each replay.
    static constexpr uint16_t kFrameSlots[3] = {cDraw::kSlotCamera, cDraw::kSlotScreen,
                                                cDraw::kSlotFrustum};
    // Slots whose objects follow the context's own state (cull mode, targets): no dependency.
    static constexpr uint16_t kBuiltinSlots[5] = {0x55e, 0x4dc, 0x4e4, 0x5ec, 0x3d8};

    // An empty cache.
    CommandCache();
    // From entries {key, command} that `draw` recorded in the frame being recorded; commands of
    // kinds other than 0-3 are not cached.
    CommandCache(cDraw& draw, const cDraw::CommandEntry* entries, uint32_t count);
    ~CommandCache() override;

    // Appends the visible cached commands to the context, written into its frame memory. False
    // (nothing appended) when a binding cannot be filled or the frame's memory is short.
    bool replay(cDraw& draw);
    // True when the checksum of the dependency slots' current value words equals the stored one.
    bool isCurrent(const cDraw::ObjectSlot* slots, uint32_t count) const;
    uint32_t computeChecksum(const cDraw::ObjectSlot* slots, uint32_t count) const;

    uint32_t getCommandCount() const { return uint32_t(mCommands.size()); }
    // Distinct blocks of a kind stored.
    uint32_t getBlockCount(BlockKind kind) const;
    uint32_t getChecksum() const { return mChecksum; }
    const std::vector<uint16_t>& getDependencySlots() const { return mDependencies; }
    // Positions filled from the context at replay, over all blocks.
    uint32_t getFrameSlotUses() const;

    // One bit per cached command: set, the command is replayed.
    uint32_t getVisibilityWords() const { return uint32_t(mVisible.size()); }
    bool isVisible(uint32_t command) const;
    void setVisible(uint32_t command, bool visible);

private:
    // What a word of a stored block becomes at replay.
    enum FixKind : uint32_t {
        kFixObject,        // index into mObjects -> the frame's reference of the object
        kFixData,          // index into mData (low 4 bits: register limit) -> a frame-memory copy
        kFixSlot,          // object slot -> the context's current object word of that slot
        kFixVertices,      // index into mData -> the frame vertex buffer's offset of a copy
        kFixVertexBuffer,  // -> the frame's vertex buffer
        kFixIndexBuffer,   // -> the frame's index buffer
    };
    struct Fix {
        uint16_t word;
        uint16_t kind;
        uint32_t value;
    };
    struct Block {
        uint32_t kind;
        std::vector<uint32_t> words;
        std::vector<Fix> fixes;
    };
    struct Command {
        uint32_t key;
        std::vector<uint32_t> words;
        uint32_t blocks[4];  // indices into mBlocks
        uint32_t indices;    // index into mData of the command's indices + 1, 0: none
    };

    uint32_t keepObject(const void* object);
    uint32_t keepData(const void* bytes, uint32_t size);
    uint32_t cacheBlock(cDraw& draw, uint32_t kind, uint32_t ref, uint32_t vertexBytes);
    void cacheBinding(cDraw& draw, Block& block, const cDraw::Program* program);
    void addDependency(uint32_t slot);

    std::vector<Block> mBlocks;
    std::vector<Command> mCommands;
    std::vector<const void*> mObjects;
    std::vector<std::vector<uint8_t>> mData;
    std::vector<uint16_t> mDependencies;
    std::vector<uint32_t> mVisible;
    uint32_t mChecksum = 0;
};

}  // namespace nDraw
