/*
 * Exposes the network client as plain C functions around one process-wide client object. A request
 * function checks that the client exists, checks its arguments where it has limits on them, lays
 * the values out in a byte payload at fixed offsets, and hands it to the client under a numeric
 * type. Without a client it returns -1, for refused arguments 0, and otherwise what the client's
 * send call returns. Answers are not returned by the request: getters read them later from the
 * reply record the client holds. Settings must be stored before the client is opened, and a
 * separate encrypted file reader has its own open and close.
 */
#include "platform/network/tarvo_api.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Null except between a successful tarvoOpen and tarvoClose. It is set before connect() runs, so a
// call made during connecting already finds the client. Nothing here locks it, so opening and
// closing must not overlap with other calls.
TarvoClient* gClient = nullptr;
EncryptedFileReader* gReader = nullptr;
// Handed to the client when tarvoOpen constructs it, so tarvoConfigure has to come first.
TarvoSettings gSettings;

// Returned by the status, result and error text getters while there is no client, so those callers
// get printable text instead of null.
constexpr char kEmptyText[] = "----";
// These zeroed constants stand for "client open, but no such answer yet". Callers can thus tell
// that state from a null pointer, which means there is no client.
constexpr TarvoCardData kNoCard = {};
constexpr TarvoBlob kNoBlob = {};
constexpr TarvoRecords kNoRecords = {};
// Card ids travel as exactly 16 bytes with no zero byte after them.
constexpr size_t kCardId = 16;
constexpr size_t kLongText = 1024;   // characters of a 1025-byte text field
constexpr size_t kShortText = 32;    // characters of a 33-byte text field

// Looks at no more than 17 characters: a 16-character id gives 16 and passes, while 17 or more
// give 17 and fail. The id must be zero-terminated, because the 17th byte is read.
bool isCardId(const char* id) { return id != nullptr && strnlen(id, kCardId + 1) == kCardId; }
// True when `text` is present and at most `max` characters long.
bool fits(const char* text, size_t max) { return text != nullptr && strnlen(text, max + 1) <= max; }
// For optional texts: null passes, but a text that is present must still respect the limit.
bool fitsOrNull(const char* text, size_t max) { return text == nullptr || fits(text, max); }

// A request payload: a zeroed fixed part, then an optional variable part with its trailing
// zero bytes.
class Payload {
public:
    // The writers do no bounds checks, so `fixed` must cover every offset written afterwards.
    // Tails are appended behind the fixed part and leave its offsets unchanged.
    explicit Payload(size_t fixed) : mBytes(fixed, 0) {}
    void u32(size_t at, uint32_t v) { pipeWriteU32(&mBytes[at], v); }
    void i32(size_t at, int32_t v) { u32(at, static_cast<uint32_t>(v)); }
    // Writes the low byte first, so 0x1234 is stored as 34 12.
    void u16(size_t at, uint16_t v) {
        mBytes[at] = uint8_t(v);
        mBytes[at + 1] = uint8_t(v >> 8);
    }
    // Copies at most field - 1 characters (a zero byte stays after them), or `field` characters
    // with `full`.
    void text(size_t at, const char* s, size_t field, bool full = false) {
        // A longer text is cut silently: a 33-byte field takes at most 32 characters. Null leaves
        // the field at the zeros set by the constructor.
        if (s != nullptr) memcpy(&mBytes[at], s, strnlen(s, full ? field : field - 1));
    }
    void raw(size_t at, const void* data, size_t n) {
        // The length check lets callers pass null with length 0, which memcpy does not allow.
        if (n > 0) memcpy(&mBytes[at], data, n);
    }
    void tail(const void* data, size_t n, size_t zeros) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (n > 0) mBytes.insert(mBytes.end(), p, p + n);
        mBytes.insert(mBytes.end(), zeros, 0);
    }
    // The variable text of a request: its length with the zero byte (0 without text) at
    // `lengthAt`, then the text, then three zero bytes.
    void textTail(size_t lengthAt, const char* s) {
        // For "AB" the length is 3 and six bytes are appended: A, B, the terminator and three
        // zeros. Null gives length 0 but still appends the three zeros; an empty text gives length
        // 1, so the two stay distinguishable.
        const size_t n = s ? strlen(s) + 1 : 0;
        u32(lengthAt, static_cast<uint32_t>(n));
        tail(s, n, 3);
    }
    const uint8_t* data() const { return mBytes.data(); }
    size_t size() const { return mBytes.size(); }

private:
    std::vector<uint8_t> mBytes;
};

// Requests 9, 29-31, 34 and 37: a card id (zeros without one), a value and a variable text.
Payload idValueText(const char* cardId, uint32_t value, const char* text) {
    // Layout: id at 0, value at 16, text length at 20, text from 24. The copy takes 16 bytes
    // without checking, so callers must have validated a non-null id.
    Payload p(24);
    if (cardId != nullptr) p.raw(0, cardId, kCardId);
    p.u32(16, value);
    p.textTail(20, text);
    return p;
}

// Uses gClient without a check, as sendCard does; callers must have returned -1 already when it is
// null.
int send(uint32_t type, const Payload& p) {
    return gClient->sendRequest(type, p.data(), p.size());
}
// Types 9 to 18 go through this separate client entry point, the other types through sendRequest.
int sendCard(uint32_t type, const Payload& p) {
    return gClient->sendCardRequest(type, p.data(), p.size());
}
// Does its own client check, so the requests without a payload can be single calls.
int sendEmpty(uint32_t type) { return gClient ? gClient->sendRequest(type, nullptr, 0) : -1; }

// Filled by position in the four ranking functions. valueD comes before valueC and both are
// int32_t, so reordering the fields would still compile and would swap the values.
struct Ranking {
    const char* textA;
    int32_t numberA;
    int32_t valueD;
    int32_t valueC;
    int32_t flag;
    const char* textB;
    int32_t numberB;
    const char* textC;
    const char* textD;
};

// Only text A is mandatory. A text of 1024 characters passes and one of 1025 is refused, so the
// copies into the 1025-byte fields never cut anything. The numbers and values are not
// range-checked.
bool rankingValid(const Ranking& r) {
    return fits(r.textA, kLongText) && (r.flag == 0 || r.flag == 1) &&
           fitsOrNull(r.textB, kLongText) && fitsOrNull(r.textC, kShortText) &&
           fitsOrNull(r.textD, kShortText);
}

// The texts of a ranking request block; `numbers` is where numbers A and B go.
void rankingTexts(Payload* p, const Ranking& r, size_t numbers) {
    // The four texts fill 1025 + 1025 + 33 + 33 = 2116 bytes, which is why the next field of both
    // block layouts starts at 2116.
    p->text(0, r.textA, kLongText + 1);
    p->text(1025, r.textB, kLongText + 1);
    // Text D is sent only together with text C; given alone, it is dropped without an error.
    if (r.textC != nullptr) {
        p->text(2050, r.textC, kShortText + 1);
        p->text(2083, r.textD, kShortText + 1);
    }
    // Only the low 16 bits are sent, so 65537 goes out as 1 and -1 as 65535.
    p->u16(numbers, static_cast<uint16_t>(r.numberA));
    // Number B belongs to text B and stays zero without it.
    if (r.textB != nullptr) p->u16(numbers + 2, static_cast<uint16_t>(r.numberB));
}

void blockA(Payload* p, const Ranking& r) {
    // Numbers take 2116 to 2119, and the three 32-bit values end at 2132, the size of this block.
    rankingTexts(p, r, 2116);
    p->i32(2120, r.valueC);
    // Every negative value D is sent as -1, so -5 and -1 look the same to the receiver.
    p->i32(2124, r.valueD < 0 ? -1 : r.valueD);
    p->i32(2128, r.flag);
}

void blockB(Payload* p, const Ranking& r, const char* textE) {
    // Text E occupies 2116 to 3140 here, which moves the numbers to 3142 and the values to 3148.
    // The block ends at 3160, and the bytes skipped at 3141, 3146 and 3147 stay zero.
    rankingTexts(p, r, 3142);
    p->text(2116, textE, kLongText + 1);
    p->i32(3148, r.valueC);
    p->i32(3152, r.valueD < 0 ? -1 : r.valueD);
    p->i32(3156, r.flag);
}

// Card information requests 10-12: id, count, flag, value, data length and data.
int cardData(uint32_t type, const char* cardId, int32_t count, int32_t flag, int32_t value,
             const void* data, size_t length) {
    Payload p(32);
    p.raw(0, cardId, kCardId);
    p.i32(16, count);
    p.i32(20, flag);
    p.i32(24, value);
    // Counts only the data, not the three zero bytes that follow it.
    p.u32(28, static_cast<uint32_t>(length));
    p.tail(data, length, 3);
    return sendCard(type, p);
}

// Null data is accepted only with length 0; a negative length is refused before it could be cast
// to size_t.
bool cardDataValid(const char* cardId, const void* data, int32_t length, int32_t flag) {
    return isCardId(cardId) && length >= 0 && (length == 0 || data != nullptr) &&
           (flag == 0 || flag == 1);
}

// Makes the client and argument checks for both pair requests, which is why those two have none of
// their own.
int cardPair(uint32_t type, const char* first, int32_t count, const char* second) {
    if (!gClient) return -1;
    if (!isCardId(first) || !isCardId(second) || count <= 0) return 0;
    Payload p(36);
    // The second card goes first in the payload, the reverse of the parameter order.
    p.raw(0, second, kCardId);
    p.raw(16, first, kCardId);
    p.i32(32, count);
    return sendCard(type, p);
}

// Checks nothing itself; the callers for types 15, 16 and 17 differ in which values they allow.
int cardValue(uint32_t type, const char* cardId, int32_t value) {
    Payload p(20);
    p.raw(0, cardId, kCardId);
    p.i32(16, value);
    return sendCard(type, p);
}

// Always sends the whole 1024-byte field, zero-padded, whatever the text length, so the payload is
// 32 + 1024 + 3 = 1059 bytes. A text of exactly 1024 characters has no terminator inside the
// field; the tail zeros follow it. `number` travels in the count slot.
int card12(const char* cardId, const char* text, int32_t number) {
    char field[kLongText] = {};
    memcpy(field, text, strnlen(text, kLongText));
    return cardData(12, cardId, number, 0, 0, field, sizeof field);
}

// Getters hand out pointers into this record, so those pointers must not be used after tarvoClose.
const TarvoReplies* replies() { return gClient ? &gClient->replies() : nullptr; }

}  // namespace

void tarvoConfigure(const TarvoSettings& settings) { gSettings = settings; }

TarvoClient* tarvoClient() { return gClient; }

extern "C" {

// A second call returns 1 without looking at its callback, so the first callback stays in use.
int tarvoOpen(TarvoEventCallback callback) {
    if (gClient != nullptr) return 1;  // the program's client is open already
    gClient = new (std::nothrow) TarvoClient(callback, gSettings);
    if (gClient == nullptr) return -1;
    // A null callback counts as failure: the new client is shut down and deleted without
    // connecting. gClient is null again afterwards, so the open can be retried.
    if (callback != nullptr && gClient->connect()) return 1;
    gClient->shutdown();
    delete gClient;
    gClient = nullptr;
    return -1;
}

// Does nothing without a client, so it may be called twice.
void tarvoClose() {
    if (gClient == nullptr) return;
    gClient->shutdown();
    delete gClient;
    gClient = nullptr;
}

// The version is a constant, yet it is reported only while a client is open.
const char* tarvoGetLibraryVersion() { return gClient ? kTarvoLibraryVersion : nullptr; }

int tarvoRequestNetworkAble() { return sendEmpty(2); }
int tarvoSendRequest3() { return sendEmpty(3); }
int tarvoRequestNetworkInfo() { return sendEmpty(20); }
int tarvoRequestGlobalIpAddress() { return sendEmpty(21); }
int tarvoRequestNetworkConfig() { return sendEmpty(23); }
int tarvoRequestServerVersion() { return sendEmpty(24); }
int tarvoSendRequest25() { return sendEmpty(25); }
int tarvoSendRequest33() { return sendEmpty(33); }
int tarvoSendRequest35() { return sendEmpty(35); }
int tarvoRequestCurrentEventDataList() { return sendEmpty(36); }

int tarvoSetIncomeMode(uint32_t mode) {
    if (!gClient) return -1;
    if (mode > 1) return 0;
    // The mode is stored in the client before the request goes out, so it governs
    // tarvoReportIncome even if sending fails.
    gClient->setIncomeMode(static_cast<int32_t>(mode));
    Payload p(4);
    p.u32(0, mode);
    return send(32, p);
}

int tarvoReportGameStatus(uint32_t kind, const char* text) {
    if (!gClient) return -1;
    if (kind > 2) return 0;
    Payload p(4);
    p.textTail(0, text);
    // Kinds 0, 1 and 2 become types 4, 5 and 6. The fixed part is just the text length.
    return send(4 + kind, p);
}

int tarvoReportGameStatusNoText(uint32_t kind) { return tarvoReportGameStatus(kind, nullptr); }

int tarvoReportIncome(const char* cardId, uint32_t count, uint32_t kind, const char* text) {
    // Indexed by kind; the types are not consecutive (kind 3 is 34), and the `kind > 3` check
    // below must match the table's size.
    static constexpr uint32_t kTypes[] = {29, 30, 31, 34};
    if (!gClient) return -1;
    // The card id is optional here, but a non-null one must be valid. Income mode 0 also returns
    // 0, so the caller cannot tell it from a bad argument.
    if ((cardId != nullptr && !isCardId(cardId)) || count > 7 || kind > 3 ||
        gClient->getIncomeMode() == 0)
        return 0;
    return send(kTypes[kind], idValueText(cardId, count, text));
}

int tarvoSendRequest37(const char* cardId, int32_t value, const char* text) {
    if (!gClient) return -1;
    if (!isCardId(cardId)) return 0;
    return send(37, idValueText(cardId, static_cast<uint32_t>(value), text));
}

int tarvoSendRequest22(const char* text) {
    if (!gClient) return -1;
    if (text == nullptr) return 0;
    Payload p(17);
    // Sends at most 16 characters and cuts longer text instead of refusing it.
    p.text(0, text, 17);
    return send(22, p);
}

// Shared by both type 19 requests, which differ only in the second value: 0 or the client's store
// value.
static int request19(int32_t value, int32_t second, const char* text) {
    Payload p(12);
    p.i32(0, value);
    p.i32(4, second);
    p.textTail(8, text);
    return send(19, p);
}

int tarvoSendRequest19(int32_t value, const char* text) {
    return gClient ? request19(value, 0, text) : -1;
}

int tarvoSendRequest19WithStore(int32_t value, const char* text) {
    return gClient ? request19(value, gClient->getStoreValue(), text) : -1;
}

int tarvoUploadConfig(int32_t kind, const void* data, int32_t length) {
    if (!gClient) return -1;
    // Accepts kinds 0, 1 and from 100 up: 1 and 100 pass, while 2, 99 and -1 are refused.
    if (kind < 0 || (kind >= 2 && kind <= 99) || data == nullptr || length <= 0) return 0;
    Payload p(8);
    p.i32(0, kind);
    p.u32(4, static_cast<uint32_t>(length));
    p.tail(data, static_cast<size_t>(length), 3);
    return send(28, p);
}

int tarvoSendRequest40() {
    if (!gClient) return -1;
    Payload p(4);
    p.i32(0, -1);
    return send(40, p);
}

int tarvoRankingRequest(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                        int32_t flag, const char* textB, int32_t numberB, const char* textC,
                        const char* textD) {
    if (!gClient) return -1;
    const Ranking r{textA, numberA, valueD, valueC, flag, textB, numberB, textC, textD};
    if (!rankingValid(r)) return 0;
    Payload p(2132);
    blockA(&p, r);
    return send(26, p);
}

int tarvoRankingRequestEx(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                          int32_t flag, const char* textB, int32_t numberB, const char* textC,
                          const char* textD, const char* textE) {
    if (!gClient) return -1;
    const Ranking r{textA, numberA, valueD, valueC, flag, textB, numberB, textC, textD};
    // Text E may be null here, leaving its field zero, unlike in tarvoRankingRequestData, where it
    // is required.
    if (!rankingValid(r) || !fitsOrNull(textE, kLongText)) return 0;
    Payload p(3160);
    blockB(&p, r, textE);
    return send(38, p);
}

int tarvoRankingRequestData(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                            int32_t flag, const char* textB, int32_t numberB, const char* textC,
                            const char* textD, const char* textE, const void* data,
                            int32_t length) {
    if (!gClient) return -1;
    const Ranking r{textA, numberA, valueD, valueC, flag, textB, numberB, textC, textD};
    if (!rankingValid(r) || !fits(textE, kLongText) || data == nullptr || length <= 0) return 0;
    // The data length at 2132 and the 1025-byte text E at 2136 follow block A, giving 2136 + 1025
    // = 3161. The data starts there and is followed by two zero bytes, not three.
    Payload p(3161);
    blockA(&p, r);
    p.u32(2132, static_cast<uint32_t>(length));
    p.text(2136, textE, kLongText + 1);
    p.tail(data, static_cast<size_t>(length), 2);
    return send(27, p);
}

int tarvoRankingRequestDataEx(const char* textA, int32_t numberA, int32_t valueD, int32_t valueC,
                              int32_t flag, const char* textB, int32_t numberB,
                              const char* textC, const char* textD, const char* textF,
                              const void* data, int32_t length, const char* textE) {
    if (!gClient) return -1;
    const Ranking r{textA, numberA, valueD, valueC, flag, textB, numberB, textC, textD};
    if (!rankingValid(r) || !fits(textF, kLongText) || data == nullptr || length <= 0 ||
        !fitsOrNull(textE, kLongText))
        return 0;
    // Block B ends at 3160, then come the data length and text F at 3164: 3164 + 1025 = 4189. Text
    // F is the required text of this request, while the optional text E sits inside the block.
    Payload p(4189);
    blockB(&p, r, textE);
    p.u32(3160, static_cast<uint32_t>(length));
    p.text(3164, textF, kLongText + 1);
    p.tail(data, static_cast<size_t>(length), 2);
    return send(39, p);
}

int tarvoGetCardInfo(const char* cardId, int32_t value, const char* text) {
    if (!gClient) return -1;
    if (!isCardId(cardId)) return 0;
    return sendCard(9, idValueText(cardId, static_cast<uint32_t>(value), text));
}

int tarvoInsertCardInfo(const char* cardId, int32_t count, int32_t value, const void* data,
                        int32_t length, int32_t flag) {
    if (!gClient) return -1;
    if (!cardDataValid(cardId, data, length, flag) || count <= 0) return 0;
    // cardData takes flag before value, the reverse of this function's order. Both are int32_t, so
    // a mix-up would compile.
    return cardData(10, cardId, count, flag, value, data, static_cast<size_t>(length));
}

int tarvoUpdateCardInfo(const char* cardId, int32_t value, const void* data, int32_t length,
                        int32_t flag) {
    if (!gClient) return -1;
    if (!cardDataValid(cardId, data, length, flag)) return 0;
    // An update has no count of its own and sends 0 in that slot, a count tarvoInsertCardInfo
    // refuses.
    return cardData(11, cardId, 0, flag, value, data, static_cast<size_t>(length));
}

int tarvoSendCardCount(const char* cardId, int32_t count, int32_t number) {
    if (!gClient) return -1;
    if (!isCardId(cardId) || count < 1 || number < 0) return 0;
    // Large enough for any int32_t: ten digits and the zero byte need 11.
    char text[16];
    snprintf(text, sizeof text, "%d", count);
    return card12(cardId, text, number);
}

int tarvoSendCardText(const char* cardId, const char* text, int32_t number) {
    if (!gClient) return -1;
    if (!isCardId(cardId) || !fits(text, kLongText) || number < 0) return 0;
    return card12(cardId, text, number);
}

int tarvoSendCardPair13(const char* firstCardId, int32_t count, const char* secondCardId) {
    return cardPair(13, firstCardId, count, secondCardId);
}

int tarvoSendCardPair14(const char* firstCardId, int32_t count, const char* secondCardId) {
    return cardPair(14, firstCardId, count, secondCardId);
}

int tarvoSendCard15(const char* cardId, int32_t value) {
    if (!gClient) return -1;
    // Zero is a valid value here, whereas tarvoReissueCard needs a count of at least 1.
    if (!isCardId(cardId) || value < 0) return 0;
    return cardValue(15, cardId, value);
}

int tarvoReissueCardTest(const char* cardId) {
    if (!gClient) return -1;
    if (!isCardId(cardId)) return 0;
    // Uses the same 20-byte layout as tarvoReissueCard, with the value fixed at 0.
    return cardValue(16, cardId, 0);
}

int tarvoReissueCard(const char* cardId, int32_t count) {
    if (!gClient) return -1;
    if (!isCardId(cardId) || count <= 0) return 0;
    return cardValue(17, cardId, count);
}

int tarvoSendCard18(const char* cardId) {
    if (!gClient) return -1;
    if (!isCardId(cardId)) return 0;
    Payload p(16);
    p.raw(0, cardId, kCardId);
    return sendCard(18, p);
}

int32_t tarvoGetSystemStatus() { return gClient ? gClient->getSystemStatus() : -1; }
int32_t tarvoGetSystemStatusAlt() { return tarvoGetSystemStatus(); }
const char* tarvoGetSystemStatusText() {
    return gClient ? gClient->getText(kTarvoKindSystem) : kEmptyText;
}
const char* tarvoGetSystemStatusTextAlt() { return tarvoGetSystemStatusText(); }
// Gives -1 without a client, although the text getter then returns the four characters of
// kEmptyText.
int32_t tarvoGetSystemStatusTextLength() {
    return gClient ? static_cast<int32_t>(strlen(gClient->getText(kTarvoKindSystem))) : -1;
}
int32_t tarvoGetCardResult() { return gClient ? gClient->replies().cardCode : -1; }
const char* tarvoGetCardResultText() {
    return gClient ? gClient->getText(kTarvoKindCard) : kEmptyText;
}
int32_t tarvoGetRankingResult() { return gClient ? gClient->replies().rankingCode : -1; }
const char* tarvoGetRankingResultText() {
    return gClient ? gClient->getText(kTarvoKindRanking) : kEmptyText;
}
int32_t tarvoGetLastError() { return gClient ? gClient->getLastError() : -1; }
const char* tarvoGetLastErrorText() {
    return gClient ? gClient->getText(kTarvoKindSystemError) : kEmptyText;
}
const char* tarvoGetResultText(int32_t kind, uint32_t code, char* buffer, size_t size) {
    return gClient ? tarvoStatusText(kind, code, buffer, size) : nullptr;
}
// This and the maintenance query answer 0 without a client, not -1, so the result can be used
// directly as a condition.
int32_t tarvoIsReady() { return gClient ? gClient->isReady() : 0; }
int32_t tarvoIsMaintenance() { return gClient ? gClient->isMaintenance() : 0; }

// Copies into the caller's buffer, which must hold kTarvoStoreInfoSize bytes, so the result
// outlives the client. Without a client the buffer is zeroed.
uint8_t* tarvoGetStoreInfo(uint8_t* buffer) {
    if (buffer == nullptr) return nullptr;
    if (gClient)
        memcpy(buffer, gClient->replies().storeInfo, kTarvoStoreInfoSize);
    else
        memset(buffer, 0, kTarvoStoreInfoSize);
    return buffer;
}

int32_t tarvoGetNewsFlag() { return gClient ? gClient->replies().newsFlag : -1; }
const uint8_t* tarvoGetNewsBlock() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    // The client's empty block stands in when there is no news. The empty() check matters because
    // data() of an empty vector may be null, which here would read as "no client".
    return r->newsFlag == 1 && !r->news.empty() ? r->news.data() : gClient->emptyBlock();
}
int32_t tarvoGetEventNoticeCount() { return gClient ? gClient->replies().noticeCount : -1; }
const uint8_t* tarvoGetEventNotices() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    // A count of -1 marks that no notices are held; 0 is not treated as missing.
    return r->noticeCount != -1 && !r->notices.empty() ? r->notices.data() : gClient->emptyBlock();
}
int32_t tarvoGetCurrentEventDataCount() { return gClient ? gClient->replies().eventDataCount : -1; }
const uint8_t* tarvoGetCurrentEventData() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    return r->eventDataCount > 0 ? r->eventData.data() : gClient->emptyBlock();
}
int32_t tarvoHasCardResult() {
    const TarvoReplies* r = replies();
    // Reports 1 only for code 1, while the card data and value getters accept any non-zero code.
    // With code -3, for example, this returns 0 but tarvoGetCardResultData still returns the
    // client's card record.
    return r ? (r->cardCode == 1 ? 1 : 0) : -1;
}
const TarvoCardData* tarvoGetCardResultData() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    return r->cardCode != 0 ? &r->card : &kNoCard;
}
int32_t tarvoGetCardValue1() {
    const TarvoReplies* r = replies();
    // -1 covers both no client and no card answer.
    return r && r->cardCode != 0 ? r->card.value1 : -1;
}
int32_t tarvoGetCardValue2() {
    const TarvoReplies* r = replies();
    return r && r->cardCode != 0 ? r->card.value2 : -1;
}
int32_t tarvoHasRankingData() {
    const TarvoReplies* r = replies();
    return r ? (r->rankingCode == 1 ? 1 : 0) : -1;
}
const TarvoBlob* tarvoGetRankingData() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    // Same split as for cards: any non-zero code exposes the blob, but only code 1 counts as
    // having data.
    return r->rankingCode != 0 ? &r->ranking : &kNoBlob;
}
const TarvoRecords* tarvoGetNetworkInfo() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    // A count of 0 still returns the client's own record; only -1 selects the empty one.
    return r->networkInfo.count != -1 ? &r->networkInfo : &kNoRecords;
}
int32_t tarvoHasGlobalIpAddress() { return gClient ? gClient->replies().address.flag : -1; }
const char* tarvoGetGlobalIpAddress() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    return r->address.flag != 0 ? r->address.text
                                : reinterpret_cast<const char*>(gClient->emptyBlock());
}
int32_t tarvoGetGlobalIpValue() {
    const TarvoReplies* r = replies();
    return r && r->address.flag != 0 ? r->address.value : -1;
}
int32_t tarvoHasMaintenanceInfo() { return gClient ? gClient->replies().maintenance[0] : -1; }
const int32_t* tarvoGetMaintenanceInfo() {
    // Static, so the returned pointer stays valid after the call.
    static constexpr int32_t kNone[4] = {};
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    // Element 0 is the flag, and the caller gets the values that start behind it.
    return r->maintenance[0] != 0 ? r->maintenance + 1 : kNone;
}
int32_t tarvoGetEvent18Flag() {
    const TarvoReplies* r = replies();
    // The record is kept as raw bytes: the first four are the flag, and the data getter returns
    // what starts at offset 4. The network configuration below is laid out the same way.
    return r ? static_cast<int32_t>(pipeReadU32(r->event18)) : -1;
}
const uint8_t* tarvoGetEvent18Data() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    return pipeReadU32(r->event18) != 0 ? r->event18 + 4 : gClient->emptyBlock();
}
int32_t tarvoHasNetworkConfig() {
    const TarvoReplies* r = replies();
    return r ? static_cast<int32_t>(pipeReadU32(r->networkConfig)) : -1;
}
const uint8_t* tarvoGetNetworkConfig() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    return pipeReadU32(r->networkConfig) != 0 ? r->networkConfig + 4 : gClient->emptyBlock();
}
const char* tarvoGetServerVersion() {
    const TarvoReplies* r = replies();
    return r ? r->serverVersion : nullptr;
}
const int32_t* tarvoGetIncomeResult() {
    const TarvoReplies* r = replies();
    return r ? r->income : nullptr;
}
int32_t tarvoGetIncomeMode() { return gClient ? gClient->getIncomeMode() : -1; }
const int32_t* tarvoGetEvent34Value() {
    const TarvoReplies* r = replies();
    // Points at the client's live value, so null can mean "no client" and every integer remains a
    // possible value.
    return r ? &r->event34 : nullptr;
}
int32_t tarvoGetEvent35Code() { return gClient ? gClient->replies().event35Code : -1; }
const char* tarvoGetEvent35Text() {
    const TarvoReplies* r = replies();
    if (!r) return nullptr;
    return r->event35Code != -1 ? r->event35Text
                                : reinterpret_cast<const char*>(gClient->emptyBlock());
}
int32_t tarvoGetUploadConfigResult() { return gClient ? gClient->replies().event37 : -1; }
int32_t tarvoGetEvent43Value() { return gClient ? gClient->replies().event43 : -1; }
int32_t tarvoGetEvent44FirstValue() {
    const TarvoReplies* r = replies();
    // Both counts are ruled out before the read, since the value lies at offset 4 of the block and
    // needs at least 8 bytes there.
    if (!r || r->event44Count == -1 || r->event44Count == 0) return -1;
    return static_cast<int32_t>(pipeReadU32(r->event44.data() + 4));
}
const char* tarvoGetCurrentCardId() { return gClient ? gClient->copyCurrentCardId() : nullptr; }

// Independent of the network client. A reader that reports an error right after construction is
// deleted again, so gReader is never left pointing at one that failed to start.
int tarvoReaderOpen(EncryptedFileReader::ProgressCallback callback, void* user) {
    if (gReader != nullptr) return 1;
    gReader = new (std::nothrow) EncryptedFileReader(callback, user);
    if (gReader == nullptr) return -1;
    if (gReader->getLastError() == 0) return 1;
    delete gReader;
    gReader = nullptr;
    return -1;
}

void tarvoReaderClose() {
    // Deleting null has no effect, so closing without an open reader is allowed.
    delete gReader;
    gReader = nullptr;
}

int tarvoReaderEnqueue(const char* path, const char* keyText, uint8_t* buffer, uint32_t size) {
    if (gReader == nullptr) return -1;
    // 1 means the reader accepted the entry and 0 that it refused it; -1 is kept for no open
    // reader.
    return gReader->enqueue(path, keyText, buffer, size) ? 1 : 0;
}

int32_t tarvoReaderGetLastError() {
    return gReader ? static_cast<int32_t>(gReader->getLastError()) : -1;
}

}  // extern "C"
