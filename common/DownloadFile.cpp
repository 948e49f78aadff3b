#include "common/DownloadFile.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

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

namespace {
// Where the body is written until it is whole: beside path, "~" before its name.
rtl::Text PartPath(const rtl::Text& path) {
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == rtl::Text::npos ? 0 : slash + 1;
  return path.substr(0, name) + "~" + path.substr(name);
}
}  // namespace

bool DownloadFile(const rtl::Text& url, const rtl::Text& path, const http::Limits& limits,
                  bool* timedOut) {
  http::HttpClient client;
  client.SetLimits(limits);
  return DownloadFile(client, url, path, timedOut);
}

bool DownloadFile(http::HttpClient& client, const rtl::Text& url, const rtl::Text& path,
                  bool* timedOut) {
  if (timedOut) *timedOut = false;
  SetHttpProxy(client);
  ForceFileDirs(path);

  // The body goes to a file of its own and takes path's place only once it is whole: a download
  // the program does not live to finish (killed, the session ended) leaves nothing under path
  // that the cache would take for a picture. Such a leftover ends like the name it stands for, so
  // the cache's clean-up, which keeps the names of current pictures only, removes it once it is
  // no longer written to.
  const QString target = os::ToQPath(path);
  const QString partName = os::ToQPath(PartPath(path));
  QFile file(partName);
  if (QFileInfo(target).isDir())
    throw EFCreateError("Cannot create file \"" + path + "\". Is a directory");
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw EFCreateError("Cannot create file \"" + path + "\". " + file.errorString().toStdString());
  // Whatever ends the download early, a pumped handler's exception or a lack of memory included,
  // leaves neither the partial file nor an older file of that name behind: the cache would take
  // either for this picture.
  struct PartialFile {
    QFile& file;
    const QString& target;
    bool done = false;
    ~PartialFile() {
      if (done) return;
      file.close();
      file.remove();
      QFile::remove(target);
    }
  } partial{file, target};
  try {
    // A body the server closed on before it was whole is no picture: cached, it would be shown cut
    // for good and never fetched again.
    if (!client.Get(url, file)) return false;
  } catch (const http::HttpTimeout&) {
    if (timedOut) *timedOut = true;
    return false;
  } catch (const http::HttpError&) {
    return false;
  }
  // A body that never reached the disk is a failed download as well.
  if (!file.flush()) return false;
  file.close();
  if (std::rename(QFile::encodeName(partName).constData(), QFile::encodeName(target).constData()) !=
      0)
    return false;
  partial.done = true;
  return true;
}

}  // namespace common
