/*
 * Keeps a registry of scene units such as lights, shadows, fogs and winds, and answers draw-time
 * questions from it. Units are appended unsorted to mppUnits; update() sorts them by kind, records
 * each kind's span in mRange and, with mUseBVH set, brings the light and wind trees in line with
 * the units. The apply functions then walk a span or query a tree, filter the hits, and write
 * slots and constant blocks into a cDraw. Spans date from the last sort, so units added or removed
 * since then can leave them stale; the span loops therefore stop at mUnitNum and check each unit's
 * class again. Changes to registry and trees take the system lock, while the span loops read
 * without it.
 */
#include "engine/render/scene_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/allocator.h"
#include "engine/core/property_list.h"
#include "engine/framework/unit_system.h"
#include "engine/render/light.h"
#include "engine/render/light_global.h"
#include "engine/render/texture_resource.h"

JX_DEFINE_CLASS(sScene, cSystem, 0);
JX_DEFINE_CLASS(sScene::TextureInfo, JxObject, 0);

sScene* sScene::sInstance = nullptr;
// Optional hook shared by all scenes. It may be null, so it is tested before each call.
SceneShadowSlotClear sScene::sShadowSlotClear = nullptr;

namespace {

constexpr uint16_t kReadOnlyNoSave = 3;
constexpr uint16_t kGroupAttributes = 6;

void addMarker(JxPropertyList* list, const char* name, uint16_t type, uint16_t attributes) {
    // The attributes go onto the property the list hands back; if it hands back none, nothing is
    // set.
    if (JxProperty* p = list->addMarker(name, type)) p->mAttr = attributes;
}

// A unit in another state is filed under kSceneOther by sceneKindOf, so at the next sort it drops
// out of the spans the queries walk.
bool isAlive(const cUnit* unit) {
    const uint32_t state = unit->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

// Gives null both for a null unit and for a unit of another class, so callers need to test just
// the result.
uLight* asLight(cUnit* unit) {
    return unit && unit->getDTI()->isKindOf(&uLight::DTI) ? static_cast<uLight*>(unit) : nullptr;
}

// The box around a sphere (x, y, z, radius).
JxAABB boxOfSphere(const float* s) {
    // A negative radius counts as zero, which keeps min from passing max. A NaN radius also
    // becomes zero, because std::max returns its first argument when the comparison fails. Sphere
    // (1, 2, 3) with radius 2 gives a box from (-1, 0, 1) to (3, 4, 5).
    const float r = std::max(0.0f, s[3]);
    JxAABB box{};
    box.min = {s[0] - r, s[1] - r, s[2] - r, 0.0f};
    box.max = {s[0] + r, s[1] + r, s[2] + r, 0.0f};
    return box;
}

// The pass flags a context draws with: those of the unit system's draw filter (all without one).
uint32_t passFlagsOf(cDraw* context) {
    sUnit::DrawBackend* backend = sUnit::getDrawBackend();
    // The fallback sets all 16 bits that lastInPass compares with a unit's draw mode.
    return backend ? backend->getFilter(context).passFlags : 0xffffu;
}

// Light shader handles by variant group (Part of the light protocol's handle table): group 1
// infinite lights, group 2 point lights, group 3 spot and cuboid lights.
constexpr uint32_t kGroup1Handles[] = {0x56272514, 0x705ce515, 0x7253c516, 0x4a0fb517};
constexpr uint32_t kGroup2Handles[] = {0xc1293518, 0xcce50519, 0xf6b6551a, 0xceea251b,
                                       0xbde3451c, 0xfcde251d, 0x56a6451e, 0x6eef251f};
constexpr uint32_t kGroup3Handles[] = {0xafb78520, 0x53349521, 0x6967c522, 0x513bb523,
                                       0x2232d524, 0x32cdf525, 0x98b59526, 0xa0fcf527,
                                       0x2c113529, 0x233a352a, 0x1969652b, 0x2135152c};

// Linear search with the table size deduced from the argument. The whole 32-bit handle must match,
// not just the low 12 bits that applyLights sorts by.
template <size_t N>
bool inGroup(const uint32_t (&handles)[N], uint32_t handle) {
    return std::find(std::begin(handles), std::end(handles), handle) != std::end(handles);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

void sScene::TextureInfo::registerProperties(JxPropertyList* list) {
    list->addVariable(this, "mEnable", kJxPropBool, &mEnable, 0);
    list->addVariable(this, "mName", kJxPropCString, &mName, kReadOnlyNoSave);
}

sScene::sScene() : sScene(kDefaultCapacity) {}

sScene::sScene(uint32_t capacity) : mCapacity(capacity) {
    if (capacity) mppUnits = static_cast<cUnit**>(jxAllocateFor(DTI, sizeof(cUnit*) * capacity));
    // Without an array the capacity drops to 0. The limit in addSceneUnit is then 0 as well, so
    // mppUnits is not written through while it is null.
    if (!mppUnits) mCapacity = 0;
    // The newest scene takes over sInstance, whereas the lights' scene link is taken only when it
    // is free.
    sInstance = this;
    if (!uLight::getSceneLink()) uLight::setSceneLink(this);
    createResources();
}

sScene::~sScene() {
    // clearAll comes first because it still needs the unit array and the trees to detach the
    // units' handles. The array holds plain pointers, so the units themselves are not deleted with
    // the scene.
    clearAll();
    // Both static links are reset only if they point to this scene; destroying an older scene must
    // not cut off a newer one.
    if (uLight::getSceneLink() == this) uLight::setSceneLink(nullptr);
    if (sInstance == this) sInstance = nullptr;
    releaseResources();
    if (mppUnits) jxFreeFor(DTI, mppUnits);
    mppUnits = nullptr;
}

void sScene::registerProperties(JxPropertyList* list) {
    addMarker(list, "Optimize", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mUseApproximateLighting", kJxPropBool, &mUseApproximateLighting, 0);
    addMarker(list, "Objects", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mShowLightTree", kJxPropBool, &mShowLightTree, 0);
    list->addVariable(this, "mShowWindTree", kJxPropBool, &mShowWindTree, 0);
    list->addVariable(this, "mUnitNum", kJxPropU32, &mUnitNum, kReadOnlyNoSave);
    list->addVariable(this, "mUseBVH", kJxPropBool, &mUseBVH, 0);
    addMarker(list, "Test", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mDebugView", kJxPropS32, &mDebugView, 0);
    list->addVariable(this, "mTestParam", kJxPropVector4, &mTestParam, 0);
    list->addVariable(this, "mTestPosition", kJxPropVector3, &mTestPosition, 0);
    list->addVariable(this, "mTestDirection", kJxPropVector3, &mTestDirection, 0);
    list->addVariable(this, "mTestColor", kJxPropVector4, &mTestColor, 0);
    list->addVariable(this, "mTestType", kJxPropF32, &mTestType, 0);
    list->addVariable(this, "mDummyColor", kJxPropVector4, &mDummyColor, 0);
    // The texture is published through accessors instead of by address, so that a write goes
    // through setTestTexture. A resource that is not an rTexture is passed on as null. The unary
    // plus turns each captureless lambda into a plain function pointer.
    JxProperty texture;
    texture.initCustomAccessor(
        this, "mpTestTexture", "resource",
        jxPropertyFn(+[](void* o) -> cResource* { return static_cast<sScene*>(o)->mpTestTexture; }),
        jxPropertyFn(+[](void* o, cResource* value) {
            rTexture* t = value && value->getDTI()->isKindOf(&rTexture::DTI)
                              ? static_cast<rTexture*>(value)
                              : nullptr;
            static_cast<sScene*>(o)->setTestTexture(t);
        }),
        0, nullptr, nullptr);
    list->addProperty(texture);
    list->addVariable(this, "mWireFrame", kJxPropBool, &mWireFrame, 0);
    addMarker(list, "TextureInfos", kJxPropGroup, kGroupAttributes);
    list->addVariable(this, "mTextureInfos", kJxPropClass, mTextureInfos, kJxPropAttrArray,
                      mTextureInfoNum);
    list->addVariable(this, "mUberWindThreshold", kJxPropS32, &mUberWindThreshold, 0);
}

// ---------------------------------------------------------------------------------------------
// Registry

void sScene::sceneKindOf(cUnit* unit, uint32_t* kind, uint32_t* order) {
    // These defaults stand for a unit that is not alive. A kind outside the known ones is folded
    // into kSceneOther, because sortRegistry uses the kind as an index into mRange.
    uint32_t k = kSceneOther, o = 0;
    if (isAlive(unit)) unit->getSceneKind(&k, &o);
    *kind = k < kSceneKindCount ? k : kSceneOther;
    *order = o;
}

// Packs the kind into bits 28 to 31, the low 8 bits of the order into bits 20 to 27 and 20 address
// bits below them. Kind 3, order 2 and address 0x12345670 give 0x30234567. The address merely
// settles the sequence among units of equal kind and order. An order of 256 sorts like 0, and the
// kind must stay below 16 to fit.
uint32_t sScene::sortKey(cUnit* unit) {
    uint32_t kind = 0, order = 0;
    sceneKindOf(unit, &kind, &order);
    const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(unit) >> 4) & 0xfffff;
    return (kind << 28) | ((order & 0xff) << 20) | address;
}

void sScene::addSceneUnit(cUnit* unit) {
    if (!unit) return;
    cSystemLock guard(*this);
    // Registration ends at half the allocated capacity: with mCapacity 8, four units are taken and
    // a fifth is dropped silently. Duplicates are not looked for, so a unit must be added once.
    if (mUnitNum < mCapacity / 2) mppUnits[mUnitNum++] = unit;
}

void sScene::removeSceneUnit(cUnit* unit) {
    if (!unit) return;
    cSystemLock guard(*this);
    for (uint32_t i = 0; i < mUnitNum; ++i) {
        if (mppUnits[i] != unit) continue;
        // The last unit fills the gap, which avoids shifting the array but breaks the sort order
        // until the next sortRegistry. mRange is left as it was. The trees are not touched either,
        // so a unit with a tree node also needs removeTreeNode.
        mppUnits[i] = mppUnits[--mUnitNum];
        mppUnits[mUnitNum] = nullptr;
        return;
    }
}

void sScene::removeTreeNode(SceneTreeHandle* handle) {
    // A null or empty handle is accepted, which lets clearAll call this for each light and wind
    // without asking whether it is in a tree.
    if (!handle || !handle->node) return;
    // The low four bits of the handle name the tree. Any index above kWindTree is ignored and
    // leaves the handle as it is.
    const uint32_t index = handle->tree & 15;
    if (index > kWindTree) return;
    cSceneTree& tree = index == kLightTree ? mLightTree : mWindTree;
    {
        cSystemLock guard(*this);
        if (!tree.isEmpty()) {
            tree.remove(handle->node);
            if (tree.isEmpty()) tree.reset();
        }
    }
    // Cleared even when the tree was already empty. keepNode takes a non-null node as a sign that
    // the unit is in the tree, so a stale one would block a new insert.
    handle->tree = 0;
    handle->node = nullptr;
}

void sScene::sortRegistry() {
    cSystemLock guard(*this);
    // The comparison reads kind and order from the units each time, so neither may change while
    // the sort and the counting below run; otherwise the order would be inconsistent.
    std::stable_sort(mppUnits, mppUnits + mUnitNum,
                     [](cUnit* a, cUnit* b) { return sortKey(a) < sortKey(b); });
    for (Range& r : mRange) r = {0, 0};
    uint32_t first = 0;
    // Equal kinds are now adjacent, so each run becomes one span. Three units of kinds 1, 1 and 4
    // give mRange[1] = {0, 2} and mRange[4] = {2, 1}; kinds without units keep {0, 0}.
    for (uint32_t i = 0; i < mUnitNum;) {
        const uint32_t kind = sortKey(mppUnits[i]) >> 28;
        uint32_t n = 0;
        while (i < mUnitNum && (sortKey(mppUnits[i]) >> 28) == kind) ++i, ++n;
        mRange[kind] = {first, n};
        first += n;
    }
}

// Matches one unit's node to whether it is wanted: an existing node is updated or removed, a
// missing one is inserted or left out. An existing node whose box has become invalid is removed as
// well. removeTreeNode takes the lock itself, so that branch does not. If the insert yields no
// node, the handle stays empty and the next update tries again.
void sScene::keepNode(cSceneTree& tree, SceneTreeHandle* handle, bool wanted, const JxAABB& box,
                      cUnit* unit, uint32_t index) {
    if (handle->node) {
        if (wanted && cSceneTree::isValid(box)) {
            cSystemLock guard(*this);
            tree.update(handle->node, box);
        } else {
            removeTreeNode(handle);
        }
    } else if (wanted) {
        cSystemLock guard(*this);
        if (void* node = tree.insert(box, unit)) {
            handle->tree = index;
            handle->node = node;
        }
    }
}

void sScene::updateTrees() {
    // Goes over all units rather than the local spans, because a unit that has died or changed its
    // kind may still hold a node that has to be removed.
    for (uint32_t i = 0; i < mUnitNum; ++i) {
        cUnit* unit = mppUnits[i];
        if (uLight* light = asLight(unit)) {
            uint32_t kind = 0, order = 0;
            sceneKindOf(light, &kind, &order);
            // The null context leaves out the view test: one tree serves all views, and
            // collectLights checks the view for each hit.
            const bool wanted =
                kind == kSceneLocalLight && light->isBounded() && isDrawable(light, nullptr);
            keepNode(mLightTree, &light->mTreeNode, wanted, boxOfSphere(light->getSphere()), light,
                     kLightTree);
        } else if (cSceneWind* wind = dynamic_cast<cSceneWind*>(unit)) {
            SceneTreeHandle* handle = wind->getTreeHandle();
            // Without a handle there is nowhere to remember the node, so such a wind is not put in
            // the tree here.
            if (!handle) continue;
            uint32_t kind = 0, order = 0;
            sceneKindOf(unit, &kind, &order);
            const cSceneWind::WindClass c = wind->getWindClass();
            bool wanted = kind == kSceneLocalWind && isDrawable(unit, nullptr);
            // Only point and line winds are put in the tree; one already there stays while
            // drawable.
            if (!handle->node)
                wanted = wanted && (c == cSceneWind::kClassPoint || c == cSceneWind::kClassLine);
            keepNode(mWindTree, handle, wanted, wind->getWindBounds(), unit, kWindTree);
        }
    }
}

void sScene::update() {
    sortRegistry();
    // With mUseBVH off the trees keep their last contents; the first update after it is switched
    // on again refreshes the boxes and removes nodes no longer wanted.
    if (mUseBVH) updateTrees();
}

void sScene::clearAll() {
    {
        cSystemLock guard(*this);
        std::memset(mSlotBitmap, 0, sizeof(mSlotBitmap));
        std::memset(mWrittenMask, 0, sizeof(mWrittenMask));
    }
    sortRegistry();
    // Each handle is emptied before the trees are reset. A handle that still held a node of a
    // reset tree would make a later keepNode update a node that no longer exists. The loop runs
    // outside a lock scope because removeTreeNode takes the lock itself.
    for (uint32_t i = 0; i < mUnitNum; ++i) {
        if (uLight* light = asLight(mppUnits[i]))
            removeTreeNode(&light->mTreeNode);
        else if (cSceneWind* wind = dynamic_cast<cSceneWind*>(mppUnits[i]))
            removeTreeNode(wind->getTreeHandle());
    }
    cSystemLock guard(*this);
    mLightTree.reset();
    mWindTree.reset();
    mUnitNum = 0;
    for (Range& r : mRange) r = {0, 0};
}

void sScene::shiftOrigin(const JxVector3& offset, uint32_t) {
    cSystemLock guard(*this);
    // Only the tree contents are shifted here. The units' own positions are left alone, and the
    // next updateTrees builds the boxes from them again.
    mLightTree.shift(offset);
    mWindTree.shift(offset);
}

bool sScene::isDrawable(cUnit* unit, const cDraw* context) const {
    if (!unit) return false;
    sUnit* units = sUnit::getInstance();
    // The unit system's verdict counts if there is one; otherwise the unit's own drawing flag
    // decides.
    if (units ? !units->isDrawable(unit) : !unit->isDrawing()) return false;
    return !context || inView(unit, context->getViewNumber());
}

bool sScene::inView(cUnit* unit, uint32_t view) const {
    // Views 0 to 9 map to bits 0 to 9 of the unit's view mask, so view 3 needs bit 0x8. The bound
    // is tested first, which also keeps the shift count below the width of the type.
    return view < 10 && (unit->getDrawView() & (1u << view)) != 0;
}

// ---------------------------------------------------------------------------------------------
// Fog and tone map

cUnit* sScene::lastInPass(uint32_t kind, cDraw* context, bool (*accept)(cUnit*, uint32_t),
                          uint32_t arg) {
    const uint32_t passFlags = passFlagsOf(context) & 0xffff;
    const Range r = mRange[kind];
    // Walks backwards, so among the accepted units the one with the highest sort order wins. The
    // index is compared before it is decremented, so a span starting at 0 ends properly despite
    // the unsigned type: {0, 2} visits 1, then 0, then stops.
    for (uint32_t i = std::min(r.first + r.count, mUnitNum); i-- > r.first;) {
        cUnit* unit = mppUnits[i];
        if (accept(unit, arg) && isDrawable(unit, context) && (unit->mDrawMode & passFlags) != 0)
            return unit;
    }
    return nullptr;
}

void sScene::applyFog(cDraw* context, uint32_t mask) {
    if (!context) return;
    // The lambda must stay captureless to convert to the function pointer lastInPass takes, so the
    // mask travels as its extra argument.
    auto accept = [](cUnit* unit, uint32_t m) {
        const cSceneFog* fog = dynamic_cast<cSceneFog*>(unit);
        return fog && (fog->getFogMask() & m) != 0;
    };
    if (cUnit* unit = lastInPass(kSceneFog, context, accept, mask)) {
        // The cast cannot give null here, because accept has already made the same cast on this
        // unit.
        dynamic_cast<cSceneFog*>(unit)->setupFog(context);
        return;
    }
    // With no fog found, the three slots go back to their own defaults, so fog set by an earlier
    // draw does not carry over.
    for (uint32_t slot : {kSlotFogA, kSlotFogB, kSlotFogC}) context->setSlotDefault(slot, slot);
}

void sScene::applyToneMap(cDraw* context) {
    if (!context) return;
    auto accept = [](cUnit* unit, uint32_t) {
        return dynamic_cast<cSceneToneMap*>(unit) != nullptr;
    };
    if (cUnit* unit = lastInPass(kSceneToneMap, context, accept, 0)) {
        dynamic_cast<cSceneToneMap*>(unit)->setupToneMap(context);
        return;
    }
    // Fallback values for a pass without a tone map unit. The code slot below is reset even when
    // no block is handed out.
    if (float* block = context->newConstantBlock(kSlotToneMap, 4)) {
        block[0] = 0.5f;
        block[1] = 2.0f;
        block[2] = 1.0f;
        block[3] = 1.0f;
    }
    context->setSlotDefault(kSlotToneMapCode, kSlotToneMapCode);
}

// ---------------------------------------------------------------------------------------------
// Shadows

bool sScene::applyShadow(cDraw* context, uint32_t type) {
    if (!context) return false;
    const Range r = mRange[kSceneShadow];
    for (uint32_t i = r.first; i < r.first + r.count && i < mUnitNum; ++i) {
        cSceneShadow* shadow = dynamic_cast<cSceneShadow*>(mppUnits[i]);
        if (!shadow || !isDrawable(mppUnits[i], context) || shadow->isShadowDisabled()) continue;
        if (shadow->getShadowType() != type) continue;
        // The first match in sort order wins, unlike fog and tone map, where the last one does.
        // The search stops here, so at most one shadow is bound.
        shadow->bindShadow(context, 1, 1);
        return true;
    }
    return false;
}

uint32_t sScene::selectShadows(const cDraw* context, uint32_t type, uint32_t max,
                               const void* receiver, cSceneShadow** out) {
    // The output is kept sorted while the span is scanned, so no second pass is needed. The
    // caller's array must have room for max entries.
    uint32_t n = 0;
    const Range r = mRange[kSceneShadow];
    for (uint32_t i = r.first; i < r.first + r.count && i < mUnitNum; ++i) {
        cSceneShadow* shadow = dynamic_cast<cSceneShadow*>(mppUnits[i]);
        if (!shadow || shadow->getShadowType() != type || shadow->isShadowDisabled()) continue;
        if (!isDrawable(mppUnits[i], context) || !shadow->acceptsReceiver(receiver)) continue;
        // Smallest priority first; an equal one goes after the ones already there.
        uint32_t at = n;
        while (at > 0 && out[at - 1]->getShadowPriority() > shadow->getShadowPriority()) --at;
        // A shadow that would land behind a full list is dropped; otherwise the last entry falls
        // off. With max 2 and priorities 5, 3, 4 the list goes from 5 to 3, 5 and ends as 3, 4. A
        // max of 0 refuses all of them.
        if (at >= max) continue;
        if (n < max) ++n;
        for (uint32_t k = n - 1; k > at; --k) out[k] = out[k - 1];
        out[at] = shadow;
    }
    return n;
}

void sScene::applyShadows(cDraw* context, uint32_t typeMask, uint32_t max0, uint32_t max1,
                          const void* receiver) {
    if (!context) return;
    cSceneShadow* lists[2][2] = {};
    uint32_t counts[2] = {0, 0};
    // Each type has two entries in lists and two slots, so larger requests are cut to 2.
    const uint32_t maxima[2] = {std::min(max0, 2u), std::min(max1, 2u)};
    for (uint32_t type = 0; type < 2; ++type)
        if (typeMask & (1u << type))
            counts[type] = selectShadows(context, type, maxima[type], receiver, lists[type]);
    // Slots 0 and 1 belong to type 0, slots 2 and 3 to type 1. A type left out of typeMask has a
    // count of 0, so its slots go to the clear hook like any other empty slot.
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const uint32_t type = slot / 2, index = slot % 2;
        if (index < counts[type])
            lists[type][index]->bindShadowSlot(context, slot);
        else if (sShadowSlotClear)
            sShadowSlotClear(context, slot);
    }
}

void sScene::clearShadowSlots(cDraw* context) {
    if (!context || !sShadowSlotClear) return;
    for (uint32_t slot = 0; slot < 4; ++slot) sShadowSlotClear(context, slot);
}

cUnit* sScene::findShadowFor(cUnit* unit) {
    const Range r = mRange[kSceneShadow];
    for (uint32_t i = r.first; i < r.first + r.count && i < mUnitNum; ++i) {
        cSceneShadow* shadow = dynamic_cast<cSceneShadow*>(mppUnits[i]);
        // The null context means the view is not considered, and the shadow's disabled flag is not
        // looked at.
        if (shadow && isDrawable(mppUnits[i], nullptr) && shadow->acceptsReceiver(unit))
            return mppUnits[i];
    }
    return nullptr;
}

cSceneShadow* sScene::findLightShadow(const cDraw* context, const uLight* light) {
    if (!light) return nullptr;
    const Range r = mRange[kSceneShadow];
    for (uint32_t i = r.first; i < r.first + r.count && i < mUnitNum; ++i) {
        cSceneShadow* shadow = dynamic_cast<cSceneShadow*>(mppUnits[i]);
        if (!shadow || shadow->isShadowDisabled() || !isDrawable(mppUnits[i], context)) continue;
        if (shadow->isMappedToLight(light)) return shadow;
    }
    return nullptr;
}

bool sScene::hasSeveralShadows() {
    uint32_t c[2] = {0, 0};
    const Range r = mRange[kSceneShadow];
    for (uint32_t i = r.first; i < r.first + r.count && i < mUnitNum; ++i) {
        cSceneShadow* shadow = dynamic_cast<cSceneShadow*>(mppUnits[i]);
        if (!shadow || shadow->isShadowDisabled() || !isDrawable(mppUnits[i], nullptr)) continue;
        // A light's own shadow is drawn by the light, not over the receivers.
        if (shadow->isLightShadow()) continue;
        if (shadow->getShadowType() < 2) ++c[shadow->getShadowType()];
    }
    // Tests whether the larger of the two counts exceeds 1. One shadow of each type gives false;
    // two of the same type give true.
    return c[0] < c[1] ? c[1] > 1 : c[0] > 1;
}

// ---------------------------------------------------------------------------------------------
// Lights

namespace {

// State of one collectLights call, handed to the insert helper. In a scan, lights arrive in
// registry order and ties keep it; for tree hits the tree flag makes ties go by address, so the
// result does not depend on the order in which the tree is visited.
struct LightQuery {
    sScene::LightList* list;
    uint32_t capacity;
    bool tree;
    uint32_t floor;  // the global lights ahead of every local one
};

uint32_t priorityOf(const uLight* light) {
    return light->getPriority();
}

// Inserts by priority, highest first; ties after the ones there (scans) or by address (tree).
void insertLight(LightQuery& q, uLight* light) {
    sScene::LightList& l = *q.list;
    uint32_t at = l.count;
    // The search stops at the floor, so a local light cannot move ahead of a global one, whatever
    // its priority.
    while (at > q.floor) {
        const uLight* other = l.lights[at - 1];
        const bool before = priorityOf(light) > priorityOf(other) ||
                            (q.tree && priorityOf(light) == priorityOf(other) && light < other);
        if (!before) break;
        --at;
    }
    // A light that ranks behind a full list is dropped; otherwise the last entry makes room. With
    // floor 1, capacity 3 and a global light followed by priorities 5 and 2, a light of priority 4
    // passes the 2 and replaces it.
    if (at >= q.capacity) return;
    if (l.count < q.capacity) ++l.count;
    for (uint32_t k = l.count - 1; k > at; --k) l.lights[k] = l.lights[k - 1];
    l.lights[at] = light;
}

}  // namespace

uint32_t sScene::collectLights(LightList* out, uint32_t view, uint32_t mask, uint32_t capacity,
                               const SceneSphere& sphere) {
    if (!out) return 0;
    out->count = 0;
    capacity = std::min(capacity, kMaxLights);
    if (capacity == 0) return 0;
    // Shared by the global loop, the tree query and the scan, so all three apply the same
    // conditions. A light whose shader key is 0 is left out.
    auto accepts = [&](uLight* light) {
        return light && isDrawable(light, nullptr) && inView(light, view) &&
               (light->mGroup & mask) != 0 && light->getShaderKey() != 0;
    };
    // Global lights come first, in sort order, without a test against the sphere or their
    // priority. If they fill the capacity, no local light gets in.
    const Range global = mRange[kSceneGlobalLight];
    for (uint32_t i = global.first;
         i < global.first + global.count && i < mUnitNum && out->count < capacity; ++i) {
        uLight* light = asLight(mppUnits[i]);
        if (accepts(light)) out->lights[out->count++] = light;
    }
    struct Visit {
        sScene* scene;
        LightQuery query;
        decltype(accepts)* test;
    } visit{this, {out, capacity, false, out->count}, &accepts};
    // An empty tree falls back to the scan, so local lights are still found before updateTrees has
    // filled it.
    if (mUseBVH && !mLightTree.isEmpty()) {
        visit.query.tree = true;
        mLightTree.querySphere(
            sphere,
            [](void* c, void* user) {
                auto* v = static_cast<Visit*>(c);
                uLight* light = asLight(static_cast<cUnit*>(user));
                // The conditions are checked on each hit, since the light may have changed after
                // the tree was last updated.
                if ((*v->test)(light) && light->isBounded()) insertLight(v->query, light);
            },
            &visit);
    } else {
        const Range local = mRange[kSceneLocalLight];
        for (uint32_t i = local.first; i < local.first + local.count && i < mUnitNum; ++i) {
            uLight* light = asLight(mppUnits[i]);
            if (!accepts(light) || !light->isBounded()) continue;
            // The test uses the same box that updateTrees stores in the tree, so both ways judge a
            // light by the same bounds.
            if (!cSceneTree::sphereTouchesBox(sphere, boxOfSphere(light->getSphere()))) continue;
            insertLight(visit.query, light);
        }
    }
    return out->count;
}

void sScene::applyLights(cDraw* context, uint32_t mask, uint32_t capacity,
                         const SceneSphere& sphere) {
    if (!context) return;
    LightList list{};
    const uint32_t n = collectLights(&list, context->getViewNumber(), mask, capacity, sphere);
    // The sort and the grouping below must use the same handle, so the choice between approximate
    // and full shader is made in this one place.
    auto handleOf = [&](const uLight* light) {
        return mUseApproximateLighting && !light->getApproximateDisable()
                   ? light->getApproxShaderKey()
                   : light->getShaderKey();
    };
    // Selection sort by shader-system entry.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint32_t best = i;
        for (uint32_t k = i + 1; k < n; ++k)
            if ((handleOf(list.lights[k]) & 0xfff) < (handleOf(list.lights[best]) & 0xfff))
                best = k;
        std::swap(list.lights[i], list.lights[best]);
    }
    // The start values mark an empty group, whose first index 8 lies above its last index 0. A
    // group at positions 2 to 4 ends up with 2 and 4.
    float first[3] = {8.0f, 8.0f, 8.0f}, last[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < n; ++i) {
        // Must follow the sort, because the position in the list is the index the light is applied
        // with.
        list.lights[i]->apply(context, i, mUseApproximateLighting);
        const uint32_t h = handleOf(list.lights[i]);
        const int group = inGroup(kGroup1Handles, h)   ? 0
                          : inGroup(kGroup2Handles, h) ? 1
                          : inGroup(kGroup3Handles, h) ? 2
                                                       : -1;
        if (group < 0) continue;
        first[group] = std::min(first[group], float(i));
        last[group] = std::max(last[group], float(i));
    }
    // The block holds group 2, then group 1, then group 3, so the array indices run 1, 0, 2 and
    // not in table order.
    if (float* block = context->newConstantBlock(kSlotLightGroups, 8)) {
        block[0] = first[1];
        block[1] = last[1];
        block[2] = first[0];
        block[3] = last[0];
        block[4] = first[2];
        block[5] = last[2];
    }
    // Positions without a light are reset, so that functions and textures of an earlier draw do
    // not stay in them.
    for (uint32_t i = n; i < kMaxLights; ++i) {
        context->setSlotDefault(kSlotLightFunction + i, kSlotLightFunction + i);
        context->setTextureSlot(kSlotLightTexture2D + i, nullptr);
        context->setTextureSlot(kSlotLightTextureCube + i, nullptr);
    }
    for (uint32_t i = n; i < kMaxLights; ++i)
        context->setSlotDefault(kSlotLightDeferred + i, kSlotLightDeferred + i);
    setLightMaskConstant(context, mask & 0xff);
}

void sScene::setLightMaskConstant(cDraw* context, uint32_t value) {
    if (!context) return;
    value &= 0xff;
    const float* current = context->getConstantBlock(kSlotLightMask);
    // Turns the stored fraction back into an integer, with 0.5 added so that float error cannot
    // round it down. Mask 200 is stored as about 0.7843 and read back as 200. If the value is
    // unchanged, no new block is requested.
    if (current && uint32_t(current[0] * 255.0f + 0.5f) == value) return;
    if (float* block = context->newConstantBlock(kSlotLightMask, 4))
        block[0] = float(value) * 0.003921569f;
}

// Bit 0 of flags turns on the sum of approximate lights, bit 1 the shadow regions and bit 2 the
// ambient cube. An invalid sphere skips the first two, but the ambient light is still looked up
// and its block written.
void sScene::applyLightsToSphere(cDraw* context, uint32_t mask, uint32_t flags,
                                 const SceneSphere& sphere) {
    if (!context) return;
    const uint32_t view = context->getViewNumber();
    const bool valid = cSceneTree::isValid(sphere);
    float regionMax[2] = {0.0f, 0.0f};
    if ((flags & 2) && valid) {
        const Range r = mRange[kSceneShadowRegion];
        for (uint32_t i = r.first; i < r.first + r.count && i < mUnitNum; ++i) {
            cSceneShadowRegion* region = dynamic_cast<cSceneShadowRegion*>(mppUnits[i]);
            if (!region || !isDrawable(mppUnits[i], context)) continue;
            if (!cSceneTree::sphereTouchesBox(sphere, region->getRegionBounds())) continue;
            const float factor = region->getShadowFactor(sphere);
            // The largest factor is kept separately for the two region groups. Both start at 0, so
            // a negative factor has no effect.
            float& m = regionMax[region->getRegionGroup() ? 1 : 0];
            if (factor > m) m = factor;  // NaN never wins
        }
    }

    LightSH sum{};
    bool summed = false;
    if ((flags & 1) && valid) {
        const float s[4] = {sphere.x, sphere.y, sphere.z, sphere.radius};
        auto add = [&](uLight* light) {
            if (!light || (light->mGroup & mask) == 0 || !isDrawable(light, nullptr) ||
                !inView(light, view))
                return;
            // Takes only lights flagged as approximate only; the others are left out of this sum.
            if ((light->getAttr() & uLight::kAttrApproximateOnly) == 0) return;
            LightSH one{};
            // A light that reports no contribution does not set summed, so if none contributes,
            // the ambient fallback further down applies.
            if (!light->addApproximateLighting(context, s, &one)) return;
            for (uint32_t k = 0; k < 36; ++k) sum.c[k] = summed ? sum.c[k] + one.c[k] : one.c[k];
            summed = true;
        };
        const Range global = mRange[kSceneGlobalLight];
        for (uint32_t i = global.first; i < global.first + global.count && i < mUnitNum; ++i)
            add(asLight(mppUnits[i]));
        if (mUseBVH) {
            struct Visit {
                decltype(add)* fn;
            } visit{&add};
            mLightTree.querySphere(
                sphere,
                [](void* c, void* user) {
                    (*static_cast<Visit*>(c)->fn)(asLight(static_cast<cUnit*>(user)));
                },
                &visit);
        } else {
            const Range local = mRange[kSceneLocalLight];
            for (uint32_t i = local.first; i < local.first + local.count && i < mUnitNum; ++i) {
                uLight* light = asLight(mppUnits[i]);
                if (light && light->isBounded() &&
                    cSceneTree::sphereTouchesBox(sphere, boxOfSphere(light->getSphere())))
                    add(light);
            }
        }
    }
    context->setSlotDefault(kSlotSHCode, summed ? kSlotSHCode : kSlotSHCodeNone);

    JxVector3 ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    float lightMapAtten = 1.0f, envMapAtten = 1.0f;
    nDraw::Texture* cube = nullptr;
    const Range r = mRange[kSceneAmbientLight];
    for (uint32_t i = r.first; i < r.first + r.count && i < mUnitNum; ++i) {
        uLight* light = asLight(mppUnits[i]);
        if (!light || (light->mGroup & mask) == 0 || !isDrawable(light, context)) continue;
        // The first matching light supplies the ambient colour and the loop ends after it. A light
        // that is not a uAmbientLight gives just its colour; both attenuations stay 1 and the
        // default cube is used.
        ambient = light->mColor;
        if (light->getDTI()->isKindOf(&uAmbientLight::DTI)) {
            const auto* a = static_cast<const uAmbientLight*>(light);
            lightMapAtten = a->mLightMapAtten;
            envMapAtten = a->mEnvMapAtten;
            // This r hides the span of the same name inside the block; the loop condition still
            // reads the span.
            cResource* r = a->mpEnvCubeTexture;
            if (r && r->getDTI()->isKindOf(&rTexture::DTI))
                cube = static_cast<rTexture*>(r)->getTexture();
        }
        break;
    }
    if (flags & 4)
        context->setTextureSlot(kSlotAmbientCube, cube ? cube : mpSystemTextures[kTexDefaultCube]);
    else
        context->setTextureSlot(kSlotAmbientCube, nullptr);

    // 36 floats: 8 for ambient colour, attenuations and region maxima, then 28 for the seven
    // registers of four floats each.
    float* block = context->newConstantBlock(kSlotAmbient, 36);
    if (!block) return;
    block[0] = ambient.x;
    block[1] = ambient.y;
    block[2] = ambient.z;
    block[3] = lightMapAtten;
    block[4] = envMapAtten;
    block[5] = regionMax[0];
    block[6] = regionMax[1];
    // Without a sum, the ambient colour becomes the constant coefficient of each channel, and the
    // channels lie 12 floats apart. An ambient.x of 1 then gives 0.28209478 in reg[3], and the red
    // direction terms are zero.
    if (!summed) {
        sum = LightSH{};
        sum.c[0] = ambient.x;
        sum.c[12] = ambient.y;
        sum.c[24] = ambient.z;
    }
    // The seven irradiance registers of the order-2 coefficients.
    constexpr float c0 = 0.28209478f, c1 = 0.32573497f, c2 = 0.2731371f, c3 = 0.07884789f,
                    c3x3 = 0.23654369f, c4 = 0.13656855f;
    float* reg = block + 8;
    // Per channel, one register takes the linear terms and the constant, and another three
    // registers further on takes four quadratic terms. Coefficient 6 is used twice: its term has
    // the form 3z² - 1, so the -1 goes into the constant through c3 and the z² part uses c3x3,
    // three times c3.
    for (uint32_t ch = 0; ch < 3; ++ch) {
        const float* s = sum.c + ch * 12;
        float* a = reg + ch * 4;
        a[0] = -c1 * s[3];
        a[1] = -c1 * s[1];
        a[2] = c1 * s[2];
        a[3] = c0 * s[0] - c3 * s[6];
        float* b = reg + 12 + ch * 4;
        b[0] = c2 * s[4];
        b[1] = -c2 * s[5];
        b[2] = c3x3 * s[6];
        b[3] = -c2 * s[7];
    }
    // The ninth coefficient of each channel has no room in the registers above, so the three share
    // the last one.
    reg[24] = c4 * sum.c[8];
    reg[25] = c4 * sum.c[20];
    reg[26] = c4 * sum.c[32];
    reg[27] = 1.0f;
}

// ---------------------------------------------------------------------------------------------
// Winds

namespace {

// The two arrays run in parallel: entry k of both is the same object, once as wind interface and
// once as unit. An insert has to shift both together.
struct WindQuery {
    cSceneWind* list[sScene::kMaxWinds + 1];
    cUnit* units[sScene::kMaxWinds + 1];
    uint32_t count;
    uint32_t capacity;
};

void insertWind(WindQuery& q, cUnit* unit, cSceneWind* wind) {
    uint32_t at = q.count;
    while (at > 0) {
        const cSceneWind* other = q.list[at - 1];
        // Higher priority goes first and ties go to the lower unit address. As the visiting order
        // plays no part, a tree query and a scan that find the same winds give the same list.
        const bool before =
            wind->getWindPriority() > other->getWindPriority() ||
            (wind->getWindPriority() == other->getWindPriority() && unit < q.units[at - 1]);
        if (!before) break;
        --at;
    }
    if (at >= q.capacity) return;
    if (q.count < q.capacity) ++q.count;
    for (uint32_t k = q.count - 1; k > at; --k) {
        q.list[k] = q.list[k - 1];
        q.units[k] = q.units[k - 1];
    }
    q.list[at] = wind;
    q.units[at] = unit;
}

}  // namespace

uint32_t sScene::collectWinds(uint32_t capacity, const JxAABB& box, cUnit** out, uint32_t maskA,
                              uint32_t maskB) {
    // Sorts the winds by class rather than by type and passes no context, so the view is not
    // tested.
    return collectWindsFor(capacity, box, out, maskA, maskB, false, nullptr, nullptr);
}

uint32_t sScene::collectWindsFor(uint32_t capacity, const JxAABB& box, cUnit** out, uint32_t maskA,
                                 uint32_t maskB, bool byType, uint32_t* groupCounts,
                                 const cDraw* context) {
    // The capacity is cut to kMaxWinds, the size of the local arrays. The caller's array needs
    // room for as many units as the cut capacity.
    capacity = std::min(capacity, kMaxWinds);
    if (!out || capacity == 0) return 0;
    auto matches = [&](cUnit* unit, cSceneWind* wind) {
        return wind && isDrawable(unit, context) && (wind->getWindType() & maskA) != 0 &&
               (wind->getWindGroup() & maskB) != 0;
    };
    cUnit* directional[kMaxWinds];
    uint32_t nd = 0;
    const Range d = mRange[kSceneDirectionalWind];
    // Directional winds are taken without a test against the box and use up capacity first; local
    // winds share what is left.
    for (uint32_t i = d.first; i < d.first + d.count && i < mUnitNum && nd < capacity; ++i) {
        cSceneWind* wind = dynamic_cast<cSceneWind*>(mppUnits[i]);
        if (!matches(mppUnits[i], wind)) continue;
        if (byType ? wind->getWindType() != 1
                   : wind->getWindClass() != cSceneWind::kClassDirectional)
            continue;
        directional[nd++] = mppUnits[i];
    }
    WindQuery q{};
    q.capacity = capacity - nd;
    // An invalid box leaves just the directional winds in the result.
    if (q.capacity > 0 && cSceneTree::isValid(box)) {
        struct Visit {
            WindQuery* q;
            decltype(matches)* test;
        } visit{&q, &matches};
        auto take = [](void* c, void* user) {
            auto* v = static_cast<Visit*>(c);
            cUnit* unit = static_cast<cUnit*>(user);
            cSceneWind* wind = dynamic_cast<cSceneWind*>(unit);
            // The type, group and drawability tests are repeated for each hit, because the tree
            // knows only the bounds.
            if ((*v->test)(unit, wind)) insertWind(*v->q, unit, wind);
        };
        if (mUseBVH) {
            mWindTree.queryBox(box, take, &visit);
        } else {
            const Range l = mRange[kSceneLocalWind];
            for (uint32_t i = l.first; i < l.first + l.count && i < mUnitNum; ++i) {
                cSceneWind* wind = dynamic_cast<cSceneWind*>(mppUnits[i]);
                if (wind && cSceneTree::boxesOverlap(box, wind->getWindBounds()))
                    take(&visit, mppUnits[i]);
            }
        }
    }
    // Directional winds, then point winds in order, then the others from the end backwards.
    const uint32_t total = nd + q.count;
    // Points are written from the front and the rest from the back, so the latter come out
    // reversed. One directional D and sorted local winds P1, L1, P2, L2 give D, P1, P2, L2, L1,
    // with group counts 1, 2 and 2.
    uint32_t front = 0, back = total;
    for (uint32_t i = 0; i < nd; ++i) out[front++] = directional[i];
    for (uint32_t i = 0; i < q.count; ++i) {
        const bool point = byType ? q.list[i]->getWindType() == 2
                                  : q.list[i]->getWindClass() == cSceneWind::kClassPoint;
        if (point) out[front++] = q.units[i];
    }
    const uint32_t pointEnd = front;
    for (uint32_t i = 0; i < q.count; ++i) {
        const bool point = byType ? q.list[i]->getWindType() == 2
                                  : q.list[i]->getWindClass() == cSceneWind::kClassPoint;
        if (!point) out[--back] = q.units[i];
    }
    if (groupCounts) {
        groupCounts[0] = nd;
        groupCounts[1] = pointEnd - nd;
        groupCounts[2] = total - pointEnd;
    }
    return total;
}

void sScene::applyWindsToBox(cDraw* context, uint32_t capacity, const JxAABB& box, uint32_t maskA,
                             uint32_t maskB, float scale, float directionalFactor,
                             float localFactor) {
    if (!context) return;
    // With nothing to look for, only the code slot is set; the wind block and the per-group slots
    // keep what they hold.
    if (capacity == 0 || maskA == 0 || maskB == 0) {
        context->setSlotDefault(kSlotWindCode, kSlotWindCodeNone);
        return;
    }
    cUnit* winds[kMaxWinds];
    uint32_t groups[3] = {0, 0, 0};
    const uint32_t n = collectWindsFor(capacity, box, winds, maskA, maskB, true, groups, context);
    if (float* block = context->newConstantBlock(kSlotWind, 4 + 3 * kMaxWinds * 4)) {
        // The header holds running ends rather than sizes: groups of 1, 2 and 2 winds are stored
        // as 1, 3 and 5.
        block[0] = float(groups[0]);
        block[1] = float(groups[0] + groups[1]);
        block[2] = float(n);
        block[3] = 0.0f;
        float* rowA = block + 4;
        float* rowB = rowA + kMaxWinds * 4;
        float* rowC = rowB + kMaxWinds * 4;
        // Clears all three tables at once, since they lie one after another, so entries beyond the
        // last wind read as zero.
        std::memset(rowA, 0, sizeof(float) * kMaxWinds * 12);
        for (uint32_t j = 0; j < n; ++j) {
            // The cast succeeds because collectWindsFor returns only units that already passed it.
            const cSceneWind* wind = dynamic_cast<const cSceneWind*>(winds[j]);
            float p[3] = {0.0f, 0.0f, 0.0f};
            wind->getWindParams(p);
            // Directional winds come first in the list, so the index alone tells which factor
            // applies.
            rowA[j * 4 + 0] = p[0] * (j < groups[0] ? directionalFactor : localFactor);
            rowA[j * 4 + 1] = p[1] * scale;
            rowA[j * 4 + 2] = p[2];
            const JxVector4 a = wind->getWindVectorA(), b = wind->getWindVectorB();
            std::memcpy(rowB + j * 4, &a, sizeof(a));
            std::memcpy(rowC + j * 4, &b, sizeof(b));
        }
    }
    // Compared as signed 64-bit values so that a negative threshold works: -1 turns on all three
    // groups even without a wind. With threshold 4, a fifth wind turns them all on; below that,
    // only groups that hold winds are on.
    const bool all = int64_t(n) > int64_t(mUberWindThreshold);
    const uint32_t codes[3][2] = {{kSlotWindDirectional, kSlotWindDirectionalOn},
                                  {kSlotWindPoint, kSlotWindPointOn},
                                  {kSlotWindLine, kSlotWindLineOn}};
    for (uint32_t g = 0; g < 3; ++g)
        context->setSlotDefault(codes[g][0], (all || groups[g]) ? codes[g][1] : codes[g][0]);
    context->setSlotDefault(kSlotWindCode, kSlotWindCode);
}

namespace {

// Ends with a null name, so a reader can walk the table without knowing its length. The shifts are
// unsigned because bit 31 does not fit a signed int.
constexpr sScene::GroupBitName kGroupBitNames[33] = {
    {"GROUP_0", 1u << 0},   {"GROUP_1", 1u << 1},   {"GROUP_2", 1u << 2},   {"GROUP_3", 1u << 3},
    {"GROUP_4", 1u << 4},   {"GROUP_5", 1u << 5},   {"GROUP_6", 1u << 6},   {"GROUP_7", 1u << 7},
    {"GROUP_8", 1u << 8},   {"GROUP_9", 1u << 9},   {"GROUP_10", 1u << 10}, {"GROUP_11", 1u << 11},
    {"GROUP_12", 1u << 12}, {"GROUP_13", 1u << 13}, {"GROUP_14", 1u << 14}, {"GROUP_15", 1u << 15},
    {"GROUP_16", 1u << 16}, {"GROUP_17", 1u << 17}, {"GROUP_18", 1u << 18}, {"GROUP_19", 1u << 19},
    {"GROUP_20", 1u << 20}, {"GROUP_21", 1u << 21}, {"GROUP_22", 1u << 22}, {"GROUP_23", 1u << 23},
    {"GROUP_24", 1u << 24}, {"GROUP_25", 1u << 25}, {"GROUP_26", 1u << 26}, {"GROUP_27", 1u << 27},
    {"GROUP_28", 1u << 28}, {"GROUP_29", 1u << 29}, {"GROUP_30", 1u << 30}, {"GROUP_31", 1u << 31},
    {nullptr, 0},
};
// Holds the first eight groups and its own null end mark, so it can be walked in the same way as
// the full table.
constexpr sScene::GroupBitName kShortGroupBitNames[9] = {
    kGroupBitNames[0], kGroupBitNames[1], kGroupBitNames[2], kGroupBitNames[3], kGroupBitNames[4],
    kGroupBitNames[5], kGroupBitNames[6], kGroupBitNames[7], {nullptr, 0},
};

}  // namespace

const sScene::GroupBitName* sScene::getGroupBitNames() {
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return kGroupBitNames;
}

const sScene::GroupBitName* sScene::getShortGroupBitNames() {
    return kShortGroupBitNames;
}
