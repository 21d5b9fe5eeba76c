/*
 * Checks xml::Document through its public interface alone. Each test starts from the fixture's own
 * empty document, builds a tree from loose nodes or loads one from text, and judges it by the
 * saved text, a node's text or what select reaches. The fixture's helpers collect sink output in
 * strings so that whole results can be compared. Several tests look at the tree again after a
 * refused call.
 */
#include "os/xml/xml_document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Appends rather than assigns, because one text may arrive in several pieces; context is the
// string the helper passed in.
void appendTo(void* context, const char* data, size_t size) {
    static_cast<std::string*>(context)->append(data, size);
}

class XmlDocumentTest : public ::testing::Test {
protected:
    std::string saved() const {
        std::string s;
        doc->save(&appendTo, &s);
        return s;
    }
    std::string text(xml::Node node) const {
        std::string s;
        doc->text(node, &appendTo, &s);
        return s;
    }
    xml::LoadResult load(const std::string& s) { return doc->load(s.data(), s.size()); }

    std::unique_ptr<xml::Document> doc{xml::Document::create()};
};

TEST_F(XmlDocumentTest, LooseNodesAreNotPartOfTheDocumentUntilAppended) {
    xml::Node pi = doc->createProcessingInstruction("xml", "version='1.0' encoding='UTF-8'");
    xml::Node root = doc->createElement("root");
    xml::Node data = doc->createElement("data");
    ASSERT_TRUE(pi && root && data);
    EXPECT_EQ(saved(), "");
    EXPECT_FALSE(doc->documentElement());
    // Once appended, pi and root belong to the tree, so the clear below destroys them and their
    // handles must not be used again. That is why a new root is created afterwards, while data,
    // never placed, is still usable.
    ASSERT_TRUE(doc->appendChild(doc->document(), pi));
    ASSERT_TRUE(doc->appendChild(doc->document(), root));
    EXPECT_EQ(doc->documentElement(), root);
    // The loose element survives a clear, as a created node does, and can be placed after it.
    doc->clear();
    EXPECT_EQ(saved(), "");
    ASSERT_TRUE(doc->appendChild(doc->document(), doc->createElement("root")));
    ASSERT_TRUE(doc->setText(data, "a<b&c"));
    ASSERT_TRUE(doc->appendChild(doc->documentElement(), data));
    EXPECT_EQ(saved(), "<root><data>a&lt;b&amp;c</data></root>\r\n");
}

TEST_F(XmlDocumentTest, AppendRefusesWhatWouldBreakTheTree) {
    xml::Node root = doc->createElement("root");
    xml::Node child = doc->createElement("child");
    ASSERT_TRUE(doc->appendChild(doc->document(), root));
    ASSERT_TRUE(doc->appendChild(root, child));
    EXPECT_FALSE(doc->appendChild(child, root)) << "an ancestor into its descendant";
    EXPECT_FALSE(doc->appendChild(child, child));
    EXPECT_FALSE(doc->appendChild(doc->document(), doc->createElement("second")))
        << "a second document element";
    EXPECT_FALSE(doc->appendChild(root, doc->document()));
    EXPECT_FALSE(doc->appendChild(root, doc->createProcessingInstruction("xml", "")))
        << "no declaration inside an element";
    // child already has a place when this call fails; the saved text below shows that a refused
    // move does not take it out.
    EXPECT_FALSE(doc->appendChild(xml::Node{}, child));
    EXPECT_EQ(saved(), "<root><child/></root>\r\n");
}

TEST_F(XmlDocumentTest, NamesThatAreNotXmlNamesAreRefused) {
    for (const char* bad : {"", "1a", "a b", "a>", "-a", "a/b", "a=b", "\"a"})
        EXPECT_FALSE(doc->createElement(bad)) << bad;
    EXPECT_FALSE(doc->createElement(nullptr));
    EXPECT_TRUE(doc->createElement("tenpo_ip_addr"));
    EXPECT_TRUE(doc->createElement("a-b.c:d"));
}

TEST_F(XmlDocumentTest, LoadKeepsWhitespaceAndConcatenatesTexts) {
    ASSERT_EQ(load("<?xml version='1.0'?>\n<root>\n <a> x <![CDATA[<y>]]><b>z</b> </a></root>"),
              xml::LoadResult::kLoaded);
    xml::Node a = doc->select(doc->document(), "/root/a");
    ASSERT_TRUE(a);
    // The pieces join in document order: " x " before the CDATA, "<y>" from it, "z" from b, then
    // the closing space.
    EXPECT_EQ(text(a), " x <y>z ");
    EXPECT_EQ(text(doc->select(a, "b")), "z");
}

TEST_F(XmlDocumentTest, LoadRejectsWhatIsNotOneDocumentAndEmptiesTheDocument) {
    // The last entry gives its length, 6 + 1 + 7 = 14 bytes, because a string made from the bare
    // literal would stop at the zero byte and only repeat the "<root>" case.
    const std::string kBad[] = {
        "",
        "not xml",
        "<root>",
        "<root></wrong>",
        "<a/><b/>",
        "<?xml version='1.0'?>",
        std::string("<root>\0</root>", 14),
    };
    for (const std::string& bad : kBad) {
        // Fills the document before each bad input; without this the checks for emptiness would
        // pass on a document that never held anything.
        ASSERT_EQ(load("<root><session/></root>"), xml::LoadResult::kLoaded);
        EXPECT_EQ(load(bad), xml::LoadResult::kNotXml) << bad;
        EXPECT_FALSE(doc->documentElement()) << bad;
        EXPECT_FALSE(doc->select(doc->document(), "/root/session")) << bad;
        EXPECT_EQ(saved(), "") << bad;
    }
    EXPECT_EQ(doc->load(nullptr, 0), xml::LoadResult::kNotXml);
}

TEST_F(XmlDocumentTest, NestingIsLimited) {
    auto nested = [](uint32_t depth) {
        std::string s;
        for (uint32_t i = 0; i < depth; ++i) s += "<a>";
        for (uint32_t i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    // Each level adds one element, so these two loads sit exactly on the limit, 256, and one past
    // it.
    EXPECT_EQ(load(nested(xml::Document::kMaxDepth)), xml::LoadResult::kLoaded);
    EXPECT_EQ(load(nested(xml::Document::kMaxDepth + 1)), xml::LoadResult::kNotXml);
    // Far deeper than any stack would take if anything walked it recursively.
    EXPECT_EQ(load(nested(200000)), xml::LoadResult::kNotXml);
    EXPECT_FALSE(doc->documentElement());
    // A created node can still be placed after the failed load.
    EXPECT_TRUE(doc->appendChild(doc->document(), doc->createElement("root")));
}

TEST_F(XmlDocumentTest, PathSelection) {
    ASSERT_EQ(load("<root><x/><card><id>1</id></card><card><name>n</name></card></root>"),
              xml::LoadResult::kLoaded);
    xml::Node root = doc->documentElement();
    struct Case {
        const char* path;
        const char* text;  // null: nothing found
    };
    // The first case needs the search to go on after a dead end: the first card matches but has no
    // name. "/root/card" stops at the first card, whose text "1" comes from its id child.
    const Case kCases[] = {
        {"/root/card/name", "n"},  // the second card: the first has no name
        {"/root/card/id", "1"},
        {"/root/*/id", "1"},
        {"/*/card/./name", "n"},
        {"/root/card", "1"},
        {"root/card", nullptr},  // relative to the document node given below
        {"/root/missing", nullptr},
        {"/root//id", nullptr},
        {"/root/card/", nullptr},
        {"/", nullptr},
        {"", nullptr},
        {"/root/card[2]", nullptr},
        {"/root/@a", nullptr},
        {"/loose", nullptr},  // the holder of created nodes is never reached
    };
    for (const Case& c : kCases) {
        // The start is the root element, which a path with a leading '/' ignores. "root/card"
        // therefore looks for a root inside root and finds nothing, while "card/name" below
        // succeeds.
        xml::Node found = doc->select(root, c.path);
        if (!c.text) {
            EXPECT_FALSE(found) << c.path;
        } else {
            ASSERT_TRUE(found) << c.path;
            EXPECT_EQ(text(found), c.text) << c.path;
        }
    }
    EXPECT_TRUE(doc->select(root, "card/name"));
    EXPECT_TRUE(doc->select(doc->document(), "root"));
    EXPECT_FALSE(doc->select(xml::Node{}, "card"));
    EXPECT_FALSE(doc->select(root, nullptr));
}

}  // namespace
