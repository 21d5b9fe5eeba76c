/*
 * Draws the monitor patterns, plays the test music, and shows switch, card and network state in
 * lists refreshed on each step. The monitor and I/O forms take their buttons in step and answer 1
 * when the player leaves, while the sound and network forms hand their rows to a settings base
 * through small item factories. Texts are fetched by category name and index, so the row and index
 * numbers here have to agree with the order of lines in the text categories.
 */
#include "servicemode/test_mode_test_forms.h"

#include <algorithm>
#include <cmath>

#include "platform/io/rkv_io.h"
#include "platform/network/rkv_card_read_state.h"
#include "servicemode/test_mode_backends.h"
#include "servicemode/test_mode_language.h"
#include "servicemode/test_mode_main_form.h"
#include "servicemode/test_mode_platform.h"

namespace {

// Colours and explanation key of one pattern. The table has one entry more than there are
// patterns, because step reads the title colour while mPattern is still kPatterns, 6; draw returns
// before it would use that entry's null explanation.
struct PatternStyle {
    zq::ZQTestModeColour label;
    const char* explanation;
    int32_t explanationColour;
    int32_t titleColour;
};

// By pattern; the explanation names the pattern the next decide shows.
constexpr PatternStyle kPatternStyles[7] = {
    {{1, 0, 1, 1}, "COLORBAR", 2, 0}, {{1, 0, 1, 1}, "WHITE", 2, 0}, {{0, 0, 0, 1}, "RED", 1, 1},
    {{0, 0, 0, 1}, "GREEN", 1, 1},    {{0, 0, 0, 1}, "BLUE", 1, 1},  {{1, 1, 1, 1}, "CROSS", 0, 0},
    {{1, 1, 1, 1}, nullptr, 0, 0},
};

void sprite(zq::ZQTestModeRenderSprite* s, float x1, float y1, float x2, float y2,
            const zq::ZQTestModeColour& c, int32_t kind) {
    zq::ZQTestModeSpriteRequest r = {x1, y1, x2, y2, c.red, c.green, c.blue, c.alpha, kind};
    s->execute(&r);
}

// The first grid line for a spacing of `d` (normalised), the grid centred on the screen.
double gridStart(double d) {
    // The margin before the first line is (d + r) / 2, where r is what whole steps of d leave of
    // the screen's 2 units. For a height of 480, d is 0.26667, scaled is 2666, 20000 % 2666 is
    // 1338 and r is 0.1338, so the grid runs from about -0.79977 to 0.80023. Testing scaled > 0
    // keeps a spacing under 0.0001 from dividing by zero.
    const int32_t scaled = int32_t(d * 10000.0);
    const double r = scaled > 0 ? double(20000 % scaled) / 10000.0 : 0.0;
    return d - 1.0 - (d - r) / 2.0;
}

// The float of `v` at or above it: a line at an exact pixel edge stays on that pixel when the
// back-end truncates.
float upward(double v) {
    const float f = float(v);
    return double(f) < v ? std::nextafter(f, 2.0f) : f;
}

// The screen is 2 units wide, so a spacing of 128 / w units is 64 pixels at any size: 0.2 at a
// width of 640, 0.1 at 1280. The points go on last so that no line covers them.
void drawCrosshatch(zq::ZQTestModeRenderSprite* s, float w, float h) {
    constexpr zq::ZQTestModeColour kWhite = {1, 1, 1, 1}, kGreen = {0, 1, 0, 1},
                                   kRed = {1, 0, 0, 1};
    // Each line from its index, so that no error piles up along the grid.
    const double dy = 128.0 / h, dx = 128.0 / w, y0 = gridStart(dy), x0 = gridStart(dx);
    for (int32_t k = 0; y0 + k * dy < 1.0; ++k) {
        const float y = upward(y0 + k * dy);
        sprite(s, -1, y, 1, y, kWhite, zq::kSpriteLine);
    }
    for (int32_t k = 0; x0 + k * dx < 1.0; ++k) {
        const float x = upward(x0 + k * dx);
        sprite(s, x, -1, x, 1, kWhite, zq::kSpriteLine);
    }
    // px and py are one pixel, hx and hy half of one, which puts each point on a pixel's centre.
    // At a width of 640 the outer columns are at -0.9984375 and 0.9984375.
    const float px = 2 / w, py = 2 / h, hx = 1 / w, hy = 1 / h;
    const float corners[4][2] = {
        {hx - 1, hy - 1}, {1 - px + hx, hy - 1}, {hx - 1, 1 - py + hy}, {1 - px + hx, 1 - py + hy}};
    for (const auto& p : corners) sprite(s, p[0], p[1], p[0], p[1], kGreen, zq::kSpritePoint);
    const float inner[4][2] = {{px - 1 + hx, py - 1 + hy},
                               {1 - 2 * px + hx, py - 1 + hy},
                               {px - 1 + hx, 1 - 2 * py + hy},
                               {1 - 2 * px + hx, 1 - 2 * py + hy}};
    for (const auto& p : inner) sprite(s, p[0], p[1], p[0], p[1], kRed, zq::kSpritePoint);
}

void drawColourBars(zq::ZQTestModeRenderSprite* s) {
    // Fifteen changes of 1/15 lead from the first column to the sixteenth: the first four rows
    // fade to black, and row 4 goes from red (1, 0, 0) to green (0, 1, 0).
    float colours[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1},
                           {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Per row: the change of red, green and blue before each further column.
    constexpr float k = 1.0f / 15.0f;
    constexpr float kChange[7][3] = {{-k, -k, -k}, {-k, -k, -k}, {-k, -k, -k}, {-k, -k, -k},
                                     {-k, k, 0},   {0, -k, k},   {k, 0, -k}};
    for (int32_t col = 0; col < 16; ++col) {
        for (int32_t row = 0; row < 7; ++row) {
            // c refers into colours, so a row's colour carries over from column to column, and the
            // columns have to be taken in ascending order.
            float* c = colours[row];
            // The clamp holds channels that begin at 0, such as green in the first row, and takes
            // off rounding errors at the ends.
            if (col > 0)
                for (int32_t i = 0; i < 3; ++i)
                    c[i] = std::clamp(c[i] + kChange[row][i], 0.0f, 1.0f);
            sprite(s, float(col) / 8 - 1, float(row) / 6 - 0.8f, float(col + 1) / 8 - 1,
                   float(row + 1) / 6 - 0.8f, {c[0], c[1], c[2], 1}, zq::kSpriteRect);
        }
    }
}

}  // namespace

// --- Monitor test ----------------------------------------------------------------------------

CTestModeForm_MonitorTest::CTestModeForm_MonitorTest(zq::ZQTestModeContext* context)
    : ZQTestModeForm(context->getRootWindow()) {
    mLabel = new zq::ZQTestModeWindowText(this);
    mLabel->setAlignment(1);
    mLabel->setRect(-1, 0, 1, 0);
    setState(false, false);
}

int32_t CTestModeForm_MonitorTest::step(zq::ZQTestModeContext*, zq::ZQTestModeInput* input) {
    int32_t count = 0;
    const char* const* strings = getCategoryByName("MONITORTEST_OTHER", &count);
    setTitleTexts(categoryString(strings, count, 6), categoryString(strings, count, 7), "",
                  kPatternStyles[mPattern].titleColour);
    // kPatterns stands both for no pattern yet and for the step past the last one. A decide on
    // pattern 5 makes it 6, draw then shows no pattern, and the next step starts over at 0 here.
    if (mPattern == kPatterns) mPattern = 0;
    const uint32_t pressed = zq::pressedWord(input);
    if (pressed & zq::getSettings().decideMask) ++mPattern;
    if (pressed & zq::getSettings().cancelMask) {
        // Cancel is looked at after decide, so with both pressed at once the form still leaves
        // with pattern 0.
        mPattern = 0;
        return 1;
    }
    return 0;
}

void CTestModeForm_MonitorTest::draw(zq::ZQTestModeContext* context) {
    zq::ZQTestModeRenderSprite* s = context->getRenderSprite();
    if (mPattern >= kPatterns || !s) return;
    const PatternStyle& style = kPatternStyles[mPattern];
    int32_t count = 0;
    const char* const* strings = getCategoryByName("MONITORTEST_OTHER", &count);
    mLabel->setText(categoryString(strings, count, mPattern));
    mLabel->setColour(style.label);
    setInstructionTexts("", "", 4, 0);
    setExplanation(style.explanation, style.explanationColour);
    const float w = float(screenWidth()), h = float(screenHeight());
    constexpr zq::ZQTestModeColour kFills[4] = {
        {1, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    if (mPattern == 0)
        drawCrosshatch(s, w, h);
    else if (mPattern == 1)
        drawColourBars(s);
    else
        sprite(s, -1, -1, 1, 1, kFills[mPattern - 2], zq::kSpriteRect);
}

// --- Sound test ------------------------------------------------------------------------------

class CTestModeForm_SoundTest::LocalItem : public ValueController_Integer {
public:
    LocalItem(CTestModeForm_SoundTest* form, const SettingItemDesc& desc)
        : ValueController_Integer(desc), mForm(form) {}
    LocalItem(CTestModeForm_SoundTest* form, const SettingItemDesc& desc, int32_t* value)
        : ValueController_Integer(desc, value), mForm(form) {}

protected:
    CTestModeForm_SoundTest* mForm;
};

class CTestModeForm_SoundTest::LocalItem_BGMNo final : public CTestModeForm_SoundTest::LocalItem {
public:
    explicit LocalItem_BGMNo(CTestModeForm_SoundTest* form)
        : LocalItem(form, SettingItemDesc{0, 0, 1, -1, 0, "%d", nullptr, nullptr}, &form->mTrack) {}
    // Plays or stops the track at the edited master volume.
    void onDecide(zq::ZQTestModeContext* context, void* record) override {
        // The record holds percent and the request a fraction: 50 gives 0.5. mPlaying turns over
        // even without a music callback, as sendBgm then returns silently.
        const float volume = float(recordWord(record, kSysMasterVolume)) / 100.0f;
        mForm->sendBgm(context, mForm->mPlaying ? zq::kBgmStop : zq::kBgmPlay, volume);
        mForm->mPlaying = !mForm->mPlaying;
    }
};

class CTestModeForm_SoundTest::LocalItenMaster final : public CTestModeForm_SoundTest::LocalItem {
public:
    explicit LocalItenMaster(CTestModeForm_SoundTest* form)
        : LocalItem(form, settingItem(kSystemSettingFields, kSystemSettingFieldCount,
                                      kSysMasterVolume, nullptr, nullptr, "%d %%")) {}
    // The playing music follows the new volume at once.
    bool validate(zq::ZQTestModeContext* context, int32_t, int32_t newValue) override {
        if (mForm->mPlaying) mForm->sendBgm(context, zq::kBgmSetVolume, float(newValue) / 100.0f);
        return true;
    }
};

class CTestModeForm_SoundTest::LocalItem_Exit final : public ExitController {
public:
    explicit LocalItem_Exit(CTestModeForm_SoundTest* form) : mForm(form) {}
    // Leaving stops the music.
    void onDecide(zq::ZQTestModeContext* context, void*) override {
        mForm->sendBgm(context, zq::kBgmStop, 0);
        mForm->mPlaying = 0;
        if (zq::ZQTestModeSE* se = context->getSE()) {
            zq::ZQTestModeSERequest r = {1, {0, 0, 0}, 0};
            se->execute(&r);
        }
        // Cleared only after the stop request above, since sendBgm puts mTrack into it.
        mForm->mTrack = 0;
    }

private:
    CTestModeForm_SoundTest* mForm;
};

class CTestModeForm_SoundTest::LocalItemControllerFactory final : public ItemControllerFactory {
public:
    explicit LocalItemControllerFactory(CTestModeForm_SoundTest* form) : mForm(form) {}
    // Rows follow the order of SOUNDTEST_ITEM: music, master volume, exit. A row added to that
    // category needs a case of its own, or the default makes an exit of it.
    ItemController* create(int32_t row) const override {
        switch (row) {
            case 0:
                return new LocalItem_BGMNo(mForm);
            case 1:
                return new LocalItenMaster(mForm);
            default:
                return new LocalItem_Exit(mForm);
        }
    }

private:
    CTestModeForm_SoundTest* mForm;
};

// The factory is a temporary for the base constructor, and the form's own members are initialised
// only after that constructor returns. Until then the factory and its items may keep the form
// pointer and the address of mTrack, but must not read values through them.
CTestModeForm_SoundTest::CTestModeForm_SoundTest(zq::ZQTestModeContext* context)
    : CTestModeForm_SettingBase(context, "SYSTEMSETTING", LocalItemControllerFactory(this),
                                "SOUNDTEST_ITEM", 3) {}

void CTestModeForm_SoundTest::sendBgm(zq::ZQTestModeContext* context, int32_t command,
                                      float volume) {
    zq::ZQTestModeBGM* bgm = context->getBGM();
    if (!bgm) return;
    // The track number is taken at the time of the call. The request ends with this function, so
    // the callback must not keep its address.
    zq::ZQTestModeBGMRequest r = {command, 2, volume, volume, mTrack};
    bgm->execute(&r);
}

// --- I/O test --------------------------------------------------------------------------------

CTestModeForm_IOTest::CTestModeForm_IOTest(zq::ZQTestModeContext* context)
    : ZQTestModeForm(context->getRootWindow()) {
    // Fifteen rows: a heading, twelve switches and two card readers. Column 0 holds the names,
    // columns 1 to 4 the players.
    mList = new zq::ZQTestModeWindowList(this, 15, 5);
    mList->setAllCellColours(1, 1, 1, 1);
    fillListFromCategory(mList, "IOTEST_ITEM", 5);
    mList->setColumnGaps(0, -1, 0.06f);
    mList->setColumnWidth(0, -1);
    mList->setPosition(isLargeScreen() ? -0.8f : -0.85f);
    setState(false, false);
}

int32_t CTestModeForm_IOTest::step(zq::ZQTestModeContext*, zq::ZQTestModeInput* input) {
    int32_t count = 0;
    const char* const* strings = getCategoryByName("IOTEST_OTHER", &count);
    setTitleTexts(categoryString(strings, count, 0), categoryString(strings, count, 1), "", 4);
    setInstructionTexts(categoryString(strings, count, 2), "", 4, 1);
    setExplanation("EXIT", 2);
    RkvCardReadState& cards = RkvCardReadState::instance();
    // Test reading is on while the form steps and is turned off on the way out, at the test
    // button.
    cards.setTestRead(1);
    if (IRkvIO* io = zq::getTestModeIO()) {
        const char* on = categoryString(strings, count, 3);
        const char* off = categoryString(strings, count, 4);
        for (int32_t player = 1; player <= 4; ++player) {
            // Switch words are counted from 0, columns from 1. Row 1 tests bit 0x8000 and row 12
            // bit 0x0010, so the list runs down the word from its top bit.
            const int32_t word = io->getSwitches(player - 1);
            for (int32_t row = 1; row <= 12; ++row)
                mList->setCellText(row, player, word & (0x10000 >> row) ? on : off);
        }
    }
    for (int32_t reader = 0; reader < 2; ++reader) {
        // A number that is not null has to have sixteen characters. They are shown in fours:
        // 1234567890123456 becomes 1234 5678 9012 3456.
        const char* n = cards.getCardNumber(reader);
        if (n) {
            mList->setCellTextF(13 + reader, 1, "%c%c%c%c %c%c%c%c %c%c%c%c %c%c%c%c", n[0], n[1],
                                n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12],
                                n[13], n[14], n[15]);
        } else {
            mList->setCellText(13 + reader, 1, "---");
        }
    }
    // The test button alone leaves, so start and the other listed switches can be tried without
    // closing the form.
    if (zq::pressedWord(input) & zq::kButtonTest) {
        cards.setTestRead(0);
        return 1;
    }
    return 0;
}

// --- Network test ----------------------------------------------------------------------------

class CTestModeForm_NetworkTest::LocalItemReconnect final : public CustomButtonValueController {
public:
    void onDecide(zq::ZQTestModeContext*, void*) override {
        if (RkvTarvo* client = getNetworkClient()) client->reconnect();
    }
};

namespace {

class NetworkTestFactory final : public ItemControllerFactory {
public:
    ItemController* create(int32_t row) const override {
        if (row == 0) return new CTestModeForm_NetworkTest::LocalItemReconnect;
        return new ExitController;
    }
};

// A text field of a block, at most `size` bytes.
void setField(zq::ZQTestModeWindowList* list, int32_t row, const uint8_t* block, size_t at,
              size_t size) {
    const char* text = reinterpret_cast<const char*>(block + at);
    // A field that fills its whole size has no terminator, so strnlen looks for one within the
    // size and the precision stops the output there.
    list->setCellTextF(row, 1, "%.*s", int(strnlen(text, size)), text);
}

}  // namespace

CTestModeForm_NetworkTest::CTestModeForm_NetworkTest(zq::ZQTestModeContext* context)
    : CTestModeForm_SettingBase(context, "SYSTEMSETTING", NetworkTestFactory(), "NETWORKTEST_ITEM",
                                2) {
    mInformation = new zq::ZQTestModeWindowList(this, 13, 2);
    fillListFromCategory(mInformation, "NETWORKTEST_INFORMATION", 2);
}

int32_t CTestModeForm_NetworkTest::step(zq::ZQTestModeContext* context,
                                        zq::ZQTestModeInput* input) {
    // Without a client the list keeps the texts it was filled with, --- in each value cell.
    if (RkvTarvo* client = getNetworkClient()) {
        const int32_t status = client->getClientStatusCode();
        int32_t count = 0;
        const char* const* values = getCategoryByName("NETWORKTEST_INFORMATION_VALUE", &count);
        mInformation->setCellText(0, 1, categoryString(values, count, status));
        if (status == 0) {
            for (int32_t row = 1; row <= 12; ++row) mInformation->setCellText(row, 1, "");
        } else {
            const uint8_t* shop = client->getShopInfo();
            const uint8_t* config = client->getNetworkConfig();
            setField(mInformation, 1, shop, 4, 31);
            setField(mInformation, 2, shop, 35, 32);
            mInformation->setCellText(3, 1, client->getGlobalAddress());
            // Offsets in the order of the rows, not of the block: IP address, subnet mask,
            // gateway, host name and the two DNS servers. In the block the six fields of 32 bytes
            // lie one after another from byte 4 to byte 195.
            static constexpr size_t kConfigFields[6] = {36, 68, 164, 4, 100, 132};
            for (int32_t i = 0; i < 6; ++i)
                setField(mInformation, 4 + i, config, kConfigFields[i], 32);
            mInformation->setCellText(10, 1, client->getServiceVersion());
            mInformation->setCellText(11, 1, client->getLibraryVersion());
            mInformation->setCellTextF(12, 1, "%d msec", client->getResponseTime());
        }
    }
    mInformation->layout(-0.57f, 0.03f);
    return CTestModeForm_SettingBase::step(context, input);
}
