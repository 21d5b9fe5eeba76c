/*
 * Keeps an XML tree in a pugixml document and hands out its nodes as plain handles. New nodes
 * start under a hidden holder element inside the same pugixml document; appendChild moves them to
 * their place, and release deletes those still there. Walks over the document's children go
 * through shownChild, so callers do not meet the holder. load replaces the whole tree, holder
 * included, so handles taken earlier must not be used after it.
 */
#include "os/xml/xml_document.h"

#include <cstring>
#include <new>
#include <pugixml.hpp>

namespace xml {

namespace {

// An empty handle becomes pugixml's null node, whose type is node_null and whose accessors return
// empty results, so callers can test it after converting.
pugi::xml_node toPugi(Node node) {
    return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node.handle));
}

Node fromPugi(pugi::xml_node node) {
    return Node{node.internal_object()};
}

bool isNameStart(unsigned char c) {
    // Bytes from 0x80 up are accepted so that UTF-8 names pass without decoding: "é" is C3 A9, and
    // both bytes count as name characters.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isName(const char* name) {
    // The terminator is not a name start, so an empty name fails here too. Digits, '-' and '.' are
    // allowed only after the first byte: "a1" is a name, "1a" is not.
    if (!name || !isNameStart(static_cast<unsigned char>(name[0]))) return false;
    for (const char* p = name + 1; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!isNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    }
    return true;
}

class SinkWriter : public pugi::xml_writer {
public:
    SinkWriter(TextSink sink, void* context) : mSink(sink), mContext(context) {}
    // The text can arrive in several pieces without a terminator, so a sink has to go by `size`.
    void write(const void* data, size_t size) override {
        mSink(mContext, static_cast<const char*>(data), size);
    }

private:
    TextSink mSink;
    void* mContext;
};

bool isText(pugi::xml_node n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The next step of a path: [begin, end) of its text, or false at the end of the path.
bool nextStep(const char*& cursor, const char*& begin, const char*& end) {
    // For "a/b" the first call yields "a" and leaves the cursor on "b". "a/" would yield the same
    // single step as "a", and "a//b" an empty one in the middle; select turns both away
    // beforehand.
    if (*cursor == 0) return false;
    begin = cursor;
    while (*cursor && *cursor != '/') ++cursor;
    end = cursor;
    if (*cursor == '/') ++cursor;
    return true;
}

}  // namespace

struct Document::Impl {
    pugi::xml_document doc;
    // May stand before, between or after the visible children, since nodes appended to the
    // document later land behind it. An empty node if it could not be made; the create methods
    // then return an empty handle.
    pugi::xml_node loose;  // holds the loose nodes; a child of the document, never shown

    void makeLooseHolder() {
        loose = doc.append_child(pugi::node_element);
        if (loose && !loose.set_name("loose")) {
            doc.remove_child(loose);
            loose = pugi::xml_node();
        }
    }
    // True only for a direct child of the holder, not for nodes deeper in a loose subtree.
    bool isLoose(pugi::xml_node n) const { return loose && n.parent() == loose; }
    // The document's first child other than the holder of loose nodes, after `after` if given.
    pugi::xml_node shownChild(pugi::xml_node n) const {
        while (n && n == loose) n = n.next_sibling();
        return n;
    }
    // Depth-first search of the path's remaining steps below `node`.
    pugi::xml_node match(pugi::xml_node node, const char* rest, uint32_t depth) const {
        const char* begin;
        const char* end;
        const char* cursor = rest;
        if (!nextStep(cursor, begin, end)) return node;
        // `depth` counts the steps taken, "." included, and so bounds the recursion for a long
        // path.
        if (begin == end || depth > kMaxDepth + 1) return pugi::xml_node();
        size_t length = static_cast<size_t>(end - begin);
        if (length == 1 && *begin == '.') return match(node, cursor, depth + 1);
        bool any = length == 1 && *begin == '*';
        for (pugi::xml_node c = shownChild(node.first_child()); c;
             c = shownChild(c.next_sibling())) {
            if (c.type() != pugi::node_element) continue;
            // The second test demands a whole-name match: step "item" agrees with "items" in four
            // bytes, but name()[4] is 's', not 0. That read stays inside the name because the
            // first `length` bytes matched.
            if (!any && (std::strncmp(c.name(), begin, length) != 0 || c.name()[length] != 0))
                continue;
            // A failed branch does not end the search. For "a/b", a first <a> without <b> is left
            // and the next <a> is tried, so the result is the first full match in document order.
            if (pugi::xml_node found = match(c, cursor, depth + 1)) return found;
        }
        return pugi::xml_node();
    }
    // True when the loaded document has one element and no deeper nesting than allowed.
    bool isSound() const {
        int elements = 0;
        for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) ++elements;
        if (elements != 1) return false;
        // Text counts as a level too: in <a><b>t</b></a>, a is at 1, b at 2 and t at 3.
        uint32_t depth = 1;  // the document's children
        pugi::xml_node n = doc.first_child();
        while (n) {
            if (n.first_child()) {
                n = n.first_child();
                if (++depth > kMaxDepth) return false;
                continue;
            }
            // Climbs to the nearest ancestor that has a next sibling, giving back one level per
            // step. Reaching the document means that every node was visited.
            while (n && !n.next_sibling()) {
                n = n.parent();
                if (n == doc) return true;
                --depth;
            }
            if (n) n = n.next_sibling();
        }
        return true;
    }
};

Document* Document::create() {
    Impl* impl = new (std::nothrow) Impl;
    if (!impl) return nullptr;
    Document* document = new (std::nothrow) Document(impl);
    if (!document) {
        // No Document owns `impl` yet, so it has to be freed by hand.
        delete impl;
        return nullptr;
    }
    impl->makeLooseHolder();
    return document;
}

Document::~Document() {
    delete mImpl;
}

Node Document::document() const {
    return fromPugi(mImpl->doc);
}

Node Document::documentElement() const {
    for (pugi::xml_node c = mImpl->shownChild(mImpl->doc.first_child()); c;
         c = mImpl->shownChild(c.next_sibling()))
        if (c.type() == pugi::node_element) return fromPugi(c);
    return Node{};
}

Node Document::createElement(const char* name) {
    if (!isName(name) || !mImpl->loose) return Node{};
    pugi::xml_node n = mImpl->loose.append_child(pugi::node_element);
    if (n && !n.set_name(name)) {
        // Takes the unnamed node out again, so that a failed call leaves nothing in the holder.
        mImpl->loose.remove_child(n);
        return Node{};
    }
    return fromPugi(n);
}

Node Document::createProcessingInstruction(const char* target, const char* data) {
    if (!isName(target) || !mImpl->loose) return Node{};
    pugi::xml_node n = mImpl->loose.append_child(pugi::node_pi);
    if (n && (!n.set_name(target) || !n.set_value(data ? data : ""))) {
        mImpl->loose.remove_child(n);
        return Node{};
    }
    return fromPugi(n);
}

bool Document::setText(Node element, const char* text) {
    pugi::xml_node n = toPugi(element);
    if (n.type() != pugi::node_element || n == mImpl->loose) return false;
    while (pugi::xml_node c = n.first_child()) n.remove_child(c);
    if (!text || !*text) return true;
    pugi::xml_node t = n.append_child(pugi::node_pcdata);
    if (!t) return false;
    if (!t.set_value(text)) {
        n.remove_child(t);
        return false;
    }
    return true;
}

Node Document::appendChild(Node parent, Node child) {
    pugi::xml_node p = toPugi(parent);
    pugi::xml_node c = toPugi(child);
    if (!p || !c || c == mImpl->doc || c == mImpl->loose || p == mImpl->loose) return Node{};
    // The declaration belongs to the document only.
    if (c.type() == pugi::node_pi && p != mImpl->doc && std::strcmp(c.name(), "xml") == 0)
        return Node{};
    // The document keeps a single document element.
    if (p == mImpl->doc && c.type() == pugi::node_element) {
        Node element = documentElement();
        // Appending the present document element again is allowed, as it only moves it; a second,
        // different element is refused.
        if (element && element != child) return Node{};
    }
    // Moves the node rather than copying it, so `child` stays valid. pugixml refuses to move a
    // node into its own subtree and returns a null node, which becomes an empty handle.
    return fromPugi(p.append_move(c));
}

void Document::release(Node node) {
    pugi::xml_node n = toPugi(node);
    // A node already placed in the tree is left alone; a loose one goes with its whole subtree.
    if (n && mImpl->isLoose(n)) mImpl->loose.remove_child(n);
}

void Document::clear() {
    pugi::xml_node c = mImpl->shownChild(mImpl->doc.first_child());
    while (c) {
        // Fetched before the removal, which frees `c`. The holder is skipped, so loose nodes
        // survive clear, unlike load.
        pugi::xml_node next = mImpl->shownChild(c.next_sibling());
        mImpl->doc.remove_child(c);
        c = next;
    }
}

LoadResult Document::load(const char* text, size_t size) {
    // Keeps comments, processing instructions, the declaration, the doctype and whitespace-only
    // text, which pugixml's default options would drop.
    constexpr unsigned kOptions = pugi::parse_full | pugi::parse_ws_pcdata;
    pugi::xml_parse_result r =
        text ? mImpl->doc.load_buffer(text, size, kOptions, pugi::encoding_utf8)
             : pugi::xml_parse_result();
    LoadResult result = LoadResult::kLoaded;
    if (!text || !r) {
        result =
            r.status == pugi::status_out_of_memory ? LoadResult::kOutOfMemory : LoadResult::kNotXml;
    } else if (!mImpl->isSound()) {
        result = LoadResult::kNotXml;
    }
    // Runs for null text as well, where load_buffer was not called and the former tree is still
    // there.
    if (result != LoadResult::kLoaded) mImpl->doc.reset();
    // Has to follow isSound, which would otherwise count the holder as a second element. The old
    // holder went with the old tree, so a failed load needs a new one too.
    mImpl->makeLooseHolder();
    return result;
}

void Document::save(TextSink sink, void* context) const {
    SinkWriter writer(sink, context);
    for (pugi::xml_node c = mImpl->shownChild(mImpl->doc.first_child()); c;
         c = mImpl->shownChild(c.next_sibling())) {
        // Printed one by one to leave out the holder. Raw format adds no indentation, so the only
        // line ends added are the "\r\n" after each top-level node.
        c.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        sink(context, "\r\n", 2);
    }
}

void Document::text(Node node, TextSink sink, void* context) const {
    pugi::xml_node top = toPugi(node);
    if (!top) return;
    // A comment, processing instruction or text node gives its own value. For an element or the
    // document only text and CDATA below it count: <a>x<!--c--><b>y</b></a> gives "x", then "y".
    if (top.type() != pugi::node_element && top.type() != pugi::node_document) {
        const char* value = top.value();
        sink(context, value, std::strlen(value));
        return;
    }
    // Walks the subtree in document order without recursion; the loose nodes are not shown.
    pugi::xml_node n = mImpl->shownChild(top.first_child());
    while (n) {
        if (isText(n)) sink(context, n.value(), std::strlen(n.value()));
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != top && !mImpl->shownChild(n.next_sibling())) n = n.parent();
        if (n == top) break;
        n = mImpl->shownChild(n.next_sibling());
    }
}

Node Document::select(Node start, const char* path) const {
    if (!path || !*path) return Node{};
    pugi::xml_node from = toPugi(start);
    if (*path == '/') {
        // The first step of an absolute path is therefore matched against the document element:
        // "/a/b" needs a document element named a.
        from = mImpl->doc;
        ++path;
    }
    // Every step has a text: no empty path, "//" or trailing '/'.
    size_t length = std::strlen(path);
    if (length == 0 || path[length - 1] == '/' || std::strstr(path, "//")) return Node{};
    if (!from || from == mImpl->loose) return Node{};
    return fromPugi(mImpl->match(from, path, 0));
}

}  // namespace xml
