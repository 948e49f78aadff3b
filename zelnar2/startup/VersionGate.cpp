#include "zelnar2/startup/VersionGate.h"

#include <cstring>

#include "common/Proxy.h"
#include "platform/http/HttpClient.h"

namespace startup {

rtl::Text GetServerVersion(const rtl::Text& vendorUrl) {
  try {
    http::HttpClient client;
    // Only 7 bytes matter: a longer reply is not read on and on.
    client.SetMaxBodyBytes(http::kMaxVersionBytes);
    common::SetHttpProxy(client);
    client.Disconnect();
    rtl::Text body = client.Get(vendorUrl + kVersionPath);
    client.Disconnect();
    if (body.size() > 7) return kBuiltInVersion;
    return body;
  } catch (...) {
    // Whatever went wrong, the program starts as the version it is.
    return kBuiltInVersion;
  }
}

bool VersionSortsAfter(const rtl::Text& server, const rtl::Text& builtIn) {
  const auto* a = reinterpret_cast<const unsigned char*>(server.c_str());
  const auto* b = reinterpret_cast<const unsigned char*>(builtIn.c_str());
  // The terminating zero takes part, so a proper prefix sorts first.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a > *b;
}

rtl::Text SplashCaption(const rtl::Text& serverVersion) {
  return "V:" + rtl::Text(serverVersion.c_str());
}

}  // namespace startup
