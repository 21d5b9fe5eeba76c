/*
 * Converts the card's counters to request data and back. The two kinds of request draw on separate
 * state: the pcol request sends the controller's own three values, the detail request sends those
 * of a borrowed card detail. Each Build method stores its input before calling the method that
 * makes the data. Parsing creates a new object and leaves both remembered inputs alone.
 */
#include "platform/cardservice/card_detail.h"

#include <new>

#include "platform/cardservice/ktr_fields.h"
#include "platform/cardservice/ktr_text.h"

namespace CardDetail {

namespace {

// Each name belongs to the array element at the same position, "pcol2" to mPcol[1] for instance.
// Requests and parsing share these tables, so a changed order moves values in both directions.
constexpr const char* kPcolNames[3] = {"pcol1", "pcol2", "pcol3"};
constexpr const char* kScoreUiNames[6] = {"score_ui1", "score_ui2", "score_ui3",
                                          "score_ui4", "score_ui5", "score_ui6"};

}  // namespace

CCardDetail* CCardDetail::Create() {
    return new (std::nothrow) CCardDetail;
}

void CCardDetail::Initialize() {
    ktrCopyField(mCardId, sizeof mCardId, nullptr);
    for (uint32_t& v : mPcol) v = 0;
    mScoreI1 = 0;
    for (uint32_t& v : mScoreUi) v = 0;
    mScoreBi1 = 0;
    mLastPlayStoreId = 0;
    for (uint32_t& v : mFcol) v = 0;
}

void CCardDetail::SetId(const char* id) {
    ktrCopyField(mCardId, sizeof mCardId, id);
}

}  // namespace CardDetail

namespace CardDetailController {

using CardDetail::kPcolNames;
using CardDetail::kScoreUiNames;

CCardDetailController* CCardDetailController::Create(const char* cardId, KTR::Info::CInfo* info) {
    return CreateFor<CCardDetailController>(cardId, info);
}

void CCardDetailController::Initialize() {
    // Only forgets the card detail; it is borrowed, so its owner deletes it.
    mDetail = nullptr;
    mPcol[0] = mPcol[1] = mPcol[2] = 0;
}

char* CCardDetailController::BuildPcolRequest(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3) {
    mPcol[0] = pcol1;
    mPcol[1] = pcol2;
    mPcol[2] = pcol3;
    return BuildDataRequest(CreateFirstData());
}

char* CCardDetailController::BuildDetailRequest(CardDetail::CCardDetail* detail) {
    if (!detail) return nullptr;
    mDetail = detail;
    return BuildDataRequest(CreateThirdData());
}

xml::Node CCardDetailController::CreatePcolData() {
    // Needs no earlier request: before BuildPcolRequest, or after Initialize, the three values are
    // zero.
    KTR::RequestData data(GetXml());
    data.uint32s(kPcolNames, mPcol, 3);
    return data.finish();
}

xml::Node CCardDetailController::CreateDetailData() {
    if (!mDetail) return xml::Node{};
    const CardDetail::CCardDetail& d = *mDetail;
    KTR::RequestData data(GetXml());
    // These are the card detail's own pcol values, not the ones BuildPcolRequest left in the
    // controller.
    data.uint32s(kPcolNames, d.mPcol, 3);
    data.int32("score_i1", d.mScoreI1);
    data.uint32s(kScoreUiNames, d.mScoreUi, 6);
    data.int64("score_bi1", d.mScoreBi1);
    data.uint32s(KTR::kFreeColumnNames, d.mFcol, 3);
    return data.finish();
}

CardDetail::CCardDetail* CCardDetailController::ParseCardDetail(const char* response) {
    xml::Node element;
    if (!LoadResponse(response, "/root/card_detail", &element)) return nullptr;
    CardDetail::CCardDetail* d = CardDetail::CCardDetail::Create();
    if (!d) return nullptr;
    KTR::ResponseFields fields(GetXml(), element);
    fields.text("card_id", d->mCardId, sizeof d->mCardId);
    fields.uint32s(kPcolNames, d->mPcol, 3);
    fields.int32("score_i1", &d->mScoreI1);
    fields.uint32s(kScoreUiNames, d->mScoreUi, 6);
    fields.int64("score_bi1", &d->mScoreBi1);
    // Read only: CreateDetailData leaves this value out, so it does not survive a trip through a
    // request.
    fields.int32("last_play_tenpo_id", &d->mLastPlayStoreId);
    fields.uint32s(KTR::kFreeColumnNames, d->mFcol, 3);
    return d;
}

}  // namespace CardDetailController
