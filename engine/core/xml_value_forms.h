// Attribute forms of property values in XML object documents (private to the XML object
// serialiser).
//
// A value element carries the value of one property element in attributes: "value" for
// scalars and texts, named parts for the compound types ("x", "y", "z", "m00" ... "m33", ...).
// writeValueForm adds those attributes for the element a record addresses; readValueForm
// parses them back and stores them through the type's setter. Objects, property references
// and custom types need the serialiser's object table and are not handled here.
//
// Parsing follows the run-time library's decimal conversions: a missing attribute reads as
// the empty text, hence 0; "value" of a u32 takes its leading decimal digits modulo 2^32;
// booleans are true only for the exact text "true".
#pragma once

#include <cstddef>
#include <cstdint>

struct JxProperty;
struct JxXmlAttribute;
class JxXmlWriter;

namespace jxxml {

// Longest "string" / "cstring" value accepted from a document, in bytes.
constexpr uint32_t kMaxTextLength = 65535;

// Size of the number-formatting buffer handed to writeValueForm.
constexpr size_t kNumberBufferSize = 512;

// Value of the first attribute named `name` (exact compare); the empty text when none.
const char* findAttribute(const char* name, const JxXmlAttribute* attributes, uint32_t count);
bool hasAttribute(const char* name, const JxXmlAttribute* attributes, uint32_t count);

// True for the type codes whose values have an attribute form handled here: the scalar, text
// and compound value types (not class, classref, property, propertylist, custom, nor the
// marker, event and matrix types without a form: 0, 24-29, 31, 37-39, 58, 59).
bool hasValueForm(uint32_t code);

// Adds the attributes of the element `property` addresses. `buffer` (kNumberBufferSize bytes)
// formats the numbers.
void writeValueForm(JxXmlWriter& writer, const JxProperty& property, char* buffer);

// Stores the element from the attributes. False for a value that cannot be stored (a text
// longer than kMaxTextLength); unknown oscillator and variable kinds leave the element as it
// is and count as read.
bool readValueForm(JxProperty& property, const JxXmlAttribute* attributes, uint32_t count);

// Strict non-negative decimal (digits only, at most `limit`): false for anything else.
bool parseIndex(const char* text, uint32_t limit, uint32_t* out);

}  // namespace jxxml
