// sUnit: the unit system. Schedules every unit on numbered move lines and keeps 64 unit groups.
//
// A move line is a doubly linked list of units in the order they were added. Each frame the
// main system runs three phases over the lines in use, in line order: update (first move:
// delta time, start of born units, dying -> dead -> deleted, cUnit::move), moveAfterAll
// (cUnit::moveAfter) and moveLateAll (cUnit::moveLate). A born unit is started by whichever
// phase reaches it first. Phases are skipped while the main system is paused (mPause with no
// frames to skip), for lines whose "mPause" is set and for units with a group bit outside the
// move-enabled mask. On lines with "mParallel" the move and moveLate calls run as one batch of
// frame jobs on the main system's job threads once the line has been walked.
//
// Groups: a unit's mUnitGroup has bit n set for every group n it belongs to; each group below
// the group count also keeps an array of its members.
//
// Lifetime rules:
//   - Units the system deletes (dead units, clearAll) are unlinked at once but freed only when
//     no line walk, parallel batch or draw pass of the system is in progress, so a unit is
//     never freed while a walk or a job may still reach it. Freeing keeps the unlink order.
//   - Removing a unit during a walk (from a unit operation, or by deleting the unit) is safe:
//     the walk continues with the unit that followed it.
//   - Lines and group indexes from callers are bounded: units go only on lines below the line
//     count, and line operations ignore other lines.
//
// Threads: the phases, the draw pass and clearAll run on the game thread; they walk the lines
// without the lock. addUnit may be called from any thread at any time (a unit is published
// whole). removeUnit, setUnitGroups and killAll take the lock; while a phase or draw pass runs
// they may be called from the game thread, or from a job for its own unit only.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/jx_array.h"
#include "engine/framework/system.h"
#include "engine/framework/unit.h"

class cDraw;

class sUnit : public cSystem {
    JX_DECLARE_CLASS(sUnit)
public:
    static constexpr uint32_t kMaxLines = 64;
    static constexpr uint32_t kMaxGroups = 64;
    static constexpr uint32_t kDefaultLineCount = 32;
    static constexpr uint32_t kDefaultGroupCount = 64;

    class MoveLine : public JxObject {
        JX_DECLARE_CLASS(MoveLine)
    public:
        static constexpr uint32_t kParallel = 1u << 0;
        static constexpr uint32_t kPause = 1u << 1;
        static constexpr uint32_t kDraw = 1u << 2;
        static constexpr uint32_t kNumberShift = 3;
        static constexpr uint32_t kNumberMask = 0x3f;

        MoveLine() = default;
        MoveLine(const MoveLine&) = delete;
        MoveLine& operator=(const MoveLine&) = delete;

        void registerProperties(JxPropertyList* list) override;

        bool isParallel() const { return (mFlags & kParallel) != 0; }
        void setParallel(bool on) { setFlag(kParallel, on); }
        bool isPaused() const { return (mFlags & kPause) != 0; }
        void setPause(bool on) { setFlag(kPause, on); }
        bool isDrawn() const { return (mFlags & kDraw) != 0; }
        void setDraw(bool on) { setFlag(kDraw, on); }
        // Line number the "Unit" property adds units to (this record's own number).
        uint32_t getNumber() const { return (mFlags >> kNumberShift) & kNumberMask; }

        cUnit* getFirst() const { return mpFirst.load(std::memory_order_acquire); }
        cUnit* getLast() const { return mpLast; }
        // Units on the line (walks it under the system's lock).
        uint32_t getUnitNum() const;
        // The n-th unit from the head, or null.
        cUnit* getUnitAt(uint32_t n) const;

        const char* mName = nullptr;
        uint32_t mFlags = kParallel | kDraw;
        float mDeltaTime = 1.0f;

    private:
        friend class sUnit;
        void setFlag(uint32_t bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

        std::atomic<cUnit*> mpFirst{nullptr};
        cUnit* mpLast = nullptr;
        sUnit* mpSystem = nullptr;
    };

    class UnitGroup : public JxObject {
        JX_DECLARE_CLASS(UnitGroup)
    public:
        UnitGroup() = default;
        UnitGroup(const UnitGroup&) = delete;
        UnitGroup& operator=(const UnitGroup&) = delete;

        uint32_t getUnitNum() const { return mUnits.getLength(); }
        cUnit* getUnitAt(uint32_t n) const { return static_cast<cUnit*>(mUnits.getAt(n)); }

        const char* mName = nullptr;
        // Members in order of entry; never owns them.
        JxArray mUnits;
    };

    // What the draw pass reads from a draw context.
    struct DrawFilter {
        uint32_t passFlags;  // 16 bits, ANDed with a unit's mDrawMode
        uint32_t view;       // view number 0-9
        uint32_t modeMask;   // low 16 bits of (mDrawMode & modeMask) must equal modeValue
        uint32_t modeValue;
    };

    // The renderer's side of the draw pass: reading a context's filter, the primitive system's
    // begin / end around the pass, and the per-thread contexts of a parallel pass (split from
    // the context before the jobs run, merged back after). Without a backend drawUnits draws
    // nothing.
    class DrawBackend {
    public:
        virtual ~DrawBackend() = default;
        virtual DrawFilter getFilter(cDraw* context) = 0;
        // threads 0: a single-threaded pass into `context`; otherwise the context is split
        // into `threads` per-thread contexts.
        virtual void beginUnitDraw(cDraw* context, uint32_t threads) = 0;
        // Per-thread context i (0 to threads - 1) of the running parallel pass.
        virtual cDraw* getThreadContext(uint32_t i) = 0;
        virtual void endUnitDraw(cDraw* context, uint32_t threads) = 0;
    };

    // Created through the type record with 32 lines and 64 groups.
    sUnit();
    // Counts above 64 are taken as 64.
    sUnit(uint32_t lineCount, uint32_t groupCount);
    ~sUnit() override;

    static sUnit* getInstance() { return sInstance; }

    // cSystem: deletes every unit / first move phase over all lines / shiftOriginLine on every
    // line in use.
    void clearAll() override;
    void update() override;
    void shiftOrigin(const JxVector3& offset, uint32_t word) override;
    void registerProperties(JxPropertyList* list) override;

    virtual void moveLine(uint32_t line);
    virtual void moveLateLine(uint32_t line);
    virtual void moveLateAll();
    virtual void moveAfterLine(uint32_t line);
    virtual void moveAfterAll();
    virtual void shiftOriginLine(const JxVector3& offset, uint32_t line, uint32_t word);
    // "Line0" to "Line63"; "Undefined" from 64.
    virtual const char* getLineName(uint32_t n);
    // Draws every drawable unit into the context through the draw backend.
    virtual void drawUnits(cDraw* context);
    // "SystemFilter", "SystemShadow", "SystemLight", "SystemFog", "SystemEffect",
    // "SystemGroup5".."SystemGroup15", "Group16".."Group63"; "undefined" from 64.
    virtual const char* getGroupName(uint32_t n);
    // mUnitGroup = the unit's default group mask.
    virtual void assignDefaultUnitGroup(cUnit* unit);

    // Links the unit at the tail of the line and enters it in its groups (mask 0: the unit's
    // default). False for a null unit, a line at or above the line count, or a unit that is
    // already on a line or waiting to be deleted.
    bool addUnit(uint32_t line, cUnit* unit, uint64_t groups = 0);
    // addUnit with the other unit's group mask (0 without one).
    bool addUnitLike(uint32_t line, cUnit* unit, cUnit* other = nullptr);
    // Unlinks the unit and takes it out of its groups; the caller owns it again. False for a
    // null unit or one on no line.
    bool removeUnit(cUnit* unit);
    // Replaces the unit's groups: the mask (or the default when 0) plus its system groups.
    void setUnitGroups(cUnit* unit, uint64_t groups);
    // Takes the unit out of every group array; mUnitGroup becomes 0.
    void removeFromGroups(cUnit* unit);
    // cUnit::kill on every unit of the lines in use that is neither dying nor dead.
    void killAll();
    // Active, both draw bits, on a drawn line and with all groups draw-enabled. False for a
    // unit on no line.
    bool isDrawable(cUnit* unit);
    // Non-null with all groups draw-enabled.
    bool isGroupDrawEnabled(cUnit* unit);

    // True when the main system is paused and has no frame to skip.
    static bool isMainPaused();

    uint32_t getLineCount() const { return mLineCount; }
    uint32_t getGroupCount() const { return mGroupCount; }
    // Line record n (0-63), null above.
    MoveLine* getLine(uint32_t n) { return n < kMaxLines ? &mLines[n] : nullptr; }
    // Group record n (0-63), null above.
    UnitGroup* getGroup(uint32_t n) { return n < kMaxGroups ? &mGroups[n] : nullptr; }
    uint64_t getMoveEnabledGroups() const { return mMoveEnabled; }
    void setMoveEnabledGroups(uint64_t mask) { mMoveEnabled = mask; }
    uint64_t getDrawEnabledGroups() const { return mDrawEnabled; }
    void setDrawEnabledGroups(uint64_t mask) { mDrawEnabled = mask; }

    // Installed by the renderer; null removes it. Process-wide.
    static void setDrawBackend(DrawBackend* backend);
    static DrawBackend* getDrawBackend();
    // Whether the unit passes the draw filter (state, draw bits, pass, mode, view, groups).
    bool passesDrawFilter(const cUnit* unit, const DrawFilter& filter) const;

    // Called by ~cUnit for a unit that is still linked or waiting to be deleted.
    static void forgetUnit(cUnit* unit);

    // Deletion hooks: before the system frees the units it deletes (and when a linked unit is
    // deleted directly while no walk runs), each hook is given the system and the units about
    // to go, sorted by address, so that units on the lines can drop their links to them. Hooks
    // run on the game thread with no walk or job in progress; at most kMaxDeleteHooks,
    // process-wide, each added once.
    using DeleteHook = void (*)(sUnit& system, cUnit* const* gone, uint32_t count);
    static constexpr uint32_t kMaxDeleteHooks = 8;
    // False when the table is full; adding a hook that is there already changes nothing.
    static bool addDeleteHook(DeleteHook hook);

    // Batched late moves. A class may name an entry that late-moves several of its units at
    // once, each unit's bytes those of its own moveLate run in the order given; the entry itself
    // runs apart, in order, any units that may not share a batch. The late pass hands the entry
    // runs of units of exactly that class (a subclass, with a late move of its own, is not
    // taken) that it would move one after another with nothing between them: consecutive moving
    // units of a line, at most kLateBatchLanes a run. On a parallel line a run is one frame job.
    // At most kMaxLateBatches classes, process-wide; a class is entered once (later entries
    // for it are ignored).
    using LateBatch = void (*)(cUnit* const* units, uint32_t count);
    static constexpr uint32_t kLateBatchLanes = 4;
    static constexpr uint32_t kMaxLateBatches = 8;
    // False when the table is full.
    static bool addLateBatch(const JxDTI* type, LateBatch entry);
    // The class's own entry (exact class), or null.
    static LateBatch findLateBatch(const JxDTI* type);
    // Runs of two or more units the late pass has handed to batch entries, and the units in
    // them, since the system was made (game thread).
    uint64_t getLateBatchRuns() const { return mLateBatchRuns; }
    uint64_t getLateBatchUnits() const { return mLateBatchUnits; }

private:
    struct Walk;
    class WalkScope;

    bool passesMoveGroups(const cUnit* unit) const {
        return (unit->mUnitGroup & ~mMoveEnabled) == 0;
    }
    bool lineRuns(uint32_t line) const;
    // Starts a born unit: active, then cUnit::start.
    static void startUnit(cUnit* unit);
    // Unlinks a unit the system deletes and queues it for freeing.
    void retireUnit(cUnit* unit);
    void unlinkLocked(cUnit* unit);
    // Frees queued units once no walk is in progress.
    void freeRetired();
    // Runs the deletion hooks over the units about to be freed (sorted in place).
    void runDeleteHooks(cUnit** gone, uint32_t count);
    // Runs the units queued from `start` on as one job batch (or inline without the main
    // system), then drops them from the queue.
    void runQueued(uint32_t start, void (*job)(void*));
    // The same for the late pass: consecutive queued units of one batched class go as one job.
    void runQueuedLate(uint32_t start);

    static sUnit* sInstance;

    MoveLine mLines[kMaxLines];
    uint32_t mLineCount;
    UnitGroup mGroups[kMaxGroups];
    uint32_t mGroupCount;
    uint64_t mMoveEnabled = ~0ull;
    uint64_t mDrawEnabled = ~0ull;

    // Innermost running walk; walks and the retired list change under the lock.
    Walk* mpWalks = nullptr;
    uint32_t mWalkDepth = 0;
    cUnit* mpRetiredFirst = nullptr;
    cUnit* mpRetiredLast = nullptr;
    // Units queued for the current batches of parallel jobs (game thread).
    JxArray mQueue;
    uint64_t mLateBatchRuns = 0;
    uint64_t mLateBatchUnits = 0;
};
