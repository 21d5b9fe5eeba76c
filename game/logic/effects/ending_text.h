// The ending's text window (effect 0x9f): pages of lines, each line a window that types its
// glyphs out a few at a time, stays for its own number of frames and then opens the window of the
// page's next line. A page ends with the pair (0, -1): an empty window that holds until it is
// asked to end or a new page starts. The page lists are one per ending (0-19); message numbers
// name the entries of the ending's text in text set 2. Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;
struct TextEntry;

inline constexpr uint32_t kEndingTextLists = 20;
inline constexpr uint32_t kEndingPagesMax = 8;
inline constexpr uint32_t kEndingPageWords = 1024;
inline constexpr uint32_t kEndingMessagesMax = 40;

// The page lists: per list its page count, and per page the offset of its first word in
// `ending_page_words` (pairs of message number and duration, ended by (0, -1)).
struct EndingPageLists {
    int16_t page_count[kEndingTextLists];
    int16_t page_first[kEndingTextLists][kEndingPagesMax];
    int16_t words[kEndingPageWords];
    int16_t message_count[kEndingTextLists];  // messages 1..count exist
};
extern const EndingPageLists ending_page_lists;

// Message `message` (1 on) of list `list`; null for message 0 and numbers outside the list.
const TextEntry* ending_message(uint32_t list, uint32_t message);

// Word `at` of a page of `words` words: a pair at or before the page's terminator (message 0,
// negative duration), else the terminator's word (0, -1); a walk never reads past the
// terminator or the page.
int16_t ending_page_word(const int16_t* page, uint32_t words, int32_t at);

void ending_text_select(int16_t list);
// The window of page `page` of the selected list; -1 when the pool is full, else 0. A page or
// list outside the tables shows the empty window.
int32_t effect_9f_spawn_ending_text(int16_t page);
int32_t effect_9f_spawn_next_line();
void effect_9f_routine(ObjWork* e);

namespace ending_text {
void registerKinds();
}
