// The endings' page lists and their texts: per ending a small story told in pages of lines, the
// character's name woven into lines of our own.
#include <cstdint>

#include "game/logic/effects/ending_text.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/character_names.h"

namespace {

// Page 0 is included in these counts but carries no lines, so a count of 6 means five pages that
// can hold text. No count may exceed kEndingPagesMax.
constexpr int16_t kPageCounts[kEndingTextLists] = {6, 6, 6, 7, 3, 7, 6, 5, 5, 7,
                                                   7, 6, 7, 5, 6, 6, 8, 7, 6, 8};
constexpr int16_t kLineFrames = 212;

// A page given line by line; every other page holds three lines of kLineFrames numbered on.
struct PageSpec {
    // Only the first `lines` entries of both arrays are used; 0 gives a page with nothing but its
    // terminator.
    int8_t list, page, lines;
    int16_t msg[6];
    int16_t frames[6];
};
constexpr PageSpec kPages[] = {
    {0, 2, 5, {4, 5, 6, 7, 8}, {212, 212, 212, 212, 212}},
    {1, 1, 2, {1, 2}, {212, 196}},
    {2, 4, 0, {}, {}},
    {3, 3, 2, {7, 8}, {212, 212}},
    {3, 4, 4, {9, 10, 11, 12}, {208, 255, 144, 256}},
    {5, 4, 1, {10}, {304}},
    {8, 1, 4, {1, 2, 3, 4}, {212, 212, 212, 212}},
    {8, 4, 1, {11}, {360}},
    {17, 1, 5, {1, 2, 3, 4, 5}, {212, 212, 212, 212, 212}},
    {17, 2, 5, {6, 7, 8, 9, 10}, {212, 212, 212, 212, 212}},
    {17, 3, 0, {}, {}},
    {17, 4, 1, {15}, {384}},
    {17, 5, 3, {16, 17, 18}, {212, 212, 96}},
    {17, 6, 4, {11, 12, 13, 14}, {212, 212, 212, 212}},
};

// Null means the page has no entry and takes the default three lines.
constexpr const PageSpec* findPage(int32_t list, int32_t page) {
    for (const PageSpec& p : kPages)
        if (p.list == list && p.page == page) return &p;
    return nullptr;
}

// Packs the pages back to back into one word array. List 0 puts its empty page 0 at word 0, page 1
// with messages 1 to 3 at word 2, and page 2 with messages 4 to 8 at word 10. As this runs at
// compile time, outgrowing the array stops the build.
constexpr EndingPageLists makeLists() {
    EndingPageLists t{};
    int32_t at = 0;
    auto put = [&](int16_t msg, int16_t frames) {
        t.words[at++] = msg;
        t.words[at++] = frames;
    };
    for (int32_t l = 0; l < int32_t(kEndingTextLists); ++l) {
        t.page_count[l] = kPageCounts[l];
        int16_t next = 1, top = 0;
        for (int32_t p = 0; p < int32_t(kEndingPagesMax); ++p) {
            // Stays -1 for pages past the list's count, which the window code takes as an empty
            // page.
            t.page_first[l][p] = -1;
            if (p >= kPageCounts[l]) continue;
            t.page_first[l][p] = int16_t(at);
            if (p > 0) {
                if (const PageSpec* s = findPage(l, p)) {
                    for (int32_t k = 0; k < s->lines; ++k) {
                        put(s->msg[k], s->frames[k]);
                        // Default pages number on from the highest message so far, so a lower
                        // number never pulls the count back. In list 17, page 5 ends at 18 and
                        // page 6 then uses 11 to 14: next stays 19 and top stays 18.
                        if (s->msg[k] >= next) next = int16_t(s->msg[k] + 1);
                        if (s->msg[k] > top) top = s->msg[k];
                    }
                } else {
                    for (int32_t k = 0; k < 3; ++k) {
                        top = next;
                        put(next++, kLineFrames);
                    }
                }
            }
            // Written for page 0 and for pages without lines too, since a walk relies on it to
            // stop before the following page's words.
            put(0, -1);
        }
        t.message_count[l] = top;
    }
    return t;
}

// The story's lines: a line pair per message, "@" standing for the character's name.
constexpr const char* kStory[][2] = {
    {"THE LAST BELL RANG OVER THE ARENA.", "@ STOOD ALONE IN THE LIGHT."},
    {"THE CROWD CALLED THE NAME", "OF A NEW CHAMPION: @!"},
    {"BUT @ LOOKED PAST THE CHEERS,", "TOWARD THE ROAD HOME."},
    {"MANY HAD TRIED TO STOP @.", "NONE HAD KEPT @ DOWN FOR LONG."},
    {"\"EVERY FIGHT TAUGHT ME", "SOMETHING,\" SAID @."},
    {"THE OLD TRAINER SMILED.", "\"YOU KEPT YOUR PROMISE.\""},
    {"THAT NIGHT THE CITY SANG", "SONGS ABOUT THE TOURNAMENT."},
    {"@ SLEPT UNDER THE STARS,", "THE BELT BESIDE THE FIRE."},
    {"AT DAWN A LETTER ARRIVED:", "A CHALLENGE FROM FAR AWAY."},
    {"@ READ IT TWICE", "AND BEGAN TO LAUGH."},
    {"\"ANOTHER ROAD, ANOTHER RING.", "I'M READY.\""},
    {"FRIENDS CAME TO SAY GOODBYE.", "THEY BROUGHT BREAD AND NEWS."},
    {"THE RIVALS SHOOK @'S HAND", "AND SWORE TO MEET AGAIN."},
    {"THE ROAD WAS LONG AND DUSTY.", "@ WALKED IT WITHOUT FEAR."},
    {"IN EVERY TOWN CHILDREN RAN", "AFTER @, THROWING PUNCHES."},
    {"SOME SAID @ WAS A LEGEND.", "@ SAID: \"JUST A FIGHTER.\""},
    {"THE SEASONS TURNED.", "THE TRAINING NEVER STOPPED."},
    {"ONE DAY THE ARENA WILL OPEN", "ITS GATES AGAIN."},
    {"AND @ WILL BE THERE,", "WAITING FOR THE NEXT ONE."},
    {"THE STORY OF @", "GOES ON..."},
};
constexpr uint32_t kStoryLines = sizeof kStory / sizeof kStory[0];

// Indexed directly by message number, hence the extra slot; entry 0 stays blank.
struct EndingMessages {
    TextEntry entry[kEndingTextLists][kEndingMessagesMax + 1];
};

// Copies a line with the name in place of each "@". Both loops keep one byte free for the closing
// zero, so text that is too long is cut, even in the middle of a name.
constexpr void putStoryLine(TextEntry& e, uint32_t l, const char* line, const char* name) {
    uint32_t n = 0;
    for (const char* p = line; *p && n + 1 < kTextLineSize; ++p) {
        if (*p != '@') {
            e.lines[l][n++] = *p;
            continue;
        }
        for (const char* q = name; *q && n + 1 < kTextLineSize; ++q) e.lines[l][n++] = *q;
    }
    e.lines[l][n] = 0;
}

constexpr EndingMessages makeMessages(const EndingPageLists& lists) {
    EndingMessages m{};
    for (uint32_t l = 0; l < kEndingTextLists; ++l)
        for (int32_t k = 1; k <= lists.message_count[l]; ++k) {
            // Each character starts its story at its own place, so the endings differ.
            const uint32_t s = (uint32_t(k) - 1 + l * 3) % kStoryLines;
            TextEntry& e = m.entry[l][k];
            putStoryLine(e, 0, kStory[s][0], kCharacterName[l]);
            putStoryLine(e, 1, kStory[s][1], kCharacterName[l]);
            e.count = 2;
        }
    return m;
}

}  // namespace

// Must precede kMessages, which is built from its message counts. The header's extern declaration
// gives this constant external linkage.
constexpr EndingPageLists ending_page_lists = makeLists();

namespace {
constexpr EndingMessages kMessages = makeMessages(ending_page_lists);
// List 17 uses its highest number before its last page, so this holds only if the count is the
// maximum and not the last number placed.
static_assert(ending_page_lists.message_count[17] == 18);
}  // namespace

const TextEntry* ending_message(uint32_t list, uint32_t message) {
    // The list is checked before it indexes message_count. A negative number converted to uint32_t
    // becomes huge and is turned away by the same tests.
    if (list >= kEndingTextLists || message == 0 ||
        message > uint32_t(ending_page_lists.message_count[list]) || message > kEndingMessagesMax)
        return nullptr;
    return &kMessages.entry[list][message];
}
