#include "platform/network/rkv_tarvo_message.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "os/time/clock.h"
#include "platform/network/tarvo_api.h"

namespace {

// A zero-terminated heap copy of `length` bytes; null when there is nothing or no memory.
std::unique_ptr<char[]> copyText(const uint8_t* data, int32_t length) {
    if (data == nullptr || length < 0) return nullptr;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]);
    if (!text) return nullptr;
    if (length > 0) memcpy(text.get(), data, size_t(length));
    text[size_t(length)] = 0;
    return text;
}

}  // namespace

void RkvTarvoRecordCopy::copy(int32_t count, const uint8_t* records, size_t recordSize) {
    mCount = 0;
    mData.reset();
    mRecordSize = recordSize;
    if (count <= 0 || records == nullptr) return;
    const size_t bytes = size_t(count) * recordSize;  // size_t is 64-bit: no overflow
    mData.reset(new (std::nothrow) uint8_t[bytes]);
    if (!mData) return;
    memcpy(mData.get(), records, bytes);
    mCount = count;
}

RkvTarvoMessage_TENPOINFO::RkvTarvoMessage_TENPOINFO() { tarvoGetStoreInfo(storeInfo); }

RkvTarvoMessage_NEWSDOWN::RkvTarvoMessage_NEWSDOWN() {
    const uint8_t* block = tarvoGetNewsFlag() > 0 ? tarvoGetNewsBlock() : nullptr;
    if (block)
        memcpy(news, block, sizeof news);
    else
        memset(news, 0, sizeof news);
}

RkvTarvoMessage_NETWORKERROR::RkvTarvoMessage_NETWORKERROR() : code(tarvoGetSystemStatus()) {}

RkvTarvoMessage_GETCARDINFO::RkvTarvoMessage_GETCARDINFO() {
    const TarvoCardData* d = tarvoHasCardResult() > 0 ? tarvoGetCardResultData() : nullptr;
    if (d == nullptr) {
        resultCode = tarvoGetCardResult();
        return;
    }
    value1 = d->value1;
    value2 = d->value2;
    length = d->length;
    text = copyText(d->data, d->length);
    if (!text) length = 0;
}

RkvTarvoMessage_INSERTCARDINFO::RkvTarvoMessage_INSERTCARDINFO()
    : valid(tarvoHasCardResult() > 0) {}

RkvTarvoMessage_UPDATECARDINFO::RkvTarvoMessage_UPDATECARDINFO()
    : resultCode(tarvoHasCardResult() > 0 ? 0 : tarvoGetCardResult()) {}

RkvTarvoMessage_REISSUECARDTESTINFO::RkvTarvoMessage_REISSUECARDTESTINFO()
    : valid(tarvoHasCardResult() == 1) {}

RkvTarvoMessage_REISSUECARDINFO::RkvTarvoMessage_REISSUECARDINFO()
    : resultCode(tarvoHasCardResult() == 1 ? 0 : tarvoGetCardResult()) {}

RkvTarvoMessage_SERVERVERSION::RkvTarvoMessage_SERVERVERSION() {
    const char* v = tarvoGetServerVersion();
    if (v) version.assign(v, strnlen(v, 32));
}

RkvTarvoMessage_RANKINGDATA::RkvTarvoMessage_RANKINGDATA() {
    const TarvoBlob* b = tarvoHasRankingData() > 0 ? tarvoGetRankingData() : nullptr;
    if (b == nullptr) return;
    data = copyText(b->data, b->length);
    if (data) length = b->length;
}

RkvTarvoMessage_NWINFO::RkvTarvoMessage_NWINFO() {
    const TarvoRecords* r = tarvoGetNetworkInfo();
    if (r == nullptr || r->count == 0 || r->records == nullptr) return;
    valid = 1;
    memcpy(record, r->records, sizeof record);
}

RkvTarvoMessage_GET_IPADDR::RkvTarvoMessage_GET_IPADDR() {
    if (tarvoHasGlobalIpAddress() != 1) return;
    valid = 1;
    if (const char* t = tarvoGetGlobalIpAddress()) memcpy(text, t, strnlen(t, kRkvAddressTextSize));
    value = tarvoGetGlobalIpValue();
}

RkvTarvoMessage_MAINTENANCE_INFO::RkvTarvoMessage_MAINTENANCE_INFO() {
    if (tarvoHasMaintenanceInfo() != 1) return;
    const char* t = reinterpret_cast<const char*>(tarvoGetMaintenanceInfo());
    if (t == nullptr) return;
    char text[17] = {};
    memcpy(text, t, strnlen(t, 16));
    if (text[0] == 0) return;
    const long minutes = strtol(text, nullptr, 10);
    if (minutes < 0 || minutes > 35000) return;  // beyond what 32-bit milliseconds hold
    timeToMaintenance = int32_t(minutes * 60000);
    receivedAt = os::milliseconds();
}

RkvTarvoMessage_NETWORK_CONFIG::RkvTarvoMessage_NETWORK_CONFIG() {
    if (tarvoHasNetworkConfig() != 1) return;
    const uint8_t* c = tarvoGetNetworkConfig();
    if (c == nullptr) return;
    valid = 1;
    memcpy(config, c, sizeof config);
}

RkvTarvoMessage_EVENTNOTICE::RkvTarvoMessage_EVENTNOTICE() {
    notices.copy(tarvoGetEventNoticeCount(), tarvoGetEventNotices(), kTarvoNoticeRecord);
}

RkvTarvoMessage_EVENTNOTICE_INEFFECTIVE::RkvTarvoMessage_EVENTNOTICE_INEFFECTIVE() {
    notices.copy(tarvoGetEventNoticeCount(), tarvoGetEventNotices(), kTarvoNoticeRecord);
}

RkvTarvoMessage_CURRENT_EVENTDATA_LIST::RkvTarvoMessage_CURRENT_EVENTDATA_LIST() {
    records.copy(tarvoGetCurrentEventDataCount(), tarvoGetCurrentEventData(),
                 kTarvoEventDataRecord);
}

namespace {

template <class M>
RkvTarvoMessage* make() {
    return new (std::nothrow) M;
}

}  // namespace

RkvTarvoMessage* createTarvoMessage(int32_t, int32_t type, int32_t) {
    switch (type) {
    case kRkvMsgTenpoInfo: return make<RkvTarvoMessage_TENPOINFO>();
    case kRkvMsgNewsDown: return make<RkvTarvoMessage_NEWSDOWN>();
    case kRkvMsgNetworkError: return make<RkvTarvoMessage_NETWORKERROR>();
    case kRkvMsgNetworkOnline: return make<RkvTarvoMessage_NETWORKONLINE>();
    case kRkvMsgGetCardInfo: return make<RkvTarvoMessage_GETCARDINFO>();
    case kRkvMsgInsertCardInfo: return make<RkvTarvoMessage_INSERTCARDINFO>();
    case kRkvMsgUpdateCardInfo: return make<RkvTarvoMessage_UPDATECARDINFO>();
    case kRkvMsgReissueCardTestInfo: return make<RkvTarvoMessage_REISSUECARDTESTINFO>();
    case kRkvMsgReissueCardInfo: return make<RkvTarvoMessage_REISSUECARDINFO>();
    case kRkvMsgServerVersion: return make<RkvTarvoMessage_SERVERVERSION>();
    case kRkvMsgRankingData: return make<RkvTarvoMessage_RANKINGDATA>();
    case kRkvMsgNwInfo: return make<RkvTarvoMessage_NWINFO>();
    case kRkvMsgGetIpAddr: return make<RkvTarvoMessage_GET_IPADDR>();
    case kRkvMsgMaintenanceInfo: return make<RkvTarvoMessage_MAINTENANCE_INFO>();
    case kRkvMsgNetworkConfig: return make<RkvTarvoMessage_NETWORK_CONFIG>();
    case kRkvMsgNetworkDisable: return make<RkvTarvoMessage_NETWORK_DISABLE>();
    case kRkvMsgEventNotice: return make<RkvTarvoMessage_EVENTNOTICE>();
    case kRkvMsgNetworkAble: return make<RkvTarvoMessage_NETWORK_ABLE>();
    case kRkvMsgEventNoticeIneffective: return make<RkvTarvoMessage_EVENTNOTICE_INEFFECTIVE>();
    case kRkvMsgGameStatus: return make<RkvTarvoMessage_GAMESTATUS>();
    case kRkvMsgUploadConfig: return make<RkvTarvoMessage_UPLOADCONFIG>();
    case kRkvMsgIncomeResult: return make<RkvTarvoMessage_INCOME_RESULT>();
    case kRkvMsgIncomeMode: return make<RkvTarvoMessage_INCOME_MODE>();
    case kRkvMsgCurrentEventDataList: return make<RkvTarvoMessage_CURRENT_EVENTDATA_LIST>();
    default: return nullptr;
    }
}
