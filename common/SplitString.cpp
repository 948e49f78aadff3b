/*
 * Cuts a text by repeated forward search: "a,,b," at "," gives "a", "" and "b".
 */
#include "common/SplitString.h"

namespace common {

rtl::TextList SplitString(const rtl::Text& text, const rtl::Text& delimiter) {
  rtl::TextList pieces;
  size_t start = 0;
  // An empty delimiter would match at start forever without advancing.
  if (!delimiter.empty()) {
    for (size_t hit; (hit = text.find(delimiter, start)) != rtl::Text::npos;
         start = hit + delimiter.size())
      pieces.push_back(text.substr(start, hit - start));
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace common
