#include "platform/cardservice/ktr_controller.h"

#include <new>

#include "platform/cardservice/ktr_fields.h"
#include "platform/cardservice/ktr_info.h"
#include "platform/cardservice/ktr_session.h"
#include "platform/cardservice/ktr_text.h"
#include "platform/cardservice/ktr_xml.h"

namespace KTR {
namespace Controller {

namespace {

constexpr const char* kNoCardId = "0000000000000000";

// Appends the text element when the parent exists; an integer goes as decimal text.
void addInfoText(Xml::CXml* xml, xml::Node info, const char* name, const char* text) {
    xml->AddTextElement(name, text, info);
}

void addInfoNumber(Xml::CXml* xml, xml::Node info, const char* name, int32_t value) {
    char* text = ktrIntToText(value);
    if (text) xml->AddTextElement(name, text, info);
    ::operator delete(text);
}

}  // namespace

CController::CController() : mXml(Xml::CXml::Create()) {
    SetId(kNoCardId);
}

CController::~CController() {
    delete mXml;
}

void CController::Initialize() {
    delete mXml;
    mXml = Xml::CXml::Create();
    ktrCopyField(mCardId, sizeof mCardId, kNoCardId);
    mInfo = nullptr;
}

void CController::Finalize() {
    delete mXml;
    mXml = nullptr;
}

void CController::SetId(const char* id) {
    ktrCopyField(mCardId, sizeof mCardId, id);
}

void CController::SetXml(Xml::CXml* xml) {
    if (xml == mXml) return;
    delete mXml;
    mXml = xml;
}

xml::Node CController::CreateInfoElement() {
    Xml::CXml* x = GetXml();
    Info::CInfo* info = GetInfo();
    if (!x || !info) return xml::Node{};
    xml::Node element = x->CreateElement("info");
    if (!element) return element;
    addInfoText(x, element, "card_id", info->GetId());
    addInfoNumber(x, element, "tenpo_id", info->GetStoreId());
    addInfoText(x, element, "tenpo_name", info->GetStoreName());
    addInfoText(x, element, "pref_name", info->GetPrefName());
    addInfoText(x, element, "tenpo_ip_addr", info->GetStoreIpAddr());
    addInfoText(x, element, "local_ip_addr", info->GetLocalIpAddr());
    addInfoText(x, element, "mac_addr", info->GetMacAddr());
    addInfoNumber(x, element, "game_id", info->GetGameId());
    return element;
}

xml::Node CController::CreateDataElement() {
    Xml::CXml* x = GetXml();
    return x ? x->CreateElement("data") : xml::Node{};
}

char* CController::BuildRequest(xml::Node data) {
    Xml::CXml* x = GetXml();
    if (!x) return nullptr;
    x->Clear();
    x->AddDeclaration("1.0", "UTF-8");
    x->CreateRoot();
    xml::Node root = x->GetRoot();
    xml::Node info = CreateInfoElement();
    if (info) {
        x->AppendChild(info, root);
        x->ReleaseNode(info);
    }
    if (data) {
        x->AppendChild(data, root);
        x->ReleaseNode(data);
    }
    char* ansi = x->GetText();
    char* text = ktrAnsiToUtf8(ansi);
    ::operator delete(ansi);
    return text;
}

char* CController::BuildDataRequest(xml::Node data) {
    return data ? BuildRequest(data) : nullptr;
}

bool CController::LoadResponse(const char* response, const char* path, xml::Node* element) {
    Xml::CXml* x = GetXml();
    if (!x) return false;
    char* ansi = ktrUtf8ToAnsi(response);
    int32_t loaded = x->Load(ansi);
    ::operator delete(ansi);
    if (loaded < 0) return false;
    *element = x->SelectDocumentNode(path);
    return true;
}

Session::CSession* CController::ReadSession(const char* response, bool withPlayerId) {
    xml::Node element;
    if (!LoadResponse(response, "/root/session", &element)) return nullptr;
    Session::CSession* session = Session::CSession::Create();
    if (!session) return nullptr;
    ResponseFields fields(GetXml(), element);
    fields.text("card_id", session->mCardId, sizeof session->mCardId);
    fields.text("mac_addr", session->mMacAddr, sizeof session->mMacAddr);
    fields.text("session_id", session->mSessionId, sizeof session->mSessionId);
    fields.uint32("expires", &session->mExpires);
    if (withPlayerId) fields.uint32("player_id", &session->mPlayerId);
    return session;
}

Session::CSession* CController::ParseSession(const char* response) {
    return ReadSession(response, false);
}

}  // namespace Controller
}  // namespace KTR

namespace AppController {

bool CAppController::Setup(const char* cardId, KTR::Info::CInfo* info) {
    SetId(cardId);
    SetInfo(info);
    return GetXml() != nullptr;
}

}  // namespace AppController
