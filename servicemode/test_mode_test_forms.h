// The test forms of the main menu: the monitor test (six test patterns in turn), the sound test
// (the test music at the master volume, a settings form over the system record) and the I/O
// test (every player switch and the card readers' card numbers), and the network test (what the
// network client knows of the connection, with a reconnect button).
//
// Window thread only.
#pragma once

#include <cstdint>

#include "servicemode/test_mode_form_setting.h"
#include "servicemode/zq_form.h"

class CTestModeForm_MonitorTest final : public zq::ZQTestModeForm {
public:
    static constexpr int32_t kPatterns =
        6;  // 0 crosshatch, 1 colour bars, 2-5 white, red, green, blue

    explicit CTestModeForm_MonitorTest(zq::ZQTestModeContext* context);
    int32_t step(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;
    void draw(zq::ZQTestModeContext* context) override;

    int32_t getPattern() const { return mPattern; }
    zq::ZQTestModeWindowText* getLabel() const { return mLabel; }

private:
    int32_t mPattern = kPatterns;  // none yet
    zq::ZQTestModeWindowText* mLabel;
};

class CTestModeForm_SoundTest final
    : public CTestModeForm_SettingBase<CTestModeData_SystemSetting, SYSTEMSETTING_VALUE> {
public:
    explicit CTestModeForm_SoundTest(zq::ZQTestModeContext* context);

    class LocalItem;
    class LocalItem_BGMNo;
    class LocalItenMaster;
    class LocalItem_Exit;
    class LocalItemControllerFactory;

    int32_t getTrack() const { return mTrack; }
    bool isPlaying() const { return mPlaying != 0; }

private:
    // A BGM request to the context's music callback (none without one).
    void sendBgm(zq::ZQTestModeContext* context, int32_t command, float volume);

    int32_t mTrack = 0;
    uint8_t mPlaying = 0;
};

class CTestModeForm_IOTest final : public zq::ZQTestModeForm {
public:
    explicit CTestModeForm_IOTest(zq::ZQTestModeContext* context);
    int32_t step(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;
    zq::ZQTestModeWindowList* getList() const { return mList; }

private:
    zq::ZQTestModeWindowList* mList;
};

class CTestModeForm_NetworkTest final
    : public CTestModeForm_SettingBase<CTestModeData_SystemSetting, SYSTEMSETTING_VALUE> {
public:
    explicit CTestModeForm_NetworkTest(zq::ZQTestModeContext* context);
    int32_t step(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;
    int32_t getInstructionPosition() override { return 1; }
    zq::ZQTestModeWindowList* getInformation() const { return mInformation; }

    class LocalItemReconnect;

private:
    zq::ZQTestModeWindowList* mInformation;
};
