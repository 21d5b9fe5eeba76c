// The card session: its model and the controller that requests and reads it.
//
// Response: <root><session><card_id/><mac_addr/><session_id/><expires/><player_id/>
// </session></root>. Request data: <data><player_id/></data>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cardservice/ktr_controller.h"
#include "platform/cardservice/ktr_model.h"

namespace KTR {
namespace Session {

class CSession : public Model::CModel {
public:
    static constexpr size_t kCardIdSize = 17;
    static constexpr size_t kMacAddrSize = 65;
    static constexpr size_t kSessionIdSize = 33;

    // A cleared session; null when no memory.
    static CSession* Create();

    void Initialize() override;
    void Finalize() override {}
    // The card id (SetId stays the model's own id text).
    const char* GetId() const override { return mCardId; }
    // True when the card id, the MAC address and the session id are not empty and expires is
    // not 0.
    bool IsValid() const;

    const char* GetMacAddr() const { return mMacAddr; }
    const char* GetSessionId() const { return mSessionId; }
    uint32_t GetExpires() const { return mExpires; }
    uint32_t GetPlayerId() const { return mPlayerId; }

private:
    friend class Controller::CController;

    char mCardId[kCardIdSize] = {};
    char mMacAddr[kMacAddrSize] = {};
    char mSessionId[kSessionIdSize] = {};
    uint32_t mExpires = 0;
    uint32_t mPlayerId = 0;
};

}  // namespace Session
}  // namespace KTR

namespace SessionController {

class CSessionController : public AppController::CAppController {
public:
    // A controller for the card id and the borrowed information model; null when no memory.
    static CSessionController* Create(const char* cardId, KTR::Info::CInfo* info);

    // The response's session with "player_id" too.
    KTR::Session::CSession* ParseSession(const char* response) override;
    // The request text with "player_id" (unsigned decimal); null on failure.
    char* BuildSessionRequest(uint32_t playerId);
    // The "data" element with "player_id"; none without an XML wrapper.
    xml::Node CreateSessionData(uint32_t playerId);
};

}  // namespace SessionController
