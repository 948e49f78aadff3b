#pragma once

#include <stdexcept>

#include "platform/http/HttpClient.h"
#include "platform/http/HttpLimits.h"
#include "platform/rtl/Text.h"

namespace common {

// Raised when a file cannot be created for writing.
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fetches url into the file at path through a client of its own (browser proxy applied), after
// creating the path's folders. The file is replaced; on success it holds exactly the reply body,
// and until then nothing of it is at path (it is written beside path, "~" before its name, and
// renamed into place once whole). Every failure of the request, a body the server closed on
// before its stated length or its last chunk came included, deletes the file and returns false. A
// file that cannot be created raises EFCreateError and nothing is requested. The client is bounded
// by DownloadLimits(): a body beyond the picture cap fails like any failed request. Any other error
// (one raised by a handler that the pump ran, a lack of memory) deletes the file as well and
// reaches the caller unchanged.
bool DownloadFile(const rtl::Text& url, const rtl::Text& path);

// The same with the client's bounds given; timedOut (when given) tells whether a failure was a
// time-out.
bool DownloadFile(const rtl::Text& url, const rtl::Text& path, const http::Limits& limits,
                  bool* timedOut = nullptr);

// The same on a client of the caller's, with its bounds as they are: another thread may end the
// download with the client's Cancel.
bool DownloadFile(http::HttpClient& client, const rtl::Text& url, const rtl::Text& path,
                  bool* timedOut = nullptr);

// The bounds of a file download: the client's defaults and the picture cap.
http::Limits DownloadLimits();

}  // namespace common
