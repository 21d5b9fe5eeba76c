#include "platform/cardservice/ktr_fields.h"

#include "platform/cardservice/ktr_text.h"
#include "platform/cardservice/ktr_xml.h"

namespace KTR {

char* ResponseFields::childText(const char* name) {
    return mElement ? mXml->GetChildText(name, mElement) : nullptr;
}

void ResponseFields::text(const char* name, char* field, size_t size) {
    if (char* t = childText(name)) {
        ktrCopyField(field, size, t);
        ::operator delete(t);
    }
}

void ResponseFields::int32(const char* name, int32_t* value) {
    if (char* t = childText(name)) {
        *value = ktrTextToInt(t);
        ::operator delete(t);
    }
}

void ResponseFields::uint32(const char* name, uint32_t* value) {
    if (char* t = childText(name)) {
        *value = ktrTextToUInt(t);
        ::operator delete(t);
    }
}

void ResponseFields::int64(const char* name, int64_t* value) {
    if (char* t = childText(name)) {
        *value = ktrTextToInt64(t);
        ::operator delete(t);
    }
}

RequestData::RequestData(Xml::CXml* xml) : mXml(xml) {
    if (mXml) mData = mXml->CreateElement("data");
}

void RequestData::add(const char* name, char* value) {
    if (!value || !mData || !mXml->AddTextElement(name, value, mData)) mFailed = true;
    ::operator delete(value);
}

void RequestData::text(const char* name, const char* value) {
    if (!mData || !mXml->AddTextElement(name, value, mData)) mFailed = true;
}

void RequestData::int32(const char* name, int32_t value) {
    add(name, ktrIntToText(value));
}
void RequestData::uint32(const char* name, uint32_t value) {
    add(name, ktrUIntToText(value));
}
void RequestData::int64(const char* name, int64_t value) {
    add(name, ktrInt64ToText(value));
}

xml::Node RequestData::finish() {
    if (mFailed && mData) {
        mXml->ReleaseNode(mData);
        return xml::Node{};
    }
    return mData;
}

}  // namespace KTR
