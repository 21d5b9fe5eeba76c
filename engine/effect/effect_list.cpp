/*
 * Loads a binary effect list, checks the offsets and paths it will follow, and turns the paths
 * into held resource references. The body stays in memory as read from the file, and blocks are
 * named by byte offsets into it, with 0 meaning absent. Loading validates the body first, then
 * allocates, swaps the new contents in and resolves each entry into the texture set of the same
 * index; a unit generator, when the flags declare one, owns one more set at the end. Validation
 * and resolution share one description of parameter blocks, so both look at the same paths. A
 * resource that cannot be had does not fail the load but leaves a bit in its set's status.
 */
#include "engine/effect/effect_list.h"

#include <cstring>
#include <new>

#include "engine/core/allocator.h"
#include "engine/core/jx_stream.h"
#include "engine/core/property_list.h"
#include "engine/effect/effect_resource_io.h"
#include "engine/framework/resource_system.h"
#include "engine/framework/vibration.h"
#include "engine/render/render_target_texture.h"
#include "engine/render/texture_resource.h"
#include "engine/sound/sound_request.h"

JX_DEFINE_CLASS(rEffectList, cResource, 0);

using effect_io::fits;
using effect_io::hasPath;
using effect_io::readF32;
using effect_io::readU16;
using effect_io::readU32;

namespace {

// The twelve bits that travel in the file. Bits 0-3 hold the unit generator type and bits 4-7 its
// move type, so 0x135 means type 5 with move type 3. Higher bits of mFlags are runtime state that
// load and init preserve and save masks off.
constexpr uint32_t kFlagsMask = 0xfff;
constexpr uint32_t kSetHeader = 16;  // the set count, padded to keep the sets 16-byte aligned

// What a parameter block of one kind names, as offsets from the block.
struct ParamPlan {
    enum Role : uint8_t {
        kTexture,        // loadTexture rules (an empty texture 0 path is marked missing)
        kTextureIfSet,   // only a non-empty path
        kAnimRequired,   // an empty path sets the empty-animation bit
        kAnimIfSet,
        kModel,          // required
        kGrassWind,      // required
    };
    struct Path {
        uint32_t offset;
        Role role;
        uint8_t index;  // texture number
    };
    // Four slots suit the largest plan, one animation plus three textures; add does not test the
    // bound, so a kind with more paths needs a larger array.
    Path paths[4] = {};
    uint32_t count = 0;
    bool texture2Params = false;
    bool option400Trait = false;
    uint32_t addTraits = 0;
    uint32_t clearTraits = 0;

    void add(uint32_t offset, Role role, uint8_t index = 0) { paths[count++] = {offset, role, index}; }
    // Path fields are 64 bytes apart: 0x70, 0xb0 and 0xf0, with the animation following at 0x130
    // and ending at 0x170, the size of a textured block.
    void addTextures(Role role) {
        add(0x70, role, 0);
        add(0xb0, role, 1);
        add(0xf0, role, 2);
    }
};

// The kinds whose blocks carry the animation at 0x130, three textures and their parameters.
bool isTexturedKind(uint32_t kind) {
    switch (kind) {
        case 0: case 1: case 2: case 3: case 12: case 13: case 15: case 16: case 17: case 18:
        case 19: case 20: case 21: case 23: case 26:
            return true;
        default:
            return false;
    }
}

// A subset of the textured kinds for which an empty animation path is reported in the status; the
// others in isTexturedKind may leave it empty without a mark.
bool isAnimRequiredKind(uint32_t kind) {
    return kind == 0 || kind == 3 || kind == 13 || kind == 19 || kind == 20 || kind == 21;
}

// The plan of a block of `kind`; the block holds rEffectList::getParamBlockSize(kind) bytes.
// Kind 5's animation path lies at an offset the block gives (any place in the body).
ParamPlan planParam(const uint8_t* block, uint32_t kind) {
    ParamPlan plan;
    // Kind 6 picks its layout at run time from the low four bits of the word at 0x170. A word of
    // 0x23 gives mode 3 and the textured layout, while 0x22 gives mode 2, which reaches the
    // default case below and yields an empty plan.
    const uint32_t primMode = kind == 6 ? readU32(block, 0x170) & 0xf : 0;
    const bool textured = isTexturedKind(kind) || primMode == 1 || primMode == 3 || primMode == 5;
    if (textured) {
        if (kind == 18) plan.addTraits |= rEffectList::kTraitAdhesion;
        plan.add(0x130, isAnimRequiredKind(kind) ? ParamPlan::kAnimRequired : ParamPlan::kAnimIfSet);
        // Kind 16 may leave texture 0 empty without the missing bit being set.
        plan.addTextures(kind == 16 ? ParamPlan::kTextureIfSet : ParamPlan::kTexture);
        plan.texture2Params = true;
        plan.option400Trait = true;
        return plan;
    }
    switch (kind) {
        case 5: {
            plan.add(0x50, ParamPlan::kModel);
            // This offset counts from the block and may point past its 0x13c bytes, so the block
            // size test does not cover it; BodyCheck::paramBlock tests the path separately.
            const uint16_t anim = readU16(block, 0x138);
            if (anim != 0) plan.add(anim, ParamPlan::kAnimIfSet);
            break;
        }
        case 7:
            plan.add(0xa0, ParamPlan::kAnimRequired);
            plan.add(0xe0, ParamPlan::kTexture, 0);
            break;
        case 8:
            plan.add(0x60, ParamPlan::kAnimRequired);
            plan.add(0xa0, ParamPlan::kTexture, 0);
            break;
        case 9:
            // The texture path counts only while the byte at 0x40 is zero; otherwise the block
            // names no resource.
            if (block[0x40] == 0) plan.add(0xa0, ParamPlan::kTextureIfSet, 0);
            break;
        case 10:
            plan.addTraits |= rEffectList::kTraitLight;
            break;
        case 11:
            // Takes back the child trait that resolveMove may have given the same set, which works
            // because resolve handles the move block before the parameter block.
            plan.clearTraits |= rEffectList::kTraitChild;
            break;
        case 24:
            plan.add(0x40, ParamPlan::kGrassWind);
            plan.addTraits |= rEffectList::kTraitForce;
            break;
        case 25:
            plan.add(0x60, ParamPlan::kAnimIfSet);
            plan.add(0xa0, ParamPlan::kTexture, 0);
            break;
        default:
            break;
    }
    return plan;
}

// The checks of a load: every block the list or its users read lies within the body, every
// path the list resolves ends within 64 bytes and within the body, and every entry's joint
// number indexes the joint table.
class BodyCheck {
public:
    BodyCheck(const uint8_t* body, uint32_t size) : mBody(body), mSize(size) {}

    // Offset 0 is refused because it stands for an absent block; callers for which absence is
    // allowed test for 0 before calling.
    bool block(uint32_t offset, uint32_t bytes) const { return offset != 0 && fits(mSize, offset, bytes); }
    // Takes 64 bits so that a base plus a relative offset cannot wrap around to a small value that
    // would pass.
    bool path(uint64_t offset) const { return hasPath(mBody, mSize, offset); }
    // A path named by a u16 offset (from `base`) at `field`; 0 names nothing.
    bool namedPath(uint32_t base, uint32_t field) const {
        const uint16_t rel = readU16(mBody, base + field);
        return rel == 0 || path(uint64_t{base} + rel);
    }

    bool mainBlock(uint32_t offset) const {
        // The block test must come first, since namedPath reads its u16 fields out of that block.
        return block(offset, rEffectList::kMainBlockSize) && namedPath(offset, 0xb8) && namedPath(offset, 0xba) &&
               namedPath(offset, 0xbc);
    }

    bool moveBlock(uint32_t offset, uint32_t moveType) const {
        if (!block(offset, rEffectList::getMoveBlockSize(moveType))) return false;
        // Unknown move types pass with the size test alone, because resolveMove returns at once
        // for them and follows nothing inside.
        if (moveType >= rEffectList::kMoveTypeCount) return true;
        // Move type 3 holds its strip path inline at 0x80 rather than through a u16 offset.
        if (moveType == 3 && !path(uint64_t{offset} + 0x80)) return false;
        // The u16 at 6 is relative to the move block. With a block at 0x200 and a value of 0x90,
        // the child record lies at 0x290, and its two list paths are named relative to 0x290, not
        // to the move block.
        const uint16_t child = readU16(mBody, offset + 6);
        if (child == 0) return true;
        const uint32_t record = offset + child;
        return block(record, rEffectList::kChildRecordSize) && namedPath(record, 0x1c) && namedPath(record, 0x1e);
    }

    bool paramBlock(uint32_t offset, uint32_t kind) const {
        // planParam reads the block's own fields, such as 0x170 for kind 6, so the full size must
        // be known to fit before the plan is made.
        if (!block(offset, rEffectList::getParamBlockSize(kind))) return false;
        const ParamPlan plan = planParam(mBody + offset, kind);
        for (uint32_t i = 0; i < plan.count; ++i) {
            if (!path(uint64_t{offset} + plan.paths[i].offset)) return false;
        }
        return true;
    }

    bool extraRecord(uint32_t offset) const {
        if (!block(offset, rEffectList::kExtraRecordSize)) return false;
        const uint16_t shape = readU16(mBody, offset + 8);
        if (shape != 0 && !block(offset + shape, rEffectList::kBoundaryShapeSize)) return false;
        const uint16_t child = readU16(mBody, offset + 0x0a);
        // The child record begins with its path, so one offset has to satisfy both the record size
        // and the path rule. resolveChildList later reads the path from this same place.
        return child == 0 || (block(offset + child, rEffectList::kChildEffectRecordSize) && path(offset + child));
    }

    bool entry(const rEffectList::GeneratorEntry& e, uint16_t jointNum) const {
        using E = rEffectList::GeneratorEntry;
        // With an empty joint table each entry fails here, so a list that has entries needs at
        // least one joint.
        if (e.getJointNo() >= jointNum) return false;
        if (E::names(e.main) && !mainBlock(E::offsetOf(e.main))) return false;
        if (E::names(e.param) && !paramBlock(E::offsetOf(e.param), e.getKind())) return false;
        if (E::names(e.extra) && E::offsetOf(e.extra) >= mSize) return false;
        return !E::names(e.move) || moveBlock(E::offsetOf(e.move), e.getMoveType());
    }

    bool all(uint16_t listNum, uint16_t jointNum, uint32_t unitMoveType, const uint32_t words[4]) const {
        // The body starts with the entry table, directly followed by one u32 per joint. Both must
        // fit before either loop reads them, and the sum is taken in 64 bits to avoid wrapping.
        const uint64_t tables = uint64_t{listNum} * rEffectList::kEntrySize + uint64_t{jointNum} * 4;
        if (tables > mSize) return false;
        for (uint32_t i = 0; i < listNum; ++i) {
            rEffectList::GeneratorEntry e;
            // Copied out because the body is still inside the file image here, whose alignment
            // this class does not know.
            std::memcpy(&e, mBody + i * rEffectList::kEntrySize, sizeof(e));
            if (!entry(e, jointNum)) return false;
        }
        const uint32_t jointTable = listNum * rEffectList::kEntrySize;
        for (uint32_t j = 0; j < jointNum; ++j) {
            // Joint table words are body offsets and, unlike the header words below, may not be 0.
            if (!block(readU32(mBody, jointTable + j * 4), rEffectList::kJointRecordSize)) return false;
        }
        // The four header words are the unit generator's main, move and joint blocks and the extra
        // record, each optional. The unit's move type comes from the flags, not from an entry.
        if (words[0] && !mainBlock(words[0])) return false;
        if (words[1] && !moveBlock(words[1], unitMoveType)) return false;
        if (words[2] && !block(words[2], rEffectList::kJointRecordSize)) return false;
        return words[3] == 0 || extraRecord(words[3]);
    }

private:
    const uint8_t* mBody;
    uint32_t mSize;
};

// The resource of `type` at `path` through the resource manager, with one reference; null when
// there is no manager, no such class or the resource cannot be had.
cResource* requestResource(JxDTI* type, const char* path, uint32_t flags) {
    sResource* manager = sResource::getInstance();
    if (!manager || !type) return nullptr;
    return manager->getResource(type, path, flags);
}

// Looks the class up by name, so this code needs no header for types such as rModel; an unknown
// name ends as a null result like any failed request.
cResource* requestResource(const char* typeName, const char* path) {
    return requestResource(findDTIByName(typeName, getRootDTI()), path, sResource::kLoadNow);
}

// Drops a held reference (cResource::release, also for a held effect list).
template <class T>
void releaseRef(T*& r) {
    // Nulling the pointer makes a second release of the same slot do nothing, which lets clear and
    // releaseData run repeatedly.
    if (r) r->release();
    r = nullptr;
}

// A path the load checked: NUL-terminated within the body.
const char* pathAt(const uint8_t* body, uint32_t offset) {
    return reinterpret_cast<const char*>(body + offset);
}

// Sets and body both come from this allocator and must go back to it.
JxAllocator* listAllocator() {
    return getDTIAllocator(&rEffectList::DTI);
}

rEffectList& self(void* owner) {
    return *static_cast<rEffectList*>(owner);
}

}  // namespace

// --- TextureSet -------------------------------------------------------------------------------

float rEffectList::TextureSet::getWidth() const {
    // Takes the first texture present, not necessarily texture 0: if slot 0 is empty and slot 1 is
    // 128 wide, the result is 128. With no texture at all it is 0, so a caller must not divide by
    // it unchecked.
    for (rTexture* t : textures) {
        if (t) return static_cast<float>(t->getWidth());
    }
    return 0.0f;
}

float rEffectList::TextureSet::getHeight() const {
    for (rTexture* t : textures) {
        if (t) return static_cast<float>(t->getHeight());
    }
    return 0.0f;
}

// Leaves texture2Param alone, so the defaults from allocateSets survive for sets whose parameter
// block does not supply values.
void rEffectList::TextureSet::clear() {
    status = 0;
    traits = 0;
    for (rTexture*& t : textures) releaseRef(t);
    releaseRef(anim);
    releaseRef(model);
    releaseRef(mainStrip);
    releaseRef(moveStrip);
    for (rEffectList*& c : childList) releaseRef(c);
    releaseRef(vibration);
    releaseRef(soundRequest);
    releaseRef(grassWind);
    releaseRef(vertices);
}

// Replaces texture i, dropping the one held before. Status bits are added but not removed here, so
// a clean status needs clear first.
void rEffectList::TextureSet::loadTexture(uint32_t i, const char* path) {
    if (i >= 3) return;
    releaseRef(textures[i]);
    if (!path || path[0] == '\0') {
        // An empty path is marked for texture 0 alone; textures 1 and 2 may be empty silently.
        if (i == 0) status |= kStatusTexture0Missing;
        return;
    }
    struct Lookup {
        JxDTI* type;
        uint32_t flags;
        bool renderTarget;
    };
    // Tried in order: both classes are looked up before either is loaded, so a render target that
    // already exists under this path wins over loading a plain texture.
    const Lookup lookups[4] = {{&rTexture::DTI, sResource::kLookUpOnly, false},
                               {&rRenderTargetTexture::DTI, sResource::kLookUpOnly, true},
                               {&rTexture::DTI, sResource::kLoadNow, false},
                               {&rRenderTargetTexture::DTI, sResource::kLoadNow, true}};
    for (const Lookup& l : lookups) {
        cResource* r = requestResource(l.type, path, l.flags);
        if (!r) continue;
        // Guards the static_cast below. A resource of another class still carries the reference
        // from the request, so it is released before moving on.
        if (!r->getDTI()->isKindOf(&rTexture::DTI)) {
            r->release();
            continue;
        }
        textures[i] = static_cast<rTexture*>(r);
        if (l.renderTarget) status |= kStatusRenderTarget0 << i;
        return;
    }
    // The three per-texture bits must be consecutive in the status: i = 2 sets the bit two places
    // above kStatusTexture0. The render target bits follow the same rule.
    status |= kStatusTexture0 << i;
    if (i == 0) status |= kStatusTexture0Missing;
}

// --- construction -----------------------------------------------------------------------------

rEffectList::rEffectList()
    : mBaseFps(0),
      mpBody(nullptr),
      mBodySize(0),
      mpSets(nullptr),
      mListNum(0),
      mJointNum(0),
      mSetCount(0),
      mEntryTableSize(0),
      mFlags(0),
      mpChildList(nullptr),
      mUnitGeneratorMain(0),
      mUnitGeneratorMove(0),
      mUnitGeneratorJoint(0),
      mExtraRecord(0) {
    init();
}

rEffectList::~rEffectList() {
    releaseData();
    mListNum = 0;
}

// Overwrites the pointers without freeing, so anything held must be released first, as unload
// does. Bits of mFlags above the mask are kept, which is why the constructor zeroes them
// beforehand.
void rEffectList::init() {
    mBaseFps = 0;
    mpBody = nullptr;
    mBodySize = 0;
    mpSets = nullptr;
    mListNum = 0;
    mJointNum = 0;
    mSetCount = 0;
    mEntryTableSize = 0;
    mFlags = (mFlags & ~kFlagsMask) | 0x100;
    mpChildList = nullptr;
    mUnitGeneratorMain = 0;
    mUnitGeneratorMove = 0;
    mUnitGeneratorJoint = 0;
    mExtraRecord = 0;
    mAttr = kFreshAttr;
}

bool rEffectList::hasParticleParam(uint32_t kind) {
    return kind < kKindCount && kind != 7 && kind != 10 && kind != 11 && kind != 24;
}

// Each size must reach the end of the last field planParam uses. Kind 7's texture path at 0xe0
// plus 64 bytes gives 0x120, and kind 6 needs 0x174 to include its mode word at 0x170.
uint32_t rEffectList::getParamBlockSize(uint32_t kind) {
    if (isTexturedKind(kind)) return 0x170;
    switch (kind) {
        case 5: return 0x13c;
        case 6: return 0x174;
        case 7: return 0x120;
        case 8: case 9: case 25: return 0xe0;
        case 24: return 0x80;
        default: return 0x08;
    }
}

// Unchecked: the caller needs a loaded body and i below mListNum. The index steps by
// sizeof(GeneratorEntry), which must equal the kEntrySize used for the checks.
const rEffectList::GeneratorEntry& rEffectList::getEntry(uint32_t i) const {
    return reinterpret_cast<const GeneratorEntry*>(mpBody)[i];
}

// Index mListNum is valid when a unit generator exists and gives its set; anything beyond
// mSetCount gives null.
rEffectList::TextureSet* rEffectList::getSet(uint32_t i) const {
    return mpSets && i < mSetCount ? &mpSets[i] : nullptr;
}

// Yields a body offset, with 0 for a joint out of range. The joint table starts where the entries
// end, so joint 3 is read at mEntryTableSize + 12.
uint32_t rEffectList::getJointRecord(uint32_t j) const {
    return j < mJointNum ? readU32(mpBody, mEntryTableSize + j * 4) : 0;
}

// Offset 0 gives null although the body has a byte there: the entry table begins at 0, so no named
// block can.
const uint8_t* rEffectList::at(uint32_t offset) const {
    return mpBody && offset != 0 && offset < mBodySize ? mpBody + offset : nullptr;
}

// --- memory -----------------------------------------------------------------------------------

namespace {

// A block of `count` cleared sets after a 16-byte header holding the count; null on failure.
rEffectList::TextureSet* allocateSets(uint32_t count) {
    const size_t bytes = kSetHeader + sizeof(rEffectList::TextureSet) * count;
    auto* block = static_cast<uint8_t*>(listAllocator()->allocate(bytes, 16));
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    std::memcpy(block, &count, sizeof(count));
    // The returned pointer lies past the header, so it must be freed through freeSets, which steps
    // back the same 16 bytes.
    auto* sets = reinterpret_cast<rEffectList::TextureSet*>(block + kSetHeader);
    for (uint32_t i = 0; i < count; ++i) {
        new (&sets[i]) rEffectList::TextureSet{};
        // Default used until resolveParam reads a value from a textured block.
        sets[i].texture2Param[2] = 5.0f;
    }
    return sets;
}

void freeSets(rEffectList::TextureSet* sets) {
    if (sets) listAllocator()->free(reinterpret_cast<uint8_t*>(sets) - kSetHeader);
}

uint8_t* allocateBody(uint32_t size) {
    return effect_file::allocZeroed(listAllocator(), size);
}

}  // namespace

// Sizes the sets from mListNum and the unit generator type, which must be set beforehand;
// releaseData leaves both alone. Four entries and a nonzero type make five sets. The old contents
// are gone even if an allocation then fails.
bool rEffectList::allocate(uint32_t size) {
    if (size == 0) return false;
    releaseData();
    mSetCount = static_cast<uint16_t>(mListNum + (getUnitGeneratorType() ? 1 : 0));
    if (mSetCount) {
        mpSets = allocateSets(mSetCount);
        if (!mpSets) {
            mSetCount = 0;
            return false;
        }
    }
    mpBody = allocateBody(size);
    if (!mpBody) return false;
    mBodySize = size;
    return true;
}

void rEffectList::releaseChildList() {
    releaseRef(mpChildList);
}

void rEffectList::releaseData() {
    // The sets own references, so they are cleared before their memory goes. The counts and header
    // fields stay as they are; unload resets them through init.
    for (uint32_t i = 0; mpSets && i < mSetCount; ++i) mpSets[i].clear();
    freeSets(mpSets);
    mpSets = nullptr;
    mSetCount = 0;
    if (mpBody) listAllocator()->free(mpBody);
    mpBody = nullptr;
    mBodySize = 0;
    releaseChildList();
}

void rEffectList::unload() {
    releaseData();
    mListNum = 0;
    init();
}

// --- load and save ----------------------------------------------------------------------------

bool rEffectList::load(JxStream* stream) {
    const effect_file::WholeFile file(stream);
    if (!file.data()) return false;
    const uint8_t* h = file.data();
    const uint32_t n = file.size();
    // The size test comes first so that the reads have a full header, and it also keeps n -
    // kHeaderSize below from wrapping.
    if (n < kHeaderSize || readU32(h, 0) != kMagic || readU32(h, 4) != kVersion) return false;
    const uint32_t bodySize = readU32(h, 8);
    if (bodySize == 0 || bodySize > n - kHeaderSize) return false;
    const uint16_t listNum = readU16(h, 16);
    const uint16_t jointNum = readU16(h, 18);
    const uint32_t flags = readU32(h, 20) & kFlagsMask;
    const uint32_t words[4] = {readU32(h, 32), readU32(h, 36), readU32(h, 40), readU32(h, 44)};
    const uint8_t* body = h + kHeaderSize;
    // Runs on the file image, before anything is allocated or replaced. The resolve functions read
    // offsets and paths without further tests and depend on this call.
    if (!BodyCheck(body, bodySize).all(listNum, jointNum, (flags >> 4) & 0xf, words)) return false;

    // Everything the list will hold is had before the old contents go: a failed load changes
    // nothing.
    const uint32_t setCount = listNum + ((flags & 0xf) ? 1u : 0u);
    TextureSet* sets = setCount ? allocateSets(setCount) : nullptr;
    // A null sets pointer is a failure only when sets were wanted; a list with no entries and no
    // unit generator has none.
    uint8_t* newBody = (setCount == 0 || sets) ? allocateBody(bodySize) : nullptr;
    if (!newBody) {
        freeSets(sets);
        return false;
    }
    std::memcpy(newBody, body, bodySize);
    releaseData();
    mBaseFps = readF32(h, 12);
    mListNum = listNum;
    mJointNum = jointNum;
    mFlags = (mFlags & ~kFlagsMask) | flags;
    mEntryTableSize = static_cast<uint16_t>(listNum * kEntrySize);
    mUnitGeneratorMain = words[0];
    mUnitGeneratorMove = words[1];
    mUnitGeneratorJoint = words[2];
    mExtraRecord = words[3];
    mpSets = sets;
    mSetCount = static_cast<uint16_t>(setCount);
    mpBody = newBody;
    mBodySize = bodySize;
    // Comes last because it reads the body, the counts and the unit offsets stored above. Its
    // failures show in the status bits, and the load still succeeds.
    resolve();
    return true;
}

// The body is written back as it stands, since resolving puts its results in the sets and leaves
// the body unchanged.
bool rEffectList::save(JxStream* stream) {
    if (!mpBody) return false;
    const effect_file::Image image(kHeaderSize + mBodySize);
    uint8_t* header = image.data();
    if (!header) return false;
    effect_io::writeU32(header, 0, kMagic);
    effect_io::writeU32(header, 4, kVersion);
    effect_io::writeU32(header, 8, mBodySize);
    effect_io::writeF32(header, 12, mBaseFps);
    effect_io::writeU16(header, 16, mListNum);
    effect_io::writeU16(header, 18, mJointNum);
    effect_io::writeU32(header, 20, mFlags & kFlagsMask);
    effect_io::writeU32(header, 32, mUnitGeneratorMain);
    effect_io::writeU32(header, 36, mUnitGeneratorMove);
    effect_io::writeU32(header, 40, mUnitGeneratorJoint);
    effect_io::writeU32(header, 44, mExtraRecord);
    std::memcpy(header + kHeaderSize, mpBody, mBodySize);
    return image.writeTo(stream);
}

// --- resolving --------------------------------------------------------------------------------

void rEffectList::resolve() {
    if (!mpSets || !mpBody) return;
    for (uint32_t i = 0; i < mListNum && i < mSetCount; ++i) {
        TextureSet& set = mpSets[i];
        // Drops references from an earlier resolve, since the steps below assign their slots
        // without releasing them.
        set.clear();
        const GeneratorEntry& e = getEntry(i);
        if (GeneratorEntry::names(e.main)) resolveMain(set, GeneratorEntry::offsetOf(e.main));
        if (GeneratorEntry::names(e.move)) resolveMove(set, GeneratorEntry::offsetOf(e.move), e.getMoveType());
        if (GeneratorEntry::names(e.param)) resolveParam(set, GeneratorEntry::offsetOf(e.param), e.getKind());
    }
    // The unit generator's set follows the entries' sets. With four entries it is index 4, and it
    // has main and move blocks but no parameter block.
    if (mSetCount > mListNum) {
        TextureSet& set = mpSets[mListNum];
        set.clear();
        if (mUnitGeneratorMain) resolveMain(set, mUnitGeneratorMain);
        if (mUnitGeneratorMove) resolveMove(set, mUnitGeneratorMove, getUnitMoveType());
    }
    resolveChildList();
}

void rEffectList::resolveChildList() {
    releaseChildList();
    if (!mExtraRecord) return;
    const uint16_t child = readU16(mpBody, mExtraRecord + 0x0a);
    if (child == 0) return;
    const char* path = pathAt(mpBody, mExtraRecord + child);
    if (path[0] == '\0') return;
    cResource* r = requestResource(&rEffectList::DTI, path, sResource::kLoadNow);
    // Releasing also nulls r, so a resource of the wrong class leaves mpChildList null.
    if (r && !r->getDTI()->isKindOf(&rEffectList::DTI)) releaseRef(r);
    mpChildList = static_cast<rEffectList*>(r);
}

namespace {

// Requests the resource of `typeName` named by a u16 offset (from `base`) at `field` into
// `slot`; a null result sets `failBit`. An offset of 0 or an empty path names nothing.
void resolveNamed(const uint8_t* body, uint32_t base, uint32_t field, const char* typeName, cResource*& slot,
                  uint32_t& status, uint32_t failBit) {
    const uint16_t rel = readU16(body, base + field);
    // The slot is left untouched when nothing is named, so callers pass one that is already null.
    if (rel == 0) return;
    const char* path = pathAt(body, base + rel);
    if (path[0] == '\0') return;
    slot = requestResource(typeName, path);
    if (!slot) status |= failBit;
}

}  // namespace

void rEffectList::resolveMain(TextureSet& set, uint32_t offset) {
    resolveNamed(mpBody, offset, 0xb8, "rEffectStrip", set.mainStrip, set.status, kStatusMainStrip);
    resolveNamed(mpBody, offset, 0xba, rVibration::DTI.getName(), set.vibration, set.status, kStatusVibration);
    resolveNamed(mpBody, offset, 0xbc, rSoundRequest::DTI.getName(), set.soundRequest, set.status,
                 kStatusSoundRequest);
}

void rEffectList::resolveMove(TextureSet& set, uint32_t offset, uint32_t moveType) {
    if (moveType >= kMoveTypeCount) return;
    if (moveType == 3) {
        const char* path = pathAt(mpBody, offset + 0x80);
        // An empty strip path and a failed request get different bits, so the status tells missing
        // data from a missing resource.
        if (path[0] == '\0') {
            set.status |= kStatusMoveStripEmpty;
        } else if (!(set.moveStrip = requestResource("rEffectStrip", path))) {
            set.status |= kStatusMoveStrip;
        }
    }
    const uint16_t child = readU16(mpBody, offset + 6);
    if (child == 0) return;
    const uint32_t record = offset + child;
    for (uint32_t k = 0; k < 2; ++k) {
        // A local of the base type is needed because resolveNamed writes through a cResource
        // pointer reference, while the set stores effect list pointers.
        cResource* list = nullptr;
        resolveNamed(mpBody, record, 0x1c + 2 * k, rEffectList::DTI.getName(), list, set.status,
                     k == 0 ? kStatusChildList1 : kStatusChildList2);
        set.childList[k] = static_cast<rEffectList*>(list);
    }
    // Depends on the child record being present, not on its lists: the trait is set even when both
    // paths are empty or fail.
    set.traits |= kTraitChild;
}

void rEffectList::resolveParam(TextureSet& set, uint32_t offset, uint32_t kind) {
    const uint8_t* block = mpBody + offset;
    const ParamPlan plan = planParam(block, kind);
    set.traits |= plan.addTraits;
    // Acts on traits that resolveMove has already set, so this must run after it.
    set.traits &= ~plan.clearTraits;
    for (uint32_t i = 0; i < plan.count; ++i) {
        const ParamPlan::Path& p = plan.paths[i];
        const char* path = pathAt(block, p.offset);
        const bool empty = path[0] == '\0';
        switch (p.role) {
            case ParamPlan::kTexture:
                set.loadTexture(p.index, path);
                break;
            case ParamPlan::kTextureIfSet:
                if (!empty) set.loadTexture(p.index, path);
                break;
            case ParamPlan::kAnimRequired:
            case ParamPlan::kAnimIfSet:
                if (empty) {
                    if (p.role == ParamPlan::kAnimRequired) set.status |= kStatusAnimEmpty;
                } else if (!(set.anim = requestResource("rEffectAnim", path))) {
                    set.status |= kStatusAnim;
                }
                break;
            case ParamPlan::kModel:
                if (empty) {
                    set.status |= kStatusModelEmpty;
                } else if (!(set.model = requestResource("rModel", path))) {
                    set.status |= kStatusModel;
                }
                break;
            case ParamPlan::kGrassWind:
                if (empty) {
                    set.status |= kStatusGrassWindEmpty;
                } else if (!(set.grassWind = requestResource("rGrassWind", path))) {
                    set.status |= kStatusGrassWind;
                }
                break;
        }
    }
    if (plan.texture2Params) {
        // Stored as thousandths in a u16: 1500 becomes 1.5, and the largest value is 65.535. The
        // third value is already a float.
        set.texture2Param[0] = static_cast<float>(readU16(block, 0x68)) * 0.001f;
        set.texture2Param[1] = static_cast<float>(readU16(block, 0x6a)) * 0.001f;
        set.texture2Param[2] = readF32(block, 0x6c);
    }
    // Bit 0x400 of the word at 0x04 is consulted for textured layouts alone; in other kinds the
    // same bit has no effect here.
    if (plan.option400Trait && (readU32(block, 0x04) & 0x400)) set.traits |= kTraitOption400;
}

// --- properties -------------------------------------------------------------------------------

void rEffectList::registerProperties(JxPropertyList* list) {
    cResource::registerProperties(list);
    constexpr uint16_t kReadOnly = 1;
    // The leading plus turns a captureless lambda into a plain function pointer. The setters do
    // nothing, in line with the read-only attribute.
    const auto ignore = +[](void*, uint32_t) {};
    list->addAccessor(
        this, "mResourceSize", kJxPropU32,
        +[](void* o) -> uint32_t {
            const rEffectList& l = self(o);
            // Counts the body, the set block with its 16-byte header and the object itself, but
            // not the resources the sets refer to. Without sets the header is left out too, as no
            // block was allocated.
            return l.getBodySize() + (l.getSetCount() ? kSetHeader + l.getSetCount() * uint32_t{sizeof(TextureSet)} : 0) +
                   uint32_t{sizeof(rEffectList)};
        },
        ignore, kReadOnly);
    list->addAccessor(this, "mBaseFps", kJxPropF32, +[](void* o) { return self(o).getBaseFps(); },
                      +[](void*, float) {}, kReadOnly);
    list->addAccessor(this, "mListNum", kJxPropU32, +[](void* o) -> uint32_t { return self(o).getListNum(); }, ignore,
                      kReadOnly);
    list->addAccessor(this, "mJointNum", kJxPropU32, +[](void* o) -> uint32_t { return self(o).getJointNum(); }, ignore,
                      kReadOnly);
    list->addAccessor(this, "mJointShare", kJxPropBool,
                      +[](void* o) -> uint8_t { return self(o).getJointShare() ? 1 : 0; }, +[](void*, uint8_t) {},
                      kReadOnly);
    list->addAccessor(this, "mUnitGeneratorType", kJxPropU32,
                      +[](void* o) { return self(o).getUnitGeneratorType(); }, ignore, kReadOnly);
    list->addAccessor(this, "mUnitMoveType", kJxPropU32, +[](void* o) { return self(o).getUnitMoveType(); }, ignore,
                      kReadOnly);
}
