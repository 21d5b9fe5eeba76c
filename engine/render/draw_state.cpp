// Draw state, state blocks and draw calls of cDraw.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/render/draw_context.h"

#include "engine/render/query.h"
#include "engine/render/state_object.h"

namespace {

// Set while the binding block is out of date. commitState clears it just before recording and sets
// it again if that fails.
constexpr uint32_t kDrawRecordBinding = 1u << 0;
// Takes effect only together with kDrawRecordBinding, since commitState returns before the look-up
// when that bit is clear.
constexpr uint32_t kDrawLookUpProgram = 1u << 1;
constexpr uint32_t kDrawBlends = 1u << 2;
constexpr uint32_t kTargetRecordCore = 1u << 3;
// Any of these upper 20 bits makes commitState record a new render-state block; the low 12 bits
// hold real state such as the stencil reference.
constexpr uint32_t kRenderStateMarks = 0xFFFFF000u;
constexpr uint32_t kTargetCopyToPass2 = 1u << 10;
constexpr uint32_t kFurtherSecondaryOutputs = 1u << 8;

// Works for any step above zero, not just powers of two: roundUp(5, 4) is 8 and roundUp(0, 4) is
// 0. value + step - 1 must fit in 32 bits.
uint32_t roundUp(uint32_t value, uint32_t step) { return (value + step - 1) / step * step; }

}  // namespace

// Only leaves a mark. Recording waits for commitState, so several setters between two draws cost
// one block.
void cDraw::markBinding(bool program) {
    mState.core[kDrawStateWord] |= kDrawRecordBinding | (program ? kDrawLookUpProgram : 0);
}

// Clears the references to current blocks along with the state, then sets the marks for the core,
// render-state, instance-stream and binding blocks, so that the first commit records each of them
// anew.
void cDraw::resetState() {
    std::memset(mState.core, 0, sizeof(mState.core));
    mState.blend = nullptr;
    mState.depthStencil = nullptr;
    mState.rasterizer = nullptr;
    mState.program = nullptr;
    // Without a shader source the slots stay zero; with one, its defaults overwrite them.
    mState.slots.assign(mEntryCount, ObjectSlot{0, 0});
    if (mpShaders && mEntryCount) {
        std::copy_n(mpShaders->getDefaultSlots(), mEntryCount, mState.slots.begin());
    }
    uint32_t* core = mState.core;
    core[kPassWord] = 11;
    core[kSortWord] = 0x18;
    core[kAlphaFactor] = std::bit_cast<uint32_t>(1.0f);
    core[kViewBytes] = 1u << 16;
    core[kFurtherFlags] = (1u << 7) | (1u << 8);
    core[kTargetWord] = kTargetRecordCore;
    // Bit 12 lies in kRenderStateMarks, so the render-state block is due at the first commit.
    core[kRenderStateWord] = 1u << 12;
    // Word 11 of the instance streams is the mark that commitState tests before it records them.
    core[kInstanceStreams + 11] = 1;
    core[kDrawStateWord] = kDrawRecordBinding | kDrawLookUpProgram;
    core[kBlendFactor] = 0x00FFFFFF;
    mDrawFlags = 0;
    mGeneratedSlotCount = 0;
}

// --- setters --------------------------------------------------------------------------------

void cDraw::setBlendState(const nDraw::BlendState* state) {
    // Setting the same state again must not mark anything, or each repeated call would cost a new
    // block. The reference word is 0 while there is no frame memory.
    if (state == mState.blend) return;
    mState.blend = state;
    mState.core[kBlendState] = mpMemory ? mpMemory->getObjectRef(state) : 0;
    markRenderState();
}

void cDraw::setDepthStencilState(const nDraw::DepthStencilState* state) {
    if (state == mState.depthStencil) return;
    mState.depthStencil = state;
    mState.core[kDepthStencilState] = mpMemory ? mpMemory->getObjectRef(state) : 0;
    markRenderState();
}

// Besides the render-state block, the culling of this state decides what commitState puts into
// slot 984.
void cDraw::setRasterizerState(const nDraw::RasterizerState* state) {
    if (state == mState.rasterizer) return;
    mState.rasterizer = state;
    mState.core[kRasterizerState] = mpMemory ? mpMemory->getObjectRef(state) : 0;
    markRenderState();
}

void cDraw::setStencilRef(uint32_t reference) {
    uint32_t& word = mState.core[kRenderStateWord];
    // Only eight bits count: 0x109 is the same reference as 9. The other bits of the word are kept
    // because they hold further flags and the marks.
    if ((word & 0xFF) == (reference & 0xFF)) return;
    word = (word & ~0xFFu) | (reference & 0xFF);
    markRenderState();
}

void cDraw::setBlendFactor(uint32_t rgba) {
    if (mState.core[kBlendFactor] == rgba) return;
    mState.core[kBlendFactor] = rgba;
    markRenderState();
}

void cDraw::setPrimitiveType(uint32_t type) {
    uint32_t& word = mState.core[kDrawStateWord];
    // The type occupies bits 21 to 28 of the draw word, which is word 0 of the binding block. A
    // change therefore needs a new block but no new program.
    const uint32_t next = (word & ~(0xFFu << 21)) | ((type & 0xFF) << 21);
    if (next == word) return;
    word = next;
    markBinding(false);
}

void cDraw::setTechnique(uint32_t techniqueId, uint32_t pass) {
    // Pass above bit 16, low 12 bits of the id below: id 0x222 in pass 1 gives 0x10222. The full
    // id is compared separately, so ids that share their low 12 bits still count as a change.
    const uint32_t passWord = (pass << 16) | (techniqueId & 0xFFF);
    if (mState.core[kTechniqueId] == techniqueId && mState.core[kTechniquePassWord] == passWord)
        return;
    mState.core[kTechniqueId] = techniqueId;
    mState.core[kTechniquePassWord] = passWord;
    markBinding(true);
}

void cDraw::setVertexLayoutId(uint32_t stream, uint32_t id) {
    // The layout ids are an input of getProgram, so a change asks for a new look-up. Streams from
    // 4 up are ignored.
    if (stream >= 4 || mState.core[kLayoutIds + stream] == id) return;
    mState.core[kLayoutIds + stream] = id;
    markBinding(true);
}

void cDraw::setOutputEncodings(uint32_t word) {
    if (mState.core[kOutputEncodings] == word) return;
    mState.core[kOutputEncodings] = word;
    markBinding(true);
}

void cDraw::setTargets(const uint32_t* colours, uint32_t colourCount, uint32_t depth,
                       uint32_t width, uint32_t height, uint32_t flags) {
    uint32_t* core = mState.core;
    colourCount = std::min(colourCount, 4u);
    // Unused targets are zeroed so that none of an earlier, larger set stays in the block.
    for (uint32_t i = 0; i < 4; ++i) core[kColourTargets + i] = i < colourCount ? colours[i] : 0;
    core[kDepthTarget] = depth;
    // The low four bits hold the colour count, so the caller's flags there are masked off; the
    // pass-2 copy flag at bit 10 gets through. The core block is marked without comparing old and
    // new targets.
    core[kTargetWord] = colourCount | kTargetRecordCore | (flags & 0xFFF0);
    core[kTargetSize] = (width & 0xFFFF) | ((height & 0xFFFF) << 16);
}

void cDraw::setScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t rect[4] = {left, top, right, bottom};
    uint32_t* core = mState.core;
    if (std::memcmp(core + kScissor, rect, sizeof(rect)) == 0) return;
    for (uint32_t i = 0; i < 4; ++i) {
        core[kScissor + i] = uint32_t(rect[i]);
        // Division rounds toward zero: 5 becomes 2 and -5 becomes -2.
        core[kHalfScissor + i] = uint32_t(rect[i] / 2);
    }
    core[kTargetWord] |= kTargetRecordCore;
}

void cDraw::setScenePassWord(uint32_t pass, uint32_t priority) {
    // Pass in the low five bits, priority above. Rotated right by five this becomes a key with the
    // pass on top: pass 11 with priority 2 is 0x4B and turns into 0x58000002.
    mState.core[kPassWord] = (pass & 31) | (priority << 5);
}

void cDraw::setSortWord(uint32_t word) { mState.core[kSortWord] = word; }

void cDraw::setObjectSlot(uint32_t index, uint32_t object, uint32_t value) {
    if (index >= mState.slots.size()) return;
    ObjectSlot& slot = mState.slots[index];
    if (slot.object == object && slot.value == value) return;
    // Must run before the assignment, while the slot still holds its old contents.
    saveUndo(index);
    slot = ObjectSlot{object, value};
    markBinding(false);
}

cDraw::ObjectSlot cDraw::getObjectSlot(uint32_t index) const {
    // An index past the table reads as a zero slot, so a program that names one gets 0 in its
    // binding block.
    return index < mState.slots.size() ? mState.slots[index] : ObjectSlot{0, 0};
}

// --- state blocks ---------------------------------------------------------------------------

const uint32_t* cDraw::recordCoreBlock() {
    auto* block = static_cast<uint32_t*>(allocCommand(96));
    if (!block) return nullptr;
    std::memcpy(block, mState.core, kCoreBlockWords * 4);
    // The mark is removed from the copy only. commitState clears the one in the context after
    // success, so a failed allocation is tried again at the next commit.
    block[kTargetWord] &= ~kTargetRecordCore;
    mState.core[kCurrentBlocks + 3] = toRef(block);
    return block;
}

const uint32_t* cDraw::recordRenderStateBlock() {
    auto* block = static_cast<uint32_t*>(allocCommand(32));
    if (!block) return nullptr;
    // Here the marks go before the copy, so the block never contains them, but after the
    // allocation, so a failure leaves them set.
    mState.core[kRenderStateWord] &= ~kRenderStateMarks;
    std::memcpy(block, mState.core + kBlendFactor, kRenderStateBlockWords * 4);
    mState.core[kCurrentBlocks] = toRef(block);
    return block;
}

const uint32_t* cDraw::recordStreamBlock() {
    auto* block = static_cast<uint32_t*>(allocCommand(kStreamBlockWords * 4));
    // On failure mpStreamBlock still points to the former block, so callers have to check the
    // result.
    if (!block) return nullptr;
    std::memcpy(block, mStreamSource, sizeof(mStreamSource));
    mpStreamBlock = block;
    return block;
}

// Results are remembered per entry. 0 means not resolved, so an entry that gave nothing is asked
// for again next time.
uint32_t cDraw::resolveDefaultObject(uint32_t entry) {
    if (!mpShaders || entry >= mDefaultRefs.size()) return 0;
    uint32_t& ref = mDefaultRefs[entry];
    if (ref) return ref;
    uint32_t words = 0;
    const uint32_t* defaults = mpShaders->getConstantDefaults(entry, &words);
    if (defaults && words) {
        // Whole groups of 16 registers, zero past the defaults, so that the limit never lets
        // playback read beyond the block.
        const uint32_t groups = (words + 63) / 64;
        // 70 words make 2 groups: a block of 128 words with the last 58 zeroed. 961 words make 16
        // groups, too many for the four-bit limit, so the limit is 0 and the block is just rounded
        // up to 964.
        const uint32_t limit = groups <= 15 ? groups : 0;
        const uint32_t blockWords = limit ? limit * 64 : roundUp(words, 4);
        auto* block = static_cast<uint32_t*>(allocCommand(blockWords * 4));
        if (!block) return 0;
        std::memcpy(block, defaults, words * 4);
        std::memset(block + words, 0, (blockWords - words) * 4);
        // The limit shares the word with the reference, which requires the low four bits of the
        // block's reference to be zero.
        ref = toRef(block) | limit;
    } else if (const void* object = mpShaders->getDefaultObject(entry); object && mpMemory) {
        ref = mpMemory->getObjectRef(object);
    }
    return ref;
}

const uint32_t* cDraw::recordBindingBlock() {
    return recordBindingBlock(mState.program, mState.core[kProgram], mState.core[kDrawStateWord],
                              &mState.core[kCurrentBlocks + 1]);
}

// Program, draw word and current block are parameters, so a block can be recorded without touching
// the context's own. Slot contents still come from the context. The program must not be null and
// its slotCount must not exceed kMaxSlots, the room in the local array.
const uint32_t* cDraw::recordBindingBlock(const Program* program, uint32_t programRef,
                                          uint32_t drawWord, uint32_t* current) {
    const uint32_t n = program->slotCount;
    uint32_t words[3 + kMaxSlots];
    words[0] = drawWord;
    // A blending draw tested by the device passes what is above 0; the shader does the rest.
    if ((words[0] & (1u << 20)) && (words[0] & (1u << 19)) && (words[0] & kDrawBlends))
        words[0] = (words[0] & ~((0xFFu << 3) | (0xFFu << 11))) | 4u << 3;
    words[1] = mState.core[kTechniquePassWord];
    words[2] = programRef;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t word = getObjectSlot(program->slots[i]).object;
        words[3 + i] =
            word & kDefaultObjectTag ? resolveDefaultObject(word & ~kDefaultObjectTag) : word;
    }
    // An identical block for the same program stays current.
    const auto* previous = static_cast<const uint32_t*>(fromRef(*current));
    // The program is compared first because it fixes the slot count: with the same program the
    // earlier block is known to have 3 + n words, so memcmp stays inside it.
    if (previous && previous[2] == words[2] && std::memcmp(previous, words, (3 + n) * 4) == 0)
        return previous;
    auto* block = static_cast<uint32_t*>(allocCommand(12 + 4 * n));
    if (!block) return nullptr;
    std::memcpy(block, words, (3 + n) * 4);
    *current = toRef(block);
    return block;
}

// Brings the recorded blocks up to date with the state. The order matters: the pass's states are
// set before the render-state block, and blending, slot 984 and the alpha test are settled before
// the program look-up that depends on them. On false the draw is refused, and blocks not yet
// recorded keep their marks.
bool cDraw::commitState() {
    uint32_t* core = mState.core;
    // Pass range filter: keys compared with the scene pass on top.
    if (core[kPassRange] & 0xFF) {
        const uint32_t key = std::rotr(core[kPassWord], 5);
        // The range is half open: a key equal to the lower bound is drawn, one equal to the upper
        // bound is not. A rejected draw leaves all marks for the next commit.
        if (key < core[kPassRange + 1] || key >= core[kPassRange + 2]) return false;
    }
    if (core[kInstanceStreams + 11]) {
        auto* block = static_cast<uint32_t*>(allocCommand(48));
        if (!block) return false;
        // Cleared after the allocation succeeded and before the copy, so the mark does not end up
        // in the block.
        core[kInstanceStreams + 11] = 0;
        std::memcpy(block, core + kInstanceStreams, 48);
        core[kCurrentBlocks + 2] = toRef(block);
    }
    // The technique pass may name the slots of its blend, rasterizer and depth-stencil states.
    if (mpShaders) {
        // Slot numbers are packed as 10 bits blend, 10 bits rasterizer and 12 bits depth-stencil.
        // A field of 0 keeps the state that is set.
        const uint32_t states = mpShaders->getPassStateWord(core[kTechniqueId], core[kTechniquePassWord] >> 16);
        if (states & 0x3FF) setBlendStateFromSlot(states & 0x3FF);
        if ((states >> 10) & 0x3FF) setRasterizerStateFromSlot((states >> 10) & 0x3FF);
        if (states >> 20) setDepthStencilStateFromSlot(states >> 20);
    }
    if ((core[kRenderStateWord] & kRenderStateMarks) && !recordRenderStateBlock()) return false;
    const bool blends = mState.blend && (mState.blend->getWords()[0] & 1);
    if (blends != ((core[kDrawStateWord] & kDrawBlends) != 0)) {
        // The bit is flipped only when it disagrees with the bound blend state. It is part of
        // binding word 0 and steers the alpha test, hence the new block.
        core[kDrawStateWord] ^= kDrawBlends;
        markBinding(false);
    }
    // Slot 984 follows the culling of the bound rasterizer state.
    if (mEntryCount > 985 && mpShaders) {
        const bool noCull = !mState.rasterizer || ((mState.rasterizer->getDesc().mode >> 3) & 7) == 0;
        const bool flip = (core[kRenderStateWord] & (1u << 8)) != 0;
        // Entry 985 is taken for a draw without culling, with no rasterizer state counting as
        // such, unless bit 8 of the render-state word is set. The size check above keeps both
        // entries in range.
        const ObjectSlot& wanted = mpShaders->getDefaultSlots()[noCull && !flip ? 985 : 984];
        ObjectSlot& slot = mState.slots[984];
        if (slot.object != wanted.object || slot.value != wanted.value) {
            slot = wanted;
            markBinding(true);
        }
    }
    if ((core[kTargetWord] & kTargetRecordCore) && !recordCoreBlock()) return false;
    core[kTargetWord] &= ~kTargetRecordCore;
    if (!(core[kDrawStateWord] & kDrawRecordBinding)) return true;
    // Has to precede the test of the look-up bit, because it may change the function slot and ask
    // for another program.
    commitAlphaTest();
    if (core[kDrawStateWord] & kDrawLookUpProgram) {
        // Cleared even if no program is found. The draw is then refused, and later ones too, until
        // a change marks the look-up again.
        core[kDrawStateWord] &= ~kDrawLookUpProgram;
        const uint32_t pass = core[kTechniquePassWord] >> 16;
        mState.program = mpShaders ? mpShaders->getProgram(core[kTechniqueId], pass,
                                                           mState.slots.data(), core + kLayoutIds,
                                                           core[kOutputEncodings],
                                                           isRecordingCommandCache() ? 0u : core[kFallbackTechniqueId])
                                   : nullptr;
        core[kProgram] = mpMemory ? mpMemory->getObjectRef(mState.program) : 0;
    }
    if (!mState.program || mState.program->slotCount > kMaxSlots) return false;
    // Must be cleared before recording, since the draw word is copied into the block and compared
    // with the former one; a leftover mark would make equal blocks differ.
    core[kDrawStateWord] &= ~kDrawRecordBinding;
    if (!recordBindingBlock()) {
        core[kDrawStateWord] |= kDrawRecordBinding;
        return false;
    }
    return true;
}

void cDraw::commitAlphaTest() {
    // Comparison index -> the entry whose default the alpha-test function slot takes, and the
    // table id its value word is made from.
    static constexpr uint32_t kCompareEntry[8] = {1035, 1038, 1040, 1039, 1036, 1041, 1037, kSlotAlphaTest};
    static constexpr uint32_t kCompareId[8] = {0xAFEBF40B, 0x093AB40E, 0x44958410, 0x10D4340F,
                                               0xD0C3340C, 0x6DD66411, 0x0E27340D, 0x84F11409};
    if (!mpShaders || mEntryCount <= kSlotAlphaBlended) return;
    const uint32_t word = mState.core[kDrawStateWord];
    const bool on = (word >> 20) & 1, blends = (word & kDrawBlends) != 0, device = (word >> 19) & 1;
    const uint32_t compare = (word >> 3) & 7;
    const float reference = float((word >> 11) & 0xFF) / 255.0f;
    const ObjectSlot* defaults = mpShaders->getDefaultSlots();
    uint32_t from = kSlotAlphaTest, value = defaults[kSlotAlphaTest].value;
    if (on && !blends && !device) {
        from = kCompareEntry[compare];
        // The entry number fills the low 12 bits and the xored id the upper 20, so comparison 4
        // gives a word ending in 0x40C, entry 1036.
        value = ((kCompareId[compare] ^ 0x84F11FFFu) & 0xFFFFF000u) | from;
    } else if (on && blends) {
        // A blending draw does not use the comparison table; whether the device tests as well
        // picks one of two entries.
        from = device ? kSlotAlphaDevice : kSlotAlphaBlended;
        value = mpShaders->getObjectId(from);
    }
    const ObjectSlot& slot = mState.slots[kSlotAlphaTest];
    if (slot.object != defaults[from].object || slot.value != value) {
        setObjectSlot(kSlotAlphaTest, defaults[from].object, value);
        // setObjectSlot marks the binding block alone, but another test function also needs
        // another program.
        markBinding(true);
    }
    // The constants are needed only when the shader takes part: not with the test off, nor when
    // the device alone tests a draw that does not blend.
    if (!on || (device && !blends)) return;
    // The shader's test: reference, then a scale that maps what passes to 1.1 and above.
    const float scale = 1.1f / std::max(1.0f - reference, 1.0f / 255.0f);
    const float* current = getConstantBlock(kSlotAlpha);
    if (current && current[0] == reference && (!blends || current[3] == scale)) return;
    if (float* block = newConstantBlock(kSlotAlpha, 8, true)) {
        block[0] = reference;
        block[1] = 0.0f;
        block[2] = 0.0f;
        block[3] = scale;
        block[4] = std::bit_cast<float>(mState.core[kAlphaFactor]);
    }
}

// --- draw calls -----------------------------------------------------------------------------

void cDraw::beginDraw() {
    mDrawFlags &= ~(kFlagShaderReady | kFlagRefused);
    // A material without passes drops its draw calls.
    const bool ready = !(mDrawFlags & kFlagNoPasses) && commitState();
    mDrawFlags |= ready ? kFlagShaderReady : kFlagRefused;
    if (!ready) ++mRefusedDraws;
    // Together with mTagNum at endDraw this delimits the entries of the draw call, which are the
    // ones to copy.
    mDrawFirstEntry = mTagNum;
}

uint8_t* cDraw::takeVertices(uint32_t count, uint32_t stride, uint32_t* first) {
    if (!(mDrawFlags & kFlagShaderReady) || !mpMemory) return nullptr;
    // Multiplied in 64 bits, because 65536 vertices of 65536 bytes would wrap to 0 in 32.
    const uint64_t wide = uint64_t(count) * stride;
    if (wide == 0 || wide > 0x7FFFFFFF) return nullptr;
    const uint32_t bytes = uint32_t(wide);
    if (!mpVertexEnd || uint32_t(mpVertexEnd - mpVertexCurrent) < bytes) {
        const uint32_t size = roundUp(bytes, kVertexStep);
        mpVertexCurrent = static_cast<uint8_t*>(mpMemory->allocFrameVertices(size));
        mpVertexEnd = mpVertexCurrent ? mpVertexCurrent + size : nullptr;
        // A stride of 0 never matches a request, as empty sizes were rejected above, so the new
        // chunk gets its own stream block.
        mCurrentStride = 0;
        if (!mpVertexCurrent) return nullptr;
    }
    uint8_t* vertices = mpVertexCurrent;
    // While the stride stays the same, draws share one stream block and differ in their first
    // vertex: two draws of three vertices start at 0 and 3. A new stride restarts the count at the
    // current position.
    if (stride != mCurrentStride) {
        mStreamSource[4] = (mStreamSource[4] & ~0xFFu) | (stride & 0xFF);
        mStreamSource[5] = uint32_t(vertices - mpMemory->getLockedVertices());
        if (!recordStreamBlock()) return nullptr;
        mCurrentStride = stride;
        mVerticesSinceStream = 0;
    }
    mpVertexCurrent += bytes;
    *first = mVerticesSinceStream;
    mVerticesSinceStream += count;
    return vertices;
}

// Stores the references that are current now, so commitState and a stream block must come first.
// The indexed form has one more word, the base vertex.
bool cDraw::recordDraw(uint32_t kind, uint32_t count, uint32_t first, uint32_t baseVertex) {
    const uint32_t size = kind == kCmdDraw ? sizeof(DrawCommand) : sizeof(DrawIndexedCommand);
    auto* words = static_cast<uint32_t*>(allocCommand(size));
    if (!words) return false;
    const uint32_t* core = mState.core;
    words[0] = nextHeader(kind);
    words[1] = core[kCurrentBlocks + 3];
    words[2] = core[kCurrentBlocks];
    words[3] = core[kCurrentBlocks + 1];
    words[4] = toRef(mpStreamBlock);
    words[5] = count;
    words[6] = first;
    if (kind != kCmdDraw) words[7] = baseVertex;
    return appendEntry(words);
}

void* cDraw::allocVertices(uint32_t count, uint32_t stride) {
    uint32_t first = 0;
    uint8_t* vertices = takeVertices(count, stride, &first);
    if (!vertices) return nullptr;
    // The command is recorded before the caller has written the vertices; the returned memory is
    // still to be filled.
    return recordDraw(kCmdDraw, count, first, 0) ? vertices : nullptr;
}

void* cDraw::allocIndexedVertices(uint32_t baseVertexOffset, uint32_t vertexCount,
                                  uint32_t indexCount, uint32_t stride, uint16_t** indices) {
    *indices = nullptr;
    // The upper limit keeps indexCount * 2 within 32 bits: 0x3FFFFFFF indices take 0x7FFFFFFE
    // bytes.
    if (indexCount == 0 || indexCount > 0x3FFFFFFF) return nullptr;
    uint32_t first = 0;
    uint8_t* vertices = takeVertices(vertexCount, stride, &first);
    if (!vertices) return nullptr;
    const uint32_t bytes = indexCount * 2;
    if (!mpIndexEnd || uint32_t(mpIndexEnd - mpIndexCurrent) < bytes) {
        // Counted in indices, not bytes, so the end of the chunk is twice this number away.
        const uint32_t count = roundUp(indexCount, kIndexStep);
        mpIndexCurrent = static_cast<uint8_t*>(mpMemory->allocFrameIndices(count));
        mpIndexEnd = mpIndexCurrent ? mpIndexCurrent + count * 2 : nullptr;
        if (!mpIndexCurrent) return nullptr;
    }
    uint8_t* taken = mpIndexCurrent;
    mpIndexCurrent += bytes;
    const uint32_t firstIndex = uint32_t(taken - mpMemory->getLockedIndices()) / 2;
    // The base vertex includes where this allocation starts in the stream, so the caller's indices
    // can count from 0 for each call.
    if (!recordDraw(kCmdDrawIndexed, indexCount, firstIndex, first + baseVertexOffset))
        return nullptr;
    *indices = reinterpret_cast<uint16_t*>(taken);
    return vertices;
}

bool cDraw::setStreamBuffers(const nDraw::VertexBuffer* vertices, uint32_t stride, uint32_t offset,
                             const nDraw::IndexBuffer* indices) {
    return setStreamBuffers(vertices, stride, offset, indices, nullptr, 0, 0);
}

bool cDraw::setStreamBuffers(const nDraw::VertexBuffer* vertices, uint32_t stride, uint32_t offset,
                             const nDraw::IndexBuffer* indices, const nDraw::VertexBuffer* second,
                             uint32_t secondStride, uint32_t secondOffset) {
    if (!mpMemory) return false;
    uint32_t saved[kStreamBlockWords];
    // The source words are borrowed for one block and put back afterwards, so draws from frame
    // memory keep their own stream settings.
    std::memcpy(saved, mStreamSource, sizeof saved);
    mStreamSource[0] = mpMemory->getObjectRef(vertices);
    mStreamSource[4] = (mStreamSource[4] & ~0xFFu) | (stride & 0xFF);
    mStreamSource[5] = offset;
    if (second) {
        mStreamSource[1] = mpMemory->getObjectRef(second);
        // Both strides share word 4: the first in bits 0 to 7, the second in bits 8 to 15.
        mStreamSource[4] = (mStreamSource[4] & ~0xFF00u) | (secondStride & 0xFF) << 8;
        mStreamSource[6] = secondOffset;
    }
    mStreamSource[10] = mpMemory->getObjectRef(indices);
    const bool recorded = recordStreamBlock() != nullptr;
    // Without a block recordStreamDraw refuses to draw, instead of using the buffers of an earlier
    // call.
    if (!recorded) mpStreamBlock = nullptr;
    std::memcpy(mStreamSource, saved, sizeof saved);
    // The next frame-memory draw records its own stream block again.
    mCurrentStride = 0;
    return recorded;
}

bool cDraw::recordStreamDraw(bool indexed, uint32_t count, uint32_t first) {
    // Needs a successful beginDraw and a stream block. first counts vertices, or indices for an
    // indexed draw.
    if (!(mDrawFlags & kFlagShaderReady) || !mpStreamBlock || count == 0) return false;
    return recordDraw(indexed ? kCmdDrawIndexed : kCmdDraw, count, first, 0);
}

void cDraw::endDraw() {
    if (mDrawFlags & kFlagNoPasses) return;
    if (mDrawFlags & kFlagRefused) {
        mDrawFlags &= ~kFlagRefused;
        return;
    }
    mDrawFlags &= ~kFlagShaderReady;
    // The copies are made of the draw call's own commands.
    const uint32_t end = mTagNum;
    if (mDrawFirstEntry >= end) return;
    if (mState.core[kTargetWord] & kTargetCopyToPass2) copyDrawsToPass2();
    if (mState.core[kScenePair + 1] && (mState.core[kFurtherFlags] & kFurtherSecondaryOutputs))
        recordSecondaryOutputs(end);
}

void cDraw::recordQuery(uint32_t operation, nDraw::Query* query) {
    if (!query) return;
    // Happens before the allocation, so the query counts as used even when no command could be
    // recorded.
    query->markUsed();
    auto* command = static_cast<QueryCommand*>(allocCommand(sizeof(QueryCommand)));
    if (!command) return;
    command->header = kCmdQuery << 16;
    command->operation = operation;
    command->query = mpMemory->getObjectRef(query);
    command->pad = 0;
    appendEntry(command);
}

// The operation word tells the two ends of a query apart: 0 begins it, 1 ends it.
void cDraw::beginQuery(nDraw::Query* query) { recordQuery(0, query); }
void cDraw::endQuery(nDraw::Query* query) { recordQuery(1, query); }
