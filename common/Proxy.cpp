/*
 * Splits proxy text into host and port and hands them to a client, which is touched only once the
 * setting was read, is on and has parsed.
 */
#include "common/Proxy.h"

#include "platform/rtl/Convert.h"

namespace common {

bool ParseProxyServer(const rtl::Text& text, rtl::Text& host, int& port) {
  const size_t colon = text.find(':');
  // Without a colon the port starts at 0: "8080" gives port 8080 and an empty host.
  const size_t portAt = colon == rtl::Text::npos ? 0 : colon + 1;
  int value = 0;
  if (!rtl::TryStrToInt(text.substr(portAt, 10), value)) return false;
  port = value;
  host = colon == rtl::Text::npos ? rtl::Text() : text.substr(0, colon);
  return true;
}

void SetHttpProxy(http::HttpClient& client) {
  bool enabled = false;
  rtl::Text server;
  if (!ReadBrowserProxy(enabled, server) || !enabled) return;
  rtl::Text host;
  int port = 0;
  if (!ParseProxyServer(server, host, port)) return;
  client.SetProxyPort(port);
  client.SetProxyServer(host);
}

}  // namespace common
