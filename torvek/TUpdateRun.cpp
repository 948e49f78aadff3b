#include "torvek/TUpdateRun.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "updates/ContainedPath.h"
#include "updates/UpdateRecord.h"
#include "updates/Version.h"
#include "torvek/Manifest.h"
#include "torvek/ManifestSignature.h"
#include "torvek/Sha256.h"
#include "torvek/UpdateTempFile.h"
#include "torvek/VerifyingFile.h"

namespace torvek {
namespace {

const rtl::Text& Gbk(const char* utf8, rtl::Text& cache) {
  if (cache.empty()) cache = rtl::ToGbk(QString::fromUtf8(utf8));
  return cache;
}

const rtl::Text& Updating() {
  static rtl::Text t;
  return Gbk("系统正在升级......", t);
}
const rtl::Text& Downloading() {
  static rtl::Text t;
  return Gbk(": 正在下载......", t);
}
const rtl::Text& Succeeded() {
  static rtl::Text t;
  return Gbk("成功!", t);
}
const rtl::Text& Failed() {
  static rtl::Text t;
  return Gbk("失败!", t);
}

// Whether name in the folder already is a regular file of exactly these bytes. Read through a
// descriptor opened without following a link: a link is never taken for the file.
bool HoldsBytes(int folderFd, const rtl::Text& name, uint64_t size, const rtl::Text& digest) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool same = false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == size) {
    try {
      Sha256 hash;
      std::vector<char> buf(1 << 20);
      uint64_t read = 0;
      for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        hash.Update(buf.data(), static_cast<size_t>(n));
        read += static_cast<uint64_t>(n);
      }
      same = read == size && hash.FinalHex() == digest;
    } catch (const std::exception&) {
      same = false;
    }
  }
  ::close(fd);
  return same;
}

}  // namespace

TUpdateRun::TUpdateRun(UpdateSettings settings, IMemoLog& memoLog, IProgressBar& progressBar,
                       IHttpObj& idHttpObj, IUpdateHost& host, IProcessStarter& starter)
    : settings_(std::move(settings)),
      MemoLog(memoLog),
      ProgressBar1(progressBar),
      IdHttpObj(idHttpObj),
      host_(host),
      starter_(starter) {}

bool TUpdateRun::LoadManifest(const rtl::Text& url) {
  if (url.empty()) return false;
  XMLDoc = xml::Document();
  manifestVersion_.clear();
  pending_ = updates::ReadPendingCommit(settings_.appDir);
  // Without the vendor's key nothing can be trusted, so nothing is even asked for.
  if (!UpdateKeyUsable(settings_.updateKey)) return false;
  try {
    IdHttpObj.SetHttpProxy();
    const rtl::Text manifest = IdHttpObj.Get(url);
    // An empty body holds no document element to walk: the same as no manifest at all.
    if (manifest.empty()) return false;
    const rtl::Text signature = IdHttpObj.Get(url + kSignatureSuffix);
    if (!ManifestSignatureValid(manifest, signature, settings_.updateKey)) return false;
    xml::Document doc;
    doc.LoadFromBytes(manifest);
    const xml::Node root = doc.DocumentElement();
    if (!root) return false;
    // A manifest of the release a pending commit belongs to completes it. Otherwise only one of a
    // version after the folder's note is installed: an older one, replayed with its signature by
    // whoever answers the requests, ends the run here. The note is what the folder holds as a
    // whole (the commit renames it last, a start notes its own deal browser); this updater's own
    // build counts only without one, since it may be the new half of a commit that stopped.
    if (!root.HasAttribute("VERSION")) return false;
    const rtl::Text& builtIn = settings_.builtInVersion;
    const rtl::Text version = updates::VersionFromText(root.Attribute("VERSION"), builtIn);
    const bool completesPending =
        pending_ && !pending_->version.empty() && version == pending_->version;
    const std::optional<rtl::Text> note = updates::ReadVersionNote(settings_.appDir);
    if (!completesPending && !updates::VersionSortsAfter(version, note.value_or(builtIn)))
      return false;
    XMLDoc = std::move(doc);
    manifestVersion_ = version;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TUpdateRun::DownloadUpdateFile(const rtl::Text& source, const rtl::Text& target,
                                    const rtl::Text& sha256, const rtl::Text& size) {
  // Everything that can be refused is refused before the folder is touched.
  if (!TargetAccepted(target)) return false;
  const rtl::Text digest = DigestOf(sha256);
  const std::optional<uint64_t> expectedSize = SizeOf(size);
  if (digest.empty() || !expectedSize) return false;

  // A later listing of a target takes the place of an earlier one, whatever becomes of it.
  const rtl::Text key = updates::WithSlashes(target);
  const auto earlier = std::find_if(
      staged_.begin(), staged_.end(),
      [&](const updates::StagedFile& f) { return updates::WithSlashes(f.target) == key; });
  if (earlier != staged_.end()) {
    updates::RemoveStaged(settings_.appDir, {*earlier});
    staged_.erase(earlier);
  }
  // One target's temporary file cannot be another target.
  for (const updates::StagedFile& f : staged_)
    if (updates::WithSlashes(f.target) + updates::kTempSuffix == key ||
        key + updates::kTempSuffix == updates::WithSlashes(f.target))
      return false;

  // Walked once, without following links; the file is handled relative to the folder so found.
  const updates::ContainedFolder folder(settings_.appDir, target, /*create=*/true);
  if (!folder) return false;
  struct stat st;
  const bool existed = ::fstatat(folder.fd(), folder.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // A folder in the target's place cannot be replaced by a rename: refused before any byte comes.
  if (existed && S_ISDIR(st.st_mode)) return false;
  // Only what changed is fetched.
  if (existed && HoldsBytes(folder.fd(), folder.name(), *expectedSize, digest)) return true;

  UpdateTempFile temp(folder.fd(), folder.name(), target + updates::kTempSuffix);
  if (!temp.open()) return false;
  VerifyingFile out(temp.fd(), *expectedSize);
  IdHttpObj.SetRangeStart(0);
  bool transferred = true;
  try {
    IdHttpObj.Get(source, out, *expectedSize);
  } catch (const std::exception&) {
    transferred = false;
  }
  try {
    IdHttpObj.Disconnect();
  } catch (const std::exception&) {
    transferred = false;
  }
  // A file that failed leaves nothing behind: its temporary file goes with temp.
  if (!transferred) {
    out.Abandon();
    return false;
  }
  if (out.written() != *expectedSize || out.FinalHex() != digest) return false;

  // The replacement keeps the permission bits of the file it replaces, so a program stays a
  // program; a new file gets the ordinary ones.
  const std::optional<updates::StagedFile> staged =
      temp.Stage(existed && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : NewFileMode(), target);
  if (!staged) return false;
  // The temporary file's name is on the disk before a record names it.
  if (::fsync(folder.fd()) != 0) {
    updates::RemoveStaged(settings_.appDir, {*staged});
    return false;
  }
  staged_.push_back(*staged);
  return true;
}

bool TUpdateRun::CommitStaged(const rtl::Text& runFile) {
  // The deal browser and the program to start come last and the version note after them: should
  // the renames ever stop part-way for good, the old deal browser is still there to ask for the
  // update again.
  std::vector<updates::StagedFile> order = staged_;
  const auto last = [&](const updates::StagedFile& f) {
    const rtl::Text key = updates::WithSlashes(f.target);
    return key == kDefaultRunFile || key == updates::WithSlashes(runFile) ||
           key == updates::kVersionNoteName;
  };
  const auto tail = std::stable_partition(order.begin(), order.end(),
                                          [&](const updates::StagedFile& f) { return !last(f); });
  std::stable_partition(tail, order.end(), [](const updates::StagedFile& f) {
    return f.target != updates::kVersionNoteName;
  });
  if (!updates::WriteUpdateRecord(settings_.appDir, updates::RecordKind::kCommit, order,
                                 manifestVersion_))
    return false;
  // From here on the record speaks for these files: a start after a kill renames them. A commit
  // it replaced that stayed pending leaves its files of targets this one does not list.
  staged_.clear();
  commitRecorded_ = true;
  if (pending_) {
    std::vector<updates::StagedFile> orphans;
    for (const updates::StagedFile& f : pending_->files)
      if (std::none_of(order.begin(), order.end(), [&](const updates::StagedFile& g) {
            return updates::WithSlashes(g.target) == updates::WithSlashes(f.target);
          }))
        orphans.push_back(f);
    updates::RemoveStaged(settings_.appDir, orphans);
    pending_.reset();
  }
  if (!updates::RenameStaged(settings_.appDir, order, settings_.afterRename)) return false;
  updates::RemoveUpdateRecord(settings_.appDir);
  return true;
}

void TUpdateRun::DiscardStaged() {
  updates::RemoveStaged(settings_.appDir, staged_);
  staged_.clear();
}

void TUpdateRun::RunUpdate() {
  // Relative to the program folder: the last RUNFILE, or the default program.
  rtl::Text runFile = kDefaultRunFile;
  bool allSucceeded = false;
  {
    // No other program changes the folder's files while the run does; what a killed run left is
    // finished first, before anything is asked.
    const updates::FolderLock lock(settings_.appDir, kFolderLockWaitMs);
    if (lock.held()) updates::FinishInterruptedUpdateLocked(settings_.appDir);
    if (!lock.held() || !LoadManifest(settings_.vendorUrl + kManifestPath)) {
      ProgressBar1.SetPosition(0);
      MemoLog.Add(Updating());
      // A folder whose file system gives no lock at all can never be updated safely: the user is
      // told, where a folder another program holds, or no manifest, ends the run quietly.
      if (lock.unavailable()) host_.ShowFailureBox();
      host_.RequestTermination();
      return;
    }
    ProgressBar1.SetPosition(0);
    MemoLog.Add(Updating());
    allSucceeded = ApplyManifest(runFile);
  }
  if (allSucceeded) {
    StartRunFile(runFile);
  } else {
    host_.ShowFailureBox();
  }
  host_.RequestTermination();
}

bool TUpdateRun::ApplyManifest(rtl::Text& runFile) {
  // Whatever ends this function, an error escaping included, no fetched file of a run that did
  // not commit stays behind, and neither does its staging record.
  struct Unstage {
    TUpdateRun& run;
    ~Unstage() {
      run.DiscardStaged();
      // A pending commit's record is never removed: it alone knows what is half new.
      if (!run.commitRecorded_ && !run.pending_) updates::RemoveUpdateRecord(run.settings_.appDir);
    }
  } unstage{*this};
  commitRecorded_ = false;

  // A run killed while it fetches leaves temporary files: the record names them for the next
  // start to remove. Without it (no room for it, say) the run goes on: only that clean-up is lost.
  // A pending commit's record is not written over: its temporary files that this run does not
  // fetch again are still to be renamed by the next start.
  std::vector<updates::StagedFile> targets;
  for (const xml::Node& child : XMLDoc.DocumentElement().ChildNodes()) {
    if (!child.IsElement() || child.NodeName() != kFileElement || !child.HasAttribute("TARGETFILE"))
      continue;
    const rtl::Text target = child.Attribute("TARGETFILE");
    if (TargetAccepted(target)) targets.push_back({target});
  }
  if (!pending_)
    updates::WriteUpdateRecord(settings_.appDir, updates::RecordKind::kStaging, targets,
                              manifestVersion_);

  bool allSucceeded = true;
  for (const xml::Node& child : XMLDoc.DocumentElement().ChildNodes()) {
    if (!child.IsElement()) continue;
    const rtl::Text name = child.NodeName();
    if (name == kFileElement) {
      const ManifestFile file = ReadFileElement(child);
      MemoLog.Add(file.target + Downloading());
      // Success means fetched and checked; nothing is replaced until every file is.
      if (DownloadUpdateFile(file.source, file.target, file.sha256, file.size)) {
        MemoLog.AppendToLast(Succeeded());
      } else {
        MemoLog.AppendToLast(Failed());
        allSucceeded = false;
      }
    } else if (name == kRunFileElement) {
      runFile = ReadRunFileElement(child);
    }
  }
  if (!allSucceeded) return false;
  // The version comes with the files, in the same commit.
  const std::optional<updates::StagedFile> note =
      updates::StageBytes(settings_.appDir, updates::kVersionNoteName, manifestVersion_);
  if (!note) return false;
  staged_.push_back(*note);
  return CommitStaged(runFile);
}

void TUpdateRun::StartRunFile(const rtl::Text& runFile) {
  // A file inside the folder, not a folder, and not reached through a link that could lead out.
  const updates::ContainedFolder folder(settings_.appDir, runFile, /*create=*/false);
  if (!folder) return;
  const int fd =
      ::openat(folder.fd(), folder.name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  const bool isFile = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // A program that its owner may read but not run (new in an update whose first try failed, say)
  // gets the owner's run bit: otherwise nothing would start, and silently.
  if (isFile && (st.st_mode & S_IRUSR) && !(st.st_mode & S_IXUSR))
    ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR);
  ::close(fd);
  if (!isFile) return;
  if (!starter_.Start(updates::OnDiskPath(settings_.appDir, runFile))) host_.ShowFailureBox();
}

}  // namespace torvek
