#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtl/Text.h"
#include "platform/xml/Document.h"

namespace torvek {

// The release description as the updater reads it and the vendor's release tool writes it: one
// reading, one writing, so that the two cannot disagree.
//
//   <?xml version="1.0" encoding="GBK"?>
//   <UPDATE VERSION="3.0.0.1">
//     <FILE SOURCEFILE="http://..." TARGETFILE="lib/data.bin" SHA256="<64 hex>" SIZE="<bytes>"/>
//     <RUNFILE FILE="Zelnar2"/>
//   </UPDATE>
//
// signed by the vendor's Ed25519 key over its exact bytes (ManifestSignature.h).

// Where the manifest lives on the vendor's web server.
inline constexpr char kManifestPath[] = "/software/zelnar_torvek.xml";
// Appended to the manifest's address: where its signature lives.
inline constexpr char kSignatureSuffix[] = ".sig";
// The program started after an update when the manifest names none.
inline constexpr char kDefaultRunFile[] = "Zelnar2";
// The updater itself, beside the deal browser.
inline constexpr char kUpdaterFile[] = "torvek";

inline constexpr char kFileElement[] = "FILE";
inline constexpr char kRunFileElement[] = "RUNFILE";

// One FILE element's attributes as written.
struct ManifestFile {
  rtl::Text source;
  rtl::Text target;
  rtl::Text sha256;
  rtl::Text size;
};

// A FILE element's attributes; raises xml::EXmlError when one is missing.
ManifestFile ReadFileElement(const xml::Node& element);
// A RUNFILE element's program; raises xml::EXmlError when it names none.
rtl::Text ReadRunFileElement(const xml::Node& element);

// Whether the updater writes a file at target: a path contained in the program folder that is
// none of the programs' own files (updates::IsReservedName).
bool TargetAccepted(const rtl::Text& target);
// 64 hex digits, either case, as lower case; empty when malformed.
rtl::Text DigestOf(const rtl::Text& text);
// Decimal digits only, within 63 bits.
std::optional<uint64_t> SizeOf(const rtl::Text& text);

// A whole release description, for writing and for a reader that wants all of it at once.
struct ManifestContent {
  rtl::Text version;  // the document element's VERSION, byte for byte
  std::vector<ManifestFile> files;
  rtl::Text runFile;  // empty: no RUNFILE element
};

// The manifest's text: GBK-declared XML, CR LF line ends. Attribute values are escaped.
rtl::Text WriteManifest(const ManifestContent& content);
// Reads every FILE and the last RUNFILE as the updater does; raises xml::EXmlError when the text
// is no well-formed document or an element lacks an attribute.
ManifestContent ReadManifest(const rtl::Text& text);

}  // namespace torvek
