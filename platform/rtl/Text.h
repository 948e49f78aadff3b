#pragma once

#include <QString>
#include <string>
#include <vector>

namespace rtl {

// A text as the programs hold it: bytes in the ANSI code page (GBK). Lengths and positions count
// bytes. Widgets convert at their edge with FromGbk/ToGbk.
using Text = std::string;
// An ordered list of texts; keeps duplicates and insertion order, never sorted.
using TextList = std::vector<Text>;

// Unicode to GBK bytes. A character that GBK cannot hold becomes '?', as the platform's
// conversion does.
Text ToGbk(const QString& s);
// UTF-8 bytes to GBK, as ToGbk(QString::fromUtf8(...)) converts them; ASCII as it is.
Text Utf8ToGbk(const char* utf8, size_t size);
// GBK bytes to Unicode. Bytes that do not decode become U+FFFD.
QString FromGbk(const Text& s);

}  // namespace rtl
