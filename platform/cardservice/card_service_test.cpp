/*
 * Exercises the card service's controllers, models and XML exchange from the outside: request
 * texts are compared whole or by their data element, and hand-written responses are parsed into
 * models whose fields are then read. The fixture gives each test one information model shared by a
 * session, a card and a card detail controller. Requests come back as heap texts that take()
 * copies and frees, while parsed models go straight into a unique_ptr. The round-trip tests close
 * the loop: echo() turns a request's data into a response, which has to give back the values that
 * went in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/cardservice/card.h"
#include "platform/cardservice/card_detail.h"
#include "platform/cardservice/ktr_fields.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/cardservice/ktr_session.h"
#include "platform/cardservice/ktr_xml.h"

namespace {

using CardController::CCardController;
using CardDetailController::CCardDetailController;
using KTR::Info::CInfo;
using KTR::Session::CSession;
using SessionController::CSessionController;

// Sixteen characters, the longest card id that is kept, so it comes through uncut.
constexpr const char* kCardId = "0123456789ABCDEF";
constexpr const char* kDeclaration = "<?xml version='1.0' encoding='UTF-8'?>\r\n";
// "Nihon" in UTF-8 and in Shift-JIS.
constexpr const char* kUtf8Nihon = "\xe6\x97\xa5\xe6\x9c\xac";
constexpr const char* kSjisNihon = "\x93\xfa\x96\x7b";

// The texts are raw memory, so they are released with a plain operator delete call and no
// destructor.
struct Deleter {
    void operator()(void* p) const { ::operator delete(p); }
};

// Takes ownership of a builder's text, so it is freed even if making the copy throws. A null
// becomes "<null>", which lets a failed build show up as an ordinary mismatch in a comparison.
std::string take(char* text) {
    std::unique_ptr<char, Deleter> owned(text);
    return owned ? std::string(owned.get()) : std::string("<null>");
}

// The request's "data" element as text, or "<none>".
std::string dataOf(const std::string& request) {
    // The search leaves out the closing bracket so that it finds both the empty "<data/>" and the
    // opening "<data>".
    size_t begin = request.find("<data");
    if (begin == std::string::npos) return "<none>";
    if (request.compare(begin, 7, "<data/>") == 0) return "<data/>";
    size_t end = request.find("</data>");
    // The 7 is the length of "</data>", which belongs to the result. Without a closing tag the
    // rest of the request is returned, so a broken document is visible in the failure message.
    return request.substr(begin, end == std::string::npos ? std::string::npos : end + 7 - begin);
}

// The info element for a model in which only the card id, store and game are set. Texts left empty
// are expected as self-closed elements, not left out, and the order of the elements is part of the
// comparison.
std::string infoElement(const std::string& cardId, int store, int game) {
    return "<info><card_id>" + cardId + "</card_id><tenpo_id>" + std::to_string(store) +
           "</tenpo_id><tenpo_name/><pref_name/><tenpo_ip_addr/><local_ip_addr/><mac_addr/>"
           "<game_id>" +
           std::to_string(game) + "</game_id></info>";
}

// The controllers borrow the information model and the fixture owns it. Members are destroyed in
// reverse order of declaration, so info has to stay first: it must exist before the controllers
// are created and outlive them.
class CardServiceTest : public ::testing::Test {
protected:
    CardServiceTest() {
        // Runs after the controllers were created. They hold the pointer and not a copy, so the
        // values set here still reach the requests.
        info->SetId(kCardId);
        info->SetStoreId(123);
        info->SetGameId(-5);
    }
    std::unique_ptr<CInfo> info{CInfo::Create()};
    std::unique_ptr<CSessionController> sessions{CSessionController::Create(kCardId, info.get())};
    std::unique_ptr<CCardController> cards{CCardController::Create(kCardId, info.get())};
    std::unique_ptr<CCardDetailController> details{
        CCardDetailController::Create(kCardId, info.get())};
};

TEST_F(CardServiceTest, FreshControllerHasTheZeroCardId) {
    std::unique_ptr<CCardController> fresh(CCardController::Create(nullptr, nullptr));
    ASSERT_TRUE(fresh);
    // Create with a null id leaves the id empty, whereas the directly constructed base controller
    // below starts with sixteen zeros. Code that tests for "no card" has to tell the two apart.
    EXPECT_STREQ(fresh->GetId(), "");
    KTR::Controller::CController plain;
    EXPECT_STREQ(plain.GetId(), "0000000000000000");
    EXPECT_EQ(plain.GetInfo(), nullptr);
    EXPECT_TRUE(plain.GetXml());
    EXPECT_STREQ(cards->GetId(), kCardId);
    EXPECT_EQ(cards->GetInfo(), info.get());
    cards->SetId("0123456789ABCDEFGHIJ");
    EXPECT_STREQ(cards->GetId(), kCardId) << "cut to 16 characters";
    // The framework's own Initialize starts the controller over: a new wrapper, the zero card
    // id and no information model.
    cards->KTR::Controller::CController::Initialize();
    // The qualified call above bypasses any override, so only the base part is reset. The wrapper
    // must be usable afterwards, which the empty read request at the end proves.
    EXPECT_STREQ(cards->GetId(), "0000000000000000");
    EXPECT_EQ(cards->GetInfo(), nullptr);
    ASSERT_TRUE(cards->GetXml());
    EXPECT_EQ(dataOf(take(cards->BuildReadRequest())), "<data/>");
}

TEST_F(CardServiceTest, RequestDocumentHasInfoThenData) {
    // 4294967295 is the largest 32-bit unsigned value; a signed conversion on the way would print
    // it as -1. The negative game id checks the opposite case, a field that has to keep its sign.
    std::string request = take(sessions->BuildSessionRequest(4294967295u));
    EXPECT_EQ(request, std::string(kDeclaration) + "<root>" + infoElement(kCardId, 123, -5) +
                           "<data><player_id>4294967295</player_id></data></root>\r\n");
    // Without an information model the document has no info element.
    sessions->SetInfo(nullptr);
    EXPECT_EQ(take(sessions->BuildSessionRequest(1)),
              std::string(kDeclaration) + "<root><data><player_id>1</player_id></data></root>\r\n");
}

TEST_F(CardServiceTest, InfoTextsAreCutToTheirFieldsAndTravelAsUtf8) {
    // The name is 4 bytes of Shift-JIS and 40 of filler, 44 in all. The field keeps 30 bytes,
    // which leaves the 4 and 26 of the filler.
    info->SetStoreName((std::string(kSjisNihon) + std::string(40, 'x')).c_str());
    info->SetPrefName(nullptr);
    info->SetMacAddr(std::string(100, 'm').c_str());
    EXPECT_EQ(std::string(info->GetStoreName()), std::string(kSjisNihon) + std::string(26, 'x'));
    EXPECT_EQ(std::string(info->GetMacAddr()).size(), 64u);
    // The limit applies to the Shift-JIS form. In the request the same 30 bytes become 32, because
    // each of the two Japanese characters takes three bytes in UTF-8 instead of two.
    std::string request = take(cards->BuildReadRequest());
    EXPECT_NE(request.find("<tenpo_name>" + std::string(kUtf8Nihon) + std::string(26, 'x') +
                           "</tenpo_name>"),
              std::string::npos)
        << request;
    EXPECT_NE(request.find("<mac_addr>" + std::string(64, 'm') + "</mac_addr>"), std::string::npos);
    // The controllers still point to this model, so it is emptied in place and not replaced.
    info->Initialize();
    EXPECT_STREQ(info->GetStoreName(), "");
    EXPECT_EQ(info->GetStoreId(), 0);
    EXPECT_STREQ(info->GetId(), "");
}

TEST_F(CardServiceTest, RequestDataOfEveryRequest) {
    EXPECT_EQ(dataOf(take(cards->BuildReadRequest())), "<data/>");
    // The three numbers are printed as unsigned decimals, and a zero is written out instead of
    // giving an empty element.
    EXPECT_EQ(dataOf(take(details->BuildPcolRequest(100, 0, 4294967295u))),
              "<data><pcol1>100</pcol1><pcol2>0</pcol2><pcol3>4294967295</pcol3></data>");

    std::unique_ptr<Card::CCard> card(Card::CCard::Create());
    // Differs from the fixture's card id, so the model's own id would stand out if it got into the
    // data element.
    card->SetId("FFFFFFFFFFFFFFFF");
    card->SetPlayerName(kSjisNihon);
    card->SetScoreI1(-1);
    card->SetAchieveStatus("1,0,1");
    card->SetFcol1(1);
    // The lowest value with the top bit set: it has to appear as 2147483648 and not as a negative
    // number.
    card->SetFcol2(0x80000000u);
    card->SetFcol3(3);
    EXPECT_EQ(dataOf(take(cards->BuildWriteRequest(card.get()))),
              "<data><player_name>" + std::string(kUtf8Nihon) +
                  "</player_name><score_i1>-1</score_i1><achieve_status>1,0,1</achieve_status>"
                  "<fcol1>1</fcol1><fcol2>2147483648</fcol2><fcol3>3</fcol3></data>");

    std::unique_ptr<CardDetail::CCardDetail> detail(CardDetail::CCardDetail::Create());
    // Chosen so that a search of the whole request can tell the detail's id from the one in the
    // info element.
    detail->SetId("FFFFFFFFFFFFFFFF");
    detail->SetPcol1(7);
    detail->SetScoreI1(INT32_MIN);
    detail->SetScoreUi1(1);
    detail->SetScoreUi6(0xFFFFFFFFu);
    // Needs more than 32 bits, so a conversion through int32_t would change the number in the
    // request.
    detail->SetScoreBi1(-5000000000);
    detail->SetFcol3(9);
    std::string request = take(details->BuildDetailRequest(detail.get()));
    EXPECT_EQ(dataOf(request),
              "<data><pcol1>7</pcol1><pcol2>0</pcol2><pcol3>0</pcol3><score_i1>-2147483648"
              "</score_i1><score_ui1>1</score_ui1><score_ui2>0</score_ui2><score_ui3>0"
              "</score_ui3><score_ui4>0</score_ui4><score_ui5>0</score_ui5><score_ui6>4294967295"
              "</score_ui6><score_bi1>-5000000000</score_bi1><fcol1>0</fcol1><fcol2>0</fcol2>"
              "<fcol3>9</fcol3></data>");
    // The card id travels only in "info".
    EXPECT_EQ(request.find("FFFFFFFFFFFFFFFF"), std::string::npos);
    // The store of the last play is read from responses but never sent, so a value in the model
    // does not reach the server this way.
    EXPECT_EQ(request.find("last_play_tenpo_id"), std::string::npos);

    // A missing model gives no request at all, which callers must tell apart from a request with
    // an empty data element.
    EXPECT_EQ(cards->BuildWriteRequest(nullptr), nullptr);
    EXPECT_EQ(details->BuildDetailRequest(nullptr), nullptr);
}

TEST_F(CardServiceTest, ControllersRebuildTheirRequestsFromWhatTheyRemember) {
    std::unique_ptr<Card::CCard> card(Card::CCard::Create());
    card->SetScoreI1(42);
    // The text itself is not needed here; the call makes the controller remember the card, and
    // take() frees the result.
    take(cards->BuildWriteRequest(card.get()));
    // The rebuilt request shows 43, so the controller keeps a pointer to the card and not a copy
    // of its values. The card therefore has to live until the controller is initialized or given
    // another one.
    card->SetScoreI1(43);
    xml::Node data = cards->CreateCardData();
    std::string rebuilt = take(cards->BuildRequest(data));
    EXPECT_NE(rebuilt.find("<score_i1>43</score_i1>"), std::string::npos) << rebuilt;
    cards->Initialize();
    // After Initialize a rebuild gives an empty node, so a card that the caller has since
    // destroyed is not touched.
    EXPECT_FALSE(cards->CreateCardData()) << "the card is forgotten";

    CardDetail::CCardDetail remembered;
    take(details->BuildDetailRequest(&remembered));
    // The numbers of this request are remembered alongside the detail of the one before, and
    // CreateFirstData then gives the pcol data.
    take(details->BuildPcolRequest(1, 2, 3));
    EXPECT_EQ(dataOf(take(details->BuildRequest(details->CreateFirstData()))),
              "<data><pcol1>1</pcol1><pcol2>2</pcol2><pcol3>3</pcol3></data>");
    // Drops both kinds of memory: the three numbers go back to 0 and the detail pointer is
    // cleared.
    details->Initialize();
    EXPECT_EQ(dataOf(take(details->BuildRequest(details->CreatePcolData()))),
              "<data><pcol1>0</pcol1><pcol2>0</pcol2><pcol3>0</pcol3></data>");
    EXPECT_FALSE(details->CreateDetailData()) << "the card detail is forgotten";
    // The unused builders give the empty data element.
    EXPECT_EQ(dataOf(take(details->BuildRequest(details->CreateSecondData()))), "<data/>");
    // An empty data element still makes a complete request, unlike the empty node that a forgotten
    // card gives above.
    EXPECT_EQ(dataOf(take(cards->BuildRequest(cards->CreateFourthData()))), "<data/>");
}

TEST_F(CardServiceTest, SettingTheOwnWrapperAgainKeepsIt) {
    KTR::Xml::CXml* own = cards->GetXml();
    // Replacing the wrapper must not destroy it when old and new are the same pointer; otherwise
    // the controller would go on with freed memory. The build and the parse below both run through
    // it to show that it still works.
    cards->SetXml(own);
    ASSERT_EQ(cards->GetXml(), own);
    EXPECT_EQ(dataOf(take(cards->BuildReadRequest())), "<data/>");
    std::unique_ptr<Card::CCard> card(cards->ParseCard(
        "<root><card><player_name>p</player_name></card></root>"));
    ASSERT_TRUE(card);
    EXPECT_STREQ(card->GetPlayerName(), "p");
}

TEST_F(CardServiceTest, RequestDataWithAChildThatCannotBeAddedIsGivenUp) {
    KTR::Xml::CXml* x = cards->GetXml();
    {
        // The good case first, in its own scope, so that this builder is gone before the failing
        // one uses the same wrapper.
        KTR::RequestData data(x);
        data.text("a", "1");
        data.uint32("b", 2);
        xml::Node whole = data.finish();
        EXPECT_TRUE(whole);
        // This node is never passed to BuildRequest, so the test releases it through the wrapper
        // that made it.
        x->ReleaseNode(whole);
    }
    // A text beyond what the document's conversion takes cannot become a child.
    const std::string huge(2 * 1024 * 1024, 'h');
    KTR::RequestData data(x);
    data.text("a", "1");
    data.text("huge", huge.c_str());
    // A child that would succeed is added after the failing one, to show that a failure sticks:
    // later successes do not make the element whole again.
    data.int32("c", 3);
    EXPECT_FALSE(data.finish()) << "a half-made data element is not handed out";
    // Without a wrapper there is no document to add to, and finish() reports that in the same way
    // as a failed child.
    EXPECT_FALSE(KTR::RequestData(nullptr).finish());
}

TEST_F(CardServiceTest, WithoutAnXmlWrapperNothingIsBuiltOrParsed) {
    // With the wrapper gone, builders and parsers alike return null or an empty node. This differs
    // from a bad response, for which the parsers return an empty model.
    cards->SetXml(nullptr);
    EXPECT_EQ(cards->GetXml(), nullptr);
    EXPECT_EQ(cards->BuildReadRequest(), nullptr);
    EXPECT_FALSE(cards->CreateInfoElement());
    EXPECT_FALSE(cards->CreateDataElement());
    EXPECT_EQ(cards->ParseCard("<root><card/></root>"), nullptr);
    EXPECT_EQ(cards->ParseSession("<root><session/></root>"), nullptr);
    // An application controller keeps its wrapper through Finalize.
    details->Finalize();
    EXPECT_NE(take(details->BuildPcolRequest(1, 2, 3)), "<null>");
    details->SetXml(nullptr);
    EXPECT_EQ(details->BuildPcolRequest(1, 2, 3), nullptr);
    EXPECT_EQ(details->ParseCardDetail("<root/>"), nullptr);
    // The new wrapper is handed over and the test keeps no pointer to it. A controller can be
    // given a wrapper at any time and build with it at once.
    sessions->SetXml(KTR::Xml::CXml::Create());
    EXPECT_NE(take(sessions->BuildSessionRequest(1)), "<null>");
}

// --- Sessions ---

std::string sessionResponse(const std::string& sessionId, const std::string& expires) {
    // The card id, MAC address and player id are fixed, so a test that varies the two arguments
    // changes only what decides validity.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><session><card_id>0123456789ABCDEF"
           "</card_id><mac_addr>00:11:22:33:44:55</mac_addr><session_id>" +
           sessionId + "</session_id><expires>" + expires +
           "</expires><player_id>2</player_id></session></root>";
}

TEST_F(CardServiceTest, SessionIsValidOnlyWithIdsAndExpiry) {
    // The session controller's own parse, which reads the player id as well as the common fields.
    std::unique_ptr<CSession> good(sessions->ParseSession(sessionResponse("S1", "600").c_str()));
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->IsValid());
    EXPECT_STREQ(good->GetId(), kCardId);
    EXPECT_STREQ(good->GetMacAddr(), "00:11:22:33:44:55");
    EXPECT_STREQ(good->GetSessionId(), "S1");
    EXPECT_EQ(good->GetExpires(), 600u);
    EXPECT_EQ(good->GetPlayerId(), 2u);
    // The plain controller's parse leaves the player id alone.
    std::unique_ptr<CSession> plain(cards->ParseSession(sessionResponse("S1", "600").c_str()));
    ASSERT_TRUE(plain);
    // Valid although its player id stayed 0: the player id plays no part in validity.
    EXPECT_TRUE(plain->IsValid());
    EXPECT_EQ(plain->GetPlayerId(), 0u);

    // Each entry lacks at least one thing a valid session needs. An expiry of "abc" reads as 0,
    // and 4294967296 is 2 to the power of 32, whose low 32 bits are 0 too, so both count as no
    // expiry.
    const std::string kInvalid[] = {
        sessionResponse("S1", "0"),
        sessionResponse("", "600"),
        sessionResponse("S1", "abc"),
        sessionResponse("S1", "4294967296"),  // low 32 bits: 0
        "<root><session><card_id>X</card_id></session></root>",
        // Each of the card id and the MAC address is needed.
        "<root><session><mac_addr>00:11:22:33:44:55</mac_addr><session_id>S1</session_id>"
        "<expires>600</expires></session></root>",
        "<root><session><card_id>0123456789ABCDEF</card_id><session_id>S1</session_id>"
        "<expires>600</expires></session></root>",
        "<root><card/></root>",
        "not xml at all",
        "",
    };
    for (const std::string& text : kInvalid) {
        std::unique_ptr<CSession> s(sessions->ParseSession(text.c_str()));
        // Bad input is reported through IsValid and not through a null pointer, so callers have to
        // ask the model before they use it.
        ASSERT_TRUE(s) << text << ": a model even so";
        EXPECT_FALSE(s->IsValid()) << text;
    }
    std::unique_ptr<CSession> none(sessions->ParseSession(nullptr));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->IsValid());
}

TEST_F(CardServiceTest, ModelIdsAndInitialize) {
    // A session's own model id is apart from the card id it reports.
    std::unique_ptr<CSession> s(sessions->ParseSession(sessionResponse("S1", "600").c_str()));
    ASSERT_TRUE(s);
    s->SetId("model");
    EXPECT_STREQ(s->GetId(), kCardId);
    // The qualified call reaches the base class's id, which SetId changed; the plain GetId above
    // still gives the card id from the response.
    EXPECT_STREQ(s->KTR::Model::CModel::GetId(), "model");
    s->Initialize();
    EXPECT_STREQ(s->GetId(), "");
    EXPECT_FALSE(s->IsValid());
    EXPECT_EQ(s->GetExpires(), 0u);
    // The information model's id is its card id.
    info->SetId("FEDCBA9876543210XYZ");
    EXPECT_STREQ(info->GetId(), "FEDCBA9876543210");
    // For this model SetId fills the card id field and leaves the base class's id empty, the
    // reverse of what a session does.
    EXPECT_STREQ(info->KTR::Model::CModel::GetId(), "");
    // An application model keeps its fields through Initialize of the base part.
    Card::CCard card;
    card.SetId("0123");
    card.SetPlayerName("p");
    // Only the base part runs here because the call is qualified. The full Initialize further down
    // is the one that clears the fields.
    card.AppModel::CAppModel::Initialize();
    EXPECT_STREQ(card.GetId(), "0123");
    card.SetScoreI1(-9);
    card.SetAchieveStatus("done");
    card.SetFcol1(1);
    card.SetFcol2(2);
    card.SetFcol3(3);
    card.Initialize();
    EXPECT_STREQ(card.GetId(), "");
    EXPECT_STREQ(card.GetPlayerName(), "");
    EXPECT_EQ(card.GetScoreI1(), 0);
    EXPECT_STREQ(card.GetAchieveStatus(), "");
    EXPECT_EQ(card.GetFcol1(), 0u);
    EXPECT_EQ(card.GetFcol2(), 0u);
    EXPECT_EQ(card.GetFcol3(), 0u);
    // A card detail's Initialize clears every field, the response-only ones too.
    std::unique_ptr<CardDetail::CCardDetail> d(details->ParseCardDetail(
        "<root><card_detail><card_id>0123456789ABCDEF</card_id><pcol1>1</pcol1><pcol2>2</pcol2>"
        "<pcol3>3</pcol3><score_i1>-4</score_i1><score_ui1>5</score_ui1><score_ui2>6</score_ui2>"
        "<score_ui3>7</score_ui3><score_ui4>8</score_ui4><score_ui5>9</score_ui5>"
        "<score_ui6>10</score_ui6><score_bi1>-11</score_bi1>"
        "<last_play_tenpo_id>12</last_play_tenpo_id><fcol1>13</fcol1><fcol2>14</fcol2>"
        "<fcol3>15</fcol3></card_detail></root>"));
    ASSERT_TRUE(d);
    // Makes sure the response was really read: if these fields were 0 already, the checks after
    // Initialize would prove nothing.
    ASSERT_EQ(d->GetLastPlayStoreId(), 12);
    ASSERT_EQ(d->GetFcol3(), 15u);
    d->Initialize();
    EXPECT_STREQ(d->GetId(), "");
    // The twelve unsigned fields are compared as one vector, so a failure prints all of them. The
    // signed fields and the store id follow separately.
    const uint32_t kCleared[] = {d->GetPcol1(),     d->GetPcol2(),     d->GetPcol3(),
                                 d->GetScoreUi1(),  d->GetScoreUi2(),  d->GetScoreUi3(),
                                 d->GetScoreUi4(),  d->GetScoreUi5(),  d->GetScoreUi6(),
                                 d->GetFcol1(),     d->GetFcol2(),     d->GetFcol3()};
    EXPECT_EQ(std::vector<uint32_t>(kCleared, kCleared + 12), std::vector<uint32_t>(12, 0u));
    EXPECT_EQ(d->GetScoreI1(), 0);
    EXPECT_EQ(d->GetScoreBi1(), 0);
    EXPECT_EQ(d->GetLastPlayStoreId(), 0);
}

// --- Cards ---

TEST_F(CardServiceTest, CardResponseFieldsAreCutAndConverted) {
    std::string name40(40, 'n');
    // Each text is longer than its field: the card id has 20 characters for 16, the name 40 for 32
    // and the achieve status 2000 for 1024. Overlong texts are cut, and the card is still
    // accepted.
    std::string response = "<root><card><card_id>0123456789ABCDEF0123</card_id><player_name>" +
                           name40 + "</player_name><score_i1>-7</score_i1><achieve_status>" +
                           std::string(2000, 'a') +
                           "</achieve_status><fcol1>4294967295</fcol1><fcol2>-1</fcol2>"
                           "<fcol3>5000000000</fcol3></card></root>";
    std::unique_ptr<Card::CCard> card(cards->ParseCard(response.c_str()));
    ASSERT_TRUE(card);
    EXPECT_EQ(std::string(card->GetId()), kCardId);
    EXPECT_EQ(std::string(card->GetPlayerName()), name40.substr(0, 32));
    EXPECT_EQ(card->GetScoreI1(), -7);
    EXPECT_EQ(std::string(card->GetAchieveStatus()), std::string(1024, 'a'));
    EXPECT_EQ(card->GetFcol1(), 0xFFFFFFFFu);
    // A negative number in an unsigned field wraps around: -1 becomes the largest value.
    EXPECT_EQ(card->GetFcol2(), 0xFFFFFFFFu);
    // Only the low 32 bits are kept: 5000000000 - 4294967296 = 705032704.
    EXPECT_EQ(card->GetFcol3(), 705032704u);

    // A Japanese name arrives in UTF-8 and is kept in Shift-JIS, never cut in the middle of a
    // character: 17 characters of two bytes do not fit in 32 bytes.
    std::string japanese;
    for (int i = 0; i < 17; ++i) japanese += kUtf8Nihon;
    std::unique_ptr<Card::CCard> named(cards->ParseCard(
        ("<root><card><player_name>" + japanese + "</player_name></card></root>").c_str()));
    ASSERT_TRUE(named);
    std::string expected;
    // One repeat takes four bytes in Shift-JIS, so eight of them fill the 32 bytes of the name
    // exactly.
    for (int i = 0; i < 8; ++i) expected += kSjisNihon;
    EXPECT_EQ(std::string(named->GetPlayerName()), expected);
}

TEST_F(CardServiceTest, ResponseWithAByteOrderMarkIsRead) {
    std::unique_ptr<Card::CCard> card(cards->ParseCard(
        "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><card><player_name>p"
        "</player_name></card></root>"));
    // The three bytes of the mark come before the XML declaration, where they have to be skipped
    // for the document to be parsed at all.
    ASSERT_TRUE(card);
    EXPECT_STREQ(card->GetPlayerName(), "p");
    // Only at the start: elsewhere it is a character like any other (none in Shift-JIS).
    std::unique_ptr<Card::CCard> inner(
        cards->ParseCard("<root><card><player_name>\xef\xbb\xbfp</player_name></card></root>"));
    ASSERT_TRUE(inner);
    EXPECT_STREQ(inner->GetPlayerName(), "?p");
}

TEST_F(CardServiceTest, HostileCardResponsesGiveEmptyOrPartialCards) {
    struct Case {
        std::string response;
        std::string name;  // expected player name
        int32_t score;     // expected score_i1
    };
    std::string deep;
    // 100000 elements opened and never closed, which would exhaust the stack of a parser that
    // recursed without a limit.
    for (int i = 0; i < 100000; ++i) deep += "<x>";
    // Signed numbers are read up to the first character that is not a digit, and out-of-range
    // values stop at INT32_MAX or INT32_MIN; unsigned fields wrap instead. A document that is not
    // well-formed loses everything, even a complete card before the broken part. The text with the
    // byte 0xFF is split into two literals because a following b would be read as part of the hex
    // escape.
    const Case kCases[] = {
        {"<root><card><score_i1>12abc</score_i1></card></root>", "", 12},
        {"<root><card><score_i1>abc</score_i1></card></root>", "", 0},
        {"<root><card><score_i1>99999999999</score_i1></card></root>", "", INT32_MAX},
        {"<root><card><score_i1>-99999999999</score_i1></card></root>", "", INT32_MIN},
        // Extra and repeated elements: the first one counts, the others are ignored.
        {"<root><card><extra>1</extra><player_name>a</player_name><player_name>b</player_name>"
         "</card><card><player_name>c</player_name></card></root>",
         "a", 0},
        // Nested content in a field: its texts, concatenated.
        {"<root><card><player_name>a<b>c</b>d</player_name></card></root>", "acd", 0},
        {"<root><card><player_name><![CDATA[<x>]]>&amp;&#x41;</player_name></card></root>", "<x>&A",
         0},
        // Bad bytes are replaced, not the whole text lost.
        {"<root><card><player_name>a\xff"
         "b</player_name></card></root>",
         "a?b", 0},
        // Wrong place, wrong root, no XML, cut off, too deep, two roots.
        {"<root><card_detail><player_name>a</player_name></card_detail></root>", "", 0},
        {"<top><card><player_name>a</player_name></card></top>", "", 0},
        {"", "", 0},
        {"<root><card><player_name>a</player_name>", "", 0},
        {"<root><card><player_name>a</player_name></card></root>" + deep, "", 0},
        {deep, "", 0},
        {"<root/><root><card><player_name>a</player_name></card></root>", "", 0},
        // Entities are never expanded beyond the predefined ones and character references.
        {"<root><card><player_name>&unknown;</player_name></card></root>", "&unknown;", 0},
        {"<!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
         "<root><card><player_name>&b;</player_name></card></root>",
         "&b;", 0},
        // A response beyond the conversion limit.
        {"<root><card><player_name>a</player_name><pad>" + std::string(0x100000, ' ') +
             "</pad></card></root>",
         "", 0},
    };
    for (const Case& c : kCases) {
        std::unique_ptr<Card::CCard> card(cards->ParseCard(c.response.c_str()));
        // Only the start of the response is printed on a failure, since some of these texts run to
        // hundreds of thousands of bytes.
        ASSERT_TRUE(card) << c.response.substr(0, 80);
        EXPECT_EQ(std::string(card->GetPlayerName()), c.name) << c.response.substr(0, 80);
        EXPECT_EQ(card->GetScoreI1(), c.score) << c.response.substr(0, 80);
    }
}

// A request's data turned into the response of the element, with a card id.
std::string echo(const std::string& request, const std::string& element) {
    std::string data = dataOf(request);
    // The empty form has no separate opening and closing tag, so the replacements below would cut
    // it in the wrong places.
    if (data == "<data/>") return "<root><" + element + "/></root>";
    // Replaces the 6 characters of "<data>" and adds the card id, which a request's data does not
    // carry. The end is found from the new size, so "<data><a/></data>" for the element card ends
    // in "<a/></card>".
    data.replace(0, 6, "<" + element + "><card_id>0123456789ABCDEF</card_id>");
    data.replace(data.size() - 7, 7, "</" + element + ">");
    return "<root>" + data + "</root>";
}

TEST_F(CardServiceTest, CardRoundTrip) {
    // Names that are easy to damage on the way: an empty one, Shift-JIS text, characters that need
    // escaping in XML, white space at the end, and control characters that XML 1.0 does not allow.
    const std::string kNames[] = {"",       "plain",       kSjisNihon,
                                  "<&>\"'", "a\tb\r\nc  ", "\x01\x1f control"};
    for (const std::string& name : kNames) {
        Card::CCard card;
        card.SetPlayerName(name.c_str());
        card.SetScoreI1(INT32_MIN);
        // Exactly as long as the field, so nothing may be cut on the way out or back.
        card.SetAchieveStatus(std::string(1024, 'z').c_str());
        card.SetFcol1(0);
        card.SetFcol2(0xFFFFFFFFu);
        card.SetFcol3(12345);
        std::string request = take(cards->BuildWriteRequest(&card));
        std::unique_ptr<Card::CCard> back(cards->ParseCard(echo(request, "card").c_str()));
        ASSERT_TRUE(back) << name;
        // This id comes from echo() and not from the card, which was never given one.
        EXPECT_STREQ(back->GetId(), kCardId);
        // Line ends are normalised by any XML parser; the rest comes back as it went.
        std::string expected = name == "a\tb\r\nc  " ? "a\tb\nc  " : name;
        EXPECT_EQ(std::string(back->GetPlayerName()), expected) << request;
        EXPECT_EQ(back->GetScoreI1(), INT32_MIN);
        EXPECT_EQ(std::string(back->GetAchieveStatus()), card.GetAchieveStatus());
        EXPECT_EQ(back->GetFcol1(), 0u);
        EXPECT_EQ(back->GetFcol2(), 0xFFFFFFFFu);
        EXPECT_EQ(back->GetFcol3(), 12345u);
    }
}

// --- Card details ---

TEST_F(CardServiceTest, CardDetailKeepsTheFullWidthOfEachNumber) {
    // The same number goes into a 64-bit and a 32-bit field: the first keeps 5000000000, the
    // second its low 32 bits, 705032704.
    std::unique_ptr<CardDetail::CCardDetail> d(details->ParseCardDetail(
        "<root><card_detail><card_id>0123456789ABCDEF</card_id><score_ui1>5000000000</score_ui1>"
        "<score_bi1>5000000000</score_bi1><last_play_tenpo_id>-3</last_play_tenpo_id>"
        "<pcol2>7</pcol2><fcol3>-1</fcol3></card_detail></root>"));
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->GetId(), kCardId);
    EXPECT_EQ(d->GetScoreBi1(), 5000000000);
    EXPECT_EQ(d->GetScoreUi1(), 705032704u);
    EXPECT_EQ(d->GetLastPlayStoreId(), -3);
    EXPECT_EQ(d->GetPcol2(), 7u);
    EXPECT_EQ(d->GetFcol3(), 0xFFFFFFFFu);
    // An element that is missing from the response leaves its field at 0.
    EXPECT_EQ(d->GetScoreUi2(), 0u);
}

TEST_F(CardServiceTest, CardDetailRoundTrip) {
    CardDetail::CCardDetail detail;
    // The values differ from field to field, so two fields swapped in the request or in the parse
    // would be noticed.
    detail.SetPcol1(1);
    detail.SetPcol2(0xFFFFFFFFu);
    detail.SetPcol3(3);
    detail.SetScoreI1(-2);
    detail.SetScoreUi1(11);
    detail.SetScoreUi2(12);
    detail.SetScoreUi3(13);
    detail.SetScoreUi4(14);
    detail.SetScoreUi5(15);
    detail.SetScoreUi6(0x80000000u);
    // The lowest 64-bit value has no positive counterpart, so code that negates the number before
    // printing or after reading would fail on it.
    detail.SetScoreBi1(INT64_MIN);
    detail.SetFcol1(21);
    detail.SetFcol2(22);
    detail.SetFcol3(23);
    std::string request = take(details->BuildDetailRequest(&detail));
    std::unique_ptr<CardDetail::CCardDetail> back(
        details->ParseCardDetail(echo(request, "card_detail").c_str()));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->GetId(), kCardId);
    EXPECT_EQ(back->GetPcol1(), 1u);
    EXPECT_EQ(back->GetPcol2(), 0xFFFFFFFFu);
    EXPECT_EQ(back->GetPcol3(), 3u);
    EXPECT_EQ(back->GetScoreI1(), -2);
    const uint32_t kUi[] = {back->GetScoreUi1(), back->GetScoreUi2(), back->GetScoreUi3(),
                            back->GetScoreUi4(), back->GetScoreUi5(), back->GetScoreUi6()};
    EXPECT_EQ(std::vector<uint32_t>(kUi, kUi + 6),
              (std::vector<uint32_t>{11, 12, 13, 14, 15, 0x80000000u}));
    EXPECT_EQ(back->GetScoreBi1(), INT64_MIN);
    // Stays 0 because the request does not contain it, and the echoed response therefore has none
    // either.
    EXPECT_EQ(back->GetLastPlayStoreId(), 0);
    EXPECT_EQ(back->GetFcol1(), 21u);
    EXPECT_EQ(back->GetFcol2(), 22u);
    EXPECT_EQ(back->GetFcol3(), 23u);
    back->Initialize();
    EXPECT_EQ(back->GetScoreBi1(), 0);
    EXPECT_STREQ(back->GetId(), "");
}

TEST_F(CardServiceTest, OneControllerServesManyExchanges) {
    // Requests and parses alternate on one wrapper without leaking state between them.
    for (int i = 0; i < 3; ++i) {
        std::string request = take(cards->BuildReadRequest());
        // The search includes the closing bracket, so it does not match the "<card_id>" in the
        // info element. A match would mean that the response parsed in the round before had stayed
        // in the document.
        EXPECT_EQ(request.find("<card>"), std::string::npos);
        std::unique_ptr<Card::CCard> card(cards->ParseCard(
            ("<root><card><score_i1>" + std::to_string(i) + "</score_i1></card></root>").c_str()));
        ASSERT_TRUE(card);
        EXPECT_EQ(card->GetScoreI1(), i);
        // The request has to be identical after a parse, which shows that parsing leaves the data
        // for later requests unchanged.
        EXPECT_EQ(take(cards->BuildReadRequest()), request);
    }
}

}  // namespace
