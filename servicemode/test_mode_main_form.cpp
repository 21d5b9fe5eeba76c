/*
 * Sets up the service mode's windows and the texts around its forms. createTestModeFramework fills
 * the shared settings, builds the context with the main menu and then adds the title, instruction
 * and explanation windows to the root; the pointers to them stay in file-level variables. The
 * functions that set texts write through these pointers and skip null ones, as before creation and
 * after destroyTestModeContext. Texts come from the language store, which must be loaded before
 * the framework is created.
 */
#include "servicemode/test_mode_main_form.h"

#include <cstdio>
#include <cstring>

#include "servicemode/test_mode_language.h"

namespace {

bool gLargeScreen = true;
zq::ZQTestModeContext* gContext = nullptr;
zq::ZQTestModeWindowText* gTitles[3] = {};
CTestModeForm_Instruction* gInstruction = nullptr;
CTestModeForm_BottomText* gExplanation = nullptr;
const char* gBuildDate = nullptr;
const char* gBuildTime = nullptr;

// Indexed by the colour arguments below: white, black, yellow, red. An index outside 0 to 3, such
// as the 4 that refreshTexts passes, picks the caller's fallback.
constexpr zq::ZQTestModeColour kColours[4] = {
    {1, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}};
constexpr zq::ZQTestModeColour kYellow = {1, 1, 0, 1};

zq::ZQTestModeColour colourOf(int32_t index, const zq::ZQTestModeColour& fallback) {
    return index >= 0 && index < 4 ? kColours[index] : fallback;
}

constexpr char kProductTitle[] = "ARENA  SERVICE MODE";
constexpr int32_t kVersion = 1;
constexpr int32_t kRevision = 1;
constexpr char kRegion[] = "JPN";

void deleteWindow(zq::ZQTestModeWindow* window) {
    delete window;
}

}  // namespace

// Call before createTestModeFramework: the character size in the settings is worked out there
// once, while the instruction frame reads the height at every draw.
void setLargeScreen(bool large) {
    gLargeScreen = large;
}
bool isLargeScreen() {
    return gLargeScreen;
}
int32_t screenWidth() {
    return gLargeScreen ? 1280 : 640;
}
int32_t screenHeight() {
    return gLargeScreen ? 768 : 480;
}

zq::ZQTestModeContext* getTestModeContext() {
    return gContext;
}
zq::ZQTestModeWindowText* getTitleWindow(int32_t index) {
    return index >= 0 && index < 3 ? gTitles[index] : nullptr;
}
CTestModeForm_Instruction* getInstructionWindow() {
    return gInstruction;
}
CTestModeForm_BottomText* getExplanationWindow() {
    return gExplanation;
}

// The pointers are kept, not the texts, so both must outlive later versionText calls. The main
// menu formats its version line in its constructor, so the stamp has to be set before that.
void setBuildStamp(const char* date, const char* time) {
    gBuildDate = date;
    gBuildTime = time;
}

const char* versionText() {
    static char text[96];
    // Gives "1.01JPN" followed by date and time. The buffer is shared, so each call overwrites the
    // text returned before.
    std::snprintf(text, sizeof text, "%1d.%02d%s %s %s", kVersion, kRevision, kRegion,
                  gBuildDate ? gBuildDate : __DATE__, gBuildTime ? gBuildTime : __TIME__);
    return text;
}

// --- message windows -----------------------------------------------------------------------------

void setTitleTexts(const char* text1, const char* text2, const char* text3, int32_t colour) {
    const char* texts[3] = {text1, text2, text3};
    for (int32_t i = 0; i < 3; ++i) {
        if (!gTitles[i]) continue;
        if (texts[i]) gTitles[i]->setText(texts[i]);
        gTitles[i]->setColour(colourOf(colour, kColours[0]));
    }
}

void setInstructionTexts(const char* text1, const char* text2, int32_t colour, int32_t position) {
    if (!gInstruction) return;
    // The flag decides whether draw adds the frame. A null text leaves its cell alone but counts
    // as empty here.
    gInstruction->setHasText((text1 && *text1) || (text2 && *text2));
    if (text1) gInstruction->setCellText(0, 0, text1);
    if (text2) gInstruction->setCellText(1, 0, text2);
    const zq::ZQTestModeColour c = colourOf(colour, kColours[3]);
    gInstruction->setAllCellColours(c.red, c.green, c.blue, c.alpha);
    gInstruction->setPositionIndex(position);
}

void setExplanation(const char* name, int32_t colour) {
    if (!gExplanation) return;
    char marker[80];
    // At most 5 + 57 + 1 characters and the NUL, 64 bytes, so the closing bracket always fits and
    // a long name is cut instead.
    std::snprintf(marker, sizeof marker, "[tag:%.57s]", name ? name : "");
    const int32_t at = findStringInCategory("EXPLANE", marker);
    // The marker itself is not shown: one found at index 13 gives 14 as the first string. An
    // unknown name gives 0.
    gExplanation->show(at < 0 ? 0 : at + 1, colour);
}

CTestModeForm_Instruction::CTestModeForm_Instruction(zq::ZQTestModeWindow* parent)
    : ZQTestModeWindowList(parent, 2, 1) {
    mStrings = getCategoryByName("EXPLANE", &mStringCount);
    setColumnsAlign(0, 1, 1);
}

void CTestModeForm_Instruction::update(zq::ZQTestModeContext*) {
    setColumnWidths(0, 0, -1);
    setPosition(positionTop());
}

void CTestModeForm_Instruction::draw(zq::ZQTestModeContext* context) {
    drawRows(context);
    zq::ZQTestModeRenderSprite* sprite = context->getRenderSprite();
    if (!mHasText || !sprite) return;
    const float top = positionTop() - 0.03f;
    // The 0.06 leaves a margin of 0.03 above and below two text rows. 32 / height equals the
    // charHeight of the settings: at 768 lines about 0.042, so the frame is about 0.143 high.
    const float bottom = top + 2 * (32.0f / float(screenHeight())) + 0.06f;
    const float l = -0.95f, r = 0.95f;
    const float lines[4][4] = {
        {l, top, r, top}, {l, bottom, r, bottom}, {l, top, l, bottom}, {r, top, r, bottom}};
    for (const auto& line : lines) {
        zq::ZQTestModeSpriteRequest request = {line[0], line[1], line[2], line[3],        1,
                                               1,       0,       1,       zq::kSpriteLine};
        sprite->execute(&request);
    }
}

CTestModeForm_BottomText::CTestModeForm_BottomText(zq::ZQTestModeWindow* parent)
    : ZQTestModeWindowList(parent, 4, 3) {
    // Taken once, so the store must not be parsed or restarted while this window lives: clear
    // would free the array behind the pointer. Without the category mStrings is null and the cells
    // become empty.
    mStrings = getCategoryByName("EXPLANE", &mStringCount);
    setColumnAlign(0, 2);
    setColumnAlign(1, 0);
    setColumnAlign(2, 0);
    setColumnGaps(0, -1, 0.05f);
}

void CTestModeForm_BottomText::update(zq::ZQTestModeContext*) {
    // Twelve strings from mFirst fill 4 rows of 3, row by row: i = 7 goes to row 2, column 1.
    // Places past the count become "".
    for (int32_t i = 0; i < 12; ++i)
        setCellText(i / 3, i % 3, categoryString(mStrings, mStringCount, mFirst + i));
    setColumnWidths(0, 0, -1);
    setPosition(0.7f);
    const zq::ZQTestModeColour c = colourOf(mColour, kColours[0]);
    setAllCellColours(c.red, c.green, c.blue, c.alpha);
}

// --- main menu -----------------------------------------------------------------------------------

CTestModeForm_Main::CTestModeForm_Main(zq::ZQTestModeContext* context)
    : ZQTestModeSelectForm(context, context->getRootWindow(), kItems, 1, 0) {
    setState(false, false);
    mStrings = getCategoryByName("MAIN_OTHER_NETWORK", &mStringCount);
    fillListFromCategory(mList, "MAIN_ITEM_NETWORK", 1);
    mList->layout(-0.7f, 0);
    for (int32_t item = 0; item < kExitItem; ++item)
        setChild(item, createMainMenuChildForm(context, item));

    mVersion = new zq::ZQTestModeWindowList(this, 2, 1);
    mVersion->setDeleteDirectly(true);
    mVersion->setCellText(0, 0, kProductTitle);
    mVersion->setCellText(1, 0, versionText());
    mVersion->setAllCellColours(kYellow.red, kYellow.green, kYellow.blue, kYellow.alpha);
    mVersion->setColumnsAlign(0, 1, 1);
    mVersion->setColumnWidth(0, -1);
    mVersion->setPosition(0.4f);
}

void CTestModeForm_Main::refreshTexts(zq::ZQTestModeContext*, zq::ZQTestModeInput*) {
    setTitleTexts(categoryString(mStrings, mStringCount, 0),
                  categoryString(mStrings, mStringCount, 1), "", 4);
    setExplanation("SELECTION", 2);
    const int32_t c = mList->getCursor();
    // Two titles come first, then two lines an item: cursor 3 reads strings 8 and 9.
    setInstructionTexts(categoryString(mStrings, mStringCount, 2 * c + 2),
                        categoryString(mStrings, mStringCount, 2 * c + 3), 4, 0);
}

// --- framework -----------------------------------------------------------------------------------

zq::ZQTestModeContext* createTestModeFramework() {
    zq::ZQTestModeSettings& s = zq::getSettings();
    int32_t count = 0;
    const char* const* yesNo = getCategoryByName("YESNO", &count);
    s.yesNoLabels[0][0] = categoryString(yesNo, count, 0);
    s.yesNoLabels[0][1] = categoryString(yesNo, count, 1);
    s.deleteWindow = &deleteWindow;
    s.cursorColour = {1, 0, 0, 1};
    s.itemColour = {0, 1, 1, 1};
    // 16 pixels in units of a screen 2 wide and 2 high: 16 / 1280 * 2 = 0.025 across, 16 / 768 * 2
    // = about 0.042 down.
    s.charWidth = 16.0f / float(screenWidth()) * 2;
    s.charHeight = 16.0f / float(screenHeight()) * 2;

    gContext = new zq::ZQTestModeContext;
    gContext->setMainForm(new CTestModeForm_Main(gContext));

    zq::ZQTestModeWindow* root = gContext->getRootWindow();
    const float c = 16.0f / float(screenHeight()) * 2;
    for (int32_t i = 0; i < 3; ++i) {
        gTitles[i] = new zq::ZQTestModeWindowText(root);
        gTitles[i]->setAlignment(1);
        gTitles[i]->setRect(-1, float(i) * c - 0.99f, 1, 1);
    }
    gInstruction = new CTestModeForm_Instruction(root);
    gInstruction->setColumnWidths(0, 0, -1);
    gInstruction->setPosition(-0.7f);
    gExplanation = new CTestModeForm_BottomText(root);
    return gContext;
}

void destroyTestModeContext() {
    delete gContext;
    gContext = nullptr;
    // Cleared so that the getters return null and the text functions do nothing once the context
    // is deleted.
    gTitles[0] = gTitles[1] = gTitles[2] = nullptr;
    gInstruction = nullptr;
    gExplanation = nullptr;
}
