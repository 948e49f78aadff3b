#pragma once

#include <QNetworkCookieJar>

#include "platform/http/ReplyReader.h"
#include "platform/http/Url.h"

namespace http {

// The cookies one client was given ("Set-Cookie" and "Set-Cookie2"), kept for its lifetime and
// offered back to the addresses they match.
class CookieStore {
 public:
  void Store(const Url& url, const ReplyHead& head);
  // The value of the "Cookie" line for url; empty when no cookie matches.
  rtl::Text HeaderFor(const Url& url) const;

 private:
  QNetworkCookieJar jar_;
};

}  // namespace http
