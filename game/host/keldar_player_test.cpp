// The card-holder record: the default name, the result text, the character counts, the bounded
// and validated name copy, and wins, losses and points through the card detail and back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/host/keldar_player.h"
#include "platform/cardservice/card.h"
#include "platform/cardservice/card_detail.h"
#include "platform/cardservice/ktr_info.h"

namespace {

// Shift-JIS "日本" and the lead byte of "日".
constexpr char kNihon[] = "\x93\xfa\x96\x7b";
constexpr char kLead = '\x93';

// The arguments are signed so that a case can pass -1 and see how a word with all bits set is
// shown.
std::string resultOf(int32_t wins, int32_t losses, int32_t points) {
    KeldarPlayer p;
    p.setWins(uint32_t(wins)), p.setLosses(uint32_t(losses)), p.setPoints(uint32_t(points));
    char text[128];
    EXPECT_GT(p.resultText(text, sizeof text), 0);
    return text;
}

TEST(KeldarPlayer, NewCardGetsTheDefaultName) {
    KeldarPlayer p;
    char name[KeldarPlayer::kNameSize];
    // Before newCard there is no card, and cardName has to end the buffer itself, since the array
    // starts uninitialised.
    EXPECT_EQ(p.cardName(name, sizeof name), 0u) << "no card: an empty name";
    EXPECT_STREQ(name, "");
    p.newCard();
    ASSERT_NE(p.getCard(), nullptr);
    EXPECT_STREQ(p.getCard()->GetPlayerName(), "NO NAME");
    EXPECT_EQ(p.cardName(name, sizeof name), 7u);
    EXPECT_STREQ(name, "NO NAME");
}

TEST(KeldarPlayer, ResultTextShowsRecordRateAndPoints) {
    // "勝" is 8F 9F, "敗" 94 73, "率" 97 A6.
    EXPECT_EQ(resultOf(3, 1, 120), "   3\x8f\x9f    1\x94\x73 \x8f\x9f\x97\xa6 75.0%\n120 POINT");
    EXPECT_EQ(resultOf(0, 0, 0), "   0\x8f\x9f    0\x94\x73 \x8f\x9f\x97\xa6 0.0%\n0 POINT");
    // The rate starts at byte 19: two four-digit numbers, two spaces and four two-byte characters
    // make 18, and one more space follows.
    EXPECT_EQ(resultOf(1, 2, 5).substr(19), "33.3%\n5 POINT");
    // Negative words count as unsigned in the rate: no division by zero, no negative rate.
    EXPECT_NE(resultOf(-1, 1, 0).find(" 100.0%"), std::string::npos);
}

TEST(KeldarPlayer, ResultTextBufferIsFreedWithOperatorDelete) {
    KeldarPlayer p;
    p.setWins(2);
    // The call goes through the base type to prove that the override is reached, which is how code
    // that knows only RkvTarvoPlayer calls it.
    char* text = static_cast<RkvTarvoPlayer&>(p).resultText();
    ASSERT_NE(text, nullptr);
    // Six bytes cover the four-digit number and its two-byte character.
    EXPECT_EQ(std::strncmp(text, "   2\x8f\x9f", 6), 0);
    operator delete(text);
    // A small buffer gets a terminated prefix.
    char small[5];
    // The answer is the length of the whole text, not of what was stored, so a value above 4 shows
    // that the text was cut.
    EXPECT_GT(p.resultText(small, sizeof small), 4);
    EXPECT_STREQ(small, "   2");
}

TEST(KeldarPlayer, CharacterCountsSaturateAndIgnoreBadNumbers) {
    KeldarPlayer p;
    // Six calls more than the limit, so both a missing stop and a wrap would show.
    for (int i = 0; i < 10005; ++i) p.countCharacter(19);
    EXPECT_EQ(p.characterCount(19), 9999);
    p.countCharacter(0);
    p.countCharacter(47);
    p.countCharacter(48);
    // As an unsigned number -1 is far above 47 and is ignored like 48.
    p.countCharacter(uint32_t(-1));
    EXPECT_EQ(p.characterCount(0), 1);
    EXPECT_EQ(p.characterCount(47), 1);
    EXPECT_EQ(p.characterCount(48), 0);
    EXPECT_EQ(p.characterCount(18), 0);
}

// `limit` bounds the bytes read from the input, `outSize` the bytes written with the NUL, so each
// bound can be tested alone.
struct NameCase {
    const char* label;
    std::string in;
    size_t limit;
    size_t outSize;
    std::string expected;
};

TEST(KeldarPlayer, NamesAreBoundedAndValidated) {
    // In the bad trail byte case 0x20 can't complete the pair, so only the lead byte becomes '?'
    // and the space is then read as a character of its own. With the lead byte at the read limit,
    // 31 letters leave one readable byte, which is a lead without its trail and is dropped.
    const NameCase cases[] = {
        {"plain", "MAX", 32, 33, "MAX"},
        {"double-byte kept whole", kNihon, 32, 33, kNihon},
        {"half-width katakana", "\xb1\xb2", 32, 33, "\xb1\xb2"},
        {"cut at the read limit", std::string(40, 'A'), 32, 33, std::string(32, 'A')},
        {"cut by the output size", "ABCDEF", 32, 4, "ABC"},
        {"trailing lead byte dropped", std::string("AB") + kLead, 32, 33, "AB"},
        {"lead byte at the read limit", std::string(31, 'A') + kNihon, 32, 33, std::string(31, 'A')},
        {"pair not split by the output", std::string("A") + kNihon, 32, 3, "A"},
        {"control bytes replaced", "A\tB\nC\x7f", 32, 33, "A?B?C?"},
        {"bad trail byte replaced", "\x93\x20X", 32, 33, "? X"},
        {"bytes without a character", "\x80\xa0\xfd", 32, 33, "???"},
        {"empty", "", 32, 33, ""},
    };
    for (const NameCase& c : cases) {
        std::string buffer(c.in);
        char out[64];
        // The fill turns the byte just behind the stated size into a guard; the largest size, 33,
        // leaves it inside the 64-byte array.
        std::memset(out, 'Z', sizeof out);
        const size_t n = sanitizeCardName(buffer.data(), c.limit, out, c.outSize);
        EXPECT_EQ(std::string(out), c.expected) << c.label;
        EXPECT_EQ(n, c.expected.size()) << c.label;
        EXPECT_EQ(out[c.outSize], 'Z') << c.label << ": wrote past the output";
    }
    // Filled with other bytes, so the empty result proves that a null name still gets its NUL
    // written.
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(sanitizeCardName(nullptr, 32, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
    // With no output buffer the answer is 0 and nothing is written.
    EXPECT_EQ(sanitizeCardName("A", 32, nullptr, 0), 0u);
}

TEST(KeldarPlayer, CardNameIsReadWithinTheCardsField) {
    KeldarPlayer p;
    p.newCard();
    // 15 pairs and a lead byte cut off by the card's 32-byte field.
    std::string name;
    // Sixteen copies make 64 bytes. A cut at 32 falls between two pairs, so 16 whole pairs come
    // back.
    for (int i = 0; i < 16; ++i) name += kNihon;
    p.getCard()->SetPlayerName(name.c_str());
    char out[KeldarPlayer::kNameSize];
    EXPECT_EQ(p.cardName(out, sizeof out), 32u);
    EXPECT_EQ(std::string(out), name.substr(0, 32));
    // The 31 single bytes shift the pairs by one, so the cut at 32 now falls inside the first
    // pair.
    name.assign(31, 'A');
    name += kNihon;
    p.getCard()->SetPlayerName(name.c_str());
    EXPECT_EQ(p.cardName(out, sizeof out), 31u) << "the stored lead byte has lost its trail byte";
}

TEST(KeldarPlayer, RecordRoundTripsThroughTheCardDetail) {
    // The controller is created for the same card id that the response below carries.
    std::unique_ptr<KTR::Info::CInfo> info(KTR::Info::CInfo::Create());
    std::unique_ptr<CardDetailController::CCardDetailController> controller(
        CardDetailController::CCardDetailController::Create("0123456789ABCDEF", info.get()));
    ASSERT_TRUE(controller);
    KeldarPlayer saved;
    saved.setCardDetail(nullptr, nullptr);
    // Three different values, so a mix-up while loading would show.
    saved.setWins(12), saved.setLosses(7), saved.setPoints(3456);
    // What the client does before it saves the record.
    saved.selectDetail(0);
    const CardDetail::CCardDetail* model = saved.getCardDetail();
    ASSERT_NE(model, nullptr);
    // The service answers with what was saved.
    const std::string response =
        "<root><card_detail><card_id>0123456789ABCDEF</card_id><score_i1>" +
        std::to_string(model->GetScoreI1()) + "</score_i1><score_ui1>" +
        std::to_string(model->GetScoreUi1()) + "</score_ui1><score_ui2>" +
        std::to_string(model->GetScoreUi2()) + "</score_ui2></card_detail></root>";
    // A second record, so the values checked can only have come through the response.
    KeldarPlayer loaded;
    loaded.setCardDetail(controller.get(), response.c_str());
    EXPECT_EQ(loaded.wins(), 12u);
    EXPECT_EQ(loaded.losses(), 7u);
    EXPECT_EQ(loaded.points(), 3456u);
    // A loaded detail and a new card satisfy isReady(false) but not isReady(true), the form that
    // sKeldar::holderReady asks for.
    loaded.newCard();
    EXPECT_TRUE(loaded.isReady(false));
    EXPECT_FALSE(loaded.isReady(true));
}

}  // namespace
