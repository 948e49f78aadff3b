#include "platform/xml/Document.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

xml::Document Parse(const rtl::Text& bytes) {
  xml::Document doc;
  doc.LoadFromBytes(bytes);
  return doc;
}

std::vector<rtl::Text> Names(const xml::Node& node) {
  std::vector<rtl::Text> names;
  for (const xml::Node& child : node.ChildNodes()) names.push_back(child.NodeName());
  return names;
}

TEST(XmlDocument, TextHandedOverIsCutAndRejoined) {
  const struct {
    rtl::Text in, out;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\nb\r\nc\rd\n", "a\r\nb\r\nc\r\nd\r\n"},
      {"a\n\n", "a\r\n\r\n"},
      {"\r\r\n", "\r\n\r\n"},
      {rtl::Text("ab\0cd\n", 6), "ab\r\n"},
      {rtl::Text("\0<x/>", 5), ""},
      // Already cut and joined, or nearly.
      {"\r\n", "\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\r\n\r", "a\r\n\r\n"},
      {"a\n\r\n", "a\r\n\r\n"},
      {"\na\r\n", "\r\na\r\n"},
      {"a\r\r\n", "a\r\n\r\n"},
      {rtl::Text("a\r\n\0b\r\n", 7), "a\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml::NormaliseDocumentText(c.in), c.out) << c.in;
}

TEST(XmlDocument, DocumentElementAndChildNodes) {
  const xml::Document doc = Parse(
      "<?xml version=\"1.0\"?><!-- before --><root a=\"1\">\n  <x/>\n  <!--c-->\n  "
      "text\n  <![CDATA[cd]]><?pi data?><y:z xmlns:y=\"urn:y\"/>\n</root><!-- after -->");
  const xml::Node root = doc.DocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.NodeName(), "root");
  // Blank text between elements is gone; every other node stays, in order.
  EXPECT_EQ(Names(root),
            (std::vector<rtl::Text>{"x", "#comment", "#text", "#cdata-section", "pi", "y:z"}));
  EXPECT_EQ(root.ChildNodes()[5].LocalName(), "z");
  EXPECT_TRUE(Parse("").DocumentElement().IsNull());
}

TEST(XmlDocument, ChildElementByQualifiedOrLocalName) {
  // Without a namespace on the parent, a prefixed child is found by its local name too.
  const xml::Document plain = Parse(
      "<d xmlns:p=\"urn:p\"><p:nick>first</p:nick><nick>second</nick><Nick>capital</Nick></d>");
  const xml::Node d = plain.DocumentElement();
  EXPECT_EQ(d.ChildText("nick"), "first");
  EXPECT_EQ(d.ChildText("p:nick"), "first");
  EXPECT_EQ(d.ChildText("Nick"), "capital");
  EXPECT_EQ(d.ChildText("NICK"), "");

  // A parent in a namespace counts only children in that same namespace.
  const xml::Document spaced =
      Parse("<d xmlns=\"urn:a\" xmlns:b=\"urn:b\"><b:nick>other</b:nick><nick>mine</nick></d>");
  EXPECT_EQ(spaced.DocumentElement().ChildText("nick"), "mine");
  EXPECT_TRUE(spaced.DocumentElement().ChildElement("b:nick").IsNull());
}

TEST(XmlDocument, ChildElementNamesMatchWhole) {
  // Names outside ASCII are looked up in GBK; prefixed names match only prefix and name whole.
  const xml::Document doc = Parse(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><d xmlns:p=\"urn:p\" "
      "xmlns:\xd6\xd0=\"urn:z\"><\xd6\xd0:\xce\xc4>gbk</\xd6\xd0:\xce\xc4>"
      "<p:nick>first</p:nick></d>");
  const xml::Node d = doc.DocumentElement();
  EXPECT_EQ(d.ChildText("\xce\xc4"), "gbk");
  EXPECT_EQ(d.ChildText("\xd6\xd0:\xce\xc4"), "gbk");
  for (const char* miss : {"p:", ":nick", "pp:nick", "p:nic", "p:nickk", "p;nick", "nick:p", "p"})
    EXPECT_TRUE(d.ChildElement(miss).IsNull()) << miss;
}

TEST(XmlDocument, ChildTextRule) {
  const xml::Document doc = Parse(
      "<d><empty/><blank>  </blank><text>a &amp; b</text><cdata><![CDATA[<x>]]></cdata>"
      "<elem><x/></elem><comment><!--c--></comment><mixed>a<![CDATA[b]]></mixed></d>");
  const xml::Node d = doc.DocumentElement();
  EXPECT_EQ(d.ChildText("missing"), "");
  EXPECT_EQ(d.ChildText("empty"), "");
  EXPECT_EQ(d.ChildText("blank"), "");
  EXPECT_EQ(d.ChildText("text"), "a & b");
  EXPECT_EQ(d.ChildText("cdata"), "<x>");
  for (const char* bad : {"elem", "comment", "mixed"})
    EXPECT_THROW(d.ChildText(bad), xml::EXmlError) << bad;
}

TEST(XmlDocument, AttributesByExactName) {
  const xml::Document doc = Parse(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><f SOURCEFILE=\"http://h/a\" TARGETFILE=\"\" "
      "xmlns:q=\"urn:q\" q:X=\"\xd6\xd0\"/>");
  const xml::Node f = doc.DocumentElement();
  EXPECT_EQ(f.Attribute("SOURCEFILE"), "http://h/a");
  EXPECT_EQ(f.Attribute("TARGETFILE"), "");
  EXPECT_EQ(f.Attribute("q:X"), "\xd6\xd0");  // GBK in, GBK out
  EXPECT_FALSE(f.HasAttribute("sourcefile"));
  EXPECT_FALSE(f.HasAttribute("X"));
  EXPECT_THROW(f.Attribute("RUNFILE"), xml::EXmlError);
}

TEST(XmlDocument, MalformedDocumentsRaiseAndLeaveNothing) {
  for (const rtl::Text& bytes :
       {rtl::Text("<a><b></a>"), rtl::Text("   "), rtl::Text("<a/><b/>"), rtl::Text("\xFF\xFE<")}) {
    SCOPED_TRACE(bytes);
    xml::Document doc = Parse("<ok/>");
    EXPECT_THROW(doc.LoadFromBytes(bytes), xml::EXmlError);
    EXPECT_TRUE(doc.DocumentElement().IsNull());
    EXPECT_THROW(xml::ReadChildNodes(bytes, [](const xml::Node&) {}), xml::EXmlError);
  }
}

TEST(XmlDocument, ChildNodesReadAsTheParserGoes) {
  // Each child of the document element whole, in order, blank text left out, as ChildNodes has
  // them; a long text under the root arrives whole although the parser reads it piece by piece.
  const rtl::Text longText(70000, 'x');
  const rtl::Text text = "<a><b/>  \n  " + longText + "<!--c--><d>\n <e>t</e>\n</d>\n</a>";
  std::vector<rtl::Text> names;
  rtl::Text innerText;
  size_t longRead = 0;
  const bool root = xml::ReadChildNodes(text, [&](const xml::Node& n) {
    names.push_back(n.NodeName());
    if (n.NodeName() == "d") innerText = n.ChildText("e");
    if (n.NodeName() == "#text")
      longRead = std::strlen(reinterpret_cast<const char*>(n.raw()->content));
  });
  EXPECT_TRUE(root);
  EXPECT_EQ(names, (std::vector<rtl::Text>{"b", "#text", "#comment", "d"}));
  EXPECT_EQ(innerText, "t");
  xml::Document whole;
  whole.LoadFromText(text);
  const xml::Node wholeText = whole.DocumentElement().ChildNodes().at(1);
  EXPECT_EQ(longRead, std::strlen(reinterpret_cast<const char*>(wholeText.raw()->content)));
  EXPECT_GE(longRead, longText.size());

  EXPECT_FALSE(xml::ReadChildNodes("", [](const xml::Node&) { FAIL(); }));
  EXPECT_TRUE(xml::ReadChildNodes("<a/>", [](const xml::Node&) { FAIL(); }));
  // A fault raises, once some of the children before it may have been visited; never one after.
  names.clear();
  EXPECT_THROW(xml::ReadChildNodes("<a><b/><c/><d>",
                                   [&](const xml::Node& n) { names.push_back(n.NodeName()); }),
               xml::EXmlError);
  EXPECT_LE(names.size(), 2u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "d"), 0);
  // What the visitor raises goes through, and whatever it held is freed.
  EXPECT_THROW(xml::ReadChildNodes("<a><b/><c/></a>",
                                   [](const xml::Node&) { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

TEST(XmlDocument, ExternalEntitiesAreNeitherLoadedNorExpanded) {
  const xml::Document doc =
      Parse("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a><n>&e;</n></a>");
  const xml::Node a = doc.DocumentElement();
  ASSERT_EQ(a.ChildElement("n").ChildNodes().size(), 1u);
  EXPECT_NE(a.ChildElement("n").ChildNodes()[0].NodeName(), "#text");
  EXPECT_THROW(a.ChildText("n"), xml::EXmlError);
}

TEST(XmlDocument, Gb2312DeclarationsReadAsGbk) {
  // 喆 堃 镕 玥: common in names, in GBK but outside GB2312 proper.
  const rtl::Text names = "\x86\xb4\x88\xd2\xe9\x46\xab\x68";
  for (const char* encoding : {"gb2312", "GB2312", "Gb2312", "GB_2312-80", "gb_2312-80", "EUC-CN",
                               "euc-cn", "csGB2312", "CSGB2312", "GBK"}) {
    SCOPED_TRACE(encoding);
    const xml::Document doc =
        Parse(rtl::Text("<?xml version=\"1.0\" encoding=\"") + encoding +
              "\"?><items><item><nick>" + names + "\xd6\xd0</nick>" + "</item></items>");
    const xml::Node item = doc.DocumentElement().ChildElement("item");
    EXPECT_EQ(item.ChildText("nick"), names + "\xd6\xd0");
  }
  // Bytes that GBK does not hold still fail the document.
  EXPECT_THROW(Parse("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>\x81\x20</a>"), xml::EXmlError);
}

// GBK as the system converter decodes it: the whole text, or the offset of the first byte it
// refuses.
struct Decoded {
  std::string utf8;
  size_t refusedAt = std::string::npos;
};
Decoded SystemGbk(const std::string& bytes) {
  Decoded d;
  iconv_t cd = iconv_open("UTF-8", "GBK");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  std::string out(bytes.size() * 3 + 16, '\0');
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
    d.refusedAt = bytes.size() - inLeft;
  out.resize(out.size() - outLeft);
  d.utf8 = out;
  iconv_close(cd);
  return d;
}

TEST(XmlDocument, BytesThatAreNoGbkFailTheDocument) {
  const std::string valid(6000, 'a');
  const std::string pair = "\xd6\xd0";
  // (0x80 alone is a character: the euro sign.)
  for (const std::string& bad :
       {std::string("\xff"), std::string("\x81\x7f"), std::string("\xa1\xff"),
        std::string("\x81\x20"), std::string("\x81"), valid + "\xff", valid + pair + "\x81\x30",
        pair + std::string(4093, 'b') + "\x81\x39"}) {
    SCOPED_TRACE(bad.substr(0, 4));
    ASSERT_NE(SystemGbk(bad).refusedAt, std::string::npos);
    const rtl::Text doc = "<?xml version=\"1.0\" encoding=\"GBK\"?><a>" + bad + "</a>";
    EXPECT_THROW(Parse(doc), xml::EXmlError);
    EXPECT_THROW(xml::ReadChildNodes(doc, [](const xml::Node&) {}), xml::EXmlError);
  }
}

// The piece-by-piece read meets a bad byte in any piece of a long text, not only in the last one:
// the text fails as a whole document does, wherever the byte lies.
TEST(XmlDocument, BytesThatAreNoGbkFailALongTextInEveryPiece) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<items>";
  std::string body;
  while (body.size() < 48 * 1024)
    body += "<item><t>\xd6\xd0" + std::string(40, 'x') + "</t></item>";
  const std::string whole = head + body + "</items>";
  ASSERT_NO_THROW(Parse(whole));
  for (const std::string& bad : {std::string("\xff"), std::string("\x81\x20")}) {
    for (const size_t at : {size_t{300}, size_t{16383}, size_t{16384}, size_t{20000}, size_t{32768},
                            size_t{40000}, whole.size() - 20}) {
      SCOPED_TRACE(testing::Message() << "bad byte at " << at);
      // Inside a text, so that only the encoding is wrong.
      const size_t in = whole.find("x</t>", at);
      ASSERT_NE(in, std::string::npos);
      const std::string doc = whole.substr(0, in) + bad + whole.substr(in);
      EXPECT_THROW(Parse(doc), xml::EXmlError);
      EXPECT_THROW(xml::ReadChildNodes(doc, [](const xml::Node&) {}), xml::EXmlError);
    }
  }
  // A text beyond what the parser holds in one node stops it in the middle of the text, too.
  const std::string huge =
      head + "<item><t>" + std::string(10'500'000, 'x') + "</t></item></items>";
  EXPECT_THROW(Parse(huge), xml::EXmlError);
  EXPECT_THROW(xml::ReadChildNodes(huge, [](const xml::Node&) {}), xml::EXmlError);
}

}  // namespace
