#include "platform/xml/Document.h"

#include <iconv.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>

namespace xml {
namespace {

bool IsAscii(const xmlChar* s) {
  for (; *s; ++s)
    if (*s >= 0x80) return false;
  return true;
}

// ASCII is the same bytes in UTF-8 and GBK: most texts (numbers, addresses, names of elements)
// need no conversion.
rtl::Text Gbk(const xmlChar* utf8) {
  if (utf8 == nullptr) return {};
  const char* text = reinterpret_cast<const char*>(utf8);
  return rtl::Utf8ToGbk(text, std::strlen(text));
}

bool IsBlank(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
  return true;
}

// Text made only of white space does not exist for the readers of our documents, wherever it lies
// (the parser's own blank heuristics keep some of it, inside otherwise empty elements).
void DropBlankText(xmlNodePtr node) {
  for (xmlNodePtr child = node->children; child != nullptr;) {
    xmlNodePtr next = child->next;
    if (child->type == XML_TEXT_NODE && IsBlank(child->content)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

// Elements and attributes both carry a name and a namespace.
template <typename T>
rtl::Text QualifiedName(const T* node) {
  rtl::Text name;
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    name = Gbk(node->ns->prefix);
    name += ':';
  }
  return name + Gbk(node->name);
}

const xmlChar* NamespaceOf(xmlNodePtr node) {
  return node->ns != nullptr ? node->ns->href : nullptr;
}

bool IsAscii(const rtl::Text& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Whether an element answers to name, by its qualified or its local name. ASCII is the same in
// UTF-8 and GBK, so ASCII names compare as bytes without converting (a hot path: every field of
// every deal is looked up by name).
bool ElementNamed(xmlNodePtr element, const rtl::Text& name, bool asciiName) {
  const xmlChar* prefix = element->ns != nullptr ? element->ns->prefix : nullptr;
  if (asciiName && prefix == nullptr) {
    // The common case, first: equal bytes are a match; an ASCII name that differs is none.
    const char* local = reinterpret_cast<const char*>(element->name);
    if (local[0] == name[0] && name == local) return true;
    if (IsAscii(element->name)) return false;
  } else if (asciiName && IsAscii(element->name) && IsAscii(prefix)) {
    const char* local = reinterpret_cast<const char*>(element->name);
    if (name == local) return true;
    const size_t p = std::strlen(reinterpret_cast<const char*>(prefix));
    return name.size() > p && name[p] == ':' &&
           name.compare(0, p, reinterpret_cast<const char*>(prefix)) == 0 &&
           name.compare(p + 1, rtl::Text::npos, local) == 0;
  }
  return QualifiedName(element) == name || Gbk(element->name) == name;
}

bool SameNamespace(const xmlChar* a, const xmlChar* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0;
}

// GBK decoding for the parser. The system converter is asked once for every code (a table of
// 24 066 two-byte codes and 128 single bytes), after that each character is a table look-up:
// the same characters, the same refusals, without the converter's per-call work, which was a
// good part of reading a long feed.
class GbkTable {
 public:
  static const GbkTable& Instance() {
    static const GbkTable table;
    return table;
  }
  // The code point of a byte 0x80..0xFF on its own: kLead when it starts a two-byte code,
  // kInvalid when it is no character.
  char32_t Single(unsigned char byte) const { return singles_[byte - 0x80]; }
  // The code point of a two-byte code; kInvalid when it is none.
  char32_t Pair(unsigned char lead, unsigned char trail) const {
    if (lead < kFirstLead || trail < kFirstTrail || trail == 0xFF) return kInvalid;
    return pairs_[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
  }
  bool ok() const { return ok_; }

  static constexpr char32_t kInvalid = 0xFFFFFFFF;
  static constexpr char32_t kLead = 0xFFFFFFFE;

 private:
  static constexpr int kFirstLead = 0x81, kFirstTrail = 0x40, kTrails = 0xFF - kFirstTrail;

  GbkTable() {
    singles_.fill(kInvalid);
    pairs_.fill(kInvalid);
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const unsigned char in[1] = {static_cast<unsigned char>(b)};
      const Result r = Convert(cd, in, 1);
      singles_[b - 0x80] = r.incomplete ? kLead : r.code;
    }
    for (int lead = kFirstLead; lead <= 0xFE; ++lead) {
      if (singles_[lead - 0x80] == kLead) ConvertRow(cd, lead);
    }
    iconv_close(cd);
    ok_ = true;
  }

  // Every pair of one lead byte, in as few converter calls as the refused pairs allow: each
  // character taken is one pair, and a refused pair is marked and stepped over.
  void ConvertRow(iconv_t cd, int lead) {
    unsigned char row[2 * kTrails];
    for (int t = 0; t < kTrails; ++t) {
      row[2 * t] = static_cast<unsigned char>(lead);
      row[2 * t + 1] = static_cast<unsigned char>(kFirstTrail + t);
    }
    char32_t* const codes = &pairs_[static_cast<size_t>((lead - kFirstLead) * kTrails)];
    int pair = 0;
    while (pair < kTrails) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char* in = reinterpret_cast<char*>(row + 2 * pair);
      size_t inLeft = static_cast<size_t>(2 * (kTrails - pair));
      unsigned char out[3 * 2 * kTrails + 8];
      char* outPtr = reinterpret_cast<char*>(out);
      size_t outLeft = sizeof out;
      const bool stopped = iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1);
      const size_t consumed = static_cast<size_t>(2 * (kTrails - pair)) - inLeft;
      const size_t produced = sizeof out - outLeft;
      // Characters of one to three bytes, one a pair; anything else is asked pair by pair.
      size_t at = 0;
      int taken = 0;
      bool plain = consumed % 2 == 0;
      while (plain && at < produced) {
        const unsigned char c = out[at];
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 0;
        if (n == 0 || at + n > produced) {
          plain = false;
          break;
        }
        codes[pair + taken++] = Utf8Code(out + at, n);
        at += n;
      }
      if (!plain || static_cast<size_t>(taken) * 2 != consumed) {
        for (int t = pair; t < kTrails; ++t) codes[t] = Convert(cd, row + 2 * t, 2).code;
        return;
      }
      pair += taken;
      if (stopped) codes[pair++] = kInvalid;  // the pair the converter refused
    }
  }

  static char32_t Utf8Code(const unsigned char* s, size_t n) {
    if (n == 1) return s[0];
    if (n == 2) return (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    return (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  }

  struct Result {
    char32_t code = kInvalid;
    bool incomplete = false;
  };
  // One character of exactly these bytes, decoded from the converter's UTF-8.
  static Result Convert(iconv_t cd, const unsigned char* bytes, size_t size) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    size_t inLeft = size;
    unsigned char out[8];
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    Result r;
    if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      r.incomplete = errno == EINVAL;
      return r;
    }
    const size_t n = sizeof out - outLeft;
    if (inLeft != 0 || n == 0 || n > 3) return r;
    const size_t expected = out[0] < 0x80 ? 1 : (out[0] & 0xE0) == 0xC0 ? 2 : 3;
    if (n == expected) r.code = Utf8Code(out, n);
    return r;  // anything else (two characters, beyond three bytes) stays refused
  }

  std::array<char32_t, 128> singles_{};
  std::array<char32_t, (0xFE - kFirstLead + 1) * kTrails> pairs_{};
  bool ok_ = false;
};

int PutUtf8(unsigned char* out, char32_t code) {
  if (code < 0x80) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
  out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 3;
}

// The parser's input function: as much of in as fits, whole characters only. -2 at a byte that
// starts no character (in is consumed up to it), -3 when in ends inside a character (the parser
// hands the rest over again with more), as the converter's own wrapper answers.
int GbkToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  const GbkTable& table = GbkTable::Instance();
  const unsigned char* const inStart = in;
  const unsigned char* const inEnd = in + *inlen;
  unsigned char* const outStart = out;
  unsigned char* const outEnd = out + *outlen;
  int result = 0;
  while (in < inEnd) {
    // A run of ASCII (names, markup, numbers, addresses: most of a feed) is copied as it is,
    // eight bytes at a time while no byte of them has its high bit set.
    const unsigned char* const run = in;
    const unsigned char* const runEnd = in + std::min(inEnd - in, outEnd - out);
    for (std::uint64_t word; runEnd - in >= 8; in += 8) {
      std::memcpy(&word, in, 8);
      if (word & 0x8080808080808080ULL) break;
    }
    while (in < runEnd && *in < 0x80) ++in;
    std::memcpy(out, run, static_cast<size_t>(in - run));
    out += in - run;
    if (in == inEnd) break;
    const unsigned char b = *in;
    if (b < 0x80) {  // no room left for it
      result = -1;
      break;
    }
    char32_t code = table.Single(b);
    size_t used = 1;
    if (code == GbkTable::kLead) {
      if (in + 1 == inEnd) {
        result = -3;
        break;
      }
      code = table.Pair(b, in[1]);
      used = 2;
    }
    if (code == GbkTable::kInvalid) {
      result = -2;
      break;
    }
    if (outEnd - out < 3) {
      result = -1;
      break;
    }
    out += PutUtf8(out, code);
    in += used;
  }
  *inlen = static_cast<int>(in - inStart);
  *outlen = static_cast<int>(out - outStart);
  return result;
}

// Documents that declare GB2312 are written by systems whose "GB2312" is the Chinese code page,
// GBK: names such as 喆 or 镕 lie outside GB2312 proper, and a strict decoder would reject the
// whole document. Every name of GB2312 therefore decodes as GBK, a superset of it. The parser
// looks aliases up without regard to letter case.
void ReadGb2312AsGbk() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* alias : {"GB2312", "GB_2312-80", "EUC-CN", "EUCCN", "csGB2312"})
      xmlAddEncodingAlias("GBK", alias);
    // Made and registered in one: found before the converter by every name of GBK.
    if (GbkTable::Instance().ok()) xmlNewCharEncodingHandler("GBK", GbkToUtf8, nullptr);
  });
}

// libxml2 reports some failures (bytes that do not decode) outside the parser context, to its
// generic handler, which writes to stderr; the error reaches the caller as EXmlError anyway.
void Silent(void*, const char*, ...) {}

}  // namespace

bool Node::IsElement() const { return node_ != nullptr && node_->type == XML_ELEMENT_NODE; }

rtl::Text Node::NodeName() const {
  if (node_ == nullptr) return {};
  switch (node_->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      return QualifiedName(node_);
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_DOCUMENT_NODE:
      return "#document";
    default:
      return Gbk(node_->name);
  }
}

rtl::Text Node::LocalName() const {
  if (node_ == nullptr) return {};
  if (node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE) return Gbk(node_->name);
  return NodeName();
}

std::vector<Node> Node::ChildNodes() const {
  std::vector<Node> nodes;
  if (node_ == nullptr) return nodes;
  for (xmlNodePtr child = node_->children; child != nullptr; child = child->next)
    nodes.emplace_back(child);
  return nodes;
}

Node Node::ChildElement(const rtl::Text& name) const {
  if (node_ == nullptr) return {};
  const xmlChar* ns = node_->type == XML_ELEMENT_NODE ? NamespaceOf(node_) : nullptr;
  const bool asciiName = IsAscii(name);
  for (xmlNodePtr child = node_->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (ns != nullptr && !SameNamespace(ns, NamespaceOf(child))) continue;
    if (ElementNamed(child, name, asciiName)) return Node(child);
  }
  return {};
}

namespace {
// The text of a field element found by name: none when there is no element or it is empty; its
// single text or CDATA child; anything else raises.
rtl::Text FieldText(xmlNodePtr field, const rtl::Text& name) {
  if (field == nullptr) return {};
  xmlNodePtr first = field->children;
  if (first == nullptr) return {};
  if (first->next == nullptr &&
      (first->type == XML_TEXT_NODE || first->type == XML_CDATA_SECTION_NODE))
    return Gbk(first->content);
  throw EXmlError("element '" + name + "' holds more than one text");
}

// A name that an element answers to by its local name alone: ASCII, not empty, without a prefix.
bool PlainAsciiName(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c)
    if (static_cast<unsigned char>(*c) >= 0x80 || *c == ':') return false;
  return true;
}
}  // namespace

rtl::Text Node::ChildText(const rtl::Text& name) const {
  return FieldText(ChildElement(name).node_, name);
}

size_t Node::ChildTexts(const char* const* names, size_t count, rtl::Text* texts,
                        std::exception_ptr* error) const {
  const auto each = [&](auto&& textOf) {
    for (size_t i = 0; i < count; ++i) {
      try {
        texts[i] = textOf(i);
      } catch (...) {
        *error = std::current_exception();
        return i;
      }
    }
    return count;
  };
  if (node_ == nullptr) return each([](size_t) { return rtl::Text(); });
  bool plain = count <= 64;
  for (size_t i = 0; plain && i < count; ++i) plain = PlainAsciiName(names[i]);
  if (!plain) return each([&](size_t i) { return ChildText(names[i]); });

  // One walk: each name takes the first child element that ChildElement would find for it. Such a
  // name can only be an element's local name, whatever the element's prefix.
  std::array<xmlNodePtr, 64> found{};
  size_t missing = count;
  const xmlChar* ns = node_->type == XML_ELEMENT_NODE ? NamespaceOf(node_) : nullptr;
  for (xmlNodePtr child = node_->children; child != nullptr && missing > 0; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (ns != nullptr && !SameNamespace(ns, NamespaceOf(child))) continue;
    const char* local = reinterpret_cast<const char*>(child->name);
    const bool asciiLocal = IsAscii(child->name);
    for (size_t i = 0; i < count; ++i) {
      if (found[i] != nullptr) continue;
      const bool match = asciiLocal ? local[0] == names[i][0] && std::strcmp(local, names[i]) == 0
                                    : ElementNamed(child, names[i], true);
      if (match) {
        found[i] = child;
        --missing;
      }
    }
  }
  return each([&](size_t i) { return FieldText(found[i], names[i]); });
}

bool Node::HasAttribute(const rtl::Text& name) const {
  if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) return false;
  for (xmlAttrPtr a = node_->properties; a != nullptr; a = a->next)
    if (QualifiedName(a) == name) return true;
  return false;
}

rtl::Text Node::Attribute(const rtl::Text& name) const {
  if (node_ != nullptr && node_->type == XML_ELEMENT_NODE) {
    for (xmlAttrPtr a = node_->properties; a != nullptr; a = a->next) {
      if (QualifiedName(a) != name) continue;
      xmlChar* value = xmlNodeListGetString(node_->doc, a->children, 1);
      const rtl::Text text = Gbk(value);
      xmlFree(value);
      return text;
    }
  }
  throw EXmlError("attribute '" + name + "' is missing");
}

void Document::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

Document::Document() = default;
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::LoadFromBytes(const rtl::Text& bytes) {
  doc_.reset();
  if (bytes.empty()) return;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw EXmlError("the document is too large");
  ReadGb2312AsGbk();
  xmlSetGenericErrorFunc(nullptr, Silent);

  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) throw EXmlError("out of memory for the XML parser");
  // No network, no DTD loading, no entity substitution; errors come back to us, not to stderr.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                      XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    nullptr, options);
  const bool wellFormed = ctxt->wellFormed != 0;
  rtl::Text message = "the document does not parse";
  if (const xmlError* e = xmlCtxtGetLastError(ctxt); e != nullptr && e->message != nullptr) {
    message = e->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    message = "line " + std::to_string(e->line) + ": " + message;
  }
  xmlFreeParserCtxt(ctxt);
  if (doc == nullptr || !wellFormed) {
    if (doc != nullptr) xmlFreeDoc(doc);
    throw EXmlError(message);
  }
  doc_.reset(doc);
  DropBlankText(reinterpret_cast<xmlNodePtr>(doc));
}

namespace {
// Whether the text is what NormaliseDocumentText makes of it already: no zero byte, every line
// ending in CR LF, the last one included. Feeds served with CR LF are, and skip the copy.
bool IsNormalised(const rtl::Text& text) {
  const size_t n = text.size();
  if (n == 0) return true;
  if (n < 2 || text[n - 2] != '\r' || text[n - 1] != '\n') return false;
  const char* const p = text.data();
  const char* const end = p + n;
  if (std::memchr(p, '\0', n) != nullptr) return false;
  // Line by line: every LF has a CR before it and every CR an LF after it (the last byte is LF).
  for (const char* lf = p; (lf = static_cast<const char*>(std::memchr(lf, '\n', end - lf))); ++lf)
    if (lf == p || lf[-1] != '\r') return false;
  for (const char* cr = p; (cr = static_cast<const char*>(std::memchr(cr, '\r', end - cr))); ++cr)
    if (cr[1] != '\n') return false;
  return true;
}

// What NormaliseDocumentText makes of a text that is not in that form already.
rtl::Text CutAndJoin(const rtl::Text& text) {
  const size_t end = text.find('\0');
  const size_t n = end == rtl::Text::npos ? text.size() : end;
  rtl::Text out;
  out.reserve(n + n / 16 + 2);
  size_t start = 0;
  while (start < n) {
    size_t i = start;
    while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
    out.append(text, start, i - start);
    out += "\r\n";
    if (i < n && text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return out;
}
}  // namespace

rtl::Text NormaliseDocumentText(const rtl::Text& text) {
  return IsNormalised(text) ? text : CutAndJoin(text);
}

void Document::LoadFromText(const rtl::Text& text) {
  if (IsNormalised(text)) {
    LoadFromBytes(text);
  } else {
    LoadFromBytes(CutAndJoin(text));
  }
}

Node Document::DocumentElement() const {
  if (!doc_) return {};
  Node last;
  for (xmlNodePtr child = doc_->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE) last = Node(child);
  return last;
}

}  // namespace xml
