/*
 * Binds a model resource to a unit, gives the unit its own material copies, and keeps the
 * world-space state that drawing reads. setModelResource and setMaterialData both end in
 * resetAllMaterials, which fills the copies from the material data or else from the model. Each
 * frame move settles which views were drawn and recomputes matrices and bounds; moveLate then
 * animates the materials and frees the command caches for new owners. Changes to the model,
 * materials, cache mode or used parts bits drop those caches, since recorded commands would no
 * longer match. Drawing reports back through markViewDrawn, and the next move reads that report.
 */
#include "engine/model/base_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/matrix44.h"
#include "engine/core/property_list.h"
#include "engine/render/camera_system.h"
#include "engine/render/command_cache.h"
#include "engine/render/material.h"
#include "engine/render/material_resource.h"

JX_DEFINE_CLASS(uBaseModel, uCoord, 0);

namespace {

// The shader handle of the constant entry that names a material's kind.
constexpr uint32_t kMaterialKindEntry = 0x5E6C5612;
// Either of these two answers for kMaterialKindEntry sets the same kNoiseMaterialBit in
// resetAllMaterials.
constexpr uint32_t kNoiseShaderA = 0x3F76561C;
constexpr uint32_t kNoiseShaderB = 0xE1EE161D;
constexpr uint32_t kVolumeShader = 0xB872261F;
// How far getSortPosition climbs a parent chain (a cycle must not hang the drawing).
constexpr uint32_t kMaxSortParents = 64;

// The pointer must have started as a uBaseModel*, as `this` in registerProperties does. A void*
// carries no type, so a pointer to another base or to a derived class would not be adjusted by
// this cast.
uBaseModel& baseModel(void* o) { return *static_cast<uBaseModel*>(o); }

void addBaseEvent(JxPropertyList* list, void* owner, const char* name, uint16_t type,
                  JxPropertyEventFn callback, uint32_t argument) {
    JxProperty record;
    record.initVariable(owner, type, name, nullptr, 0xA, argument);
    // An event has no value to read, so the getter slot carries the callback to run, and
    // `argument` is what tells apart two events that share one callback.
    record.mGetter = jxPropertyFn(callback);
    list->addProperty(record);
}

void addBaseResource(JxPropertyList* list, void* owner, const char* name, cResource* (*getter)(void*),
                     void (*setter)(void*, cResource*)) {
    JxProperty record;
    record.initCustomAccessor(owner, name, "resource", jxPropertyFn(getter), jxPropertyFn(setter), 0,
                              nullptr, nullptr);
    list->addProperty(record);
}

void addBaseMarker(JxPropertyList* list, const char* name, uint16_t type, uint16_t attributes) {
    // addMarker may return null, in which case there is no record to give the attributes to.
    if (JxProperty* marker = list->addMarker(name, type)) marker->mAttr = attributes;
}

}  // namespace

uBaseModel::uBaseModel() {
    mDrawMode = 7;
    std::fill(std::begin(mPartsDisp), std::end(mPartsDisp), 0xFFFFFFFFu);
    // -1 means that no draw context has claimed the cache yet. The array has no initialiser in the
    // class, so the constructor must store it; moveLate stores it again each frame in cache mode.
    for (auto& owner : mCacheOwner) owner.store(-1, std::memory_order_relaxed);
    // A unit box at the origin stands in until updateBounds first runs with a model bound.
    mWorldBox.frame = JxMatrix44::identity();
    mWorldBox.extent = {1.0f, 1.0f, 1.0f, 0.0f};
}

uBaseModel::~uBaseModel() {
    releaseMaterials();
    if (mpMaterialData && mMaterialDataHeld) mpMaterialData->release();
    mpMaterialData = nullptr;
    if (mpModel && mModelHeld) mpModel->release();
    mpModel = nullptr;
    clearCache();
}

void uBaseModel::registerProperties(JxPropertyList* list) {
    uCoord::registerProperties(list);
    addBaseMarker(list, "ModelData", kJxPropGroup, 6);
    addBaseResource(
        list, this, "mpModel", +[](void* o) -> cResource* { return baseModel(o).getModelResource(); },
        +[](void* o, cResource* r) {
            // Only a model resource binds; anything else unbinds.
            baseModel(o).setModelResource(r && r->getDTI()->isKindOf(&rModel::DTI) ? static_cast<rModel*>(r) : nullptr);
        });
    addBaseResource(
        list, this, "mpMaterialData", +[](void* o) -> cResource* { return baseModel(o).getMaterialData(); },
        +[](void* o, cResource* r) {
            baseModel(o).setMaterialData(r && r->getDTI()->isKindOf(&rMaterial::DTI) ? static_cast<rMaterial*>(r)
                                                                                      : nullptr);
        });
    // The setter is null, so the list can only read this mask; updateViewDraw builds it from what
    // the drawing reported.
    list->addAccessor(
        this, "mViewDraw", kJxPropU32, +[](void* o) -> uint32_t { return baseModel(o).getViewDraw(); }, nullptr,
        0x83);
    addBaseMarker(list, "Parts", kJxPropGroup, 2);
    // One callback serves both events: AllOn passes 1 and AllOff passes 0. It changes all 512
    // bits, not just the 128 that PartsDisp publishes.
    auto setAll = +[](void* o, uintptr_t on) { baseModel(o).setAllParts(on != 0); };
    addBaseEvent(list, this, "AllOn", kJxPropEvent32, setAll, 1);
    addBaseEvent(list, this, "AllOff", kJxPropEvent32, setAll, 0);
    list->addArrayAccessor(
        this, "PartsDisp", kJxPropBool,
        +[](void* o, uint32_t i) -> bool { return baseModel(o).getPartsDisp(i); },
        +[](void* o, bool on, uint32_t i) { baseModel(o).setPartsDisp(i, on); },
        +[](void*) -> uint32_t { return kPublishedParts; }, +[](void*, uint32_t) {}, 0xA0);
    addBaseMarker(list, "Lighting", kJxPropGroup, 6);
    list->addVariable(this, "mLightGroup", kJxPropU32, &mLightGroup, 0x800);
    list->addAccessor(
        this, "mLightAttr", kJxPropU32, +[](void* o) -> uint32_t { return baseModel(o).getLightAttr(); },
        +[](void* o, uint32_t v) { baseModel(o).setLightAttr(v); }, 0x80);
    list->addAccessor(
        this, "mMaxLightNum", kJxPropU32, +[](void* o) -> uint32_t { return baseModel(o).getMaxLightNum(); },
        +[](void* o, uint32_t v) { baseModel(o).setMaxLightNum(v); }, 0x80);
    // Only the fourth element is published. updateBounds rewrites the first three from the sphere
    // centre and leaves this one alone, so a value set here lasts.
    list->addVariable(this, "LightReciver", kJxPropF32, &mLightReceiver[3], 0);
    addBaseMarker(list, "Shadow", kJxPropGroup, 6);
    list->addAccessor(
        this, "mMultiShadowReceive", kJxPropBool,
        +[](void* o) -> bool { return baseModel(o).getMultiShadowReceive(); },
        +[](void* o, bool v) { baseModel(o).setMultiShadowReceive(v); }, 0x80);
    list->addAccessor(
        this, "mMaxNumGroup0MultiShadowReceive", kJxPropU32,
        +[](void* o) -> uint32_t { return baseModel(o).getMaxNumGroup0MultiShadowReceive(); },
        +[](void* o, uint32_t v) { baseModel(o).setMaxNumGroup0MultiShadowReceive(v); }, 0x80);
    list->addAccessor(
        this, "mMaxNumGroup1MultiShadowReceive", kJxPropU32,
        +[](void* o) -> uint32_t { return baseModel(o).getMaxNumGroup1MultiShadowReceive(); },
        +[](void* o, uint32_t v) { baseModel(o).setMaxNumGroup1MultiShadowReceive(v); }, 0x80);
    addBaseMarker(list, "AmbientMask", kJxPropGroup, 6);
    list->addVariable(this, "mAmbientMask", kJxPropVector4, &mAmbientMask, 0);
    addBaseMarker(list, "Render", kJxPropGroup, 6);
    list->addAccessor(
        this, "mVFCullLevel", kJxPropS32, +[](void* o) -> int32_t { return baseModel(o).getVFCullLevel(); },
        +[](void* o, int32_t v) { baseModel(o).setVFCullLevel(v); }, 0x80);
    list->addAccessor(
        this, "mLODType", kJxPropS32, +[](void* o) -> int32_t { return baseModel(o).getLODType(); },
        +[](void* o, int32_t v) { baseModel(o).setLODType(v); }, 0x80);
    list->addAccessor(
        this, "mZPrepassDist", kJxPropS32, +[](void* o) -> int32_t { return baseModel(o).getZPrepassDist(); },
        +[](void* o, int32_t v) { baseModel(o).setZPrepassDist(v); }, 0x80);
    // setModelResource overwrites both distances, from the new model or with 1000 and 3000 when
    // unbinding, so edited values last only until the model changes.
    list->addVariable(this, "mLODLowDist", kJxPropF32, &mLODLowDist, 0);
    list->addVariable(this, "mLODMidDist", kJxPropF32, &mLODMidDist, 0);
    list->addAccessor(
        this, "mDrawPriority", kJxPropU32, +[](void* o) -> uint32_t { return baseModel(o).getDrawPriority(); },
        +[](void* o, uint32_t v) { baseModel(o).setDrawPriority(v); }, 0x80);
    list->addAccessor(
        this, "mPriorityBias", kJxPropS32, +[](void* o) -> int32_t { return baseModel(o).getPriorityBias(); },
        +[](void* o, int32_t v) { baseModel(o).setPriorityBias(v); }, 0x80);
    list->addAccessor(
        this, "mShaderQuality", kJxPropS32, +[](void* o) -> int32_t { return baseModel(o).getShaderQuality(); },
        +[](void* o, int32_t v) { baseModel(o).setShaderQuality(v); }, 0x80);
    list->addVariable(this, "mTransparency", kJxPropF32, &mTransparency, 0);
    list->addAccessor(
        this, "mDissolveEnable", kJxPropBool, +[](void* o) -> bool { return baseModel(o).getDissolveEnable(); },
        +[](void* o, bool v) { baseModel(o).setDissolveEnable(v); }, 0x80);
    list->addAccessor(
        this, "mFixPosition", kJxPropBool, +[](void* o) -> bool { return baseModel(o).getFixPosition(); },
        +[](void* o, bool v) { baseModel(o).setFixPosition(v); }, 0x80);
    list->addAccessor(
        this, "mShaderAttributes", kJxPropBool,
        +[](void* o) -> bool { return baseModel(o).getShaderAttributes(); },
        +[](void* o, bool v) { baseModel(o).setShaderAttributes(v); }, 0x80);
    list->addAccessor(
        this, "mCacheMode", kJxPropU32, +[](void* o) -> uint32_t { return baseModel(o).getCacheMode(); },
        +[](void* o, uint32_t v) { baseModel(o).setCacheMode(v); }, 0x80);
    addBaseEvent(list, this, "Clear Cache", kJxPropEvent, +[](void* o, uintptr_t) { baseModel(o).clearCache(); }, 0);
    addBaseMarker(list, "Debug", kJxPropGroup, 6);
    list->addAccessor(
        this, "mDebugFlags", kJxPropU32, +[](void* o) -> uint32_t { return baseModel(o).getDebugFlags(); },
        +[](void* o, uint32_t v) { baseModel(o).setDebugFlags(v); }, 0x80);
    addBaseMarker(list, "Material", kJxPropGroup, 6);
    // Only materials go into the list: another object leaves the entry as it is.
    list->addArrayAccessor(
        this, "mpMaterials", kJxPropClassRef,
        +[](void* o, uint32_t i) -> JxObject* {
            // getMaterial does not check its index, and the array is null without a model, so the
            // range test has to happen here.
            return i < baseModel(o).getMaterialNum() ? baseModel(o).getMaterial(i) : nullptr;
        },
        +[](void* o, JxObject* v, uint32_t i) {
            if (i < baseModel(o).getMaterialNum() && v && v->getDTI()->isKindOf(&nDraw::Material::DTI))
                baseModel(o).setMaterial(static_cast<nDraw::Material*>(v), i);
        },
        +[](void* o) -> uint32_t { return baseModel(o).getMaterialNum(); }, +[](void*, uint32_t) {}, 0xA3);
    addBaseMarker(list, "", kJxPropGroupEnd, 2);
    addBaseEvent(list, this, "Reset All Material", kJxPropEvent,
                 +[](void* o, uintptr_t) { baseModel(o).resetAllMaterials(); }, 0);
}

void uBaseModel::setPriorityBias(int32_t v) {
    // The limit is symmetric and lies below the int32 range: -2147483648 is stored as -2147418112.
    mPriorityBias = std::clamp(v, -kPriorityBiasLimit, kPriorityBiasLimit);
}

// The change is one atomic step on bit 1 alone, so a bit 0 set by markViewDrawn on a drawing
// thread at the same moment is not lost.
void uBaseModel::setViewWordBit1(bool on) {
    if (on)
        mViewWord.fetch_or(2u, std::memory_order_relaxed);
    else
        mViewWord.fetch_and(~2u, std::memory_order_relaxed);
}

void uBaseModel::setModelResource(rModel* model) {
    if (model == mpModel) return;
    if (mpModel && mModelHeld) mpModel->release();
    mpModel = nullptr;
    mModelHeld = false;
    // resetAllMaterials clears the caches only inside its material loop, so this call is the one
    // that covers unbinding and models without materials.
    clearCache();
    const bool held = model && model->addRef();
    // This must run while mMaterialNum still holds the old count, which tells how many copies to
    // release and whether the array was allocated.
    releaseMaterials();
    nDraw::Material** list = nullptr;
    uint32_t count = 0;
    if (model) {
        count = model->getMaterialNum();
        // Small counts use the array inside the unit; larger ones are allocated, and
        // releaseMaterials repeats the same comparison to know whether to delete.
        list = count <= rModel::kMaterialRoom ? mMaterialRoom : new nDraw::Material*[count];
        // The entries must be null before resetAllMaterials, which releases any that are not. The
        // array inside the unit can still hold pointers that releaseMaterials has already
        // released.
        std::fill(list, list + count, nullptr);
        uint32_t largest = 0;
        for (uint32_t p = 0; p < model->getPartsNum(); ++p) largest = std::max(largest, model->getPartsInfo(p).mNo);
        // Bytes of the parts mask in whole 32-bit words, up to the one holding the largest parts
        // number. With 40 as the largest, 4 * (40 / 32) + 4 = 8 bytes; the cap is the full 64.
        mUsedMaskSize = std::min<uint32_t>(4 * (largest / 32) + 4, kPartsWords * 4);
        mLODLowDist = float(model->getLODLowDist());
        mLODMidDist = float(model->getLODMidDist());
    } else {
        mUsedMaskSize = 0;
        mLODLowDist = 1000.0f;
        mLODMidDist = 3000.0f;
    }
    setViewWordBit1(false);
    mppMaterials = list;
    mMaterialNum = count;
    mpModel = model;
    mModelHeld = held;
    // Comes last because it reads the model, the list and the count stored just above. After an
    // unbind it returns at once.
    resetAllMaterials();
}

void uBaseModel::setMaterialData(rMaterial* materials) {
    if (materials == mpMaterialData) return;
    if (mpMaterialData && mMaterialDataHeld) mpMaterialData->release();
    mpMaterialData = materials;
    mMaterialDataHeld = materials && materials->addRef();
    // Without a model this does nothing, but the data stays bound and is used when
    // setModelResource next binds one.
    resetAllMaterials();
}

// Replaces every copy, so materials put in with setMaterial are lost as well.
void uBaseModel::resetAllMaterials() {
    if (!mpModel) return;
    for (uint32_t i = 0; i < mMaterialNum; ++i) {
        if (mppMaterials[i]) mppMaterials[i]->release();
        mppMaterials[i] = nullptr;
        nDraw::Material* copy = nullptr;
        if (mpMaterialData) {
            const char* name = mpModel->getMaterialName(i);
            // Material data is searched by the model's material name, with "Invalid" for a null or
            // empty one. If nothing is found the entry becomes a MaterialNull, not the model's own
            // material.
            nDraw::Material* found = mpMaterialData->findMaterial(name && *name ? name : "Invalid");
            copy = found ? found->clone() : new nDraw::MaterialNull;
        } else if (nDraw::Material* own = mpModel->getMaterial(i)) {
            copy = own->clone();
        }
        mppMaterials[i] = copy;
        clearCache();
        // The entry stays null when no material data is bound and the model has no material at
        // this index. Code that walks the list must therefore test each entry.
        if (!copy) continue;
        const uint32_t shader = copy->getShaderObjectId(kMaterialKindEntry);
        if (shader == kNoiseShaderA || shader == kNoiseShaderB) mLightingWord |= kNoiseMaterialBit;
        if (shader == kVolumeShader) mLightingWord |= kVolumeMaterialBit;
    }
}

// The index must be below getMaterialNum(), as it is not checked here; the property setter tests
// it first. A null material empties the entry.
void uBaseModel::setMaterial(nDraw::Material* material, uint32_t index) {
    if (mppMaterials[index] == material) return;
    if (mppMaterials[index]) mppMaterials[index]->release();
    mppMaterials[index] = material;
    if (material) material->tryAddRef();
    clearCache();
}

// Leaves the list null and the count zero, so a second call, such as the destructor's after an
// unbind, does nothing.
void uBaseModel::releaseMaterials() {
    for (uint32_t i = 0; i < mMaterialNum; ++i)
        if (mppMaterials[i]) mppMaterials[i]->release();
    if (mMaterialNum > rModel::kMaterialRoom) delete[] mppMaterials;
    mppMaterials = nullptr;
    mMaterialNum = 0;
}

void uBaseModel::updateMaterials() {
    if (!mpModel) return;
    for (uint32_t i = 0; i < mMaterialNum; ++i)
        if (mppMaterials[i]) mppMaterials[i]->updateAnimation(mDeltaTime);
}

void uBaseModel::releaseCache(uint32_t kind) {
    if (mpCommandCache[kind]) mpCommandCache[kind]->release();
    mpCommandCache[kind] = nullptr;
}

void uBaseModel::clearCache() {
    for (uint32_t k = 0; k < kCacheKinds; ++k) releaseCache(k);
}

void uBaseModel::setCacheMode(uint32_t mode) {
    // Setting the current mode again keeps the recorded caches.
    if (mode == mCacheMode) return;
    mCacheMode = mode;
    clearCache();
}

void uBaseModel::setAllParts(bool on) {
    std::fill(std::begin(mPartsDisp), std::end(mPartsDisp), on ? 0xFFFFFFFFu : 0u);
}

void uBaseModel::setPartsDisp(uint32_t index, bool on) {
    const uint32_t bit = 1u << (index & 31);
    // The word index wraps at 512 parts. Index 40 is bit 8 of word 1, and index 512 lands on bit 0
    // of word 0, the same as part 0.
    uint32_t& word = mPartsDisp[(index >> 5) & (kPartsWords - 1)];
    word = on ? word | bit : word & ~bit;
}

bool uBaseModel::getBoundingSphere(float* x, float* y, float* z, float* radius) {
    // Without a model the four outputs are left unwritten, so the caller must test the result
    // before reading them.
    if (!mpModel) return false;
    *x = mWorldSphere[0];
    *y = mWorldSphere[1];
    *z = mWorldSphere[2];
    *radius = mWorldSphere[3];
    return true;
}

const char* uBaseModel::getTypeName() {
    if (!mpModel) return cUnit::getTypeName();
    const char* path = mpModel->getPath();
    const char* slash = std::strrchr(path, '\\');
    // The name is copied into the unit's own buffer: longer names are cut to 63 characters, and
    // the next call overwrites the text. A path ending in "chr\box" gives "box"; one without a
    // backslash is used whole.
    std::snprintf(mTypeName, sizeof mTypeName, "%s", slash ? slash + 1 : path);
    return mTypeName;
}

JxVector4 uBaseModel::getSortPosition() {
    JxVector4 p = {mWorldSphere[0], mWorldSphere[1], mWorldSphere[2], 0.0f};
    if (!mpParent) return p;
    cUnit* top = mpParent;
    // Climbs at most 63 links above the direct parent, and stops at a unit that has no parent or
    // is not a uCoord. Attached units thus share the position of the chain's top and sort
    // together.
    for (uint32_t step = 1; step < kMaxSortParents; ++step) {
        auto* coord = top->getDTI()->isKindOf(&uCoord::DTI) ? static_cast<uCoord*>(top) : nullptr;
        if (!coord || !coord->mpParent) break;
        top = coord->mpParent;
    }
    float x, y, z, r;
    // If the top unit has no bounding sphere, the position stays this unit's own sphere centre.
    if (top->getBoundingSphere(&x, &y, &z, &r)) p = {x, y, z, 0.0f};
    return p;
}

// The world matrix step also refreshes the bounds, so after move the sphere and box match the new
// position.
void uBaseModel::move() {
    updateViewDraw();
    updateLocalMatrix();
    updateWorldMatrix();
}

void uBaseModel::updateViewDraw() {
    const uint32_t views = getDrawView();
    if (!isDrawing()) {
        mViewWord.fetch_and(~1u, std::memory_order_relaxed);
        mViewDraw = 0;
        // Presets every requested view as drawn, so that only a view whose drawing starts without
        // finishing loses its bit.
        mDrawnViews.store(views, std::memory_order_relaxed);
        return;
    }
    // Bit 0 tells that some view reported since the last move. With views 0 and 1 requested (3),
    // if view 1 started but did not finish, the report reads 1 and mViewDraw becomes 1. Without a
    // report the earlier mask stays and can only lose bits below.
    if (mViewWord.load(std::memory_order_relaxed) & 1u) {
        mViewDraw = uint16_t(mDrawnViews.load(std::memory_order_relaxed));
        mDrawnViews.store(views, std::memory_order_relaxed);
        mViewWord.fetch_and(~1u, std::memory_order_relaxed);
    }
    mViewDraw &= uint16_t(views);
    const sCamera* cameras = sCamera::getInstance();
    // Only bits 0 to 7 have a viewport to test. Without a camera system all eight are cleared.
    for (uint32_t k = 0; k < 8; ++k)
        if (!cameras || !cameras->getViewport(k).mVisible) mViewDraw &= uint16_t(~(1u << k));
}

void uBaseModel::markViewDrawn(uint32_t view, bool done) {
    // The view number wraps at 16, the width of mViewDraw, which takes over these bits in
    // updateViewDraw.
    const uint32_t bit = 1u << (view & 15);
    if (done)
        mDrawnViews.fetch_or(bit, std::memory_order_relaxed);
    else
        mDrawnViews.fetch_and(~bit, std::memory_order_relaxed);
    mViewWord.fetch_or(1u, std::memory_order_relaxed);
}

void uBaseModel::moveLate() {
    updateMaterials();
    if (!mCacheMode) return;
    // Opens each cache for one new claim in the coming frame. This happens only in cache mode, as
    // the return above skips it otherwise.
    for (auto& owner : mCacheOwner) owner.store(-1, std::memory_order_relaxed);
    const uint8_t* parts = reinterpret_cast<const uint8_t*>(mPartsDisp);
    // Only the bytes that cover the model's parts numbers are compared, so toggling a higher bit
    // does not throw the caches away. Without a model the size is 0 and nothing differs.
    if (std::memcmp(parts, mSavedParts, mUsedMaskSize) != 0) {
        std::memcpy(mSavedParts, parts, mUsedMaskSize);
        clearCache();
    }
}

void uBaseModel::updateWorldMatrix() {
    uCoord::updateWorldMatrix();
    const JxMatrix44& w = mWorldMatrix;
    const JxMatrix44& id = JxMatrix44::identity();
    // The comparison is exact and takes in the fourth column of the first three rows, so a scale
    // of 1.0001 already counts as not plain. Both bits of kRotateScaleBits change together.
    bool plain = true;
    for (int r = 0; r < 3 && plain; ++r)
        for (int c = 0; c < 4; ++c)
            if (w.m[r][c] != id.m[r][c]) plain = false;
    mRenderWord = plain ? mRenderWord & ~kRotateScaleBits : mRenderWord | kRotateScaleBits;
    // Row 3 holds the translation; a last element other than 1 also counts as moved.
    const bool moved = w.m[3][0] != 0.0f || w.m[3][1] != 0.0f || w.m[3][2] != 0.0f || w.m[3][3] != 1.0f;
    mRenderWord = moved ? mRenderWord | kTranslateBit : mRenderWord & ~kTranslateBit;
    // Must follow the base class update, because the bounds are made from the new mWorldMatrix.
    updateBounds();
}

void uBaseModel::updateBounds() {
    // Without a model the last sphere, box and light receiver position stay as they were.
    if (!mpModel) return;
    const JxMatrix44& w = mWorldMatrix;
    const float* s = mpModel->getSphere();
    const JxVector3 c = transformPoint(w, JxVector3{s[0], s[1], s[2], 0.0f});
    mWorldSphere[0] = c.x;
    mWorldSphere[1] = c.y;
    mWorldSphere[2] = c.z;
    // The radius grows with the largest component of the unit's own mScale: a model radius of 3
    // with scale {1, 2, 1} gives 6.
    mWorldSphere[3] = s[3] * std::max({mScale.x, mScale.y, mScale.z});
    const JxVector4& lo = mpModel->getBoxMin();
    const JxVector4& hi = mpModel->getBoxMax();
    const JxVector3 mid = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    // The frame keeps the world matrix's rotation and scale, and only its origin moves to the box
    // centre. The extents are therefore half sizes in model space: a box from y = 0 to 4 has its
    // middle at 2 and an extent of 2, and scaling them here would apply the scale twice.
    mWorldBox.frame = w;
    const JxVector3 centre = transformPoint(w, mid);
    mWorldBox.frame.m[3][0] = centre.x;
    mWorldBox.frame.m[3][1] = centre.y;
    mWorldBox.frame.m[3][2] = centre.z;
    mWorldBox.frame.m[3][3] = 1.0f;
    mWorldBox.extent = {hi.x - mid.x, hi.y - mid.y, hi.z - mid.z, 0.0f};
    // The receiver follows the sphere's centre, not the box's, and its fourth element keeps the
    // value set through the property list.
    mLightReceiver[0] = c.x;
    mLightReceiver[1] = c.y;
    mLightReceiver[2] = c.z;
}
