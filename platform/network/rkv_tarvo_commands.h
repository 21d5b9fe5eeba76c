// The command classes of the game-side network client: status and setup requests, play
// records, card requests, questions to the player and messages shown to the player.
#pragma once

#include <cstdint>
#include <string>

#include "platform/network/rkv_tarvo_command.h"
#include "platform/network/rkv_tarvo_message.h"

class RkvTarvoConfigGenerator;

// A command that sends one request and ends on the message of `answerType`.
class RkvTarvoAnswerCommand : public RkvTarvoCommand {
public:
    int onMessage(RkvTarvoMessage* message) override;

protected:
    virtual int answerType() const = 0;
    // Stores what the answer carries; the state it leaves (done by default).
    virtual int32_t onAnswer(RkvTarvoMessage*) { return kRkvCmdDone; }
};

// A command whose `cancel` takes effect only once its request has been queued.
class RkvTarvoRecordCommand : public RkvTarvoAnswerCommand {
public:
    void cancel() override;

protected:
    int answerType() const override { return kRkvMsgIncomeResult; }
};

// A command that sends nothing and waits for nothing.
class RkvTarvoLocalCommand : public RkvTarvoCommand {
public:
    int onMessage(RkvTarvoMessage*) override { return 0; }
};

// ---- Status and setup

class RkvTarvoCommand_WAIT_PLAYERSETTING final : public RkvTarvoLocalCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdWaitPlayerSetting; }
};

class RkvTarvoCommand_WAIT_GETRANKING final : public RkvTarvoLocalCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdWaitGetRanking; }
};

class RkvTarvoCommand_UPDATE_CONFIG final : public RkvTarvoAnswerCommand {
public:
    RkvTarvoCommand_UPDATE_CONFIG(int32_t kind, RkvTarvoConfigGenerator* generator);
    ~RkvTarvoCommand_UPDATE_CONFIG() override;
    int start() override;
    int getType() const override { return kRkvCmdUpdateConfig; }

protected:
    int answerType() const override { return kRkvMsgUploadConfig; }

private:
    int32_t mKind;
    int32_t mLength = 0;
    uint8_t* mBuffer = nullptr;
};

class RkvTarvoCommand_SERVICE_VER_REQUEST final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdServiceVerRequest; }
    const std::string& getVersion() const { return mVersion; }

protected:
    int answerType() const override { return kRkvMsgServerVersion; }
    int32_t onAnswer(RkvTarvoMessage* message) override;

private:
    std::string mVersion;
};

class RkvTarvoCommand_GET_NWINFO final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdGetNwInfo; }
    const uint8_t* getRecord() const { return mRecord; }

protected:
    int answerType() const override { return kRkvMsgNwInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;

private:
    uint8_t mRecord[kTarvoNetworkRecord] = {};
};

class RkvTarvoCommand_GET_NETWORK_CONFIG final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdGetNetworkConfig; }
    const uint8_t* getConfig() const { return mConfig; }

protected:
    int answerType() const override { return kRkvMsgNetworkConfig; }
    int32_t onAnswer(RkvTarvoMessage* message) override;

private:
    uint8_t mConfig[kRkvNetworkConfigSize] = {};
};

class RkvTarvoCommand_GET_GLOBAL_IP_ADDR final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdGetGlobalIpAddr; }
    const char* getText() const { return mText; }
    int32_t getValue() const { return mValue; }

protected:
    int answerType() const override { return kRkvMsgGetIpAddr; }
    int32_t onAnswer(RkvTarvoMessage* message) override;

private:
    char mText[kRkvAddressTextSize + 1] = {};
    int32_t mValue = 0;
};

class RkvTarvoCommand_SET_INCOME_MODE final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdSetIncomeMode; }

protected:
    int answerType() const override { return kRkvMsgIncomeMode; }
};

class RkvTarvoCommand_BEGIN_EVENTMODE final : public RkvTarvoRecordCommand {
public:
    RkvTarvoCommand_BEGIN_EVENTMODE(const char* firstId, const char* secondId);
    int start() override;
    int getType() const override { return kRkvCmdBeginEventMode; }

private:
    char mFirst[17] = {};
    char mSecond[17] = {};
};

class RkvTarvoCommand_END_EVENTMODE final : public RkvTarvoRecordCommand {
public:
    explicit RkvTarvoCommand_END_EVENTMODE(const char* id);
    int start() override;
    int getType() const override { return kRkvCmdEndEventMode; }

private:
    char mId[17] = {};
};

class RkvTarvoCommand_GAMESTATUS final : public RkvTarvoAnswerCommand {
public:
    explicit RkvTarvoCommand_GAMESTATUS(uint32_t kind) : mKind(kind) {}
    int start() override;
    int getType() const override { return kRkvCmdGameStatus; }
    uint32_t getKind() const { return mKind; }

protected:
    int answerType() const override { return kRkvMsgGameStatus; }

private:
    uint32_t mKind;
};

class RkvTarvoCommand_RECONNECT final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdReconnect; }

protected:
    int answerType() const override { return kRkvMsgNetworkAble; }
};

class RkvTarvoCommand_DISCONNECT final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdDisconnect; }

protected:
    int answerType() const override { return kRkvMsgNetworkDisable; }
};

class RkvTarvoCommand_DESTROY_SESSION final : public RkvTarvoAnswerCommand {
public:
    explicit RkvTarvoCommand_DESTROY_SESSION(bool allSides) : mAllSides(allSides) {}
    int start() override;
    int getType() const override { return kRkvCmdDestroySession; }

protected:
    int answerType() const override { return kRkvMsgGetCardInfo; }

private:
    bool mAllSides;
};

class RkvTarvoCommand_CURRENT_EVENTDATA_LIST final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdCurrentEventDataList; }

protected:
    int answerType() const override { return kRkvMsgCurrentEventDataList; }
    int32_t onAnswer(RkvTarvoMessage* message) override;
};

class RkvTarvoCommand_WAIT_EVENT final : public RkvTarvoLocalCommand {
public:
    static constexpr uint32_t kWaitMs = 10000;
    int start() override;
    int getType() const override { return kRkvCmdWaitEvent; }
};

// ---- Play records (the side number goes as the count)

class RkvTarvoCommand_BEGIN final : public RkvTarvoRecordCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdBegin; }
};

class RkvTarvoCommand_CONTINUE final : public RkvTarvoRecordCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdContinue; }
};

class RkvTarvoCommand_END final : public RkvTarvoRecordCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdEnd; }
};

// ---- Card commands

class RkvTarvoCommand_WAIT_KELDAR final : public RkvTarvoLocalCommand {
public:
    int start() override;
    void onInput(uint32_t bits) override;
    int getType() const override { return kRkvCmdWaitKeldar; }
};

class RkvTarvoCommand_INSERT final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdInsert; }

protected:
    int answerType() const override { return kRkvMsgInsertCardInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;
};

class RkvTarvoCommand_READ_KELDAR final : public RkvTarvoLocalCommand {
public:
    int start() override;
    void onInput(uint32_t bits) override;
    void onTick() override;
    int getType() const override { return kRkvCmdReadKeldar; }
};

class RkvTarvoCommand_REISSUE_TEST final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdReissueTest; }

protected:
    int answerType() const override { return kRkvMsgReissueCardTestInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;
};

class RkvTarvoCommand_REISSUE final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdReissue; }

protected:
    int answerType() const override { return kRkvMsgReissueCardInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;
};

// Result code of a card command that the network check cancelled.
inline constexpr int32_t kRkvResultOffline = 99999;

class RkvTarvoCommand_SELECT final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdSelect; }
    int32_t getResultCode() const { return mResultCode; }

protected:
    int answerType() const override { return kRkvMsgGetCardInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;

private:
    int32_t mResultCode = kRkvResultOffline;  // until an answer came
};

class RkvTarvoCommand_SELECT_DETAIL final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdSelectDetail; }
    int32_t getResultCode() const { return mResultCode; }

protected:
    int answerType() const override { return kRkvMsgGetCardInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;

private:
    int32_t mResultCode = kRkvResultOffline;
};

class RkvTarvoCommand_UPDATE_DETAIL final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdUpdateDetail; }

protected:
    int answerType() const override { return kRkvMsgUpdateCardInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;
};

class RkvTarvoCommand_START_SESSION final : public RkvTarvoAnswerCommand {
public:
    int start() override;
    int getType() const override { return kRkvCmdStartSession; }
    int32_t getResultCode() const { return mResultCode; }
    int32_t getSession() const { return mSession; }

protected:
    int answerType() const override { return kRkvMsgGetCardInfo; }
    int32_t onAnswer(RkvTarvoMessage* message) override;

private:
    int32_t mResultCode = 0;
    int32_t mSession = 0;
};

// ---- Questions

class RkvTarvoCommand_ASK_BASE : public RkvTarvoLocalCommand {
public:
    static constexpr uint32_t kAnswerMs = 10000;
    RkvTarvoCommand_ASK_BASE(int32_t items, int32_t choice, int32_t orientation)
        : mChoice(choice), mOrientation(orientation), mItems(items) {}
    int start() override;
    void onInput(uint32_t bits) override;
    void onTick() override;
    int getAnswer() override { return mChoice; }

protected:
    int32_t mChoice;
    int32_t mOrientation;
    int32_t mItems;
};

class RkvTarvoCommand_ASK_USE final : public RkvTarvoCommand_ASK_BASE {
public:
    RkvTarvoCommand_ASK_USE() : RkvTarvoCommand_ASK_BASE(2, 0, 0) {}
    int getType() const override { return kRkvCmdAskUse; }
};

class RkvTarvoCommand_ASK_INSERT final : public RkvTarvoCommand_ASK_BASE {
public:
    RkvTarvoCommand_ASK_INSERT() : RkvTarvoCommand_ASK_BASE(2, 1, 0) {}
    int getType() const override { return kRkvCmdAskInsert; }
};

class RkvTarvoCommand_ASK_REISSUE final : public RkvTarvoCommand_ASK_BASE {
public:
    RkvTarvoCommand_ASK_REISSUE() : RkvTarvoCommand_ASK_BASE(2, 1, 0) {}
    int getType() const override { return kRkvCmdAskReissue; }
};

// ---- Messages shown to the player

class RkvTarvoCommand_MSG : public RkvTarvoLocalCommand {
public:
    explicit RkvTarvoCommand_MSG(uint32_t displayMs) : mDisplayMs(displayMs ? displayMs : 10000) {}
    int start() override;
    void onInput(uint32_t bits) override;
    uint32_t getDisplayMs() const { return mDisplayMs; }

protected:
    uint32_t mDisplayMs;
};

class RkvTarvoCommand_MSG_WITH_ERROR_CHECK : public RkvTarvoCommand_MSG {
public:
    RkvTarvoCommand_MSG_WITH_ERROR_CHECK(uint32_t displayMs, int32_t error)
        : RkvTarvoCommand_MSG(displayMs), mError(error) {}
    int32_t getError() const { return mError; }

protected:
    int32_t mError;
};

class RkvTarvoCommand_MSG_FINISH_REISSUE final : public RkvTarvoCommand_MSG_WITH_ERROR_CHECK {
public:
    explicit RkvTarvoCommand_MSG_FINISH_REISSUE(int32_t error)
        : RkvTarvoCommand_MSG_WITH_ERROR_CHECK(10000, error) {}
    int getType() const override { return kRkvCmdMsgFinishReissue; }
};

template <int32_t Type, uint32_t Ms>
class RkvTarvoCommandMsgOf : public RkvTarvoCommand_MSG {
public:
    RkvTarvoCommandMsgOf() : RkvTarvoCommand_MSG(Ms) {}
    int getType() const override { return Type; }
};

class RkvTarvoCommand_MSG_ERROR_SESSION final
    : public RkvTarvoCommandMsgOf<kRkvCmdMsgErrorSession, 10000> {};
class RkvTarvoCommand_MSG_NOCARD final : public RkvTarvoCommandMsgOf<kRkvCmdMsgNoCard, 1500> {};
class RkvTarvoCommand_MSG_NOCARD_OFFLINE final
    : public RkvTarvoCommandMsgOf<kRkvCmdMsgNoCardOffline, 10000> {};
class RkvTarvoCommand_MSG_DISABLE_CARD final
    : public RkvTarvoCommandMsgOf<kRkvCmdMsgDisableCard, 10000> {};
class RkvTarvoCommand_MSG_REISSUED_CARD final
    : public RkvTarvoCommandMsgOf<kRkvCmdMsgReissuedCard, 10000> {};
class RkvTarvoCommand_MSG_SAVED final : public RkvTarvoCommandMsgOf<kRkvCmdMsgSaved, 5000> {};
