#include "game/host/keldar_player.h"

#include <cstdio>
#include <cstring>

#include "engine/core/text_encoding.h"
#include "platform/cardservice/card.h"
#include "platform/cardservice/card_detail.h"

namespace {

// Detail values of index 0: points, wins, losses.
constexpr int kPointsValue = 0, kWinsValue = 1, kLossesValue = 2;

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
        const uint8_t next = i + 1 < limit ? uint8_t(name[i + 1]) : 0;
        uint32_t kind = 0;
        const uint32_t bytes = shiftJisCharClass(b, next, &kind);
        if (kind == kJxShiftJisDouble && bytes == 2) {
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

void KeldarPlayer::setCardDetail(CardDetailController::CCardDetailController* controller,
                                 const char* data) {
    RkvTarvoPlayer::setCardDetail(controller, data);
    if (getDetailIndex() != 0) return;
    mPoints = int32_t(detail0()[kPointsValue]);
    mWins = int32_t(detail0()[kWinsValue]);
    mLosses = int32_t(detail0()[kLossesValue]);
}

void KeldarPlayer::storeDetail() {
    detail0()[kPointsValue] = uint32_t(mPoints);
    detail0()[kWinsValue] = uint32_t(mWins);
    detail0()[kLossesValue] = uint32_t(mLosses);
    if (getDetailIndex() == 0 && getCardDetail()) selectDetail(0);
}

int KeldarPlayer::resultText(char* buffer, size_t size) const {
    const uint32_t w = uint32_t(mWins), l = uint32_t(mLosses);
    const double total = double(w) + double(l);
    const double rate = total > 0 ? double(w) / total * 100.0 : 0.0;
    return std::snprintf(buffer, size, kResultFormat, mWins, mLosses, rate, mPoints);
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
    if (c < kCharacters && mCounts[c] < kCountLimit) ++mCounts[c];
}
