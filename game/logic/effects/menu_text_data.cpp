// The texts, glyph lists and places of the menu text effects.
#include <cstdint>
#include <cstring>

#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/character_names.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"

namespace {

// Narrow list 0: the printable bytes 0x20-0x7e; list 1: their two-byte forms; list 2: "^" pairs.
constexpr GlyphLists makeNarrow() {
    // The braces zero the whole store, so entries 95-127 of each list and the lists from 3 on are
    // empty strings, which the glyph search passes over.
    GlyphLists g{};
    for (uint32_t j = 0; j < 95; ++j) {
        // A character has the same entry number in all three lists, its byte minus 0x20. 'A' is
        // entry 33 three times: as "A", as 0x82 0x60 and as "^A". The list therefore picks the
        // style and the entry the character, and moving one list's entries would change its glyph
        // numbers.
        const uint8_t c = uint8_t(0x20 + j);
        g.s[0][j][0] = char(c);
        g.s[1][j][0] = char(0x82);
        // The sum runs from 0x3f to 0x9d, so the second byte is not zero and the pair is not cut
        // short.
        g.s[1][j][1] = char(c + 0x1f);
        g.s[2][j][0] = '^';
        g.s[2][j][1] = char(c);
    }
    return g;
}

// Wide list 0: the full-width digits and capital letters.
constexpr GlyphLists makeWide() {
    // Wide glyph numbers follow from these places: '0' is entry 0 and 'A' entry 10. Whatever is
    // not filled in stays empty, so other two-byte characters decode as blanks that still move 16
    // pixels.
    GlyphLists g{};
    // The full-width digits start at 0x824f in Shift JIS and the capitals at 0x8260.
    for (uint32_t j = 0; j < 10; ++j) g.s[0][j][0] = char(0x82), g.s[0][j][1] = char(0x4f + j);
    for (uint32_t j = 0; j < 26; ++j)
        g.s[0][10 + j][0] = char(0x82), g.s[0][10 + j][1] = char(0x60 + j);
    return g;
}

// The offset 0x1f has to be the one makeNarrow uses for list 1, because glyph_decode looks this
// form up there; a change to one alone would turn single-width text into blanks. Bytes outside
// 0x20-0x7e keep form 0, which finds no glyph.
constexpr WideForms makeForms() {
    WideForms f{};
    for (uint32_t c = 0x20; c < 0x7f; ++c) f.v[c] = uint16_t(0x8200 | (c + 0x1f));
    return f;
}

// Each character's win quotes: numbers 0-19 are what it says to a rival of that character (its
// rival line over the rival's name and the line's end), 20-27 its own eight quotes.
constexpr uint32_t kQuoteLine = 21;
// Each line holds 20 characters and its zero byte; a longer literal does not compile. An empty
// second line makes a one-line quote. The rival's name is not stored here but joined in by
// makeEntries, so a renamed character changes these quotes too.
struct CharacterQuotes {
    char rival[kQuoteLine];
    char rival_end[kQuoteLine];
    char own[8][2][kQuoteLine];
};
// The row number is the character number, the same one that indexes kCharacterName and that the
// win quote passes as its text, so the rows cannot be reordered alone. Eight own quotes a row
// match the range of quote_pick.
constexpr CharacterQuotes kCharacterQuotes[kCharacterNames] = {
    {"YOUR FISTS ARE FAST",
     ", MINE ARE FASTER.",
     {{"A GOOD FIGHT.", "COME BACK STRONGER!"},
      {"THE SKY IS MY LIMIT,", "NOT YOU."},
      {"I SAW THAT PUNCH", "A MILE AWAY."},
      {"SHINE ON, STAR.", ""},
      {"STARS FALL. I DON'T.", ""},
      {"ONE MORE ROUND?", "I'M JUST WARMING UP."},
      {"BRIGHT AND QUICK,", "THAT'S MY WAY."},
      {"YOU BLINKED.", ""}}},
    {"A FINE DUEL,",
     ". TRAIN HARDER.",
     {{"THE EDGE OF THE HAND", "CUTS CLEAN."},
      {"DISCIPLINE BEATS", "TALENT."},
      {"I BOW TO A WORTHY", "OPPONENT."},
      {"YOUR STANCE IS WEAK.", ""},
      {"THE DOJO TAUGHT ME", "PATIENCE."},
      {"STILL WATER RUNS", "DEEP."},
      {"ONE STRIKE,", "ONE LESSON."},
      {"A WARRIOR NEVER", "RUSHES."}}},
    {"YOU FELL FOR IT,",
     "! AGAIN!",
     {{"THAT'S HOW WE DO IT", "DOWN AT THE DOCKS."},
      {"TOO SLOW, SWEETIE.", ""},
      {"I LIFT ANCHORS", "HEAVIER THAN YOU."},
      {"NEXT TIME BRING", "A FRIEND."},
      {"DON'T CRY.", "IT'S ONLY A BRUISE."},
      {"THE HARBOUR IS MINE.", ""},
      {"SMILE FOR THE CROWD!", ""},
      {"WHO'S NEXT?", ""}}},
    {"STAY DOWN THIS TIME,",
     ".",
     {{"I NEVER LOSE", "TWICE."},
      {"YOUR GUARD IS", "FULL OF HOLES."},
      {"COLD AND CLEAN.", "THAT'S HOW I WIN."},
      {"MACHINES DON'T TIRE.", "NEITHER DO I."},
      {"CALCULATED.", ""},
      {"NOISE. ALL NOISE.", ""},
      {"YOU ARE A NUMBER", "IN MY TALLY."},
      {"OBSOLETE.", ""}}},
    {"I READ EVERY MOVE,",
     ".",
     {{"THE WIND SHOWED ME", "YOUR NEXT STEP."},
      {"DANCE WITH ME", "AGAIN SOMETIME."},
      {"GRACE BEATS", "BRUTE FORCE."},
      {"LIGHT ON MY FEET,", "HEAVY ON YOUR HEAD."},
      {"DON'T BE SAD.", "YOU TRIED."},
      {"THE SONG ENDS HERE.", ""},
      {"A SPIN, A KICK,", "A WIN."},
      {"I NEVER STOP MOVING.", ""}}},
    {"NOT GOOD ENOUGH,",
     ". NOT YET.",
     {{"HA! I BARELY", "BROKE A SWEAT."},
      {"THE MOUNTAIN HOLDS.", ""},
      {"YOU HIT LIKE", "A SNOWFLAKE."},
      {"BIG OR SMALL,", "THEY ALL FALL."},
      {"GO EAT SOMETHING.", "YOU NEED IT."},
      {"SOLID AS STONE.", ""},
      {"I'VE WRESTLED BEARS", "TOUGHER THAN YOU."},
      {"TIMBER!", ""}}},
    {"BREATHE DEEPLY,",
     ". YOU LOST.",
     {{"THE CRANE WAITS,", "THEN STRIKES."},
      {"CHI FLOWS.", "YOURS IS BLOCKED."},
      {"A THOUSAND DAYS", "OF TRAINING."},
      {"YOUR SPIRIT WAVERS.", ""},
      {"BALANCE IS", "EVERYTHING."},
      {"THE RIVER BENDS,", "IT DOES NOT BREAK."},
      {"CALM MIND,", "SWIFT HANDS."},
      {"MEDITATE ON THIS.", ""}}},
    {"GO HOME AND REST,",
     ".",
     {{"SHIFT'S OVER.", "YOU'RE FIRED."},
      {"I BUILT THIS CITY", "WITH THESE HANDS."},
      {"STEEL TOES HURT,", "DON'T THEY?"},
      {"HARD WORK PAYS.", ""},
      {"YOU WANT OVERTIME?", ""},
      {"CLOCK OUT, PAL.", ""},
      {"BOLT BY BOLT,", "I TAKE YOU APART."},
      {"SWEAT AND IRON.", ""}}},
    {"THAT WAS A WARM-UP,",
     ".",
     {{"YOU CAN'T CATCH", "A SHADOW."},
      {"NOW YOU SEE ME...", ""},
      {"SILENT AND SURE.", ""},
      {"THE NIGHT IS ON", "MY SIDE."},
      {"I WAS NEVER", "REALLY HERE."},
      {"MISSED ME AGAIN.", ""},
      {"A WHISPER, A BLADE.", ""},
      {"SLEEP WELL.", ""}}},
    {"YOU HIT LIKE A FLEA,",
     "!",
     {{"HEH. FEATHERWEIGHT.", ""},
      {"THE BIG DOG WINS.", ""},
      {"WHO WANTS SOME MORE?", ""},
      {"I'M HUNGRY.", "LET'S GET NOODLES."},
      {"BOOM! RIGHT ON", "THE NOSE."},
      {"DON'T MESS WITH", "THE CHAMP."},
      {"ROUGH, TOUGH", "AND ROLLING."},
      {"BARK AND BITE!", ""}}},
    {"LEARN TO BLOCK,",
     ".",
     {{"THE DESERT TEACHES", "ENDURANCE."},
      {"HEAT CANNOT", "BURN ME."},
      {"LIKE SAND,", "I SLIP AWAY."},
      {"YOU THIRST FOR WINS.", "I DRINK THEM."},
      {"THE SUN RISES", "ON MY SIDE."},
      {"PATIENCE, LIKE", "THE DUNES."},
      {"SCORCHED.", ""},
      {"DUST TO DUST.", ""}}},
    {"MORE THAN TRICKS,",
     ". MORE!",
     {{"THE DRUM BEATS", "FOR ME."},
      {"STRONG ROOTS,", "STRONG ARMS."},
      {"THE HERD STANDS", "TOGETHER."},
      {"YOU CANNOT MOVE", "THE ELEPHANT."},
      {"A GOOD SPAR.", "NOW WE FEAST."},
      {"LISTEN TO THE EARTH.", ""},
      {"I AM THE STORM.", ""},
      {"HEAVY STEPS,", "HEAVY HANDS."}}},
    {"THE RING IS MINE,",
     ".",
     {{"ICE IN MY VEINS.", ""},
      {"COLD SNAP!", ""},
      {"WINTER ALWAYS WINS.", ""},
      {"YOU'RE FROZEN", "IN PLACE."},
      {"THE FJORD IS DEEP,", "MY WILL DEEPER."},
      {"CHILLY, ISN'T IT?", ""},
      {"SNOW BURIES ALL.", ""},
      {"A FROST-BITTEN LOSS.", ""}}},
    {"TOO SLOW, FRIEND",
     ".",
     {{"THE SHOW MUST", "GO ON!"},
      {"APPLAUSE, PLEASE!", ""},
      {"A MASTERPIECE,", "IF I SAY SO."},
      {"STYLE IS HALF", "THE FIGHT."},
      {"ENCORE? MAYBE LATER.", ""},
      {"YOU WERE A FINE", "SUPPORTING ACT."},
      {"CURTAIN CALL!", ""},
      {"BRAVO, ME!", ""}}},
    {"BRING YOUR BEST,",
     ".",
     {{"THE DARK ROAD", "CALLS ME."},
      {"KNEEL.", ""},
      {"THERE IS NO MERCY", "IN MY FISTS."},
      {"I SEEK A TRUE", "CHALLENGE."},
      {"YOUR STRENGTH IS", "AN ILLUSION."},
      {"FEAR IS WISDOM.", ""},
      {"THE STORM WITHIN", "NEVER SLEEPS."},
      {"WEAKLING.", ""}}},
    {"I EXPECTED MORE,",
     ".",
     {{"QUICK FEET,", "QUICK WIN!"},
      {"THE MARKET WAS", "TOUGHER THAN YOU."},
      {"I'LL BE KIND.", "JUST THIS ONCE."},
      {"A LOTUS BLOOMS", "IN BATTLE."},
      {"DON'T UNDERESTIMATE", "A SMILE."},
      {"SPIN, SPIN, SPIN!", ""},
      {"HEE HEE! GOTCHA!", ""},
      {"BETTER LUCK NEXT", "TIME, OKAY?"}}},
    {"STILL A LOSS,",
     ".",
     {{"ORDER DEFEATS", "CHAOS."},
      {"YOUR RANK IS", "FALLING."},
      {"DISMISSED.", ""},
      {"THE PLAN WORKED.", "AS ALWAYS."},
      {"OBEY THE RULES", "OF THE RING."},
      {"FOLLOW MY LEAD.", ""},
      {"DRILL, FIGHT, WIN.", ""},
      {"REPORT TO THE", "INFIRMARY."}}},
    {"OPEN YOUR EYES,",
     ".",
     {{"THE TIDE TURNS", "FOR NO ONE."},
      {"SWIFT AS A CURRENT.", ""},
      {"I SURF ON YOUR", "MISTAKES."},
      {"SALT AND SPRAY!", ""},
      {"DEEP BREATH.", "YOU'RE UNDER."},
      {"THE WAVES CARRY", "ME HOME."},
      {"SPLASH!", ""},
      {"DRIFT AWAY.", ""}}},
    {"MY TURN TO WIN,",
     ".",
     {{"...", ""},
      {"SUBJECT DEFEATED.", ""},
      {"THE EXPERIMENT", "CONTINUES."},
      {"PAIN IS DATA.", ""},
      {"YOU WILL BE", "STUDIED."},
      {"FASCINATING", "WEAKNESS."},
      {"SYSTEM NOMINAL.", ""},
      {"ERROR: YOU.", ""}}},
    {"REMEMBER ME,",
     ".",
     {{"THE STREETS", "REMEMBER ME."},
      {"CHEAP TRICKS", "WON'T WORK."},
      {"I FIGHT FOR THOSE", "WHO CAN'T."},
      {"THAT ONE WAS FOR", "MY BROTHER."},
      {"KEEP YOUR CHIN UP.", ""},
      {"THE CITY NEVER", "SLEEPS, NOR DO I."},
      {"BACK TO THE ALLEY.", ""},
      {"NOT TODAY.", ""}}},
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

// Works for help lines and captions, whose arrays have different widths N; the rest of each line
// stays zero from the initialisation.
template <uint32_t N>
constexpr TextEntry entry(const char (&lines)[2][N]) {
    static_assert(N <= kTextLineSize, "a text line longer than TextEntry holds");
    TextEntry e{};
    for (uint32_t l = 0; l < 2; ++l)
        for (uint32_t i = 0; i < N; ++i) e.lines[l][i] = lines[l][i];
    // The count depends on the second line alone. Caption 0, where both lines are empty, still
    // counts one line, which lays out as no parts and so clears the caption.
    e.count = int8_t(lines[1][0] ? 2 : 1);
    return e;
}

// Where each set's entries and texts start in text_entries and text_defs.
constexpr uint16_t kQuotes = 0, kQuoteCount = kCharacterNames + 8;
constexpr uint16_t kHelpEntries = kQuotes + kCharacterNames * kQuoteCount, kHelpCount = 6;
constexpr uint16_t kCaptionEntries = kHelpEntries + kHelpCount, kCaptionCount = 11;
// 566 + 11 = 577 must equal the size in the header; this stops the build when a block grows and
// the header does not follow.
static_assert(kCaptionEntries + kCaptionCount == kTextEntries);
constexpr uint16_t kQuoteTexts = 0, kQuoteTextCount = 20;
// Texts are numbered apart from entries: quotes 0-19, captions 20-39, help 40.
constexpr uint16_t kCaptionTexts = kQuoteTexts + kQuoteTextCount, kCaptionTextCount = 20;
constexpr uint16_t kHelpTexts = kCaptionTexts + kCaptionTextCount, kHelpTextCount = 1;
static_assert(kHelpTexts + kHelpTextCount == kTextDefs);

// Line `l` of `e` := `a` followed by `b`.
constexpr void putLine(TextEntry& e, uint32_t l, const char* a, const char* b = "") {
    // One position runs through both strings, so `b` starts right behind `a` and gets only the
    // room `a` left.
    uint32_t n = 0;
    for (const char* p : {a, b})
        for (; *p && n + 1 < kTextLineSize; ++p) e.lines[l][n++] = *p;
    e.lines[l][n] = 0;
    if (l == 1) e.count = int8_t(n ? 2 : 1);
}

// Fills the table block by block in the order of the constants above, at compile time.
constexpr TextEntryTable makeEntries() {
    TextEntryTable t{};
    for (uint32_t c = 0; c < kCharacterNames; ++c) {
        const CharacterQuotes& q = kCharacterQuotes[c];
        // Character 2's block starts at entry 56: its line to rival 5 is entry 61 and its own
        // quote 3 is entry 56 + 20 + 3 = 79. The offset inside the block is the number
        // effect_76_spawn stores in msg_current, so the rival lines must come first and the own
        // quotes from 20 on.
        TextEntry* e = t.entry + kQuotes + c * kQuoteCount;
        // Each character is covered as a rival, its own number included, so a match between two of
        // the same character finds a line as well.
        for (uint32_t r = 0; r < kCharacterNames; ++r) {
            putLine(e[r], 0, q.rival);
            // The name and the ending form the second line, so the ending's own punctuation
            // decides how the name is closed: one row adds ", MINE ARE FASTER.", another just a
            // full stop.
            putLine(e[r], 1, kCharacterName[r], q.rival_end);
        }
        for (uint32_t k = 0; k < 8; ++k) {
            putLine(e[kCharacterNames + k], 0, q.own[k][0]);
            putLine(e[kCharacterNames + k], 1, q.own[k][1]);
        }
    }
    for (uint32_t k = 0; k < kHelpCount; ++k) t.entry[kHelpEntries + k] = entry(kHelp[k]);
    for (uint32_t k = 0; k < kCaptionCount; ++k) t.entry[kCaptionEntries + k] = entry(kCaption[k]);
    return t;
}

// Character c's quote text.
constexpr TextDef quoteText(uint16_t c) {
    // Character 3's text starts at entry 3 * 28 = 84 and spans 28 entries, so a quote number of 28
    // or more is refused by textEntryOf.
    return {uint16_t(kQuotes + c * kQuoteCount), kQuoteCount};
}

}  // namespace

// Each character's quotes (kQuotes on, kQuoteCount a character), the help lines (kHelpEntries),
// then the captions (kCaptionEntries).
constexpr TextEntryTable text_entries = makeEntries();

// Each character's quote text holds its own quotes (kQuoteTexts); every caption text holds all
// the captions (kCaptionTexts); then the help text (kHelpTexts).
const TextDef text_defs[kTextDefs] = {
    quoteText(0),  quoteText(1),  quoteText(2),  quoteText(3),  quoteText(4),
    quoteText(5),  quoteText(6),  quoteText(7),  quoteText(8),  quoteText(9),
    quoteText(10), quoteText(11), quoteText(12), quoteText(13), quoteText(14),
    quoteText(15), quoteText(16), quoteText(17), quoteText(18), quoteText(19),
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

// The index is the set number callers pass: 0 quotes, 1 captions, 3 help. Set 2 is an empty place
// holder that keeps the help at 3, as textEntryOf sends that number to the endings' own messages.
const TextSet text_sets[kTextSets] = {{kQuoteTexts, kQuoteTextCount},
                                      {kCaptionTexts, kCaptionTextCount},
                                      {0, 0},
                                      {kHelpTexts, kHelpTextCount}};

// A const at namespace scope is private to its source unless it was declared extern before. The
// declarations in menu_text.h do that for the tables here, so the include has to stay.
const GlyphLists narrow_glyphs = makeNarrow();
// Built with the same type as the narrow store, but here all the lists are searched.
const GlyphLists wide_glyphs = makeWide();

// Indexed by the raw byte, so it needs all 256 places even though only 95 are filled.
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

// Rows 4 and 5 share a height, as do 6 and 7, so two records can stand side by side. For a track
// name (type 2) x is the middle of the line; for the others it is the start.
const int16_t music_line_pos[kMusicPosRows][2] = {
    {-120, 150}, {-120, 124}, {0, 98}, {0, 72}, {-120, 46}, {0, 46}, {-64, 20}, {64, 20},
};

// The first two lines are the play and stop controls, and the track names follow, which is why
// musicLayout adds 2 for a name. Both languages need the same order, since one setting indexes
// either. The stop line has 17 characters and fills its array together with the zero byte, so a
// longer line needs a larger kMusicLineSize.
const char music_lines[2][kMusicLineCount][kMusicLineSize] = {
    {"-PLAY(  )", " STOP(  ) BUTTON-", "HARBOUR AT DUSK", "STEEL MARKET", "OLD TEMPLE ROAD",
     "NIGHT TRAIN", "RIVERSIDE WIND", "ROOFTOP DUEL", "FINAL GATE", "STAFF ROLL"},
    {"-PLAY(  )", " STOP(  ) BUTTON-", "HAFEN AM ABEND", "STAHLMARKT", "ALTER TEMPELWEG",
     "NACHTZUG", "FLUSSWIND", "DACHDUELL", "LETZTES TOR", "ABSPANN"},
};

// The order must match the rows of kOptionTexts and the option settings: 0-6 are the first page,
// 7-13 the second. Each dotted label is filled up to 29 characters, one of them the 4 pixel "/".
// The dots so end at 28 * 8 + 4 = 228 pixels, which from 160 left of the middle is 68 right of it,
// just before the value at 72. A label edited without refilling its dots would break that edge.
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

// A macro because it stands for a list of array elements, shared by both players' rows. The seven
// texts are a bar of seven cells with one more "#" at each setting, so the width stays the same
// and only the filling changes. The "/" is the narrow 4 pixel gap beside S and L.
#define VITALITY                                                                              \
    "S/#;;;;;;/L", "S/##;;;;;/L", "S/###;;;;/L", "S/####;;;/L", "S/#####;;/L", "S/######;/L", \
        "S/#######/L"
// Eleven texts with NORMAL at setting 2, so a setting is the shown number plus 2.
#define STOCKS "-2", "-1", "NORMAL", "+1", "+2", "+3", "+4", "+5", "+6", "+7", "+8"
// Seventeen texts with NORMAL at setting 8; this list fills the whole second dimension of
// OptionTexts.
#define LENGTH                                                                                    \
    "-8", "-7", "-6", "-5", "-4", "-3", "-2", "-1", "NORMAL", "+1", "+2", "+3", "+4", "+5", "+6", \
        "+7", "+8"

// An empty text is none.
struct OptionTexts {
    // The sizes are 14 options, 17 settings and 14 bytes, the last just enough for "QUICK RECOVER"
    // and its zero.
    char line[14][17][14];
};
// Places a row does not list are zero and so read as no text. Row 6, the default setting, has no
// texts at all: it is a command with nothing to show in the value column.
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
    // The limits repeat the first two dimensions of OptionTexts and have to change with them.
    if (option >= 14 || value >= 17) return nullptr;
    const char* text = kOptionTexts.line[option][value];
    // The empty string becomes null here, so the caller can tell a setting without a text from a
    // real one. The pointer leads into a constant table and must not be freed.
    return text[0] ? text : nullptr;
}

// The file starts with a 4-byte count, followed by one 4-byte offset for each table, measured from
// the start of the file. The result points into the loaded image and is not a copy.
const uint8_t* menu_script_table(uint32_t id) {
    const uint8_t* file = file_image_of(game_file::kMenuScripts);
    const uint32_t size = file_size_of(game_file::kMenuScripts);
    // Eight bytes are the least that can hold the count and one offset.
    if (!file || size < 8) return nullptr;
    uint32_t count, offset;
    // Copied with memcpy so that the image needs no alignment; the bytes are taken in the
    // machine's own order.
    std::memcpy(&count, file, 4);
    // The offset of table `id` must lie inside the file: id 2 sits at bytes 12-15 and needs a size
    // of at least 16. The 64-bit product keeps a large id from wrapping round and passing the
    // test.
    if (id >= count || 8 + 4 * uint64_t(id) > size) return nullptr;
    std::memcpy(&offset, file + 4 + 4 * id, 4);
    // An offset below 4 would point into the count and one at or past the size beyond the image;
    // both give null.
    return offset >= 4 && offset < size ? file + offset : nullptr;
}

// The select cursor keeps this pointer in its record at spawn and picks its scripts from it by
// number, 43 and up.
const uint8_t* menu_anim_table() {
    return menu_script_table(0);
}
