// Controllers of the card-service framework: each turns a model into a request document text
// and a response document text back into a new model. A controller owns its XML wrapper and
// borrows the information model that fills the request's "info" element.
//
// Request document (UTF-8):
//   <?xml version='1.0' encoding='UTF-8'?>
//   <root><info>card_id, tenpo_id, tenpo_name, pref_name, tenpo_ip_addr, local_ip_addr,
//   mac_addr, game_id</info><data>...</data></root>
// Request and response texts are UTF-8 heap texts; the caller frees request texts with
// operator delete and destroys parsed models with delete.
#pragma once

#include <cstddef>
#include <new>

#include "os/xml/xml_document.h"
#include "platform/cardservice/ktr_model.h"

namespace KTR {
namespace Info {
class CInfo;
}
namespace Session {
class CSession;
}
namespace Xml {
class CXml;
}

namespace Controller {

class CController : public Object::CObject {
public:
    static constexpr size_t kIdSize = 17;

    // Initialized: a new XML wrapper, card id "0000000000000000", no information model.
    CController();
    ~CController() override;
    CController(const CController&) = delete;
    CController& operator=(const CController&) = delete;

    // Replaces the XML wrapper by a new one; resets the card id and the information model.
    void Initialize() override;
    // Destroys the XML wrapper.
    void Finalize() override;
    // Clears the card id and copies at most 16 characters of `id`.
    virtual void SetId(const char* id);
    virtual const char* GetId() const { return mCardId; }
    virtual void SetInfo(Info::CInfo* info) { mInfo = info; }
    virtual Info::CInfo* GetInfo() const { return mInfo; }
    // The session of a response: "/root/session" with "card_id", "mac_addr", "session_id" and
    // "expires". A new session even when the text holds none; null without an XML wrapper,
    // when loading fails or when no memory.
    virtual Session::CSession* ParseSession(const char* response);
    // Takes the wrapper over (destroying the one it held).
    virtual void SetXml(Xml::CXml* xml);
    virtual Xml::CXml* GetXml() const { return mXml; }
    // The "info" element of the information model; none without one or without a wrapper.
    virtual xml::Node CreateInfoElement();
    // An empty "data" element; none without a wrapper.
    virtual xml::Node CreateDataElement();
    // The request document with the info element and `data` (either left out when missing),
    // as UTF-8 text; null without a wrapper. `data` is given up in every case.
    virtual char* BuildRequest(xml::Node data);

protected:
    // Loads a UTF-8 response and selects the element at `path`; false when no model is to be
    // made (no wrapper, or loading failed). The element may be none.
    bool LoadResponse(const char* response, const char* path, xml::Node* element);
    // CController::ParseSession, with "player_id" read too when asked.
    Session::CSession* ReadSession(const char* response, bool withPlayerId);
    // BuildRequest of the data element, or null when there is none.
    char* BuildDataRequest(xml::Node data);

private:
    Xml::CXml* mXml = nullptr;
    char mCardId[kIdSize] = {};
    Info::CInfo* mInfo = nullptr;
};

}  // namespace Controller
}  // namespace KTR

namespace AppController {

class CAppController : public KTR::Controller::CController {
public:
    // An application controller keeps its XML wrapper until it is destroyed.
    void Initialize() override {}
    void Finalize() override {}
    // Four further data-element builders; each is CreateExtraData unless a controller
    // overrides it.
    virtual xml::Node CreateFirstData() { return CreateExtraData(); }
    virtual xml::Node CreateSecondData() { return CreateExtraData(); }
    virtual xml::Node CreateThirdData() { return CreateExtraData(); }
    virtual xml::Node CreateFourthData() { return CreateExtraData(); }
    // The empty "data" element.
    xml::Node CreateExtraData() { return CreateDataElement(); }

protected:
    // A new controller of type T with the card id and the borrowed information model; null
    // when no memory.
    template <typename T>
    static T* CreateFor(const char* cardId, KTR::Info::CInfo* info) {
        T* controller = new (std::nothrow) T;
        if (controller && !controller->Setup(cardId, info)) {
            delete controller;
            return nullptr;
        }
        return controller;
    }

private:
    // Sets the card id and the information model of a new controller; false when it has no
    // XML wrapper.
    bool Setup(const char* cardId, KTR::Info::CInfo* info);
};

}  // namespace AppController
