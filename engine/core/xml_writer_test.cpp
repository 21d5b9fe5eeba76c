/*
 * Checks the exact bytes the writer hands to a PieceSink, which keeps the pieces apart so that
 * flush boundaries can be tested as well as the joined text. Most cases compare against literal
 * markup after kDeclaration; others feed the output to xmltest::parseText to show that it is well
 * formed or reads back unchanged. writeOne and convert supply the single-element document and the
 * reference conversion for the encoding cases.
 */
#include "engine/core/xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/text_encoding.h"
#include "engine/core/xml_test_support.h"

namespace {

using xmltest::PieceSink;
using Events = std::vector<std::string>;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Measures first, then converts into a string of that size. The measured n includes one byte past
// the text, dropped by the final resize; a failed conversion yields a marker that no expected
// document equals.
std::string convert(const std::string& text, bool toUtf8) {
    int n = toUtf8 ? shiftJisToUtf8(text.data(), int(text.size()), nullptr, 0)
                   : utf8ToShiftJis(text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return "<fail>";
    std::string out(size_t(n), '\0');
    toUtf8 ? shiftJisToUtf8(text.data(), int(text.size()), out.data(), n)
           : utf8ToShiftJis(text.data(), int(text.size()), out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

// One element with one attribute, written in `mode`; the whole output.
std::string writeOne(const std::string& value, uint32_t mode = 0) {
    // Declared outside the block so that the writer, whose destructor flushes, is gone before the
    // output is read and before the sink itself goes.
    PieceSink sink;
    {
        JxXmlWriter w(&sink, mode);
        w.beginDocument();
        w.beginElement("e");
        w.addAttribute("v", value.c_str());
        w.endElement();
        w.endDocument();
    }
    return sink.all();
}

TEST(XmlWriter, WritesIndentedDocument) {
    PieceSink sink;
    JxXmlWriter w(&sink, 0);
    w.beginDocument();
    w.beginElement("class");
    w.addAttribute("name", "a&b");
    w.beginElement("u32");
    w.endElement();
    w.endElement();
    w.endDocument();
    // The class element gets a separate end tag because a child was begun in it, while u32 had
    // none and closes as an empty element.
    EXPECT_EQ(sink.all(), kDeclaration + "<class name=\"a&amp;b\">\r\n\t<u32/>\r\n</class>\r\n");
    EXPECT_EQ(w.getDepth(), 0u);
    EXPECT_FALSE(w.hasFailed());

    PieceSink deep;
    JxXmlWriter d(&deep, 0);
    d.beginDocument();
    d.beginElement("a");
    d.beginElement("b");
    d.addAttribute("x", "1");
    d.addAttribute("y", "2");
    d.beginElement("c");
    d.endElement();
    d.endElement();
    d.beginElement("b");
    d.endElement();
    d.endElement();
    d.endElement();  // at depth 0: nothing
    d.endDocument();
    // The second b is back at one TAB: ending c and the first b returned the depth to 1.
    EXPECT_EQ(deep.all(), kDeclaration +
                              "<a>\r\n"
                              "\t<b x=\"1\" y=\"2\">\r\n"
                              "\t\t<c/>\r\n"
                              "\t</b>\r\n"
                              "\t<b/>\r\n"
                              "</a>\r\n");
}

TEST(XmlWriter, EscapesBytes) {
    struct Case {
        std::string in, out;
    };
    // Bytes from 0x20 up pass through unless they are markup characters, including 0x7f and the
    // high bytes. Tabs and line ends have to be character references, because an XML parser turns
    // literal ones inside an attribute value into spaces.
    const Case cases[] = {
        {"\x1b", "&#x1b;"},     {"\t", "&#x9;"},
        {"\x01", "&#x1;"},      {"\x0f", "&#xf;"},
        {"\x10", "&#x10;"},     {"\x1f", "&#x1f;"},
        {"\"", "&quot;"},       {"&", "&amp;"},
        {"'", "&apos;"},        {"<", "&lt;"},
        {">", "&gt;"},          {" ", " "},
        {"\x7f", "\x7f"},       {"\x80\xff", "\x80\xff"},
        {"\r\n", "&#xd;&#xa;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeOne(c.in), kDeclaration + "<e v=\"" + c.out + "\"/>\r\n") << c.out;
}

TEST(XmlWriter, FlushesInPiecesFromTheThreshold) {
    PieceSink sink;
    JxXmlWriter w(&sink, 0);
    w.beginDocument();
    w.beginElement("root");
    for (int i = 0; i < 1000; ++i) {
        w.beginElement("item");
        w.addAttribute("value", "0123456789&");
        w.endElement();
    }
    EXPECT_GE(sink.pieces.size(), 9u);
    // Taken while the root is still open, to show below that later output is only appended to the
    // pieces already sent.
    std::string written = sink.all();
    w.endElement();
    w.endDocument();
    // Every piece but the last holds 3500 bytes plus at most the rest of one escape.
    for (size_t i = 0; i + 1 < sink.pieces.size(); ++i) {
        EXPECT_GE(sink.pieces[i].size(), JxXmlWriter::kFlushThreshold) << i;
        // An escape that starts with 3499 bytes buffered can add up to six, giving 3505 at the
        // most.
        EXPECT_LT(sink.pieces[i].size(), JxXmlWriter::kFlushThreshold + 6) << i;
    }
    EXPECT_LT(sink.pieces.back().size(), JxXmlWriter::kFlushThreshold);
    EXPECT_EQ(sink.all().substr(0, written.size()), written);
    // Emptying the writer's buffer calls write on the stream but not its flush; only flushStream
    // does that.
    EXPECT_EQ(sink.flushes, 0);
    w.flushStream();
    EXPECT_EQ(sink.flushes, 1);
    EXPECT_TRUE(xmltest::parseText(sink.all()).ok);
}

TEST(XmlWriter, DestructorFlushes) {
    PieceSink sink;
    {
        JxXmlWriter w(&sink, 0);
        w.beginDocument();
        w.beginElement("a");
        w.endElement();
        // The 46 bytes so far are below the threshold and endDocument is not called, so the
        // destructor alone delivers them.
        EXPECT_TRUE(sink.pieces.empty());
    }
    EXPECT_EQ(sink.all(), kDeclaration + "<a/>\r\n");
}

// Long texts of multi-byte characters cross the flush threshold at every alignment; each
// flushed piece must hold whole characters so that it converts as a whole.
TEST(XmlWriter, ConvertsWithoutSplittingCharacters) {
    const std::string sjisChar = "\x82\xA0";      // hiragana a
    const std::string utf8Char = "\xE3\x81\x82";  // the same in UTF-8
    // Each extra leading byte moves the characters by one, so over three shifts the threshold
    // meets each byte position of a two-byte and of a three-byte character.
    for (int shift = 0; shift < 3; ++shift) {
        std::string prefix(size_t(shift), 'p');
        std::string sjis = prefix, utf8 = prefix;
        // 3000 characters make 6000 bytes in Shift-JIS and 9000 in UTF-8, enough to cross the
        // 3500-byte threshold inside the value in both directions.
        for (int i = 0; i < 3000; ++i) {
            sjis += sjisChar;
            utf8 += utf8Char;
        }
        std::string plainSjis = writeOne(sjis);
        std::string plainUtf8 = writeOne(utf8);
        EXPECT_EQ(writeOne(sjis, JxXmlWriter::kModeShiftJisToUtf8), plainUtf8) << shift;
        EXPECT_EQ(writeOne(utf8, JxXmlWriter::kModeUtf8ToShiftJis), plainSjis) << shift;
        // Converting the whole unconverted document at once must equal the piecewise result, which
        // also checks the reference texts against each other.
        EXPECT_EQ(convert(plainSjis, true), plainUtf8);
    }
    // Texts not in the source encoding pass unchanged.
    EXPECT_EQ(writeOne("\xE3\x81\x82", JxXmlWriter::kModeShiftJisToUtf8), writeOne("\xE3\x81\x82"));
    EXPECT_EQ(writeOne("\x82\xA0", JxXmlWriter::kModeUtf8ToShiftJis), writeOne("\x82\xA0"));
    EXPECT_EQ(writeOne("\x82\xA0", JxXmlWriter::kModeNone),
              kDeclaration + "<e v=\"\x82\xA0\"/>\r\n");
}

TEST(XmlWriter, RefusesElementsBeyondTheDepthLimit) {
    PieceSink sink;
    JxXmlWriter w(&sink, 0);
    w.beginDocument();
    for (uint32_t i = 0; i < JxXmlWriter::kMaxDepth; ++i) ASSERT_TRUE(w.beginElement("e"));
    EXPECT_FALSE(w.hasFailed());
    EXPECT_FALSE(w.beginElement("deep"));
    w.addAttribute("dropped", "1");
    // A second refusal inside the first: the two endElement calls that follow cancel these two
    // levels and leave the 512 accepted ones open.
    EXPECT_FALSE(w.beginElement("deeper"));
    w.endElement();
    w.endElement();
    EXPECT_TRUE(w.hasFailed());
    EXPECT_EQ(w.getDepth(), JxXmlWriter::kMaxDepth);
    w.addAttribute("kept", "1");  // goes to the innermost open element
    for (uint32_t i = 0; i < JxXmlWriter::kMaxDepth; ++i) w.endElement();
    w.endDocument();
    std::string out = sink.all();
    EXPECT_EQ(out.find("deep"), std::string::npos);
    EXPECT_EQ(out.find("dropped"), std::string::npos);
    EXPECT_NE(out.find("<e kept=\"1\"/>"), std::string::npos);
    // Parsing succeeds only if the accepted elements all received their end tags, so the refused
    // ones must not have used any up.
    EXPECT_TRUE(xmltest::parseText(out).ok);
}

TEST(XmlWriter, DropsAttributesWhenNoStartTagIsOpen) {
    PieceSink sink;
    JxXmlWriter w(&sink, 0);
    w.beginDocument();
    // No element is open yet, so there is no start tag to take the attribute.
    w.addAttribute("none", "1");
    w.beginElement("a");
    w.beginElement("b");
    w.endElement();
    // Beginning b closed the start tag of a, and ending b does not open it again.
    w.addAttribute("late", "1");
    w.endElement();
    w.endDocument();
    EXPECT_EQ(sink.all(), kDeclaration + "<a>\r\n\t<b/>\r\n</a>\r\n");
}

// What the writer writes, the parser reads back: every byte value 0x01-0xFF in names' values,
// and Shift-JIS texts through a UTF-8 file.
TEST(XmlRoundTrip, WriterOutputParsesBack) {
    std::string all;
    // Starts at 1 because a zero byte would end the text passed through c_str.
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    JxMemoryStream out(4096, JxMemoryStream::kModeWrite | JxMemoryStream::kModeOwned, nullptr);
    {
        JxXmlWriter w(&out, 0);
        w.beginDocument();
        w.beginElement("root");
        w.addAttribute("all", all.c_str());
        for (int i = 0; i < 200; ++i) {
            w.beginElement("item");
            w.addAttribute("i", std::to_string(i).c_str());
            w.addAttribute("q", "\"<&>'");
            w.endElement();
        }
        w.endElement();
        w.endDocument();
    }
    std::string doc(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
    auto r = xmltest::parseText(doc);
    ASSERT_TRUE(r.ok);
    // The events hold attribute values after the parser has resolved entities and character
    // references, so the raw bytes are expected here, not their escaped forms.
    Events expected = {"?xml", "<root all=" + all + ">"};
    for (int i = 0; i < 200; ++i) {
        expected.push_back("<item i=" + std::to_string(i) + " q=\"<&>'>");
        expected.push_back("</item>");
    }
    expected.push_back("</root>");
    expected.push_back("$");
    EXPECT_EQ(r.events, expected);

    // Shift-JIS texts saved as UTF-8 and loaded back as Shift-JIS.
    const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA \xB1\xB2 & \x82\xA0";
    PieceSink sink;
    {
        JxXmlWriter w(&sink, JxXmlWriter::kModeShiftJisToUtf8);
        w.beginDocument();
        w.beginElement("s");
        w.addAttribute("name", sjis.c_str());
        w.endElement();
        w.endDocument();
    }
    // Looks for the UTF-8 bytes in the file itself. Without this, the comparison below could also
    // pass if neither side converted anything.
    EXPECT_NE(sink.all().find(convert("\x93\xFA\x96\x7B\x8C\xEA", true)), std::string::npos);
    r = xmltest::parseText(sink.all(), JxXmlParser::kModeUtf8ToShiftJis);
    ASSERT_TRUE(r.ok);
    // The value mixes two-byte characters, the single bytes 0xB1 and 0xB2, spaces and an escaped
    // ampersand; all must return as the original Shift-JIS bytes.
    EXPECT_EQ(r.events, (Events{"?xml", "<s name=" + sjis + ">", "</s>", "$"}));
}

}  // namespace
