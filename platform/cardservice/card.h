// The card: the player's name, achievement text and a few numbers, with the controller that
// reads and writes it.
//
// Response: <root><card><card_id/><player_name/><score_i1/><achieve_status/><fcol1/><fcol2/>
// <fcol3/></card></root>. Write request data: the same children without card_id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cardservice/ktr_controller.h"
#include "platform/cardservice/ktr_model.h"

namespace CardController {
class CCardController;
}

namespace Card {

class CCard : public AppModel::CAppModel, public AppModel::CFreeColumns {
public:
    static constexpr size_t kCardIdSize = 17;
    static constexpr size_t kPlayerNameSize = 33;
    static constexpr size_t kAchieveStatusSize = 1025;

    // A cleared card; null when no memory.
    static CCard* Create();

    void Initialize() override;
    void SetId(const char* id) override;
    const char* GetId() const override { return mCardId; }

    // Text setters clear the field and copy at most its size - 1 bytes; null leaves it empty.
    void SetPlayerName(const char* name);
    const char* GetPlayerName() const { return mPlayerName; }
    void SetScoreI1(int32_t value) { mScoreI1 = value; }
    int32_t GetScoreI1() const { return mScoreI1; }
    void SetAchieveStatus(const char* status);
    const char* GetAchieveStatus() const { return mAchieveStatus; }

private:
    friend class CardController::CCardController;

    char mCardId[kCardIdSize] = {};
    char mPlayerName[kPlayerNameSize] = {};
    int32_t mScoreI1 = 0;
    char mAchieveStatus[kAchieveStatusSize] = {};
};

}  // namespace Card

namespace CardController {

class CCardController : public AppController::CAppController {
public:
    // A controller for the card id and the borrowed information model; null when no memory.
    static CCardController* Create(const char* cardId, KTR::Info::CInfo* info);

    // Forgets the card of the last write request.
    void Initialize() override { mCard = nullptr; }
    // The read request: an empty "data" element.
    xml::Node CreateFirstData() override { return CreateDataElement(); }

    // The read request text; null on failure.
    char* BuildReadRequest();
    // The write request text for the card, which is remembered (borrowed); null for no card
    // or on failure.
    char* BuildWriteRequest(Card::CCard* card);
    // The "data" element of the remembered card; none without a card or an XML wrapper.
    xml::Node CreateCardData();
    // The card of a response ("/root/card"); a cleared card when the text holds none; null
    // without an XML wrapper, when loading fails or when no memory.
    Card::CCard* ParseCard(const char* response);

private:
    Card::CCard* mCard = nullptr;
};

}  // namespace CardController
