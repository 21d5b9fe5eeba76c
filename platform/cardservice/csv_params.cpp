/*
 * Splits a text such as "a=1,b=2" into heap-allocated pairs and searches them by key. Parse walks
 * from comma to comma, lets ParseParam copy the two sides of a piece, and hands the pair to Add.
 * Ownership follows the same path, so deleting the list frees its pairs and their texts. A failed
 * allocation gives up the whole list and returns null.
 */
#include "platform/cardservice/csv_params.h"

#include <cstring>
#include <new>

#include "platform/cardservice/ktr_text.h"

namespace KTR {
namespace CsvParam {

CCsvParam* CCsvParam::Create() {
    return new (std::nothrow) CCsvParam;
}

CCsvParam::~CCsvParam() {
    Finalize();
}

void CCsvParam::Initialize() {
    mKey = nullptr;
    mValue = nullptr;
}

void CCsvParam::Finalize() {
    ::operator delete(mKey);
    ::operator delete(mValue);
    // Clears the freed pointers, so the destructor can run Finalize again without freeing anything
    // twice.
    Initialize();
}

void CCsvParam::SetKey(char* key) {
    // Setting the text already held must not free it, or the pair would keep a dangling pointer.
    if (key != mKey) ::operator delete(mKey);
    mKey = key;
}

void CCsvParam::SetValue(char* value) {
    if (value != mValue) ::operator delete(mValue);
    mValue = value;
}

}  // namespace CsvParam

namespace CsvParams {

CCsvParams* CCsvParams::Create() {
    return new (std::nothrow) CCsvParams;
}

CCsvParams::~CCsvParams() {
    Finalize();
}

void CCsvParams::Initialize() {
    mCount = 0;
    for (CsvParam::CCsvParam*& p : mParams) p = nullptr;
}

void CCsvParams::Finalize() {
    for (CsvParam::CCsvParam*& p : mParams) {
        delete p;
        p = nullptr;
    }
    mCount = 0;
}

bool CCsvParams::Add(CsvParam::CCsvParam* param) {
    if (!param) return false;
    for (CsvParam::CCsvParam*& p : mParams) {
        if (!p) {
            p = param;
            ++mCount;
            return true;
        }
    }
    delete param;  // nothing would keep it
    return false;
}

CsvParam::CCsvParam* CCsvParams::Find(const char* key) const {
    if (!key) return nullptr;
    // Places fill from the front and are not emptied one by one, so the first mCount hold the
    // parameters.
    for (int i = 0; i < mCount; ++i) {
        const char* k = mParams[i] ? mParams[i]->GetKey() : nullptr;
        if (k && std::strcmp(k, key) == 0) return mParams[i];
    }
    return nullptr;
}

const char* CCsvParams::GetValue(const char* key) const {
    CsvParam::CCsvParam* param = Find(key);
    return param ? param->GetValue() : nullptr;
}

}  // namespace CsvParams

namespace GameServerInfo {

namespace {

// A zero-terminated heap copy of `length` bytes in a text of `size` bytes.
char* copyText(const char* text, size_t length, size_t size) {
    char* copy = ktrNewText(size);
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

}  // namespace

CGameServerInfo* CGameServerInfo::Create() {
    return new (std::nothrow) CGameServerInfo;
}

CsvParam::CCsvParam* CGameServerInfo::ParseParam(const char* piece, size_t length) {
    CsvParam::CCsvParam* param = CsvParam::CCsvParam::Create();
    if (!param || !piece) return param;
    const char* equals = static_cast<const char*>(std::memchr(piece, '=', length));
    if (!equals) return param;
    size_t keyLength = static_cast<size_t>(equals - piece);
    // Either side fits in length + 1 bytes with its terminator. For "a=b=c" the length is 5 and
    // keyLength 1, so the value gets 3 bytes, "b=c".
    char* key = copyText(piece, keyLength, length + 1);
    char* value = copyText(equals + 1, length - keyLength - 1, length + 1);
    if (!key || !value) {
        ::operator delete(key);
        ::operator delete(value);
        delete param;
        return nullptr;
    }
    param->SetKey(key);
    param->SetValue(value);
    return param;
}

CsvParams::CCsvParams* CGameServerInfo::Parse(const char* text) {
    if (!text) return nullptr;
    CsvParams::CCsvParams* list = CsvParams::CCsvParams::Create();
    if (!list) return nullptr;
    const char* piece = text;
    for (;;) {
        const char* comma = std::strchr(piece, ',');
        size_t length = comma ? static_cast<size_t>(comma - piece) : std::strlen(piece);
        // Pieces beyond the tenth are not kept; the rest of the text need not be split.
        if (list->GetCount() >= CsvParams::CCsvParams::kMaxParams) break;
        CsvParam::CCsvParam* param = ParseParam(piece, length);
        if (!param) {
            delete list;
            return nullptr;
        }
        // The count check above guarantees a free place, so the result needs no test.
        list->Add(param);
        // The piece after the last comma counts even when empty: "a=1," gives two parameters, and
        // an empty text gives one without a key.
        if (!comma) break;
        piece = comma + 1;
    }
    return list;
}

}  // namespace GameServerInfo
}  // namespace KTR
