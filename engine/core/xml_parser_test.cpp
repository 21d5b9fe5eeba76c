/*
 * Runs JxXmlParser over documents held in strings and compares the events it reports, written as
 * short strings, with expected lists. parseText does the parsing and hands back the result, the
 * events, the error count and the recorded encoding; a Recorder passed to it can also request an
 * abort at a chosen element. Events read "<a x=1>" for a start tag, "T:" for text, "?target|data"
 * for an instruction, "!" for an error and "$" for the end of the document. wellFormedCases feeds
 * two tests, one with each document alone and one with it shifted by padding comments around
 * offsets 2048 and 4096. Malformed or cut input must give false and exactly one error.
 */
#include "engine/core/xml_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/xml_test_support.h"

namespace {

using xmltest::parseText;
using xmltest::Recorder;
using Events = std::vector<std::string>;

// One well-formed document with the events it must give; expectEvents parses it, and `what` labels
// a failure.
struct DocCase {
    const char* what;
    std::string doc;
    // Left out of each table entry because expectEvents appends it, so a case here can only
    // describe a parse that succeeds.
    Events events;  // without the closing "$"
};

// Parses in mode 0, so bytes above 0x7F must come out unchanged. `piece` goes to parseText as the
// read size and is printed on a mismatch, since the same case runs with several sizes.
void expectEvents(const DocCase& c, uint32_t piece = 0) {
    auto r = parseText(c.doc, 0, piece);
    Events expected = c.events;
    expected.push_back("$");
    EXPECT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.events, expected) << c.what << " (pieces of " << piece << ")";
}

// Returned by value, so callers can copy a case and pad its document without touching the table.
std::vector<DocCase> wellFormedCases() {
    // Some expectations are easy to misread. An entity is recognised by its start: "&lt_anything;"
    // gives '<'. A number may carry one leading zero before the x, so "&#0x44;" is 'D', while
    // "&#048;" is decimal 48, the digit '0'. In the expected string that digit stands in a literal
    // of its own, because "\xff0" would be read as one longer hex escape. Text after a child
    // element or an end tag gives no event, hence no "T:y" in "<a>x<b/>y</a>".
    return {
        {"declaration, attributes, empty child",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"a&amp;b\">\r\n\t<u32/>\r\n"
         "</class>\r\n",
         {"?xml", "<class name=a&b>", "<u32>", "</u32>", "</class>"}},
        {"empty element has no attributes", "<a/>", {"<a>", "</a>"}},
        {"attributes in order, blanks around",
         "<a  x=\"1\"\ty=\"\" z = \"3\" />",
         {"<a x=1 y= z=3>", "</a>"}},
        {"entity references in values",
         "<a v=\"1&lt;2\" w=\"&gt;&quot;&amp;&apos;\" r=\"&lt_anything;x\"/>",
         {"<a v=1<2 w=>\"&' r=<x>", "</a>"}},
        {"character references in values",
         "<a v=\"&#65;&#x42;&#X43;&#0x44;&#0X45;&#x1b;&#x9;&#255;&#048;\"/>",
         {"<a v=ABCDE\x1b\t\xff"
          "0>",
          "</a>"}},
        {"text folds blanks, keeps references",
         "<a>a   b\r\n\tc &amp; d</a>",
         {"<a>", "T:a b c &amp; d", "</a>"}},
        {"text only up to the next tag", "<a>x<b/>y</a>", {"<a>", "T:x", "<b>", "</b>", "</a>"}},
        {"lone space and empty text not reported",
         "<a> <b></b>\r\n</a>",
         {"<a>", "<b>", "</b>", "</a>"}},
        {"comments anywhere",
         "<!-- c -- d --><a><!----><!-- - -></b --></a><!-- x -->",
         {"<a>", "</a>"}},
        {"processing instruction",
         "<?target some data?><a/>",
         {"?target|some data", "<a>", "</a>"}},
        {"doctype skipped", "<!DOCTYPE a><a/>", {"<a>", "</a>"}},
        {"end tag names not matched, blanks dropped", "<a></ b c >", {"<a>", "</bc>"}},
        {"bytes after a value ignored", "<a x=\"1\"y=\"2\"/>", {"<a x=1>", "</a>"}},
        {"name with blank after it takes the next quoted value",
         "<a x y=\"2\"/>",
         {"<a x=2>", "</a>"}},
        {"trailing content after the root ignored", "<a/>tail", {"<a>", "</a>"}},
        {"non-ASCII bytes pass as they are",
         "<a v=\"\x82\xA0\xE3\x81\x82\">\x93\xFA</a>",
         {"<a v=\x82\xA0\xE3\x81\x82>", "T:\x93\xFA", "</a>"}},
    };
}

TEST(XmlParser, ReportsEventsOfWellFormedDocuments) {
    for (const DocCase& c : wellFormedCases()) expectEvents(c);
}

// A comment of `n` bytes in all: markup before or after it lands at any place of a chunk.
std::string padding(size_t n) {
    // The delimiters take 4 + 3 = 7 bytes, so padding(2000) holds 1993 'p'. Without the test on n,
    // a smaller n would wrap around in the unsigned subtraction; as it stands, any n up to 7 gives
    // the 7-byte empty comment.
    return "<!--" + std::string(n > 7 ? n - 7 : 0, 'p') + "-->";
}

// Markup is read in whole runs while much of the chunk lies ahead; the events are those of
// the byte-by-byte reading. Leading padding moves the document across the look-ahead mark
// and the chunk's end; trailing padding leaves the rest of the chunk behind it.
TEST(XmlParser, SameEventsWhereverTheDocumentLiesInTheChunk) {
    // Offset 0 stands for no padding at all, so the document itself opens the input.
    std::vector<size_t> leads = {0};
    // Steps of 7 up to 2100 pass over kLookaheadSize, 2048, and put different bytes of each
    // document on the mark.
    for (size_t n = 1960; n <= 2100; n += 7) leads.push_back(n);
    // The same around the chunk size of 4096: 3980, 3989 and so on up to 4097, the last one
    // starting the document just inside the second chunk.
    for (size_t n = 3980; n <= 4100; n += 9) leads.push_back(n);
    for (const DocCase& c : wellFormedCases()) {
        for (size_t lead : leads) {
            // The expected events stay as they are, because comments report nothing.
            DocCase padded = c;
            padded.doc = (lead ? padding(lead) : std::string()) + c.doc + padding(4000);
            expectEvents(padded);
            // Both step widths are odd, so leads alternate between even and odd and about half of
            // them are also read in pieces of 5 bytes. This keeps the run shorter while still
            // comparing both ways of reading near each mark.
            if (lead % 2 == 0) expectEvents(padded, 5);
        }
    }
}

// The attribute forms a whole block of 16 bytes is searched for, and those at its edges.
TEST(XmlParser, AttributeFormsAtTheEdgesOfABlock) {
    const std::string utf8 = "\xE3\x81\x82";  // hiragana a
    // Lengths are chosen around 16, counted from the first byte of a name. A name of 14 bytes puts
    // its opening quote on byte 16; 13 and 15 bytes put it one before and one after. Likewise the
    // values of x, y and z have 11, 12 and 13 bytes, so their closing quotes are bytes 15, 16 and
    // 17. In "<a =\"1\" b=\"2\"/>" the first byte of a name is taken whatever it is, so the name
    // is ="1" and the next quoted value, 2, belongs to it.
    const DocCase cases[] = {
        {"names of 12 to 15 bytes",
         "<a abcdefghijkl=\"1\" abcdefghijklm=\"2\" abcdefghijklmn=\"3\" abcdefghijklmno=\"4\"/>",
         {"<a abcdefghijkl=1 abcdefghijklm=2 abcdefghijklmn=3 abcdefghijklmno=4>", "</a>"}},
        {"values ending at the block's last byte and beyond",
         "<a x=\"0123456789a\" y=\"0123456789ab\" z=\"0123456789abc\"/>",
         {"<a x=0123456789a y=0123456789ab z=0123456789abc>", "</a>"}},
        {"long names and values",
         "<abcdefghijklmnopqrstu abcdefghijklmnopqrstu=\"abcdefghijklmnopqrstuvwxyz0123\"/>",
         {"<abcdefghijklmnopqrstu abcdefghijklmnopqrstu=abcdefghijklmnopqrstuvwxyz0123>",
          "</abcdefghijklmnopqrstu>"}},
        {"markup bytes inside values", "<a v=\"<b> /x='1'\" w=\"\t\r\n\"/>",
         {"<a v=<b> /x='1' w=\t\r\n>", "</a>"}},
        {"name starting with '=' or a quote", "<a =x=\"1\" \"y=\"2\"/>", {"<a =x=1 \"y=2>", "</a>"}},
        {"name of a quoted text", "<a =\"1\" b=\"2\"/>", {"<a =\"1\"=2>", "</a>"}},
        {"blank run across the chunk's end",
         "<a x=\"1\">" + std::string(40, ' ') + "t</a>",
         {"<a x=1>", "T: t", "</a>"}},
        {"blank before '=', empty value, references",
         "<a x =\"1\" e=\"\" r=\"&amp;\" s=\"a&lt;b\" t=\"c\"/>",
         {"<a x=1 e= r=& s=a<b t=c>", "</a>"}},
        {"bytes after a value up to a blank ignored", "<a x=\"1\"y=\"2\" z=\"3\"/>",
         {"<a x=1 z=3>", "</a>"}},
        {"attributes before '>' and child elements",
         "<a x=\"1\"><b y=\"2\"></b><c/>\r\n\t</a>",
         {"<a x=1>", "<b y=2>", "</b>", "<c>", "</c>", "</a>"}},
        {"text after a start tag", "<a x=\"1\">\r\n\t text <b/> </a>",
         {"<a x=1>", "T: text ", "<b>", "</b>", "</a>"}},
        {"end tags with blanks", "<a><b></b ></ a>", {"<a>", "<b>", "</b>", "</a>"}},
        {"comments and instructions between elements",
         "<a><!-- c --><b/><?p d?><c/></a>",
         {"<a>", "<b>", "</b>", "?p|d", "<c>", "</c>", "</a>"}},
        {"bytes above 0x7F", "<a v=\"" + utf8 + "\" " + utf8 + "=\"x\"/>",
         {"<a v=" + utf8 + " " + utf8 + "=x>", "</a>"}},
    };
    for (const DocCase& c : cases) {
        // 2040 and 4090 put the first bytes of a document across 2048 and 4096; 1990 and 4060 let
        // later parts reach them. With a lead of 4060, the 40 blanks of the blank-run case fill
        // offsets 4069 to 4108 and must still fold into one space over the chunk's end.
        for (size_t lead : {size_t(0), size_t(1990), size_t(2040), size_t(4060), size_t(4090)}) {
            DocCase padded = c;
            padded.doc = (lead ? padding(lead) : std::string()) + c.doc + padding(4000);
            for (uint32_t piece : {0u, 1u, 7u}) expectEvents(padded, piece);
        }
    }
    // Conversion still sees the bytes above 0x7F collected in whole blocks.
    const std::string sjis = "\x82\xA0";
    // Mode 2 turns the UTF-8 value of v into the two Shift-JIS bytes, while the ASCII value of w
    // stays. The 4000 bytes behind keep the element far from the chunk's end.
    auto r = parseText("<a v=\"" + utf8 + "\" w=\"x\"/>" + padding(4000), 2);
    EXPECT_EQ(r.events, (Events{"<a v=" + sjis + " w=x>", "</a>", "$"}));
}

// Limits, aborts and malformed input fail in the same way when read in whole runs.
TEST(XmlParser, FailuresFarFromTheChunkEnd) {
    // Left without its closing "/>" so that the same 512 attributes serve for the accepted
    // document and, with one more added, for the refused one.
    std::string attributes512 = "<a";
    for (int i = 0; i < 512; ++i) attributes512 += " n" + std::to_string(i) + "=\"v\"";
    auto r = parseText(attributes512 + "/>" + padding(4000));
    EXPECT_TRUE(r.ok);
    // Start tag, end tag and "$".
    EXPECT_EQ(r.events.size(), 3u);
    r = parseText(attributes512 + " m=\"v\"/>" + padding(4000));
    // The error is the only event: the count is checked before the element is reported, so a
    // handler does not see a start tag with part of its attributes.
    EXPECT_EQ(r.events, Events{"!Too many attributes."});
    r = parseText(padding(2000) + "<a/></a>" + padding(4000));
    EXPECT_EQ(r.events, (Events{"<a>", "</a>", "!Unexpected end tag."}));

    // The abort is requested inside startElement of an empty element. No byte is read between its
    // two events, so "</b>" still arrives before the error, and <c/> does not.
    Recorder start;
    start.abortOnStart = "b";
    auto result = parseText("<a><b x=\"1\"/><c/></a>" + padding(4000), 0, 0, &start);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.events, (Events{"<a>", "<b x=1>", "</b>", "!Unknown error."}));
    // Here <b> has an end tag of its own and the request comes from endElement, so the error
    // follows "</b>" directly.
    Recorder end;
    end.abortOnEnd = "b";
    result = parseText("<a><b x=\"1\"></b><c/></a>" + padding(4000), 0, 0, &end);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.events, (Events{"<a>", "<b x=1>", "</b>", "!Unknown error."}));

    // Every truncation of a document behind a leading comment fails once.
    const std::string doc =
        "<root a=\"1&amp;2&#x41;\" b=\"\" c=\"3\">\r\n\t<child x=\"y\" z=\"w\"/>text"
        "<e>t</e>\r\n</root>";
    // The document has 79 bytes, so it covers offsets 2000 to 2078 or 4070 to 4148 and the cuts
    // fall on both sides of 2048 and of 4096.
    for (size_t lead : {size_t(2000), size_t(4070)}) {
        const std::string full = padding(lead) + doc;
        // Shows that the whole document is accepted; otherwise the failures below would prove
        // nothing about the cuts.
        ASSERT_TRUE(parseText(full).ok);
        // The first cut leaves only the comment, which fails for want of an element; the last
        // lacks just the final '>'.
        for (size_t n = lead; n < full.size(); ++n) {
            r = parseText(full.substr(0, n));
            EXPECT_FALSE(r.ok) << lead << " " << n;
            EXPECT_EQ(r.errors, 1) << lead << " " << n;
        }
    }
}

TEST(XmlParser, SameEventsWhateverTheReadSizes) {
    // Values, references and names cross every read boundary; long values cross the 2048-byte
    // look-ahead and the 4096-byte chunks.
    std::string doc = "<?xml version=\"1.0\"?><root>";
    Events events = {"?xml", "<root>"};
    // Lengths follow i * 37 % 500, from 0 at i = 0 to 499 at i = 27, so items differ in size and
    // drift against the chunk borders. The three references at the end of each value become "<AB";
    // the '>' after them in the expected event closes the start tag. The line break after each
    // item follows an end tag and so gives no event.
    for (int i = 0; i < 300; ++i) {
        std::string value(static_cast<size_t>(i * 37 % 500), char('a' + i % 26));
        doc += "<item index=\"" + std::to_string(i) + "\" text=\"" + value + "&lt;&#x41;&#66;\">";
        doc += "t" + std::to_string(i) + "</item>\r\n";
        events.push_back("<item index=" + std::to_string(i) + " text=" + value + "<AB>");
        events.push_back("T:t" + std::to_string(i));
        events.push_back("</item>");
    }
    doc += "</root>";
    events.push_back("</root>");
    DocCase c{"long document", doc, events};
    // 1, 3 and 7 split nearly every token, 1000 does not divide the chunk size, and 4096 equals
    // it.
    for (uint32_t piece : {0u, 1u, 3u, 7u, 1000u, 4096u}) expectEvents(c, piece);
}

TEST(XmlParser, ReadsTheStreamInChunksOf4096) {
    std::string doc = "<a>" + std::string(10000, 'x') + "</a>";
    // The piece size exceeds any request, so the stream shortens no read before its data runs out
    // and `reads` counts the parser's own requests.
    xmltest::PieceStream stream(doc, 1u << 30);
    Recorder r;
    JxXmlParser parser(&stream, 0);
    EXPECT_TRUE(parser.parse(&r));
    // The document has 3 + 10000 + 4 = 10007 bytes, which leaves 1815 for the third read. That
    // short read is not taken as the end; only the empty one is.
    EXPECT_EQ(stream.reads, 4);  // 4096 + 4096 + 1815, then the empty read at the end
}

TEST(XmlParser, RecordsTheDocumentEncoding) {
    struct Case {
        std::string doc;
        uint32_t encoding;
    };
    // A mark changes the recorded code and not the reading: after FE FF the markup is still single
    // bytes. A declaration read later replaces what the mark set, as in the last case, and
    // Shift-JIS is also found inside a longer encoding name.
    const Case cases[] = {
        {"<a/>", JxXmlParser::kDocumentUtf8},
        {"\xEF\xBB\xBF<a/>", JxXmlParser::kDocumentUtf8},
        {"\xEF\xBB\xBB\xBB\xBF<a/>", JxXmlParser::kDocumentUtf8},
        {"\xFE\xFF<a/>", JxXmlParser::kDocumentUtf16BigEndian},
        {"\xFF\xFE<a/>", JxXmlParser::kDocumentUtf16LittleEndian},
        {"\xFF\x41<a/>", JxXmlParser::kDocumentUtf8},  // broken mark: consumed, ignored
        {"<?xml version=\"1.0\" encoding=\"Shift-JIS\"?><a/>", JxXmlParser::kDocumentShiftJis},
        {"<?xml encoding=\"x-SHIFT-JIS-2004\"?><a/>", JxXmlParser::kDocumentShiftJis},
        {"\xFF\xFE<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", JxXmlParser::kDocumentUtf8},
    };
    for (const Case& c : cases) {
        auto r = parseText(c.doc);
        EXPECT_TRUE(r.ok) << c.doc;
        EXPECT_EQ(r.encoding, c.encoding) << c.doc;
        EXPECT_EQ(r.events.back(), "$");
    }
}

TEST(XmlParser, CutsLongTextAtItsLastSpace) {
    std::string a(3000, 'a'), b(2000, 'b'), c(5000, 'c');
    // 3000 + 1 + 2000 bytes exceed kTextCutLength, 4095, so the text is split at the space, which
    // appears in neither piece.
    auto r = parseText("<r>" + a + " " + b + "</r>");
    EXPECT_EQ(r.events, (Events{"<r>", "T:" + a, "T:" + b, "</r>", "$"}));
    // Without a space the piece is cut at 4095 bytes.
    r = parseText("<r>" + c + "</r>");
    // 5000 bytes give pieces of 4095 and 905.
    EXPECT_EQ(r.events,
              (Events{"<r>", "T:" + c.substr(0, 4095), "T:" + c.substr(4095), "</r>", "$"}));
    // The space is followed by 7000 bytes without another, so this text needs both kinds of cut;
    // only the recorder's length check is examined.
    Recorder rec;
    parseText("<r>" + a + " " + b + c + "</r>", 0, 0, &rec);
    EXPECT_TRUE(rec.lengthsMatch);
}

// Each malformed input fails with exactly one error as the last event and false.
TEST(XmlParser, MalformedInputFailsCleanly) {
    struct Case {
        const char* what;
        std::string doc;
        const char* message;
    };
    // The cases mark the borders of what wellFormedCases accepts: "&#0x44;" passes but "&#00x41;"
    // fails, and 255 passes but 256 fails. Zero is refused in either notation; as a byte it would
    // end the NUL-terminated text early. In "&lt\" w=\"x;" the closing quote ends the value, so
    // the later ';' cannot complete the entity.
    const Case cases[] = {
        {"first byte not '<' or a mark", " <a/>", "Unknown error."},
        {"text before the root", "x<a/>", "Unknown error."},
        {"empty input", "", "Unexpected end of input."},
        {"only a declaration", "<?xml version=\"1.0\"?>", "Unexpected end of input."},
        {"unclosed element", "<a><b></b>", "Unexpected end of input."},
        {"end tag without start", "<a/></a>", "Unexpected end tag."},
        {"truncated in a tag", "<a x=\"1", "Unexpected end of input."},
        {"truncated in a comment", "<a/><!-- x", "Unexpected end of input."},
        {"'/' not followed by '>'", "<a/ >", "Unknown error."},
        {"unknown entity", "<a v=\"&foo;\"/>", "Unknown error."},
        {"entity a other than amp/apos", "<a v=\"&ax;\"/>", "Unknown error."},
        {"value ends inside an entity", "<a v=\"&lt\" w=\"x;\"/>", "Unknown error."},
        {"four decimal digits", "<a v=\"&#1000;\"/>", "Unknown error."},
        {"decimal above 255", "<a v=\"&#256;\"/>", "Unknown error."},
        {"decimal zero", "<a v=\"&#0;\"/>", "Unknown error."},
        {"no digits", "<a v=\"&#;\"/>", "Unknown error."},
        {"letter after digits", "<a v=\"&#12a;\"/>", "Unknown error."},
        {"neither digit nor x", "<a v=\"&#y41;\"/>", "Unknown error."},
        {"three hex digits", "<a v=\"&#x123;\"/>", "Unknown error."},
        {"hex zero", "<a v=\"&#x00;\"/>", "Unknown error."},
        {"no hex digits", "<a v=\"&#x;\"/>", "Unknown error."},
        {"x after two digits", "<a v=\"&#00x41;\"/>", "Unknown error."},
    };
    for (const Case& c : cases) {
        auto r = parseText(c.doc);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.errors, 1) << c.what;
        // Stops the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(r.events.empty()) << c.what;
        EXPECT_EQ(r.events.back(), std::string("!") + c.message) << c.what;
    }
}

TEST(XmlParser, EveryTruncationOfADocumentFails) {
    const std::string doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<?pi data?><!-- note -->"
        "<root a=\"1&amp;2&#x41;\" b=\"\">\r\n\t<child x=\"y\"/>text<e>t</e>\r\n</root>";
    ASSERT_TRUE(parseText(doc).ok);
    // Starts at the empty input and also cuts inside the byte-order mark, the declaration and the
    // instruction. Until the root has started there is no element, and from then on it stays open,
    // so no cut leaves a complete document.
    for (size_t n = 0; n < doc.size(); ++n) {
        auto r = parseText(doc.substr(0, n));
        EXPECT_FALSE(r.ok) << n;
        EXPECT_EQ(r.errors, 1) << n;
    }
}

TEST(XmlParser, LimitsAreCleanErrors) {
    auto attributes = [](int n) {
        std::string doc = "<a";
        for (int i = 0; i < n; ++i) doc += " n" + std::to_string(i) + "=\"v\"";
        return doc + "/>";
    };
    auto r = parseText(attributes(512));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events.size(), 3u);
    r = parseText(attributes(513));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.events, Events{"!Too many attributes."});

    // Builds depth - 1 outer pairs around one innermost element, written either as "<e/>" or as a
    // pair, because an empty element counts as a level too.
    auto nested = [](int depth, bool emptyInnermost) {
        std::string doc;
        for (int i = 0; i < depth - 1; ++i) doc += "<e>";
        doc += emptyInnermost ? "<e/>" : "<e></e>";
        for (int i = 0; i < depth - 1; ++i) doc += "</e>";
        return doc;
    };
    EXPECT_TRUE(parseText(nested(512, false)).ok);
    EXPECT_TRUE(parseText(nested(512, true)).ok);
    for (bool empty : {false, true}) {
        r = parseText(nested(513, empty));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.errors, 1);
        EXPECT_EQ(r.events.back(), "!Elements nested too deeply.");
        // The 513th element fails before its own start is reported, and the open elements get no
        // end events.
        EXPECT_EQ(r.events.size(), 513u);  // 512 starts, then the error
    }

    // 16 bytes above kMaxTokenSize. The 5 MiB value below is far larger than kTokenStartSize yet
    // within the limit, and it must arrive whole.
    std::string huge = "<a v=\"" + std::string((16u << 20) + 16, 'x') + "\"/>";
    r = parseText(huge);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.events, Events{"!Token too long."});
    std::string big = "<a v=\"" + std::string(5u << 20, 'x') + "\"/>";
    r = parseText(big);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events.front(), "<a v=" + std::string(5u << 20, 'x') + ">");
}

TEST(XmlParser, HandlerAbortStopsAtTheNextByte) {
    Recorder r;
    r.abortOnStart = "b";
    // The same document as in FailuresFarFromTheChunkEnd but with nothing behind it, so the abort
    // must also work close to the end of the input.
    auto result = parseText("<a><b x=\"1\"/><c/></a>", 0, 0, &r);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.events, (Events{"<a>", "<b x=1>", "</b>", "!Unknown error."}));
    // An abort in the very last event still fails the parse.
    Recorder last;
    last.abortOnEnd = "a";
    result = parseText("<a></a>", 0, 0, &last);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.events, (Events{"<a>", "</a>", "!Unknown error."}));
}

TEST(XmlParser, ConvertsAttributeTextsByMode) {
    const std::string sjis = "\x82\xA0\x93\xFA";          // hiragana a, "day"
    const std::string utf8 = "\xE3\x81\x82\xE6\x97\xA5";  // the same in UTF-8
    struct Case {
        const char* what;
        uint32_t mode;
        std::string in, out;
    };
    // "\x82\xA0\xB1" cannot be UTF-8, since 0x82 may not begin a character there; in Shift-JIS it
    // is hiragana a and a half-width katakana. "caf\xC3\xA9" is valid UTF-8, but its last letter
    // has no Shift-JIS form, so the conversion fails and the text is passed on unconverted.
    const Case cases[] = {
        {"mode 2 converts UTF-8", 2, utf8, sjis},
        {"mode 2 keeps Shift-JIS", 2, "\x82\xA0\xB1", "\x82\xA0\xB1"},
        {"mode 1 converts Shift-JIS", 1, "\x82\xA0\xB1", "\xE3\x81\x82\xEF\xBD\xB1"},
        {"mode 1 keeps UTF-8", 1, utf8, utf8},
        {"mode 0 converts nothing", 0, utf8, utf8},
        {"mode 2 keeps text valid in neither", 2, "\x80\xFF", "\x80\xFF"},
        {"mode 2 keeps unmappable UTF-8", 2, "caf\xC3\xA9", "caf\xC3\xA9"},
        {"ASCII untouched", 2, "plain", "plain"},
    };
    for (const Case& c : cases) {
        // The same text serves as name and value, so one parse checks the conversion of both.
        auto r = parseText("<a " + c.in + "=\"" + c.in + "\"/>", c.mode);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.events[0], "<a " + c.out + "=" + c.out + ">") << c.what;
    }
    // Converted texts of one element do not leak into the next (and are freed).
    auto r = parseText("<r><a v=\"" + utf8 + "\"/><b v=\"x\"/></r>", 2);
    EXPECT_EQ(r.events,
              (Events{"<r>", "<a v=" + sjis + ">", "</a>", "<b v=x>", "</b>", "</r>", "$"}));
}

}  // namespace
