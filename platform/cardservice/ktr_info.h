// The information model: the cabinet's and the card's information that every card-service
// request carries in its "info" element.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cardservice/ktr_model.h"

namespace KTR {
namespace Info {

class CInfo : public Model::CModel {
public:
    static constexpr size_t kCardIdSize = 17;
    static constexpr size_t kStoreNameSize = 31;
    static constexpr size_t kPrefNameSize = 33;
    static constexpr size_t kIpAddrSize = 33;
    static constexpr size_t kMacAddrSize = 65;

    // A cleared information model; null when no memory.
    static CInfo* Create();

    // Clears every field of the information model.
    void Initialize() override;
    void Finalize() override {}
    // The card id (at most 16 characters).
    void SetId(const char* id) override;
    const char* GetId() const override { return mCardId; }

    // Text setters clear the field and copy at most its size - 1 bytes; null leaves it empty.
    void SetStoreId(int32_t id) { mStoreId = id; }
    int32_t GetStoreId() const { return mStoreId; }
    void SetStoreName(const char* name);
    const char* GetStoreName() const { return mStoreName; }
    void SetPrefName(const char* name);
    const char* GetPrefName() const { return mPrefName; }
    void SetStoreIpAddr(const char* addr);
    const char* GetStoreIpAddr() const { return mStoreIpAddr; }
    void SetLocalIpAddr(const char* addr);
    const char* GetLocalIpAddr() const { return mLocalIpAddr; }
    void SetMacAddr(const char* addr);
    const char* GetMacAddr() const { return mMacAddr; }
    void SetGameId(int32_t id) { mGameId = id; }
    int32_t GetGameId() const { return mGameId; }

private:
    char mCardId[kCardIdSize] = {};
    int32_t mStoreId = 0;
    char mStoreName[kStoreNameSize] = {};
    char mPrefName[kPrefNameSize] = {};
    char mStoreIpAddr[kIpAddrSize] = {};
    char mLocalIpAddr[kIpAddrSize] = {};
    char mMacAddr[kMacAddrSize] = {};
    int32_t mGameId = 0;
};

}  // namespace Info
}  // namespace KTR
