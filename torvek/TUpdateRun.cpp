#include "torvek/TUpdateRun.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/Version.h"
#include "torvek/ContainedPath.h"
#include "torvek/ManifestSignature.h"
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
    const xml::Node root = doc.DocumentElement();
    if (!root) return false;
    // Only a manifest of a version after this program's is installed: an older one, replayed
    // with its signature by whoever answers the requests, ends the run here.
    if (!root.HasAttribute("VERSION")) return false;
    const rtl::Text& builtIn = settings_.builtInVersion;
    if (!common::VersionSortsAfter(common::VersionFromText(root.Attribute("VERSION"), builtIn),
                                   builtIn))
      return false;
    XMLDoc = std::move(doc);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TUpdateRun::DownloadUpdateFile(const rtl::Text& source, const rtl::Text& target,
                                    const rtl::Text& sha256, const rtl::Text& size) {
  // Everything that can be refused is refused before the folder is touched.
  if (!IsContainedPath(target)) return false;
  const rtl::Text digest = DigestOf(sha256);
  const std::optional<uint64_t> expectedSize = SizeOf(size);
  if (digest.empty() || !expectedSize) return false;

  // Walked once, without following links; the file is handled relative to the folder so found.
  const ContainedFolder folder(settings_.appDir, target, /*create=*/true);
  if (!folder) return false;
  UpdateTempFile temp(folder.fd(), folder.name(), target + ".tmp");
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
  if (!transferred) {
    // Bytes beyond the stated size are not the vendor's file; a plain transfer failure leaves
    // what arrived for the next run to overwrite.
    if (out.overran())
      temp.Discard();
    else
      temp.Close();
    return false;
  }
  if (out.written() != *expectedSize || out.FinalHex() != digest) {
    temp.Discard();
    return false;
  }

  // The replacement keeps the permission bits of the file it replaces, so a program stays a
  // program; a new file gets the ordinary ones.
  struct stat st;
  const bool existed = ::fstatat(folder.fd(), folder.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  return temp.Commit(existed && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : NewFileMode());
}

void TUpdateRun::RunUpdate() {
  bool allSucceeded = true;
  // Relative to the program folder: the last RUNFILE, or the default program.
  rtl::Text runFile = kDefaultRunFile;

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
      runFile = child.Attribute("FILE");
    }
  }

  if (allSucceeded) {
    StartRunFile(runFile);
  } else {
    host_.ShowFailureBox();
  }
  host_.RequestTermination();
}

void TUpdateRun::StartRunFile(const rtl::Text& runFile) {
  // A file inside the folder, not a folder, and not reached through a link that could lead out.
  const ContainedFolder folder(settings_.appDir, runFile, /*create=*/false);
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
  if (!starter_.Start(OnDiskPath(settings_.appDir, runFile))) host_.ShowFailureBox();
}

}  // namespace torvek
