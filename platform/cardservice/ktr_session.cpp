#include "platform/cardservice/ktr_session.h"

#include <new>

#include "platform/cardservice/ktr_fields.h"

namespace KTR {
namespace Session {

CSession* CSession::Create() {
    return new (std::nothrow) CSession;
}

void CSession::Initialize() {
    mCardId[0] = 0;
    mMacAddr[0] = 0;
    mSessionId[0] = 0;
    mExpires = 0;
    mPlayerId = 0;
}

bool CSession::IsValid() const {
    return mCardId[0] != 0 && mMacAddr[0] != 0 && mSessionId[0] != 0 && mExpires != 0;
}

}  // namespace Session
}  // namespace KTR

namespace SessionController {

CSessionController* CSessionController::Create(const char* cardId, KTR::Info::CInfo* info) {
    return CreateFor<CSessionController>(cardId, info);
}

KTR::Session::CSession* CSessionController::ParseSession(const char* response) {
    return ReadSession(response, true);
}

xml::Node CSessionController::CreateSessionData(uint32_t playerId) {
    KTR::RequestData data(GetXml());
    data.uint32("player_id", playerId);
    return data.finish();
}

char* CSessionController::BuildSessionRequest(uint32_t playerId) {
    return BuildDataRequest(CreateSessionData(playerId));
}

}  // namespace SessionController
