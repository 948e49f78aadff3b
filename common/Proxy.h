#pragma once

#include "platform/http/HttpClient.h"
#include "platform/rtl/Text.h"

namespace common {

// Copies the proxy of the user's web browser into client: port first, then server. Never fails
// towards its caller; when the setting is missing, off or unreadable, the client keeps its
// values. The client goes through the proxy only when its server text is not empty.
void SetHttpProxy(http::HttpClient& client);

// The proxy text of the browser settings, "host:port": the port is the up to 10 characters after
// the first colon (the first 10 characters when there is none), converted as an integer; the host
// is everything before that colon. False, with nothing set, when the port does not convert.
bool ParseProxyServer(const rtl::Text& text, rtl::Text& host, int& port);

// Where the browser keeps its proxy on this platform: whether it is in use, and its text. False
// when the setting cannot be read.
bool ReadBrowserProxy(bool& enabled, rtl::Text& server);

}  // namespace common
