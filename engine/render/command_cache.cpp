/*
 * Turns recorded commands into a form that outlives their frame, and writes them back into a later
 * one. The constructor measures the vertex data each stream block needs, then stores commands and
 * blocks through cacheBlock and cacheBinding. Words that are valid only in the recording frame are
 * zeroed and described by a Fix. The replay copies the stored words, ORs the value of each fix
 * into its word, and appends the entries once everything has been written. Each command refers to
 * its blocks and data by index, so neighbouring commands can share them.
 */
#include "engine/render/command_cache.h"

#include <algorithm>
#include <cstring>

#include "engine/core/crc32.h"

namespace nDraw {

// Constant initialisation makes this descriptor ready before any dynamic initialiser runs,
// including the registrar below that takes it.
constinit JxDTI CommandCache::DTI{
    "nDraw::CommandCache", &Resource::DTI, sizeof(CommandCache), 0, 0, 0};
static JxDTIRegistrar gCommandCacheRegistrar(CommandCache::DTI, &jxCreateInstance<CommandCache>);

namespace {

// Indexed by BlockKind. The binding entry is 0 because that block's length depends on its program:
// cacheBlock works it out as the head plus one word per slot.
constexpr uint32_t kBlockWords[4] = {cDraw::kCoreBlockWords, cDraw::kRenderStateBlockWords, 0,
                                     cDraw::kStreamBlockWords};
// Words before the first slot word of a binding block; word 2 of them refers to the program.
constexpr uint32_t kBindingHead = 3;
constexpr uint32_t kStreamStrides = 4;
constexpr uint32_t kStreamOffsets = 5;
constexpr uint32_t kStreamIndexBuffer = 10;
constexpr uint32_t kTargetRecordCore = 1u << 3;  // target word: the core block must be recorded

uint32_t roundUp16(uint32_t bytes) {
    return (bytes + 15) & ~15u;
}

template <size_t N>
bool contains(const uint16_t (&list)[N], uint32_t slot) {
    return std::find(std::begin(list), std::end(list), slot) != std::end(list);
}

// What the playback reads of each used-list position of a program: objects (sampler states,
// textures) or a constant block and the bytes of it.
struct BindingUse {
    bool object = false;
    uint32_t dataBytes = 0;
};

// Walks one stage's descriptors, which lie in the order samplers, floats, ints, bools, sizes, and
// marks in uses what each slot position is read as. Both stages add to the same list.
void readStage(const uint32_t* desc, uint32_t countWord, std::vector<BindingUse>& uses) {
    // The low byte is the stage's descriptor total and the counts per kind sit above it. For
    // example 0x1102 means 2 descriptors: 1 sampler and 1 float range.
    const uint32_t samplers = (countWord >> 8) & 0xF, floats = (countWord >> 12) & 0x7F;
    const uint32_t ints = (countWord >> 19) & 0xF, bools = (countWord >> 23) & 0x1F,
                   sizes = countWord >> 28;
    // Counts that add up to more than the total would run past this stage's descriptors, so such a
    // stage marks nothing.
    if (!desc || samplers + floats + ints + bools + sizes > (countWord & 0xFF)) return;
    // A position beyond the program's slot list gives null and is ignored.
    auto use = [&uses](uint32_t position) -> BindingUse* {
        return position < uses.size() ? &uses[position] : nullptr;
    };
    // A sampler descriptor names two positions, one in bits 12-21 and one in bits 22-31, and both
    // hold objects.
    for (uint32_t i = 0; i < samplers; ++i, ++desc) {
        if (BindingUse* u = use((*desc >> 12) & 0x3FF)) u->object = true;
        if (BindingUse* u = use(*desc >> 22)) u->object = true;
    }
    for (uint32_t kind = 0; kind < 3; ++kind) {
        const uint32_t n = kind == 0 ? floats : kind == 1 ? ints : bools;
        for (uint32_t i = 0; i < n; ++i, ++desc) {
            BindingUse* u = use((*desc >> 1) & 0x1F);
            if (!u) continue;
            // End of the range read: a start in 4-byte words plus a count of 16-byte registers, or
            // of 4-byte values for bools. Start 8 and count 3 give 32 + 48 = 80 bytes for floats,
            // 32 + 12 = 44 for bools.
            const uint32_t bytes =
                ((*desc >> 6) & 0x3FF) * 4 + (*desc >> 24) * (kind == 2 ? 4 : 16);
            // Several descriptors, from either stage, may read one block; the furthest end decides
            // how much is copied.
            u->dataBytes = std::max(u->dataBytes, bytes);
        }
    }
    for (uint32_t i = 0; i < sizes; ++i, ++desc)
        if (BindingUse* u = use((*desc >> 1) & 0x7F)) u->object = true;
}

}  // namespace

CommandCache::CommandCache() = default;

CommandCache::~CommandCache() = default;

// Keeps the bare pointer without taking ownership. Repeated objects get an entry each.
uint32_t CommandCache::keepObject(const void* object) {
    mObjects.push_back(object);
    return uint32_t(mObjects.size() - 1);
}

uint32_t CommandCache::keepData(const void* bytes, uint32_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    mData.emplace_back(p, p + size);
    return uint32_t(mData.size() - 1);
}

// Keeps slots in order of first use and without repeats. That order matters, since computeChecksum
// feeds the values to the CRC in list order.
void CommandCache::addDependency(uint32_t slot) {
    if (contains(kFrameSlots, slot) || contains(kBuiltinSlots, slot)) return;
    if (std::find(mDependencies.begin(), mDependencies.end(), slot) == mDependencies.end())
        mDependencies.push_back(uint16_t(slot));
}

// Converts the slot words behind the head. A position that no descriptor reads, or whose word was
// empty, gets no fix and is replayed as 0, unless it is a frame slot, which gets its fix in either
// case.
void CommandCache::cacheBinding(cDraw& draw, Block& block, const cDraw::Program* program) {
    if (!program) {
        block.words.resize(kBindingHead);
        return;
    }
    const uint32_t n = program->slotCount;
    std::vector<BindingUse> uses(n);
    readStage(program->bindings, program->vertexCountWord, uses);
    // The pixel descriptors follow directly after all of the vertex stage's, so the vertex total
    // is their start.
    readStage(program->bindings ? program->bindings + (program->vertexCountWord & 0xFF) : nullptr,
              program->pixelCountWord, uses);
    cDraw::FrameMemory* memory = draw.getFrameMemory();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t slot = program->slots[i];
        const uint32_t at = kBindingHead + i;
        const uint32_t word = block.words[at];
        // Cleared before a case is chosen, because the replay ORs values in: a stale reference
        // left here would mix with the new one.
        block.words[at] = 0;
        // Done even for empty or unread positions, so an object that appears in such a slot later
        // also changes the checksum.
        addDependency(slot);
        if (contains(kFrameSlots, slot)) {
            block.fixes.push_back(Fix{uint16_t(at), kFixSlot, slot});
        } else if (uses[i].dataBytes) {
            const void* data = draw.fromRef(word & ~0xFu);
            if (!data) continue;
            // The low four bits are not part of the reference and must survive. Kept bits 0x4 and
            // a copy at 0x8000 become 0x8004 at replay.
            block.words[at] = word & 0xF;
            block.fixes.push_back(
                Fix{uint16_t(at), kFixData, keepData(data, roundUp16(uses[i].dataBytes))});
        } else if (uses[i].object && word) {
            block.fixes.push_back(
                Fix{uint16_t(at), kFixObject, keepObject(memory->resolveObjectRef(word))});
        }
    }
}

// Stores one recorded block and returns its index in mBlocks. A reference without memory behind it
// gives a block of zeros with no fixes, which still replays as a block. vertexBytes matters for
// stream blocks only.
uint32_t CommandCache::cacheBlock(cDraw& draw, uint32_t kind, uint32_t ref, uint32_t vertexBytes) {
    cDraw::FrameMemory* memory = draw.getFrameMemory();
    const auto* source = static_cast<const uint32_t*>(draw.fromRef(ref));
    Block block;
    block.kind = kind;
    const cDraw::Program* program = nullptr;
    uint32_t words = kBlockWords[kind];
    if (kind == kBindingBlock && source) {
        // The program is needed before the copy is made, as its slot count sets the block's
        // length.
        program = static_cast<const cDraw::Program*>(memory->resolveObjectRef(source[2]));
        words = kBindingHead + (program ? program->slotCount : 0);
    }
    if (source)
        block.words.assign(source, source + words);
    else
        block.words.assign(words, 0);
    // Swaps a recorded object reference for a fix that holds the object's pointer; empty words
    // stay 0.
    auto object = [&](uint32_t at) {
        if (!block.words[at]) return;
        block.fixes.push_back(
            Fix{uint16_t(at), kFixObject, keepObject(memory->resolveObjectRef(block.words[at]))});
        block.words[at] = 0;
    };
    switch (kind) {
        case kCoreBlock:
            for (uint32_t i = 0; i < 5; ++i) object(i);
            break;
        case kRenderStateBlock:
            for (uint32_t i = 2; i < 5; ++i) object(i);
            break;
        case kBindingBlock:
            object(2);
            if (source) cacheBinding(draw, block, program);
            break;
        case kStreamBlock: {
            const uint32_t frameBuffer = memory->getFrameVertexBufferRef();
            for (uint32_t i = 0; i < 4; ++i) {
                // The zero test comes first so that an unused stream is not taken for the frame
                // buffer should that reference be 0 too.
                if (!block.words[i] || block.words[i] != frameBuffer) {
                    object(i);
                    continue;
                }
                // The copy starts at the stream's own offset, not at the first vertex drawn. The
                // first-vertex and base-vertex words of the commands therefore stay right, and
                // only the offset word needs a new value.
                const uint8_t* vertices =
                    memory->getLockedVertices() + block.words[kStreamOffsets + i];
                block.fixes.push_back(Fix{uint16_t(i), kFixVertexBuffer, 0});
                block.fixes.push_back(Fix{uint16_t(kStreamOffsets + i), kFixVertices,
                                          keepData(vertices, vertexBytes)});
                block.words[i] = block.words[kStreamOffsets + i] = 0;
            }
            if (block.words[kStreamIndexBuffer] &&
                block.words[kStreamIndexBuffer] == memory->getFrameIndexBufferRef()) {
                block.fixes.push_back(Fix{uint16_t(kStreamIndexBuffer), kFixIndexBuffer, 0});
                block.words[kStreamIndexBuffer] = 0;
            } else {
                object(kStreamIndexBuffer);
            }
            break;
        }
    }
    mBlocks.push_back(std::move(block));
    return uint32_t(mBlocks.size() - 1);
}

CommandCache::CommandCache(cDraw& draw, const cDraw::CommandEntry* entries, uint32_t count) {
    cDraw::FrameMemory* memory = draw.getFrameMemory();
    if (!memory) return;
    const uint32_t frameIndices = memory->getFrameIndexBufferRef();
    // Null for an entry that is not cached. Both passes below use this test, so they skip the same
    // entries.
    auto command = [&](uint32_t i) -> const uint32_t* {
        const auto* words = static_cast<const uint32_t*>(draw.fromRef(entries[i].command));
        return words && cDraw::headerKind(words[0]) <= cDraw::kCmdDrawIndexedInstanced ? words
                                                                                       : nullptr;
    };
    // The command's first index in the locked index memory, or null when it is not indexed or
    // reads an index buffer other than the frame's. Such a buffer is kept as an object and the
    // start index in word 6 stays as recorded.
    auto indicesOf = [&](const uint32_t* c, const uint32_t* stream) -> const uint16_t* {
        const uint32_t kind = cDraw::headerKind(c[0]);
        const bool indexed =
            kind == cDraw::kCmdDrawIndexed || kind == cDraw::kCmdDrawIndexedInstanced;
        if (!indexed || !stream || stream[kStreamIndexBuffer] != frameIndices) return nullptr;
        return reinterpret_cast<const uint16_t*>(memory->getLockedIndices()) + c[6];
    };
    // Vertex bytes each stream block's commands read from the frame's vertex buffer.
    std::vector<std::pair<uint32_t, uint32_t>> extents;  // stream ref, bytes
    // This needs a pass of its own: a stream block is copied when its first command is met, and by
    // then the size must cover every later command that shares it. Draws of vertices 0-2 and 3-5
    // with stride 16 need 48 and 96 bytes, so 96 are kept.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* c = command(i);
        const auto* stream = c ? static_cast<const uint32_t*>(draw.fromRef(c[4])) : nullptr;
        if (!stream) continue;
        uint64_t end = uint64_t(c[6]) + c[5];
        if (const uint16_t* indices = indicesOf(c, stream)) {
            uint32_t highest = 0;
            for (uint32_t k = 0; k < c[5]; ++k) highest = std::max<uint32_t>(highest, indices[k]);
            // Indexed draws reach the base vertex plus the highest index. Indices 0 to 3 on base 0
            // with stride 8 need 4 vertices, or 32 bytes.
            end = c[5] ? uint64_t(c[7]) + highest + 1 : 0;
        }
        // The product is formed in 64 bits and capped, so that it cannot wrap to a small size.
        const uint32_t bytes =
            uint32_t(std::min<uint64_t>(end * (stream[kStreamStrides] & 0xFF), 0x7FFFFFFF));
        auto it = std::find_if(extents.begin(), extents.end(),
                               [&](const auto& e) { return e.first == c[4]; });
        if (it == extents.end())
            extents.emplace_back(c[4], bytes);
        else
            it->second = std::max(it->second, bytes);
    }
    uint32_t previous[4] = {}, previousBlock[4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* c = command(i);
        if (!c) continue;
        const uint32_t kind = cDraw::headerKind(c[0]);
        Command cached{};
        cached.key = entries[i].key;
        // A command has seven words plus one for each step of its kind, so kind 0 has 7 and kind 3
        // has 10.
        cached.words.assign(c, c + 7 + kind);
        for (uint32_t b = 0; b < 4; ++b) {
            const uint32_t ref = c[1 + b];
            // Only a run of equal references shares a block: A, B, A stores three. The empty test
            // makes the first command store its blocks even when a reference is 0, the starting
            // value of previous.
            if (ref != previous[b] || mCommands.empty()) {
                uint32_t vertexBytes = 0;
                if (b == kStreamBlock)
                    for (const auto& e : extents)
                        if (e.first == ref) vertexBytes = e.second;
                previousBlock[b] = cacheBlock(draw, b, ref, vertexBytes);
                previous[b] = ref;
            }
            cached.blocks[b] = previousBlock[b];
            cached.words[1 + b] = 0;
        }
        if (const uint16_t* indices =
                indicesOf(c, static_cast<const uint32_t*>(draw.fromRef(c[4])))) {
            // Stored plus one, so that 0 can mean no kept indices. Word 6 is cleared because the
            // replay gives the copy a new start.
            cached.indices = keepData(indices, c[5] * 2) + 1;
            cached.words[6] = 0;
        }
        mCommands.push_back(std::move(cached));
    }
    // Every command starts visible. The last word may have set bits past the final command, which
    // isVisible hides with its range check.
    mVisible.assign((mCommands.size() + 31) / 32, 0xFFFFFFFFu);
    // Must come after the loop, which fills the dependency list that the checksum walks.
    mChecksum =
        computeChecksum(draw.getState().slots.data(), uint32_t(draw.getState().slots.size()));
}

// Only the upper 20 bits of a value count, so 0x12345005 and 0x12345FFF are equal here. A slot
// past count is taken as 0, and the bytes go in low first whatever the host's byte order.
uint32_t CommandCache::computeChecksum(const cDraw::ObjectSlot* slots, uint32_t count) const {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint16_t slot : mDependencies) {
        const uint32_t value = slot < count ? slots[slot].value & ~0xFFFu : 0;
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
        crc = crc32UpdateBytes(bytes, 4, crc);
    }
    return crc;
}

// With no dependencies the checksum is 0xFFFFFFFF for any slots. A captured cache without
// dependencies is thus current at all times, while an empty one, whose stored checksum is 0, is
// not.
bool CommandCache::isCurrent(const cDraw::ObjectSlot* slots, uint32_t count) const {
    return computeChecksum(slots, count) == mChecksum;
}

uint32_t CommandCache::getBlockCount(BlockKind kind) const {
    return uint32_t(std::count_if(mBlocks.begin(), mBlocks.end(),
                                  [kind](const Block& b) { return b.kind == kind; }));
}

uint32_t CommandCache::getFrameSlotUses() const {
    uint32_t n = 0;
    for (const Block& b : mBlocks)
        n += uint32_t(std::count_if(b.fixes.begin(), b.fixes.end(),
                                    [](const Fix& f) { return f.kind == kFixSlot; }));
    return n;
}

// Command 32 is bit 0 of word 1. An index past the end is reported as not visible.
bool CommandCache::isVisible(uint32_t command) const {
    return command < mCommands.size() && (mVisible[command / 32] >> (command % 32)) & 1;
}

// A plain read and write of a word shared by 32 commands, so it must not overlap with a replay or
// another setVisible on a different thread.
void CommandCache::setVisible(uint32_t command, bool visible) {
    if (command >= mCommands.size()) return;
    const uint32_t bit = 1u << (command % 32);
    mVisible[command / 32] = visible ? mVisible[command / 32] | bit : mVisible[command / 32] & ~bit;
}

// On failure the entry list is unchanged, but frame memory taken up to that point stays used.
bool CommandCache::replay(cDraw& draw) {
    cDraw::FrameMemory* memory = draw.getFrameMemory();
    if (!memory) return false;
    markUsed();
    uint32_t* core = draw.mState.core;
    // Without a current scene the commands draw into the context's current targets.
    const bool ownTargets = core[cDraw::kScene] == 0;
    uint32_t currentCore = 0;
    if (ownTargets) {
        // Pending target changes are recorded first, so that the current core block describes the
        // targets as they are now. Clearing the bit keeps the block from being recorded again for
        // the same change.
        if ((core[cDraw::kTargetWord] & kTargetRecordCore) && !draw.recordCoreBlock()) return false;
        core[cDraw::kTargetWord] &= ~kTargetRecordCore;
        currentCore = core[cDraw::kCurrentBlocks + 3];
        if (!currentCore) return false;
    }
    // Frame copies of the kept data: command-memory references, or for vertices the offset in
    // the locked vertex buffer (which may be 0).
    std::vector<uint32_t> dataRefs(mData.size(), 0);
    std::vector<bool> copied(mData.size(), false);
    // Copies a kept buffer on first use and hands out the same place afterwards. Blocks hidden
    // commands alone use are never written, and so neither is their data.
    auto dataCopy = [&](uint32_t index, bool vertices, uint32_t* out) -> bool {
        if (!copied[index]) {
            const std::vector<uint8_t>& bytes = mData[index];
            void* to = vertices ? memory->allocFrameVertices(uint32_t(bytes.size()))
                                : draw.allocCommand(uint32_t(bytes.size()));
            if (!to) return false;
            std::memcpy(to, bytes.data(), bytes.size());
            dataRefs[index] =
                vertices ? uint32_t(static_cast<uint8_t*>(to) - memory->getLockedVertices())
                         : draw.toRef(to);
            copied[index] = true;
        }
        *out = dataRefs[index];
        return true;
    };
    std::vector<uint32_t> blockRefs(mBlocks.size(), 0);
    // Writes a block once per replay and returns its reference; later commands get the same one. 0
    // stands both for not yet written and for failure.
    auto writeBlock = [&](uint32_t index) -> uint32_t {
        if (blockRefs[index]) return blockRefs[index];
        const Block& block = mBlocks[index];
        auto* words = static_cast<uint32_t*>(draw.allocCommand(uint32_t(block.words.size()) * 4));
        if (!words) return 0;
        std::memcpy(words, block.words.data(), block.words.size() * 4);
        for (const Fix& fix : block.fixes) {
            uint32_t value = 0;
            switch (fix.kind) {
                case kFixObject:
                    value = memory->getObjectRef(mObjects[fix.value]);
                    break;
                case kFixData:
                case kFixVertices:
                    if (!dataCopy(fix.value, fix.kind == kFixVertices, &value)) return 0;
                    break;
                case kFixVertexBuffer:
                    value = memory->getFrameVertexBufferRef();
                    break;
                case kFixIndexBuffer:
                    value = memory->getFrameIndexBufferRef();
                    break;
                case kFixSlot: {
                    const uint32_t word = draw.getObjectSlot(fix.value).object;
                    // A tagged word names a default object rather than holding a reference, so it
                    // has to be resolved before it can go into the block.
                    value = word & cDraw::kDefaultObjectTag
                                ? draw.resolveDefaultObject(word & ~cDraw::kDefaultObjectTag)
                                : word;
                    if (!value) return 0;  // a binding that cannot be filled
                    break;
                }
            }
            // An OR rather than an assignment, so that the low bits kept beside a constant-data
            // reference remain. The other fixed words were stored as 0.
            words[fix.word] |= value;
        }
        return blockRefs[index] = draw.toRef(words);
    };
    std::vector<cDraw::CommandEntry> out;
    out.reserve(mCommands.size());
    for (uint32_t i = 0; i < mCommands.size(); ++i) {
        if (!isVisible(i)) continue;
        const Command& c = mCommands[i];
        auto* words = static_cast<uint32_t*>(draw.allocCommand(uint32_t(c.words.size()) * 4));
        if (!words) return false;
        std::memcpy(words, c.words.data(), c.words.size() * 4);
        for (uint32_t b = 0; b < 4; ++b) {
            // With the context's own targets the cached core block is neither written nor used.
            const uint32_t ref =
                b == kCoreBlock && ownTargets ? currentCore : writeBlock(c.blocks[b]);
            if (!ref) return false;
            words[1 + b] = ref;
        }
        if (c.indices) {
            const std::vector<uint8_t>& bytes = mData[c.indices - 1];
            auto* indices =
                static_cast<uint8_t*>(memory->allocFrameIndices(uint32_t(bytes.size() / 2)));
            if (!indices && !bytes.empty()) return false;
            if (indices) std::memcpy(indices, bytes.data(), bytes.size());
            // Word 6 counts 16-bit indices, not bytes: a copy 6 bytes into the index memory starts
            // at index 3.
            words[6] = indices ? uint32_t(indices - memory->getLockedIndices()) / 2 : 0;
        }
        out.push_back(cDraw::CommandEntry{c.key, draw.toRef(words)});
    }
    // Appending waits until every visible command has been written, which is what lets the early
    // returns above leave the list untouched.
    for (const cDraw::CommandEntry& entry : out)
        draw.appendEntry(draw.fromRef(entry.command), entry.key);
    return true;
}

}  // namespace nDraw
