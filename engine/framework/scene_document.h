// Scene and configuration documents of the main system: the main system and everything its
// properties reach, written to or read from a stream as an XML object document whose root
// element is a "class" element named "Corvane Scene 1.0" (serialiser mode 0: every saved
// property but the configuration ones) or "Corvane Config 1.0" (mode 1: only the properties
// with the configuration attribute 0x100). The object table holds 65536 entries.
//
// Loading is all or nothing for the text: the stream is read whole (at most
// kMaxMainDocumentSize bytes) and checked to be one complete XML document with a single "class"
// root element and matching end tags before anything is applied, so an unreadable, truncated or
// malformed document changes nothing. The root's name is not checked: a configuration read as a
// scene (or the other way round) finds nothing it may apply and changes nothing.
//
// Game thread; one document at a time per stream.
#pragma once

#include <cstdint>

class JxStream;
class sMain;

inline constexpr const char* kSceneDocumentName = "Corvane Scene 1.0";
inline constexpr const char* kConfigDocumentName = "Corvane Config 1.0";
inline constexpr uint32_t kSceneDocumentMode = 0;
inline constexpr uint32_t kConfigDocumentMode = 1;
// Largest document a load reads.
inline constexpr uint32_t kMaxMainDocumentSize = 64u << 20;

// Writes the main system as a document of that name and mode; the serialiser's result (false
// for a null main system or stream, or a stream that is not writable).
bool saveMainDocument(sMain* main, JxStream* stream, const char* name, uint32_t mode);
// Reads a document into the main system with that mode. False, with nothing changed, for a
// null main system or stream, a stream that is not readable, a document larger than
// kMaxMainDocumentSize or text that is not one complete document with a "class" root; false
// too when the serialiser gives no object (a document of another class).
bool loadMainDocument(sMain* main, JxStream* stream, uint32_t mode);

// The four file operations of the main system in these terms.
inline bool saveSceneDocument(sMain* main, JxStream* stream) {
    return saveMainDocument(main, stream, kSceneDocumentName, kSceneDocumentMode);
}
inline bool loadSceneDocument(sMain* main, JxStream* stream) {
    return loadMainDocument(main, stream, kSceneDocumentMode);
}
inline bool saveConfigDocument(sMain* main, JxStream* stream) {
    return saveMainDocument(main, stream, kConfigDocumentName, kConfigDocumentMode);
}
inline bool loadConfigDocument(sMain* main, JxStream* stream) {
    return loadMainDocument(main, stream, kConfigDocumentMode);
}

// True when the bytes hold one complete XML document whose single root element is "class" and
// whose end tags match their start tags.
bool isCompleteObjectDocument(const void* bytes, uint32_t size);
