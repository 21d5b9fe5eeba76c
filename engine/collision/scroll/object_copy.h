// Copies and inspects engine objects through their registered properties.
#pragma once

#include <cstdint>

class JxObject;

// Copies `source` into `destination` property by property (arrays that own their elements
// element by element, else sharing the pointers) and answers the destination; null when
// either is null or their classes differ. With `exactArrays` only objects of class JxArray
// itself count as arrays. Properties whose attribute shares a bit with `skipAttributes` are
// left alone. Embedded objects and owned references are copied in turn, at most
// kMaxCopyDepth levels deep, so cyclic references end.
JxObject* copyObjectProperties(JxObject* source, JxObject* destination, bool exactArrays,
                               uint32_t skipAttributes);
// A new object of the source's class filled from it; null for a null source or when none can
// be created.
JxObject* cloneObject(JxObject* source, bool exactArrays, uint32_t skipAttributes);
// The value of the object's first registered property when it is a u16 named "ver"; else 0.
uint16_t getVersionProperty(JxObject* object);

inline constexpr uint32_t kMaxCopyDepth = 32;
