// KeldarPlayer: the game's card-holder record of one side, handed to the network client, which
// fills it when a card is read and saves it at the end of a play. The bridge counts wins,
// losses, points and the characters chosen in it; the card overlay shows its name.
//
// Wins, losses and points are the record's stored detail values (the ones the client loads from
// the card detail and saves back), so what the bridge counts is what the client saves.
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
    // The result text in a new buffer (operator delete frees it).
    char* resultText() override;

    // "%4d勝 %4d敗 勝率 %2.1f%%\n%d POINT" in Shift-JIS with wins, losses, the win rate and the
    // points; answers what snprintf answers.
    int resultText(char* buffer, size_t size);
    // The card's name, bounded and validated, into `out` (an empty text without a card).
    size_t cardName(char* out, size_t size) const;

    uint32_t wins() { return detail0()[kWinsValue]; }
    uint32_t losses() { return detail0()[kLossesValue]; }
    uint32_t points() { return detail0()[kPointsValue]; }
    void setWins(uint32_t n) { detail0()[kWinsValue] = n; }
    void setLosses(uint32_t n) { detail0()[kLossesValue] = n; }
    void setPoints(uint32_t n) { detail0()[kPointsValue] = n; }

    // Counts one choice of character `c` (0-47; others are ignored), up to 9999.
    void countCharacter(uint32_t c);
    uint16_t characterCount(uint32_t c) const { return c < kCharacters ? mCounts[c] : 0; }

private:
    // The stored detail values of index 0: points, wins, losses.
    static constexpr int kPointsValue = 0, kWinsValue = 1, kLossesValue = 2;

    uint16_t mCounts[kCharacters] = {};
};
