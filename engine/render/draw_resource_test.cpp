/*
 * Tests the reference count, the deferred deletion and the descriptor CRC of nDraw::Resource.
 * CountedResource reports its destruction through an outside counter, so a test can tell that an
 * object is gone without touching it. The frame tests move the clock with beginFrame() and then
 * call purgeReleases(); the thread tests race adds, drops and the destroyed mark on one object.
 */
#include "engine/render/draw_resource.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/crc32.h"
#include "engine/core/property_list.h"
#include "engine/framework/system.h"
#include "engine/render/render_test_support.h"

namespace {

// Counts its destructions.
class CountedResource : public nDraw::Resource {
public:
    // The destructor writes through this pointer, so the counter has to outlive the object; the
    // tests declare it first.
    explicit CountedResource(std::atomic<int>* destroyed) : mpDestroyed(destroyed) {}
    ~CountedResource() override { mpDestroyed->fetch_add(1); }

private:
    std::atomic<int>* mpDestroyed;
};

using ResourceTest = render_test::RenderFixture;

TEST_F(ResourceTest, FreshObjectHoldsOneReferenceAndNoUse) {
    std::atomic<int> destroyed{0};
    auto* r = new CountedResource(&destroyed);
    EXPECT_EQ(r->getRefCount(), 1);
    EXPECT_EQ(r->getRefFrame(), -1);
    EXPECT_EQ(r->getCRC(), 0u);
    EXPECT_TRUE(r->tryAddRef());
    EXPECT_EQ(r->decRef(), 1);
    // The stamp is still -1, below the clock, so this last release deletes without a purge.
    r->release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(ResourceTest, DestroyedMarkRefusesReferences) {
    std::atomic<int> destroyed{0};
    auto* r = new CountedResource(&destroyed);
    ASSERT_TRUE(r->tryAddRef());          // 2
    EXPECT_FALSE(r->markDestroyed(1));   // count is 2: no mark
    EXPECT_EQ(r->getRefCount(), 2);
    EXPECT_EQ(r->decRef(), 1);
    EXPECT_TRUE(r->markDestroyed(1));
    EXPECT_EQ(r->getRefCount(), nDraw::Resource::kDestroyedMark);
    EXPECT_FALSE(r->tryAddRef());
    EXPECT_EQ(r->getRefCount(), nDraw::Resource::kDestroyedMark);
    // Deleted directly, because the count now holds the mark: release() would only step it from
    // -1000 to -1001 and never reach zero.
    delete r;
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(ResourceTest, ConcurrentAddAndReleaseKeepTheCount) {
    std::atomic<int> destroyed{0};
    auto* r = new CountedResource(&destroyed);
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([r] {
            for (int i = 0; i < kRounds; ++i) {
                // The creator's reference is held throughout, so the count moves between 1 and 5
                // and no release() inside the loop can reach zero.
                ASSERT_TRUE(r->tryAddRef());
                r->release();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(ResourceTest, MarkWinsAgainstConcurrentAdds) {
    // Adders race one thread that closes the object when it sees a single reference: after the
    // mark no add may succeed, and every add that succeeded before was matched by its drop.
    std::atomic<int> destroyed{0};
    auto* r = new CountedResource(&destroyed);
    std::atomic<bool> marked{false};
    std::atomic<int> addsAfterMark{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!marked.load()) {
                if (r->tryAddRef()) {
                    // markDestroyed(1) needs a count of exactly 1, so it cannot succeed while this
                    // thread holds its extra reference. A negative count here would mean that the
                    // mark and an add had both won.
                    if (marked.load() && r->getRefCount() < 0) addsAfterMark.fetch_add(1);
                    r->decRef();
                }
            }
            // By now the mark is known to be set, so each of these attempts has to be refused,
            // whatever the timing of the loop above was.
            for (int i = 0; i < 100; ++i) {
                if (r->tryAddRef()) addsAfterMark.fetch_add(1);
            }
        });
    }
    while (!r->markDestroyed(1)) std::this_thread::yield();
    // Set only after the exchange succeeded. Until then an adder may already be refused while it
    // still reads false; it just tries again.
    marked.store(true);
    for (auto& t : threads) t.join();
    EXPECT_EQ(addsAfterMark.load(), 0);
    EXPECT_EQ(r->getRefCount(), nDraw::Resource::kDestroyedMark);
    delete r;
}

TEST_F(ResourceTest, ConcurrentLastReleasesDestroyOnce) {
    setMultithreadFlag(true);
    for (int round = 0; round < 40; ++round) {
        std::atomic<int> destroyed{0};
        auto* r = new CountedResource(&destroyed);
        ASSERT_TRUE(r->tryAddRef());
        // Both threads drop from a count of 2. The exchange lets one see 2 to 1 and the other 1 to
        // 0, so only one of them goes on to finishRelease().
        std::thread a([r] { r->release(); });
        std::thread b([r] { r->release(); });
        a.join();
        b.join();
        ASSERT_EQ(destroyed.load(), 1) << "round " << round;
    }
    setMultithreadFlag(false);
}

TEST_F(ResourceTest, ReleaseOfObjectInUseIsDeferredUntilFramesPass) {
    std::atomic<int> destroyed{0};
    mRender->beginFrame();  // recording frame 1
    auto* used = new CountedResource(&destroyed);
    used->markUsed();  // frame clock + 1
    EXPECT_EQ(used->getRefFrame(), 2);
    // Stamp 2 is not below clock 1, so the object goes to the deferred list although its count is
    // zero.
    used->release();
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(mRender->getDeferredCount(), 1u);

    mRender->purgeReleases();  // clock 1: still in use
    EXPECT_EQ(destroyed.load(), 0);
    mRender->beginFrame();  // clock 2: the frame that used it may still be played
    mRender->purgeReleases();
    EXPECT_EQ(destroyed.load(), 0);
    // The first clock value above stamp 2. At clock 2 the two were equal, which still keeps the
    // object, as in the strict comparison of finishRelease().
    mRender->beginFrame();  // clock 3
    mRender->purgeReleases();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(mRender->getDeferredCount(), 0u);

    // Stamped two frame starts ago: released at once.
    auto* old = new CountedResource(&destroyed);
    // Stamp 2 is below the current clock 3, so the release bypasses the deferred list.
    old->markUsed(2);
    old->release();
    EXPECT_EQ(destroyed.load(), 2);
    EXPECT_EQ(mRender->getDeferredCount(), 0u);
}

TEST_F(ResourceTest, NeverUsedObjectIsDestroyedAtOnce) {
    std::atomic<int> destroyed{0};
    mRender->beginFrame();
    auto* r = new CountedResource(&destroyed);
    r->release();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(mRender->getDeferredCount(), 0u);
}

TEST_F(ResourceTest, PurgeKeepsRecentEntriesInOrderAndClearAllDeletesThem) {
    std::atomic<int> destroyed{0};
    mRender->beginFrame();  // clock 1
    CountedResource* r[3];
    for (int i = 0; i < 3; ++i) r[i] = new CountedResource(&destroyed);
    // All three stamps lie above clock 1, so every release is deferred. At clock 3 only stamp 2
    // has passed, and that object was released between two that must stay.
    r[0]->markUsed(5);
    r[1]->markUsed(2);
    r[2]->markUsed(6);
    for (auto* x : r) x->release();
    EXPECT_EQ(mRender->getDeferredCount(), 3u);
    mRender->beginFrame();
    mRender->beginFrame();  // clock 3: r[1] expires
    mRender->purgeReleases();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(mRender->getDeferredCount(), 2u);
    // Stamps 5 and 6 are still ahead of clock 3, so these two deletions show that clearAll() does
    // not wait for the clock.
    mRender->clearAll();
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_EQ(mRender->getDeferredCount(), 0u);
}

TEST(ResourceCrcTest, ByteAndWordFeeding) {
    const uint8_t three[3] = {0x12, 0x34, 0x56};
    EXPECT_EQ(nDraw::Resource::descriptorCRC(three, 3), crc32UpdateBytes(three, 3, 0xFFFFFFFFu));
    const uint8_t four[4] = {0x01, 0x02, 0x03, 0x04};
    const uint8_t reversed[4] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(nDraw::Resource::descriptorCRC(four, 4), crc32UpdateBytes(reversed, 4, 0xFFFFFFFFu));
    // The same bytes in plain order must give another register, or the check above could not tell
    // the two feeding orders apart.
    EXPECT_NE(nDraw::Resource::descriptorCRC(four, 4), crc32UpdateBytes(four, 4, 0xFFFFFFFFu));
    // Eight bytes: each word reversed on its own.
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t eightFed[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(nDraw::Resource::descriptorCRC(eight, 8), crc32UpdateBytes(eightFed, 8, 0xFFFFFFFFu));
    // Known register value: CRC-32 of "123456789" is 0xCBF43926 after the final inversion.
    EXPECT_EQ(nDraw::Resource::descriptorCRC("123456789", 9), ~0xCBF43926u);
}

TEST(ResourcePropertyTest, PublishesGroupAndFields) {
    std::atomic<int> destroyed{0};
    auto* r = new CountedResource(&destroyed);
    JxPropertyList list;
    r->registerProperties(&list);
    const char* names[] = {"Resource", "RefCount", "mRefFrame", "mCRC"};
    for (uint32_t i = 0; i < 4; ++i) {
        const JxProperty* p = list.getAt(i);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->mName, names[i]);
    }
    EXPECT_EQ(list.getAt(4), nullptr);
    // The entries were made with the addresses of r's fields, so the list is emptied before the
    // object goes.
    list.releaseAll();
    r->release();
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
