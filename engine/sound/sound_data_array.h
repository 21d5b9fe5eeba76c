// Arrays of the sound resources' data objects: each owns its elements and has a type record of
// its own, so that a document filling it may create only objects of its element class
// (JxSerializer::declareReferenceClass on the array class's "mpArray").
#pragma once

#include <cstdint>

#include "engine/core/jx_array.h"

#define JX_SOUND_DATA_ARRAY(Name, Element)                                                \
    class Name : public JxArray {                                                         \
        JX_DECLARE_CLASS(Name)                                                            \
    public:                                                                               \
        Name() { setAutoDelete(true); }                                                   \
        Element* at(uint32_t index) const { return static_cast<Element*>(getAt(index)); } \
    }
