// The strings and places of the menu texts.
#include "game/logic/effects/menu_labels.h"

namespace menu_words {
namespace {

// Copies text into a fixed array whose size N is deduced from the target, and cuts it at N - 1
// characters. It writes no terminator, so the target must be zeroed beforehand, as the tables here
// are by their {} initialisers. An empty string writes nothing.
template <uint32_t N>
constexpr void put(char (&to)[N], const char* from) {
    for (uint32_t i = 0; i + 1 < N && from[i]; ++i) to[i] = from[i];
}

// Row 0 the offsets -10 ... 10, row 1 the ranges, row 2 the filter.
constexpr AdjustValueTable makeAdjust() {
    AdjustValueTable t{};
    for (int32_t v = -10; v <= 10; ++v) {
        // Shifted by 10 so that negative offsets index from 0: -10 is entry 0, 0 is entry 10 and
        // 10 is entry 20.
        char* s = t.s[0][v + 10];
        int32_t at = 0;
        if (v < 0) s[at++] = '-';
        const int32_t a = v < 0 ? -v : v;
        // The tens digit is written only when there is one: -10 becomes "-10", while 7 stays a
        // single character. The rest of the entry keeps its zeros and so ends the string.
        if (a >= 10) s[at++] = char('0' + a / 10);
        s[at++] = char('0' + a % 10);
    }
    put(t.s[1][0], "94%");
    put(t.s[1][1], "96%");
    put(t.s[1][2], "98%");
    put(t.s[1][3], "100%");
    put(t.s[2][0], "OFF");
    put(t.s[2][1], "ON");
    return t;
}

// `lit` full segments ("#") and `size` - `lit` empty ones (";"), filled from the left or right.
template <uint32_t N>
constexpr void bar(char (&to)[N], int32_t lit, int32_t size, bool from_right) {
    for (int32_t i = 0; i < size; ++i) {
        // With 3 of 8 lit, the bar reads "###;;;;;" from the left and ";;;;;###" from the right.
        // Like put, this writes no terminator, so the target needs at least size + 1 zeroed
        // characters.
        const bool on = from_right ? i >= size - lit : i < lit;
        to[i] = on ? '#' : ';';
    }
}

constexpr OptionValueTable makeOptions() {
    // The rows hold different numbers of values, from 2 up to 8. Entries that are not filled stay
    // empty strings thanks to this initialiser, so a reader has to know how many values its row
    // has.
    OptionValueTable t{};
    put(t.s[0][0], "\"OFF\"");
    put(t.s[0][1], "\"/ON/\"");
    // Entry l has l + 1 segments lit, so the lowest setting shows one segment and no bar is ever
    // fully empty.
    for (int32_t l = 0; l < 8; ++l) bar(t.s[1][l], l + 1, 8, false);
    put(t.s[2][0], "30");
    put(t.s[2][1], "60");
    put(t.s[2][2], "99");
    put(t.s[2][3], "{");
    put(t.s[3][0], "1");
    put(t.s[3][1], "3");
    put(t.s[3][2], "5");
    put(t.s[3][3], "7");
    // The same rule on a shorter scale: entry 0 is "#;;;" and entry 3 is "####".
    for (int32_t l = 0; l < 4; ++l) bar(t.s[4][l], l + 1, 4, false);
    put(t.s[5][0], "OLD");
    put(t.s[5][1], "NEW");
    put(t.s[6][0], "DISABLE");
    put(t.s[6][1], "ENABLE");
    put(t.s[7][0], "OFF");
    put(t.s[7][1], "ON");
    put(t.s[8][0], "HUMAN");
    put(t.s[8][1], "CPU");
    put(t.s[9][0], "ENGLISH");
    put(t.s[9][1], "JAPANESE");
    put(t.s[10][0], "SYSTEM  NORMAL");
    put(t.s[10][1], "SYSTEM  ORIGINAL");
    return t;
}

// Even rows of a mode are ON/OFF switches, odd rows four-level bars "S/#;;;/L" to "S/####/L".
constexpr ModeListTable makeModeLists() {
    ModeListTable t{};
    for (uint32_t m = 0; m < kModeLists; ++m)
        for (uint32_t r = 0; r < kModeListRows; ++r)
            for (uint32_t v = 0; v < kModeListEntries; ++v) {
                // The table is flat: mode first, then row, then value. Code that reads it has to
                // compute the index in the same order, or it will get another mode's text.
                char(&s)[kModeListSize] = t.s[(m * kModeListRows + r) * kModeListEntries + v];
                if (r % 2 == 0) {
                    // A switch has two texts; its entries from 2 on stay empty.
                    if (v < 2) put(s, v ? "ON" : "OFF");
                    continue;
                }
                s[0] = 'S';
                s[1] = '/';
                // bar fills from index 0, so the segments are built on the side and then copied
                // between "S/" and "/L". Value 1 gives "S/##;;/L".
                char seg[5] = {};
                bar(seg, int32_t(v) + 1, 4, false);
                for (int32_t i = 0; i < 4; ++i) s[2 + i] = seg[i];
                s[6] = '/';
                // Eight characters are written by hand, so an entry needs a ninth, still zero, to
                // end the string.
                s[7] = 'L';
            }
    return t;
}

constexpr BarTable makeBars() {
    BarTable t{};
    for (int32_t l = 0; l < 8; ++l) {
        // Row 0 fills from the right and row 1 from the left, so the same level gives mirror
        // images: entry 0 is ";;;;;;;#" in one and "#;;;;;;;" in the other.
        bar(t.s[0][l], l + 1, 8, true);
        bar(t.s[1][l], l + 1, 8, false);
    }
    // Matched by index with kStages below. "HARBOUR" stands at both 0 and 18, and only the second
    // line, "DUSK PIER" or "GREY PIER", tells the two apart.
    constexpr const char* kPlaces[kBarEntries] = {
        "HARBOUR", "MARKET", "TEMPLE", "STATION", "RIVER",   "ROOFTOP", "GATE",
        "FOUNDRY", "GARDEN", "CANYON", "BRIDGE",  "SQUARE",  "DOCKS",   "TOWER",
        "VILLAGE", "ARENA",  "FOREST", "DESERT",  "HARBOUR", "PALACE",  "ISLAND"};
    constexpr const char* kStages[kBarEntries] = {
        "DUSK PIER", "STEEL ROW",  "OLD ROAD",   "NIGHT LINE", "WIND BANK", "HIGH ROOF",
        "LAST GATE", "FURNACE",    "STONE PATH", "RED CLIFF",  "LONG SPAN", "BELL SQUARE",
        "SALT DOCK", "CLOCK TOP",  "RICE FIELD", "RING HALL",  "DEEP WOOD", "DUNE SEA",
        "GREY PIER", "JADE COURT", "FAR SHORE"};
    // Both lists need a string for every entry: a list shorter than kBarEntries would be padded
    // with null pointers, which put would read through.
    for (uint32_t i = 0; i < kBarEntries; ++i) {
        put(t.s[2][i], kPlaces[i]);
        put(t.s[3][i], kStages[i]);
    }
    return t;
}

constexpr TrainingTextTable makeTraining() {
    TrainingTextTable t{};
    // Up to 8 texts per row. Shorter rows are padded with null pointers, which the copy loop below
    // skips, so those entries stay empty strings.
    constexpr const char* kRows[kTrainingTextRows][8] = {
        {"NORMAL MODE", "RECORDING MODE", "REPLAY", "DUMMY SETTING", "TRAINING OPTION",
         "BUTTON CONFIG.", "CHARACTER CHANGE", "EXIT"},
        {"ACTION$............", "GUARD$.............", "QUICK STANDING$....", "STUN$..............",
         "DEFAULT SETTING", "EXIT"},
        {"STAND", "CROUCH", "JUMP", "CPU", "HUMAN"},
        {"AUTO GUARD", "NO GUARD", "ALL GUARD", "BLOCKING", "RANDOM GUARD", "RANDOM BLOCKING",
         "ALL RANDOM"},
        {"OFF", "ON", "RANDOM"},
        {"OFF", "ON"},
        {"S.A.GAUGE$.........", "ATTACK DATA$.......", "DAMAGE$............$L    $H",
         "DIFFICULTY$........$L        $H", "DEFAULT SETTING", "EXIT"},
        {"NORMAL", "MAX START", "INFINITY", "MAXIMUM"},
        {"OFF", "ON"},
        {"$ *", "$ **", "$ ***", "$ ****"},
        {"$ *", "$ **", "$ ***", "$ ****", "$ *****", "$ ******", "$ *******", "$ ********"},
        {"RECORDING START", "REPLAY", "DUMMY SETTING", "EXIT"},
        {"1", "2", "3", "4", "5"},
        {"OFF", "ON"},
        {"STAND", "CROUCH", "JUMP"},
        {"OFF", "ON", "RANDOM"},
        {"BLOCKING TRAINING", "RECORDING", "REPLAY", "DUMMY SETTING", "EXIT"},
        {"HIGH", "LOW", "RANDOM"},
        {"OFF", "ON"},
        {"1", "2", "3", "4", "5"},
        {"OFF", "ON"},
        {"RECORDING", "TRAINING", "REPLAY DATA", "FINISHED$!", "-PLAY(  )", " STOP(  ) BUTTON-"},
        {"HARBOUR AT DUSK", "STEEL MARKET", "OLD TEMPLE ROAD", "NIGHT TRAIN", "RIVERSIDE WIND",
         "ROOFTOP DUEL", "FINAL GATE", "STAFF ROLL"},
        {"FIRST LIGHT", "SIDE STREET", "LANTERN HALL", "COLD HARBOUR", "THE LONG WAY", "IRON BELL",
         "DRY RIVER", "HIGH NOON"},
        {"PAPER MOON", "SALT WIND", "RED GATE", "LOW TIDE", "NIGHT MARKET", "STONE STAIRS",
         "OPEN FIELD", "LAST TRAIN"},
        {"WINNER", "CONTINUE", "GAME OVER", "NAME ENTRY", "RESULTS", "SELECT", "VERSUS", "TITLE"},
        {"ROUND ONE", "ROUND TWO", "FINAL ROUND", "BONUS", "ENDING", "CREDITS", "OPENING",
         "ATTRACT"},
        {"SILENCE", "", "", "", "", "", "", ""},
    };
    // Flattened to row * 8 + value: "JUMP", the third text of row 2, lands at entry 18. A row
    // inserted in the middle therefore moves the index of everything after it.
    for (uint32_t r = 0; r < kTrainingTextRows; ++r)
        for (uint32_t v = 0; v < 8; ++v)
            if (kRows[r][v]) put(t.s[r * 8 + v], kRows[r][v]);
    return t;
}

}  // namespace
}  // namespace menu_words

// Entry n is placed by entry n of menu_label_pos: "ARCADE" goes with {-120, 156}, and "DIFFICULTY"
// at index 25 goes with {-172, 177}. Adding or removing a label means the same change there, or
// the labels after it take the wrong places. Words such as "EXIT" are repeated because each menu
// gives them a place of its own. The "^" runs pad labels to a common length within a menu: 13
// characters from "X POSITION" to "FILTER", 16 from "DIFFICULTY" to "PLAYER2(VS)", before any
// scale text.
const MenuLabelTable menu_labels = {
    {"ARCADE",
     "VERSUS",
     "TRAINING",
     "SYSTEM DIRECTION",
     "REPLAY",
     "OPTION",
     "SELECT GAME",
     "GAME OPTION",
     "BUTTON CONFIG.",
     "SCREEN ADJUST",
     "SOUND",
     "SAVE#/#LOAD",
     "EXTRA OPTION",
     "EXIT",
     "X POSITION^^^",
     "Y POSITION^^^",
     "X RANGE^^^^^^",
     "Y RANGE^^^^^^",
     "FILTER^^^^^^^",
     "DEFAULT SETTING",
     "EXIT",
     "SAVE  DATA",
     "LOAD  DATA",
     "AUTO  SAVE",
     "EXIT",
     "DIFFICULTY^^^^^^ L         #H",
     "TIME LIMIT^^^^^^",
     "ROUNDS(1P)^^^^^^",
     "ROUNDS(VS)^^^^^^",
     "DAMAGE LEVEL^^^^ L     #H",
     "GUARD JUDGMENT^^",
     "ANALOG STICK^^^^",
     "HANDICAP(VS)^^^^",
     "PLAYER1(VS)^^^^^",
     "PLAYER2(VS)^^^^^",
     "DEFAULT SETTING",
     "EXIT",
     "CONTINUE",
     "REPLAY SAVE",
     "EXIT",
     "CONTINUE",
     "REPLAY SAVE",
     "EXIT",
     "DIRECTION",
     "SAVE",
     "LOAD",
     "EXIT",
     "GAME OPTION",
     "BUTTON CONFIG.",
     "SCREEN ADJUST",
     "SOUND",
     "SAVE#/#LOAD",
     "EXIT",
     "NORMAL TRAINING",
     "BLOCKING TRAINING",
     "EXIT",
     "RESTART",
     "SAVE",
     "EXIT",
     "AUDIO",
     "BGM LEVEL",
     "SE LEVEL",
     "BGM SELECT",
     "DEFAULT SETTING",
     "BGM TEST",
     "EXIT"},
};

// The rows of a menu step diagonally: 16 pixels right and 22 up a row (the long option lists 13
// up and in one column).
const int16_t menu_label_pos[kMenuLabels][2] = {
    {-120, 156}, {-104, 134}, {-88, 112},  {-72, 90},   {-56, 68},   {-40, 46},   {-24, 24},
    {-120, 156}, {-104, 134}, {-88, 112},  {-72, 90},   {-56, 68},   {-40, 46},   {-24, 24},
    {-148, 164}, {-148, 142}, {-148, 120}, {-148, 98},  {-148, 76},  {-120, 46},  {-104, 24},
    {-120, 134}, {-104, 112}, {-88, 90},   {-72, 46},   {-172, 177}, {-172, 164}, {-172, 151},
    {-172, 138}, {-172, 125}, {-172, 112}, {-172, 99},  {-172, 86},  {-172, 73},  {-172, 60},
    {-140, 34},  {-124, 21},  {-88, 134},  {-72, 112},  {-56, 90},   {-88, 134},  {-72, 112},
    {-56, 90},   {-120, 134}, {-104, 112}, {-88, 90},   {-72, 68},   {-120, 156}, {-104, 134},
    {-88, 112},  {-72, 90},   {-56, 68},   {-40, 46},   {-104, 134}, {-88, 112},  {-72, 90},
    {-64, 112},  {-48, 90},   {-32, 68},   {-148, 164}, {-148, 142}, {-148, 120}, {-148, 98},
    {-120, 68},  {-104, 46},  {-88, 24},
};

const AdjustValueTable adjust_values = menu_words::makeAdjust();

// The y values repeat those of the five labels from "X POSITION" to "FILTER" in menu_label_pos, so
// each value stands level with its label; change both together. The x moves 20 pixels right per
// row, although these labels share one column.
const int16_t adjust_value_pos[kAdjustSources][2] = {
    {40, 164}, {60, 142}, {80, 120}, {100, 98}, {120, 76}};

const OptionValueTable option_value_texts = menu_words::makeOptions();

// By frame base: the value column after the option labels' fillers, a row 13 pixels apart.
const int16_t option_value_pos[kOptionPosRows][2] = {{-28, 177}, {-28, 164}, {-28, 151}, {-28, 138},
                                                     {-28, 125}, {-28, 112}, {-28, 99},  {-28, 86},
                                                     {-28, 73},  {-28, 60},  {-28, 47},  {-28, 34}};

const ModeListTable mode_list_texts = menu_words::makeModeLists();

// The columns follow the row pattern of makeModeLists: even ones hold 0 or 1 for a switch, odd
// ones 0 to 3 for a bar. Mode 3, for example, starts with switches at "ON" and bars at "S/####/L",
// and its last switch is "OFF". A 2 in an even column would select an empty text.
const uint8_t mode_list_defaults[kModeLists][7] = {
    {1, 1, 1, 1, 0, 1, 0}, {1, 2, 1, 2, 0, 1, 0}, {0, 1, 0, 1, 0, 1, 0}, {1, 3, 1, 3, 1, 3, 0},
    {1, 0, 1, 0, 1, 0, 0}, {0, 2, 0, 2, 0, 2, 0}, {1, 1, 0, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};

const BarTable bar_texts = menu_words::makeBars();

// The first two numbers of a row are x and y. The first six rows form left and right pairs at x
// -120 and 40, and the y step of 26 continues through the two centred rows at 72 and 46 to the
// pair at 20.
const int16_t bar_pos[kPlacedRows][3] = {
    {-120, 150, 68}, {40, 150, 68}, {-120, 124, 68}, {40, 124, 68}, {-120, 98, 68}, {40, 98, 68},
    {0, 72, 68},     {0, 46, 68},   {-96, 20, 66},   {96, 20, 66},  {0, 176, 66},   {0, 0, 66}};

// Laid out like bar_pos and with the same number of rows. The first eight form one column at x 96
// with 13 pixels between rows, the spacing of the long option list.
const int16_t number_pos[kPlacedRows][3] = {
    {96, 164, 68}, {96, 151, 68}, {96, 138, 68}, {96, 125, 68}, {96, 112, 68}, {96, 99, 68},
    {96, 86, 68},  {96, 73, 68},  {-24, 40, 66}, {24, 40, 66},  {0, 200, 66},  {0, 20, 66}};

const TrainingTextTable training_texts = menu_words::makeTraining();

// One flag per row of training_texts, counted from row 0: rows that list values have 1, rows that
// name menu lines have 0. Row 1, starting with "ACTION", has 0, and row 2, "STAND" to "JUMP" and
// on, has 1. The flags end at row 21; the title rows after it have none. A text row inserted
// before that needs its flag at the same position.
const uint8_t training_value_rows[kTrainingFlagRows] = {0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1,
                                                        0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

// Per side, three rows: the marker's place from its slot.
const int16_t list_marker_pos[2][3][2] = {
    {{-160, 140}, {-160, 110}, {-160, 80}},
    {{24, 140}, {24, 110}, {24, 80}},
};
