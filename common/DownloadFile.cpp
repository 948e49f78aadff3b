#include "common/DownloadFile.h"

#include <QFile>

#include "common/ForceFileDirs.h"
#include "common/Proxy.h"
#include "platform/http/HttpClient.h"
#include "platform/os/Path.h"

namespace common {

bool DownloadFile(const rtl::Text& url, const rtl::Text& path) {
  http::HttpClient client;
  SetHttpProxy(client);
  ForceFileDirs(path);

  QFile file(os::ToQPath(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError("Cannot create file \"" + path + "\". " + file.errorString().toStdString());
  bool ok = true;
  try {
    client.Get(url, file);
  } catch (const http::HttpError&) {
    ok = false;
  }
  // A body that never reached the disk is a failed download as well.
  if (ok && !file.flush()) ok = false;
  file.close();
  if (!ok) file.remove();
  return ok;
}

}  // namespace common
