#include "platform/cardservice/ktr_info.h"

#include <new>

#include "platform/cardservice/ktr_text.h"

namespace KTR {

void Model::CModel::SetId(const char* id) {
    ktrCopyField(mId, sizeof mId, id);
}

namespace Info {

CInfo* CInfo::Create() {
    return new (std::nothrow) CInfo;
}

void CInfo::Initialize() {
    mCardId[0] = 0;
    mStoreId = 0;
    ktrCopyField(mStoreName, sizeof mStoreName, nullptr);
    ktrCopyField(mPrefName, sizeof mPrefName, nullptr);
    ktrCopyField(mStoreIpAddr, sizeof mStoreIpAddr, nullptr);
    ktrCopyField(mLocalIpAddr, sizeof mLocalIpAddr, nullptr);
    ktrCopyField(mMacAddr, sizeof mMacAddr, nullptr);
    mGameId = 0;
}

void CInfo::SetId(const char* id) {
    ktrCopyField(mCardId, sizeof mCardId, id);
}
void CInfo::SetStoreName(const char* name) {
    ktrCopyField(mStoreName, sizeof mStoreName, name);
}
void CInfo::SetPrefName(const char* name) {
    ktrCopyField(mPrefName, sizeof mPrefName, name);
}
void CInfo::SetStoreIpAddr(const char* addr) {
    ktrCopyField(mStoreIpAddr, sizeof mStoreIpAddr, addr);
}
void CInfo::SetLocalIpAddr(const char* addr) {
    ktrCopyField(mLocalIpAddr, sizeof mLocalIpAddr, addr);
}
void CInfo::SetMacAddr(const char* addr) {
    ktrCopyField(mMacAddr, sizeof mMacAddr, addr);
}

}  // namespace Info
}  // namespace KTR
