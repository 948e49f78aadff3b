#include "zelnar2/startup/ServerVersion.h"

#include "common/Proxy.h"
#include "common/UpdateRecord.h"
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
    if (body.size() > common::kMaxVersionLength) return std::nullopt;
    return body;
  } catch (...) {
    return std::nullopt;
  }
}

rtl::Text GetServerVersion(const rtl::Text& vendorUrl, http::Limits::Deadline answerBy) {
  // Whatever went wrong, the program starts as the version it is.
  return AskServerVersion(vendorUrl, answerBy).value_or(kBuiltInVersion);
}

FolderVersion FinishUpdateAndNoteVersion(const rtl::Text& appDir) {
  if (common::FinishInterruptedUpdate(appDir) == common::RecordOutcome::kPending) {
    // Part of the folder may be new, part old: this program is not what the folder holds, so it
    // notes nothing, and the update of that release is asked for whatever the vendor says.
    const std::optional<rtl::Text> note = common::ReadVersionNote(appDir);
    return {note.value_or(kBuiltInVersion), true};
  }
  return {common::NoteVersionIfNewer(appDir, kBuiltInVersion), false};
}

rtl::Text SplashCaption(const rtl::Text& serverVersion) {
  return "V:" + rtl::Text(serverVersion.c_str());
}

}  // namespace startup
