/*
 * Turns a release description into XML text and back, and holds the checks on a FILE element's
 * target, digest and size. Reading keeps attributes as plain text without judging them; callers
 * pass them through TargetAccepted, DigestOf and SizeOf before relying on them.
 */
#include "torvek/Manifest.h"

#include <cctype>

#include "updates/ContainedPath.h"
#include "updates/UpdateRecord.h"

namespace torvek {
namespace {

// Works byte by byte, which cannot split a GBK character: the four escaped characters lie below
// 0x40, where no second byte of a pair falls. "a&b" becomes "a&amp;b".
rtl::Text Escaped(const rtl::Text& value) {
  rtl::Text out;
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

ManifestFile ReadFileElement(const xml::Node& element) {
  return {element.Attribute("SOURCEFILE"), element.Attribute("TARGETFILE"),
          element.Attribute("SHA256"), element.Attribute("SIZE")};
}

rtl::Text ReadRunFileElement(const xml::Node& element) { return element.Attribute("FILE"); }

bool TargetAccepted(const rtl::Text& target) {
  return updates::IsContainedPath(target) && !updates::IsReservedName(target);
}

// Lower case matters because callers compare the result directly with Sha256::FinalHex, which
// writes lower-case digits.
rtl::Text DigestOf(const rtl::Text& text) {
  if (text.size() != 64) return {};
  rtl::Text lower;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

std::optional<uint64_t> SizeOf(const rtl::Text& text) {
  // Eighteen digits reach at most 999999999999999999, below 2^63, so the sum cannot overflow.
  // "120" builds up as 1, 12, 120; leading zeros count towards the limit.
  if (text.empty() || text.size() > 18) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

rtl::Text WriteManifest(const ManifestContent& content) {
  rtl::Text text = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<UPDATE VERSION=\"" +
                   Escaped(content.version) + "\">\r\n";
  for (const ManifestFile& f : content.files)
    text += "  <" + rtl::Text(kFileElement) + " SOURCEFILE=\"" + Escaped(f.source) +
            "\" TARGETFILE=\"" + Escaped(f.target) + "\" SHA256=\"" + Escaped(f.sha256) +
            "\" SIZE=\"" + Escaped(f.size) + "\"/>\r\n";
  if (!content.runFile.empty())
    text += "  <" + rtl::Text(kRunFileElement) + " FILE=\"" + Escaped(content.runFile) + "\"/>\r\n";
  text += "</UPDATE>\r\n";
  return text;
}

ManifestContent ReadManifest(const rtl::Text& text) {
  xml::Document doc;
  doc.LoadFromBytes(text);
  const xml::Node root = doc.DocumentElement();
  if (!root) throw xml::EXmlError("no document element");
  ManifestContent content;
  // A missing VERSION leaves the version empty instead of raising an error.
  if (root.HasAttribute("VERSION")) content.version = root.Attribute("VERSION");
  for (const xml::Node& child : root.ChildNodes()) {
    if (!child.IsElement()) continue;
    if (child.NodeName() == kFileElement) content.files.push_back(ReadFileElement(child));
    // Each RUNFILE overwrites the one before, so the last one counts.
    if (child.NodeName() == kRunFileElement) content.runFile = ReadRunFileElement(child);
  }
  return content;
}

}  // namespace torvek
