#pragma once

#include <cstdint>

#include "platform/rtl/Text.h"

namespace http {

// An address split the way the client requests it.
struct Url {
  rtl::Text scheme;
  rtl::Text user;
  rtl::Text password;
  rtl::Text host;
  int port = 80;
  rtl::Text path;      // from the first '/' up to and including the last '/' before the query
  rtl::Text document;  // after the last '/' of the path, up to the query
  rtl::Text query;     // from '?', up to the fragment
  rtl::Text fragment;  // from '#'; never sent

  // path + document + query, exactly as written in the address.
  rtl::Text Target() const;
};

// Splits an address after turning every backslash into a slash. Only plain http is accepted; an
// address with another scheme, no host, a bad port, or a CR, LF or NUL byte in its host or target
// raises HttpError, before anything reaches the network.
Url ParseUrl(const rtl::Text& address);

// The bytes of a GET request for url. With viaProxy the target is the absolute form with the port
// always written. cookies is the value of the "Cookie" line, left out when empty. A "Range" line
// follows the "User-Agent" line only when rangeStart or rangeEnd is not 0.
rtl::Text FormatRequest(const Url& url, bool viaProxy, const rtl::Text& cookies,
                        int64_t rangeStart = 0, int64_t rangeEnd = 0);

}  // namespace http
