// The browser proxy where there is no registry: the http_proxy environment variable, which
// command-line tools and desktops share. Only its host:port part is the proxy text.
#include <cstdlib>

#include "common/Proxy.h"

namespace common {

bool ReadBrowserProxy(bool& enabled, rtl::Text& server) {
  const char* value = std::getenv("http_proxy");
  enabled = value && *value;
  server.clear();
  if (!enabled) return true;
  rtl::Text text = value;
  const size_t scheme = text.find("://");
  if (scheme != rtl::Text::npos) text.erase(0, scheme + 3);
  text = text.substr(0, text.find('/'));
  // A user name and password are not part of the host:port text.
  const size_t at = text.rfind('@');
  if (at != rtl::Text::npos) text.erase(0, at + 1);
  server = text;
  return true;
}

}  // namespace common
