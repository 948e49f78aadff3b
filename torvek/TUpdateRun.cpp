#include "torvek/TUpdateRun.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cctype>
#include <exception>
#include <stdexcept>
#include <utility>

#include "common/ForceFileDirs.h"
#include "torvek/ContainedPath.h"
#include "torvek/ManifestSignature.h"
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

// 64 hex digits, either case, as lower case; empty when malformed.
rtl::Text DigestOf(const rtl::Text& text) {
  if (text.size() != 64) return {};
  rtl::Text lower;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

// Decimal digits only, within 63 bits.
std::optional<uint64_t> SizeOf(const rtl::Text& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Closes a descriptor once, on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

// Makes a rename in folder survive a crash of the machine.
void SyncFolder(const rtl::Text& file) {
  const size_t slash = file.rfind('/');
  const rtl::Text folder = slash == rtl::Text::npos ? "." : file.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
    if (!doc.DocumentElement()) return false;
    XMLDoc = std::move(doc);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TUpdateRun::DownloadUpdateFile(const rtl::Text& source, const rtl::Text& target,
                                    const rtl::Text& sha256, const rtl::Text& size) {
  // Everything that can be refused is refused before the folder is touched.
  if (!IsContainedPath(target) || FoldersPassThroughLink(settings_.appDir, target)) return false;
  const rtl::Text digest = DigestOf(sha256);
  const std::optional<uint64_t> expectedSize = SizeOf(size);
  if (digest.empty() || !expectedSize) return false;

  const rtl::Text path = OnDiskPath(settings_.appDir, target);
  if (!common::ForceFileDirs(path)) return false;

  const rtl::Text temp = path + ".tmp";
  // Private until it is checked; a link planted in its place is not followed.
  Fd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0)
    throw std::runtime_error("Cannot create file \"" + temp + "\". " + ::strerror(errno));

  VerifyingFile out(fd.get(), *expectedSize);
  IdHttpObj.SetRangeStart(0);
  bool transferred = true;
  try {
    IdHttpObj.Get(source, out);
  } catch (const std::exception&) {
    transferred = false;
  }
  try {
    IdHttpObj.Disconnect();
  } catch (const std::exception&) {
    transferred = false;
  }
  const auto discard = [&] {
    fd.Close();
    ::unlink(temp.c_str());
    return false;
  };
  if (!transferred) {
    // Bytes beyond the stated size are not the vendor's file; a plain transfer failure leaves
    // what arrived for the next run to overwrite.
    if (out.overran()) return discard();
    fd.Close();
    return false;
  }
  if (out.written() != *expectedSize || out.FinalHex() != digest) return discard();

  // The replacement keeps the permission bits of the file it replaces, so a program stays a
  // program; a new file gets the ordinary ones.
  struct stat st;
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  const mode_t mode = existed && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0 || !fd.Close()) return discard();
  // rename() replaces the target in one step: a reader, or a crash, sees the old file or the
  // new one, never a mixture.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(path);
  if (!existed) created_.insert(path);
  return true;
}

void TUpdateRun::RunUpdate() {
  bool allSucceeded = true;
  // Unset: the default program; set: the last RUNFILE, empty when it named no usable file.
  std::optional<rtl::Text> runFile;

  if (!LoadManifest(settings_.vendorUrl + kManifestPath)) {
    host_.RequestTermination();
    ProgressBar1.SetPosition(0);
    MemoLog.Add(Updating());
    return;
  }
  ProgressBar1.SetPosition(0);
  MemoLog.Add(Updating());

  for (const xml::Node& child : XMLDoc.DocumentElement().ChildNodes()) {
    if (!child.IsElement()) continue;
    const rtl::Text name = child.NodeName();
    if (name == "FILE") {
      const rtl::Text source = child.Attribute("SOURCEFILE");
      const rtl::Text target = child.Attribute("TARGETFILE");
      const rtl::Text sha256 = child.Attribute("SHA256");
      const rtl::Text size = child.Attribute("SIZE");
      MemoLog.Add(target + Downloading());
      if (DownloadUpdateFile(source, target, sha256, size)) {
        MemoLog.AppendToLast(Succeeded());
      } else {
        MemoLog.AppendToLast(Failed());
        allSucceeded = false;
      }
    } else if (name == "RUNFILE") {
      const rtl::Text file = child.Attribute("FILE");
      const bool usable = IsContainedPath(file) && !FoldersPassThroughLink(settings_.appDir, file);
      runFile = usable ? OnDiskPath(settings_.appDir, file) : rtl::Text();
    }
  }
  if (!runFile) runFile = settings_.appDir + kDefaultRunFile;

  if (allSucceeded) {
    StartRunFile(runFile);
  } else {
    host_.ShowFailureBox();
  }
  host_.RequestTermination();
}

void TUpdateRun::StartRunFile(const std::optional<rtl::Text>& runFile) {
  if (!runFile || runFile->empty()) return;
  struct stat st;
  // A file, not a folder, and not a link that could lead out of the folder.
  if (::lstat(runFile->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (created_.count(*runFile)) {
    // A program that this update brought in new is given its run bit where it may be read.
    const mode_t mode = st.st_mode & 07777;
    ::chmod(runFile->c_str(), mode | ((mode & 0444) >> 2));
  }
  starter_.Start(*runFile);
}

}  // namespace torvek
