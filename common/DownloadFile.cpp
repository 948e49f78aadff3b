#include "common/DownloadFile.h"

#include <QFile>

#include "common/ForceFileDirs.h"
#include "common/Proxy.h"
#include "platform/http/HttpClient.h"
#include "platform/os/Path.h"

namespace common {

http::Limits DownloadLimits() {
  http::Limits limits;
  limits.maxBodyBytes = http::kMaxPictureBytes;
  return limits;
}

bool DownloadFile(const rtl::Text& url, const rtl::Text& path) {
  return DownloadFile(url, path, DownloadLimits());
}

bool DownloadFile(const rtl::Text& url, const rtl::Text& path, const http::Limits& limits,
                  bool* timedOut) {
  if (timedOut) *timedOut = false;
  http::HttpClient client;
  client.SetLimits(limits);
  SetHttpProxy(client);
  ForceFileDirs(path);

  QFile file(os::ToQPath(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError("Cannot create file \"" + path + "\". " + file.errorString().toStdString());
  // Whatever ends the download early, a pumped handler's exception or a lack of memory included,
  // leaves no partial file behind: the cache would take it for a picture.
  struct PartialFile {
    QFile& file;
    bool keep = false;
    ~PartialFile() {
      file.close();
      if (!keep) file.remove();
    }
  } partial{file};
  try {
    client.Get(url, file);
  } catch (const http::HttpTimeout&) {
    if (timedOut) *timedOut = true;
    return false;
  } catch (const http::HttpError&) {
    return false;
  }
  // A body that never reached the disk is a failed download as well.
  partial.keep = file.flush();
  return partial.keep;
}

}  // namespace common
