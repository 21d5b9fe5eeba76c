/*
 * Holds the loaded shader file, builds its table of objects and ids, and finds the compiled
 * program for a technique, pass and selection of slots. Construction registers the instance, takes
 * over the file, creates the state objects and fills the default slots; packages are added
 * afterwards. A lookup resolves the technique, computes a hash and a check, and searches the
 * packages and the programs built at run time, with an optional load from cache files. Changing
 * the area or the loading mode frees programs, so those paths first finish the frames in flight.
 * The built programs are guarded by the system lock.
 */
#include "engine/render/shader_system.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/fatal_error.h"
#include "engine/core/jx_file.h"
#include "engine/core/jx_string.h"
#include "engine/core/property_list.h"
#include "engine/core/property_type.h"
#include "engine/framework/archive.h"
#include "engine/framework/area.h"
#include "engine/framework/area_system.h"
#include "engine/framework/resource_system.h"
#include "engine/render/input_layout.h"
#include "engine/render/material.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_cache.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_package.h"
#include "engine/render/state_object.h"
#include "os/file/file.h"

using namespace shader_keys;

JX_DEFINE_CLASS(sShader2, cSystem, 0);

// Set by the latest construction; the destructor clears it only if it still names the object being
// destroyed.
sShader2* sShader2::spInstance = nullptr;

namespace {

// Accepts null. The reference goes back through the resource manager while one exists, and
// directly to the resource otherwise.
void releaseResource(cResource* resource) {
    if (!resource) return;
    if (sResource* resources = sResource::getInstance())
        resources->release(resource);
    else
        resource->release();
}

// Copies because the bytes in the file need not be aligned for the structure. Desc must be plain
// data with the same layout as the file, and sizeof(Desc) bytes must be readable.
template <class Desc>
Desc readDesc(const uint8_t* bytes) {
    Desc desc;
    std::memcpy(&desc, bytes, sizeof(Desc));
    return desc;
}

}  // namespace

// The key walk over the shader file and a selection.
class sShader2::SelectionGraph : public KeyGraph {
public:
    // A null selection means the system's default slots. Only references are kept, so the graph
    // must not outlive the system or the selection.
    SelectionGraph(const sShader2& system, const cDraw::ObjectSlot* selection)
        : mSystem(system), mSelection(selection ? selection : system.mSlots.data()) {}

    // Hands out one contiguous list in two parts, the calls first and the others right behind
    // them. For anything but a function it returns false and leaves the outputs unset.
    bool getChildren(uint32_t index, const uint16_t** calls, uint32_t* callCount,
                     const uint16_t** others, uint32_t* otherCount) const override {
        const ShaderFileView* view = mSystem.mpView;
        if (!view || index == 0 || index >= mSystem.mEntryCount ||
            view->getKind(index) != kKindFunction)
            return false;
        const uint16_t* list = view->getChildList(index);
        *calls = list;
        *callCount = view->getCallCount(index);
        *others = list + *callCount;
        *otherCount = view->getOtherChildCount(index);
        return true;
    }
    // The selection must hold one slot for each entry of the file; an index beyond that reads as
    // 0.
    uint32_t getSelection(uint32_t index) const override {
        return index < mSystem.mEntryCount ? mSelection[index].value : 0;
    }

private:
    const sShader2& mSystem;
    const cDraw::ObjectSlot* mSelection;
};

// --- construction -------------------------------------------------------------------------------

sShader2::sShader2() : sShader2(nullptr, true) {}

// Loads the file by name and, if asked to, the root and light packages. A package that does not
// exist leaves its slot empty.
sShader2::sShader2(const char* path, bool loadRootPackage) {
    begin();
    const char* name = path ? path : kDefaultShaderFile;
    sResource* resources = sResource::getInstance();
    cResource* file =
        resources ? resources->getResource(&rShader2::DTI, name, sResource::kLoadNow) : nullptr;
    // adopt dereferences the file, so this branch relies on fatalError not returning.
    if (!file || !file->isLoaded()) {
        releaseResource(file);
        // The file as it was opened.
        fatalError(nullptr, "Shader compile failed. %s",
                   sResource::openedFilePath(resources, &rShader2::DTI, name).c_str());
    }
    adopt(static_cast<rShader2*>(file));
    if (loadRootPackage) {
        if (rShaderPackage* root = loadPackage(nullptr)) setPackage(0, root);
        if (rShaderPackage* light = loadPackage(kLightPackageName))
            setPackage(kLightPackageSlot, light);
    }
}

// Takes over the caller's reference to an already loaded file; the destructor gives it back. No
// packages are loaded here.
sShader2::sShader2(rShader2* file) {
    begin();
    if (!file || !file->getView().isValid()) {
        releaseResource(file);
        fatalError(nullptr, "Shader compile failed. %s", file ? file->getPath() : "");
    }
    adopt(file);
}

// The state object (sampler, blend, depth-stencil, rasterizer) that the loaded shader data keeps
// under an id; null for an unknown id or an entry of another kind.
static const void* resolveStateObject(uint32_t id) {
    const sShader2* shaders = sShader2::getInstance();
    const ShaderFileView* view = shaders ? shaders->getFileView() : nullptr;
    // findShader goes by the hash part of the id and returns it with the current index, whose
    // value is in the low 12 bits.
    const uint32_t full = view ? shaders->findShader(id) : 0;
    if (!full) return nullptr;
    switch (view->getKind(full & 0xFFF)) {
        case kKindSamplerState:
        case kKindSamplerState2:
        case kKindBlendState:
        case kKindDepthStencilState:
        case kKindRasterizerState:
            return shaders->getEntryObject(full & 0xFFF);
        default:
            return nullptr;
    }
}

// Runs before the file is known, in both loading constructors. From here on the instance is
// visible to others, while mpView is still unset.
void sShader2::begin() {
    mOwnLock = true;
    spInstance = this;
    // Materials look their states up by id here (state set-up, sampler-switch animation).
    nDraw::Material::setStateResolver(&resolveStateObject);
    if (const sRender* render = sRender::getInstance()) mSRGBMode = render->isSrgbMode();
    // buildConflictList stops adding at this size, so the list never has to reallocate.
    mConflicts.reserve(kMaxConflicts);
}

// The view must be set before setShaderObjects, which reads all entries through it. The null
// material is made once and kept if a file is adopted again.
void sShader2::adopt(rShader2* file) {
    mpShader = file;
    mpView = &mpShader->getView();
    mFileStamp = mpView->getStamp();
    setShaderObjects();
    if (!mpNullMaterial) mpNullMaterial = new nDraw::MaterialNull();
}

// Releases in order of dependence: packages, state objects, cached shaders and programs, and the
// file last, because the object table and the view point into its data.
sShader2::~sShader2() {
    for (rShaderPackage*& package : mpPackages) {
        releaseResource(package);
        package = nullptr;
    }
    releaseObjects();
    mCache.clear();
    mPrograms.clear();
    if (mpNullMaterial) mpNullMaterial->release();
    mpNullMaterial = nullptr;
    releaseResource(mpShader);
    mpShader = nullptr;
    mpView = nullptr;
    // If another instance has registered itself since, its pointer and its state resolver must
    // stay in place.
    if (spInstance == this) {
        spInstance = nullptr;
        nDraw::Material::setStateResolver(nullptr);
    }
}

void sShader2::releaseObjects() {
    // Only the state objects and layouts created here are owned. mObjects also holds pointers into
    // the file, so it is cleared without releasing anything, and no stale pointer remains.
    for (nDraw::Resource* object : mOwnedObjects) object->release();
    mOwnedObjects.clear();
    mObjects.clear();
}

// Each bit stands for one kind of warning, printed the first time only.
void sShader2::warnOnce(uint32_t bit, const char* what) {
    if (mWarned & bit) return;
    mWarned |= bit;
    std::fprintf(stderr, "sShader2: %s; what does not fit is refused\n", what);
}

// --- object table -------------------------------------------------------------------------------

void sShader2::setShaderObjects() {
    releaseObjects();
    mEntryCount = mpView->getEntryCount();
    // Entry 0 stays empty: index 0 means "none" throughout this class.
    mSlots.assign(mEntryCount, cDraw::ObjectSlot{0, 0});
    mObjects.assign(mEntryCount, nullptr);
    // Has to come before the loop, because makeId reads the words that this fills.
    buildIdTable();
    for (uint32_t i = 1; i < mEntryCount; ++i) {
        const uint32_t kind = mpView->getKind(i);
        const uint32_t id = makeId(i);
        const uint8_t* desc = mpView->getStateDesc(i);
        nDraw::Resource* made = nullptr;
        // Starting point for kinds without a case of their own: the object is the entry's bytes in
        // the file, and the slot value is its id.
        const void* object = mpView->entryBytes(i, 0);
        uint32_t value = id;
        switch (kind) {
        case kKindConstantBuffer: object = mpView->getDefaultData(i); break;
        // An option has no object and starts at 0, which is why buildRequest records only options
        // that are not 0.
        case kKindOption:
            object = nullptr;
            value = 0;
            break;
        // A function slot starts bound to itself, so following its value leads back to the same
        // function until another one is selected.
        case kKindFunction: value = i; break;
        case kKindSamplerState:
        case kKindSamplerState2:
            made = new nDraw::SamplerState(readDesc<nDraw::SamplerStateDesc>(desc));
            break;
        case kKindBlendState:
            made = new nDraw::BlendState(readDesc<nDraw::BlendStateDesc>(desc));
            break;
        case kKindDepthStencilState:
            made = new nDraw::DepthStencilState(readDesc<nDraw::DepthStencilStateDesc>(desc));
            break;
        case kKindRasterizerState:
            made = new nDraw::RasterizerState(readDesc<nDraw::RasterizerStateDesc>(desc));
            break;
        case kKindInputLayout: {
            // The descriptors are gathered in a temporary vector that ends with this case, so
            // InputLayout must not keep the pointer.
            const uint32_t count = mpView->getLayoutElementCount(i);
            std::vector<nDraw::VertexElementDesc> elements(count);
            for (uint32_t e = 0; e < count; ++e)
                elements[e] = {mpView->getLayoutElementWord(i, e, 0),
                               mpView->getLayoutElementWord(i, e, 1)};
            made = new nDraw::InputLayout(elements.data(), count);
            break;
        }
        default: break;
        }
        if (made) {
            mOwnedObjects.push_back(made);
            object = made;
        }
        mObjects[i] = object;
        // The object word is the tag plus the index, which getSlotObject takes apart again.
        // Options keep 0 there and so never resolve to an object.
        mSlots[i] = {kind == kKindOption ? 0u : kSlotObjectTag | i, value};
    }
    // An encoder whose name does not occur stays 0, meaning none. Names are compared without
    // regard to case, and if several functions match, the last one wins.
    for (uint32_t& encoder : mOutputEncoders) encoder = 0;
    for (uint32_t i = 1; i < mEntryCount; ++i) {
        if (mpView->getKind(i) != kKindFunction) continue;
        for (uint32_t n = 0; n < kOutputEncoderCount; ++n)
            if (strcasecmp(mpView->getName(i), kOutputEncoderNames[n]) == 0) mOutputEncoders[n] = i;
    }
}

// Builds one word for each entry and an index list sorted by name hash, which findShader searches.
// Must run again whenever names or entries change; update does so on request.
void sShader2::buildIdTable() {
    mIdWords.assign(mEntryCount, 0);
    mSortedIndex.clear();
    for (uint32_t i = 1; i < mEntryCount; ++i) {
        uint32_t word = nameHash(mpView->getName(i));
        // The counts share the word with the name hash, calls from bit 20 and other children from
        // bit 26, so comparisons must mask with kHashMask first.
        if (mpView->getKind(i) == kKindFunction)
            word |= mpView->getCallCount(i) << 20 | mpView->getOtherChildCount(i) << 26;
        mIdWords[i] = word;
        mSortedIndex.push_back(uint16_t(i));
    }
    std::stable_sort(mSortedIndex.begin(), mSortedIndex.end(), [&](uint16_t a, uint16_t b) {
        return (mIdWords[a] & kHashMask) < (mIdWords[b] & kHashMask);
    });
    // After sorting, equal hashes are neighbours, so one pass finds any clash. Two names with one
    // hash would make ids ambiguous, hence the hard stop.
    for (size_t k = 1; k < mSortedIndex.size(); ++k) {
        const uint16_t a = mSortedIndex[k - 1];
        const uint16_t b = mSortedIndex[k];
        if ((mIdWords[a] & kHashMask) == (mIdWords[b] & kHashMask))
            fatalError(nullptr, "Shader object id conflict. %s : %s", mpView->getName(a),
                       mpView->getName(b));
    }
}

// Joins the name hash with the index; entry 0 and indices out of range give 0, the id of nothing.
uint32_t sShader2::makeId(uint32_t index) const {
    if (index == 0 || index >= mEntryCount) return 0;
    return shader_keys::makeId(mIdWords[index] & kHashMask, index);
}

// Ignores the index bits of the given id and returns the id with the index valid in this file, or
// 0. The binary search depends on the order made by buildIdTable with the same mask.
uint32_t sShader2::findShader(uint32_t id) const {
    if (id == 0) return 0;
    const uint32_t hash = idHash(id);
    auto it = std::lower_bound(mSortedIndex.begin(), mSortedIndex.end(), hash,
                               [&](uint16_t index, uint32_t h) {
                                   return (mIdWords[index] & kHashMask) < h;
                               });
    if (it == mSortedIndex.end() || (mIdWords[*it] & kHashMask) != hash) return 0;
    return shader_keys::makeId(hash, *it);
}

// Compares whole names one after another, case included. It costs a pass over the file, so it
// suits set-up rather than work done per draw.
uint32_t sShader2::findByName(const char* name) const {
    if (!name || !mpView) return 0;
    for (uint32_t i = 1; i < mEntryCount; ++i)
        if (std::strcmp(mpView->getName(i), name) == 0) return makeId(i);
    return 0;
}

uint32_t sShader2::findConstant(const char* name) const {
    return name && mpView ? shaderConstantLocation(*mpView, name) : 0;
}

// Tests against the table's own size, so after releaseObjects every index gives null.
const void* sShader2::getEntryObject(uint32_t index) const {
    return index < mObjects.size() ? mObjects[index] : nullptr;
}

// Sets the word count to 0 up front, so a null result comes with a count of 0. The pointer leads
// into the shader file and lives only as long as that file.
const uint32_t* sShader2::getConstantDefaults(uint32_t entry, uint32_t* words) const {
    *words = 0;
    if (!mpView || entry == 0 || entry >= mEntryCount ||
        mpView->getKind(entry) != kKindConstantBuffer)
        return nullptr;
    const uint8_t* data = mpView->getDefaultData(entry);
    // The block is read as words: only an aligned block is handed out.
    if (!data || reinterpret_cast<uintptr_t>(data) % 4 != 0) return nullptr;
    *words = mpView->getBufferWords(entry);
    return reinterpret_cast<const uint32_t*>(data);
}

const void* sShader2::getSlotObject(uint32_t objectWord) const {
    // A word without the tag, such as an option's 0, names no object. With the tag, kSlotObjectTag
    // | 5 leads to entry 5.
    if (!(objectWord & kSlotObjectTag) || !mpView) return nullptr;
    const uint32_t index = objectWord & ~kSlotObjectTag;
    if (index == 0 || index >= mEntryCount) return nullptr;
    // Callers cast the answer to the state they set: only render states are answered.
    const uint32_t kind = mpView->getKind(index);
    if (kind != kKindBlendState && kind != kKindDepthStencilState && kind != kKindRasterizerState)
        return nullptr;
    return getEntryObject(index);
}

// The counterpart of getSlotObject for samplers: it takes a plain entry index and answers null for
// other kinds. The assertion ties the tag used in the slots to the one the draw code knows.
const void* sShader2::getDefaultObject(uint32_t entry) const {
    static_assert(kSlotObjectTag == cDraw::kDefaultObjectTag);
    if (!mpView || entry == 0 || entry >= mEntryCount) return nullptr;
    const uint32_t kind = mpView->getKind(entry);
    const bool sampler = kind == kKindSamplerState || kind == kKindSamplerState2;
    return sampler ? getEntryObject(entry) : nullptr;
}

// --- platform -----------------------------------------------------------------------------------

int32_t sShader2::getPlatformLevel() {
    const sRender* render = sRender::getInstance();
    return render ? render->mFeatureLevel : int32_t(kPlatformLevel);
}

// A negative level stands for the current one; package and cache names are built that way.
const char* sShader2::getPlatformName(int32_t level) {
    return platformName(level < 0 ? getPlatformLevel() : level);
}

// Keeps alpha and green and exchanges the other two bytes: 0x11223344 becomes 0x11443322.
uint32_t sShader2::swapRedBlue(uint32_t colour) {
    return (colour & 0xFF00FF00u) | (colour & 0xFF) << 16 | ((colour >> 16) & 0xFF);
}

bool sShader2::equal4(const uint32_t* a, const uint32_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// --- programs -----------------------------------------------------------------------------------

uint32_t sShader2::resolveTechnique(uint32_t id) const {
    if (!mpView || id == 0) return 0;
    // The index inside the id is a shortcut, used only if the entry there has the same name hash.
    // Otherwise the hash is searched, so an id whose entry has moved still resolves.
    uint32_t index = idIndex(id);
    if (index == 0 || index >= mEntryCount || (mIdWords[index] & kHashMask) != idHash(id))
        index = idIndex(findShader(id));
    if (index == 0 || mpView->getKind(index) != kKindTechnique) return 0;
    return index;
}

// Returns the state entries of a pass, with each field checked for its kind. A field that names an
// entry of the wrong kind becomes 0 while the others stay.
uint32_t sShader2::getPassStateWord(uint32_t techniqueId, uint32_t pass) const {
    const uint32_t technique = resolveTechnique(techniqueId);
    if (!technique || pass >= mpView->getPassCount(technique)) return 0;
    const uint32_t word = mpView->getPassStateWord(technique, pass);
    // The word holds three entry indices of 10, 10 and 12 bits: blend 5, rasterizer 7 and
    // depth-stencil 9 are stored as 5 | 7 << 10 | 9 << 20.
    static constexpr struct {
        uint32_t shift, mask, kind;
    } kFields[3] = {{0, 0x3FF, kKindBlendState}, {10, 0x3FF, kKindRasterizerState}, {20, 0xFFF, kKindDepthStencilState}};
    uint32_t kept = 0;
    for (const auto& f : kFields) {
        const uint32_t entry = (word >> f.shift) & f.mask;
        if (entry && entry < mEntryCount && mpView->getKind(entry) == f.kind) kept |= entry << f.shift;
    }
    return kept;
}

// Validates technique and pass, then hashes the graph reached from the stages. Failure returns 0
// with valid set to false and check left unwritten, so callers should judge by valid and not by
// the hash.
uint32_t sShader2::computeProgramKey(uint32_t technique, uint32_t pass,
                                     const cDraw::ObjectSlot* selection,
                                     const uint32_t layouts[4], uint32_t encodings,
                                     uint32_t* check, bool* valid) const {
    if (valid) *valid = false;
    if (!mpView || technique == 0 || technique >= mEntryCount ||
        mpView->getKind(technique) != kKindTechnique || pass >= mpView->getPassCount(technique))
        return 0;
    uint32_t stages[kStageCount];
    for (uint32_t s = 0; s < kStageCount; ++s) stages[s] = mpView->getPassStage(technique, pass, s);
    const ProgramKey key =
        shader_keys::computeProgramKey(SelectionGraph(*this, selection), stages, layouts, encodings);
    if (!key.valid) return 0;
    if (check) *check = key.check;
    if (valid) *valid = true;
    return key.hash;
}

// Searches the packages in slot order, by hash alone when check is null and by the pair otherwise.
// Programs built at run time are looked at only with a check, so a search by hash alone can miss
// them.
const cDraw::Program* sShader2::findInPackages(uint32_t hash, const uint32_t* check) const {
    for (rShaderPackage* package : mpPackages) {
        if (!package) continue;
        const cDraw::Program* program =
            check ? package->findRecordPair(hash, *check) : package->findRecord(hash);
        if (program) return program;
    }
    if (check) {
        // Another recording thread may be appending a built program.
        cSystemLock lock(const_cast<sShader2&>(*this));
        for (const ProgramRecord& record : mPrograms)
            if (record.hash == hash && record.check == *check) return &record.program->program;
    }
    return nullptr;
}

// Tells whether a hash has to be looked up together with its check.
bool sShader2::isConflict(uint32_t hash) const {
    // Past the list's limit no hash is trusted alone.
    return mConflictOverflow ||
           std::find(mConflicts.begin(), mConflicts.end(), hash) != mConflicts.end();
}

// Finds the program for a technique and pass, then tries pass 0 of the fallback technique with the
// same selection, layouts and encodings. Null means neither was found. With dynamic loading on,
// the whole request goes to loadFromCache.
const cDraw::Program* sShader2::getProgram(uint32_t techniqueId, uint32_t pass,
                                           const cDraw::ObjectSlot* selection,
                                           const uint32_t layoutIds[4], uint32_t encodings,
                                           uint32_t fallbackId) {
    static constexpr uint32_t kNoLayouts[4] = {};
    const uint32_t* layouts = layoutIds ? layoutIds : kNoLayouts;
    if (mDynamicShaderLoading)
        return loadFromCache(techniqueId, pass, selection, layouts, encodings, fallbackId);
    auto lookUp = [&](uint32_t technique, uint32_t passIndex) -> const cDraw::Program* {
        uint32_t check = 0;
        bool valid = false;
        const uint32_t hash =
            computeProgramKey(technique, passIndex, selection, layouts, encodings, &check, &valid);
        if (!valid) return nullptr;
        // The short lookup by hash is taken only if the hash is unambiguous. The second one, with
        // the check, settles conflicting hashes and also reaches the programs built at run time.
        if (!isConflict(hash))
            if (const cDraw::Program* program = findInPackages(hash, nullptr)) return program;
        return findInPackages(hash, &check);
    };
    if (const cDraw::Program* program = lookUp(resolveTechnique(techniqueId), pass)) return program;
    if (const uint32_t fallback = resolveTechnique(fallbackId)) return lookUp(fallback, 0);
    return nullptr;
}

// Tries memory for the requested program, then memory for the fallback, and only then opens a
// cache file. Unlike getProgram it always compares hash and check.
const cDraw::Program* sShader2::loadFromCache(uint32_t techniqueId, uint32_t pass,
                                              const cDraw::ObjectSlot* selection,
                                              const uint32_t layouts[4], uint32_t encodings,
                                              uint32_t fallbackId) {
    uint32_t technique = resolveTechnique(techniqueId);
    uint32_t check = 0;
    bool valid = false;
    uint32_t hash = computeProgramKey(technique, pass, selection, layouts, encodings, &check, &valid);
    if (valid)
        if (const cDraw::Program* program = findInPackages(hash, &check)) return program;
    if (const uint32_t fallback = resolveTechnique(fallbackId)) {
        uint32_t fallbackCheck = 0;
        bool fallbackValid = false;
        const uint32_t fallbackHash = computeProgramKey(fallback, 0, selection, layouts, encodings,
                                                        &fallbackCheck, &fallbackValid);
        if (fallbackValid)
            if (const cDraw::Program* program = findInPackages(fallbackHash, &fallbackCheck))
                return program;
        // From here on the key is the fallback's, so the cache file opened below is the fallback's
        // as well.
        technique = fallback;
        hash = fallbackHash;
        check = fallbackCheck;
        valid = fallbackValid;
    }
    if (!valid) return nullptr;
    // Bit 0 of the technique flags binds the program to the current area. Its file is then looked
    // for under the area's name, or under the root name when no area name is set, and the built
    // objects are dropped with the area.
    const bool areaScope = (mpView->getTechniqueFlags(technique) & 1) != 0;
    char name[kAreaNameSize + 64];
    std::snprintf(name, sizeof(name), kCacheNameFormat, getPlatformName(-1),
                  areaScope && mAreaPackageName[0] ? mAreaPackageName : kRootPackageName, check,
                  hash);
    cSystemLock lock(*this);
    // Another thread may have built the program between the first search and the lock.
    // findInPackages takes the same lock again, so the lock has to be re-entrant.
    if (const cDraw::Program* program = findInPackages(hash, &check)) return program;
    sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    cResource* cache = resources->getResource(&rShaderCache::DTI, name, sResource::kLoadNow);
    if (!cache) return nullptr;
    const cDraw::Program* program = nullptr;
    if (cache->isLoaded()) program = static_cast<rShaderCache*>(cache)->buildProgram(*this, areaScope);
    // The reference to the cache file is given back whether or not a program came out of it.
    resources->release(cache);
    return program;
}

// Switches between package lookup and cache files. The programs built so far are dropped, while
// the cached shaders in mCache stay.
void sShader2::setDynamicShaderLoading(bool value) {
    if (value == mDynamicShaderLoading) return;
    // The programs go: no frame that may use them is still to be played.
    if (sRender* render = sRender::getInstance()) {
        render->finishFrame();
        render->clearAll();
    }
    cSystemLock lock(*this);
    mDynamicShaderLoading = value;
    // The counter shown as a property is kept in step with the list by hand.
    mPrograms.clear();
    mShaderNum = 0;
}

// --- packages -----------------------------------------------------------------------------------

rShaderPackage* sShader2::loadPackage(const char* name) {
    const char* packageName = name ? name : kRootPackageName;
    const char* platform = getPlatformName(-1);
    char archivePath[kAreaNameSize + 16];
    char packagePath[kAreaNameSize + 16];
    std::snprintf(archivePath, sizeof(archivePath), kArchiveNameFormat, platform, packageName);
    std::snprintf(packagePath, sizeof(packagePath), kPackageNameFormat, platform, packageName);
    sResource* resources = sResource::getInstance();
    if (!resources) return nullptr;
    JxString file;
    // An archive that does not exist is a normal case and gives null. Once the file exists,
    // failing to get the package out of it is fatal.
    if (!resources->makeFilePathForType(&file, &rArchive::DTI, archivePath) ||
        !JxFile::exists(file.c_str()))
        return nullptr;
    // The archive is requested first, since the package is expected to come out of it. Whether it
    // loaded is noted before it is released, because the error text below needs to know.
    cResource* archive = resources->getResource(&rArchive::DTI, archivePath, sResource::kLoadNow);
    cResource* package =
        resources->getResource(&rShaderPackage::DTI, packagePath, sResource::kLoadNow);
    const bool archiveLoaded = archive && archive->isLoaded();
    if (archive) resources->release(archive);
    if (package && !package->isLoaded()) {
        resources->release(package);
        package = nullptr;
    }
    if (!package)
        fatalError(nullptr, "Shader package failed. %s: its archive \"%s\" %s", packagePath,
                   os::toNativePath(file.c_str()).c_str(),
                   archiveLoaded ? "does not hold it" : "is damaged and does not load");
    return static_cast<rShaderPackage*>(package);
}

// Takes over the caller's reference, and releases it at once if the slot is out of range. The
// previous package of the slot is released unless it is the same one.
void sShader2::setPackage(uint32_t slot, rShaderPackage* package) {
    if (slot >= kPackageSlots) {
        releaseResource(package);
        return;
    }
    if (mpPackages[slot] != package) releaseResource(mpPackages[slot]);
    mpPackages[slot] = package;
    // Conflicts depend on all slots together, so each change of a slot calls for a new list.
    buildConflictList();
}

// Collects the hashes for which a lookup by hash alone could return the wrong program. Two
// packages holding the same program under one hash count as a duplicate; different programs, or a
// hidden record on the other side, make a conflict.
void sShader2::buildConflictList() {
    mConflicts.clear();
    // Must be cleared before the loops, because isConflict answers yes to everything while it is
    // set.
    mConflictOverflow = false;
    mDuplicatedShader = 0;
    for (uint32_t i = 0; i < kPackageSlots; ++i) {
        const rShaderPackage* a = mpPackages[i];
        if (!a) continue;
        for (uint32_t j = 0; j < kPackageSlots; ++j) {
            const rShaderPackage* b = mpPackages[j];
            if (!b || b == a) continue;
            for (const rShaderPackage::Node& node : a->getNodes()) {
                if (node.recordIndex & kPackageHiddenRecord) continue;
                const rShaderPackage::Node* other = b->findNode(node.id);
                if (!other) continue;
                bool conflict = (other->recordIndex & kPackageHiddenRecord) != 0;
                // Both orders of a pair are visited, since the hidden test works in one direction
                // only. The costlier comparison needs one: for slots 0 and 1 it runs at i = 0, j =
                // 1 and not at i = 1, j = 0, so a duplicate is counted once.
                if (!conflict && i < j) {
                    if (rShaderPackage::sameProgram(*a, node.recordIndex, *b, other->recordIndex))
                        ++mDuplicatedShader;
                    else
                        conflict = true;
                }
                // isConflict keeps a hash from being listed twice. After an overflow it is true
                // for every hash, which ends the adding.
                if (conflict && !isConflict(node.id)) {
                    if (mConflicts.size() < kMaxConflicts) {
                        mConflicts.push_back(node.id);
                    } else {
                        mConflictOverflow = true;
                        warnOnce(1, "conflict list full; every program is looked up with its check");
                    }
                }
            }
        }
    }
    mConflictSIDNum = uint32_t(mConflicts.size());
}

// Drops the cached objects and programs marked with the area scope and brings both counters up to
// date. Pointers to those programs die here, so frames using them must be finished; setAreaPackage
// sees to that and holds the lock.
void sShader2::releaseAreaScope() {
    std::erase_if(mCache, [](const CacheRecord& r) { return (r.kind & kAreaScope) != 0; });
    std::erase_if(mPrograms, [](const ProgramRecord& r) { return (r.kind & kAreaScope) != 0; });
    mCacheNum = uint32_t(mCache.size());
    mShaderNum = uint32_t(mPrograms.size());
}

// Makes the area's package the current one in slot 1. Does nothing for a null area; an area
// without an archive name leaves the slot empty.
void sShader2::setAreaPackage(cArea* area) {
    if (!area) return;
    const char* name = area->getShaderArchiveName();
    if (!name) name = "";
    // update calls this again and again with the same area, so an unchanged name must return
    // before the costly steps below.
    if (std::strncmp(name, mAreaPackageName, kAreaNameSize) == 0) return;
    if (sRender* render = sRender::getInstance()) {
        // Recorded frames may still use programs of the old area, which are freed below.
        render->finishFrame();
        render->clearAll();
    }
    cSystemLock lock(*this);
    releaseAreaScope();
    // The released pointer stays in the slot until the next statement replaces it, and the
    // conflict list is rebuilt only after that.
    releaseResource(mpPackages[1]);
    mpPackages[1] = name[0] ? loadPackage(name) : nullptr;
    buildConflictList();
    // loadFromCache puts this name into the file names of area programs, and the next call
    // compares against it.
    std::snprintf(mAreaPackageName, sizeof(mAreaPackageName), "%s", name);
}

void sShader2::update() {
    // The flag is cleared before the work, so one request leads to one rebuild.
    if (mRebuildIdTable) {
        mRebuildIdTable = false;
        buildIdTable();
    }
    if (sArea* areas = sArea::getInstance()) {
        // An area is taken up only once its mInit is set; until then the previous area's package
        // stays in use.
        cArea* top = areas->getTopArea();
        if (top && top->mInit) setAreaPackage(top);
    }
}

// --- properties ---------------------------------------------------------------------------------

void sShader2::registerProperties(JxPropertyList* list) {
    cSystem::registerProperties(list);
    JxProperty shader;
    shader.initCustom(this, "mpShader", "resource", &mpShader, 0x0003, 0);
    list->addProperty(shader);
    list->addVariable(this, "mShaderNum", kJxPropU32, &mShaderNum, 0x0003);
    list->addVariable(this, "mCacheNum", kJxPropU32, &mCacheNum, 0x0003);
    // Goes through the setter rather than exposing the variable, because changing the mode has to
    // finish the frames and drop the built programs.
    list->addAccessor(
        this, "mDynamicShaderLoading", kJxPropBool,
        +[](void* o) { return static_cast<sShader2*>(o)->getDynamicShaderLoading(); },
        +[](void* o, bool v) { static_cast<sShader2*>(o)->setDynamicShaderLoading(v); }, 0x0082);
    list->addMarker("Debug", kJxPropGroup);
    list->addVariable(this, "mTraceHLSLCode", kJxPropBool, &mTraceHLSLCode, 0);
    list->addVariable(this, "mTracePreHLSLCode", kJxPropBool, &mTracePreHLSLCode, 0);
    list->addVariable(this, "mTracePreAssemblyCode", kJxPropBool, &mTracePreAssemblyCode, 0);
    list->addVariable(this, "mUseReferenceShader", kJxPropBool, &mUseReferenceShader, 0);
    list->addVariable(this, "mConflictSIDNum", kJxPropU32, &mConflictSIDNum, 0x0001);
    list->addVariable(this, "mDuplicatedShader", kJxPropU32, &mDuplicatedShader, 0x0001);
    list->addMarker("", kJxPropGroupEnd);
}
