#include "zelnar2/feed/KeptFeed.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <mutex>

#include "platform/http/HttpLimits.h"
#include "updates/UpdateRecord.h"

namespace feed {

namespace {

bool IsKeepable(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= http::kMaxFeedBytes;
}

}  // namespace

bool KeepFeed(const rtl::Text& appDir, const rtl::Text& text,
              const std::function<void()>& afterStaged) {
  // The start's request and a refresh's may both keep their feed at once, from threads of their
  // own, through the one temporary file: one at a time, process-wide, as the file is.
  static std::mutex keeping;
  const std::lock_guard<std::mutex> lock(keeping);
  // The update record's way of writing a small file whole: staged, synced, then renamed.
  const std::optional<updates::StagedFile> staged =
      updates::StageBytes(appDir, updates::kKeptFeedName, text);
  if (!staged) return false;
  if (afterStaged) afterStaged();
  return updates::RenameStaged(appDir, {*staged});
}

bool HasKeptFeed(const rtl::Text& appDir) {
  struct stat st;
  return ::lstat((appDir + updates::kKeptFeedName).c_str(), &st) == 0 && IsKeepable(st);
}

std::optional<TKeptFeed> ReadKeptFeed(const rtl::Text& appDir) {
  // No link followed, and nothing that could block: a FIFO opens at once and is then refused.
  const int fd = ::open((appDir + updates::kKeptFeedName).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<TKeptFeed> kept;
  struct stat st;
  if (::fstat(fd, &st) == 0 && IsKeepable(st)) {
    kept.emplace();
    kept->fetched = st.st_mtim.tv_sec;
    kept->text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < kept->text.size()) {
      const ssize_t n = ::read(fd, kept->text.data() + done, kept->text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A copy that shrank while it was read is cut short: the parse refuses it.
    kept->text.resize(done);
    if (done == 0) kept.reset();
  }
  ::close(fd);
  return kept;
}

std::optional<TKeptDeals> ReadKeptDeals(const rtl::Text& appDir) {
  const std::optional<TKeptFeed> kept = ReadKeptFeed(appDir);
  if (!kept) return std::nullopt;
  try {
    return TKeptDeals{ReadFeedDeals(kept->text), kept->fetched};
  } catch (...) {
    // A copy that does not parse (cut short, not XML) is no copy.
    return std::nullopt;
  }
}

rtl::Text OfflineNote(std::optional<std::time_t> shownFrom) {
  if (!shownFrom) return rtl::ToGbk(QStringLiteral(u"无法连接服务器，暂时没有可显示的团购"));
  // Digits only: the same words in every locale.
  const QString when =
      QDateTime::fromSecsSinceEpoch(*shownFrom).toString(QStringLiteral("M月d日 HH:mm"));
  return rtl::ToGbk(QStringLiteral(u"无法连接服务器，显示的是 %1 的团购").arg(when));
}

rtl::Text RefreshingNote() { return rtl::ToGbk(QStringLiteral(u"正在刷新团购......")); }

rtl::Text RefreshFailedNote(const std::exception_ptr& error) {
  QString why = QStringLiteral(u"无法连接服务器");
  try {
    if (error) std::rethrow_exception(error);
  } catch (const http::HttpTimeout&) {
    why = QStringLiteral(u"服务器没有响应");
  } catch (const http::HttpError& e) {
    if (e.status() > 0) why = QStringLiteral(u"服务器出错（%1）").arg(e.status());
  } catch (...) {
    why = QStringLiteral(u"服务器发来的不是团购信息");
  }
  return rtl::ToGbk(QStringLiteral(u"刷新失败：") + why);
}

int RetryDelayMs(int attempt, const std::vector<int>& stepsMs) {
  static const std::vector<int> kSteps = {15000, 30000, 60000, 300000};
  const std::vector<int>& steps = stepsMs.empty() ? kSteps : stepsMs;
  return steps[std::min<size_t>(static_cast<size_t>(std::max(attempt, 0)), steps.size() - 1)];
}

}  // namespace feed
