#include "engine/framework/system.h"

#include <atomic>

#include "engine/core/allocator.h"

namespace {
std::atomic<bool> gMultithread{false};
}

void setMultithreadFlag(bool value) {
    gMultithread.store(value, std::memory_order_relaxed);
    setAllocatorMultithreadFlag(value);
}

bool getMultithreadFlag() { return gMultithread.load(std::memory_order_relaxed); }

JX_DEFINE_ABSTRACT_CLASS(cSystem, JxObject, kJxDTIAbstract);

cSystem::cSystem() = default;
cSystem::~cSystem() = default;

void cSystem::clearAll() {}
void cSystem::update() {}
void cSystem::addMenuItems(JxPropertyList*) {}
void cSystem::shiftOrigin(const JxVector3&, uint32_t) {}

