/*
 * Backs the card holder's record with its texts and character counts. Both resultText forms share
 * one format: the allocating one measures with the sizing one, then fills a buffer of that length.
 * cardName passes the card's stored name through sanitizeCardName, which bounds both reading and
 * writing and ends the output with a NUL whenever there is room for one.
 */
#include "game/host/keldar_player.h"

#include <cstdio>
#include <cstring>

#include "engine/core/text_encoding.h"
#include "platform/cardservice/card.h"

namespace {

// "%4d勝 %4d敗 勝率 %2.1f%%\n%d POINT" with the kanji in Shift-JIS.
constexpr char kResultFormat[] =
    "%4d\x8f\x9f %4d\x94\x73 \x8f\x9f\x97\xa6 %2.1f%%\n%d POINT";

}  // namespace

size_t sanitizeCardName(const char* name, size_t limit, char* out, size_t size) {
    if (!out || size == 0) return 0;
    size_t n = 0;
    const size_t room = size - 1;
    for (size_t i = 0; name && i < limit && name[i] != '\0' && n < room;) {
        const uint8_t b = uint8_t(name[i]);
        // At the read limit the following byte counts as 0 and is not read.
        const uint8_t next = i + 1 < limit ? uint8_t(name[i + 1]) : 0;
        uint32_t kind = 0;
        const uint32_t bytes = shiftJisCharClass(b, next, &kind);
        if (kind == kJxShiftJisDouble && bytes == 2) {
            // A pair that doesn't fit ends the copy: with a size of 3, "A" and a pair give just
            // "A".
            if (n + 2 > room) break;
            out[n++] = char(b);
            out[n++] = char(next);
            i += 2;
            continue;
        }
        // A lead byte cut off by the end of the text is dropped whole.
        if (shiftJisCharClass(b, 0x40, nullptr) == 2 && (next == 0 || i + 1 >= limit)) break;
        const bool printable = (b >= 0x20 && b < 0x7F) || kind == kJxShiftJisKatakana;
        out[n++] = printable ? char(b) : '?';
        ++i;
    }
    out[n] = '\0';
    return n;
}

KeldarPlayer::~KeldarPlayer() = default;

void KeldarPlayer::initCard(Card::CCard* card) {
    if (card) card->SetPlayerName(kDefaultName);
}

int KeldarPlayer::resultText(char* buffer, size_t size) {
    const uint32_t w = wins(), l = losses();
    const double total = double(w) + double(l);
    // With no games played the rate is 0 instead of a division by zero.
    const double rate = total > 0 ? double(w) / total * 100.0 : 0.0;
    return std::snprintf(buffer, size, kResultFormat, int32_t(w), int32_t(l), rate,
                         int32_t(points()));
}

char* KeldarPlayer::resultText() {
    const int n = resultText(nullptr, 0);
    if (n < 0) return nullptr;
    char* text = static_cast<char*>(operator new(size_t(n) + 1));
    resultText(text, size_t(n) + 1);
    return text;
}

size_t KeldarPlayer::cardName(char* out, size_t size) const {
    const Card::CCard* card = getCard();
    return sanitizeCardName(card ? card->GetPlayerName() : nullptr, kNameSize - 1, out, size);
}

void KeldarPlayer::countCharacter(uint32_t c) {
    // The count is tested before it goes up, so it stops at 9999 and can't wrap.
    if (c < kCharacters && mCounts[c] < kCountLimit) ++mCounts[c];
}
