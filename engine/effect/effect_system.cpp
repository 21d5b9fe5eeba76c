/*
 * Holds the state that effects share, hands it out through queries and setters, and passes
 * full-screen filter requests on to filter units. The constructor fills in defaults and then runs
 * clearAll, which sets the filter groups, kill range and adhesion counters, so that call has to
 * stay part of construction. In a frame, beginFrame drops filter units that have ended, update
 * counts the frame and may turn the wind into the global force, and each request goes through
 * requestPass into its FilterGroup, which makes units on demand. Random event numbers, serial
 * numbers, the adhesion counters and filter requests are used under the system's lock, while job
 * threads draw from their own generator and scratch slice without it. registerProperties exposes
 * the same state by name, going through the setters where a value has a range or a derived partner
 * to keep.
 */
#include "engine/effect/effect_system.h"

#include <cmath>

#include "engine/core/allocator.h"
#include "engine/core/jx_math.h"
#include "engine/core/property_list.h"
#include "engine/effect/particle_filter_pass.h"
#include "engine/effect/particle_generator_family.h"
#include "engine/framework/unit_system.h"
#include "engine/framework/app.h"
#include "engine/framework/main_system.h"
#include "engine/framework/unit.h"
#include "engine/render/material_std.h"
#include "engine/render/render_system.h"

JX_DEFINE_CLASS(sEffect, cSystem, 0);

// Null before construction and after destruction, which is why FilterGroup::forgetEnded tests it
// before use.
sEffect* sEffect::sInstance = nullptr;

namespace {

// Property callbacks receive their owner as a void pointer. The cast only undoes a conversion from
// sEffect*, so registrations have to pass the sEffect pointer itself and not one of a base class.
sEffect& effectOf(void* owner) {
    return *static_cast<sEffect*>(owner);
}

// Indexed by cull type. The constructor feeds these through setCullDist, which adds the squares.
constexpr float kCullDefaults[sEffect::kCullTypes] = {20000, 15000, 10000, 5000, 4000, 3000, 2000, 1000};
// Indexed by FilterKind: blur 4100, colour correction 26000, god rays 1024, bloom 1000.
constexpr uint32_t kFilterPriorities[sEffect::kFilterKinds] = {4100, 26000, 1024, 1000};

// Levels of the LOD types below near, from near to far, at and beyond far.
constexpr uint8_t kLODLevels[sEffect::kLODTypes][3] = {
    {0, 1, 3}, {0, 1, 1}, {0, 0, 1}, {3, 1, 0}, {1, 1, 0}, {1, 0, 0}};

// The numbers are the EffectVolume values, and the entry with the null name ends the list.
const sApp::Choice kVolumeChoices[] = {{"LOW", 0}, {"MEDIUM", 1}, {"HIGH", 2}, {nullptr, 0}};

// Reads the unit, so the caller must know that it still exists; forgetEnded looks for it on the
// filter line first.
bool isBornOrActive(const cUnit* unit) {
    const uint32_t state = unit->getState();
    return state == cUnit::kStateBorn || state == cUnit::kStateActive;
}

// The four properties of one filter group: pass, num, draw max (bytes) and draw priority.
template <uint32_t Kind>
void addFilterGroup(JxPropertyList* list, sEffect* owner, const char* const names[4]) {
    // The callbacks are plain function pointers and cannot capture anything, so the group index
    // reaches them as the template argument Kind.
    list->addAccessor(owner, names[0], kJxPropU32, +[](void* o) -> uint32_t { return effectOf(o).mFilterGroup[Kind].pass; },
                      +[](void* o, uint32_t v) { effectOf(o).mFilterGroup[Kind].pass = static_cast<uint8_t>(v); }, 0);
    list->addAccessor(owner, names[1], kJxPropU32, +[](void* o) -> uint32_t { return effectOf(o).mFilterGroup[Kind].num; },
                      +[](void* o, uint32_t v) { effectOf(o).mFilterGroup[Kind].num = static_cast<uint8_t>(v); }, 0);
    // The draw max is handed to a filter unit only when the unit is made, so a new value leaves
    // the units already in the group as they are.
    list->addAccessor(owner, names[2], kJxPropU32,
                      +[](void* o) -> uint32_t { return effectOf(o).mFilterGroup[Kind].drawMax; },
                      +[](void* o, uint32_t v) { effectOf(o).mFilterGroup[Kind].drawMax = static_cast<uint8_t>(v); }, 0);
    // Unlike the draw max, the priority is handed over on every request and so reaches existing
    // units too.
    list->addAccessor(owner, names[3], kJxPropU32,
                      +[](void* o) -> uint32_t { return effectOf(o).mFilterGroup[Kind].drawPriority; },
                      +[](void* o, uint32_t v) { effectOf(o).mFilterGroup[Kind].drawPriority = v; }, 0);
}

// Type is a template argument for the same reason as Kind above. The value travels as (start,
// length), while mLODDist stores near and far.
template <uint32_t Type>
void addLODRange(JxPropertyList* list, sEffect* owner, const char* name) {
    list->addAccessor(
        owner, name, kJxPropRangeF,
        +[](void* o, void* buffer) -> const void* {
            *static_cast<JxVector2*>(buffer) = effectOf(o).getLODRange(Type);
            return buffer;
        },
        +[](void* o, const void* value) { effectOf(o).setLODRange(Type, *static_cast<const JxVector2*>(value)); }, 0);
}

// Copies the value into the buffer of the caller and returns that buffer, so no pointer into the
// system leaves the getter.
template <class T>
const void* vectorGetter(void* buffer, const T& value) {
    *static_cast<T*>(buffer) = value;
    return buffer;
}

}  // namespace

// --- filter groups ----------------------------------------------------------------------------

void sEffect::FilterGroup::init(uint8_t filterKind) {
    // Only the pointers are dropped here; the units are not killed.
    for (cUnit*& u : units) u = nullptr;
    kind = filterKind;
    pass = 5;
    num = 16;
    drawMax = 1;
    // A kind outside the table takes the priority of the blur group.
    drawPriority = kFilterPriorities[filterKind < kFilterKinds ? filterKind : 0];
}

// Runs at the start of each frame and again before every request, so a slot that is still set
// afterwards can be used by the request.
void sEffect::FilterGroup::forgetEnded() {
    // A filter the unit system has let go of (and may have deleted since) is no longer on the
    // filters' line: it is forgotten without being read.
    sUnit* unitSystem = sUnit::getInstance();
    sEffect* effects = sEffect::getInstance();
    sUnit::MoveLine* line = unitSystem && effects ? unitSystem->getLine(effects->getFilterUnitLine()) : nullptr;
    // Compares addresses only and never reads through the stored pointer, which may be stale. It
    // walks the whole line in the worst case, once per occupied slot.
    auto onLine = [line](const cUnit* unit) {
        for (const cUnit* u = line->getFirst(); u; u = u->getNext())
            if (u == unit) return true;
        return false;
    };
    for (cUnit*& u : units) {
        // The order of the tests matters: when the line is known, a unit missing from it is
        // dropped before isBornOrActive would read its state. Without a line the state alone
        // decides.
        if (u && ((line && !onLine(u)) || !isBornOrActive(u))) u = nullptr;
    }
}

// Works through the viewports one by one: reuse the unit in the slot, or make, register and
// configure a new one, then add the record to it. A failure at any step skips that viewport and
// leaves its slot null, so the next request tries again.
void sEffect::FilterGroup::request(const void* record, rTexture* texture) {
    // The filter units come from the screen filters through createLinkedUnit; until it has them
    // every viewport of the mask goes without a pass.
    forgetEnded();
    // The cast is unchecked, so every kind of record has to begin with a FilterPassHeader.
    const uint32_t mask = static_cast<const FilterPassHeader*>(record)->viewMask;
    constexpr LinkedUnitKind kKinds[kFilterKinds] = {LinkedUnitKind::BlurFilter, LinkedUnitKind::ColorCorrectFilter,
                                                     LinkedUnitKind::GodRaysFilter, LinkedUnitKind::BloomFilter};
    // Bit v of the mask stands for viewport v: a mask of 0x5 serves viewports 0 and 2. Bits from 8
    // upwards are ignored.
    for (uint32_t v = 0; v < kViewports; ++v) {
        if (!(mask & (1u << v))) continue;
        // A reference, so that assigning to it below stores the new unit in the group.
        cUnit*& unit = units[v];
        if (!unit) {
            cUnit* made = createLinkedUnit(kKinds[kind < kFilterKinds ? kind : 0], nullptr);
            // The cast gives null both when no unit was made and when the unit is not a filter
            // receiver; only in the second case is there something to kill.
            auto* filter = dynamic_cast<MultiFilterReceiver*>(made);
            if (!filter) {
                if (made) made->kill();
                continue;
            }
            // With no unit system this step is skipped and the unit is still used. If the line
            // refuses the unit, it is killed and not stored.
            if (sUnit* unitSystem = sUnit::getInstance();
                unitSystem && !unitSystem->addUnit(sEffect::getInstance()->getFilterUnitLine(), made)) {
                made->kill();
                continue;
            }
            if (!filter->setDrawMax(drawMax)) {
                made->kill();
                continue;
            }
            // Restricts the unit to its own viewport, for example 0x8 for viewport 3.
            made->setDrawView(1u << v);
            // Stored only after every step has succeeded, so the group never keeps a
            // half-configured unit.
            unit = made;
        }
        if (auto* filter = dynamic_cast<MultiFilterReceiver*>(unit)) {
            // Repeated on each request, which is how changes to the pass and priority properties
            // reach a unit made earlier.
            filter->setPass(pass, drawPriority);
            filter->addEntry(record, kind == kFilterBlur ? texture : nullptr);
        }
    }
}

// --- construction -----------------------------------------------------------------------------

sEffect::sEffect()
    : mEventRandomSeed(kDefaultEventRandomSeed),
      mForceVec{0, 0, 0, 0},
      mForceDir{0, 0, 1, 0},
      mForcePower(0),
      mFrameCount(0),
      mAdhesionParam(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1),
      mTempBuff(nullptr),
      mTempBuffSize(0) {
    sInstance = this;
    mOwnLock = true;
    mEventRandom.setSeed(mEventRandomSeed);
    // Each slice gets a different seed, so the job threads do not all produce the same sequence.
    for (uint32_t i = 0; i < kJobThreadSlices; ++i) mThreadRandom[i].setSeed(JxRandom::kDefaultSeed + i);
    // Relies on mTempBuff having been set to null in the initializer list, because setTempBuffSize
    // frees any non-null buffer. The default of 0x8000 bytes per slice allocates 512 KiB for the
    // 16 slices.
    setTempBuffSize(kDefaultTempBuffSize);
    const sMain* main = sMain::getInstance();
    mEffectFps = main ? main->getFps() : 60.0f;
    mEffectFpsEnable = false;
    const sRender* render = sRender::getInstance();
    const JxPoint screen = render ? render->getScreenSize() : JxPoint{1280, 720};
    mDefaultScreenSize[0] = static_cast<uint32_t>(screen.x);
    mDefaultScreenSize[1] = static_cast<uint32_t>(screen.y);
    mDefaultSizeAdjustType = 3;
    mWindDeltaTime = 1.0f;
    mWindMove = false;
    mWindDeltaTimeActive = false;
    // Stored as near and far; getLODRange reports this default as (2000, 3000).
    for (LODRange& r : mLODDist) r = {2000.0f, 5000.0f};
    // kNoLOD is one past the last LOD type, so getLODLevel answers 0 for it at any distance.
    mDefaultLODType = kNoLOD;
    mExclusionTrait = 0;
    mLifeRateCurveFlag = false;
    mVibrationEnable = true;
    mEffectVolume = kVolumeHigh;
    mChildUnitLevel = 2;
    // Goes through the setter so that the squared distances are filled in as well.
    for (uint32_t i = 0; i < kCullTypes; ++i) setCullDist(i, kCullDefaults[i]);
    if (sApp* app = sApp::getInstance()) {
        JxProperty volume{};
        volume.initAccessor(
            this, kJxPropU32, "EffectVolume", jxPropertyFn(+[](void* o) -> uint32_t { return effectOf(o).mEffectVolume; }),
            jxPropertyFn(+[](void* o, uint32_t v) { effectOf(o).mEffectVolume = v; }), 0, nullptr, nullptr);
        app->registerOption(sApp::kSectionGraphics, volume, kVolumeChoices, nullptr, nullptr, 0);
    }
    // Sets the members left out above, among them the filter groups and the kill range. The class
    // is named because a constructor would not reach an override in a derived class anyway.
    sEffect::clearAll();
}

sEffect::~sEffect() {
    // The pointer is withdrawn only if it still refers to this object, so destroying another
    // instance leaves the published one in place.
    if (sInstance == this) sInstance = nullptr;
    if (mTempBuff) getDTIAllocator(&DTI)->free(mTempBuff);
    mTempBuff = nullptr;
}

// Resets run-time state only: LOD and cull distances, wind switches, the volume option, random
// seeds and the scratch buffer keep their values.
void sEffect::clearAll() {
    mOcclusionParticleDraw = true;
    mForceVec = {0, 0, 0, 0};
    mForceDir = {0, 0, 1, 0};
    mForcePower = 0.0f;
    mFrameCount = 0;
    // With both ends at 1, isKilled is true for kill number 1 and no other.
    mKillNoMin = 1;
    mKillNoMax = 1;
    // Numbering starts again at 0, so serial numbers handed out before the reset can occur again.
    mEffectSerial = 0;
    for (uint32_t k = 0; k < kFilterKinds; ++k) mFilterGroup[k].init(static_cast<uint8_t>(k));
    for (float& s : mLensFlareScale) s = 1.0f;
    mAdhesionLimitMax = 32;
    mAdhesionLimitCount = 0;
    mAdhesionDivideMax = 16;
}

// --- per frame --------------------------------------------------------------------------------

void sEffect::update() {
    // Counted before the early returns, so the frame counter also advances while the wind is off
    // or the game is paused.
    ++mFrameCount;
    if (!mWindMove) return;
    const sMain* main = sMain::getInstance();
    if (main && main->isPaused()) return;
    float dt = mWindDeltaTime;
    // The fixed step applies only while mWindDeltaTimeActive is set; otherwise the frame's delta
    // time is used, or 1 without a main system.
    if (!mWindDeltaTimeActive) dt = main ? main->getDeltaTime() : 1.0f;
    // Replaces the force vector, direction and power together, so while the wind drives the force,
    // values set by hand last only until the next unpaused update.
    setForceVec(mWind.step(dt));
}

void sEffect::beginFrame() {
    for (FilterGroup& g : mFilterGroup) g.forgetEnded();
}

// --- queries ----------------------------------------------------------------------------------

bool sEffect::isSupportedMaterial(const nDraw::Material* material) const {
    // Compares the exact class id, so a material class with an id of its own is not accepted, even
    // if it derives from MaterialStd.
    return material && material->getDTI()->getId() == nDraw::MaterialStd::DTI.getId();
}

// Looking the class up by name means that only its forward declaration is needed here. The
// reinterpret_cast does not adjust the pointer, so the uEffect must begin at the address
// newInstance returns; the two functions below rely on the same.
uEffect* sEffect::createEffect() {
    JxDTI* type = findDTIByName("uEffect", getRootDTI());
    return type ? reinterpret_cast<uEffect*>(type->newInstance()) : nullptr;
}

uEffect2D* sEffect::createEffect2D() {
    JxDTI* type = findDTIByName("uEffect2D", getRootDTI());
    return type ? reinterpret_cast<uEffect2D*>(type->newInstance()) : nullptr;
}

uSimpleEffect* sEffect::createSimpleEffect() {
    JxDTI* type = findDTIByName("uSimpleEffect", getRootDTI());
    return type ? reinterpret_cast<uSimpleEffect*>(type->newInstance()) : nullptr;
}

uint32_t sEffect::getRandom(bool eventMode) {
    if (eventMode) {
        // All threads share this generator. A given seed yields the same numbers again, but which
        // caller gets which number depends on the order of the calls.
        cSystemLock lock(*this);
        return mEventRandom.next();
    }
    const sMain* main = sMain::getInstance();
    const int32_t index = main ? main->getJobThreadIndex() : 0;
    // The game thread uses the global generator, as does any caller when there is no main system.
    // That leaves slot 0 free for the fallback below.
    if (index == 0) return getGlobalRandom().next();
    // No lock is needed, since each slot from 1 up is drawn from by one job thread only.
    if (index > 0 && index < static_cast<int32_t>(kJobThreadSlices)) return mThreadRandom[index].next();
    // A thread outside the job threads shares slot 0 under the lock.
    cSystemLock lock(*this);
    return mThreadRandom[0].next();
}

// Restarts the sequence even when the seed is unchanged.
void sEffect::setEventRandomSeed(uint32_t seed) {
    cSystemLock lock(*this);
    mEventRandomSeed = seed;
    mEventRandom.setSeed(seed);
}

void sEffect::setTempBuffSize(uint32_t n) {
    // Rounding is done in 64 bits so that a size near the 32-bit limit cannot wrap to a small one.
    // 100 becomes 112, while 0xffffffff becomes 0x100000000 and is refused below.
    const uint64_t rounded = (static_cast<uint64_t>(n) + 15u) & ~uint64_t{15};
    if (rounded == 0 || rounded > 0xfffffff0u) return;
    JxAllocator* allocator = getDTIAllocator(&DTI);
    // The old contents are not carried over, and slice pointers obtained earlier become invalid.
    if (mTempBuff) allocator->free(mTempBuff);
    mTempBuffSize = static_cast<uint32_t>(rounded);
    // Base and slice size are both multiples of 16, so every slice starts on a 16-byte boundary.
    mTempBuff = static_cast<uint8_t*>(allocator->allocate(rounded * kJobThreadSlices, 16));
}

void* sEffect::getTempBuffer(uint32_t threadIndex, uint32_t bytes) const {
    if (!mTempBuff || bytes == 0 || bytes > mTempBuffSize || threadIndex >= kJobThreadSlices) return nullptr;
    // Slices lie back to back: with the default size, thread 3 starts at offset 0x18000. The index
    // is widened before multiplying to avoid 32-bit overflow.
    return mTempBuff + static_cast<size_t>(threadIndex) * mTempBuffSize;
}

// Does not take a size, so the caller has to stay within mTempBuffSize bytes by itself.
void* sEffect::getTempBufferSlice(uint32_t threadIndex) const {
    if (!mTempBuff || mTempBuffSize == 0 || threadIndex >= kJobThreadSlices) return nullptr;
    return mTempBuff + static_cast<size_t>(threadIndex) * mTempBuffSize;
}

float sEffect::getEffectFps() const {
    // mEffectFps counts only while the switch is on; otherwise the current rate of the main system
    // is read on each call.
    if (mEffectFpsEnable) return mEffectFps;
    const sMain* main = sMain::getInstance();
    return main ? main->getFps() : 60.0f;
}

uint32_t sEffect::getLODLevel(uint32_t type, float distance) const {
    if (type >= kLODTypes) return 0;
    const LODRange& r = mLODDist[type];
    // Both limits belong to the farther band. With the default 2000 and 5000, type 0 gives level 0
    // at 1999, level 1 at 2000 and level 3 at 5000; type 3 runs the other way, from 3 near to 0
    // far.
    const uint32_t column = distance >= r.farDist ? 2 : (distance >= r.nearDist ? 1 : 0);
    return kLODLevels[type][column];
}

uint32_t sEffect::nextEffectSerial() {
    cSystemLock lock(*this);
    // Returns the value before the increment, so the first number after clearAll is 0.
    return mEffectSerial++;
}

bool sEffect::canAddAdhesion() {
    cSystemLock lock(*this);
    // With a limit of 32 this holds for counts 0 to 31. addAdhesion does not test the limit
    // itself, so the question has to be asked before adding.
    return mAdhesionLimitCount < mAdhesionLimitMax;
}

void sEffect::addAdhesion() {
    cSystemLock lock(*this);
    ++mAdhesionLimitCount;
}

void sEffect::removeAdhesion() {
    cSystemLock lock(*this);
    // Stops at zero because the counter is unsigned and would wrap. Removals can outnumber
    // additions, for instance after clearAll has reset the count.
    if (mAdhesionLimitCount > 0) --mAdhesionLimitCount;
}

uint32_t sEffect::getAdhesionLimitMax() {
    cSystemLock lock(*this);
    return mAdhesionLimitMax;
}

void sEffect::setAdhesionLimitMax(uint32_t value) {
    cSystemLock lock(*this);
    // Lowering the limit below the current count removes nothing; canAddAdhesion just answers
    // false until enough have been removed.
    if (value <= kAdhesionLimitCeiling) mAdhesionLimitMax = value;
}

// The lock covers the whole request, including the making of units, so two threads cannot fill the
// same viewport slot. The kind indexes the groups directly and must be below kFilterKinds, which
// the four callers below ensure with constants.
void sEffect::requestPass(uint32_t kind, const void* record, rTexture* texture) {
    if (!record) return;
    cSystemLock lock(*this);
    mFilterGroup[kind].request(record, texture);
}

void sEffect::requestBlurPass(const void* record, rTexture* texture) {
    requestPass(kFilterBlur, record, texture);
}

void sEffect::requestColorCorrectPass(const void* record) {
    requestPass(kFilterColorCorrect, record, nullptr);
}

void sEffect::requestGodRaysPass(const void* record) {
    requestPass(kFilterGodRays, record, nullptr);
}

void sEffect::requestBloomPass(const void* record) {
    requestPass(kFilterBloom, record, nullptr);
}

// --- setters ----------------------------------------------------------------------------------

void sEffect::setForceVec(const JxVector3& v) {
    mForceVec = {v.x, v.y, v.z, 0.0f};
    mForcePower = vecLength(mForceVec);
    if (mForcePower >= kJxEpsilon) {
        mForceDir = {v.x / mForcePower, v.y / mForcePower, v.z / mForcePower, 0.0f};
    } else {
        // A vector this short is not divided by its length. After a zero vector the direction is
        // zero as well, so setForcePower produces no force until a direction is set again.
        mForceDir = mForceVec;
    }
}

// The direction is stored as given, without normalizing. It should have length 1 if mForcePower is
// to equal the length of mForceVec.
void sEffect::setForceDir(const JxVector3& d) {
    mForceDir = {d.x, d.y, d.z, 0.0f};
    mForceVec = vecScale(mForceDir, mForcePower);
}

// Scales the stored direction, not the old vector, so a force can be brought back after its power
// was 0.
void sEffect::setForcePower(float p) {
    mForceVec = vecScale(mForceDir, p);
    mForcePower = p;
}

// The range is checked at full width before the value is narrowed to 16 bits. Starting from 1 to
// 1, a minimum of 10 gives 10 to 10; a maximum of 5 set after that gives 5 to 5.
void sEffect::setKillNoMin(uint32_t v) {
    if (v < 1 || v > 0xffff) return;
    mKillNoMin = static_cast<uint16_t>(v);
    if (mKillNoMax < v) mKillNoMax = static_cast<uint16_t>(v);
}

void sEffect::setKillNoMax(uint32_t v) {
    if (v < 1 || v > 0xffff) return;
    mKillNoMax = static_cast<uint16_t>(v);
    if (mKillNoMin > v) mKillNoMin = static_cast<uint16_t>(v);
}

void sEffect::setLODRange(uint32_t type, const JxVector2& startLength) {
    if (type >= kLODTypes) return;
    mLODDist[type].nearDist = startLength.x;
    // (2000, 3000) is stored as near 2000 and far 5000.
    mLODDist[type].farDist = startLength.x + startLength.y;
}

JxVector2 sEffect::getLODRange(uint32_t type) const {
    if (type >= kLODTypes) return {0, 0};
    const LODRange& r = mLODDist[type];
    // Reports the lower end and a non-negative length even if the stored ends are reversed: near
    // 5000 and far 2000 read as (2000, 3000).
    return {std::fmin(r.nearDist, r.farDist), std::fabs(r.farDist - r.nearDist)};
}

void sEffect::setCullDist(uint32_t type, float dist) {
    if (type >= kCullTypes) return;
    // Distance and square are written together; assigning dist alone would leave distSq out of
    // date.
    mCullDist[type] = {dist, dist * dist};
}

void sEffect::setAdhesionDivideMax(uint32_t value) {
    if (value >= 1 && value <= 255) mAdhesionDivideMax = static_cast<uint8_t>(value);
}

// --- properties -------------------------------------------------------------------------------

void sEffect::registerProperties(JxPropertyList* list) {
    list->addMarker("Effect Control", kJxPropGroup, 6);
    list->addAccessor(this, "mKillNoMin", kJxPropU32, +[](void* o) -> uint32_t { return effectOf(o).mKillNoMin; },
                      +[](void* o, uint32_t v) { effectOf(o).setKillNoMin(v); }, 0);
    list->addAccessor(this, "mKillNoMax", kJxPropU32, +[](void* o) -> uint32_t { return effectOf(o).mKillNoMax; },
                      +[](void* o, uint32_t v) { effectOf(o).setKillNoMax(v); }, 0);
    static const char* const kBlur[4] = {"mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority"};
    static const char* const kColor[4] = {"mMCCFPass", "mMCCFNum", "mMCCFDrawMax", "mMCCFDrawPriority"};
    static const char* const kGodRays[4] = {"mMGRFPass", "mMGRFNum", "mMGRFDrawMax", "mMGRFDrawPriority"};
    addFilterGroup<kFilterBlur>(list, this, kBlur);
    addFilterGroup<kFilterColorCorrect>(list, this, kColor);
    addFilterGroup<kFilterGodRays>(list, this, kGodRays);
    // The scene and property files know the bloom group under the blur group's names, registered
    // after it: a lookup by name reaches bloom, blur only through its place in the list.
    addFilterGroup<kFilterBloom>(list, this, kBlur);
    list->addAccessor(this, "mAdhesionLimitMax", kJxPropU32, +[](void* o) { return effectOf(o).getAdhesionLimitMax(); },
                      +[](void* o, uint32_t v) { effectOf(o).setAdhesionLimitMax(v); }, 0);
    list->addVariable(this, "mAdhesionLimitCount", kJxPropU32, &mAdhesionLimitCount, 1);
    list->addVariable(this, "mExclusionTrait", kJxPropU32, &mExclusionTrait, 0);
    list->addVariable(this, "mLifeRateCurveFlag", kJxPropBool, &mLifeRateCurveFlag, 0);
    list->addVariable(this, "mVibrationEnable", kJxPropBool, &mVibrationEnable, 0);
    list->addVariable(this, "mChildUnitLevel", kJxPropU32, &mChildUnitLevel, 0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("Effect LOD", kJxPropGroup, 2);
    // The template argument is the row in kLODLevels and mLODDist, so each name has to stay with
    // its index.
    addLODRange<0>(list, this, "mHMLDist");
    addLODRange<1>(list, this, "mHMMDist");
    addLODRange<2>(list, this, "mHHMDist");
    addLODRange<3>(list, this, "mLMHDist");
    addLODRange<4>(list, this, "mMMHDist");
    addLODRange<5>(list, this, "mMHHDist");
    list->addVariable(this, "mDefaultLODType", kJxPropU32, &mDefaultLODType, 0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("Effect Culling", kJxPropGroup, 2);
    // Reading past the last type gives 0 and writing there is ignored. Writes go through
    // setCullDist, which keeps the squares current.
    list->addArrayAccessor(
        this, "mCullDist", kJxPropF32,
        +[](void* o, uint32_t i) { return i < kCullTypes ? effectOf(o).mCullDist[i].dist : 0.0f; },
        +[](void* o, float v, uint32_t i) { effectOf(o).setCullDist(i, v); },
        +[](void*) -> uint32_t { return kCullTypes; }, nullptr, 0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("Effect Draw", kJxPropGroup, 2);
    list->addVariable(this, "mLensFlareScale", kJxPropF32, mLensFlareScale, kJxPropAttrArray, kViewports);
    list->addAccessor(this, "mAdhesionDivideMax", kJxPropU32,
                      +[](void* o) -> uint32_t { return effectOf(o).mAdhesionDivideMax; },
                      +[](void* o, uint32_t v) { effectOf(o).setAdhesionDivideMax(v); }, 0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("System Parameter", kJxPropGroup, 2);
    list->addVariable(this, "mEffectFps", kJxPropF32, &mEffectFps, 0);
    list->addVariable(this, "mEffectFpsEnable", kJxPropBool, &mEffectFpsEnable, 0);
    // Writing this property also restarts the event generator, even with the same seed.
    list->addAccessor(this, "EventRandomSeed", kJxPropU32, +[](void* o) { return effectOf(o).getEventRandomSeed(); },
                      +[](void* o, uint32_t v) { effectOf(o).setEventRandomSeed(v); }, 0);
    list->addVariable(this, "mTempBuffSize", kJxPropU32, &mTempBuffSize, 3);
    list->addVariable(this, "mDefaultSizeAdjustType", kJxPropU32, &mDefaultSizeAdjustType, 0);
    list->addVariable(this, "mDefaultScreenSize", kJxPropSize, mDefaultScreenSize, 3);
    list->addAccessor(this, "mOcclusionParticleDraw", kJxPropBool,
                      +[](void* o) -> uint8_t { return effectOf(o).mOcclusionParticleDraw ? 1 : 0; },
                      +[](void* o, uint8_t v) { effectOf(o).mOcclusionParticleDraw = v != 0; }, 0);
    list->addMarker("", kJxPropGroupEnd, 2);

    list->addMarker("Force Parameter", kJxPropGroup, 2);
    // Vector, direction and power each update one another, so the order of writing counts. If they
    // are applied as listed, a zero vector first clears the direction, and the direction written
    // next restores it for later use.
    list->addAccessor(
        this, "mForceVec", kJxPropVector3, +[](void* o, void* b) { return vectorGetter(b, effectOf(o).mForceVec); },
        +[](void* o, const void* v) { effectOf(o).setForceVec(*static_cast<const JxVector3*>(v)); }, 0);
    list->addAccessor(
        this, "mForceDir", kJxPropVector3, +[](void* o, void* b) { return vectorGetter(b, effectOf(o).mForceDir); },
        +[](void* o, const void* v) { effectOf(o).setForceDir(*static_cast<const JxVector3*>(v)); }, 0);
    list->addAccessor(this, "mForcePower", kJxPropF32, +[](void* o) { return effectOf(o).mForcePower; },
                      +[](void* o, float v) { effectOf(o).setForcePower(v); }, 0);
    list->addVariable(this, "mWindMove", kJxPropBool, &mWindMove, 0);
    list->addVariable(this, "mWindDeltaTimeActive", kJxPropBool, &mWindDeltaTimeActive, 0);
    list->addVariable(this, "mWindDeltaTime", kJxPropF32, &mWindDeltaTime, 0);
    list->addMarker("", kJxPropGroupEnd, 2);
    list->addVariable(this, "mWind", kJxPropClass, &mWind, 0);
}
