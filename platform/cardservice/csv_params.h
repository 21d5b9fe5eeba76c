// Key/value parameter lists: texts of the form key=value,key=value,... split into a list of
// at most ten pairs that can be searched by key.
#pragma once

#include <cstddef>

#include "platform/cardservice/ktr_model.h"

namespace KTR {
namespace CsvParam {

// One key/value pair; both texts are owned heap texts (freed with operator delete), either
// may be absent.
class CCsvParam : public Object::CObject {
public:
    // An empty pair; null when no memory.
    static CCsvParam* Create();
    ~CCsvParam() override;

    // Forgets both texts without freeing them.
    void Initialize() override;
    // Frees both texts.
    void Finalize() override;
    // Take ownership of the text (freeing the one held).
    virtual void SetKey(char* key);
    virtual void SetValue(char* value);
    virtual const char* GetKey() const { return mKey; }
    virtual const char* GetValue() const { return mValue; }

private:
    char* mKey = nullptr;
    char* mValue = nullptr;
};

}  // namespace CsvParam

namespace CsvParams {

class CCsvParams : public Object::CObject {
public:
    static constexpr int kMaxParams = 10;

    // An empty list; null when no memory.
    static CCsvParams* Create();
    ~CCsvParams() override;

    // Forgets the parameters without destroying them.
    void Initialize() override;
    // Destroys every parameter.
    void Finalize() override;
    // Stores the parameter (taking ownership) in the first empty place; true when stored.
    // When all places are taken it is destroyed and false returned.
    bool Add(CsvParam::CCsvParam* param);
    // The first parameter whose key equals `key` byte by byte, or null; a parameter without a
    // key never matches.
    CsvParam::CCsvParam* Find(const char* key) const;
    // The value text of Find(key), or null.
    const char* GetValue(const char* key) const;
    int GetCount() const { return mCount; }

private:
    int mCount = 0;
    CsvParam::CCsvParam* mParams[kMaxParams] = {};
};

}  // namespace CsvParams

namespace Csv {

class CCsv : public Object::CObject {};

}  // namespace Csv

namespace GameServerInfo {

class CGameServerInfo : public Csv::CCsv {
public:
    static constexpr size_t kTextSize = 129;

    // A cleared record; null when no memory.
    static CGameServerInfo* Create();

    void Initialize() override { mText[0] = 0; }
    // The pieces of the text between commas as a new list owned by the caller: a piece with an
    // equals sign gives the key before the first one and the value after it, a piece without
    // gives a parameter with neither. Pieces beyond the tenth are dropped. Null for a null
    // text or when no memory.
    CsvParams::CCsvParams* Parse(const char* text);
    // A new parameter from the `length` bytes of `piece`; null when no memory.
    CsvParam::CCsvParam* ParseParam(const char* piece, size_t length);

private:
    char mText[kTextSize] = {};
};

}  // namespace GameServerInfo
}  // namespace KTR
