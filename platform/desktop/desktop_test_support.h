// Test fixture for the desktop board's tests: an application, a main system on a virtual clock
// and the keyboard and pad systems, read once per frame.
#pragma once

#include <memory>

#include "engine/framework/app.h"
#include "engine/framework/keyboard.h"
#include "engine/framework/main_system_test_support.h"
#include "engine/framework/pad.h"
#include "os/input/input.h"
#include "os/input/pad.h"

class DesktopInputTest : public MainSystemTest {
protected:
    void SetUp() override {
        MainSystemTest::SetUp();
        os::input::reset();
        os::pad::reset();
        mApp = std::make_unique<sApp>();
        mApp->setActive(true);
        makeMain();
    }
    void TearDown() override {
        mPad.reset();
        mKeyboard.reset();
        MainSystemTest::TearDown();
        mApp.reset();
        os::input::reset();
        os::pad::reset();
    }

    void startDevices() {
        mKeyboard = std::make_unique<sKeyboard>();
        mPad = std::make_unique<sPad>();
    }
    // The engine systems read their devices for the next frame.
    void readDevices() {
        mNow += 16;
        mMain->mTimer = mNow;
        mPad->update();
        mKeyboard->update();
    }

    std::unique_ptr<sApp> mApp;
    std::unique_ptr<sKeyboard> mKeyboard;
    std::unique_ptr<sPad> mPad;
    uint64_t mNow = 1000;
};
