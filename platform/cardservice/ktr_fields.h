// Reading the children of a response element into model fields, and building a request's
// "data" element from field values. Shared by the controllers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/xml/xml_document.h"

namespace KTR {
namespace Xml {
class CXml;
}

// Element names of the free columns of cards and card details.
inline constexpr const char* kFreeColumnNames[3] = {"fcol1", "fcol2", "fcol3"};

// Copies the text of each named child that is present; absent children leave the field alone.
class ResponseFields {
public:
    ResponseFields(Xml::CXml* xml, xml::Node element) : mXml(xml), mElement(element) {}

    // Cut to size - 1 bytes.
    void text(const char* name, char* field, size_t size);
    void int32(const char* name, int32_t* value);
    // A 64-bit decimal of which the low 32 bits are kept.
    void uint32(const char* name, uint32_t* value);
    void int64(const char* name, int64_t* value);
    // uint32 of each of `count` names into the values.
    void uint32s(const char* const* names, uint32_t* values, int count) {
        for (int i = 0; i < count; ++i) uint32(names[i], &values[i]);
    }

private:
    char* childText(const char* name);

    Xml::CXml* mXml;
    xml::Node mElement;
};

// A "data" element with one text child per call, in the order of the calls.
class RequestData {
public:
    explicit RequestData(Xml::CXml* xml);

    void text(const char* name, const char* value);
    void int32(const char* name, int32_t value);
    void uint32(const char* name, uint32_t value);
    void int64(const char* name, int64_t value);
    void uint32s(const char* const* names, const uint32_t* values, int count) {
        for (int i = 0; i < count; ++i) uint32(names[i], values[i]);
    }
    // The element; none without a wrapper or when a child could not be added (the element is
    // then given up).
    xml::Node finish();

private:
    void add(const char* name, char* value);

    Xml::CXml* mXml;
    xml::Node mData;
    bool mFailed = false;
};

}  // namespace KTR
