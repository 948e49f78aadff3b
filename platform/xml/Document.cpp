#include "platform/xml/Document.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QString>
#include <climits>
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

// Documents that declare GB2312 are written by systems whose "GB2312" is the Chinese code page,
// GBK: names such as 喆 or 镕 lie outside GB2312 proper, and a strict decoder would reject the
// whole document. Every name of GB2312 therefore decodes as GBK, a superset of it. The parser
// looks aliases up without regard to letter case.
void ReadGb2312AsGbk() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* alias : {"GB2312", "GB_2312-80", "EUC-CN", "EUCCN", "csGB2312"})
      xmlAddEncodingAlias("GBK", alias);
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

}  // namespace

rtl::Text Node::ChildText(const rtl::Text& name) const {
  return FieldText(ChildElement(name).node_, name);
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

namespace {

// No network, no DTD loading, no entity substitution; errors come back to us, not to stderr.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

// Readies the parser for bytes: false when there are none (an empty document), raises when they
// are more than it takes.
bool PrepareParser(const rtl::Text& bytes) {
  if (bytes.empty()) return false;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw EXmlError("the document is too large");
  ReadGb2312AsGbk();
  xmlSetGenericErrorFunc(nullptr, Silent);
  return true;
}

// What the parser of ctxt met, for the caller: the line and the parser's words.
rtl::Text ParseError(xmlParserCtxtPtr ctxt) {
  if (const xmlError* e = xmlCtxtGetLastError(ctxt); e != nullptr && e->message != nullptr) {
    rtl::Text message = e->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    return "line " + std::to_string(e->line) + ": " + message;
  }
  // Bytes that do not decode stop the parser without an error of its own: where it stopped.
  if (ctxt->input != nullptr)
    return "line " + std::to_string(ctxt->input->line) + ": the document does not parse";
  return "the document does not parse";
}

}  // namespace

void Document::LoadFromBytes(const rtl::Text& bytes) {
  doc_.reset();
  if (!PrepareParser(bytes)) return;

  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) throw EXmlError("out of memory for the XML parser");
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    nullptr, kParseOptions);
  const bool wellFormed = ctxt->wellFormed != 0;
  const rtl::Text message = ParseError(ctxt);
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

namespace {

// The parser of ReadChildNodes with the document it builds, freed together however the read ends.
struct TPushParser {
  xmlParserCtxtPtr ctxt = nullptr;
  ~TPushParser() {
    if (ctxt == nullptr) return;
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
  }
};

// Hands the children of the document element that are read whole to visit and frees them: every
// one that has a next sibling (the parser appends in document order, so a child with one is
// closed), or all of them once the parse is over. The last one stays until then: the parser may
// still be adding to it.
void VisitReadChildren(xmlDocPtr doc, bool all, const std::function<void(const Node&)>& visit) {
  if (doc == nullptr) return;
  const xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return;
  for (xmlNodePtr child = root->children; child != nullptr && (all || child->next != nullptr);) {
    const xmlNodePtr next = child->next;
    xmlUnlinkNode(child);
    // Owned here from now on, whatever visit does.
    const std::unique_ptr<xmlNode, void (*)(xmlNodePtr)> owned(child, xmlFreeNode);
    if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
      visit(Node(child));
    } else if (child->type != XML_TEXT_NODE || !IsBlank(child->content)) {
      visit(Node(child));
    }
    child = next;
  }
}

bool ReadChildBytes(const rtl::Text& bytes, const std::function<void(const Node&)>& visit) {
  if (!PrepareParser(bytes)) return false;

  TPushParser parser;
  parser.ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
  if (parser.ctxt == nullptr) throw EXmlError("out of memory for the XML parser");
  xmlCtxtUseOptions(parser.ctxt, kParseOptions);
  // A few dozen deals' worth at a time: what the parser holds at once stays small and its pages
  // are the same ones again and again. Much smaller pieces cost the parser more calls; 4 KB took
  // a quarter longer for 3000 deals, 64 KB no less time than this.
  constexpr size_t kPiece = 16 * 1024;
  for (size_t at = 0;; at += kPiece) {
    const bool last = at + kPiece >= bytes.size();
    const size_t n = last ? bytes.size() - at : kPiece;
    // Well-formedness decides, as for a Document: the parser reports some errors (a namespace
    // prefix nobody declared) that leave a document it accepts. A parser that has stopped has
    // failed too, whatever its flag says: bytes that do not decode in a piece before the last
    // stop it without clearing the flag, and every later piece, the last one included, is then
    // ignored without a word, so the deals read so far would pass for the whole feed.
    xmlParseChunk(parser.ctxt, bytes.data() + at, static_cast<int>(n), last ? 1 : 0);
    if (parser.ctxt->wellFormed == 0 || parser.ctxt->disableSAX != 0)
      throw EXmlError(ParseError(parser.ctxt));
    VisitReadChildren(parser.ctxt->myDoc, last, visit);
    if (last) break;
  }
  if (parser.ctxt->myDoc == nullptr) throw EXmlError(ParseError(parser.ctxt));
  return xmlDocGetRootElement(parser.ctxt->myDoc) != nullptr;
}

}  // namespace

bool ReadChildNodes(const rtl::Text& text, const std::function<void(const Node&)>& visit) {
  // A text in the parser's form already (a feed served with CR LF) is read where it lies, not
  // copied.
  if (IsNormalised(text)) return ReadChildBytes(text, visit);
  return ReadChildBytes(CutAndJoin(text), visit);
}

}  // namespace xml
