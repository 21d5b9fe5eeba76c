/*
 * Keeps a render resource's shared reference count, last-use stamp and descriptor CRC, and decides
 * when the object is deleted. release() drops a reference through decRef(); the caller that brings
 * the count to zero runs finishRelease(), which compares the stamp with the frame clock and either
 * deletes the object or queues it with the render system. Count changes go through
 * compare-exchange, so tryAddRef() and markDestroyed() cannot both succeed from the same count.
 */
#include "engine/render/draw_resource.h"

#include <atomic>

#include "engine/core/crc32.h"
#include "engine/core/property_list.h"
#include "engine/render/render_system.h"
#include "os/thread/atomic.h"

namespace nDraw {

namespace {
std::atomic<uint32_t> gFrameClock{0};
}  // namespace

uint32_t getFrameClock() { return gFrameClock.load(std::memory_order_acquire); }
void setFrameClock(uint32_t frame) { gFrameClock.store(frame, std::memory_order_release); }

JX_DEFINE_ABSTRACT_CLASS(Resource, JxObject, 0);

Resource::Resource() = default;
Resource::~Resource() = default;

void Resource::registerProperties(JxPropertyList* list) {
    JxProperty group;
    group.initVariable(nullptr, kJxPropGroup, "Resource", nullptr, 0x0006, 0);
    list->addProperty(group);
    list->addVariable(this, "RefCount", kJxPropS32, &RefCount, 0x0003);
    list->addVariable(this, "mRefFrame", kJxPropS32, &mRefFrame, 0x0003);
    list->addVariable(this, "mCRC", kJxPropU32, &mCRC, 0x0003);
}

bool Resource::tryAddRef() {
    int32_t count = os::atomicLoad(&RefCount);
    for (;;) {
        if (count < 0) return false;
        const int32_t seen = os::atomicCompareExchange(&RefCount, count + 1, count);
        if (seen == count) return true;
        // A failed exchange returns the count it found, so the retry needs no second load.
        count = seen;
    }
}

int32_t Resource::decRef() {
    int32_t count = os::atomicLoad(&RefCount);
    for (;;) {
        const int32_t seen = os::atomicCompareExchange(&RefCount, count - 1, count);
        if (seen == count) return count - 1;
        count = seen;
    }
}

bool Resource::markDestroyed(int32_t expected) {
    return os::atomicCompareExchange(&RefCount, kDestroyedMark, expected) == expected;
}

void Resource::release() {
    if (decRef() == 0) finishRelease();
}

void Resource::finishRelease() {
    sRender* render = sRender::getInstance();
    // Signed comparison, so the initial stamp -1 lies below clock 0 and a never used object goes
    // at once. Stamp 2 at clock 1 or 2 is deferred.
    if (render == nullptr || getRefFrame() < int32_t(getFrameClock())) {
        delete this;
        return;
    }
    render->deferRelease(this);
}

int32_t Resource::getRefCount() const { return os::atomicLoad(&RefCount); }

int32_t Resource::getRefFrame() const {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(mRefFrame)).load(std::memory_order_relaxed);
}

void Resource::markUsed(int32_t frame) {
    std::atomic_ref<int32_t>(mRefFrame).store(frame, std::memory_order_relaxed);
}

uint32_t Resource::descriptorCRC(const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFFu;
    // An odd length feeds the whole buffer in plain byte order: 9 bytes get no word swap, not even
    // the first 8.
    if (size % 4 != 0) return crc32UpdateBytes(bytes, size, crc);
    for (uint32_t i = 0; i < size; i += 4) {
        // Little-endian word, fed most significant byte first.
        const uint8_t reversed[4] = {bytes[i + 3], bytes[i + 2], bytes[i + 1], bytes[i]};
        crc = crc32UpdateBytes(reversed, 4, crc);
    }
    return crc;
}

void Resource::computeCRC(const void* data, uint32_t size) { mCRC = descriptorCRC(data, size); }

}  // namespace nDraw
