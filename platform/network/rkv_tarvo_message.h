// Message objects of the game-side network client: each event of the client API becomes one
// message, built inside the event callback (the only time the event's data can be read), which
// copies what its receivers need. The type id of a message is the event code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/network/tarvo_client.h"

enum RkvTarvoMessageType : int32_t {
    kRkvMsgTenpoInfo = 2,
    kRkvMsgNewsDown = 3,
    kRkvMsgNetworkError = 4,
    kRkvMsgNetworkOnline = 6,
    kRkvMsgGetCardInfo = 7,
    kRkvMsgInsertCardInfo = 8,
    kRkvMsgUpdateCardInfo = 9,
    kRkvMsgReissueCardTestInfo = 0xc,
    kRkvMsgReissueCardInfo = 0xd,
    kRkvMsgServerVersion = 0xe,
    kRkvMsgRankingData = 0xf,
    kRkvMsgNwInfo = 0x10,
    kRkvMsgGetIpAddr = 0x11,
    kRkvMsgMaintenanceInfo = 0x13,
    kRkvMsgNetworkConfig = 0x14,
    kRkvMsgNetworkDisable = 0x15,
    kRkvMsgEventNotice = 0x16,
    kRkvMsgNetworkAble = 0x1c,
    kRkvMsgEventNoticeIneffective = 0x1d,
    kRkvMsgGameStatus = 0x1e,
    kRkvMsgUploadConfig = 0x25,
    kRkvMsgIncomeResult = 0x26,
    kRkvMsgIncomeMode = 0x27,
    kRkvMsgCurrentEventDataList = 0x2a,
};

inline constexpr size_t kRkvNetworkConfigSize = 228;
inline constexpr size_t kRkvAddressTextSize = 32;

class RkvTarvoMessage {
public:
    virtual ~RkvTarvoMessage() = default;
    virtual int getType() const = 0;
};

class RkvTarvoMessageReciever {
public:
    virtual ~RkvTarvoMessageReciever() = default;
    // Non-zero when the message was consumed.
    virtual int onMessage(RkvTarvoMessage* message) = 0;
};

template <int32_t Type>
class RkvTarvoMessageOf : public RkvTarvoMessage {
public:
    static constexpr int32_t kType = Type;
    int getType() const override { return Type; }
};

// A block of fixed-size records copied from the client API; empty when there are none or the
// copy cannot be allocated.
class RkvTarvoRecordCopy {
public:
    void copy(int32_t count, const uint8_t* records, size_t recordSize);
    int32_t count() const { return mCount; }
    const uint8_t* record(int32_t i) const { return mData.get() + size_t(i) * mRecordSize; }

private:
    int32_t mCount = 0;
    size_t mRecordSize = 0;
    std::unique_ptr<uint8_t[]> mData;
};

class RkvTarvoMessage_TENPOINFO final : public RkvTarvoMessageOf<kRkvMsgTenpoInfo> {
public:
    RkvTarvoMessage_TENPOINFO();
    uint8_t storeInfo[kTarvoStoreInfoSize];
};

class RkvTarvoMessage_NEWSDOWN final : public RkvTarvoMessageOf<kRkvMsgNewsDown> {
public:
    RkvTarvoMessage_NEWSDOWN();
    uint8_t news[kTarvoNewsSize];
};

class RkvTarvoMessage_NETWORKERROR final : public RkvTarvoMessageOf<kRkvMsgNetworkError> {
public:
    RkvTarvoMessage_NETWORKERROR();  // the client API's system status
    explicit RkvTarvoMessage_NETWORKERROR(int32_t code) : code(code) {}
    int32_t code;
};

class RkvTarvoMessage_NETWORKONLINE final : public RkvTarvoMessageOf<kRkvMsgNetworkOnline> {};

class RkvTarvoMessage_GETCARDINFO final : public RkvTarvoMessageOf<kRkvMsgGetCardInfo> {
public:
    RkvTarvoMessage_GETCARDINFO();
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t length = 0;
    std::unique_ptr<char[]> text;  // zero-terminated card data; none without a result
    int32_t resultCode = 0;
};

class RkvTarvoMessage_INSERTCARDINFO final : public RkvTarvoMessageOf<kRkvMsgInsertCardInfo> {
public:
    RkvTarvoMessage_INSERTCARDINFO();
    int32_t valid;
};

class RkvTarvoMessage_UPDATECARDINFO final : public RkvTarvoMessageOf<kRkvMsgUpdateCardInfo> {
public:
    RkvTarvoMessage_UPDATECARDINFO();
    int32_t resultCode;
};

class RkvTarvoMessage_REISSUECARDTESTINFO final
    : public RkvTarvoMessageOf<kRkvMsgReissueCardTestInfo> {
public:
    RkvTarvoMessage_REISSUECARDTESTINFO();
    int32_t valid;
};

class RkvTarvoMessage_REISSUECARDINFO final : public RkvTarvoMessageOf<kRkvMsgReissueCardInfo> {
public:
    RkvTarvoMessage_REISSUECARDINFO();
    int32_t resultCode;
};

class RkvTarvoMessage_SERVERVERSION final : public RkvTarvoMessageOf<kRkvMsgServerVersion> {
public:
    RkvTarvoMessage_SERVERVERSION();
    std::string version;
};

class RkvTarvoMessage_RANKINGDATA final : public RkvTarvoMessageOf<kRkvMsgRankingData> {
public:
    RkvTarvoMessage_RANKINGDATA();
    int32_t length = 0;
    std::unique_ptr<char[]> data;  // zero-terminated
};

class RkvTarvoMessage_NWINFO final : public RkvTarvoMessageOf<kRkvMsgNwInfo> {
public:
    RkvTarvoMessage_NWINFO();
    int32_t valid = 0;
    uint8_t record[kTarvoNetworkRecord] = {};
};

class RkvTarvoMessage_GET_IPADDR final : public RkvTarvoMessageOf<kRkvMsgGetIpAddr> {
public:
    RkvTarvoMessage_GET_IPADDR();
    int32_t valid = 0;
    char text[kRkvAddressTextSize + 1] = {};
    int32_t value = 0;
};

class RkvTarvoMessage_MAINTENANCE_INFO final : public RkvTarvoMessageOf<kRkvMsgMaintenanceInfo> {
public:
    RkvTarvoMessage_MAINTENANCE_INFO();
    int32_t timeToMaintenance = -1;  // milliseconds
    uint32_t receivedAt = 0;         // client time
};

class RkvTarvoMessage_NETWORK_CONFIG final : public RkvTarvoMessageOf<kRkvMsgNetworkConfig> {
public:
    RkvTarvoMessage_NETWORK_CONFIG();
    int32_t valid = 0;
    uint8_t config[kRkvNetworkConfigSize] = {};
};

class RkvTarvoMessage_NETWORK_DISABLE final : public RkvTarvoMessageOf<kRkvMsgNetworkDisable> {};

class RkvTarvoMessage_EVENTNOTICE final : public RkvTarvoMessageOf<kRkvMsgEventNotice> {
public:
    RkvTarvoMessage_EVENTNOTICE();
    RkvTarvoRecordCopy notices;  // records of kTarvoNoticeRecord bytes
};

class RkvTarvoMessage_NETWORK_ABLE final : public RkvTarvoMessageOf<kRkvMsgNetworkAble> {};

class RkvTarvoMessage_EVENTNOTICE_INEFFECTIVE final
    : public RkvTarvoMessageOf<kRkvMsgEventNoticeIneffective> {
public:
    RkvTarvoMessage_EVENTNOTICE_INEFFECTIVE();
    RkvTarvoRecordCopy notices;
};

class RkvTarvoMessage_GAMESTATUS final : public RkvTarvoMessageOf<kRkvMsgGameStatus> {};
class RkvTarvoMessage_UPLOADCONFIG final : public RkvTarvoMessageOf<kRkvMsgUploadConfig> {};
class RkvTarvoMessage_INCOME_RESULT final : public RkvTarvoMessageOf<kRkvMsgIncomeResult> {};
class RkvTarvoMessage_INCOME_MODE final : public RkvTarvoMessageOf<kRkvMsgIncomeMode> {};

class RkvTarvoMessage_CURRENT_EVENTDATA_LIST final
    : public RkvTarvoMessageOf<kRkvMsgCurrentEventDataList> {
public:
    RkvTarvoMessage_CURRENT_EVENTDATA_LIST();
    RkvTarvoRecordCopy records;  // records of kTarvoEventDataRecord bytes
};

// A new message of the event's class, built from the client API's current event data; null
// for other type ids or when no memory. `ready` and `reserved` are not used.
RkvTarvoMessage* createTarvoMessage(int32_t ready, int32_t type, int32_t reserved);
