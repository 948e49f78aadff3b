#include "zelnar2/startup/ServerVersion.h"

#include "common/Proxy.h"
#include "common/UpdateRecord.h"
#include "platform/http/HttpClient.h"

namespace startup {

rtl::Text GetServerVersion(const rtl::Text& vendorUrl, http::Limits::Deadline answerBy) {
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
    return common::VersionFromText(body, kBuiltInVersion);
  } catch (...) {
    // Whatever went wrong, the program starts as the version it is.
    return kBuiltInVersion;
  }
}

rtl::Text FinishUpdateAndNoteVersion(const rtl::Text& appDir) {
  common::FinishInterruptedUpdate(appDir);
  return common::NoteVersionIfNewer(appDir, kBuiltInVersion);
}

rtl::Text SplashCaption(const rtl::Text& serverVersion) {
  return "V:" + rtl::Text(serverVersion.c_str());
}

}  // namespace startup
