#include "zelnar2/startup/ServerVersion.h"

#include "common/Proxy.h"
#include "platform/http/HttpClient.h"

namespace startup {

std::optional<rtl::Text> AskServerVersion(const rtl::Text& vendorUrl,
                                          http::Limits::Deadline answerBy) {
  try {
    http::HttpClient client;
    http::Limits limits = client.limits();
    limits.answerBy = answerBy;
    client.SetLimits(limits);
    // Only 7 bytes matter: a longer reply is not read on and on.
    client.SetMaxBodyBytes(http::kMaxVersionBytes);
    common::SetHttpProxy(client);
    client.Disconnect();
    rtl::Text body = client.Get(vendorUrl + kVersionPath);
    client.Disconnect();
    if (body.size() > updates::kMaxVersionLength) return std::nullopt;
    return body;
  } catch (...) {
    return std::nullopt;
  }
}

rtl::Text GetServerVersion(const rtl::Text& vendorUrl, http::Limits::Deadline answerBy) {
  // Whatever went wrong, the program starts as the version it is.
  return AskServerVersion(vendorUrl, answerBy).value_or(kBuiltInVersion);
}

}  // namespace startup
