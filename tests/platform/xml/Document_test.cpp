#include "platform/xml/Document.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <exception>
#include <iterator>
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

// ChildTexts walks the children once for all names; each name must come out as ChildText alone
// gives it, up to the same first error.
TEST(XmlDocument, ChildTextsAreChildTextOfEachName) {
  const char* const documents[] = {
      "<d><a>1</a><b>2</b><c>3</c></d>",
      "<d><c>3</c><b/><a>1</a><a>again</a><b>late</b></d>",  // any order, the first of each
      "<d xmlns:p=\"urn:p\"><p:a>prefixed</p:a><a>plain</a><A>capital</A></d>",
      "<d xmlns=\"urn:a\" xmlns:b=\"urn:b\"><b:a>other</b:a><a>mine</a><b:c>x</b:c></d>",
      "<d><a><x/></a><b>ok</b></d>",                          // the first name raises
      "<d><a>1</a><b><!--c--></b><c>a<![CDATA[b]]></c></d>",  // a later one raises first
      "<d><!--a--><?a pi?>text<a><![CDATA[<cd>]]></a><c>  </c></d>",
      "<?xml version=\"1.0\" encoding=\"GBK\"?><d xmlns:\xd6\xd0=\"urn:z\"><\xce\xc4>g</\xce\xc4>"
      "<\xd6\xd0:b>\xd6\xd0</\xd6\xd0:b><c>\xce\xc4 &amp; c</c></d>",
      "<d/>",
  };
  const char* const names[] = {"a", "b", "c", "missing"};
  constexpr size_t kCount = std::size(names);
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    const xml::Document doc = Parse(text);
    for (const xml::Node& node : {doc.DocumentElement(), xml::Node()}) {
      rtl::Text texts[kCount];
      std::exception_ptr error;
      const size_t failed = node.ChildTexts(names, kCount, texts, &error);
      size_t expectedFailed = kCount;
      for (size_t i = 0; i < kCount && expectedFailed == kCount; ++i) {
        try {
          EXPECT_EQ(texts[i], node.ChildText(names[i])) << names[i];
        } catch (const xml::EXmlError& e) {
          expectedFailed = i;
          ASSERT_TRUE(error);
          try {
            std::rethrow_exception(error);
          } catch (const xml::EXmlError& got) {
            EXPECT_STREQ(got.what(), e.what());
          }
        }
      }
      EXPECT_EQ(failed, expectedFailed);
      if (failed == kCount) {
        EXPECT_FALSE(error);
      }
    }
  }
  // Names with a prefix, or outside ASCII, are looked up as ChildText looks them up.
  const xml::Document doc = Parse(
      "<?xml version=\"1.0\" encoding=\"GBK\"?><d xmlns:p=\"urn:p\"><p:a>1</p:a>"
      "<\xce\xc4>2</\xce\xc4></d>");
  const char* const other[] = {"p:a", "\xce\xc4", "a"};
  rtl::Text texts[3];
  std::exception_ptr error;
  EXPECT_EQ(doc.DocumentElement().ChildTexts(other, 3, texts, &error), 3u);
  EXPECT_EQ(texts[0], "1");
  EXPECT_EQ(texts[1], "2");
  EXPECT_EQ(texts[2], "1");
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
  }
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

// The parser's own text of the document element, in UTF-8.
std::string ParsedText(const std::string& document) {
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return "(does not parse)";
  xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc));
  std::string utf8 = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  xmlFreeDoc(doc);
  return utf8;
}

TEST(XmlDocument, EveryGbkCodeDecodesAsTheSystemConverterDecodesIt) {
  Parse("<?xml version=\"1.0\" encoding=\"GBK\"?><a/>");  // the parser knows our GBK from now on
  // Every byte and pair that the system converter takes as one character, in one long text: the
  // parser hands it over in pieces, which split pairs wherever they fall.
  std::string text;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string one(1, static_cast<char>(b));
    if (SystemGbk(one).refusedAt == std::string::npos && !SystemGbk(one).utf8.empty()) text += one;
    for (int t = 0x40; t <= 0xFE; ++t) {
      const std::string two{static_cast<char>(b), static_cast<char>(t)};
      const Decoded d = SystemGbk(two);
      if (d.refusedAt == std::string::npos && !d.utf8.empty()) text += two;
    }
  }
  ASSERT_GT(text.size(), 40000u);
  for (const std::string shift : {"", "x", "xy", "xyz"}) {
    SCOPED_TRACE(shift.size());
    const std::string body = shift + text;
    const std::string document = "<?xml version=\"1.0\" encoding=\"GBK\"?><a>" + body + "</a>";
    EXPECT_TRUE(ParsedText(document) == SystemGbk(body).utf8);
  }
}

TEST(XmlDocument, GbkInPiecesDecodesAsAWhole) {
  Parse("<?xml version=\"1.0\" encoding=\"GBK\"?><a/>");
  xmlCharEncodingHandlerPtr gbk = xmlFindCharEncodingHandler("GBK");
  ASSERT_NE(gbk, nullptr);
  ASSERT_NE(gbk->input, nullptr);  // ours, not the system converter's wrapper
  // Runs of ASCII, short and long, between the characters.
  const std::string text =
      "ab\x80\xd6\xd0\xce\xc4x\x81\x40\xfe\x4f\xa1\xa1\x86\xb4!<items count=\"12\">\xd6\xd0"
      "0123456789abcdefg\xce\xc4";
  ASSERT_EQ(SystemGbk(text).refusedAt, std::string::npos);
  const std::string whole = SystemGbk(text).utf8;
  // Handed over in pieces of every size, split anywhere; what a piece leaves comes again with the
  // next, as the parser does.
  for (size_t piece = 1; piece <= text.size(); ++piece) {
    SCOPED_TRACE(piece);
    std::string out, pending;
    size_t next = 0;
    while (next < text.size() || !pending.empty()) {
      const size_t take = std::min(piece, text.size() - next);
      pending += text.substr(next, take);
      next += take;
      unsigned char buffer[256];
      int outLen = sizeof buffer;
      int inLen = static_cast<int>(pending.size());
      const int ret = gbk->input(buffer, &outLen,
                                 reinterpret_cast<const unsigned char*>(pending.data()), &inLen);
      out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(outLen));
      pending.erase(0, static_cast<size_t>(inLen));
      if (next == text.size() && ret == -3) break;  // cannot happen for this text
      ASSERT_TRUE(ret >= 0 || ret == -3) << ret;
      if (next == text.size() && pending.empty()) break;
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(out, whole);
  }
  // Every pair of bytes, character or not, as the system converter takes it.
  int refused = 0;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      const std::string two{static_cast<char>(lead), static_cast<char>(trail)};
      const Decoded expected = SystemGbk(two);
      unsigned char buffer[16];
      int outLen = sizeof buffer;
      int inLen = 2;
      const int ret =
          gbk->input(buffer, &outLen, reinterpret_cast<const unsigned char*>(two.data()), &inLen);
      const std::string got(reinterpret_cast<char*>(buffer), static_cast<size_t>(outLen));
      if (expected.refusedAt == std::string::npos) {
        EXPECT_TRUE(ret >= 0 && inLen == 2 && got == expected.utf8) << lead << " " << trail;
      } else {
        ++refused;
        EXPECT_TRUE(ret < 0 && static_cast<size_t>(inLen) == expected.refusedAt &&
                    got == expected.utf8)
            << lead << " " << trail;
      }
    }
  }
  EXPECT_GT(refused, 1000);

  // A byte that starts no character stops it there, what came before delivered.
  const std::string bad = "ab\xd6\xd0\xff\xd6\xd0";
  unsigned char buffer[64];
  int outLen = sizeof buffer;
  int inLen = static_cast<int>(bad.size());
  EXPECT_EQ(gbk->input(buffer, &outLen, reinterpret_cast<const unsigned char*>(bad.data()), &inLen),
            -2);
  EXPECT_EQ(inLen, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(outLen)),
            SystemGbk("ab\xd6\xd0").utf8);
  // A full output stops it before the character that does not fit.
  outLen = 4;
  inLen = static_cast<int>(text.size());
  EXPECT_EQ(
      gbk->input(buffer, &outLen, reinterpret_cast<const unsigned char*>(text.data()), &inLen), -1);
  EXPECT_EQ(inLen, 2);
  EXPECT_EQ(outLen, 2);
  // Also inside a run of ASCII.
  const std::string ascii = std::string(20, 'q') + "\xd6\xd0";
  outLen = 12;
  inLen = static_cast<int>(ascii.size());
  EXPECT_EQ(
      gbk->input(buffer, &outLen, reinterpret_cast<const unsigned char*>(ascii.data()), &inLen),
      -1);
  EXPECT_EQ(inLen, 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(outLen)),
            std::string(12, 'q'));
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
    EXPECT_THROW(Parse("<?xml version=\"1.0\" encoding=\"GBK\"?><a>" + bad + "</a>"),
                 xml::EXmlError);
  }
}

}  // namespace
