// Fuzzes the reading of card-service response documents: each parser takes the input as a
// response, every field of the model stays within its size, and a request built from the model
// and answered with its own data gives the same model back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/cardservice/card.h"
#include "platform/cardservice/card_detail.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/cardservice/ktr_session.h"
#include "platform/cardservice/ktr_xml.h"

namespace {

// Sixteen characters, which with the terminating zero exactly fill the 17-byte id fields, so the
// id must come back uncut.
constexpr const char* kCardId = "0123456789ABCDEF";

// Frees the plain character buffers that the controllers and the XML wrapper return; unique_ptr
// does not call it for a null result.
struct Deleter {
    void operator()(void* p) const { ::operator delete(p); }
};
using Text = std::unique_ptr<char, Deleter>;

void check(bool condition) {
    // Aborts so that the fuzzer records the input, and unlike assert it also works in builds with
    // NDEBUG.
    if (!condition) std::abort();
}

void checkField(const char* field, size_t size) {
    // Strictly less, since the terminator takes a byte: a 33-byte player name holds at most 32.
    check(std::strlen(field) < size);
}

// The request's data as the response element `element`, with the card id.
std::string echo(const char* request, const char* element) {
    // Must come before the copy, because building a std::string from null is undefined.
    check(request != nullptr);
    std::string r(request);
    size_t begin = r.find("<data>");
    size_t end = r.find("</data>");
    check(begin != std::string::npos && end != std::string::npos);
    // The 6 is the length of "<data>". For the element "card", the children between the data tags
    // end up behind card_id inside root/card, the place where ParseCard looks.
    return std::string("<root><") + element + "><card_id>" + kCardId + "</card_id>" +
           r.substr(begin + 6, end - begin - 6) + "</" + element + "></root>";
}

// Line ends as an XML parser reads them.
std::string normalised(std::string s) {
    // A carriage return can enter a field through a character reference, and one written out raw
    // reads back as a line feed, so both sides are normalised before comparing. "a\r\nb\rc"
    // becomes "a\nb\nc"; the extra step of i keeps a pair from giving two line feeds.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

void cards(CardController::CCardController* controller, const char* response) {
    std::unique_ptr<Card::CCard> card(controller->ParseCard(response));
    // Holds for any input, even one that is not XML: unusable text must give a cleared card, not
    // null.
    check(card != nullptr);
    checkField(card->GetId(), Card::CCard::kCardIdSize);
    checkField(card->GetPlayerName(), Card::CCard::kPlayerNameSize);
    checkField(card->GetAchieveStatus(), Card::CCard::kAchieveStatusSize);
    // The controller keeps this pointer after the card is gone at the end of the function, so card
    // data must not be built again without passing a new card.
    Text request(controller->BuildWriteRequest(card.get()));
    std::unique_ptr<Card::CCard> back(controller->ParseCard(echo(request.get(), "card").c_str()));
    check(back != nullptr);
    // Compared with kCardId and not with the first card's id, because echo puts in its own id
    // whatever the response held.
    check(std::strcmp(back->GetId(), kCardId) == 0);
    check(normalised(back->GetPlayerName()) == normalised(card->GetPlayerName()));
    check(normalised(back->GetAchieveStatus()) == normalised(card->GetAchieveStatus()));
    check(back->GetScoreI1() == card->GetScoreI1());
    check(back->GetFcol1() == card->GetFcol1() && back->GetFcol2() == card->GetFcol2() &&
          back->GetFcol3() == card->GetFcol3());
}

void details(CardDetailController::CCardDetailController* controller, const char* response) {
    std::unique_ptr<CardDetail::CCardDetail> d(controller->ParseCardDetail(response));
    check(d != nullptr);
    checkField(d->GetId(), CardDetail::CCardDetail::kCardIdSize);
    Text request(controller->BuildDetailRequest(d.get()));
    std::unique_ptr<CardDetail::CCardDetail> back(
        controller->ParseCardDetail(echo(request.get(), "card_detail").c_str()));
    check(back != nullptr);
    check(back->GetPcol1() == d->GetPcol1() && back->GetPcol2() == d->GetPcol2() &&
          back->GetPcol3() == d->GetPcol3());
    check(back->GetScoreI1() == d->GetScoreI1() && back->GetScoreBi1() == d->GetScoreBi1());
    check(back->GetScoreUi1() == d->GetScoreUi1() && back->GetScoreUi2() == d->GetScoreUi2() &&
          back->GetScoreUi3() == d->GetScoreUi3() && back->GetScoreUi4() == d->GetScoreUi4() &&
          back->GetScoreUi5() == d->GetScoreUi5() && back->GetScoreUi6() == d->GetScoreUi6());
    check(back->GetFcol1() == d->GetFcol1() && back->GetFcol2() == d->GetFcol2() &&
          back->GetFcol3() == d->GetFcol3());
    // The request does not carry last_play_tenpo_id, so the second parse leaves it zero even when
    // the first one read a value.
    check(back->GetLastPlayStoreId() == 0);
}

void sessions(SessionController::CSessionController* controller, const char* response) {
    std::unique_ptr<KTR::Session::CSession> s(controller->ParseSession(response));
    check(s != nullptr);
    checkField(s->GetId(), KTR::Session::CSession::kCardIdSize);
    checkField(s->GetMacAddr(), KTR::Session::CSession::kMacAddrSize);
    checkField(s->GetSessionId(), KTR::Session::CSession::kSessionIdSize);
    // Checked in one direction only: a valid session needs an expiry and a session id, but having
    // both does not have to make it valid.
    if (s->IsValid()) check(s->GetExpires() != 0 && s->GetSessionId()[0] != 0);
    Text request(controller->BuildSessionRequest(s->GetPlayerId()));
    check(request != nullptr);
}

// The first line of the input as a path into the rest, read through the wrapper.
void paths(const std::string& input) {
    std::unique_ptr<KTR::Xml::CXml> x(KTR::Xml::CXml::Create());
    // With "/a\n<a/>" the path is "/a" and the document "<a/>". Without a line feed the whole
    // input is the path and the document is empty.
    size_t newline = input.find('\n');
    std::string path = input.substr(0, newline);
    std::string document = newline == std::string::npos ? "" : input.substr(newline + 1);
    int32_t loaded = x->Load(document.c_str());
    check(loaded == 0 || loaded == 1);
    // Load's result and the root must agree: 0 means there is a root, 1 means there is none.
    check((loaded == 0) == static_cast<bool>(x->GetRoot()));
    // This text and the next may be null, as the path can reach nothing, so they are only fetched
    // and freed. The whole text must exist even after a failed load.
    Text text(x->GetNodeText(x->SelectDocumentNode(path.c_str())));
    Text child(x->GetChildText(path.c_str(), x->GetRoot()));
    Text all(x->GetText());
    check(all != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first run and never deleted, because the controllers of every later run borrow
    // it.
    static KTR::Info::CInfo* info = [] {
        KTR::Info::CInfo* i = KTR::Info::CInfo::Create();
        i->SetId(kCardId);
        i->SetStoreName("store");
        return i;
    }();
    // The copy supplies the terminating zero that the fuzzer's buffer does not promise.
    std::string input(reinterpret_cast<const char*>(data), size);
    const char* response = input.c_str();  // up to the first zero byte, as a text travels

    // New controllers for each input keep remembered models and loaded documents from carrying
    // over, so a failure can be repeated from its input alone.
    std::unique_ptr<CardController::CCardController> cardController(
        CardController::CCardController::Create(kCardId, info));
    std::unique_ptr<CardDetailController::CCardDetailController> detailController(
        CardDetailController::CCardDetailController::Create(kCardId, info));
    std::unique_ptr<SessionController::CSessionController> sessionController(
        SessionController::CSessionController::Create(kCardId, info));
    check(cardController && detailController && sessionController);
    cards(cardController.get(), response);
    details(detailController.get(), response);
    sessions(sessionController.get(), response);
    paths(response);
    return 0;
}
