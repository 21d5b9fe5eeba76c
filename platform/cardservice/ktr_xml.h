// The card-service framework's XML document wrapper: one document with its declaration and
// root element, through which controllers build request documents and read response
// documents.
//
// Texts cross the wrapper in the system code page (see ktr_text.h); texts it returns are heap
// texts freed with operator delete. Nothing throws: a missing document or a failure of the
// document gives none, false, null or a negative result.
#pragma once

#include <cstdint>

#include "os/xml/xml_document.h"

// Negative results of CXml::Load.
inline constexpr int32_t kKtrErrorPointer = static_cast<int32_t>(0x80004003);      // no document
inline constexpr int32_t kKtrErrorOutOfMemory = static_cast<int32_t>(0x8007000E);  // no memory

namespace KTR {
namespace Xml {

class CXml {
public:
    // A wrapper with a new empty document (see Reset); null when no memory.
    static CXml* Create();
    virtual ~CXml();
    CXml(const CXml&) = delete;
    CXml& operator=(const CXml&) = delete;

    // Drops the document, the root and the declaration and creates a new empty document. When
    // that fails the wrapper has no document.
    void Reset();
    // Removes every child of the document; the wrapper forgets its root and declaration.
    void Clear();
    // Appends the processing instruction xml "version='<version>' encoding='<encoding>'" and
    // keeps it as the declaration. True when it was appended.
    bool AddDeclaration(const char* version, const char* encoding);
    // Appends a new element "root" as the document element and keeps it as the root. True when
    // it was appended (false also while the document has a document element).
    bool CreateRoot();
    // Parses the text as the whole document. 0: parsed, the document element is the root; 1:
    // not XML, the document is empty and the root forgotten; kKtrErrorPointer without a
    // document; kKtrErrorOutOfMemory when memory runs out (the document is empty).
    int32_t Load(const char* text);
    // The document as text (each top-level node followed by CR LF); null without a document.
    char* GetText();

    // A new element that is not yet in the document (none without a document or for a name
    // that is not an XML name).
    xml::Node CreateElement(const char* name);
    // The same with the text set.
    xml::Node CreateTextElement(const char* name, const char* text);
    // Creates the text element and appends it to the parent; true when appended.
    bool AddTextElement(const char* name, const char* text, xml::Node parent);
    // Appends the child to the parent; false when either is missing or it cannot be appended.
    bool AppendChild(xml::Node child, xml::Node parent);
    // Gives up a node obtained from the wrapper; one never placed in the document is destroyed.
    void ReleaseNode(xml::Node node);

    // The first node of the document that the path reaches (see xml::Document::select).
    xml::Node SelectDocumentNode(const char* path);
    // The first node that the path reaches from `node`; none for a missing node.
    xml::Node SelectNode(const char* path, xml::Node node);
    // The node's text, or null for a missing node.
    char* GetNodeText(xml::Node node);
    // The text of the first node that `name` reaches from the element; null when the element
    // or the child is missing.
    char* GetChildText(const char* name, xml::Node element);

    xml::Document* GetDocument() { return mDocument; }
    xml::Node GetRoot() { return mRoot; }

private:
    CXml() = default;

    xml::Document* mDocument = nullptr;
    xml::Node mDeclaration;
    xml::Node mRoot;
};

}  // namespace Xml
}  // namespace KTR
