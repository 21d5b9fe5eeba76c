// An XML document object model for the card service's request and response documents.
//
// A Document holds the nodes of one document and, apart from them, the loose nodes created
// for it that are not yet appended anywhere (as a DOM keeps created nodes until they are
// placed). Texts go in and come out in UTF-8. Nothing throws: failures give empty nodes,
// false or a LoadResult. One thread at a time per document.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xml {

// A node of a Document. It stays valid while the node belongs to the document: until it is
// released, removed by clear, replaced by a load, or the document goes.
struct Node {
    void* handle = nullptr;

    explicit operator bool() const { return handle != nullptr; }
    bool operator==(const Node&) const = default;
};

// Receives text in pieces.
using TextSink = void (*)(void* context, const char* data, size_t size);

enum class LoadResult {
    kLoaded,       // the text parsed; the document holds it
    kNotXml,       // not a well-formed document; the document is now empty
    kOutOfMemory,  // the document is now empty
};

class Document {
public:
    // Deepest element nesting a loaded document may have.
    static constexpr uint32_t kMaxDepth = 256;

    // A new empty document; null when memory runs out.
    static Document* create();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The document node itself (parent of the declaration and the document element).
    Node document() const;
    // The first element child of the document, or an empty node.
    Node documentElement() const;

    // A loose element; empty when the name is not an XML name or memory runs out.
    Node createElement(const char* name);
    // A loose processing instruction; empty when the target is not a name or memory runs out.
    Node createProcessingInstruction(const char* target, const char* data);
    // Replaces the element's children by one text (none for an empty text). False for a node
    // that is not an element, or when memory runs out.
    bool setText(Node element, const char* text);
    // Moves `child` (loose, or anywhere in the document) to the end of `parent`'s children and
    // returns it; empty when either is missing, the child is the document, the parent cannot
    // hold that kind of node, or the child is the parent or one of its ancestors.
    Node appendChild(Node parent, Node child);
    // Destroys a node that is still loose; nodes placed in the document are left alone.
    void release(Node node);
    // Removes (and destroys) every child of the document; loose nodes stay.
    void clear();

    // Parses `size` bytes of UTF-8 as a whole document: exactly one document element, nesting
    // at most kMaxDepth, whitespace text kept. Any result but kLoaded leaves the document
    // empty. Loose nodes are destroyed in every case.
    LoadResult load(const char* text, size_t size);

    // The document's children as text, each followed by CR LF.
    void save(TextSink sink, void* context) const;
    // The node's text: for the document and elements the concatenated texts (and CDATA) of
    // all their descendants, for other nodes their value.
    void text(Node node, TextSink sink, void* context) const;

    // The first node in document order that the path reaches from `start`: steps separated by
    // '/', each an element name, "*" (any element) or "." (the node itself); a leading '/'
    // starts at the document. Any other syntax, an empty step or a missing start finds nothing.
    Node select(Node start, const char* path) const;

private:
    struct Impl;
    explicit Document(Impl* impl) : mImpl(impl) {}
    Impl* mImpl;
};

}  // namespace xml
