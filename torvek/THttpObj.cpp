#include "torvek/THttpObj.h"

#include <limits.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>

#include "common/Proxy.h"
#include "platform/os/Path.h"

namespace torvek {

void THttpObj::SetHttpProxy() { common::SetHttpProxy(client_); }
rtl::Text THttpObj::Get(const rtl::Text& url) {
  // Texts of the run are the manifest and its signature.
  client_.SetMaxBodyBytes(http::kMaxManifestBytes);
  return client_.Get(url);
}
void THttpObj::Get(const rtl::Text& url, QIODevice& out) {
  // The verifying file fails a body that runs past the size the manifest states.
  client_.SetMaxBodyBytes(0);
  client_.Get(url, out);
}

void THttpObj::Disconnect() { client_.Disconnect(); }
void THttpObj::SetRangeStart(int64_t start) { client_.SetRangeStart(start); }

void TProcessStarter::Start(const rtl::Text& path) {
  // The outcome is not looked at: the update is done either way.
  QProcess::startDetached(os::ToQPath(path), QStringList());
}

rtl::Text ExecutableFolder() {
  char buf[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  rtl::Text path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == rtl::Text::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace torvek
