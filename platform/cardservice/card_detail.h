// The card detail: the game's per-card counters, with the controller that reads and writes
// them.
//
// Response: <root><card_detail><card_id/><pcol1/>..<pcol3/><score_i1/><score_ui1/>..
// <score_ui6/><score_bi1/><last_play_tenpo_id/><fcol1/>..<fcol3/></card_detail></root>.
// Request data: pcol1-3 only (pcol request), or every child but card_id and
// last_play_tenpo_id (detail request).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cardservice/ktr_controller.h"
#include "platform/cardservice/ktr_model.h"

namespace CardDetailController {
class CCardDetailController;
}

namespace CardDetail {

class CCardDetail : public AppModel::CAppModel, public AppModel::CFreeColumns {
public:
    static constexpr size_t kCardIdSize = 17;

    // A cleared card detail; null when no memory.
    static CCardDetail* Create();

    void Initialize() override;
    void SetId(const char* id) override;
    const char* GetId() const override { return mCardId; }

    void SetPcol1(uint32_t value) { mPcol[0] = value; }
    void SetPcol2(uint32_t value) { mPcol[1] = value; }
    void SetPcol3(uint32_t value) { mPcol[2] = value; }
    uint32_t GetPcol1() const { return mPcol[0]; }
    uint32_t GetPcol2() const { return mPcol[1]; }
    uint32_t GetPcol3() const { return mPcol[2]; }
    void SetScoreI1(int32_t value) { mScoreI1 = value; }
    int32_t GetScoreI1() const { return mScoreI1; }
    void SetScoreUi1(uint32_t value) { mScoreUi[0] = value; }
    void SetScoreUi2(uint32_t value) { mScoreUi[1] = value; }
    void SetScoreUi3(uint32_t value) { mScoreUi[2] = value; }
    void SetScoreUi4(uint32_t value) { mScoreUi[3] = value; }
    void SetScoreUi5(uint32_t value) { mScoreUi[4] = value; }
    void SetScoreUi6(uint32_t value) { mScoreUi[5] = value; }
    uint32_t GetScoreUi1() const { return mScoreUi[0]; }
    uint32_t GetScoreUi2() const { return mScoreUi[1]; }
    uint32_t GetScoreUi3() const { return mScoreUi[2]; }
    uint32_t GetScoreUi4() const { return mScoreUi[3]; }
    uint32_t GetScoreUi5() const { return mScoreUi[4]; }
    uint32_t GetScoreUi6() const { return mScoreUi[5]; }
    void SetScoreBi1(int64_t value) { mScoreBi1 = value; }
    int64_t GetScoreBi1() const { return mScoreBi1; }
    int32_t GetLastPlayStoreId() const { return mLastPlayStoreId; }

private:
    friend class CardDetailController::CCardDetailController;

    char mCardId[kCardIdSize] = {};
    uint32_t mPcol[3] = {};
    int32_t mScoreI1 = 0;
    uint32_t mScoreUi[6] = {};
    int64_t mScoreBi1 = 0;
    int32_t mLastPlayStoreId = 0;
};

}  // namespace CardDetail

namespace CardDetailController {

class CCardDetailController : public AppController::CAppController {
public:
    // A controller for the card id and the borrowed information model; null when no memory.
    static CCardDetailController* Create(const char* cardId, KTR::Info::CInfo* info);

    // Forgets the card detail and the pcol values of the last requests.
    void Initialize() override;
    // The pcol request's data: CreatePcolData.
    xml::Node CreateFirstData() override { return CreatePcolData(); }
    // The detail request's data: CreateDetailData.
    xml::Node CreateThirdData() override { return CreateDetailData(); }

    // The request text for the three pcol values, which are remembered; null on failure.
    char* BuildPcolRequest(uint32_t pcol1, uint32_t pcol2, uint32_t pcol3);
    // The request text for the card detail, which is remembered (borrowed); null for no
    // card detail or on failure.
    char* BuildDetailRequest(CardDetail::CCardDetail* detail);
    // "data" with the remembered pcol values; none without an XML wrapper.
    xml::Node CreatePcolData();
    // "data" with the remembered card detail; none without one or without an XML wrapper.
    xml::Node CreateDetailData();
    // The card detail of a response ("/root/card_detail"); a cleared one when the text holds
    // none; null without an XML wrapper, when loading fails or when no memory.
    CardDetail::CCardDetail* ParseCardDetail(const char* response);

private:
    CardDetail::CCardDetail* mDetail = nullptr;
    uint32_t mPcol[3] = {};
};

}  // namespace CardDetailController
