// The service mode's screen: the framework context with the main menu and every form it opens,
// and the message windows each form fills every frame: three title lines at the top, a framed
// two-line instruction box and a four-line explanation block near the bottom (all created after
// the forms, so they are drawn over them).
//
// Colour indexes of titles, instructions and explanations: 0 white, 1 black, 2 yellow, 3 red;
// 4 is white for titles and red for instructions.
//
// Window thread only.
#pragma once

#include <cstdint>

#include "servicemode/zq_form.h"

// Screen size of the program (1280x768 with the large-screen flag, else 640x480).
void setLargeScreen(bool large);
bool isLargeScreen();
int32_t screenWidth();
int32_t screenHeight();

// Builds the framework settings, the context, the main menu with its child forms and the message
// windows. The caller installs the callbacks and deletes the context (destroyTestModeFramework).
zq::ZQTestModeContext* createTestModeFramework();
zq::ZQTestModeContext* getTestModeContext();

void setTitleTexts(const char* text1, const char* text2, const char* text3, int32_t colour);
void setInstructionTexts(const char* text1, const char* text2, int32_t colour, int32_t position);
void setExplanation(const char* name, int32_t colour);

// The version line: "%1d.%02d%s %s %s" of version, revision, region, build date and time.
const char* versionText();
// Replaces the build date and time of the version line (golden images); null restores them.
void setBuildStamp(const char* date, const char* time);

// Deletes the context and its window tree (the message windows with it).
void destroyTestModeContext();

// The child form of main-menu item 0-7 (monitor test, I/O test, network test, network setting,
// sound test, system settings, game settings, factory settings); null for an item that opens
// nothing. Defined by the forms' side of the program.
zq::ZQTestModeForm* createMainMenuChildForm(zq::ZQTestModeContext* context, int32_t item);

class CTestModeForm_Instruction : public zq::ZQTestModeWindowList {
public:
    explicit CTestModeForm_Instruction(zq::ZQTestModeWindow* parent);
    void draw(zq::ZQTestModeContext* context) override;
    void update(zq::ZQTestModeContext* context) override;

    void setHasText(bool flag) { mHasText = flag; }
    bool hasText() const { return mHasText; }
    void setPositionIndex(int32_t index) { mPositionIndex = index; }
    float positionTop() const { return mPositionIndex == 1 ? 0.5f : 0.2f; }

private:
    const char* const* mStrings;
    int32_t mStringCount = 0;
    uint8_t mHasText = 1;
    int32_t mPositionIndex = 0;
};

class CTestModeForm_BottomText : public zq::ZQTestModeWindowList {
public:
    explicit CTestModeForm_BottomText(zq::ZQTestModeWindow* parent);
    void update(zq::ZQTestModeContext* context) override;

    void show(int32_t firstString, int32_t colour) { mFirst = firstString, mColour = colour; }
    int32_t firstString() const { return mFirst; }

private:
    const char* const* mStrings;
    int32_t mStringCount = 0;
    int32_t mFirst = 0;
    int32_t mColour = 0;
};

class CTestModeForm_Main : public zq::ZQTestModeSelectForm {
public:
    static constexpr int32_t kItems = 9;
    static constexpr int32_t kExitItem = 8;

    explicit CTestModeForm_Main(zq::ZQTestModeContext* context);
    void refreshTexts(zq::ZQTestModeContext* context, zq::ZQTestModeInput* input) override;

    zq::ZQTestModeWindowList* getVersionWindow() const { return mVersion; }

private:
    const char* const* mStrings;
    int32_t mStringCount = 0;
    zq::ZQTestModeWindowList* mVersion;
};

// The message windows (null before createTestModeFramework).
zq::ZQTestModeWindowText* getTitleWindow(int32_t index);
CTestModeForm_Instruction* getInstructionWindow();
CTestModeForm_BottomText* getExplanationWindow();
