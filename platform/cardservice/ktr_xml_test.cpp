#include "platform/cardservice/ktr_xml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using KTR::Xml::CXml;

struct Deleter {
    void operator()(void* p) const { ::operator delete(p); }
};
using Text = std::unique_ptr<char, Deleter>;

std::string str(char* t) {
    Text owned(t);
    return owned ? std::string(owned.get()) : std::string("<null>");
}

class CXmlTest : public ::testing::Test {
protected:
    std::unique_ptr<CXml> x{CXml::Create()};
};

TEST_F(CXmlTest, ClearedDocumentWithDeclarationAndRoot) {
    ASSERT_TRUE(x->GetDocument());
    ASSERT_TRUE(x->CreateRoot());
    x->Clear();
    EXPECT_EQ(str(x->GetText()), "");
    EXPECT_FALSE(x->GetRoot());
    ASSERT_TRUE(x->AddDeclaration("1.0", "UTF-8"));
    ASSERT_TRUE(x->CreateRoot());
    EXPECT_EQ(str(x->GetText()), "<?xml version='1.0' encoding='UTF-8'?>\r\n<root/>\r\n");
    EXPECT_FALSE(x->CreateRoot()) << "a second document element";
}

TEST_F(CXmlTest, TextsCrossInTheSystemCodePage) {
    ASSERT_TRUE(x->CreateRoot());
    // "Nihon" in Shift-JIS goes in and comes out as it went in.
    ASSERT_TRUE(x->AddTextElement("name", "\x93\xfa\x96\x7b<&>", x->GetRoot()));
    EXPECT_EQ(str(x->GetChildText("name", x->GetRoot())), "\x93\xfa\x96\x7b<&>");
    EXPECT_EQ(str(x->GetText()), "<root><name>\x93\xfa\x96\x7b&lt;&amp;&gt;</name></root>\r\n");
    // A Shift-JIS element name too.
    EXPECT_TRUE(x->AddTextElement("\x93\xfa", "v", x->GetRoot()));
    EXPECT_EQ(str(x->GetChildText("\x93\xfa", x->GetRoot())), "v");
}

TEST_F(CXmlTest, LoadAndSelect) {
    ASSERT_EQ(x->Load("<root>\n<session><card_id>ABC</card_id><empty/></session></root>"), 0);
    EXPECT_TRUE(x->GetRoot());
    xml::Node session = x->SelectDocumentNode("/root/session");
    ASSERT_TRUE(session);
    EXPECT_EQ(str(x->GetChildText("card_id", session)), "ABC");
    EXPECT_EQ(str(x->GetChildText("empty", session)), "") << "present but empty";
    EXPECT_EQ(x->GetChildText("absent", session), nullptr) << "absent: null, not empty";
    EXPECT_EQ(x->GetChildText("card_id", xml::Node{}), nullptr);
    EXPECT_EQ(x->GetNodeText(xml::Node{}), nullptr);
    EXPECT_EQ(str(x->GetNodeText(x->GetRoot())), "\nABC");
    EXPECT_EQ(x->SelectNode("card_id", xml::Node{}), xml::Node{});
    // Without a node nothing is selected, not even what a path from the document finds.
    ASSERT_TRUE(x->SelectDocumentNode("/root/session"));
    EXPECT_EQ(x->SelectNode("/root/session", xml::Node{}), xml::Node{});
    EXPECT_EQ(x->SelectNode("root", xml::Node{}), xml::Node{});
}

TEST_F(CXmlTest, LoadOfNonXmlGivesOneAndAnEmptyDocument) {
    ASSERT_EQ(x->Load("<root><session/></root>"), 0);
    for (const char* bad : {"", "garbage", "<root>", "<root></root><root></root>"}) {
        EXPECT_EQ(x->Load(bad), 1) << bad;
        EXPECT_FALSE(x->SelectDocumentNode("/root/session")) << bad;
        EXPECT_FALSE(x->GetRoot()) << bad;
    }
    EXPECT_EQ(x->Load(nullptr), 1);
    // The wrapper goes on working after a failed load.
    ASSERT_TRUE(x->CreateRoot());
    EXPECT_EQ(str(x->GetText()), "<root/>\r\n");
}

TEST_F(CXmlTest, TextsBeyondTheConversionLimitAreRefused) {
    ASSERT_TRUE(x->CreateRoot());
    std::string huge(2 * 1024 * 1024, 'h');
    EXPECT_FALSE(x->CreateTextElement("a", huge.c_str()));
    EXPECT_FALSE(x->AddTextElement("a", huge.c_str(), x->GetRoot()));
    EXPECT_EQ(str(x->GetText()), "<root/>\r\n") << "nothing half-made is left behind";
    // A text the document holds but that no longer converts back is null, not cut.
    std::string big(600 * 1024, 'b');
    ASSERT_TRUE(x->AddTextElement("a", big.c_str(), x->GetRoot()));
    ASSERT_TRUE(x->AddTextElement("b", big.c_str(), x->GetRoot()));
    EXPECT_EQ(str(x->GetChildText("a", x->GetRoot())), big);
    EXPECT_EQ(x->GetNodeText(x->GetRoot()), nullptr);
    EXPECT_EQ(x->GetText(), nullptr);
}

TEST_F(CXmlTest, ResetStartsAFreshDocument) {
    ASSERT_EQ(x->Load("<root><a>1</a></root>"), 0);
    x->Reset();
    ASSERT_TRUE(x->GetDocument());
    EXPECT_FALSE(x->GetRoot());
    EXPECT_FALSE(x->SelectDocumentNode("/root/a"));
    EXPECT_EQ(str(x->GetText()), "");
    ASSERT_TRUE(x->CreateRoot());
    xml::Node a = x->CreateTextElement("a", "2");
    ASSERT_TRUE(x->AppendChild(a, x->GetRoot()));
    EXPECT_EQ(x->SelectNode("a", x->GetRoot()), a);
    EXPECT_EQ(x->SelectNode(".", a), a);
    EXPECT_EQ(str(x->GetNodeText(x->SelectNode("a", x->GetRoot()))), "2");
}

TEST_F(CXmlTest, CreatedElementsThatAreNeverPlacedAreGivenUp) {
    ASSERT_TRUE(x->CreateRoot());
    xml::Node e = x->CreateTextElement("a", "b");
    ASSERT_TRUE(e);
    x->ReleaseNode(e);
    EXPECT_EQ(str(x->GetText()), "<root/>\r\n");
    xml::Node placed = x->CreateElement("p");
    ASSERT_TRUE(x->AppendChild(placed, x->GetRoot()));
    x->ReleaseNode(placed);  // placed nodes stay
    EXPECT_EQ(str(x->GetText()), "<root><p/></root>\r\n");
    EXPECT_FALSE(x->AppendChild(xml::Node{}, x->GetRoot()));
    EXPECT_FALSE(x->AppendChild(x->CreateElement("q"), xml::Node{}));
    EXPECT_FALSE(x->CreateElement("bad name"));
    EXPECT_FALSE(x->AddTextElement("bad name", "x", x->GetRoot()));
}

}  // namespace
