#include "updates/Version.h"

namespace updates {

rtl::Text VersionFromText(const rtl::Text& text, const rtl::Text& builtIn) {
  return text.size() > kMaxVersionLength ? builtIn : text;
}

bool VersionSortsAfter(const rtl::Text& version, const rtl::Text& builtIn) {
  const auto* a = reinterpret_cast<const unsigned char*>(version.c_str());
  const auto* b = reinterpret_cast<const unsigned char*>(builtIn.c_str());
  // The terminating zero takes part, so a proper prefix sorts first.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a > *b;
}

}  // namespace updates
