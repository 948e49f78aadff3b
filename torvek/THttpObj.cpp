#include "torvek/THttpObj.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>

#include "common/Proxy.h"
#include "platform/os/Path.h"

namespace torvek {

void THttpObj::SetHttpProxy() { common::SetHttpProxy(client_); }
rtl::Text THttpObj::Get(const rtl::Text& url) {
  // Texts of the run are the manifest and its signature.
  client_.SetMaxBodyBytes(http::kMaxManifestBytes);
  return client_.Get(url);
}
void THttpObj::Get(const rtl::Text& url, QIODevice& out, uint64_t expectedBytes) {
  // The verifying file fails a body that runs past the size the manifest states; the deadline
  // ends a server that keeps the transfer going without end (a trailer trickled for ever, say).
  client_.SetMaxBodyBytes(0);
  http::Limits limits = client_.limits();
  const http::Limits::Deadline previous = limits.deadline;
  limits.deadline = std::min(previous, TransferDeadline(limits, expectedBytes));
  client_.SetLimits(limits);
  struct Restore {
    http::HttpClient& client;
    http::Limits::Deadline deadline;
    ~Restore() {
      http::Limits l = client.limits();
      l.deadline = deadline;
      client.SetLimits(l);
    }
  } restore{client_, previous};
  // A body the server cuts short is left to the verifying file too: it checks the size and digest
  // the manifest states, whether the body's last chunk came or not.
  client_.Get(url, out);
}

http::Limits::Deadline TransferDeadline(const http::Limits& limits, uint64_t expectedBytes) {
  using Deadline = http::Limits::Deadline;
  if (limits.minRateBytes <= 0 || limits.rateWindowMs <= 0) return Deadline::max();
  // In milliseconds, as a double: 2^63 bytes at any rate stays far inside its range.
  const double ms = static_cast<double>(limits.replyHeadTimeoutMs) +
                    static_cast<double>(expectedBytes) * limits.rateWindowMs /
                        static_cast<double>(limits.minRateBytes);
  const Deadline now = std::chrono::steady_clock::now();
  const double room = std::chrono::duration<double, std::milli>(Deadline::max() - now).count() / 2;
  if (ms >= room) return Deadline::max();
  return now + std::chrono::duration_cast<Deadline::duration>(
                   std::chrono::duration<double, std::milli>(ms));
}

void THttpObj::Disconnect() { client_.Disconnect(); }
void THttpObj::SetRangeStart(int64_t start) { client_.SetRangeStart(start); }

bool TProcessStarter::Start(const rtl::Text& path) {
  return QProcess::startDetached(os::ToQPath(path), QStringList());
}

}  // namespace torvek
