// Test fixture for code that needs a main system: a virtual clock installed as the process
// clock, and a processor of 16 logical processors with SSE2, so thread counts up to 16 can be
// chosen on any machine.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/framework/main_system.h"
#include "os/time/clock.h"

class MainSystemTest : public ::testing::Test {
protected:
    // 10 s into the clock, so the first counter reading is not 0.
    static constexpr uint64_t kClockStart = 100'000'000;
    static constexpr uint32_t kLogicalProcessors = 16;

    static JxProcessorInfo testProcessor(uint32_t logical = kLogicalProcessors) {
        JxProcessorInfo info;
        info.caps = kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2 | kJxCpuSSE3;
        info.coreNum = logical;
        info.logicalProcessorNum = logical;
        std::strcpy(info.name, "Test Processor");
        return info;
    }

    void SetUp() override {
        JxProcessorInfo info = testProcessor();
        setProcessorInfoOverride(&info);
        os::setClock(&mClock);
    }
    void TearDown() override {
        mMain.reset();
        os::setClock(nullptr);
        setProcessorInfoOverride(nullptr);
        sMain::setSingleThreadMode(false);
        sMain::setAppLink(nullptr);
        sMain::setQuitFilter(nullptr);
    }

    sMain& makeMain() {
        mMain.reset(new sMain());
        return *mMain;
    }

    os::VirtualClock mClock{kClockStart};
    std::unique_ptr<sMain> mMain;
};
