#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/rtl/Text.h"

struct _xmlNode;
struct _xmlDoc;

namespace xml {

// A document that does not parse, or a node whose content is not what the reader asked for.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A node of a parsed document: a light handle, valid while its document lives. A default node is
// null (no node). Every text that comes out is GBK.
class Node {
 public:
  Node() = default;
  explicit Node(_xmlNode* node) : node_(node) {}

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool IsElement() const;

  // The element's qualified name ("prefix:local", or the local name without a prefix); "#text",
  // "#cdata-section", "#comment" and so on for the other kinds.
  rtl::Text NodeName() const;
  rtl::Text LocalName() const;

  // Every child node in document order (elements, comments, text, CDATA, processing
  // instructions). Text made only of white space is not there.
  std::vector<Node> ChildNodes() const;

  // The first child element whose qualified name or else local name equals name, exactly. When
  // this node lies in a namespace, only children in that same namespace count.
  Node ChildElement(const rtl::Text& name) const;

  // The content of ChildElement(name): empty when there is no such element or it is empty; the
  // text of its single text or CDATA child; anything else raises EXmlError.
  rtl::Text ChildText(const rtl::Text& name) const;

  // Attributes by their exact qualified name. Attribute raises EXmlError when it is missing.
  bool HasAttribute(const rtl::Text& name) const;
  rtl::Text Attribute(const rtl::Text& name) const;

  _xmlNode* raw() const { return node_; }

 private:
  _xmlNode* node_ = nullptr;
};

// One parsed document. The parser takes the encoding from a byte-order mark or the XML
// declaration (UTF-8 when neither names one), never touches the network, loads no DTD and expands
// no entities of its own declaring.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // Parses bytes as they stand. Zero bytes of input give an empty document (no document element).
  // Raises EXmlError when they do not parse or do not decode; the document is then empty.
  void LoadFromBytes(const rtl::Text& bytes);

  // Parses a document handed over as text: cut at its first zero byte, split into lines at CR, LF
  // or CR LF and joined again with CR LF, then parsed as LoadFromBytes does.
  void LoadFromText(const rtl::Text& text);

  // The last element child of the document; null for an empty document.
  Node DocumentElement() const;

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  std::unique_ptr<_xmlDoc, Free> doc_;
};

// The text that LoadFromText hands to the parser.
rtl::Text NormaliseDocumentText(const rtl::Text& text);

// Reads a document handed over as text, as LoadFromText does, and hands each child node of its
// document element to visit, in document order, as soon as that child has been read whole; the
// child is freed after its call, so a long document is never held whole. The nodes are those of
// ChildNodes (blank text left out, the same subtrees), each valid during its call only. Returns
// whether there is a document element. Raises EXmlError whenever LoadFromText would, wherever the
// fault lies (some of the children before it may have been visited by then; bytes that do not
// decode may be reported in other words), and what visit raises.
//
// For a feed of 3000 deals, reading each deal's texts this way takes 19 ms on a fresh thread,
// against 56 ms for a Document and its walk: most of those go to the first touch of the 9 MB the
// whole document takes.
bool ReadChildNodes(const rtl::Text& text, const std::function<void(const Node&)>& visit);

}  // namespace xml
