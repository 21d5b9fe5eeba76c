/*
 * Turns a card into the data of a write request, and a response back into a card.
 * BuildWriteRequest stores the card pointer and CreateCardData then reads it; ParseCard goes the
 * other way through LoadResponse and a field reader. Both directions must use the same element
 * names, except that card_id is read but not written.
 */
#include "platform/cardservice/card.h"

#include <new>

#include "platform/cardservice/ktr_fields.h"
#include "platform/cardservice/ktr_text.h"

namespace Card {

CCard* CCard::Create() {
    return new (std::nothrow) CCard;
}

void CCard::Initialize() {
    ktrCopyField(mCardId, sizeof mCardId, nullptr);
    ktrCopyField(mPlayerName, sizeof mPlayerName, nullptr);
    mScoreI1 = 0;
    ktrCopyField(mAchieveStatus, sizeof mAchieveStatus, nullptr);
    mFcol[0] = mFcol[1] = mFcol[2] = 0;
}

void CCard::SetId(const char* id) {
    ktrCopyField(mCardId, sizeof mCardId, id);
}
void CCard::SetPlayerName(const char* name) {
    ktrCopyField(mPlayerName, sizeof mPlayerName, name);
}
void CCard::SetAchieveStatus(const char* status) {
    ktrCopyField(mAchieveStatus, sizeof mAchieveStatus, status);
}

}  // namespace Card

namespace CardController {

CCardController* CCardController::Create(const char* cardId, KTR::Info::CInfo* info) {
    return CreateFor<CCardController>(cardId, info);
}

char* CCardController::BuildReadRequest() {
    return BuildDataRequest(CreateFirstData());
}

char* CCardController::BuildWriteRequest(Card::CCard* card) {
    if (!card) return nullptr;
    // Stored first because CreateCardData takes no argument and reads mCard. The pointer stays
    // after the call, so the card must live until Initialize or another write request replaces it.
    mCard = card;
    return BuildDataRequest(CreateCardData());
}

xml::Node CCardController::CreateCardData() {
    if (!mCard) return xml::Node{};
    KTR::RequestData data(GetXml());
    data.text("player_name", mCard->GetPlayerName());
    data.int32("score_i1", mCard->GetScoreI1());
    data.text("achieve_status", mCard->GetAchieveStatus());
    data.uint32s(KTR::kFreeColumnNames, mCard->mFcol, 3);
    return data.finish();
}

Card::CCard* CCardController::ParseCard(const char* response) {
    xml::Node element;
    // A text without "/root/card" does not end here: element stays empty and the caller gets a
    // cleared card, which it owns.
    if (!LoadResponse(response, "/root/card", &element)) return nullptr;
    Card::CCard* card = Card::CCard::Create();
    if (!card) return nullptr;
    KTR::ResponseFields fields(GetXml(), element);
    fields.text("card_id", card->mCardId, sizeof card->mCardId);
    fields.text("player_name", card->mPlayerName, sizeof card->mPlayerName);
    fields.int32("score_i1", &card->mScoreI1);
    fields.text("achieve_status", card->mAchieveStatus, sizeof card->mAchieveStatus);
    fields.uint32s(KTR::kFreeColumnNames, card->mFcol, 3);
    return card;
}

}  // namespace CardController
