#pragma once

#include <stdexcept>

#include "platform/rtl/Text.h"

namespace common {

// Raised when a file cannot be created for writing.
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fetches url into the file at path through a client of its own (browser proxy applied), after
// creating the path's folders. The file is replaced; on success it holds exactly the reply body.
// Every failure of the request deletes the file and returns false. A file that cannot be created
// raises EFCreateError and nothing is requested.
bool DownloadFile(const rtl::Text& url, const rtl::Text& path);

}  // namespace common
