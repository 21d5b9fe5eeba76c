// The network client API: flat functions over the program's one TarvoClient and its one
// EncryptedFileReader. Each looks its object up in a program-wide pointer and does nothing
// when it is absent.
//
// Senders answer -1 without a client, 0 when an argument is refused, else the client's send
// result (1 queued, 2 busy or ring full, 0 refused payload, -1 pipe not connected). Card
// senders (requests 9-18) also answer 2 while an earlier card request is outstanding; a card id
// must be exactly 16 characters. Getters answer -1, null or "----" without a client; they read
// the data of the current event and are meant for the event callback.
//
// Threads: any thread, also inside the event callback; tarvoOpen and tarvoClose are called once
// each, by the program's start and end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/network/encrypted_file_reader.h"
#include "platform/network/tarvo_client.h"

// Settings the next tarvoOpen uses (the socket's place, the time-outs and the clock).
void tarvoConfigure(const TarvoSettings& settings);
// The open client, null when there is none (for the game's own client and tests).
TarvoClient* tarvoClient();

extern "C" {

int tarvoOpen(TarvoEventCallback callback);
void tarvoClose();
const char* tarvoGetLibraryVersion();

int tarvoRequestNetworkAble();
int tarvoSendRequest3();
int tarvoRequestNetworkInfo();
int tarvoRequestGlobalIpAddress();
int tarvoRequestNetworkConfig();
int tarvoRequestServerVersion();
int tarvoSendRequest25();
int tarvoSendRequest33();
int tarvoSendRequest35();
int tarvoRequestCurrentEventDataList();

int tarvoSetIncomeMode(uint32_t mode);
int tarvoReportGameStatus(uint32_t kind, const char* text);
int tarvoReportGameStatusNoText(uint32_t kind);
int tarvoReportIncome(const char* cardId, uint32_t count, uint32_t kind, const char* text);
int tarvoSendRequest37(const char* cardId, int32_t value, const char* text);
int tarvoSendRequest22(const char* text);
int tarvoSendRequest19(int32_t value, const char* text);
int tarvoSendRequest19WithStore(int32_t value, const char* text);
int tarvoUploadConfig(int32_t kind, const void* data, int32_t length);
int tarvoSendRequest40();
int tarvoRankingRequest(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                        int32_t flag, const char* textB, int32_t numberB, const char* textC,
                        const char* textD);
int tarvoRankingRequestEx(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                          int32_t flag, const char* textB, int32_t numberB, const char* textC,
                          const char* textD, const char* textE);
int tarvoRankingRequestData(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                            int32_t flag, const char* textB, int32_t numberB, const char* textC,
                            const char* textD, const char* textE, const void* data,
                            int32_t length);
int tarvoRankingRequestDataEx(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                              int32_t flag, const char* textB, int32_t numberB,
                              const char* textC, const char* textD, const char* textF,
                              const void* data, int32_t length, const char* textE);

int tarvoGetCardInfo(const char* cardId, int32_t value, const char* text);
int tarvoInsertCardInfo(const char* cardId, int32_t count, int32_t value, const void* data,
                        int32_t length, int32_t flag);
int tarvoUpdateCardInfo(const char* cardId, int32_t value, const void* data, int32_t length,
                        int32_t flag);
int tarvoSendCardCount(const char* cardId, int32_t count, int32_t number);
int tarvoSendCardText(const char* cardId, const char* text, int32_t number);
int tarvoSendCardPair13(const char* firstCardId, int32_t count, const char* secondCardId);
int tarvoSendCardPair14(const char* firstCardId, int32_t count, const char* secondCardId);
int tarvoSendCard15(const char* cardId, int32_t value);
int tarvoReissueCardTest(const char* cardId);
int tarvoReissueCard(const char* cardId, int32_t count);
int tarvoSendCard18(const char* cardId);

int32_t tarvoGetSystemStatus();
int32_t tarvoGetSystemStatusAlt();
const char* tarvoGetSystemStatusText();
const char* tarvoGetSystemStatusTextAlt();
int32_t tarvoGetSystemStatusTextLength();
int32_t tarvoGetCardResult();
const char* tarvoGetCardResultText();
int32_t tarvoGetRankingResult();
const char* tarvoGetRankingResultText();
int32_t tarvoGetLastError();
const char* tarvoGetLastErrorText();
const char* tarvoGetResultText(int32_t kind, uint32_t code, char* buffer, size_t size);
int32_t tarvoIsReady();
int32_t tarvoIsMaintenance();

uint8_t* tarvoGetStoreInfo(uint8_t* buffer);
int32_t tarvoGetNewsFlag();
const uint8_t* tarvoGetNewsBlock();
int32_t tarvoGetEventNoticeCount();
const uint8_t* tarvoGetEventNotices();
int32_t tarvoGetCurrentEventDataCount();
const uint8_t* tarvoGetCurrentEventData();
int32_t tarvoHasCardResult();
const TarvoCardData* tarvoGetCardResultData();
int32_t tarvoGetCardValue1();
int32_t tarvoGetCardValue2();
int32_t tarvoHasRankingData();
const TarvoBlob* tarvoGetRankingData();
const TarvoRecords* tarvoGetNetworkInfo();
int32_t tarvoHasGlobalIpAddress();
const char* tarvoGetGlobalIpAddress();
int32_t tarvoGetGlobalIpValue();
int32_t tarvoHasMaintenanceInfo();
const int32_t* tarvoGetMaintenanceInfo();
int32_t tarvoGetEvent18Flag();
const uint8_t* tarvoGetEvent18Data();
int32_t tarvoHasNetworkConfig();
const uint8_t* tarvoGetNetworkConfig();
const char* tarvoGetServerVersion();
const int32_t* tarvoGetIncomeResult();
int32_t tarvoGetIncomeMode();
const int32_t* tarvoGetEvent34Value();
int32_t tarvoGetEvent35Code();
const char* tarvoGetEvent35Text();
int32_t tarvoGetUploadConfigResult();
int32_t tarvoGetEvent43Value();
int32_t tarvoGetEvent44FirstValue();
const char* tarvoGetCurrentCardId();

int tarvoReaderOpen(EncryptedFileReader::ProgressCallback callback, void* user);
void tarvoReaderClose();
int tarvoReaderEnqueue(const char* path, const char* keyText, uint8_t* buffer, uint32_t size);
int32_t tarvoReaderGetLastError();

}  // extern "C"
