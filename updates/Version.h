#pragma once

#include <cstddef>

#include "platform/rtl/Text.h"

namespace updates {

// The version both programs are is zelnar_settings::kBuiltInVersion: the deal browser compares
// the vendor's version reply with it, and the updater installs only a manifest whose VERSION
// sorts after it.

// The path on the vendor's web server that answers with the latest version text.
inline constexpr char kVersionPath[] = "/software/zelnar_version.php";

// A version text longer than this is taken for the built-in version: only short texts are
// versions.
inline constexpr size_t kMaxVersionLength = 7;

// The version a text names: the text byte for byte when it holds at most kMaxVersionLength bytes,
// otherwise builtIn. The version reply and a manifest's VERSION are both read this way.
rtl::Text VersionFromText(const rtl::Text& text, const rtl::Text& builtIn);

// Whether version sorts strictly after builtIn when both are taken as zero-terminated byte
// strings compared byte by byte as unsigned values. This is deliberately not a comparison of
// version numbers: "3.0.1" sorts after "3.0.0.0", "10.0.0" before it.
bool VersionSortsAfter(const rtl::Text& version, const rtl::Text& builtIn);

}  // namespace updates
