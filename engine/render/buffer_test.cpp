/*
 * Checks how vertex and index buffers turn a usage type and lock mode into device settings, and
 * how they live alongside the render system. The first test calls the mapping functions directly;
 * the others create buffers on the fixture's device and read the outcome back from the device
 * buffer. Buffers are made with new and given up with release(), which destroys them at once
 * unless they were marked used in a frame. Dynamic buffers (type 1) are the ones the render system
 * lists and has to rebuild around a device reset.
 */
#include "engine/render/buffer.h"

#include <cstring>

#include <gtest/gtest.h>

#include "engine/render/render_test_support.h"

namespace {

using BufferTest = render_test::RenderFixture;

TEST(BufferTableTest, UsagePoolAndLockFlags) {
    // In these rows the lock mode changes the flags for type 1 alone: mode 3 adds LockDiscard and
    // mode 4 adds LockNoOverwrite. Type 7 is expected to give the same results as type 0.
    struct Case {
        uint32_t usageType, mode;
        uint32_t usage;
        gpu::Pool pool;
        uint32_t lockFlags;
    } cases[] = {
        {0, 3, gpu::UsageWriteOnly, gpu::Pool::Managed, gpu::LockNoSysLock},
        {0, 4, gpu::UsageWriteOnly, gpu::Pool::Managed, gpu::LockNoSysLock},
        {1, 0, gpu::UsageDynamic, gpu::Pool::Default, gpu::LockNoSysLock},
        {1, 3, gpu::UsageDynamic, gpu::Pool::Default, gpu::LockNoSysLock | gpu::LockDiscard},
        {1, 4, gpu::UsageDynamic, gpu::Pool::Default, gpu::LockNoSysLock | gpu::LockNoOverwrite},
        {3, 3, 0, gpu::Pool::SystemMem, gpu::LockNoSysLock},
        {7, 4, gpu::UsageWriteOnly, gpu::Pool::Managed, gpu::LockNoSysLock},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nDraw::bufferDeviceUsage(c.usageType), c.usage) << c.usageType;
        EXPECT_EQ(nDraw::bufferDevicePool(c.usageType), c.pool) << c.usageType;
        EXPECT_EQ(nDraw::bufferLockFlags(c.usageType, c.mode), c.lockFlags) << c.usageType << "/" << c.mode;
    }
}

TEST_F(BufferTest, CreatesDeviceBuffersWithInitialData) {
    const uint8_t vertices[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint16_t indices[3] = {0, 1, 2};
    auto* vb = new nDraw::VertexBuffer(sizeof(vertices), 0, vertices);
    // Sizes are in bytes, so three 16-bit indices make a 6-byte buffer.
    auto* ib = new nDraw::IndexBuffer(sizeof(indices), 1, indices);
    ASSERT_TRUE(vb->getDeviceBuffer());
    ASSERT_TRUE(ib->getDeviceBuffer());
    EXPECT_EQ(vb->getSize(), 12u);
    EXPECT_EQ(vb->getDeviceBuffer()->size(), 12u);
    EXPECT_EQ(vb->getDeviceBuffer()->pool(), gpu::Pool::Managed);
    EXPECT_EQ(vb->getDeviceBuffer()->usage(), uint32_t(gpu::UsageWriteOnly));
    EXPECT_EQ(vb->getDeviceBuffer()->lastLockFlags(), 0u);  // initial data without discard
    EXPECT_EQ(std::memcmp(vb->getDeviceBuffer()->data(), vertices, 12), 0);
    EXPECT_EQ(ib->getDeviceBuffer()->format(), gpu::IndexFormat::Index16);
    EXPECT_EQ(ib->getDeviceBuffer()->pool(), gpu::Pool::Default);
    // Filling a dynamic buffer at creation locks it with discard alone, whereas an explicit lock()
    // also passes LockNoSysLock.
    EXPECT_EQ(ib->getDeviceBuffer()->lastLockFlags(), uint32_t(gpu::LockDiscard));
    EXPECT_EQ(std::memcmp(ib->getDeviceBuffer()->data(), indices, 6), 0);
    EXPECT_FALSE(vb->getDeviceBuffer()->isLocked());
    EXPECT_FALSE(ib->getDeviceBuffer()->isLocked());
    vb->release();
    ib->release();
}

TEST_F(BufferTest, LockUpdatesTheWholeBuffer) {
    auto* vb = new nDraw::VertexBuffer(16, 1, nullptr);
    auto* raw = static_cast<uint8_t*>(vb->lock(nDraw::kLockNoOverwrite));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(vb->getDeviceBuffer()->lastLockFlags(), uint32_t(gpu::LockNoSysLock | gpu::LockNoOverwrite));
    // Byte 15 becomes 0xA0 + 15 = 0xAF, so the check after unlock() shows that the lock reached
    // the last of the 16 bytes.
    for (int i = 0; i < 16; ++i) raw[i] = uint8_t(0xA0 + i);
    vb->unlock();
    EXPECT_FALSE(vb->getDeviceBuffer()->isLocked());
    EXPECT_EQ(vb->getDeviceBuffer()->data()[15], 0xAF);

    auto* ib = new nDraw::IndexBuffer(8, 0, nullptr);
    // Type 0 is not dynamic, so the discard request is dropped and only LockNoSysLock reaches the
    // device.
    ASSERT_NE(ib->lock(nDraw::kLockDiscard), nullptr);
    EXPECT_EQ(ib->getDeviceBuffer()->lastLockFlags(), uint32_t(gpu::LockNoSysLock));
    ib->unlock();
    vb->release();
    ib->release();
}

TEST_F(BufferTest, OnlyDynamicBuffersAreListedAndTheyLeaveTheListOnDestruction) {
    auto* managed = new nDraw::VertexBuffer(16, 0, nullptr);
    auto* dynamic = new nDraw::IndexBuffer(16, 1, nullptr);
    auto* sysmem = new nDraw::VertexBuffer(16, 3, nullptr);
    // Types 0 and 3 stay off the list. This is an ASSERT because the next line reads entry 0.
    ASSERT_EQ(mRender->getBufferCount(), 1u);
    EXPECT_EQ(mRender->getBuffer(0), dynamic);
    EXPECT_TRUE(dynamic->isContentLost());
    EXPECT_FALSE(managed->isContentLost());
    dynamic->release();
    EXPECT_EQ(mRender->getBufferCount(), 0u);
    managed->release();
    sysmem->release();
}

TEST_F(BufferTest, DeviceResetReleasesAndRestoresDynamicBuffers) {
    auto* dynamic = new nDraw::VertexBuffer(32, 1, nullptr);
    auto* managed = new nDraw::VertexBuffer(32, 0, nullptr);
    // A new dynamic buffer already reports lost content, so the flag is cleared first; otherwise
    // the check after the restore would pass without the restore having done anything.
    dynamic->setContentLost(false);  // the owner filled it
    EXPECT_EQ(mDevice->liveDefaultPoolObjects(), 1u);

    // The order matters: the default-pool buffer is released while the device is lost, then the
    // device is reset, and only then are buffers created again.
    mDevice->forceLost();
    mRender->releaseBufferDeviceObjects();
    EXPECT_FALSE(dynamic->getDeviceBuffer());
    EXPECT_TRUE(dynamic->isRestorePending());
    EXPECT_EQ(dynamic->lock(nDraw::kLockDiscard), nullptr);  // nothing to lock meanwhile
    EXPECT_TRUE(managed->getDeviceBuffer());
    EXPECT_EQ(mDevice->liveDefaultPoolObjects(), 0u);
    ASSERT_EQ(mDevice->reset(mDevice->presentParameters()), gpu::kOk);

    mRender->restoreBufferDeviceObjects();
    ASSERT_TRUE(dynamic->getDeviceBuffer());
    EXPECT_EQ(dynamic->getDeviceBuffer()->size(), 32u);
    EXPECT_EQ(dynamic->getDeviceBuffer()->pool(), gpu::Pool::Default);
    EXPECT_TRUE(dynamic->isContentLost());
    EXPECT_FALSE(dynamic->isRestorePending());
    EXPECT_NE(dynamic->lock(nDraw::kLockDiscard), nullptr);
    dynamic->unlock();
    dynamic->release();
    managed->release();
}

TEST_F(BufferTest, BufferUsedInFrameIsDeletedAfterPlayback) {
    mRender->beginFrame();
    auto* vb = new nDraw::VertexBuffer(16, 1, nullptr);
    // The mark ties the buffer to the frame being recorded, so the release() that follows queues
    // it instead of deleting it.
    vb->markUsed();
    vb->release();
    EXPECT_EQ(mRender->getDeferredCount(), 1u);
    EXPECT_EQ(mRender->getBufferCount(), 1u);  // still alive
    mRender->beginFrame();
    mRender->beginFrame();
    // With two further frames begun, the purge must delete the buffer, which also takes it off the
    // list and frees its default-pool object.
    mRender->purgeReleases();
    EXPECT_EQ(mRender->getDeferredCount(), 0u);
    EXPECT_EQ(mRender->getBufferCount(), 0u);
    EXPECT_EQ(mDevice->liveDefaultPoolObjects(), 0u);
}

}  // namespace
