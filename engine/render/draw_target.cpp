// Render targets, viewports, scene passes, clears and copies of a draw context, with the
// object-slot helpers they share (constant blocks, defaults, textures).
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/render/draw_context.h"
#include "engine/render/render_scene.h"
#include "engine/render/texture.h"

cDraw::SystemTextures* cDraw::spSystemTextures = nullptr;

namespace {

// Bit 3 of the target word, raised whenever the viewport or the targets change. It shares the word
// with the colour-target count (bits 0-2) and the binding flags (bits 4-15), so writes to those
// fields must leave it alone.
constexpr uint32_t kTargetRecordCore = 1u << 3;
// Binding flag bit 5 as it appears in the target word: bindTargets shifts the flags up by 4, so
// 0x20 becomes 0x200, which is bit 9.
constexpr uint32_t kTargetHalfViewport = 1u << 9;
constexpr uint32_t kQuadTechnique = 0xA583BA66;
constexpr uint32_t kQuadLayout = 0x7FA75002;
// Seven floats of four bytes each. It must agree with the step of seven floats between vertices in
// beginQuadCommand.
constexpr uint32_t kQuadStride = 28;  // x, y, z, red, green, blue, alpha
constexpr uint32_t kNoColourEncoding = 13;
constexpr uint32_t kAltDefaultsBit = 1u << 31;

// Blend-state slots of a clear by its colour mask.
constexpr uint16_t kClearBlendSlots[16] = {381, 454, 455, 456, 457, 458, 459, 460,
                                           461, 462, 463, 464, 465, 466, 467, 367};
// The same slot that kClearBlendSlots gives for the full colour mask 15.
constexpr uint32_t kCopyBlendSlot = 367;
constexpr uint32_t kQuadRasterizerSlot = 427;
constexpr uint32_t kDepthStencilPlainSlot = 418;
constexpr uint32_t kDepthStencilDepthSlot = 422;
constexpr uint32_t kDepthStencilStencilSlot = 426;

// Packs the width into the low 16 bits and the height above it, so 320 x 240 gives 320 | (240 <<
// 16). The first colour target decides and depth counts only without one. With neither, the size
// is 1 x 1, never zero. Bit 31 is kept clear in each case.
uint32_t sizeWordOf(const nDraw::RenderTargetView* colour, const nDraw::DepthStencilView* depth) {
    if (colour) return colour->getSizeWord() & 0x7FFFFFFF;
    if (depth) return (depth->getWidth() & 0xFFFF) | ((depth->getHeight() & 0x7FFF) << 16);
    return 1u | (1u << 16);
}

// The colour view of a depth target whose texture can also be read as colour, or null.
nDraw::RenderTargetView* depthColourView(const nDraw::DepthStencilView* depth) {
    const nDraw::Texture* texture = depth ? depth->getTexture() : nullptr;
    if (!texture || !(texture->getMiscFlags() & nDraw::Texture::kMiscDepthColour)) return nullptr;
    // The colour view is taken at the depth view's own index, so both name the same part of the
    // texture.
    return texture->getRenderTargetView(depth->getIndex());
}

// True when both textures use one device texture (a texture sharing another's uses its).
bool sameMemory(const nDraw::Texture* a, const nDraw::Texture* b) {
    if (!a || !b) return false;
    // The source link is followed one step only. Two textures that share the same source therefore
    // match each other as well as the source itself.
    const nDraw::Texture* ownerA = a->getSourceTexture() ? a->getSourceTexture() : a;
    const nDraw::Texture* ownerB = b->getSourceTexture() ? b->getSourceTexture() : b;
    return ownerA == ownerB;
}

// A zero denominator gives 0 instead of infinity, which keeps the screen block finite for a
// viewport of no width or height. Negative denominators divide as usual.
float ratio(float numerator, int32_t denominator) {
    return denominator != 0 ? numerator / float(denominator) : 0.0f;
}

}  // namespace

// --- object slots ---------------------------------------------------------------------------------

uint32_t cDraw::outputEncodingOf(const nDraw::RenderTargetView* view) {
    // The encoding is the four bits 20-23 of the view's misc flags. Without a view the result is
    // 13, which also fits four bits, so bindTargets can pack one encoding per target.
    return view ? (view->getMiscFlags() >> 20) & 0xF : kNoColourEncoding;
}

// Makes no checks of its own: it needs a shader system and an index below mEntryCount, both of
// which setSlotDefault makes sure of first.
cDraw::ObjectSlot cDraw::slotDefaultOf(uint32_t slot, uint32_t from) const {
    ObjectSlot wanted = mpShaders->getDefaultSlots()[from];
    if (from != slot) wanted.value = mpShaders->getObjectId(from);
    return wanted;
}

void cDraw::setSlotDefault(uint32_t slot, uint32_t from) {
    if (!mpShaders || slot >= mState.slots.size() || from >= mEntryCount) return;
    // Another entry's default is named by its object id (a function's own default value is
    // only its index, which program keys do not tell apart).
    const ObjectSlot wanted = slotDefaultOf(slot, from);
    ObjectSlot& current = mState.slots[slot];
    // Both words must match for the call to be skipped. An unchanged slot costs no undo entry and
    // no new binding.
    if (current.object == wanted.object && current.value == wanted.value) return;
    const bool valueChanged = current.value != wanted.value;
    // saveUndo is given only the slot number, so it has to run while the slot still holds its old
    // contents. The same order holds in setTextureSlot and newConstantBlock.
    saveUndo(slot);
    current = wanted;
    markBinding(valueChanged);
}

void cDraw::setTextureSlot(uint32_t slot, nDraw::Texture* texture) {
    if (slot >= mState.slots.size()) return;
    const bool known = mpShaders && slot < mEntryCount;
    // The hash comes from the slot's default value when the shader system knows the slot, and
    // otherwise from the slot number itself.
    setTextureSlot(slot, texture, known ? mpShaders->getDefaultSlots()[slot].value : slot);
}

void cDraw::setTextureSlot(uint32_t slot, nDraw::Texture* texture, uint32_t hash) {
    if (slot >= mState.slots.size()) return;
    uint32_t value = 0;
    if (texture) {
        // The upper 20 bits come from the hash and the lower 12 from the texture's misc flags. For
        // example, hash 0x12345678 with flags 0x80000005 gives 0x12345005. A null texture leaves
        // the value at 0.
        value = (hash & 0xFFFFF000u) | (texture->getMiscFlags() & 0xFFFu);
        // Marked before the comparison below, so binding the same texture again still counts as a
        // use.
        texture->markUsed();
    }
    const uint32_t object = mpMemory ? mpMemory->getObjectRef(texture) : 0;
    ObjectSlot& current = mState.slots[slot];
    if (current.object == object && current.value == value) return;
    const bool valueChanged = current.value != value;
    saveUndo(slot);
    current = ObjectSlot{object, value};
    markBinding(valueChanged);
}

const float* cDraw::getConstantBlock(uint32_t slot) const {
    if (slot >= mState.slots.size()) return nullptr;
    // The low four bits of a slot's object are not part of the block's address.
    // getConstantBlockFloats must mask them in the same way, or it would look for the length
    // record in the wrong place.
    const uint32_t object = mState.slots[slot].object & ~15u;
    // The shader system's own default is no block of this frame.
    if (object == 0 || (mpShaders && slot < mEntryCount &&
                        mpShaders->getDefaultSlots()[slot].object == mState.slots[slot].object))
        return nullptr;
    return static_cast<const float*>(fromRef(object));
}

namespace {

// Every block newConstantBlock makes is preceded by a 16-byte record of its length, so that a
// later copy of it takes no more than the block holds. The record names its own block's
// reference: memory that merely looks like a record elsewhere in frame memory does not match.
struct BlockLength {
    uint32_t tag;
    // Block length in floats without the record. It is the length really allocated, which can be
    // more than the caller asked for.
    uint32_t floats;
    uint32_t ref;
    // The other three words XORed together. With 4 floats at reference 0x1010 it is 0x4B4C4243 ^ 4
    // ^ 0x1010 = 0x4B4C5257, so a change to any single word breaks the match.
    uint32_t check;
};
// The record has to stay a multiple of 16 bytes: the block starts right behind it, and readers
// drop the low four bits of the block's reference.
static_assert(sizeof(BlockLength) == 16);
constexpr uint32_t kBlockLengthTag = 0x4B4C4243u;  // "CBLK"

}  // namespace

// Finds a block's length in floats, first from the record in front of it and then from the shader
// data. Zero means either that the slot has no block of its own or that its length is unknown, and
// newConstantBlock tells the two apart by asking for the block first.
uint32_t cDraw::getConstantBlockFloats(uint32_t slot) const {
    const float* current = getConstantBlock(slot);
    if (!current) return 0;
    const uint32_t ref = mState.slots[slot].object & ~15u;
    // A reference below 16 leaves no room in frame memory for a record in front of the block, so
    // reading one would start before the memory does.
    if (ref >= sizeof(BlockLength)) {
        BlockLength length;
        std::memcpy(&length, static_cast<const uint8_t*>(fromRef(ref)) - sizeof length, sizeof length);
        if (length.tag == kBlockLengthTag && length.ref == ref && length.check == (length.floats ^ ref ^ kBlockLengthTag))
            return length.floats;
    }
    // A block some other writer made: as long as the shader system's data for the slot says.
    uint32_t defaultWords = 0;
    // Without a shader system the count stays 0, which newConstantBlock takes as an unknown
    // length.
    if (mpShaders) mpShaders->getConstantDefaults(slot, &defaultWords);
    return defaultWords;
}

// Allocates a block, fills it and points the slot at it. Contents are layered: zeros, then the
// slot's default data, then the current block if fromCurrent is set. Returns null for a slot out
// of range or when frame memory runs out.
float* cDraw::newConstantBlock(uint32_t slot, uint32_t floats, bool fromCurrent) {
    if (slot >= mState.slots.size()) return nullptr;
    uint32_t defaultWords = 0;
    const uint32_t* defaults = mpShaders ? mpShaders->getConstantDefaults(slot, &defaultWords) : nullptr;
    // The block is never shorter than the default data, so the copy of the defaults below always
    // fits. A request for 4 floats on a slot with 10 default words yields 10.
    const uint32_t words = std::max(floats, defaultWords);
    // The old block must be looked up before the slot is pointed at the new one, or the copy would
    // have nothing to read from.
    const float* current = fromCurrent ? getConstantBlock(slot) : nullptr;
    // A block of no known length (no record, no shader data for the slot) is taken whole, as
    // the caller asks.
    const uint32_t held = current ? getConstantBlockFloats(slot) : 0;
    // With 4 floats held and 12 wanted, 4 are copied and the other 8 keep their defaults or zeros.
    // With 16 held and 4 wanted, 4 are copied.
    const uint32_t currentWords = current ? std::min(words, held ? held : words) : 0;
    auto* record = static_cast<uint8_t*>(allocCommand(words * 4 + uint32_t(sizeof(BlockLength))));
    // The slot keeps its value on both paths below; only its object changes.
    const uint32_t value = mState.slots[slot].value;
    if (!record) {
        // The slot points at nothing rather than at last frame's memory.
        setObjectSlot(slot, 0, value);
        return nullptr;
    }
    auto* block = reinterpret_cast<float*>(record + sizeof(BlockLength));
    // The slot refers to the floats, not to the record in front of them, so users of the block
    // need not know about the record.
    const uint32_t ref = toRef(block);
    const BlockLength length = {kBlockLengthTag, words, ref, words ^ ref ^ kBlockLengthTag};
    std::memcpy(record, &length, sizeof length);
    saveUndo(slot);
    // The slot's default data, then as much of the current block as it holds.
    std::memset(block, 0, words * 4);
    if (defaults) std::memcpy(block, defaults, defaultWords * 4);
    if (currentWords) std::memmove(block, current, currentWords * 4);
    mState.slots[slot].object = ref;
    // False because only the object changed. The other slot setters pass true here when the slot's
    // value differs.
    markBinding(false);
    return block;
}

// A slot whose object the shader system does not name as a state object leaves the current
// state in place.
void cDraw::setBlendStateFromSlot(uint32_t slot) {
    const void* object = mpShaders ? mpShaders->getSlotObject(getObjectSlot(slot).object) : nullptr;
    if (object) setBlendState(static_cast<const nDraw::BlendState*>(object));
}

void cDraw::setDepthStencilStateFromSlot(uint32_t slot) {
    const void* object = mpShaders ? mpShaders->getSlotObject(getObjectSlot(slot).object) : nullptr;
    if (object) setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(object));
}

void cDraw::setRasterizerStateFromSlot(uint32_t slot) {
    const void* object = mpShaders ? mpShaders->getSlotObject(getObjectSlot(slot).object) : nullptr;
    if (object) setRasterizerState(static_cast<const nDraw::RasterizerState*>(object));
}

// --- reading --------------------------------------------------------------------------------------

nDraw::RenderTargetView* cDraw::getColourTarget(uint32_t index) const {
    if (index >= 4 || !mpMemory) return nullptr;
    nDraw::RenderTargetView* view = mState.colourViews[index];
    // The stored pointer counts only while the core word still holds its reference. If the two
    // differ the target is taken as unbound, so a stale pointer is not handed out. getDepthTarget
    // and getScene follow the same rule.
    return view && mState.core[kColourTargets + index] == mpMemory->getObjectRef(view) ? view : nullptr;
}

nDraw::DepthStencilView* cDraw::getDepthTarget() const {
    nDraw::DepthStencilView* view = mState.depthView;
    return view && mpMemory && mState.core[kDepthTarget] == mpMemory->getObjectRef(view) ? view : nullptr;
}

nDraw::Scene* cDraw::getScene() const {
    nDraw::Scene* scene = mState.scene;
    return scene && mpMemory && mState.core[kScene] == mpMemory->getObjectRef(scene) ? scene : nullptr;
}

JxRect cDraw::getViewport() const {
    const uint32_t* v = mState.core + kViewport;
    // The core keeps the edges as unsigned words; the casts bring negative edges back.
    return JxRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
}

void cDraw::setViewNumber(uint32_t view) {
    uint32_t& bytes = mState.core[kViewBytes];
    // Only the low byte is replaced. A view number above 255 is cut, so 0x1FF is stored as 0xFF,
    // and the upper 24 bits stay as they were.
    bytes = (bytes & ~0xFFu) | (view & 0xFF);
}

void cDraw::setPassRange(bool on, uint32_t low, uint32_t high) {
    mState.core[kPassRange] = on ? 1 : 0;
    mState.core[kPassRange + 1] = low;
    mState.core[kPassRange + 2] = high;
}

bool cDraw::isPassInRange() const {
    const uint32_t* core = mState.core;
    if (!(core[kPassRange] & 0xFF)) return true;
    // The rotation brings the five pass bits from the bottom of the word to the top, so keys sort
    // by pass first. Pass 3 with all other bits clear becomes 3 << 27, or 0x18000000. The bounds
    // given to setPassRange must be in this rotated form.
    const uint32_t key = std::rotr(core[kPassWord], 5);
    // The lower bound belongs to the range and the upper one does not, so equal bounds let nothing
    // through.
    return key >= core[kPassRange + 1] && key < core[kPassRange + 2];
}

// --- viewport and screen block ----------------------------------------------------------------------

void cDraw::setViewport(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t rect[4] = {left, top, right, bottom};
    uint32_t* core = mState.core;
    // An unchanged viewport allocates no new screen block.
    if (std::memcmp(core + kViewport, rect, sizeof(rect)) == 0) return;
    for (uint32_t i = 0; i < 4; ++i) {
        core[kViewport + i] = uint32_t(rect[i]);
        // Integer division rounds toward zero: -3 becomes -1 and 7 becomes 3. A right shift would
        // round -3 to -2 instead.
        core[kHalfViewport + i] = uint32_t(rect[i] / 2);
    }
    core[kTargetWord] |= kTargetRecordCore;
    // Before a target is bound the size word has no usable width or height, so no block is
    // written; bindTargets writes one later from the viewport stored here. Passing true keeps the
    // floats that writeScreenBlock does not set.
    if ((core[kTargetSize] & 0xFFFF) != 0 && (core[kTargetSize] >> 16) != 0) writeScreenBlock(true);
}

void cDraw::writeScreenBlock(bool copyCurrent) {
    const uint32_t* core = mState.core;
    float* block = newConstantBlock(kSlotScreen, kScreenBlockFloats, copyCurrent);
    // newConstantBlock has already emptied the slot by this point, so there is nothing left to
    // undo.
    if (!block) return;
    const uint32_t width = core[kTargetSize] & 0xFFFF;
    const uint32_t height = core[kTargetSize] >> 16;
    // Raising zero to 1 keeps the reciprocals and the divisions below finite.
    const float w = float(std::max(width, 1u));
    const float h = float(std::max(height, 1u));
    block[4] = w;
    block[5] = h;
    block[6] = 1.0f / w;
    block[7] = 1.0f / h;
    // Only floats 0-3 follow the half-size viewport. Floats 8 and 9 further down use the full one
    // whatever the flag says.
    const uint32_t at = (core[kTargetWord] & kTargetHalfViewport) ? kHalfViewport : kViewport;
    const int32_t l = int32_t(core[at]), t = int32_t(core[at + 1]);
    const int32_t r = int32_t(core[at + 2]), b = int32_t(core[at + 3]);
    // Floats 0-3 turn clip space into target texture coordinates as (x + block[0]) * block[2] and
    // (y + block[1]) * block[3]. For left 40 and right 200 on a width of 320, block[0] is 80 / 160
    // + 1 = 1.5 and block[2] is 160 / 640 = 0.25, so x = -1 gives 0.125, which is 40 / 320. The y
    // pair is negated because clip space points up and y = 1 must give the top edge.
    block[0] = ratio(2.0f * float(l), r - l) + 1.0f;
    block[1] = -(ratio(2.0f * float(t), b - t) + 1.0f);
    block[2] = float(r - l) / (2.0f * w);
    block[3] = -float(b - t) / (2.0f * h);
    const int32_t* full = reinterpret_cast<const int32_t*>(core + kViewport);
    block[8] = ratio(1.0f, full[2] - full[0]);
    block[9] = ratio(1.0f, full[3] - full[1]);
}

// --- render targets -------------------------------------------------------------------------------

void cDraw::refreshTargetDefaults(const nDraw::RenderTargetView* view) {
    // A null view counts as an ordinary one, so unbinding an alternate target brings each slot's
    // own default back.
    const bool alternate = view && (view->getMiscFlags() & kAltDefaultsBit);
    setSlotDefault(368, alternate ? 369 : 368);
    for (uint32_t slot : {370u, 400u, 472u, 485u}) setSlotDefault(slot, alternate ? 413 : slot);
    for (uint32_t slot : {376u, 471u, 484u}) setSlotDefault(slot, alternate ? 414 : slot);
}

// Shared by the single and multiple forms. It updates the core words, the matching view pointers,
// the default slots and finally the screen block. Colours must hold at least count entries, though
// each of them may be null.
void cDraw::bindTargets(uint32_t count, nDraw::RenderTargetView* const* colours,
                        nDraw::DepthStencilView* depth, uint32_t flags, bool multiple) {
    uint32_t* core = mState.core;
    FrameMemory* memory = mpMemory;
    auto refOf = [memory](const void* object) { return memory ? memory->getObjectRef(object) : 0u; };
    nDraw::RenderTargetView* first = count ? colours[0] : nullptr;
    const uint32_t depthRef = refOf(depth);

    // Only the single form can return early. It needs the same colour, depth and 12 flag bits, and
    // a previous count of exactly 1, because a binding of several targets could share its first
    // target with this one.
    if (!multiple && core[kColourTargets] == refOf(first) && core[kDepthTarget] == depthRef &&
        ((core[kTargetWord] >> 4) & 0xFFF) == (flags & 0xFFF) && (core[kTargetWord] & 7) == 1)
        return;

    if (depth) {
        // Both blocks can run for one call, and the second wins. Flags 3 first pair the colour
        // target with the depth, then replace the colour with the depth texture's own colour view
        // if it has one. Without a depth target the old pair stays.
        if (!multiple && (flags & 1)) {
            core[kScenePair] = refOf(first);
            core[kScenePair + 1] = depthRef;
            mState.pairColour = first;
        }
        if (flags & (1 | 2 | 64)) {
            if (nDraw::RenderTargetView* own = depthColourView(depth)) {
                core[kScenePair] = refOf(own);
                core[kScenePair + 1] = depthRef;
                mState.pairColour = own;
                own->markUsed();
            }
        }
    }

    core[kDepthTarget] = depthRef;
    mState.depthView = depth;
    // The mask clears bits 0-2 and 4-15, keeping bit 3 and the upper half of the word. A count of
    // 1 with flags 3 puts 0x31 into the cleared bits.
    core[kTargetWord] = (core[kTargetWord] & ~0xFFF7u) | (count & 7) | ((flags & 0xFFF) << 4);
    if (depth) depth->markUsed();
    uint32_t encodings = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        nDraw::RenderTargetView* view = i < count ? colours[i] : nullptr;
        const uint32_t ref = refOf(view);
        if (view) view->markUsed();
        // Each target takes four bits, with target 0 lowest. A null view inside the count
        // contributes 13 to its place.
        if (i < count) encodings |= outputEncodingOf(view) << (4 * i);
        // The defaults are refreshed only when a target really changes. All targets write the same
        // slots, so with several changed targets the last one decides.
        if (ref != core[kColourTargets + i] && i < count) {
            core[kColourTargets + i] = ref;
            refreshTargetDefaults(view);
        }
        // Unused places are cleared in both the core and the view pointers, so getColourTarget
        // does not return a target left from a larger binding.
        if (i >= count) core[kColourTargets + i] = 0;
        mState.colourViews[i] = view;
    }
    setOutputEncodings(count ? encodings : kNoColourEncoding);
    core[kTargetWord] |= kTargetRecordCore;

    // The same size keeps the current screen block's other contents.
    const uint32_t size = sizeWordOf(first, depth);
    // Compared before the size word is overwritten below. writeScreenBlock reads the new size from
    // the core, so it has to come last.
    const bool sameSize = !multiple && size == core[kTargetSize];
    core[kTargetSize] = size;
    writeScreenBlock(sameSize);
}

void cDraw::setRenderTarget(nDraw::RenderTargetView* colour, nDraw::DepthStencilView* depth,
                            uint32_t flags) {
    // One colour target is bound even when it is none.
    nDraw::RenderTargetView* colours[1] = {colour};
    bindTargets(1, colours, depth, flags, false);
}

void cDraw::setRenderTargets(uint32_t count, nDraw::RenderTargetView* const* colours,
                             nDraw::DepthStencilView* depth, uint32_t flags) {
    // A count of 0 becomes 1, so colours[0] is read even then and must exist.
    count = std::clamp(count, 1u, 4u);
    bindTargets(count, colours, depth, flags, true);
}

// Returns true only when it has bound targets. The pass number is stored even when the scene is
// missing or the pass has no surfaces, so false does not mean that the pass is unchanged. Without
// force, asking for the current pass again does nothing.
bool cDraw::setScenePass(uint32_t pass, bool force) {
    pass &= 31;
    uint32_t& passWord = mState.core[kPassWord];
    if (!force && (passWord & 31) == pass) return false;
    passWord = (passWord & ~31u) | pass;
    nDraw::Scene* scene = getScene();
    if (!scene) return false;
    nDraw::RenderTargetView* views[4] = {};
    // The count stops at the first missing surface, so a gap hides any surface after it. With none
    // at all, views[0] is null.
    uint32_t count = 0;
    while (count < 4 && (views[count] = scene->getTargetSurface(pass, count)) != nullptr) ++count;
    nDraw::DepthStencilView* depth = scene->getDepthSurface(pass);
    // A pass with only a depth surface goes on and is bound through setRenderTarget with a null
    // colour.
    if (count == 0 && !depth) return false;
    uint32_t flags = 3;
    if ((scene->mFlags & nDraw::Scene::kFlagBackFace) && (pass == 11 || pass == 12)) flags += 64;
    // Adding 32 sets the bit that selects the half-size viewport. This case needs pass 8 or 9 and
    // the one below pass 18, so the bit is never added twice.
    if ((scene->mFlags & nDraw::Scene::kFlagTranslucent) && (scene->mFlags & nDraw::Scene::kFlagDeferred) &&
        (pass == 8 || pass == 9) && scene->mTransMode != 2)
        flags += 32;
    if (pass == 18 && scene->mReduction) flags += 32;
    if (count >= 2)
        setRenderTargets(count, views, depth, flags);
    else
        setRenderTarget(views[0], depth, flags);
    return true;
}

// --- clears and copies ------------------------------------------------------------------------------

bool cDraw::beginQuadCommand(uint32_t pass, uint32_t blendSlot, float depth, const float colour[4],
                             const void** quad) {
    *quad = nullptr;
    // The core block the command plays with must be the current core.
    uint32_t* core = mState.core;
    const auto* recorded = static_cast<const uint32_t*>(fromRef(core[kCurrentBlocks + 3]));
    uint32_t current[kCoreBlockWords];
    std::memcpy(current, core, sizeof current);
    // The bit is dropped from the copy only, so a raised flag by itself does not count as a
    // difference from the recorded block.
    current[kTargetWord] &= ~kTargetRecordCore;
    // Raised when no block is recorded yet or any word differs; otherwise the flag stays as it
    // was.
    if (!recorded || std::memcmp(recorded, current, sizeof current) != 0) core[kTargetWord] |= kTargetRecordCore;

    setTechnique(kQuadTechnique, pass);
    if (core[kFallbackTechniqueId] != 0) {
        core[kFallbackTechniqueId] = 0;
        markBinding(true);
    }
    setVertexLayoutId(0, kQuadLayout);
    setPrimitiveType(4);
    setOutputEncodings(0);
    setBlendStateFromSlot(blendSlot);
    setBlendFactor(0x00FFFFFF);
    setRasterizerStateFromSlot(kQuadRasterizerSlot);
    // Every return lies after this call, so callers must call endDraw whether the result is true
    // or false.
    beginDraw();
    // The index of the entry that allocVertices is expected to add. If the count does not grow by
    // exactly one, there is no quad to hand over and the caller records nothing.
    const uint32_t before = mTagNum;
    auto* v = static_cast<float*>(allocVertices(4, kQuadStride));
    if (!v || mTagNum != before + 1) return false;
    static constexpr float kCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (uint32_t i = 0; i < 4; ++i) {
        float* vertex = v + i * 7;
        vertex[0] = kCorners[i][0];
        vertex[1] = kCorners[i][1];
        vertex[2] = depth;
        // The copy passes no colour and gets zeros.
        for (uint32_t c = 0; c < 4; ++c) vertex[3 + c] = colour ? colour[c] : 0.0f;
    }
    // The quad plays inside its command, not as an entry of its own.
    *quad = fromRef(mpEntries[before].command);
    // Frees the place for the caller's own command, so a clear or copy adds one entry in total and
    // not two.
    --mTagNum;
    return true;
}

// Colour must not be null, since it is copied into the command. The low four bits of flags are the
// colour mask, while 0x10 and 0x20 choose the depth-stencil state, 0x10 being tested first. All
// state set for the quad is undone by popState.
void cDraw::clear(uint32_t flags, const float colour[4], float depth, uint32_t stencil) {
    if (!isPassInRange()) return;
    if (!pushState(false)) {
        popState(false);  // balances the refused push
        return;
    }
    // Buffer streams of the caller (setStreamBuffers leaves no frame-memory stride) stay bound
    // across the quad's own frame-memory stream.
    const uint32_t* callerStreams = mCurrentStride == 0 ? mpStreamBlock : nullptr;
    // Indexed by the number of colour targets: none and one share pass 1, while two, three and
    // four use 14, 15 and 16.
    static constexpr uint32_t kPasses[5] = {1, 1, 14, 15, 16};
    if (flags & 0x10) {
        setDepthStencilStateFromSlot(kDepthStencilDepthSlot);
    } else if (flags & 0x20) {
        setDepthStencilStateFromSlot(kDepthStencilStencilSlot);
        setStencilRef(stencil);
    } else {
        setDepthStencilStateFromSlot(kDepthStencilPlainSlot);
    }
    const void* quad = nullptr;
    // The count field has three bits and could hold up to 7; the limit keeps the index inside
    // kPasses.
    const uint32_t count = std::min(mState.core[kTargetWord] & 7, 4u);
    if (beginQuadCommand(kPasses[count], kClearBlendSlots[flags & 15], depth, colour, &quad)) {
        auto* command = static_cast<ClearCommand*>(allocCommand(48));
        if (command) {
            command->header = nextHeader(kCmdClear);
            command->flags = flags;
            command->depth = depth;
            command->stencil = stencil;
            std::memcpy(command->colour, colour, sizeof(command->colour));
            command->quad = toRef(quad);
            appendEntry(command);
        }
    }
    // Also reached when no command was recorded, because beginQuadCommand has already called
    // beginDraw by then.
    endDraw();
    popState(false);
    if (callerStreams) {
        mpStreamBlock = callerStreams;
        mCurrentStride = 0;
    }
}

void cDraw::clearBorders(uint32_t flags, const float colour[4], float depth, uint32_t stencil) {
    if (!isPassInRange()) return;
    // Read before the loop starts to replace it with the border rectangles.
    const JxRect v = getViewport();
    const int32_t width = int32_t(mState.core[kTargetSize] & 0xFFFF);
    const int32_t height = int32_t(mState.core[kTargetSize] >> 16);
    if (!pushState(false)) {
        popState(false);
        return;
    }
    // Top and bottom span the whole width, left and right the whole height, so corners can be
    // cleared twice. A viewport of 10, 20, 300, 240 on a 320 x 240 target needs three clears, as
    // its bottom edge touches the target's.
    const JxRect borders[4] = {{0, 0, width, v.top}, {0, v.bottom, width, height},
                               {0, 0, v.left, height}, {v.right, 0, width, height}};
    const bool needed[4] = {v.top > 0, v.bottom < height, v.left > 0, v.right < width};
    for (uint32_t i = 0; i < 4; ++i) {
        if (!needed[i]) continue;
        // clear pushes and pops its own state inside this loop, so the viewport set here lasts
        // until the next border or the final popState.
        setViewport(borders[i].left, borders[i].top, borders[i].right, borders[i].bottom);
        clear(flags, colour, depth, stencil);
    }
    popState(false);
}

// Takes the texture as a frame-memory reference, where 0 means none. The rectangle is left, top,
// right, bottom in the source, and x and y are the destination. Only the Texture overload checks
// for a copy onto itself or marks the texture used.
void cDraw::copyTargetRect(const int32_t rect[4], int32_t x, int32_t y, uint32_t texture,
                           uint32_t selector, uint32_t surface) {
    if (!isPassInRange() || texture == 0) return;
    // An empty or inverted rectangle copies nothing.
    if (rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    if (!pushState(false)) {
        popState(false);
        return;
    }
    setDepthStencilStateFromSlot(kDepthStencilPlainSlot);
    const void* quad = nullptr;
    if (beginQuadCommand(1, kCopyBlendSlot, 0.0f, nullptr, &quad)) {
        auto* command = static_cast<CopyCommand*>(allocCommand(48));
        if (command) {
            command->header = nextHeader(kCmdCopy);
            command->texture = texture;
            command->surface = surface;
            command->selector = selector;
            std::memcpy(command->rect, rect, sizeof(command->rect));
            command->x = x;
            command->y = y;
            command->quad = toRef(quad);
            appendEntry(command);
        }
    }
    endDraw();
    popState(false);
}

void cDraw::copyTargetRect(const int32_t rect[4], int32_t x, int32_t y, nDraw::Texture* texture,
                           uint32_t selector, uint32_t surface) {
    // The tests of the other overload are repeated here so that a copy which records nothing does
    // not mark its texture as used.
    if (!texture || !isPassInRange()) return;
    if (rect[2] <= rect[0] || rect[3] <= rect[1]) return;
    // A copy onto the memory it reads from records nothing.
    if (selector <= 3) {
        // Selectors 0-3 name a colour target by index. Any selector with bit 2 set is checked
        // against the depth target instead.
        const nDraw::RenderTargetView* source = getColourTarget(selector);
        if (source && sameMemory(source->getTexture(), texture)) return;
    }
    if (selector & 4) {
        const nDraw::DepthStencilView* source = getDepthTarget();
        if (source && sameMemory(source->getTexture(), texture)) return;
    }
    texture->markUsed();
    // Without frame memory the reference is 0, and the other overload then drops the copy.
    copyTargetRect(rect, x, y, mpMemory ? mpMemory->getObjectRef(texture) : 0u, selector, surface);
}

void cDraw::copyTargetToTexture(nDraw::Texture* texture, uint32_t selector, uint32_t surface) {
    if (!texture) return;
    // The rectangle has the size of the destination texture, not of the source target.
    const int32_t rect[4] = {0, 0, int32_t(texture->getWidth()), int32_t(texture->getHeight())};
    copyTargetRect(rect, 0, 0, texture, selector, surface);
}
