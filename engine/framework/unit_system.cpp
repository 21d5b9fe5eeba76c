/*
 * Keeps units on numbered lines, moves them in three passes per frame and draws those that pass a
 * filter. Passes walk a line through registered cursors, so units may be unlinked during a walk,
 * and deletion waits until no walk is open. Units of parallel lines gather in mQueue and go to the
 * main system's job threads, or run inline when no batch can be started. A killed unit passes from
 * dying to dead in moveLine, is then retired, and is freed by freeRetired after the delete hooks
 * have run. The lists, cursors and retired queue are changed under the system's lock.
 */
#include "engine/framework/unit_system.h"

#include <algorithm>
#include <array>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"
#include "engine/framework/sync_point.h"

JX_DEFINE_CLASS(sUnit, cSystem, 0);
JX_DEFINE_CLASS(sUnit::MoveLine, JxObject, 0);
JX_DEFINE_CLASS(sUnit::UnitGroup, JxObject, 0);

sUnit* sUnit::sInstance = nullptr;

namespace {

// mLinkLine of a unit unlinked by the system and waiting to be freed.
constexpr uint8_t kRetiredMark = 126;

std::atomic<sUnit::DrawBackend*> gDrawBackend{nullptr};

// Filled from the front and never emptied, so the first null slot ends a scan.
std::atomic<sUnit::DeleteHook> gDeleteHooks[sUnit::kMaxDeleteHooks];
std::mutex gDeleteHookLock;

// Batched late-move entries by exact class; a slot's class is published after its entry.
std::atomic<const JxDTI*> gLateBatchTypes[sUnit::kMaxLateBatches];
std::atomic<sUnit::LateBatch> gLateBatchEntries[sUnit::kMaxLateBatches];
std::mutex gLateBatchLock;

// "Line0".."Line63", "SystemGroup5".."SystemGroup15" and "Group16".."Group63".
using NameText = std::array<char, 16>;

// Writes one or two digits, so n must stay below 100: 7 gives "7" and 16 gives "1" then "6". The
// zero-filled array supplies the terminator, and the longest name, "SystemGroup15", takes 13 of
// the 16 characters.
constexpr NameText makeName(const char* prefix, uint32_t n) {
    NameText text{};
    uint32_t i = 0;
    while (prefix[i]) {
        text[i] = prefix[i];
        ++i;
    }
    if (n >= 10) text[i++] = static_cast<char>('0' + n / 10);
    text[i++] = static_cast<char>('0' + n % 10);
    return text;
}

constexpr std::array<NameText, sUnit::kMaxLines> makeLineNames() {
    std::array<NameText, sUnit::kMaxLines> names{};
    for (uint32_t n = 0; n < sUnit::kMaxLines; ++n) names[n] = makeName("Line", n);
    return names;
}

constexpr std::array<NameText, sUnit::kMaxGroups> makeGroupNames() {
    std::array<NameText, sUnit::kMaxGroups> names{};
    const char* fixed[] = {"SystemFilter", "SystemShadow", "SystemLight", "SystemFog",
                           "SystemEffect"};
    for (uint32_t n = 0; n < 5; ++n) {
        for (uint32_t i = 0; fixed[n][i]; ++i) names[n][i] = fixed[n][i];
    }
    for (uint32_t n = 5; n < 16; ++n) names[n] = makeName("SystemGroup", n);
    for (uint32_t n = 16; n < sUnit::kMaxGroups; ++n) names[n] = makeName("Group", n);
    return names;
}

// Built at compile time with static storage, so the pointers handed out by getLineName and
// getGroupName stay valid for the whole run.
constexpr std::array<NameText, sUnit::kMaxLines> kLineNames = makeLineNames();
constexpr std::array<NameText, sUnit::kMaxGroups> kGroupNames = makeGroupNames();

uint32_t clampCount(uint32_t n, uint32_t most) {
    return n < most ? n : most;
}

// Frame jobs: one per queued unit. A unit stopped after it was queued is not moved.
void jobMove(void* object) {
    auto* unit = static_cast<cUnit*>(object);
    if (unit->isMoving()) unit->move();
}
void jobMoveLate(void* object) {
    auto* unit = static_cast<cUnit*>(object);
    if (unit->isMoving()) unit->moveLate();
}
// A run of queued units of one batched class, handed out as one frame job. Units stopped
// after they were queued are left out.
struct LateRun {
    sUnit::LateBatch entry;
    uint32_t count;
    cUnit* units[sUnit::kLateBatchLanes];
};
// Filters again at run time, because a unit may have been stopped since it was queued. The batch
// entry is called with two or more units; if two of three have stopped, the one left runs its own
// moveLate.
void runLateUnits(sUnit::LateBatch entry, cUnit* const* queued, uint32_t count) {
    cUnit* moving[sUnit::kLateBatchLanes];
    uint32_t n = 0;
    for (uint32_t k = 0; k < count; ++k)
        if (queued[k]->isMoving()) moving[n++] = queued[k];
    if (n >= 2) {
        entry(moving, n);
    } else if (n == 1) {
        moving[0]->moveLate();
    }
}
void jobMoveLateRun(void* object) {
    auto* run = static_cast<LateRun*>(object);
    runLateUnits(run->entry, run->units, run->count);
}
// The context is the cDraw pointer that drawUnits stored with setJobContext, carried as an
// integer. The draw filter was applied before queueing and is not repeated here.
void jobDraw(void* object, uintptr_t context) {
    static_cast<cUnit*>(object)->draw(reinterpret_cast<cDraw*>(context));
}

// The main system when a new batch of frame jobs may be queued: on the game thread and with no
// batch being queued or run. Null otherwise (and without a main system): the caller runs the
// jobs itself.
sMain* jobDispatcher() {
    sMain* main = sMain::getInstance();
    if (!main || main->getJobThreadIndex() != 0 || main->getJobCount() != 0) return nullptr;
    return main;
}

// Without a main system the factor is 1, so units get their line's own mDeltaTime unchanged.
float mainDeltaTime() {
    sMain* main = sMain::getInstance();
    return main ? main->getDeltaTime() : 1.0f;
}

}  // namespace

// One walk over a line: the unit to visit next. Walks are chained innermost first so that a
// unit unlinked during a walk moves every cursor that points at it on to its successor.
struct sUnit::Walk {
    cUnit* mpNext;
    Walk* mpOuter;
};

// Registers a walk (cursor at the line's head) and holds the system's walk depth, so units the
// system deletes meanwhile are only freed once the outermost scope has ended.
class sUnit::WalkScope {
public:
    WalkScope(sUnit& system, const MoveLine* line) : mSystem(system) {
        // Reading the head and registering the cursor happen under one lock, so no unlink can fall
        // between them and leave the cursor on a unit that has gone.
        cSystemLock lock(mSystem);
        // A null line gives a scope that visits nothing and just holds back deletions.
        mWalk.mpNext = line ? line->getFirst() : nullptr;
        mWalk.mpOuter = mSystem.mpWalks;
        mSystem.mpWalks = &mWalk;
        ++mSystem.mWalkDepth;
    }
    ~WalkScope() {
        endWalk();
        bool free;
        {
            cSystemLock lock(mSystem);
            free = --mSystem.mWalkDepth == 0 && mSystem.mpRetiredFirst;
        }
        // Called with the lock released, since freeing runs hooks and unit destructors. Scopes
        // that end while another is open leave the retired units to the last one.
        if (free) mSystem.freeRetired();
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;

    // The unit next() would give, left in place.
    cUnit* peek() const { return mWalk.mpNext; }
    // The next unit, its successor taken before the unit is handled.
    cUnit* next() {
        cUnit* unit = mWalk.mpNext;
        // After the last unit is taken the cursor is null, so a unit appended while that one is
        // handled waits for the next walk. One appended earlier is still reached by this walk.
        if (unit) mWalk.mpNext = unit->getNext();
        return unit;
    }
    // Stops following the line (the walk depth is kept until the scope ends).
    void endWalk() {
        // A pass may end its walk early; the destructor's call then does nothing.
        if (!mRegistered) return;
        cSystemLock lock(mSystem);
        // link addresses the pointer that leads to this walk, so the head of the chain and a later
        // entry are taken out the same way.
        Walk** link = &mSystem.mpWalks;
        while (*link && *link != &mWalk) link = &(*link)->mpOuter;
        if (*link) *link = mWalk.mpOuter;
        mRegistered = false;
    }

private:
    sUnit& mSystem;
    Walk mWalk{};
    bool mRegistered = true;
};

// ---------------------------------------------------------------------------------------------
// Line and group records

namespace {

sUnit::MoveLine* lineOf(void* owner) {
    return static_cast<sUnit::MoveLine*>(owner);
}
uint8_t lineGetParallel(void* o) {
    return lineOf(o)->isParallel() ? 1 : 0;
}
void lineSetParallel(void* o, uint8_t v) {
    lineOf(o)->setParallel(v != 0);
}
uint8_t lineGetPause(void* o) {
    return lineOf(o)->isPaused() ? 1 : 0;
}
void lineSetPause(void* o, uint8_t v) {
    lineOf(o)->setPause(v != 0);
}
uint8_t lineGetDraw(void* o) {
    return lineOf(o)->isDrawn() ? 1 : 0;
}
void lineSetDraw(void* o, uint8_t v) {
    lineOf(o)->setDraw(v != 0);
}
uint32_t getUnitNum(void* o) {
    return lineOf(o)->getUnitNum();
}
JxObject* getUnitAt(void* o, uint32_t index) {
    return lineOf(o)->getUnitAt(index);
}

// Adding through the property: the unit goes to the tail of this record's line.
void addUnitAt(void* o, JxObject* value, uint32_t) {
    sUnit::MoveLine* line = lineOf(o);
    sUnit* system = sUnit::getInstance();
    // A record that belongs to another sUnit than the current instance is refused, since the line
    // number alone would pick the wrong list.
    if (!value || !system || system->getLine(line->getNumber()) != line) return;
    if (!value->getDTI()->isKindOf(&cUnit::DTI)) return;
    // The group mask 0 makes setUnitGroups ask the unit for its default groups.
    system->addUnit(line->getNumber(), static_cast<cUnit*>(value), 0);
}

}  // namespace

// Counted by following the links under the lock, so the cost grows with the length of the line.
uint32_t sUnit::MoveLine::getUnitNum() const {
    uint32_t n = 0;
    if (mpSystem) mpSystem->lock();
    for (cUnit* u = getFirst(); u; u = u->getNext()) ++n;
    if (mpSystem) mpSystem->unlock();
    return n;
}

// Counts from 0 at the head: n = 2 takes two steps and gives the third unit. An index past the
// tail gives null.
cUnit* sUnit::MoveLine::getUnitAt(uint32_t n) const {
    if (mpSystem) mpSystem->lock();
    cUnit* u = getFirst();
    while (u && n--) u = u->getNext();
    if (mpSystem) mpSystem->unlock();
    return u;
}

void sUnit::MoveLine::registerProperties(JxPropertyList* list) {
    void* self = this;
    list->addCString(self, "mName", const_cast<char*>(mName), 0, 3);
    list->addAccessor(self, "mParallel", kJxPropBool, lineGetParallel, lineSetParallel, 0);
    list->addAccessor(self, "mPause", kJxPropBool, lineGetPause, lineSetPause, 0);
    list->addAccessor(self, "mDraw", kJxPropBool, lineGetDraw, lineSetDraw, 0);
    list->addVariable(self, "mDeltaTime", kJxPropF32, &mDeltaTime, 0);
    list->addAccessor(self, "UnitNum", kJxPropU32, ::getUnitNum, nullptr, 1);
    list->addArrayAccessor(self, "Unit", kJxPropClassRef, ::getUnitAt, addUnitAt, ::getUnitNum,
                           nullptr, 0);
}

// ---------------------------------------------------------------------------------------------
// Construction

sUnit::sUnit() : sUnit(kDefaultLineCount, kDefaultGroupCount) {}

// Counts above the limits are cut down to them. Every line record gets its owner and number, used
// or not; a new line is parallel, drawn and not paused. The number shares mFlags with the
// switches, stored from kNumberShift up.
sUnit::sUnit(uint32_t lineCount, uint32_t groupCount)
    : mLineCount(clampCount(lineCount, kMaxLines)),
      mGroupCount(clampCount(groupCount, kMaxGroups)) {
    for (uint32_t n = 0; n < kMaxLines; ++n) {
        mLines[n].mpSystem = this;
        mLines[n].mFlags = MoveLine::kParallel | MoveLine::kDraw | (n << MoveLine::kNumberShift);
    }
    for (uint32_t n = 0; n < mGroupCount; ++n) mGroups[n].mName = kGroupNames[n].data();
    sInstance = this;
    // Makes cSystemLock enter the section even while the multithread flag is clear. Locked methods
    // call one another, as addUnit calls setUnitGroups, so the same thread must be able to enter
    // it again.
    mOwnLock = true;
}

sUnit::~sUnit() {
    // Destructors of deleted units may add units; repeat until the lines stay empty.
    for (;;) {
        clearAll();
        bool empty = true;
        for (uint32_t n = 0; n < mLineCount; ++n) empty = empty && mLines[n].getFirst() == nullptr;
        if (empty) break;
    }
    // Cleared after the loop, because a linked unit deleted by another unit's destructor still
    // finds the system through this pointer.
    if (sInstance == this) sInstance = nullptr;
}

void sUnit::registerProperties(JxPropertyList* list) {
    list->addMarker("MoveLine", kJxPropGroup);
    list->addVariable(this, "mMoveLine", kJxPropClass, mLines, kJxPropAttrArray, mLineCount);
    list->addMarker("", kJxPropGroupEnd);
}

const char* sUnit::getLineName(uint32_t n) {
    return n < kMaxLines ? kLineNames[n].data() : "Undefined";
}

const char* sUnit::getGroupName(uint32_t n) {
    return n < kMaxGroups ? kGroupNames[n].data() : "undefined";
}

// ---------------------------------------------------------------------------------------------
// Lines and groups

bool sUnit::addUnit(uint32_t line, cUnit* unit, uint64_t groups) {
    // On false nothing has been changed and the unit remains the caller's. On true the system will
    // delete it at the end of its life, unless removeUnit takes it back.
    if (!unit || line >= mLineCount) return false;
    cSystemLock lock(*this);
    // Refuses a unit that is on a line and also one that is retired, whose mark 126 differs from
    // kNoLine as well.
    if (unit->mLinkLine != cUnit::kNoLine) return false;
    // Fully prepared before it is published to the walks.
    setUnitGroups(unit, groups);
    MoveLine& l = mLines[line];
    unit->setMoveLine(line);
    unit->mLinkLine = static_cast<uint8_t>(line);
    unit->mpPrev = l.mpLast;
    unit->mpNext.store(nullptr, std::memory_order_relaxed);
    if (l.mpLast) {
        // The release store pairs with the acquire load in getNext, so a walk that reads this link
        // without the lock also sees the group mask, line and links written above.
        l.mpLast->mpNext.store(unit, std::memory_order_release);
    } else {
        l.mpFirst.store(unit, std::memory_order_release);
    }
    l.mpLast = unit;
    return true;
}

// Gives the unit the mask of the other one; a null other, or one whose mask is 0, leads to the
// unit's default groups.
bool sUnit::addUnitLike(uint32_t line, cUnit* unit, cUnit* other) {
    return addUnit(line, unit, other ? other->mUnitGroup : 0);
}

bool sUnit::removeUnit(cUnit* unit) {
    if (!unit) return false;
    cSystemLock lock(*this);
    // Turns away both marks, 126 for retired and 127 for no line. The life state is left alone, so
    // a removed unit can be added again and carries on from where it was.
    if (unit->mLinkLine >= kMaxLines) return false;
    unlinkLocked(unit);
    return true;
}

// Needs the lock held and a real line number in mLinkLine, which indexes mLines directly.
void sUnit::unlinkLocked(cUnit* unit) {
    MoveLine& l = mLines[unit->mLinkLine];
    cUnit* next = unit->mpNext.load(std::memory_order_relaxed);
    cUnit* prev = unit->mpPrev;
    // Moves every cursor that stands on this unit before its links are cleared. On a line A, B, C
    // with a walk about to visit B, unlinking B makes that walk go on with C; otherwise it would
    // follow B's null link and miss the rest.
    for (Walk* w = mpWalks; w; w = w->mpOuter) {
        if (w->mpNext == unit) w->mpNext = next;
    }
    if (prev) {
        prev->mpNext.store(next, std::memory_order_release);
    } else {
        l.mpFirst.store(next, std::memory_order_release);
    }
    if (next) {
        next->mpPrev = prev;
    } else {
        l.mpLast = prev;
    }
    unit->mpNext.store(nullptr, std::memory_order_relaxed);
    unit->mpPrev = nullptr;
    unit->setMoveLine(cUnit::kNoLine);
    unit->mLinkLine = cUnit::kNoLine;
    // A unit queued for a batch that has not been handed out yet is dropped from it.
    for (uint32_t i = 0, n = mQueue.getLength(); i < n; ++i) {
        // The entry becomes null instead of being taken out, so the start index a pass remembers
        // and the positions of later units stay right. The loops over the queue skip nulls.
        if (mQueue.getAt(i) == unit) mQueue.setAt(i, nullptr);
    }
    removeFromGroups(unit);
}

// Replaces the unit's group membership. With groups 0, a default mask of 0x10000 and a system
// group of 0x1, the mask becomes 0x10001 and the unit joins lists 0 and 16 if there are that many.
// Bits at or above mGroupCount stay in the mask but have no list.
void sUnit::setUnitGroups(cUnit* unit, uint64_t groups) {
    if (!unit || mGroupCount == 0) return;
    cSystemLock lock(*this);
    // Must come before the new mask is written: the old mask tells which lists hold the unit, and
    // overwriting it first would leave stale entries there.
    removeFromGroups(unit);
    if (groups) {
        unit->mUnitGroup = groups;
    } else {
        assignDefaultUnitGroup(unit);
    }
    unit->mUnitGroup |= unit->getSystemGroup();
    for (uint32_t g = 0; g < mGroupCount; ++g) {
        if (unit->mUnitGroup & (1ull << g)) mGroups[g].mUnits.push(unit);
    }
}

void sUnit::removeFromGroups(cUnit* unit) {
    if (!unit) return;
    cSystemLock lock(*this);
    for (uint32_t g = 0; g < mGroupCount; ++g) {
        if (unit->mUnitGroup & (1ull << g)) mGroups[g].mUnits.remove(unit);
    }
    unit->mUnitGroup = 0;
}

void sUnit::assignDefaultUnitGroup(cUnit* unit) {
    if (unit) unit->mUnitGroup = unit->getDefaultUnitGroup();
}

// Takes the unit off its line and queues it for freeing without deleting it, since a walk or a job
// may still hold the pointer. The queue reuses mpNext, which unlinkLocked has just cleared, and
// keeps the order of unlinking.
void sUnit::retireUnit(cUnit* unit) {
    cSystemLock lock(*this);
    unlinkLocked(unit);
    unit->setState(cUnit::kStateRemoved);
    // Set after unlinkLocked, which writes kNoLine. The mark stops addUnit and removeUnit from
    // touching the unit and tells forgetUnit to search the retired queue.
    unit->mLinkLine = kRetiredMark;
    if (mpRetiredLast) {
        mpRetiredLast->mpNext.store(unit, std::memory_order_relaxed);
    } else {
        mpRetiredFirst = unit;
    }
    mpRetiredLast = unit;
}

void sUnit::freeRetired() {
    std::vector<cUnit*> batch;
    // Repeats because hooks and destructors may retire further units. The queue is emptied before
    // they run, so a nested call cannot meet the units of this batch.
    for (;;) {
        {
            cSystemLock lock(*this);
            if (mWalkDepth != 0 || !mpRetiredFirst) return;
            // The whole queue at once, so the hooks walk the lines once per batch.
            for (cUnit* unit = mpRetiredFirst; unit;) {
                cUnit* next = unit->mpNext.load(std::memory_order_relaxed);
                unit->mpNext.store(nullptr, std::memory_order_relaxed);
                // Keeps the unit's destructor from calling forgetUnit, which would report it to
                // the hooks again.
                unit->mLinkLine = cUnit::kNoLine;
                batch.push_back(unit);
                unit = next;
            }
            mpRetiredFirst = mpRetiredLast = nullptr;
        }
        // Sorted as a copy, because runDeleteHooks reorders its array and the loop below needs the
        // original order.
        std::vector<cUnit*> sorted = batch;
        runDeleteHooks(sorted.data(), uint32_t(sorted.size()));
        // Freed in unlink order.
        for (cUnit* unit : batch) delete unit;
        batch.clear();
    }
}

// Answers true as well for a hook that is already in the table, so adding it twice runs it once.
// False means a null hook or a full table.
bool sUnit::addDeleteHook(DeleteHook hook) {
    if (!hook) return false;
    std::lock_guard<std::mutex> guard(gDeleteHookLock);
    for (auto& slot : gDeleteHooks) {
        DeleteHook h = slot.load(std::memory_order_acquire);
        if (h == hook) return true;
        if (!h) {
            slot.store(hook, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void sUnit::runDeleteHooks(cUnit** gone, uint32_t count) {
    if (count == 0) return;
    // std::less orders pointers of separate allocations consistently, so a hook can search the
    // array by bisection.
    std::sort(gone, gone + count, std::less<cUnit*>());
    for (auto& slot : gDeleteHooks) {
        DeleteHook hook = slot.load(std::memory_order_acquire);
        if (!hook) break;
        hook(*this, gone, count);
    }
}

// Reached from the cUnit destructor, when the derived part is already gone: the unlinking here
// calls no virtual method of the unit, and hooks may use just its cUnit part.
void sUnit::forgetUnit(cUnit* unit) {
    sUnit* system = sInstance;
    if (!system) {
        unit->mLinkLine = cUnit::kNoLine;
        return;
    }
    cSystemLock lock(*system);
    if (unit->mLinkLine < kMaxLines) {
        system->unlinkLocked(unit);
    } else if (unit->mLinkLine == kRetiredMark) {
        cUnit* prev = nullptr;
        for (cUnit* u = system->mpRetiredFirst; u;
             prev = u, u = u->mpNext.load(std::memory_order_relaxed)) {
            if (u != unit) continue;
            cUnit* next = u->mpNext.load(std::memory_order_relaxed);
            if (prev) {
                prev->mpNext.store(next, std::memory_order_relaxed);
            } else {
                system->mpRetiredFirst = next;
            }
            // If the unit was the only one queued, prev is null and both ends of the queue become
            // null.
            if (system->mpRetiredLast == u) system->mpRetiredLast = prev;
            break;
        }
        unit->mLinkLine = cUnit::kNoLine;
    }
    // Deleted by its owner: the others drop their links now, unless a walk (and perhaps its
    // jobs) is running, which may still read them.
    if (system->mWalkDepth == 0) {
        cUnit* gone[1] = {unit};
        system->runDeleteHooks(gone, 1);
    }
}

void sUnit::clearAll() {
    {
        cSystemLock lock(*this);
        for (uint32_t n = 0; n < mLineCount; ++n) {
            while (cUnit* u = mLines[n].getFirst()) retireUnit(u);
        }
    }
    // Runs outside the lock. While a walk is open it returns at once, and the end of the outermost
    // walk frees the units instead.
    freeRetired();
}

void sUnit::killAll() {
    for (uint32_t n = 0; n < mLineCount; ++n) {
        WalkScope walk(*this, &mLines[n]);
        // Declared after the walk so that it is released first; the end of the walk may free units
        // and run hooks.
        cSystemLock lock(*this);
        while (cUnit* u = walk.next()) {
            uint32_t s = u->getState();
            // Units already on their way out are not asked again, which matters to classes that
            // override kill.
            if (s != cUnit::kStateDying && s != cUnit::kStateDead) u->kill();
        }
    }
}

bool sUnit::isGroupDrawEnabled(cUnit* unit) {
    // Each group of the unit must be enabled: a mask of 0x3 with 0x1 enabled leaves 0x2 and fails.
    // A unit in no group passes.
    return unit && (unit->mUnitGroup & ~mDrawEnabled) == 0;
}

bool sUnit::isDrawable(cUnit* unit) {
    if (!unit || !unit->isDrawing() || unit->mLinkLine >= kMaxLines) return false;
    return mLines[unit->mLinkLine].isDrawn() && (unit->mUnitGroup & ~mDrawEnabled) == 0;
}

// ---------------------------------------------------------------------------------------------
// Move phases

bool sUnit::isMainPaused() {
    sMain* main = sMain::getInstance();
    return main && main->isPaused();
}

// Turns away an empty line too, so a pass does not open a walk for it.
bool sUnit::lineRuns(uint32_t line) const {
    if (line >= mLineCount || isMainPaused()) return false;
    const MoveLine& l = mLines[line];
    return !l.isPaused() && l.getFirst() != nullptr;
}

void sUnit::startUnit(cUnit* unit) {
    // The state changes before start runs, so a unit that kills itself in start ends up dying
    // instead of being set active afterwards.
    unit->setState(cUnit::kStateActive);
    unit->start();
}

// Runs the queue entries from start on and cuts the queue back to start. Entries below it belong
// to a pass further out, so passes can nest on the one queue.
void sUnit::runQueued(uint32_t start, void (*job)(void*)) {
    const uint32_t end = mQueue.getLength();
    sMain* main = end > start ? jobDispatcher() : nullptr;
    if (main) {
        for (uint32_t i = start; i < end; ++i) {
            if (JxObject* u = mQueue.getAt(i)) main->addJob(u, job);
        }
        // Handed out: from here the jobs own the references.
        mQueue.resize(start);
        // Waits for the batch. The caller's WalkScope is still open, so units retired by these
        // jobs stay allocated until they have all ended.
        main->runJobs(0);
        return;
    }
    // Inline, in queue order; a unit removed meanwhile has left the queue.
    for (uint32_t i = start; i < end; ++i) {
        // Read afresh at each step, since an earlier job may have unlinked this unit and set its
        // entry to null.
        if (JxObject* u = mQueue.getAt(i)) job(u);
    }
    mQueue.resize(start);
}

// Up to kLateBatchLanes queued units from `i` on of the class of the unit at `i - 1` (taken
// from the queue), its class batched; the index moves past them.
namespace {
uint32_t gatherQueued(JxArray& queue, uint32_t& i, uint32_t end, cUnit* first, cUnit** out) {
    out[0] = first;
    uint32_t n = 1;
    while (n < sUnit::kLateBatchLanes && i < end) {
        auto* v = static_cast<cUnit*>(queue.getAt(i));
        // Compares type records, so a derived class ends the run as well. For a queue A, A, B with
        // the first A already taken, it adds the second A, leaves i at B and returns 2.
        if (!v || v->getDTI() != first->getDTI()) break;
        out[n++] = v;
        ++i;
    }
    return n;
}
}  // namespace

void sUnit::runQueuedLate(uint32_t start) {
    const uint32_t end = mQueue.getLength();
    sMain* main = end > start ? jobDispatcher() : nullptr;
    if (!main) {
        // Inline, in queue order; a unit removed meanwhile has left the queue.
        for (uint32_t i = start; i < end;) {
            auto* u = static_cast<cUnit*>(mQueue.getAt(i++));
            if (!u) continue;
            LateBatch entry = findLateBatch(u->getDTI());
            if (!entry) {
                // A class without a batch entry runs alone and still keeps its place in the queue
                // order.
                jobMoveLate(u);
                continue;
            }
            cUnit* run[kLateBatchLanes];
            const uint32_t n = gatherQueued(mQueue, i, end, u, run);
            if (n >= 2) {
                ++mLateBatchRuns;
                mLateBatchUnits += n;
            }
            runLateUnits(entry, run, n);
        }
        mQueue.resize(start);
        return;
    }
    // The run records stay put until the batch has run (runJobs waits for it).
    std::vector<LateRun> runs;
    // Job pointers refer to elements of this vector, so it must not reallocate while runs are
    // added. Each run uses up at least one queue entry, so end - start records are enough.
    runs.reserve(end - start);
    for (uint32_t i = start; i < end;) {
        auto* u = static_cast<cUnit*>(mQueue.getAt(i++));
        if (!u) continue;
        LateBatch entry = findLateBatch(u->getDTI());
        if (!entry) {
            main->addJob(u, jobMoveLate);
            continue;
        }
        LateRun run{entry, 0, {}};
        run.count = gatherQueued(mQueue, i, end, u, run.units);
        // A lone unit goes out as an ordinary job and its record is dropped; gatherQueued has
        // moved i no further, so nothing is skipped.
        if (run.count < 2) {
            main->addJob(u, jobMoveLate);
            continue;
        }
        ++mLateBatchRuns;
        mLateBatchUnits += run.count;
        runs.push_back(run);
        main->addJob(&runs.back(), jobMoveLateRun);
    }
    mQueue.resize(start);
    main->runJobs(0);
}

bool sUnit::addLateBatch(const JxDTI* type, LateBatch entry) {
    if (!type || !entry) return false;
    std::lock_guard<std::mutex> lock(gLateBatchLock);
    for (uint32_t k = 0; k < kMaxLateBatches; ++k) {
        const JxDTI* t = gLateBatchTypes[k].load(std::memory_order_acquire);
        // The first registration of a class wins: adding it again answers true but keeps the
        // earlier entry.
        if (t == type) return true;
        if (t) continue;
        // The entry is stored before the type is released, so findLateBatch, having matched the
        // type with an acquire load, reads the right entry without the lock.
        gLateBatchEntries[k].store(entry, std::memory_order_relaxed);
        gLateBatchTypes[k].store(type, std::memory_order_release);
        return true;
    }
    return false;
}

sUnit::LateBatch sUnit::findLateBatch(const JxDTI* type) {
    for (uint32_t k = 0; k < kMaxLateBatches; ++k) {
        const JxDTI* t = gLateBatchTypes[k].load(std::memory_order_acquire);
        // Slots fill from the front, so the first empty one proves that the class is not
        // registered.
        if (!t) return nullptr;
        if (t == type) return gLateBatchEntries[k].load(std::memory_order_relaxed);
    }
    return nullptr;
}

void sUnit::update() {
    sSyncPoint::Scope mark(1);
    if (isMainPaused()) return;
    for (uint32_t n = 0; n < mLineCount; ++n) moveLine(n);
}

void sUnit::moveAfterAll() {
    sSyncPoint::Scope mark(2);
    if (isMainPaused()) return;
    for (uint32_t n = 0; n < mLineCount; ++n) moveAfterLine(n);
}

void sUnit::moveLateAll() {
    sSyncPoint::Scope mark(3);
    if (isMainPaused()) return;
    for (uint32_t n = 0; n < mLineCount; ++n) moveLateLine(n);
}

// First pass of the frame over one line. It starts born units, carries killed ones a step further
// and moves the active ones, by queue on a parallel line and in place otherwise.
void sUnit::moveLine(uint32_t line) {
    if (!lineRuns(line)) return;
    MoveLine& l = mLines[line];
    // A line at 0.5 under a main delta of 2.0 gives its units 1.0.
    const float delta = l.mDeltaTime * mainDeltaTime();
    const bool parallel = l.isParallel();
    const uint32_t queueStart = mQueue.getLength();
    WalkScope walk(*this, &l);
    while (cUnit* u = walk.next()) {
        // A unit skipped here does not age either: if it was killed, it stays dying until its
        // groups pass again.
        if (!passesMoveGroups(u)) continue;
        u->mDeltaTime = delta;
        switch (u->getState()) {
            case cUnit::kStateBorn:
                startUnit(u);
                // Leaves the switch, not the loop, so a unit that start left active is moved in
                // the same pass.
                break;
            case cUnit::kStateDying:
                // Dying and dead take separate passes: a unit killed before this pass becomes dead
                // now and is retired in the next one, without moving in either.
                u->setState(cUnit::kStateDead);
                continue;
            case cUnit::kStateDead:
                retireUnit(u);
                continue;
            default:
                break;
        }
        if (!u->isMoving()) continue;
        // If the queue cannot take the unit, it falls through and is moved here at once.
        if (parallel && mQueue.push(u)) continue;
        u->move();
    }
    // The line need not be followed any longer, but the walk depth is kept, so queued units cannot
    // be freed before runQueued has finished.
    walk.endWalk();
    if (parallel) runQueued(queueStart, jobMove);
}

void sUnit::moveAfterLine(uint32_t line) {
    if (!lineRuns(line)) return;
    WalkScope walk(*this, &mLines[line]);
    while (cUnit* u = walk.next()) {
        if (!passesMoveGroups(u)) continue;
        // A unit added since the move pass is started here and given the move it missed, so its
        // moveAfter follows a move as for the others.
        if (u->getState() == cUnit::kStateBorn) {
            startUnit(u);
            if (u->isMoving()) u->move();
        }
        // Asked again, because move may have killed or stopped the unit. This phase runs in line
        // order on parallel lines too.
        if (u->isMoving()) u->moveAfter();
    }
}

void sUnit::moveLateLine(uint32_t line) {
    if (!lineRuns(line)) return;
    MoveLine& l = mLines[line];
    const bool parallel = l.isParallel();
    const uint32_t queueStart = mQueue.getLength();
    WalkScope walk(*this, &l);
    while (cUnit* u = walk.next()) {
        if (!passesMoveGroups(u)) continue;
        // Units that appeared after both earlier passes catch up on them here before their
        // moveLate.
        if (u->getState() == cUnit::kStateBorn) {
            startUnit(u);
            if (u->isMoving()) {
                u->move();
                u->moveAfter();
            }
        }
        if (!u->isMoving()) continue;
        if (parallel && mQueue.push(u)) continue;
        // On a parallel line this point is reached when the push failed; the unit then runs alone,
        // as grouping is done in runQueuedLate.
        LateBatch entry = parallel ? nullptr : findLateBatch(u->getDTI());
        if (entry) {
            // The moving units that follow at once, of the same class, go with it; units the
            // pass would leave alone (not moving, not in the enabled groups) are passed over as
            // the walk passes them, a unit to start or of another class ends the run.
            cUnit* run[kLateBatchLanes] = {u};
            uint32_t n = 1;
            while (n < kLateBatchLanes) {
                // Looks without advancing, so a unit that ends the run stays for the outer loop.
                // For A, A, a stopped A, A, B the run collects the three moving units, if there is
                // room, and B is visited next.
                cUnit* v = walk.peek();
                if (!v) break;
                if (!passesMoveGroups(v) || (v->getState() != cUnit::kStateBorn && !v->isMoving())) {
                    walk.next();
                    continue;
                }
                if (v->getDTI() != u->getDTI() || !v->isMoving()) break;
                run[n++] = walk.next();
            }
            if (n >= 2) {
                ++mLateBatchRuns;
                mLateBatchUnits += n;
                entry(run, n);
                continue;
            }
        }
        u->moveLate();
    }
    walk.endWalk();
    if (parallel) runQueuedLate(queueStart);
}

void sUnit::shiftOrigin(const JxVector3& offset, uint32_t word) {
    for (uint32_t n = 0; n < mLineCount; ++n) shiftOriginLine(offset, n, word);
}

void sUnit::shiftOriginLine(const JxVector3& offset, uint32_t line, uint32_t word) {
    if (line >= mLineCount) return;
    // No filter applies: paused lines, disabled groups and units that are not moving are shifted
    // too, so everything stays in the same coordinates.
    WalkScope walk(*this, &mLines[line]);
    while (cUnit* u = walk.next()) u->shiftOrigin(offset, word);
}

// ---------------------------------------------------------------------------------------------
// Draw pass

void sUnit::setDrawBackend(DrawBackend* backend) {
    // A null backend turns drawing off, as drawUnits then returns at once.
    gDrawBackend.store(backend);
}
sUnit::DrawBackend* sUnit::getDrawBackend() {
    return gDrawBackend.load();
}

bool sUnit::passesDrawFilter(const cUnit* unit, const DrawFilter& filter) const {
    if (!unit->isDrawing()) return false;
    // The unit must share at least one of the low 16 mode bits with the pass.
    if ((filter.passFlags & 0xffff & unit->mDrawMode) == 0) return false;
    // The mode bits chosen by the mask must equal the wanted value: mode 0x0123 under mask 0x00F0
    // gives 0x0020 and passes for exactly that value.
    if (((unit->mDrawMode & filter.modeMask) & 0xffff) != (filter.modeValue & 0xffff)) return false;
    // The view mask has ten bits, so views from 10 up are refused. The initial mask 0xF passes
    // view 2 (bit 0x4) and fails view 4 (bit 0x10).
    if (filter.view >= 10 || (unit->getDrawView() & (1u << filter.view)) == 0) return false;
    return (unit->mUnitGroup & ~mDrawEnabled) == 0;
}

void sUnit::drawUnits(cDraw* context) {
    sSyncPoint::Scope mark(4);
    DrawBackend* backend = getDrawBackend();
    if (!backend || !context) return;
    const DrawFilter filter = backend->getFilter(context);
    sMain* main = jobDispatcher();
    // Without a dispatcher, for instance inside a running batch, the units are drawn on the
    // calling thread.
    uint32_t threads = main ? main->getActiveJobThreadNum() : 1;
    if (threads > sMain::kJobThreadRecords) threads = sMain::kJobThreadRecords;
    if (getMultithreadFlag()) threads = 1;

    if (threads <= 1) {
        backend->beginUnitDraw(context, 0);
        for (uint32_t n = 0; n < mLineCount; ++n) {
            if (!mLines[n].isDrawn()) continue;
            WalkScope walk(*this, &mLines[n]);
            while (cUnit* u = walk.next()) {
                if (passesDrawFilter(u, filter)) u->draw(context);
            }
        }
        backend->endUnitDraw(context, 0);
        return;
    }

    backend->beginUnitDraw(context, threads);
    for (uint32_t i = 0; i < threads; ++i) {
        // Each job thread records into a context of its own, so units drawn at the same time do
        // not share one.
        main->setJobContext(i, reinterpret_cast<uintptr_t>(backend->getThreadContext(i)));
    }
    // The queued units stay alive until the batch has run: deletions wait for this scope.
    WalkScope hold(*this, nullptr);
    const uint32_t start = mQueue.getLength();
    for (uint32_t n = 0; n < mLineCount; ++n) {
        if (!mLines[n].isDrawn()) continue;
        WalkScope walk(*this, &mLines[n]);
        while (cUnit* u = walk.next()) {
            if (!passesDrawFilter(u, filter)) continue;
            // When the queue cannot take the unit, it is drawn now into context 0, which belongs
            // to this thread: jobDispatcher gave a main system only because the thread index is 0.
            if (!mQueue.push(u)) u->draw(backend->getThreadContext(0));
        }
    }
    for (uint32_t i = start, end = mQueue.getLength(); i < end; ++i) {
        // Entries are null for units unlinked since they were queued.
        if (JxObject* u = mQueue.getAt(i)) main->addJob(u, jobDraw);
    }
    mQueue.resize(start);
    main->runJobs(1);
    // Gets the same thread count as beginUnitDraw, after runJobs has finished with the thread
    // contexts.
    backend->endUnitDraw(context, threads);
}
