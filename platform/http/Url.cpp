/*
 * Splits a plain http address into its parts and writes the GET request for them. ParseUrl works
 * on a shrinking copy: fragment, scheme, query and path are cut off in that order, and what
 * remains is user info, host and port. Each cut relies on the ones before it, so their order
 * matters. FormatRequest builds its text from the resulting Url and does not check the host or
 * target again.
 */
#include "platform/http/Url.h"

#include <algorithm>
#include <cctype>

#include "platform/http/HttpClient.h"

namespace http {

namespace {

bool HoldsLineBreak(const rtl::Text& s) {
  // The length 3 is given because the set itself holds a NUL, where a plain C string would end.
  return s.find_first_of(rtl::Text("\r\n\0", 3)) != rtl::Text::npos;
}

}  // namespace

rtl::Text Url::Target() const { return path + document + query; }

Url ParseUrl(const rtl::Text& address) {
  rtl::Text s = address;
  std::replace(s.begin(), s.end(), '\\', '/');

  Url u;
  // Cut first, so that a '?' or '/' behind the '#' is not taken for a query or path.
  const size_t fragmentAt = s.find('#');
  if (fragmentAt != rtl::Text::npos) {
    u.fragment = s.substr(fragmentAt);
    s.resize(fragmentAt);
  }
  const size_t schemeEnd = s.find("://");
  if (schemeEnd == rtl::Text::npos) throw HttpError("Address without a protocol: " + address);
  u.scheme = s.substr(0, schemeEnd);
  rtl::Text lower = u.scheme;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower != "http") throw HttpError("Protocol not supported: " + u.scheme);
  s.erase(0, schemeEnd + 3);

  const size_t queryAt = s.find('?');
  if (queryAt != rtl::Text::npos) {
    u.query = s.substr(queryAt);
    s.resize(queryAt);
  }
  const size_t pathAt = s.find('/');
  rtl::Text authority = s.substr(0, pathAt);
  if (pathAt != rtl::Text::npos) {
    const rtl::Text full = s.substr(pathAt);
    const size_t lastSlash = full.rfind('/');
    u.path = full.substr(0, lastSlash + 1);
    u.document = full.substr(lastSlash + 1);
  } else {
    u.path.assign(1, '/');
  }

  // The last '@' and then the first ':' divide, so a password may hold both: "u:p@q:r@h" gives
  // user "u", password "p@q:r" and host "h".
  const size_t at = authority.rfind('@');
  if (at != rtl::Text::npos) {
    const rtl::Text userInfo = authority.substr(0, at);
    authority.erase(0, at + 1);
    const size_t colon = userInfo.find(':');
    u.user = userInfo.substr(0, colon);
    if (colon != rtl::Text::npos) u.password = userInfo.substr(colon + 1);
  }

  // A bracketed IPv6 literal keeps its colons; the port comes after the closing bracket.
  size_t portColon = rtl::Text::npos;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == rtl::Text::npos) throw HttpError("Malformed host: " + address);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') throw HttpError("Malformed host: " + address);
      portColon = close + 1;
    }
  } else {
    portColon = authority.rfind(':');
  }
  // The brackets stay in the host: "[::1]:8080" gives "[::1]" and 8080. Without a port, portColon
  // is npos and the whole authority is the host.
  u.host = authority.substr(0, portColon);
  if (portColon != rtl::Text::npos) {
    const rtl::Text portText = authority.substr(portColon + 1);
    // A colon with nothing after it keeps the default port 80.
    if (!portText.empty()) {
      long port = 0;
      for (char c : portText) {
        // Testing the value before the next digit keeps it from overflowing, however long the
        // text; a last digit that goes too far, as in 65536, is caught after the loop.
        if (c < '0' || c > '9' || port > 65535) throw HttpError("Invalid port: " + address);
        port = port * 10 + (c - '0');
      }
      if (port < 1 || port > 65535) throw HttpError("Invalid port: " + address);
      u.port = static_cast<int>(port);
    }
  }

  if (u.host.empty()) throw HttpError("Address without a host: " + address);
  // Outside data must never add a line to the request.
  if (HoldsLineBreak(u.host) || HoldsLineBreak(u.Target()))
    throw HttpError("Address holds a line break or NUL byte");
  return u;
}

rtl::Text FormatRequest(const Url& url, bool viaProxy, const rtl::Text& cookies, int64_t rangeStart,
                        int64_t rangeEnd) {
  const rtl::Text port = std::to_string(url.port);
  rtl::Text r = "GET ";
  if (viaProxy) r += "http://" + url.host + ":" + port;
  r += url.Target();
  r += " HTTP/1.1\r\n";
  r += "Content-Type: text/html\r\n";
  r += "Host: " + url.host;
  if (url.port != 80) r += ":" + port;
  r += "\r\n";
  r += "Accept: text/html, */*\r\n";
  r += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  // 100 and 0 give "bytes=100-", while 0 and 499 give "bytes=0-499".
  if (rangeStart != 0 || rangeEnd != 0) {
    r += "Range: bytes=" + std::to_string(rangeStart) + "-";
    if (rangeEnd != 0) r += std::to_string(rangeEnd);
    r += "\r\n";
  }
  if (!cookies.empty()) r += "Cookie: " + cookies + "\r\n";
  // The empty line ends the head; without it the server would wait for more header lines.
  r += "\r\n";
  return r;
}

}  // namespace http
