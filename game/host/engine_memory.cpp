/*
 * Sets up the engine's memory: a fixed table describes the heaps, and each heap built from it is
 * installed as the allocator of one or more allocation categories. A second table assigns
 * categories to classes by name, which ties a class to a heap through the category they share. The
 * full setup registers the categories, assigns them to the classes, creates the heaps and last
 * hands the string category's allocator to the string code. Heap creation goes on past a failure
 * and reports it in the result, so a false return can leave some categories served by new heaps
 * and others as they were.
 */
#include "game/host/engine_memory.h"

#include <cstdio>

#include "engine/core/allocator.h"
#include "engine/core/jx_string.h"
#include "engine/core/scalable_allocator.h"
#include "engine/core/type_record.h"
#include "engine/framework/app.h"

namespace {

// Every heap in the table is created with these same flags.
constexpr uint32_t kHeapFlags = kJxAllocLockAlways | kJxAllocLockMultithread;  // 6

// The last number of a row is how many categories stand in its braces, and installHeap walks
// exactly that many, so the two must change together. The "Global" row must stay first because
// rebuildGlobalHeap takes it by index. No row names kJxAllocDefault, kJxAllocDevelop or
// kJxAllocUI, so creating these heaps does not change the allocators of those categories.
const EngineHeapSpec kHeaps[] = {
    {"Global", 0, 64, 6, 8, {kJxAllocGlobal}, 1},
    {"Temp", 0, 256, 6, 8, {kJxAllocTemporary}, 1},
    {"Resource", 0, 256, 6, 8, {kJxAllocCollada, kJxAllocResource}, 2},
    {"System", 4, 48, 0, 1, {kJxAllocSystem, kJxAllocNetwork}, 2},
    {"Unit", 4, 32, 6, 8, {kJxAllocUnit, kJxAllocAI, kJxAllocEffect, kJxAllocGUI}, 4},
    {"Area", 3, 1, 6, 8, {kJxAllocArea}, 1},
    {"Array/String", 3, 64, 6, 8, {kJxAllocString, kJxAllocArray}, 2},
    {"Sound", 2, 16, 6, 8, {kJxAllocSound}, 1},
    {"Collision", 3, 4, 0, 8, {kJxAllocCollision}, 1},
    {"Physics", 3, 16, 6, 8, {kJxAllocPhysics}, 1},
};

// One row of the class list below, handed to the category map in list order.
struct ClassCategory {
    // Nested classes are written with their scope, as in "JxFile::FileInfo".
    const char* name;
    uint32_t category;
};

// The game's class list. Lookup takes the first entry of a name, so "cUUID" stays DEVELOP.
// Classes that are not listed take their nearest listed ancestor's or enclosing scope's
// category ("JxHeapArray" and "JxTree::Node" take ARRAY that way).
const ClassCategory kClassList[] = {
    // DEFAULT
    {"sMain", kJxAllocDefault},
    {"sApp", kJxAllocDefault},
    {"sResource::RemoteInfo", kJxAllocDefault},
    {"JxAllocator", kJxAllocDefault},
    // GLOBAL
    {"JxPerformance", kJxAllocGlobal},
    {"JxPerformanceCounter", kJxAllocGlobal},
    {"JxPerformanceTimer", kJxAllocGlobal},
    {"JxPreProcessor", kJxAllocGlobal},
    {"JxPreProcessor::Include", kJxAllocGlobal},
    {"JxPropertyObject", kJxAllocGlobal},
    {"JxRegistry", kJxAllocGlobal},
    {"JxStream", kJxAllocGlobal},
    {"JxThread", kJxAllocGlobal},
    {"JxFile", kJxAllocGlobal},
    {"JxFile::FileInfo", kJxAllocGlobal},
    {"cBlendState", kJxAllocGlobal},
    {"cDraw", kJxAllocGlobal},
    {"cArchiveLoader", kJxAllocGlobal},
    // ARRAY
    {"JxArray", kJxAllocArray},
    {"JxTree", kJxAllocArray},
    {"JxMap", kJxAllocArray},
    {"JxDtiArray", kJxAllocArray},
    {"JxDtiSelecter", kJxAllocArray},
    {"JxPropertyList", kJxAllocArray},
    // COLLISION
    {"JxCollision", kJxAllocCollision},
    {"JxCollisionUtil", kJxAllocCollision},
    {"JxGeometry", kJxAllocCollision},
    {"JxCollisionGjk", kJxAllocCollision},
    {"JxCollisionMpr", kJxAllocCollision},
    {"JxCollisionEpa", kJxAllocCollision},
    {"cDynamicBVHCollision", kJxAllocCollision},
    {"nCollision", kJxAllocCollision},
    {"nCollisionUtil", kJxAllocCollision},
    // DEVELOP
    {"JxCollada", kJxAllocDevelop},
    {"cUUID", kJxAllocDevelop},
    {"nShaderCollection", kJxAllocDevelop},
    {"nArchiveTest", kJxAllocDevelop},
    // UI
    {"JxUI", kJxAllocUI},
    {"JxCollisionUI", kJxAllocUI},
    {"JxUIGraphics", kJxAllocUI},
    // RESOURCE
    {"cResource", kJxAllocResource},
    {"nDraw", kJxAllocResource},
    {"cSwingParameters", kJxAllocResource},
    {"JxFCurve", kJxAllocResource},
    {"JxFCurve", kJxAllocResource},
    {"JxFCurve::Key", kJxAllocResource},
    {"nGraphComponent::Base", kJxAllocResource},
    {"cBVHCollision", kJxAllocResource},
    {"cGridCollision", kJxAllocResource},
    {"cAIResource", kJxAllocResource},
    {"cResourceData", kJxAllocResource},
    {"nZone", kJxAllocResource},
    {"cZoneContents", kJxAllocResource},
    {"cMetaSetPropertyData", kJxAllocResource},
    {"cSbBatchTable", kJxAllocResource},
    {"cSbLocalPrimInfo", kJxAllocResource},
    {"cUUID", kJxAllocResource},
    // SYSTEM
    {"cSystem", kJxAllocSystem},
    {"cPrimObj", kJxAllocSystem},
    {"cShadowPriorityState", kJxAllocSystem},
    {"sCollision", kJxAllocSystem},
    {"cWind", kJxAllocSystem},
    {"cZoneLayout", kJxAllocSystem},
    {"sApp::Item", kJxAllocSystem},
    {"System::GROUND_CONTACT_INFO", kJxAllocSystem},
    // UNIT
    {"cUnit", kJxAllocUnit},
    {"nPrim::PrimVertex", kJxAllocUnit},
    {"cSwing", kJxAllocUnit},
    {"cInstancing", kJxAllocUnit},
    {"cInstancingCulling", kJxAllocUnit},
    {"cInstancingDirect", kJxAllocUnit},
    {"cInstancingDynamic", kJxAllocUnit},
    {"cInstancingFromNulls", kJxAllocUnit},
    {"cInstancingFromMatrices", kJxAllocUnit},
    {"cSCGPlusInstancing", kJxAllocUnit},
    {"cZoneListener", kJxAllocUnit},
    {"cSimWaterDraw", kJxAllocUnit},
    // AREA
    {"cArea", kJxAllocArea},
    // PHYSICS
    {"nPhysics", kJxAllocPhysics},
    {"nPhysics::System", kJxAllocPhysics},
    // NETWORK
    {"JxNetObject", kJxAllocNetwork},
    {"cRemoteProcedure", kJxAllocNetwork},
    {"cRemoteCall", kJxAllocNetwork},
    {"nNetwork", kJxAllocNetwork},
    {"cStateMachineBase", kJxAllocNetwork},
    // AI
    {"nAI", kJxAllocAI},
    {"cAIObject", kJxAllocAI},
    // EFFECT
    {"cParticleManager", kJxAllocEffect},
    {"uBaseEffect", kJxAllocEffect},
    {"uEffect2D", kJxAllocEffect},
    {"uSimpleEffect", kJxAllocEffect},
    {"uEffectEmitter", kJxAllocEffect},
    {"uMultiFilter", kJxAllocEffect},
    {"uSynchroPointLight", kJxAllocEffect},
    {"uSynchroSpotLight", kJxAllocEffect},
    {"uSynchroLightShaft", kJxAllocEffect},
    {"uSynchroModel", kJxAllocEffect},
    {"uSynchroGrassWindPoint", kJxAllocEffect},
    {"uSynchroGrassWindDirection", kJxAllocEffect},
    {"uSynchroGrassWindLine", kJxAllocEffect},
    {"uSynchroAdhesion", kJxAllocEffect},
    // GUI
    {"nGUI", kJxAllocGUI},
    {"uGUI", kJxAllocGUI},
    {"cGUIObject", kJxAllocGUI},
    {"cGUIInstance", kJxAllocGUI},
    {"cGUIVariable", kJxAllocGUI},
    {"cGUIMessageAnalyzer", kJxAllocGUI},
    {"cGUIFontFilter", kJxAllocGUI},
    {"nGUISample::Control", kJxAllocGUI},
};

// Builds one heap through its type record; null when the object or its region is missing.
JxScalableAllocator* createHeap(const EngineHeapSpec& spec) {
    // The cast fits because the object comes from JxScalableAllocator's own type record.
    auto* heap = static_cast<JxScalableAllocator*>(JxScalableAllocator::DTI.newInstance());
    if (!heap) {
        std::fprintf(stderr, "engine memory: no object for heap \"%s\"\n", spec.name);
        return nullptr;
    }
    // The table holds sizes in megabytes and the shift turns them into bytes: 64 becomes 67108864.
    heap->initManagers(spec.name, spec.memoryType, spec.megabytes << 20, kHeapFlags,
                       spec.granularityIndex, spec.managerCount);
    // Whether the heap got its memory shows only after initManagers. A heap without a region is
    // deleted here, before any category can point to it.
    if (!heap->hasRegion()) {
        std::fprintf(stderr, "engine memory: heap \"%s\" has no region\n", spec.name);
        delete heap;
        return nullptr;
    }
    return heap;
}

// All categories of a row share one heap object: for "Unit", the unit, AI, effect and GUI
// categories get the same pointer. When creation fails no category is touched, so each keeps the
// allocator it had.
bool installHeap(const EngineHeapSpec& spec) {
    JxScalableAllocator* heap = createHeap(spec);
    if (!heap) return false;
    for (uint32_t i = 0; i < spec.entryCount; ++i) setAllocator(spec.entries[i], heap);
    return true;
}

}  // namespace

// Points at the static table, which the caller must not free; getEngineHeapSpecCount gives its
// length.
const EngineHeapSpec* getEngineHeapSpecs() {
    return kHeaps;
}
uint32_t getEngineHeapSpecCount() {
    // Taken from the array itself, so a row added to the table is counted without a change here.
    return sizeof(kHeaps) / sizeof(kHeaps[0]);
}

bool createApplicationHeaps() {
    bool ok = true;
    // installHeap stands on the left of && so that it runs for every row. With `ok` first, one
    // failure would skip all the heaps after it.
    for (const EngineHeapSpec& spec : kHeaps) ok = installHeap(spec) && ok;
    return ok;
}

// Builds a new heap from the table's first row and points the global category at it; the other
// categories keep their heaps.
bool rebuildGlobalHeap() {
    return installHeap(kHeaps[0]);
}

bool setupAllocatorCategories() {
    // The application's own categories come first; the test category and the final count are set
    // on top of them.
    sApp::registerAllocatorCategories();
    setAllocatorCategoryName(kJxAllocTestUnit, "TEST_UNIT");
    // Categories are numbered from zero, so the count has to be one more than the highest index
    // for that index to lie within it.
    setAllocatorCategoryCount(kJxAllocTestUnit + 1);

    {
        // The map is needed only to assign the categories. The enclosing braces end its life
        // before createApplicationHeaps starts replacing allocators.
        JxClassCategoryMap map(256);
        // Adding in list order matters, since a name listed twice is resolved by its first entry.
        for (const ClassCategory& entry : kClassList) map.add(entry.name, entry.category);
        assignAllDTICategories(map);
    }

    // The result is kept rather than returned at once, so the string allocator is set even when a
    // heap failed.
    bool ok = createApplicationHeaps();
    // Must follow heap creation: only then does the string category lead to the "Array/String"
    // heap. Asked earlier, getAllocator would give the allocator that was installed before it,
    // which is also what it gives if that heap could not be created.
    setStringAllocator(getAllocator(kJxAllocString));
    return ok;
}
