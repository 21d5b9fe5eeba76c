// KeldarPlayer: the game's card-holder record of one side, handed to the network client, which
// fills it when a card is read and saves it at the end of a play. The bridge counts wins,
// losses, points and the characters chosen in it; the card overlay shows its name.
//
// Names come from the card service and are untrusted: cardName() gives a bounded, validated
// copy (at most 32 bytes, printable ASCII, half-width katakana and whole Shift-JIS pairs; a
// lead byte without its trail byte is dropped, any other bad byte becomes '?').
//
// Game thread (inside the client's update and the bridge's frame).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/network/rkv_tarvo_player.h"

// Copies the name text `name` (at most `limit` bytes read, fewer at a NUL) into `out` of
// `size` bytes as cardName() describes; answers the bytes written before the NUL.
size_t sanitizeCardName(const char* name, size_t limit, char* out, size_t size);

class KeldarPlayer : public RkvTarvoPlayer {
public:
    static constexpr size_t kNameSize = 33;  // 32 bytes and the NUL
    static constexpr uint32_t kCharacters = 48;
    static constexpr uint16_t kCountLimit = 9999;
    static constexpr char kDefaultName[] = "NO NAME";

    KeldarPlayer() = default;
    ~KeldarPlayer() override;

    // A new card gets the default name.
    void initCard(Card::CCard* card) override;
    // Takes wins, losses and points from the loaded card detail.
    void setCardDetail(CardDetailController::CCardDetailController* controller,
                       const char* data) override;
    // The result text in a new buffer (operator delete frees it).
    char* resultText() override;

    // "%4d勝 %4d敗 勝率 %2.1f%%\n%d POINT" in Shift-JIS with wins, losses, the win rate and the
    // points; answers what snprintf answers.
    int resultText(char* buffer, size_t size) const;
    // The card's name, bounded and validated, into `out` (an empty text without a card).
    size_t cardName(char* out, size_t size) const;

    // Wins, losses and points back into the record's stored detail values and its card-detail
    // model, for the client to save.
    void storeDetail();
    // Counts one choice of character `c` (0-47; others are ignored), up to 9999.
    void countCharacter(uint32_t c);
    uint16_t characterCount(uint32_t c) const { return c < kCharacters ? mCounts[c] : 0; }

    int32_t mWins = 0;
    int32_t mLosses = 0;
    int32_t mPoints = 0;

private:
    uint16_t mCounts[kCharacters] = {};
};
