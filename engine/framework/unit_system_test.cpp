/*
 * Drives sUnit with probe units that append a short text such as "A.move" to one process-wide log,
 * so that a test compares the order of calls with a single expected string. Draining the log at
 * the right moment matters as much as the expectation, since each drain sets where the next
 * comparison begins. The fixture holds a system with 32 lines, all set to serial, and its teardown
 * fails if a probe is still alive. A derived fixture adds a main system for pause, time step and
 * job threads, and a further one registers a batched late move. Worker units that log nothing
 * compare serial and parallel runs by their field values instead.
 */
#include "engine/framework/unit_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/main_system.h"

namespace {

// Calls of the probe units, in order ("A.start", "B.move", ...). Thread-safe for draw jobs.
struct CallLog {
    std::mutex mutex;
    std::vector<std::string> calls;

    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Joins the calls with single spaces and empties the list under the same lock, so an expected
    // string covers just what happened since the last take. Tests call it and drop the result to
    // discard setup noise: after "A.start" and "A.move" it returns "A.start A.move", and a second
    // call returns "".
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const std::string& c : calls) text += (text.empty() ? "" : " ") + c;
        calls.clear();
        return text;
    }
};

CallLog gLog;
// A plain int, not an atomic. The one test that creates probes on a second thread deletes none of
// them and does not read the count until that thread has been joined.
int gLiveProbes = 0;

// Stands for a draw context; handed to the units as cDraw*.
struct FakeContext {
    int id;
};
// The pointer is only carried through the system under another type. Test code must cast it back
// with fromDraw before reading the id.
cDraw* asDraw(FakeContext* c) {
    return reinterpret_cast<cDraw*>(c);
}
FakeContext* fromDraw(cDraw* c) {
    return reinterpret_cast<FakeContext*>(c);
}

// A unit that records every call; hooks let a test act from inside a call.
class uProbe : public cUnit {
    JX_DECLARE_CLASS(uProbe)
public:
    using Hook = std::function<void(uProbe*)>;

    // Draw mode 1 sets one pass bit, which lets a probe through the default filter of FakeBackend:
    // 1 & 0xffff is not zero, and with mode mask 0 the mode test compares 0 with 0.
    uProbe() {
        ++gLiveProbes;
        mDrawMode = 1;
    }
    // The entry marks the moment the memory goes, which can be later than the moment the unit
    // leaves its line. Tests that check deferred freeing rely on where ".dtor" stands among the
    // other calls.
    ~uProbe() override {
        gLog.add(mTag + ".dtor");
        --gLiveProbes;
    }

    void start() override { note("start", onStart); }
    void move() override { note("move", onMove); }
    void moveAfter() override { note("after", onAfter); }
    void moveLate() override { note("late", onLate); }
    // Logs the request before the base class decides on it, so a unit with the fix flag shows
    // ".kill" in the log and still stays active.
    void kill() override {
        gLog.add(mTag + ".kill");
        cUnit::kill();
    }
    // The context id is part of the entry, for example "U.draw7", which tells the caller's context
    // from a per-thread one. A null context would show as -1.
    void draw(cDraw* context) override {
        gLog.add(mTag + ".draw" + std::to_string(context ? fromDraw(context)->id : -1));
    }
    // Offsets add up while the word is overwritten, so two shifts of 2.5 and 1.0 leave 3.5 and the
    // last word.
    void shiftOrigin(const JxVector3& offset, uint32_t word) override {
        mShift.x += offset.x;
        mShiftWord = word;
    }
    uint64_t getDefaultUnitGroup() override { return mDefaultGroup; }
    uint64_t getSystemGroup() override { return mSystemGroup; }

    std::string mTag;
    Hook onStart, onMove, onAfter, onLate;
    uint64_t mDefaultGroup = 0;
    uint64_t mSystemGroup = 0;
    JxVector3 mShift{};
    uint32_t mShiftWord = 0;

private:
    // The entry is written before the hook runs, so whatever the hook causes appears after it, as
    // in "A.move B.dtor". A start, move, after or late override that skips note() would neither
    // log nor run its hook.
    void note(const char* what, const Hook& hook) {
        gLog.add(mTag + "." + what);
        if (hook) hook(this);
    }
};

}  // namespace

JX_DEFINE_CLASS(uProbe, cUnit, 0);

namespace {

// Records what the draw pass asks of the renderer side.
class FakeBackend : public sUnit::DrawBackend {
public:
    sUnit::DrawFilter getFilter(cDraw*) override { return filter; }
    void beginUnitDraw(cDraw* context, uint32_t threads) override {
        gLog.add("begin" + std::to_string(fromDraw(context)->id) + "/" + std::to_string(threads));
    }
    // Ids start at 100 to stay apart from the small ids that the tests give their own contexts.
    // The index is used as it comes, so a parallel draw test must stay within 16 threads.
    cDraw* getThreadContext(uint32_t i) override { return asDraw(&threadContexts[i]); }
    void endUnitDraw(cDraw* context, uint32_t threads) override {
        gLog.add("end" + std::to_string(fromDraw(context)->id) + "/" + std::to_string(threads));
    }

    // The default lets through a unit with any of the 16 pass bits, in view 0, whatever its mode:
    // mask 0 always gives 0, which equals the wanted value 0.
    sUnit::DrawFilter filter{0xffff, 0, 0, 0};
    FakeContext threadContexts[16] = {{100}, {101}, {102}, {103}, {104}, {105}, {106}, {107},
                                      {108}, {109}, {110}, {111}, {112}, {113}, {114}, {115}};
};

class UnitSystemTest : public ::testing::Test {
protected:
    // The log is global and keeps what earlier teardowns wrote, such as the ".dtor" entries from
    // clearAll, so it is emptied before the test body starts.
    void SetUp() override {
        gLog.take();
        // Serial lines unless a test asks for parallel ones.
        for (uint32_t n = 0; n < sUnit::kMaxLines; ++n) mSystem.getLine(n)->setParallel(false);
    }
    // The backend pointer is process-wide and usually points at a local of the test body that has
    // just ended, so it is reset first. clearAll then deletes linked units; a unit that a test
    // removed or never added must be deleted by that test, or the count stays above 0.
    void TearDown() override {
        sUnit::setDrawBackend(nullptr);
        mSystem.clearAll();
        EXPECT_EQ(gLiveProbes, 0);
    }

    // With line -1 the unit goes on no line and the caller has to delete it or add it later.
    // Otherwise the system takes over its deletion. Group mask 0 makes addUnit use the probe's
    // default mask.
    uProbe* make(const char* tag, int line = 0, uint64_t groups = 0) {
        auto* u = new uProbe;
        u->mTag = tag;
        if (line >= 0) {
            EXPECT_TRUE(mSystem.addUnit(static_cast<uint32_t>(line), u, groups));
        }
        return u;
    }
    void frame() {
        mSystem.update();
        mSystem.moveAfterAll();
        mSystem.moveLateAll();
    }
    // Reads the tags from head to tail, so the text also checks the link order. The cast requires
    // every unit on the line to be a uProbe; do not use it on lines that hold uWorker units.
    std::string lineTags(uint32_t line) {
        std::string text;
        for (cUnit* u = mSystem.getLine(line)->getFirst(); u; u = u->getNext()) {
            text += (text.empty() ? "" : " ") + static_cast<uProbe*>(u)->mTag;
        }
        return text;
    }

    sUnit mSystem{32, 64};
};

// ---------------------------------------------------------------------------------------------
// Phases

TEST_F(UnitSystemTest, FrameStartsBornUnitsOnceAndRunsTheThreePhasesInOrder) {
    // On a serial line a born unit is started and moved at the same stop of the walk, so B.start
    // comes after A.move. The second frame has no start entries because both units are active by
    // then.
    uProbe* a = make("A");
    uProbe* b = make("B");
    EXPECT_EQ(a->getMoveLine(), 0u);
    frame();
    EXPECT_EQ(gLog.take(), "A.start A.move B.start B.move A.after B.after A.late B.late");
    EXPECT_EQ(a->getState(), cUnit::kStateActive);
    EXPECT_EQ(b->getState(), cUnit::kStateActive);
    frame();
    EXPECT_EQ(gLog.take(), "A.move B.move A.after B.after A.late B.late");
}

// Starts happen during the walk itself, while moves are queued and run once the walk has ended. A
// serial line would give "A.start A.move B.start B.move". The after phase is not batched and reads
// the same on both kinds of line.
TEST_F(UnitSystemTest, ParallelLineStartsDuringTheWalkAndMovesAfterIt) {
    mSystem.getLine(0)->setParallel(true);
    make("A");
    make("B");
    frame();
    // Without a main system the batch runs on the calling thread, in queue order.
    EXPECT_EQ(gLog.take(), "A.start B.start A.move B.move A.after B.after A.late B.late");
}

TEST_F(UnitSystemTest, LinesRunInLineOrderAndUnitsInTheOrderTheyWereAdded) {
    make("X", 3);
    make("Y", 0);
    make("Z", 1);
    make("W", 0);
    frame();
    gLog.take();
    frame();
    EXPECT_EQ(
        gLog.take(),
        "Y.move W.move Z.move X.move Y.after W.after Z.after X.after Y.late W.late Z.late X.late");
    EXPECT_EQ(lineTags(0), "Y W");
}

TEST_F(UnitSystemTest, UnitAddedBetweenPhasesIsStartedByTheNextPhaseThatReachesIt) {
    struct Case {
        int addedBefore;  // the phase (1-3) before which the unit is added
        const char* log;
    };
    // A phase that meets a born unit also runs the phases the unit has missed. Added before phase
    // 3, N gets start, move, after and late in one go from moveLateAll, so no unit is late-moved
    // without having been moved.
    const Case cases[] = {
        {1, "|1 N.start N.move |2 N.after |3 N.late"},
        {2, "|1 |2 N.start N.move N.after |3 N.late"},
        {3, "|1 |2 |3 N.start N.move N.after N.late"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addedBefore);
        uProbe* n = nullptr;
        for (int phase = 1; phase <= 3; ++phase) {
            if (phase == c.addedBefore) n = make("N");
            // The marker goes in after the unit is made and before the phase runs, so each entry
            // in the log can be assigned to the phase that caused it.
            gLog.add("|" + std::to_string(phase));
            if (phase == 1) mSystem.update();
            if (phase == 2) mSystem.moveAfterAll();
            if (phase == 3) mSystem.moveLateAll();
        }
        EXPECT_EQ(gLog.take(), c.log);
        EXPECT_EQ(n->getState(), cUnit::kStateActive);
        mSystem.clearAll();
        gLog.take();
    }
}

// The kill falls between the first and second phase of a frame. B is dying at once and gets no
// more calls, the next update makes it dead but leaves it on the line, and the update after that
// unlinks and frees it. Code that holds a unit pointer therefore still finds the unit linked for
// one full frame.
TEST_F(UnitSystemTest, KilledUnitIsDeadAfterTheNextFirstPhaseAndDeletedOneLater) {
    make("A");
    uProbe* b = make("B");
    make("C");
    frame();
    mSystem.update();
    gLog.take();
    b->kill();
    EXPECT_EQ(b->getState(), cUnit::kStateDying);
    mSystem.moveAfterAll();
    mSystem.moveLateAll();
    EXPECT_EQ(gLog.take(), "B.kill A.after C.after A.late C.late");

    mSystem.update();
    EXPECT_EQ(b->getState(), cUnit::kStateDead);
    EXPECT_EQ(lineTags(0), "A B C");
    mSystem.moveAfterAll();
    mSystem.moveLateAll();
    EXPECT_EQ(gLog.take(), "A.move C.move A.after C.after A.late C.late");

    // Unlinked where the walk meets it, freed once the line's walk is over.
    mSystem.update();
    EXPECT_EQ(gLog.take(), "A.move C.move B.dtor");
    EXPECT_EQ(lineTags(0), "A C");
    EXPECT_EQ(gLiveProbes, 2);
}

TEST_F(UnitSystemTest, KillAllKillsEveryUnitNotYetDyingOrDeadAndFixSurvives) {
    uProbe* a = make("A");
    uProbe* b = make("B", 1);
    uProbe* c = make("C");
    uProbe* d = make("D", 2);
    frame();
    b->setFixFlag(true);
    // C and D are put into their states directly, without kill, so a "C.kill" or "D.kill" entry
    // could only come from killAll. After that A and C need two updates to go and D needs one,
    // which leaves B, kept by its fix flag.
    c->setState(cUnit::kStateDying);
    d->setState(cUnit::kStateDead);
    gLog.take();
    mSystem.killAll();
    EXPECT_EQ(gLog.take(), "A.kill B.kill");
    EXPECT_EQ(a->getState(), cUnit::kStateDying);
    EXPECT_EQ(b->getState(), cUnit::kStateActive);
    EXPECT_EQ(c->getState(), cUnit::kStateDying);
    EXPECT_EQ(d->getState(), cUnit::kStateDead);
    // Two first phases later only the fixed unit is left.
    mSystem.update();
    mSystem.update();
    EXPECT_EQ(gLiveProbes, 1);
    EXPECT_EQ(lineTags(1), "B");
}

TEST_F(UnitSystemTest, PausedLineStopsItsMovesAndUndrawnLineStillMoves) {
    make("A", 0);
    make("B", 1);
    // A is not even started while its line is paused. It stays born, and the first frame after the
    // pause starts and moves it as if it had just been added.
    mSystem.getLine(0)->setPause(true);
    mSystem.getLine(1)->setDraw(false);  // drawing only
    frame();
    EXPECT_EQ(gLog.take(), "B.start B.move B.after B.late");
    mSystem.getLine(0)->setPause(false);
    frame();
    EXPECT_EQ(gLog.take(), "A.start A.move B.move A.after B.after A.late B.late");
}

TEST_F(UnitSystemTest, MoveDisabledGroupIsFrozenWhileItsLineRuns) {
    uProbe* a = make("A", 0, 1ull << 3);
    make("B", 0, 1ull << 4);
    // A unit moves only if it has no bit outside the enabled mask. With bit 3 cleared, A's mask
    // leaves 1 << 3 over and A is skipped, while B's bit 4 leaves 0 and B runs.
    mSystem.setMoveEnabledGroups(~(1ull << 3));
    frame();
    EXPECT_EQ(gLog.take(), "B.start B.move B.after B.late");
    EXPECT_EQ(a->getState(), cUnit::kStateBorn);
    // Frozen units are not advanced through their life states either.
    a->kill();
    mSystem.update();
    EXPECT_EQ(a->getState(), cUnit::kStateDying);
    mSystem.setMoveEnabledGroups(~0ull);
    // The kill has left A dying, which would make the next update turn it dead. Setting it back to
    // born shows that the freed unit gets the normal start.
    a->setState(cUnit::kStateBorn);
    gLog.take();
    frame();
    EXPECT_EQ(gLog.take(), "A.start A.move B.move A.after B.after A.late B.late");
}

TEST_F(UnitSystemTest, UnitWithoutMoveBitIsStartedButNotMoved) {
    uProbe* a = make("A");
    // The move flag stops move, moveAfter and moveLate, but not the start, so the unit still
    // becomes active.
    a->setMoveFlag(false);
    frame();
    EXPECT_EQ(gLog.take(), "A.start");
    EXPECT_EQ(a->getState(), cUnit::kStateActive);
}

TEST_F(UnitSystemTest, FirstPhaseGivesEachUnitItsLinesDeltaTime) {
    uProbe* a = make("A", 0);
    uProbe* b = make("B", 1);
    mSystem.getLine(1)->mDeltaTime = 0.5f;
    // The value 9 cannot come from either line, so reading 1.0 and 0.5 afterwards proves that the
    // phase wrote them. No main system exists here, and the unit gets the line's scale unchanged.
    a->mDeltaTime = b->mDeltaTime = 9.0f;
    mSystem.update();
    EXPECT_EQ(a->mDeltaTime, 1.0f);
    EXPECT_EQ(b->mDeltaTime, 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Changes made from inside a walk

TEST_F(UnitSystemTest, UnitMayRemoveKillOrDeleteOthersDuringItsMove) {
    struct Case {
        const char* name;
        std::function<void(sUnit&, uProbe* b)> action;
        const char* log;
        const char* line;
    };
    // Each action runs inside A's move, at the moment when B is next in the walk. The log has to
    // show that the walk goes on to C, and that a B still linked behind the walk's position is
    // reached in its new place.
    const Case cases[] = {
        {"remove and delete the next unit",
         [](sUnit& s, uProbe* b) {
             EXPECT_TRUE(s.removeUnit(b));
             delete b;
         },
         "A.move B.dtor A.back C.move", "A C"},
        {"delete the next unit while linked", [](sUnit&, uProbe* b) { delete b; },
         "A.move B.dtor A.back C.move", "A C"},
        {"kill the next unit", [](sUnit&, uProbe* b) { b->kill(); }, "A.move B.kill A.back C.move",
         "A B C"},
        {"move the next unit to the tail",
         [](sUnit& s, uProbe* b) {
             // Unlinking does not reset the life state. B comes back still active, so the walk
             // meets it at the tail and moves it without a second start.
             s.removeUnit(b);
             s.addUnit(0, b);
         },
         "A.move A.back C.move B.move", "A C B"},
        {"clear everything",
         [](sUnit& s, uProbe*) {
             // The lines are empty as soon as clearAll returns, but the three units are freed
             // after the walk, in the order they were unlinked. That is why "A.back" stands before
             // "A.dtor".
             s.clearAll();
             EXPECT_EQ(s.getLine(0)->getFirst(), nullptr);
         },
         "A.move A.back A.dtor B.dtor C.dtor", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uProbe* a = make("A");
        uProbe* b = make("B");
        make("C");
        mSystem.update();
        gLog.take();
        bool done = false;
        a->onMove = [&](uProbe* self) {
            if (done) return;
            done = true;
            c.action(mSystem, b);
            // The moving unit is still alive, whatever was deleted: units the system deletes
            // are freed after the walk.
            self->mRno = 1;
            gLog.add("A.back");
        };
        mSystem.update();
        EXPECT_EQ(gLog.take(), c.log);
        EXPECT_EQ(lineTags(0), c.line);
        mSystem.clearAll();
        gLog.take();
    }
}

TEST_F(UnitSystemTest, UnitDeletedAfterItWasQueuedOnAParallelLineIsNotMoved) {
    mSystem.getLine(0)->setParallel(true);
    uProbe* a = make("A");
    uProbe* b = make("B");
    // A is already in the queue of moves when B's start deletes it. The deletion has to take it
    // out of the queue as well as off the line, otherwise the batch would call move on freed
    // memory.
    b->onStart = [a](uProbe*) { delete a; };
    mSystem.update();
    EXPECT_EQ(gLog.take(), "A.start B.start A.dtor B.move");
}

TEST_F(UnitSystemTest, DeadUnitsWaitForTheOutermostWalk) {
    // A unit walks line 1 itself from its move on line 0: the dead unit it meets there is only
    // freed when line 0's walk is over.
    uProbe* a = make("A", 0);
    make("B", 0);
    uProbe* d = make("D", 1);
    frame();
    d->setState(cUnit::kStateDead);
    a->onMove = [this](uProbe*) { mSystem.moveLine(1); };
    gLog.take();
    mSystem.moveLine(0);
    EXPECT_EQ(gLog.take(), "A.move B.move D.dtor");
}

TEST_F(UnitSystemTest, UnitsAddedFromAnotherThreadDuringFramesAreStartedWhole) {
    // Overrides all four calls to count without logging, which keeps the lock of the log out of
    // the race under test. The counters can be plain ints because only the game thread runs the
    // phases on these serial lines.
    class uCounter : public uProbe {
    public:
        void start() override { ++mStarts; }
        void move() override { ++mMoves; }
        void moveAfter() override {}
        void moveLate() override {}
        int mStarts = 0;
        int mMoves = 0;
    };
    constexpr int kUnits = 200;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (int i = 0; i < kUnits; ++i) {
            auto* u = new uCounter;
            u->mTag = "L";
            // The group must be set before addUnit. From that call on, the frame loop on the other
            // thread may reach the unit at once.
            u->mDefaultGroup = 1ull << (i % 8);
            EXPECT_TRUE(mSystem.addUnit(static_cast<uint32_t>(i % 3), u));
        }
        done = true;
    });
    while (!done.load()) frame();
    loader.join();
    // Units added after the last walk had passed their line have not been started yet. This extra
    // frame, after the join, makes sure that each one has been started and moved.
    frame();
    int count = 0;
    for (uint32_t n = 0; n < 3; ++n) {
        for (cUnit* u = mSystem.getLine(n)->getFirst(); u; u = u->getNext()) {
            auto* c = static_cast<uCounter*>(u);
            EXPECT_EQ(c->mStarts, 1);
            EXPECT_GE(c->mMoves, 1);
            // Exactly one of groups 0-7, as set before the unit was published.
            EXPECT_TRUE(u->mUnitGroup != 0 && u->mUnitGroup < 256 &&
                        (u->mUnitGroup & (u->mUnitGroup - 1)) == 0);
            ++count;
        }
    }
    EXPECT_EQ(count, kUnits);
    uint32_t grouped = 0;
    // Each unit is in exactly one of the eight groups, 200 / 8 = 25 in each, so the sum equals the
    // number of units only if no entry was lost or made twice.
    for (uint32_t g = 0; g < 8; ++g) grouped += mSystem.getGroup(g)->getUnitNum();
    EXPECT_EQ(grouped, static_cast<uint32_t>(kUnits));
    gLog.take();
}

// ---------------------------------------------------------------------------------------------
// Adding, removing, bounds

TEST_F(UnitSystemTest, AddAndRemoveRefuseNullUnitsBadLinesAndDoubleLinks) {
    uProbe* a = make("A", -1);
    EXPECT_FALSE(mSystem.addUnit(0, nullptr));
    EXPECT_FALSE(mSystem.addUnit(32, a));  // at the line count
    EXPECT_FALSE(mSystem.addUnit(63, a));
    EXPECT_FALSE(mSystem.addUnit(1000, a));
    EXPECT_FALSE(mSystem.removeUnit(nullptr));
    EXPECT_FALSE(mSystem.removeUnit(a));  // on no line
    EXPECT_TRUE(mSystem.addUnit(31, a));
    EXPECT_FALSE(mSystem.addUnit(2, a));  // already on a line
    EXPECT_EQ(lineTags(31), "A");
    EXPECT_EQ(lineTags(2), "");
    EXPECT_TRUE(mSystem.removeUnit(a));
    EXPECT_EQ(a->getMoveLine(), cUnit::kNoLine);
    EXPECT_EQ(a->getNext(), nullptr);
    EXPECT_EQ(a->getPrev(), nullptr);
    EXPECT_EQ(lineTags(31), "");
    EXPECT_FALSE(mSystem.removeUnit(a));
    // Out-of-range line operations do nothing.
    mSystem.moveLine(64);
    mSystem.moveAfterLine(1u << 31);
    mSystem.moveLateLine(40);
    mSystem.shiftOriginLine(JxVector3{1, 0, 0, 0}, 99, 0);
    delete a;
}

TEST_F(UnitSystemTest, RemovingKeepsTheLinksOfHeadMiddleAndTailRight) {
    const char* tags[] = {"A", "B", "C"};
    for (int which = 0; which < 3; ++which) {
        uProbe* u[3];
        for (int i = 0; i < 3; ++i) u[i] = make(tags[i]);
        EXPECT_TRUE(mSystem.removeUnit(u[which]));
        std::string expect;
        for (int i = 0; i < 3; ++i) {
            if (i != which) expect += (expect.empty() ? "" : " ") + std::string(tags[i]);
        }
        EXPECT_EQ(lineTags(0), expect);
        // Tail and head stay usable: a new unit goes after the last one.
        make("N");
        EXPECT_EQ(lineTags(0), expect + " N");
        // lineTags follows the forward links only. This goes back from the tail and forward again,
        // so a wrong back link left by the removal shows up here. Three units are on the line, so
        // getPrev is not null.
        EXPECT_EQ(mSystem.getLine(0)->getLast()->getPrev()->getNext(),
                  mSystem.getLine(0)->getLast());
        // A removed unit belongs to the test again and clearAll does not reach it, so it needs its
        // own delete.
        delete u[which];
        mSystem.clearAll();
        gLog.take();
    }
}

TEST_F(UnitSystemTest, WritingTheMoveLineFieldDoesNotRelinkTheUnit) {
    uProbe* a = make("A", 2);
    make("B", 5);
    JxPropertyList list;
    a->registerProperties(&list);
    list.findPropertyByName("mMoveLine")->setU32(5);
    list.releaseAll();
    EXPECT_EQ(a->getMoveLine(), 5u);
    mSystem.getLine(2)->setPause(true);
    frame();
    EXPECT_EQ(gLog.take(), "B.start B.move B.after B.late");
    EXPECT_TRUE(mSystem.removeUnit(a));
    EXPECT_EQ(lineTags(2), "");
    EXPECT_EQ(lineTags(5), "B");
    delete a;
}

TEST(UnitSystemCounts, ConstructorTakesAtMostSixtyFourLinesAndGroups) {
    auto system = std::make_unique<sUnit>(1000, 99);
    EXPECT_EQ(system->getLineCount(), 64u);
    EXPECT_EQ(system->getGroupCount(), 64u);
    auto* u = new uProbe;
    u->mTag = "U";
    EXPECT_TRUE(system->addUnit(63, u));
    system.reset();  // deletes the unit
    EXPECT_EQ(gLiveProbes, 0);
    EXPECT_EQ(sUnit::getInstance(), nullptr);
    gLog.take();

    sUnit zero(0, 0);
    auto* v = new uProbe;
    EXPECT_FALSE(zero.addUnit(0, v));
    zero.update();
    zero.setUnitGroups(v, 1);
    EXPECT_EQ(v->mUnitGroup, 0u);
    delete v;
    gLog.take();
}

TEST(UnitSystemCounts, CreatedThroughItsTypeRecordWithThirtyTwoLinesAndSixtyFourGroups) {
    // This is a plain TEST without the fixture, because the fixture would hold a second sUnit and
    // there is only one static instance pointer to check.
    JxObject* object = sUnit::DTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* system = static_cast<sUnit*>(object);
    EXPECT_EQ(system->getLineCount(), 32u);
    EXPECT_EQ(system->getGroupCount(), 64u);
    EXPECT_TRUE(system->isLocking());
    EXPECT_EQ(sUnit::getInstance(), system);
    delete system;
    EXPECT_EQ(sUnit::getInstance(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Groups

TEST_F(UnitSystemTest, GroupArraysFollowTheUnitsMask) {
    uProbe* a = make("A", -1);
    a->mDefaultGroup = 1ull << 20;
    a->mSystemGroup = 1ull << 1;
    ASSERT_TRUE(mSystem.addUnit(0, a));  // no mask: the default, plus the system group
    EXPECT_EQ(a->mUnitGroup, (1ull << 20) | (1ull << 1));
    EXPECT_EQ(mSystem.getGroup(20)->getUnitNum(), 1u);
    EXPECT_EQ(mSystem.getGroup(1)->getUnitAt(0), a);

    uProbe* b = make("B", 0, 1ull << 20);
    EXPECT_EQ(mSystem.getGroup(20)->getUnitAt(1), b);

    // The new mask replaces the old one, except that the unit's system groups are put back. Bit 20
    // goes, bits 5 and 63 come in and bit 1 stays. In group 20, B moves up from index 1 to 0.
    mSystem.setUnitGroups(a, (1ull << 5) | (1ull << 63));
    EXPECT_EQ(a->mUnitGroup, (1ull << 5) | (1ull << 63) | (1ull << 1));
    EXPECT_EQ(mSystem.getGroup(20)->getUnitNum(), 1u);
    EXPECT_EQ(mSystem.getGroup(20)->getUnitAt(0), b);
    EXPECT_EQ(mSystem.getGroup(63)->getUnitAt(0), a);

    uProbe* c = make("C", -1);
    // Takes over B's mask as it is now, 1 << 20, so group 20 has two members again, C taking the
    // place that A gave up.
    EXPECT_TRUE(mSystem.addUnitLike(1, c, b));
    EXPECT_EQ(c->mUnitGroup, 1ull << 20);
    EXPECT_EQ(mSystem.getGroup(20)->getUnitNum(), 2u);

    EXPECT_TRUE(mSystem.removeUnit(a));
    EXPECT_EQ(a->mUnitGroup, 0u);
    EXPECT_EQ(mSystem.getGroup(63)->getUnitNum(), 0u);
    EXPECT_EQ(mSystem.getGroup(1)->getUnitNum(), 0u);
    delete a;
    // C is still linked when it is deleted. The deletion has to take it out of group 20 too, or
    // the array would keep a dangling pointer.
    delete c;
    EXPECT_EQ(mSystem.getGroup(20)->getUnitNum(), 1u);
    EXPECT_EQ(mSystem.getGroup(20)->getUnitAt(0), b);
}

TEST(UnitSystemGroups, BitsAtOrAboveTheGroupCountStayInTheMaskWithoutAnArray) {
    sUnit system(4, 8);
    auto* u = new uProbe;
    u->mTag = "U";
    // Bits 0 to 7 have arrays here. Bit 10 stays in the unit's mask, where the enable masks can
    // test it, but the unit is entered in no array for it and the record has no name.
    ASSERT_TRUE(system.addUnit(0, u, (1ull << 2) | (1ull << 10)));
    EXPECT_EQ(u->mUnitGroup, (1ull << 2) | (1ull << 10));
    EXPECT_EQ(system.getGroup(2)->getUnitNum(), 1u);
    EXPECT_EQ(system.getGroup(10)->getUnitNum(), 0u);
    EXPECT_EQ(system.getGroup(10)->mName, nullptr);
    EXPECT_STREQ(system.getGroup(7)->mName, "SystemGroup7");
    system.clearAll();
    EXPECT_EQ(system.getGroup(2)->getUnitNum(), 0u);
    gLog.take();
}

// ---------------------------------------------------------------------------------------------
// Clearing and deleting

TEST_F(UnitSystemTest, ClearAllDeletesEveryLinkedUnitButNotRemovedOnes) {
    make("A", 0, 1);
    make("B", 3, 1);
    uProbe* c = make("C", 3);
    // Removal hands C back to the test. clearAll must leave it alone, which the live count of 1
    // confirms, and the test deletes it at the end.
    mSystem.removeUnit(c);
    mSystem.clearAll();
    EXPECT_EQ(gLog.take(), "A.dtor B.dtor");
    EXPECT_EQ(lineTags(0), "");
    EXPECT_EQ(lineTags(3), "");
    EXPECT_EQ(mSystem.getLine(3)->getLast(), nullptr);
    EXPECT_EQ(mSystem.getGroup(0)->getUnitNum(), 0u);
    EXPECT_EQ(gLiveProbes, 1);
    delete c;
}

TEST_F(UnitSystemTest, DeletingALinkedUnitUnlinksItAndLeavesItsGroups) {
    uProbe* a = make("A", 0, 1);
    make("B", 0, 1);
    delete a;
    EXPECT_EQ(lineTags(0), "B");
    EXPECT_EQ(mSystem.getGroup(0)->getUnitNum(), 1u);
    frame();
    EXPECT_EQ(gLog.take(), "A.dtor B.start B.move B.after B.late");
}

TEST_F(UnitSystemTest, ShiftOriginReachesEveryUnitOfTheLinesInUse) {
    uProbe* a = make("A", 0);
    uProbe* b = make("B", 31);
    mSystem.shiftOrigin(JxVector3{2.5f, 0, 0, 0}, 7);
    EXPECT_EQ(a->mShift.x, 2.5f);
    EXPECT_EQ(b->mShift.x, 2.5f);
    EXPECT_EQ(b->mShiftWord, 7u);
    mSystem.shiftOriginLine(JxVector3{1.0f, 0, 0, 0}, 0, 3);
    EXPECT_EQ(a->mShift.x, 3.5f);
    EXPECT_EQ(b->mShift.x, 2.5f);
}

// ---------------------------------------------------------------------------------------------
// Names and properties

TEST(UnitSystemNames, LineAndGroupNames) {
    sUnit system(32, 64);
    struct Case {
        uint32_t n;
        const char* line;
        const char* group;
    };
    // The rows sit where the naming changes: 4 to 5 goes from fixed names to numbered ones, 15 to
    // 16 changes the prefix and 63 to 64 leaves the range. The two out-of-range texts differ in
    // their first letter, and callers comparing text must respect that.
    const Case cases[] = {
        {0, "Line0", "SystemFilter"},    {1, "Line1", "SystemShadow"},
        {2, "Line2", "SystemLight"},     {3, "Line3", "SystemFog"},
        {4, "Line4", "SystemEffect"},    {5, "Line5", "SystemGroup5"},
        {9, "Line9", "SystemGroup9"},    {10, "Line10", "SystemGroup10"},
        {15, "Line15", "SystemGroup15"}, {16, "Line16", "Group16"},
        {40, "Line40", "Group40"},       {63, "Line63", "Group63"},
        {64, "Undefined", "undefined"},  {999, "Undefined", "undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(system.getLineName(c.n), c.line);
        EXPECT_STREQ(system.getGroupName(c.n), c.group);
    }
    EXPECT_STREQ(system.getGroup(16)->mName, "Group16");
}

TEST_F(UnitSystemTest, LinePropertiesReadAndAddUnits) {
    JxPropertyList list;
    mSystem.registerProperties(&list);
    JxProperty* lines = list.findPropertyByName("mMoveLine");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->mType, kJxPropClass);
    EXPECT_EQ(lines->getCount(), 32u);
    // mIndex picks the element that the next getObject or setObject works on, so it has to be set
    // before each access.
    lines->mIndex = 3;
    EXPECT_EQ(lines->getObject(), mSystem.getLine(3));
    list.releaseAll();

    sUnit::MoveLine* line = mSystem.getLine(3);
    line->registerProperties(&list);
    JxProperty* units = list.findPropertyByName("Unit");
    JxProperty* num = list.findPropertyByName("UnitNum");
    ASSERT_NE(units, nullptr);
    ASSERT_NE(num, nullptr);
    auto* a = new uProbe;
    a->mTag = "A";
    auto* b = new uProbe;
    b->mTag = "B";
    units->mIndex = 0;
    // Writing an object to "Unit" adds it to the line. With A written at index 0 and B at index 1,
    // reading the same indexes gives them back, and index 2, one past the last unit, reads as
    // null.
    units->setObject(a);
    units->mIndex = 1;
    units->setObject(b);
    EXPECT_EQ(lineTags(3), "A B");
    EXPECT_EQ(num->getU32(), 2u);
    units->mIndex = 1;
    EXPECT_EQ(units->getObject(), b);
    units->mIndex = 2;
    EXPECT_EQ(units->getObject(), nullptr);
    units->setObject(&mSystem);  // not a unit
    EXPECT_EQ(num->getU32(), 2u);

    list.findPropertyByName("mPause")->setU8(1);
    EXPECT_TRUE(line->isPaused());
    list.findPropertyByName("mParallel")->setU8(1);
    EXPECT_TRUE(line->isParallel());
    list.findPropertyByName("mDraw")->setU8(0);
    EXPECT_FALSE(line->isDrawn());
    list.releaseAll();

    // A record above the line count takes no unit.
    mSystem.getLine(40)->registerProperties(&list);
    auto* c = new uProbe;
    // Record 40 has a number but is above the line count, so the write adds nothing. Ownership
    // does not pass either, and the test has to delete the unit.
    list.findPropertyByName("Unit")->setObject(c);
    EXPECT_EQ(lineTags(40), "");
    list.releaseAll();
    delete c;

    // Nor does a line record that is not one of the system's own, whatever its number.
    sUnit::MoveLine foreign;
    ASSERT_EQ(foreign.getNumber(), 0u);
    foreign.registerProperties(&list);
    auto* d = new uProbe;
    d->mTag = "D";
    list.findPropertyByName("Unit")->setObject(d);
    EXPECT_EQ(lineTags(0), "");
    list.releaseAll();
    delete d;
}

// ---------------------------------------------------------------------------------------------
// Draw pass

TEST_F(UnitSystemTest, DrawPassFiltersUnitsByStatePassModeViewAndGroups) {
    FakeBackend backend;
    // The system keeps only a pointer to this local object. TearDown clears it before anything
    // else there uses the system.
    sUnit::setDrawBackend(&backend);
    FakeContext context{7};
    struct Case {
        const char* name;
        std::function<void(uProbe*, sUnit&)> change;
        bool drawn;
    };
    // Each row changes one thing about a unit that would be drawn. For "mode mismatch", mode 0x3
    // passes the pass test (0x3 & 0x1 = 1) but 0x3 & 0x2 = 2 is not the wanted 0. For "view 9
    // off", 0x1ff sets bits 0 to 8 only. For "view 10" all ten view bits are set and the unit is
    // still left out, because the filter's view is out of range.
    const Case cases[] = {
        {"plain", [](uProbe*, sUnit&) {}, true},
        {"born", [](uProbe* u, sUnit&) { u->setState(cUnit::kStateBorn); }, false},
        {"dying", [](uProbe* u, sUnit&) { u->setState(cUnit::kStateDying); }, false},
        {"draw off", [](uProbe* u, sUnit&) { u->setDrawFlag(false); }, false},
        {"second draw off", [](uProbe* u, sUnit&) { u->setDraw2Flag(false); }, false},
        {"no pass bit", [](uProbe* u, sUnit&) { u->mDrawMode = 0x10000; }, false},
        {"mode mismatch", [](uProbe* u, sUnit&) { u->mDrawMode = 0x3; }, false},
        {"view off", [](uProbe* u, sUnit&) { u->setDrawView(0x2); }, false},
        {"group draw-disabled", [](uProbe*, sUnit& s) { s.setDrawEnabledGroups(~(1ull << 6)); },
         false},
        {"line not drawn", [](uProbe*, sUnit& s) { s.getLine(0)->setDraw(false); }, false},
        {"line paused", [](uProbe*, sUnit& s) { s.getLine(0)->setPause(true); }, true},
        // Views 0 to 9 exist; the filter names one of them.
        {"view 9",
         [&](uProbe* u, sUnit&) {
             backend.filter.view = 9;
             u->setDrawView(1u << 9);
         },
         true},
        {"view 9 off",
         [&](uProbe* u, sUnit&) {
             backend.filter.view = 9;
             u->setDrawView(0x1ff);
         },
         false},
        {"view 10",
         [&](uProbe* u, sUnit&) {
             backend.filter.view = 10;
             u->setDrawView(0x3ff);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pass flags 0x1, mode filter: bit 1 must be clear, view 0.
        backend.filter = sUnit::DrawFilter{0x1, 0, 0x2, 0};
        uProbe* u = make("U", 0, 1ull << 6);
        u->mDrawMode = 0x1;
        // The unit must be active before the change is applied, or every row would fail on the
        // born state and not on the condition it names.
        frame();
        gLog.take();
        c.change(u, mSystem);
        mSystem.drawUnits(asDraw(&context));
        // Begin and end are expected in both cases: the pass is opened and closed even when the
        // filter lets no unit through.
        EXPECT_EQ(gLog.take(), c.drawn ? "begin7/0 U.draw7 end7/0" : "begin7/0 end7/0");
        mSystem.getLine(0)->setDraw(true);
        mSystem.getLine(0)->setPause(false);
        mSystem.setDrawEnabledGroups(~0ull);
        mSystem.clearAll();
        gLog.take();
    }
}

TEST_F(UnitSystemTest, IsDrawableNeedsActiveDrawBitsADrawnLineAndEnabledGroups) {
    uProbe* a = make("A", 2, 1ull << 9);
    EXPECT_FALSE(mSystem.isDrawable(a));  // born
    frame();
    EXPECT_TRUE(mSystem.isDrawable(a));
    EXPECT_TRUE(mSystem.isGroupDrawEnabled(a));
    mSystem.setDrawEnabledGroups(~(1ull << 9));
    EXPECT_FALSE(mSystem.isDrawable(a));
    EXPECT_FALSE(mSystem.isGroupDrawEnabled(a));
    mSystem.setDrawEnabledGroups(~0ull);
    mSystem.getLine(2)->setDraw(false);
    EXPECT_FALSE(mSystem.isDrawable(a));
    mSystem.getLine(2)->setDraw(true);
    // Removal also clears the unit's groups, so the group test alone would pass here. The false
    // below comes from the unit being on no line.
    mSystem.removeUnit(a);
    EXPECT_FALSE(mSystem.isDrawable(a));  // on no line
    EXPECT_FALSE(mSystem.isDrawable(nullptr));
    EXPECT_FALSE(mSystem.isGroupDrawEnabled(nullptr));
    delete a;
}

TEST_F(UnitSystemTest, DrawPassWithoutBackendDrawsNothing) {
    make("A");
    frame();
    gLog.take();
    FakeContext context{1};
    mSystem.drawUnits(asDraw(&context));
    EXPECT_EQ(gLog.take(), "");
}

// ---------------------------------------------------------------------------------------------
// With a main system: pause, delta time, parallel batches

class UnitSystemMainTest : public UnitSystemTest {
protected:
    void SetUp() override {
        UnitSystemTest::SetUp();
        mMain.reset(new sMain);
    }
    // The base teardown comes first, so the units are cleared while the main system still exists.
    // SetUp builds them in the opposite order.
    void TearDown() override {
        UnitSystemTest::TearDown();
        mMain.reset();
    }
    // Takes effect at the main system's next frame start.
    void setJobThreads(uint32_t n) {
        mMain->setJobThreadNum(n);
        mMain->update();
        mMain->mDeltaTime = 1.0f;  // the timing step measured real time
    }

    std::unique_ptr<sMain> mMain;
};

TEST_F(UnitSystemMainTest, PausedMainRunsNoPhaseAndSkipRunsExactlyOneFrame) {
    FakeBackend backend;
    sUnit::setDrawBackend(&backend);
    FakeContext context{3};
    setJobThreads(1);
    make("A");
    frame();
    gLog.take();
    // Setting the flag has no effect until the main system's next update. The direct moveLine call
    // below shows that a single line also obeys the pause, not just the full phases.
    mMain->mPause = true;
    mMain->update();
    frame();
    mSystem.moveLine(0);
    EXPECT_EQ(gLog.take(), "");
    // Drawing goes on while paused.
    mSystem.drawUnits(asDraw(&context));
    EXPECT_EQ(gLog.take(), "begin3/0 A.draw3 end3/0");

    // Allows one frame although the pause stays on. The update after it opens the frame, all three
    // phases run in it, and the next update closes it again, so the following frame logs nothing.
    mMain->skipFrame();
    mMain->update();
    frame();
    EXPECT_EQ(gLog.take(), "A.move A.after A.late");
    mMain->update();
    frame();
    EXPECT_EQ(gLog.take(), "");
    mMain->mPause = false;
    mMain->update();
    frame();
    EXPECT_EQ(gLog.take(), "A.move A.after A.late");
}

TEST_F(UnitSystemMainTest, DeltaTimeIsTheLinesScaleTimesTheMainSystemsStep) {
    uProbe* a = make("A", 4);
    mSystem.getLine(4)->mDeltaTime = 0.5f;
    // The unit's step is the product of both values, 0.5 * 3.0 = 1.5. Only update() writes it, so
    // it is read right after that phase.
    mMain->mDeltaTime = 3.0f;
    mSystem.update();
    EXPECT_EQ(a->mDeltaTime, 1.5f);
}

// A unit whose moves only touch its own fields: the result of a frame must not depend on the
// thread that ran it.
class uWorker : public cUnit {
    JX_DECLARE_CLASS(uWorker)
public:
    void start() override { mValue = mSeed; }
    // Every step builds on the value before it, so a move that is lost, doubled or run with the
    // wrong time step changes all later results. The time step enters as a whole number: 1.0 * 4 =
    // 4, and 0.25 * 4 = 1 on the slower line.
    void move() override {
        mValue = mValue * 6364136223846793005ull + 1442695040888963407ull +
                 static_cast<uint64_t>(mDeltaTime * 4);
        ++mMoves;
    }
    void moveAfter() override { mAfter ^= mValue >> 7; }
    void moveLate() override {
        mLate += (mValue >> 33) ^ mAfter;
        // The kill comes from inside the late move, which on a parallel line means from a job, and
        // a job may do this for its own unit only. 0 means that the unit never kills itself.
        if (mSelfKillAt && mMoves == mSelfKillAt) kill();
    }

    uint64_t mSeed = 0;
    uint64_t mValue = 0;
    uint64_t mAfter = 0;
    uint64_t mLate = 0;
    uint32_t mMoves = 0;
    uint32_t mSelfKillAt = 0;
    uint32_t mId = 0;
};

}  // namespace

JX_DEFINE_CLASS(uWorker, cUnit, 0);

namespace {

struct WorkerResult {
    uint32_t id;
    uint64_t value, after, late;
    uint32_t moves, state;
    bool operator==(const WorkerResult&) const = default;
};

// Runs frames over units spread on 5 lines; units are added, killed and kill themselves along
// the way. Answers every live unit's fields after each frame.
std::vector<WorkerResult> runWorkers(sUnit& system, bool parallel) {
    for (uint32_t n = 0; n < 5; ++n) system.getLine(n)->setParallel(parallel);
    system.getLine(2)->mDeltaTime = 0.25f;
    std::vector<WorkerResult> out;
    uint32_t nextId = 0;
    auto add = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            auto* u = new uWorker;
            u->mId = nextId++;
            u->mSeed = u->mId * 977u + 1;
            u->mSelfKillAt = u->mId % 11 == 3 ? 4 : 0;
            system.addUnit(u->mId % 5, u);
        }
    };
    add(300);
    for (int f = 0; f < 12; ++f) {
        // Frames 1, 4, 7 and 10 add 25 units each, so a run makes 400 units in all and every line
        // gets newcomers behind units that are already running.
        if (f % 3 == 1) add(25);
        // Kill every 13th unit of line 1 from outside the phases.
        uint32_t k = 0;
        for (cUnit* u = system.getLine(1)->getFirst(); u; u = u->getNext()) {
            // Frame 2 kills the units at positions 2, 15, 28 and so on. A kill only changes the
            // state and leaves the links alone, so the loop can go on to getNext.
            if (k++ % 13 == static_cast<uint32_t>(f % 13)) u->kill();
        }
        system.update();
        system.moveAfterAll();
        system.moveLateAll();
        for (uint32_t n = 0; n < 5; ++n) {
            // Rows are collected by line and then in link order, dying and dead units included, so
            // comparing two runs also compares the order of the lists and the frame in which each
            // unit left.
            for (cUnit* c = system.getLine(n)->getFirst(); c; c = c->getNext()) {
                auto* u = static_cast<uWorker*>(c);
                out.push_back({u->mId, u->mValue, u->mAfter, u->mLate, u->mMoves, u->getState()});
            }
        }
    }
    // Empties the lines for the next run on the same system. Worker units are not part of the live
    // count checked in TearDown, so a leak here would not be noticed there.
    system.clearAll();
    return out;
}

TEST_F(UnitSystemMainTest, ParallelMovesGiveTheSameResultsAsSerialOnesForAnyThreadCount) {
    setJobThreads(1);
    const std::vector<WorkerResult> serial = runWorkers(mSystem, false);
    // Guards against comparing two nearly empty results. The first frame alone gives 300 rows.
    ASSERT_GT(serial.size(), 300u);
    for (uint32_t threads : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(threads);
        setJobThreads(threads);
        // The number of active threads is limited by the processor count, so on a small machine
        // several of these rounds run with the same number.
        EXPECT_EQ(mMain->getActiveJobThreadNum(),
                  std::min(threads, mMain->getProcessorInfo().logicalProcessorNum));
        const std::vector<WorkerResult> parallel = runWorkers(mSystem, true);
        EXPECT_TRUE(parallel == serial);
        EXPECT_FALSE(getMultithreadFlag());
    }
}

TEST_F(UnitSystemMainTest, ParallelDrawPassRecordsEveryUnitOnceIntoThreadContexts) {
    FakeBackend backend;
    sUnit::setDrawBackend(&backend);
    FakeContext context{5};
    for (int i = 0; i < 40; ++i) make(("U" + std::to_string(i)).c_str(), i % 3);
    frame();
    gLog.take();
    setJobThreads(4);
    const uint32_t threads = mMain->getActiveJobThreadNum();
    mSystem.drawUnits(asDraw(&context));
    std::string log = gLog.take();
    // With one active thread the pass takes the single-threaded form, "begin5/0" with the caller's
    // context, and the checks for per-thread contexts below do not apply.
    if (threads <= 1) GTEST_SKIP() << "one processor";
    // Tokens: "begin5/n", one "Ui.drawC" per unit in any order, "end5/n".
    std::vector<std::string> tokens;
    for (size_t p = 0; p < log.size();) {
        size_t e = log.find(' ', p);
        if (e == std::string::npos) e = log.size();
        tokens.push_back(log.substr(p, e - p));
        p = e + 1;
    }
    ASSERT_EQ(tokens.size(), 42u);
    EXPECT_EQ(tokens.front(), "begin5/" + std::to_string(threads));
    EXPECT_EQ(tokens.back(), "end5/" + std::to_string(threads));
    std::vector<int> drawn(40, 0);
    for (size_t t = 1; t + 1 < tokens.size(); ++t) {
        const std::string& tok = tokens[t];
        size_t dot = tok.find(".draw");
        ASSERT_NE(dot, std::string::npos) << tok;
        // For "U12.draw103" the dot is at index 3, so the unit number is the text from 1 of length
        // 2, giving 12, and the context id starts at 3 + 5, giving 103.
        int unit = std::stoi(tok.substr(1, dot - 1));
        int ctx = std::stoi(tok.substr(dot + 5));
        ++drawn[unit];
        // Into one of the first `threads` per-thread contexts.
        EXPECT_GE(ctx, 100) << tok;
        EXPECT_LT(ctx, 100 + static_cast<int>(threads)) << tok;
    }
    EXPECT_EQ(drawn, std::vector<int>(40, 1));
    EXPECT_FALSE(getMultithreadFlag());

    // A line that is not drawn is left out of the jobs too.
    mSystem.getLine(1)->setDraw(false);
    mSystem.drawUnits(asDraw(&context));
    log = gLog.take();
    for (int i = 0; i < 40; ++i) {
        // The search text includes ".draw" so that U1 does not match U10 to U19.
        const bool shown = log.find("U" + std::to_string(i) + ".draw") != std::string::npos;
        EXPECT_EQ(shown, i % 3 != 1) << i << ": " << log;
    }
    mSystem.getLine(1)->setDraw(true);

    // With the multithread switch on, the pass draws on this thread into the given context.
    setMultithreadFlag(true);
    mSystem.drawUnits(asDraw(&context));
    setMultithreadFlag(false);
    log = gLog.take();
    EXPECT_EQ(log.rfind("begin5/0 ", 0), 0u) << log;
    EXPECT_NE(log.find("U0.draw5 "), std::string::npos) << log;
    EXPECT_NE(log.find(" end5/0"), std::string::npos) << log;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Batched late moves

namespace {

// A probe class with a batched late move (the entry logs the run, then late-moves each unit),
// and a subclass of it that has no entry of its own.
class uLaneProbe : public uProbe {
    JX_DECLARE_CLASS(uLaneProbe)
public:
    // The run is logged as one entry before the late moves, so other threads cannot split the text
    // between the brackets. The units must then be moved in the order given. The cast holds
    // because the pass hands over units of exactly this class.
    static void lateBatch(cUnit* const* units, uint32_t count) {
        std::string text = "batch[";
        for (uint32_t k = 0; k < count; ++k)
            text += (k ? " " : "") + static_cast<uLaneProbe*>(units[k])->mTag;
        gLog.add(text + "]");
        for (uint32_t k = 0; k < count; ++k) units[k]->moveLate();
    }
};
// Inherits the static function but is not registered for it. It serves to show that a subclass is
// moved alone and ends the run of its base class.
class uLaneProbeSub : public uLaneProbe {
    JX_DECLARE_CLASS(uLaneProbeSub)
};

}  // namespace

JX_DEFINE_CLASS(uLaneProbe, uProbe, 0);
JX_DEFINE_CLASS(uLaneProbeSub, uLaneProbe, 0);

namespace {

class UnitSystemLateBatchTest : public UnitSystemMainTest {
protected:
    void SetUp() override {
        UnitSystemMainTest::SetUp();
        // The table is process-wide and this runs before every test of the fixture. From the
        // second time on the class is already entered, and the call still returns true.
        ASSERT_TRUE(sUnit::addLateBatch(&uLaneProbe::DTI, &uLaneProbe::lateBatch));
    }
    uLaneProbe* lane(const char* tag, int line = 0) {
        auto* u = new uLaneProbe;
        u->mTag = tag;
        EXPECT_TRUE(mSystem.addUnit(static_cast<uint32_t>(line), u));
        return u;
    }
    // Starts every unit (the first frame), then runs one late pass only; counts the runs and
    // units that pass handed to batch entries.
    std::string latePass() {
        frame();
        gLog.take();
        // frame() has already run a late pass that may have added to the counters, so the totals
        // are read here and subtracted after the pass under test.
        const uint64_t runs = mSystem.getLateBatchRuns(), units = mSystem.getLateBatchUnits();
        mSystem.moveLateAll();
        mRuns = mSystem.getLateBatchRuns() - runs;
        mUnits = mSystem.getLateBatchUnits() - units;
        return gLog.take();
    }
    uint64_t mRuns = 0, mUnits = 0;
};

TEST_F(UnitSystemLateBatchTest, EntriesAreFoundByExactClassAndEnteredOnce) {
    EXPECT_EQ(sUnit::findLateBatch(&uLaneProbe::DTI), &uLaneProbe::lateBatch);
    EXPECT_EQ(sUnit::findLateBatch(&uLaneProbeSub::DTI), nullptr);
    EXPECT_EQ(sUnit::findLateBatch(&uProbe::DTI), nullptr);
    EXPECT_FALSE(sUnit::addLateBatch(nullptr, &uLaneProbe::lateBatch));
    // A second entry for the class changes nothing.
    EXPECT_TRUE(sUnit::addLateBatch(&uLaneProbe::DTI, [](cUnit* const*, uint32_t) {}));
    EXPECT_EQ(sUnit::findLateBatch(&uLaneProbe::DTI), &uLaneProbe::lateBatch);
}

TEST_F(UnitSystemLateBatchTest, SerialLineHandsRunsOfConsecutiveUnitsOfTheClassInLineOrder) {
    setJobThreads(1);
    for (const char* t : {"L1", "L2", "L3", "L4", "L5"}) lane(t);
    make("P");
    lane("L6");
    auto* sub = new uLaneProbeSub;
    sub->mTag = "S";
    mSystem.addUnit(0, sub);
    lane("L7");
    lane("L8");
    // A unit that does not move sits between two: nothing is between them in the pass.
    lane("L9")->setMoveFlag(false);
    lane("L10");
    // A unit on the next line starts no run with the last of this one.
    lane("M1", 1);
    lane("M2", 1);
    // A run stops at four units, so L5 is left over, and a single unit gets a plain moveLate
    // without the entry. P and S each end a run, and the change of line keeps L10 and M1 apart.
    // That makes runs of 4, 3 and 2: three runs with nine units.
    EXPECT_EQ(latePass(),
              "batch[L1 L2 L3 L4] L1.late L2.late L3.late L4.late L5.late P.late L6.late S.late "
              "batch[L7 L8 L10] L7.late L8.late L10.late batch[M1 M2] M1.late M2.late");
    EXPECT_EQ(mRuns, 3u);
    EXPECT_EQ(mUnits, 9u);
}

TEST_F(UnitSystemLateBatchTest, BornUnitIsStartedAndMovedAloneAndUnitsLeftAloneArePassedOver) {
    setJobThreads(1);
    lane("A");
    lane("B");
    frame();
    gLog.take();
    // Outside the enabled groups: never started nor moved, passed over by the runs.
    uLaneProbe* x = lane("X");
    // Written straight into the field, so no group array changes. The move test reads only this
    // mask, which is enough to freeze the unit.
    x->mUnitGroup = 1ull << 40;
    mSystem.setMoveEnabledGroups(~(1ull << 40));
    lane("C");  // born: the late pass starts it
    lane("D");
    // The waiting run of A and B has to be handed over before C is started, or C's calls would
    // overtake theirs. In the next pass C and D are active and X is passed over, so all four form
    // one run.
    mSystem.moveLateAll();
    EXPECT_EQ(gLog.take(),
              "batch[A B] A.late B.late C.start C.move C.after C.late D.start D.move D.after D.late");
    mSystem.moveLateAll();
    EXPECT_EQ(gLog.take(), "batch[A B C D] A.late B.late C.late D.late");
}

TEST_F(UnitSystemLateBatchTest, ParallelLineRunsEachRunAsOneJobForAnyThreadCount) {
    mSystem.getLine(0)->setParallel(true);
    for (const char* t : {"A", "B", "C", "D", "E", "F"}) lane(t);
    make("P");
    lane("G");
    lane("H");
    // A lone unit of the class is no run.
    make("Q");
    lane("I");
    for (uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        setJobThreads(threads);
        std::string log = latePass();
        // Each run's calls stay together and in order; the runs and lone units may interleave.
        for (const char* run : {"batch[A B C D]", "batch[E F]", "batch[G H]"})
            EXPECT_NE(log.find(run), std::string::npos) << log;
        EXPECT_EQ(log.find("batch[P"), std::string::npos);
        EXPECT_NE(log.find("P.late"), std::string::npos);
        EXPECT_EQ(log.find("batch[I"), std::string::npos) << log;
        EXPECT_NE(log.find("I.late"), std::string::npos) << log;
        EXPECT_EQ(mRuns, 3u);
        EXPECT_EQ(mUnits, 8u);
    }
}

}  // namespace
