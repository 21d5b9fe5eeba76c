// The texts, glyph lists and places of the menu text effects.
#include <cstdint>
#include <cstring>

#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"

namespace {

// Narrow list 0: the printable bytes 0x20-0x7e; list 1: their two-byte forms; list 2: "^" pairs.
constexpr GlyphLists makeNarrow() {
    GlyphLists g{};
    for (uint32_t j = 0; j < 95; ++j) {
        const uint8_t c = uint8_t(0x20 + j);
        g.s[0][j][0] = char(c);
        g.s[1][j][0] = char(0x82);
        g.s[1][j][1] = char(c + 0x1f);
        g.s[2][j][0] = '^';
        g.s[2][j][1] = char(c);
    }
    return g;
}

// Wide list 0: the full-width digits and capital letters.
constexpr GlyphLists makeWide() {
    GlyphLists g{};
    for (uint32_t j = 0; j < 10; ++j) g.s[0][j][0] = char(0x82), g.s[0][j][1] = char(0x4f + j);
    for (uint32_t j = 0; j < 26; ++j)
        g.s[0][10 + j][0] = char(0x82), g.s[0][10 + j][1] = char(0x60 + j);
    return g;
}

constexpr WideForms makeForms() {
    WideForms f{};
    for (uint32_t c = 0x20; c < 0x7f; ++c) f.v[c] = uint16_t(0x8200 | (c + 0x1f));
    return f;
}

// Win quotes: 0-19 against a rival character, 20-27 the generic ones.
constexpr char kRival[20][2][21] = {
    {"YOUR FISTS ARE FAST,", "BUT MINE ARE FASTER."},
    {"A FINE DUEL.", "TRAIN HARDER, RIVAL."},
    {"YOU FELL FOR IT", "AGAIN!"},
    {"STAY DOWN THIS TIME.", ""},
    {"I READ EVERY MOVE", "YOU MADE."},
    {"NOT BAD. NOT GOOD", "ENOUGH, THOUGH."},
    {"YOUR GUARD IS", "FULL OF HOLES."},
    {"GO HOME AND REST.", ""},
    {"THAT WAS A", "WARM-UP FOR ME."},
    {"YOU HIT LIKE", "A FEATHER."},
    {"LEARN TO BLOCK", "FIRST."},
    {"YOU NEED MORE", "THAN TRICKS."},
    {"THE RING IS MINE.", ""},
    {"TOO SLOW, FRIEND.", ""},
    {"NEXT TIME, BRING", "YOUR BEST."},
    {"I EXPECTED MORE.", ""},
    {"A GOOD TRY.", "STILL A LOSS."},
    {"KEEP YOUR EYES", "OPEN NEXT TIME."},
    {"MY TURN TO WIN.", ""},
    {"THE STREETS", "REMEMBER ME."},
};
constexpr char kGeneric[8][2][20] = {
    {"A GOOD FIGHT.", "COME BACK STRONGER!"},
    {"PRACTICE MAKES", "PERFECT."},
    {"IS THAT ALL", "YOU HAVE?"},
    {"VICTORY!", ""},
    {"STAND UP AND", "TRY AGAIN."},
    {"THE CROWD IS", "ON MY SIDE."},
    {"ONE MORE ROUND?", ""},
    {"FOCUS WINS", "FIGHTS."},
};

// Option help lines.
constexpr char kHelp[6][2][39] = {
    {"CHOOSE THE GAUGE SHOWN IN TRAINING.", ""}, {"SET THE VITALITY OF EACH PLAYER.", ""},
    {"SET HOW THE DUMMY GUARDS.", ""},           {"HOLD A BUTTON TO FIRE AGAIN AND AGAIN.", ""},
    {"TURN THE BONUS STAGE ON OR OFF.", ""},     {"RETURN EVERY OPTION TO ITS DEFAULT.", ""},
};

// The caption sequence's texts, by text kind 1-10 (kind 0 hides the caption).
constexpr char kCaption[11][2][34] = {
    {"", ""},
    {"THE ROAD WEST WAS LONG AND QUIET.", ""},
    {"EVERY TOWN HAD ONE MORE FIGHTER,", "AND NONE OF THEM WAS THE ONE."},
    {"AT THE HARBOUR A LETTER WAITED.", ""},
    {"THE OLD MASTER READ IT TWICE.", ""},
    {"IT NAMED A PLACE AND AN HOUR,", "AND NOTHING ELSE."},
    {"THE RIVAL STOOD AT THE GATE.", ""},
    {"ONE LAST MATCH BEFORE DAWN.", ""},
    {"AND THEN THE LONG WAY HOME.", ""},
    {"THE FIGHT WAS NOT OVER YET.", ""},
    {"SOMEWHERE, A BELL RANG.", ""},
};

template <uint32_t N>
constexpr TextEntry entry(const char (&lines)[2][N]) {
    static_assert(N <= kTextLineSize, "a text line longer than TextEntry holds");
    TextEntry e{};
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < N; ++i) e.lines[l][i] = lines[l][i];
    e.count = int8_t(lines[1][0] ? 2 : 1);
    return e;
}

// Where each set's entries and texts start in text_entries and text_defs.
constexpr uint16_t kQuotes = 0, kQuoteCount = 28;
constexpr uint16_t kHelpEntries = kQuotes + kQuoteCount, kHelpCount = 6;
constexpr uint16_t kCaptionEntries = kHelpEntries + kHelpCount, kCaptionCount = 11;
static_assert(kCaptionEntries + kCaptionCount == kTextEntries);
constexpr uint16_t kQuoteTexts = 0, kQuoteTextCount = 20;
constexpr uint16_t kCaptionTexts = kQuoteTexts + kQuoteTextCount, kCaptionTextCount = 20;
constexpr uint16_t kHelpTexts = kCaptionTexts + kCaptionTextCount, kHelpTextCount = 1;
static_assert(kHelpTexts + kHelpTextCount == kTextDefs);

}  // namespace

// The quotes (kQuotes), the help lines (kHelpEntries), then the captions (kCaptionEntries).
const TextEntry text_entries[kTextEntries] = {
    entry(kRival[0]),    entry(kRival[1]),   entry(kRival[2]),   entry(kRival[3]),
    entry(kRival[4]),    entry(kRival[5]),   entry(kRival[6]),   entry(kRival[7]),
    entry(kRival[8]),    entry(kRival[9]),   entry(kRival[10]),  entry(kRival[11]),
    entry(kRival[12]),   entry(kRival[13]),  entry(kRival[14]),  entry(kRival[15]),
    entry(kRival[16]),   entry(kRival[17]),  entry(kRival[18]),  entry(kRival[19]),
    entry(kGeneric[0]),  entry(kGeneric[1]), entry(kGeneric[2]), entry(kGeneric[3]),
    entry(kGeneric[4]),  entry(kGeneric[5]), entry(kGeneric[6]), entry(kGeneric[7]),
    entry(kHelp[0]),     entry(kHelp[1]),    entry(kHelp[2]),    entry(kHelp[3]),
    entry(kHelp[4]),     entry(kHelp[5]),    entry(kCaption[0]), entry(kCaption[1]),
    entry(kCaption[2]),  entry(kCaption[3]), entry(kCaption[4]), entry(kCaption[5]),
    entry(kCaption[6]),  entry(kCaption[7]), entry(kCaption[8]), entry(kCaption[9]),
    entry(kCaption[10]),
};

// Every character's quote text holds all the quotes (kQuoteTexts), so does every caption text
// (kCaptionTexts); then the help text (kHelpTexts).
const TextDef text_defs[kTextDefs] = {
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kQuotes, kQuoteCount},           {kQuotes, kQuoteCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kCaptionEntries, kCaptionCount}, {kCaptionEntries, kCaptionCount},
    {kHelpEntries, kHelpCount},
};

const TextSet text_sets[kTextSets] = {{kQuoteTexts, kQuoteTextCount},
                                      {kCaptionTexts, kCaptionTextCount},
                                      {0, 0},
                                      {kHelpTexts, kHelpTextCount}};

const GlyphLists narrow_glyphs = makeNarrow();
const GlyphLists wide_glyphs = makeWide();

const WideForms glyph_wide_form = makeForms();

// By character: the select grid stands in three columns (grid lines 0-2, 34 pixels apart) and
// rows 24 pixels apart (grid places 0-7 from the bottom), centred 92 pixels right of the
// layer's middle so that the two-player view shows it in the middle, its top row under the
// timer and its bottom row above the screen's foot in the one-player view, which stands 24
// pixels higher; 20-23 share character 0's place.
const int16_t select_cell_pos[kSelectCellCount][2] = {
    {92, 212},  {58, 68},   {126, 164}, {92, 188},  {126, 116}, {58, 140},  {126, 68},  {58, 116},
    {126, 92},  {126, 140}, {92, 44},   {126, 44},  {58, 92},   {58, 164},  {58, 188},  {92, 116},
    {92, 92},   {92, 140},  {92, 68},   {92, 164},  {92, 212},  {92, 212},  {92, 212},  {92, 212},
};

const int16_t music_line_pos[kMusicPosRows][2] = {
    {-120, 150}, {-120, 124}, {0, 98}, {0, 72}, {-120, 46}, {0, 46}, {-64, 20}, {64, 20},
};

const char music_lines[2][kMusicLineCount][kMusicLineSize] = {
    {"-PLAY(  )", " STOP(  ) BUTTON-", "HARBOUR AT DUSK", "STEEL MARKET", "OLD TEMPLE ROAD",
     "NIGHT TRAIN", "RIVERSIDE WIND", "ROOFTOP DUEL", "FINAL GATE", "STAFF ROLL"},
    {"-PLAY(  )", " STOP(  ) BUTTON-", "HAFEN AM ABEND", "STAHLMARKT", "ALTER TEMPELWEG",
     "NACHTZUG", "FLUSSWIND", "DACHDUELL", "LETZTES TOR", "ABSPANN"},
};

const char option_labels[14][kOptionLabelSize] = {
    "LIFE GAUGE TYPE/.............",
    "1P VITALITY/.................",
    "2P VITALITY/.................",
    "GUARD TYPE/..................",
    "AUTOMATIC RAPID SHOT/........",
    "BONUS STAGE/.................",
    "DEFAULT SETTING",
    "1P S.A. GAUGE TYPE/..........",
    "2P S.A. GAUGE TYPE/..........",
    "1P S.A. GAUGE STOCKS/........",
    "2P S.A. GAUGE STOCKS/........",
    "1P S.A. GAUGE LENGTH/........",
    "2P S.A. GAUGE LENGTH/........",
    "S.A. GAUGE INCREASE SPEED/...",
};

namespace {

#define VITALITY                                                                              \
    "S/#;;;;;;/L", "S/##;;;;;/L", "S/###;;;;/L", "S/####;;;/L", "S/#####;;/L", "S/######;/L", \
        "S/#######/L"
#define STOCKS "-2", "-1", "NORMAL", "+1", "+2", "+3", "+4", "+5", "+6", "+7", "+8"
#define LENGTH                                                                                    \
    "-8", "-7", "-6", "-5", "-4", "-3", "-2", "-1", "NORMAL", "+1", "+2", "+3", "+4", "+5", "+6", \
        "+7", "+8"

// An empty text is none.
struct OptionTexts {
    char line[14][17][14];
};
constexpr OptionTexts kOptionTexts = {{
    {"DECREASE", "NORMAL", "INCREASE", "RECOVER", "QUICK RECOVER", "NO DAMAGE"},
    {VITALITY},
    {VITALITY},
    {"NORMAL", "AUTO GUARD", "SEMI-BLOCKING", "AUTO BLOCKING"},
    {"OFF", "ON"},
    {"OFF", "ON"},
    {},
    {"NORMAL", "INFINITY", "MAXIMUM"},
    {"NORMAL", "INFINITY", "MAXIMUM"},
    {STOCKS},
    {STOCKS},
    {LENGTH},
    {LENGTH},
    {"S/#;;;/L", "S/##;;/L", "S/###;/L", "S/####/L"},
}};

#undef VITALITY
#undef STOCKS
#undef LENGTH

}  // namespace

const char* option_value_text(uint32_t option, uint32_t value) {
    if (option >= 14 || value >= 17) return nullptr;
    const char* text = kOptionTexts.line[option][value];
    return text[0] ? text : nullptr;
}

const uint8_t* menu_script_table(uint32_t id) {
    const uint8_t* file = file_image_of(game_file::kMenuScripts);
    const uint32_t size = file_size_of(game_file::kMenuScripts);
    if (!file || size < 8) return nullptr;
    uint32_t count, offset;
    std::memcpy(&count, file, 4);
    if (id >= count || 8 + 4 * uint64_t(id) > size) return nullptr;
    std::memcpy(&offset, file + 4 + 4 * id, 4);
    return offset >= 4 && offset < size ? file + offset : nullptr;
}

const uint8_t* menu_anim_table() {
    return menu_script_table(0);
}
