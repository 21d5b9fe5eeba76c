#include "engine/framework/sync_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/frame_hook.h"
#include "engine/framework/main_system_test_support.h"

namespace {

std::vector<std::string> gLog;

void logPlain(uintptr_t argument) {
    gLog.push_back("plain" + std::to_string(argument));
}

class Target : public JxObject {
public:
    explicit Target(const char* name) : mName(name) {}
    bool isActive() override { return mActive; }
    static void callback(JxObject* object, uintptr_t argument) {
        gLog.push_back(static_cast<Target*>(object)->mName + std::to_string(argument));
    }
    std::string mName;
    bool mActive = true;
};

// A sync-point system with a pool of 60 entries (10 per point), made current.
class SyncPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        sSyncPoint::setPoolSize(60);
        ASSERT_TRUE(mSystem.allocatePool());
        sSyncPoint::setCurrent(&mSystem);
    }
    void TearDown() override {
        sSyncPoint::setCurrent(nullptr);
        sSyncPoint::setPoolSize(0);
    }
    sSyncPoint mSystem;
};

TEST_F(SyncPointTest, MarksWithoutACurrentSystemDoNothing) {
    ASSERT_TRUE(mSystem.queue(0, &logPlain, 1));
    sSyncPoint::setCurrent(nullptr);
    { sSyncPoint::Scope mark(0); }
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(mSystem.getPendingCount(0), 1u);
}

TEST_F(SyncPointTest, QueuedCallbacksRunOnceInOrderAtTheirPoint) {
    Target a("a");
    ASSERT_TRUE(mSystem.queue(2, &logPlain, 1));
    ASSERT_TRUE(mSystem.queue(2, &a, &Target::callback, 2));
    ASSERT_TRUE(mSystem.queue(2, &logPlain, 3));
    ASSERT_TRUE(mSystem.queue(3, &logPlain, 9));
    EXPECT_EQ(mSystem.getPendingCount(2), 3u);

    { sSyncPoint::Scope mark(2); }
    EXPECT_EQ(gLog, (std::vector<std::string>{"plain1", "a2", "plain3"}));
    EXPECT_EQ(mSystem.getCurrentPoint(), 2);
    EXPECT_EQ(mSystem.getPendingCount(2), 0u);
    EXPECT_EQ(mSystem.getPendingCount(3), 1u) << "other points keep their callbacks";

    { sSyncPoint::Scope mark(2); }
    EXPECT_EQ(gLog.size(), 3u) << "each callback runs once";
    { sSyncPoint::Scope mark(3); }
    EXPECT_EQ(gLog.back(), "plain9");
}

TEST_F(SyncPointTest, InactiveObjectsCallbackIsDroppedUncalled) {
    Target sleeping("s");
    sleeping.mActive = false;
    Target awake("w");
    ASSERT_TRUE(mSystem.queue(1, &sleeping, &Target::callback, 1));
    ASSERT_TRUE(mSystem.queue(1, &awake, &Target::callback, 2));
    mSystem.run(1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"w2"}));
    sleeping.mActive = true;
    mSystem.run(1);
    EXPECT_EQ(gLog.size(), 1u) << "the dropped callback is gone";
}

TEST_F(SyncPointTest, FullRingRefusesInsteadOfOverwriting) {
    ASSERT_EQ(mSystem.getRingSize(), 10u);
    for (uintptr_t i = 0; i < 10; ++i) ASSERT_TRUE(mSystem.queue(4, &logPlain, i));
    // The published write index has wrapped to the ring's start.
    EXPECT_EQ(mSystem.getElement(4).mCallbackWPtr, 0u);
    EXPECT_FALSE(mSystem.queue(4, &logPlain, 99));
    EXPECT_EQ(mSystem.getPendingCount(4), 10u);
    mSystem.run(4);
    ASSERT_EQ(gLog.size(), 10u);
    EXPECT_EQ(gLog.front(), "plain0");
    EXPECT_EQ(gLog.back(), "plain9");
    // The ring wraps.
    for (uintptr_t i = 0; i < 7; ++i) ASSERT_TRUE(mSystem.queue(4, &logPlain, 20 + i));
    mSystem.run(4);
    EXPECT_EQ(gLog.size(), 17u);
    EXPECT_EQ(gLog.back(), "plain26");
}

sSyncPoint* gRequeueSystem = nullptr;
void requeue(uintptr_t argument) {
    gLog.push_back("run" + std::to_string(argument));
    gRequeueSystem->queue(5, &requeue, argument + 1);
}

TEST_F(SyncPointTest, CallbacksQueuedDuringARunWaitForTheNextMark) {
    gRequeueSystem = &mSystem;
    ASSERT_TRUE(mSystem.queue(5, &requeue, 0));
    mSystem.run(5);
    EXPECT_EQ(gLog, (std::vector<std::string>{"run0"}));
    mSystem.run(5);
    EXPECT_EQ(gLog, (std::vector<std::string>{"run0", "run1"}));
    gRequeueSystem = nullptr;
}

TEST_F(SyncPointTest, BadRequestsAreRefused) {
    Target t("t");
    EXPECT_FALSE(mSystem.queue(6, &logPlain, 0));
    EXPECT_FALSE(mSystem.queue(0, static_cast<sSyncPoint::PlainCallback>(nullptr), 0));
    EXPECT_FALSE(mSystem.queue(0, nullptr, &Target::callback, 0));
    EXPECT_FALSE(mSystem.queue(0, &t, nullptr, 0));
    mSystem.run(6);  // no such point: nothing happens

    sSyncPoint noPool;
    EXPECT_FALSE(noPool.queue(0, &logPlain, 0));
    noPool.run(0);
    sSyncPoint::setPoolSize(5);  // less than one entry per point
    EXPECT_FALSE(noPool.allocatePool());
    EXPECT_TRUE(gLog.empty());
}

TEST_F(SyncPointTest, IndicesWrittenThroughPropertiesStayInsideTheRing) {
    JxPropertyList list;
    mSystem.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 2u);
    EXPECT_STREQ(list.getAt(0)->mName, "Pool size");
    EXPECT_EQ(list.getAt(0)->getU32(), 60u);
    JxProperty* info = list.getAt(1);
    EXPECT_STREQ(info->mName, "mCallbackInfo");
    EXPECT_EQ(info->mType, kJxPropClass);
    EXPECT_EQ(info->getCount(), sSyncPoint::kPointCount);
    list.releaseAll();

    JxPropertyList element;
    const_cast<sSyncPoint::syncPointElement&>(mSystem.getElement(1)).registerProperties(&element);
    element.findPropertyByName("mCallbackWPtr")->setU32(12345);
    element.findPropertyByName("mCallbackRPtr")->setU32(12345);
    element.releaseAll();
    ASSERT_TRUE(mSystem.queue(1, &logPlain, 7));
    mSystem.run(1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"plain7"}));
}

// ---------------------------------------------------------------------------------------------
// Frame hooks

class RecordingHook : public cFrameHook {
public:
    explicit RecordingHook(std::string name) : mName(std::move(name)) {}
    void frameHook() override {
        gLog.push_back(mName);
        if (mRemove) removeFrameHook(mRemove);
    }
    std::string mName;
    cFrameHook* mRemove = nullptr;
};

TEST(FrameHook, HooksRunInTheOrderAdded) {
    gLog.clear();
    RecordingHook a("a"), b("b"), c("c");
    EXPECT_TRUE(addFrameHook(&a));
    EXPECT_TRUE(addFrameHook(&b));
    EXPECT_TRUE(addFrameHook(&c));
    EXPECT_FALSE(addFrameHook(&b)) << "a hook is listed once";
    EXPECT_FALSE(addFrameHook(nullptr));
    runFrameHooks();
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(removeFrameHook(&b));
    EXPECT_FALSE(removeFrameHook(&b));
    runFrameHooks();
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b", "c", "a", "c"}));
    removeFrameHook(&a);
    removeFrameHook(&c);
    runFrameHooks();
    EXPECT_EQ(gLog.size(), 5u);
}

TEST(FrameHook, HooksMayRemoveHooksDuringTheWalk) {
    gLog.clear();
    RecordingHook a("a"), b("b"), c("c");
    a.mRemove = &b;  // the next one: skipped in this walk
    c.mRemove = &c;  // itself
    addFrameHook(&a);
    addFrameHook(&b);
    addFrameHook(&c);
    runFrameHooks();
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "c"}));
    runFrameHooks();
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "c", "a"}));
    removeFrameHook(&a);
}

TEST(FrameHook, DestroyingAHookRemovesIt) {
    gLog.clear();
    RecordingHook keep("keep");
    addFrameHook(&keep);
    {
        RecordingHook temporary("temporary");
        addFrameHook(&temporary);
    }
    runFrameHooks();
    EXPECT_EQ(gLog, (std::vector<std::string>{"keep"}));
    removeFrameHook(&keep);
}

// ---------------------------------------------------------------------------------------------
// The main system's timing step marks point 0 and then runs the frame hooks.

TEST_F(MainSystemTest, TimingStepMarksPointZeroThenRunsFrameHooks) {
    gLog.clear();
    sSyncPoint::setPoolSize(60);
    sSyncPoint system;
    ASSERT_TRUE(system.allocatePool());
    sSyncPoint::setCurrent(&system);
    RecordingHook hook("hook");
    addFrameHook(&hook);

    sMain& m = makeMain();
    system.queue(0, &logPlain, 0);
    system.queue(1, &logPlain, 1);
    m.update();
    EXPECT_EQ(gLog, (std::vector<std::string>{"plain0", "hook"}));
    m.update();
    EXPECT_EQ(gLog, (std::vector<std::string>{"plain0", "hook", "hook"}));

    removeFrameHook(&hook);
    sSyncPoint::setCurrent(nullptr);
    sSyncPoint::setPoolSize(0);
}

}  // namespace
