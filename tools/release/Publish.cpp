/*
 * Publishes a program folder into a web site's folder as a signed release. Run first checks the
 * options, the key and the site's current release, walks and hashes the folder, and signs and
 * verifies the manifest, all without writing. Then it stores each file under its digest, builds
 * the release's folder, makes the fixed links, and last renames the current link, which is what
 * makes the new release visible. That order must hold, because each step points at what the step
 * before put on the disk. Helpers report trouble by throwing Refusal, and Publish turns an
 * exception into one line and status 1.
 */
#include "tools/release/Publish.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <vector>

#include "updates/UpdateRecord.h"
#include "updates/Version.h"
#include "tools/release/ReleaseKey.h"
#include "tools/release/Site.h"
#include "torvek/Manifest.h"
#include "torvek/ManifestSignature.h"
#include "torvek/Sha256.h"

namespace release {
namespace {

// A refusal or a failure, said in one line.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The read buffer of HashFile, 1 MiB, so memory use does not grow with the size of a published
// file.
constexpr size_t kBlock = 1 << 20;
// For a bare name given to openat, O_NOFOLLOW fails the open when that name is a symbolic link,
// and O_DIRECTORY when it is no folder.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Our own part names: a dot, the final name, ".part-", the process number.
std::string PartName(const std::string& name) {
  // For "1.4" in process 417 this gives ".1.4.part-417".
  return "." + name + ".part-" + std::to_string(::getpid());
}
bool IsPartName(const std::string& name) {
  // The process number is not compared, so parts left by earlier processes match as well.
  return !name.empty() && name[0] == '.' && name.find(".part-") != std::string::npos;
}

// Owns one descriptor and closes it when the scope ends, also when a Check throws. It cannot be
// copied, since two owners would close the same number twice. A negative number means none is
// held.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Reads errno, so it has to be called before another system call can change it.
std::string Err() { return strerror(errno); }

// For conditions that come straight from a system call, as the message ends with the text of
// errno.
void Check(bool ok, const std::string& what) {
  if (!ok) throw Refusal(what + ": " + Err());
}

// One write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the 6
// from data + 4. A size of 0 writes nothing and succeeds.
void WriteAll(int fd, const char* data, size_t size, const std::string& what) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as a failure too; otherwise the loop could spin without progress.
    Check(n > 0, what);
    done += static_cast<size_t>(n);
  }
}

// Reads the whole file through fd, hashing it, and copying it to out when given.
struct Hashed {
  std::string digest;
  // Counted from the bytes read, not taken from the file's stat, so it fits the digest.
  uint64_t size = 0;
};
// Reads from the descriptor's current position and leaves it at the end, so a second pass needs a
// newly opened file. An empty file gives size 0 and the digest of no bytes.
Hashed HashFile(int fd, const std::string& what, int out = -1) {
  torvek::Sha256 hash;
  std::vector<char> buf(kBlock);
  Hashed h;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    Check(n >= 0, what);
    if (n == 0) break;
    hash.Update(buf.data(), static_cast<size_t>(n));
    // The copy gets the very buffer that was hashed, so the digest describes what was written even
    // if the source changes meanwhile.
    if (out >= 0) WriteAll(out, buf.data(), static_cast<size_t>(n), what);
    h.size += static_cast<uint64_t>(n);
  }
  h.digest = hash.FinalHex();
  return h;
}

// ----- The version and the address -----

void CheckVersion(const std::string& v) {
  // The version also becomes a folder name, part of a part name and the end of the current link,
  // so the checks here protect those paths too.
  if (v.empty()) throw Refusal("--version is empty");
  if (v.size() > updates::kMaxVersionLength)
    throw Refusal("version \"" + v + "\" has " + std::to_string(v.size()) +
                  " bytes: a version reply of more than " +
                  std::to_string(updates::kMaxVersionLength) +
                  " bytes reads as a failed request, so no user would ever update");
  // No '/' gets through, which keeps the version a single path component. The cast is needed
  // because isalnum is undefined for negative char values.
  for (char c : v)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'))
      throw Refusal("version \"" + v + "\" may hold only letters, digits, '.', '-' and '_'");
  // Both pass the character check, but as folder names they would mean the releases folder itself
  // or its parent.
  if (v == "." || v == "..") throw Refusal("version \"" + v + "\" is no version");
}

std::string CheckUrl(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0 || url.size() == scheme.size())
    throw Refusal("--url must be an http:// address with a host (the updater speaks plain HTTP)");
  // Bytes above 127 are refused on every platform: where char is signed they are negative and fall
  // under ' ', elsewhere they lie above '~'.
  for (char c : url)
    if (c <= ' ' || c > '~' || c == '"' || c == '\\' || c == '?' || c == '#')
      throw Refusal("--url holds a character an address may not hold here");
  return url;
}

// ----- The program folder -----

struct SourceFile {
  std::string target;  // relative, '/' between folders
  std::string path;    // to read it by
  bool executable = false;
};

// A name the updater lands under the same bytes: printable ASCII, no backslash.
void CheckName(const std::string& rel) {
  for (char c : rel)
    if (c < ' ' || c > '~' || c == '\\')
      throw Refusal(rel +
                    ": a name outside printable ASCII or with a backslash would land under "
                    "other bytes on the users' disks");
}

// Appends the files below root + rel to files, and the names left out to skipped. root ends in
// '/', rel is empty or ends in '/', and rootReal has no trailing slash; the joins and the link
// check depend on this. Anything that cannot be published throws, so a return means the whole
// subtree was accepted.
void Walk(const std::string& root, const std::string& rootReal, const std::string& rel,
          std::vector<SourceFile>& files, std::vector<std::string>& skipped) {
  const std::string dirPath = root + rel;
  Fd dir(::open(dirPath.c_str(), kDirFlags));
  Check(static_cast<bool>(dir), dirPath);
  // closedir closes the descriptor it was given, so it gets a duplicate; dir itself is still
  // needed for fstatat below.
  DIR* d = ::fdopendir(::dup(dir.get()));
  Check(d != nullptr, dirPath);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir promises no order. Sorting makes an unchanged folder list its files the same way each
  // time, which Run needs when it compares a new manifest with the published one.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string r = rel + name;
    CheckName(r);
    // The programs' own files in their folder: the picture cache and the update's state.
    if ((rel.empty() && name == updates::kPictureFolderName) || updates::IsReservedName(r)) {
      // A folder skipped here is not entered; only its own name is reported.
      skipped.push_back(r);
      continue;
    }
    const std::string temp = updates::kTempSuffix;
    // The length test comes first so that the subtraction cannot wrap for names shorter than the
    // suffix. The suffix is looked for at the end of the relative path, the '~' at the start of
    // the bare name.
    if ((r.size() > temp.size() && r.compare(r.size() - temp.size(), temp.size(), temp) == 0) ||
        name[0] == '~')
      throw Refusal(r + ": named like a temporary file, which the programs remove or overwrite");
    struct stat st;
    // The link itself is examined, not what it leads to, so that links reach their own branch.
    Check(::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0, root + r);
    std::string path = root + r;
    if (S_ISLNK(st.st_mode)) {
      char real[PATH_MAX];
      // The '/' after rootReal matters: without it, /srv/app2/x would pass as lying inside
      // /srv/app.
      if (!::realpath(path.c_str(), real) || std::string(real).rfind(rootReal + "/", 0) != 0)
        throw Refusal(r + ": a link that leads outside the program folder");
      // From here st describes the file behind the link, so the type check and the run bit below
      // come from that file.
      Check(::stat(real, &st) == 0, r);
      if (!S_ISREG(st.st_mode)) throw Refusal(r + ": a link to something other than a file");
      // Later reads go to the resolved file, while the target stays the link's own place r. The
      // release thus holds an ordinary file there.
      path = real;
    } else if (S_ISDIR(st.st_mode)) {
      // Only real folders are entered, since a link to a folder is refused above; links therefore
      // cannot send the walk in circles.
      Walk(root, rootReal, r + "/", files, skipped);
      continue;
    } else if (!S_ISREG(st.st_mode)) {
      throw Refusal(r + ": a device, FIFO or socket, not a file");
    }
    // Opened only to find an unreadable file now, before anything is written; it is closed again
    // at the end of this round.
    Fd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe) throw Refusal(r + ": cannot be read: " + Err());
    if (!torvek::TargetAccepted(r)) throw Refusal(r + ": a target the updater refuses");
    // Any of the three execute bits counts: 0744 and 0755 are executable, 0644 is not.
    files.push_back({r, path, (st.st_mode & 0111) != 0});
  }
}

// ----- The site -----

struct Release {
  std::string version;
  std::string manifest;
  std::vector<torvek::ManifestFile> files;
};

// Gives nullopt when the file cannot be opened, and an empty string when it is empty. Reading ends
// once 64 MiB are held.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0 && text.size() < (64u << 20))
    text.append(buf, static_cast<size_t>(n));
  return text;
}

// Gives nullopt both when nothing is there and when the entry is no link. readlink adds no
// terminating zero, so the length comes from its result.
std::optional<std::string> LinkTarget(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

// The site's current release, after checking that the site is laid out by this tool.
std::optional<Release> CurrentRelease(const std::string& software) {
  // A missing name is fine, as before a first publish. A regular file makes LinkTarget return
  // nullopt, which never equals the expected text, so it is refused like a foreign link.
  for (const std::string& name : {VersionReplyName(), ManifestName(), SignatureName()}) {
    struct stat st;
    if (::lstat((software + name).c_str(), &st) != 0) continue;
    if (LinkTarget(software + name) != std::string(kCurrentLink) + "/" + name)
      throw Refusal(software + name +
                    " is not this tool's link: move the hand-made release away first");
  }
  // Without the current link the site was never switched to a release, and the caller treats this
  // as a first publish.
  const std::optional<std::string> current = LinkTarget(software + kCurrentLink);
  if (!current) return std::nullopt;
  Release r;
  // Run writes the link as the releases folder, '/' and the version, so the part after the last
  // '/' is the version. Without a '/', rfind gives npos, npos + 1 is 0, and the whole text is
  // taken.
  r.version = current->substr(current->rfind('/') + 1);
  const auto manifest = ReadSmallFile(software + kCurrentLink + "/" + ManifestName());
  if (!manifest) throw Refusal(software + kCurrentLink + " leads to no manifest");
  r.manifest = *manifest;
  try {
    r.files = torvek::ReadManifest(*manifest).files;
  } catch (const std::exception& e) {
    throw Refusal(software + kCurrentLink + "/" + ManifestName() + ": " + e.what());
  }
  return r;
}

// The result of mkdir is ignored because the folder usually exists; a real failure shows in the
// open. Only the last component is created, so parents have to be opened first. The caller owns
// the descriptor.
int OpenDir(const std::string& path) {
  ::mkdir(path.c_str(), 0755);
  const int fd = ::open(path.c_str(), kDirFlags);
  Check(fd >= 0, path);
  return fd;
}

// Removes what killed runs left half written: our part names only.
void RemoveParts(int dirFd) {
  DIR* d = ::fdopendir(::dup(dirFd));
  if (!d) return;
  // Names are gathered first, so that nothing is removed while the folder is still being read.
  std::vector<std::string> parts;
  while (const dirent* e = ::readdir(d))
    if (IsPartName(e->d_name)) parts.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : parts) {
    // Without AT_REMOVEDIR this removes files and links but fails for a folder, so what goes on
    // below is a release folder's part.
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) continue;
    // A release folder's part: its three texts, then itself.
    Fd sub(::openat(dirFd, name.c_str(), kDirFlags));
    if (sub)
      for (const std::string& t : {VersionReplyName(), ManifestName(), SignatureName()})
        ::unlinkat(sub.get(), t.c_str(), 0);
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
  }
}

// Returns only after the text is synced; the entry in the folder needs the caller's own fsync on
// dirFd.
void WriteText(int dirFd, const std::string& name, const std::string& text) {
  Fd fd(::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  Check(static_cast<bool>(fd), name);
  // The umask may have narrowed the mode given to openat, so it is set again.
  Check(::fchmod(fd.get(), 0644) == 0, name);
  WriteAll(fd.get(), text.data(), text.size(), name);
  Check(::fsync(fd.get()) == 0, name);
}

// Plural(1, "file") is "1 file"; 0 and 2 give "0 files" and "2 files".
std::string Plural(size_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// Returns 0 both after publishing and when the same release is already there; everything else
// leaves by an exception.
int Run(const PublishOptions& o, std::ostream& out) {
  // Everything that can be refused is refused before the first write.
  CheckVersion(o.version);
  const std::string url = CheckUrl(o.url);
  if (o.runFile == torvek::kUpdaterFile)
    throw Refusal("--run names the updater, which started without its launch token does nothing");
  const VendorKey key = VendorKey::Load(o.keyFile);
  if (!torvek::UpdateKeyUsable(o.publicKey))
    throw Refusal("--public-key is no Ed25519 public key in standard base64");
  // The keys are compared as text, so --public-key must have exactly the form PublicBase64
  // produces.
  if (key.PublicBase64() != o.publicKey)
    throw Refusal(o.keyFile +
                  " is not the private key of --public-key: every user's updater "
                  "would refuse the release");

  char fromReal[PATH_MAX];
  if (o.from.empty() || !::realpath(o.from.c_str(), fromReal))
    throw Refusal(o.from + ": no program folder");
  if (o.site.empty()) throw Refusal("--site is empty");
  const std::string software = o.site + "/" + kSoftwareFolder + "/";
  const std::optional<Release> previous = CurrentRelease(software);
  // An equal version passes here on purpose: whether it is a harmless repeat or a conflict is
  // known only once the manifest exists.
  if (previous && previous->version != o.version &&
      !updates::VersionSortsAfter(o.version, previous->version))
    throw Refusal("version " + o.version + " does not sort after the site's release " +
                  previous->version + ": the updater would refuse it");

  std::vector<SourceFile> sources;
  std::vector<std::string> skipped;
  Walk(std::string(fromReal) + "/", fromReal, "", sources, skipped);
  if (sources.empty()) throw Refusal(o.from + ": holds no file to publish");
  // The default is filled in only for the run bit check below; the manifest gets the option as
  // given, empty or not.
  const std::string runFile = o.runFile.empty() ? torvek::kDefaultRunFile : o.runFile;
  if (!o.runFile.empty() && std::none_of(sources.begin(), sources.end(), [&](const SourceFile& f) {
        return f.target == o.runFile;
      }))
    throw Refusal("--run " + o.runFile + " is not a file of the program folder");
  for (const SourceFile& f : sources)
    if (f.executable && f.target != runFile && f.target != torvek::kDefaultRunFile &&
        f.target != torvek::kUpdaterFile)
      throw Refusal(f.target +
                    ": an executable file the updater would install without its "
                    "run bit (the manifest carries no file mode)");

  // Hashed, without writing a byte.
  torvek::ManifestContent content;
  content.version = o.version;
  content.runFile = o.runFile;
  std::map<std::string, Hashed> hashed;
  uint64_t bytes = 0;
  for (const SourceFile& f : sources) {
    Fd fd(::open(f.path.c_str(), O_RDONLY | O_CLOEXEC));
    Check(static_cast<bool>(fd), f.target);
    const Hashed h = HashFile(fd.get(), f.target);
    // Keyed by target, for the copy step, which checks against this digest, and for the sum of
    // changed bytes.
    hashed[f.target] = h;
    bytes += h.size;
    // The address holds the digest, not the name, so two files with equal bytes share one address
    // and one stored copy.
    content.files.push_back({url + "/" + kSoftwareFolder + "/" + kFilesFolder + "/" + h.digest,
                             f.target, h.digest, std::to_string(h.size)});
  }
  const std::string manifest = torvek::WriteManifest(content);
  const std::string signature = key.Sign(manifest);
  // Checked with the updater's own code before anything is published.
  if (!torvek::ManifestSignatureValid(manifest, signature, o.publicKey))
    throw Refusal("the release's signature does not verify under --public-key");
  // Nothing has been written yet, so a repeat of the current release leaves the site untouched.
  // The whole manifest text decides.
  if (previous && previous->version == o.version) {
    if (previous->manifest != manifest)
      throw Refusal("version " + o.version +
                    " is the site's release already, with other files: give the new one a later "
                    "version");
    out << "release " << o.version << " is published already, as it is\n";
    return 0;
  }

  int writes = 0;
  const auto wrote = [&] {
    if (o.afterWrite) o.afterWrite(++writes);
  };
  ::mkdir(o.site.c_str(), 0755);
  // The software folder comes first, because the two opened after it lie inside it.
  const Fd sw(OpenDir(software));
  const Fd filesDir(OpenDir(software + kFilesFolder));
  const Fd releasesDir(OpenDir(software + kReleasesFolder));
  RemoveParts(filesDir.get());
  RemoveParts(releasesDir.get());
  RemoveParts(sw.get());

  // Each file under its digest, once; one already there is that file.
  for (const SourceFile& f : sources) {
    const Hashed& h = hashed[f.target];
    struct stat st;
    // This also skips a second source with the same bytes in this run, as the first has its final
    // name by now. An entry of another size is not trusted and gets replaced by the rename below.
    if (::fstatat(filesDir.get(), h.digest.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == h.size)
      continue;
    const std::string part = PartName(h.digest);
    Fd in(::open(f.path.c_str(), O_RDONLY | O_CLOEXEC));
    Check(static_cast<bool>(in), f.target);
    Fd copy(::openat(filesDir.get(), part.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    Check(static_cast<bool>(copy), software + kFilesFolder + "/" + part);
    // The source may have changed since the first hashing, so it is hashed again while being
    // copied. On a mismatch the part stays behind, and the next run's RemoveParts clears it.
    const Hashed again = HashFile(in.get(), f.target, copy.get());
    if (again.digest != h.digest)
      throw Refusal(f.target + ": changed while it was published; run again");
    // The bytes are synced before the rename, so the digest's name does not appear ahead of its
    // content.
    Check(::fchmod(copy.get(), 0644) == 0 && ::fsync(copy.get()) == 0, f.target);
    Check(::renameat(filesDir.get(), part.c_str(), filesDir.get(), h.digest.c_str()) == 0,
          f.target);
    wrote();
  }
  Check(::fsync(filesDir.get()) == 0, software + kFilesFolder);

  // The release's three texts in a folder of its own, whole before it has its name.
  const std::string part = PartName(o.version);
  // mkdirat fails if the name exists; RemoveParts cleared such leftovers above.
  Check(::mkdirat(releasesDir.get(), part.c_str(), 0755) == 0, part);
  {
    Fd rel(::openat(releasesDir.get(), part.c_str(), kDirFlags));
    Check(static_cast<bool>(rel), part);
    ::fchmod(rel.get(), 0755);
    WriteText(rel.get(), VersionReplyName(), o.version);
    wrote();
    WriteText(rel.get(), ManifestName(), manifest);
    wrote();
    WriteText(rel.get(), SignatureName(), signature);
    wrote();
    Check(::fsync(rel.get()) == 0, part);
  }
  // A folder of this version left by a run stopped before its switch is not the site's release.
  {
    // A rename cannot replace a folder that is not empty, so the leftover is emptied and removed
    // first. It cannot be the current release: for an equal version Run has already returned or
    // thrown.
    Fd old(::openat(releasesDir.get(), o.version.c_str(), kDirFlags));
    if (old) {
      for (const std::string& t : {VersionReplyName(), ManifestName(), SignatureName()})
        ::unlinkat(old.get(), t.c_str(), 0);
      ::unlinkat(releasesDir.get(), o.version.c_str(), AT_REMOVEDIR);
    }
  }
  Check(::renameat(releasesDir.get(), part.c_str(), releasesDir.get(), o.version.c_str()) == 0,
        o.version);
  Check(::fsync(releasesDir.get()) == 0, software + kReleasesFolder);
  wrote();

  // The fixed addresses, once: links through the current release.
  for (const std::string& name : {VersionReplyName(), ManifestName(), SignatureName()}) {
    // Existing links were checked by CurrentRelease, so only missing ones are made. On a first
    // publish they lead nowhere until the switch below.
    if (LinkTarget(software + name)) continue;
    const std::string target = std::string(kCurrentLink) + "/" + name;
    Check(::symlinkat(target.c_str(), sw.get(), name.c_str()) == 0, software + name);
    Check(::fsync(sw.get()) == 0, software);
    wrote();
  }

  // The switch: one rename, after everything the release needs is on the disk.
  const std::string linkPart = PartName(kCurrentLink);
  const std::string release = std::string(kReleasesFolder) + "/" + o.version;
  // symlinkat cannot replace an existing name, so the link is made under a part name and renamed
  // over the old one. The rename replaces the link itself, not the folder it leads to.
  Check(::symlinkat(release.c_str(), sw.get(), linkPart.c_str()) == 0, software + linkPart);
  Check(::renameat(sw.get(), linkPart.c_str(), sw.get(), kCurrentLink) == 0,
        software + kCurrentLink);
  Check(::fsync(sw.get()) == 0, software);
  wrote();

  // What an updating user fetches: the files whose bytes are new at their target.
  std::set<std::pair<std::string, std::string>> before;
  if (previous)
    for (const torvek::ManifestFile& f : previous->files)
      before.emplace(f.target, torvek::DigestOf(f.sha256));
  std::vector<std::string> changed;
  uint64_t changedBytes = 0;
  // Target and digest are compared as a pair, so a file moved with the same bytes counts as
  // changed. Files dropped since the previous release are not listed.
  for (const torvek::ManifestFile& f : content.files)
    if (!before.count({f.target, f.sha256})) {
      changed.push_back(f.target);
      changedBytes += hashed[f.target].size;
    }
  out << "published " << o.version << ": " << Plural(content.files.size(), "file") << ", " << bytes
      << " bytes\n";
  if (previous) {
    out << "changed since " << previous->version
        << " (what an updating user fetches): " << Plural(changed.size(), "file") << ", "
        << changedBytes << " bytes\n";
    for (const std::string& t : changed) out << "  " << t << "\n";
  }
  for (const std::string& s : skipped) out << "not published (the programs' own): " << s << "\n";
  return 0;
}

}  // namespace

// The boundary for exceptions: callers see only the status, 0 or 1, and the line on err.
int Publish(const PublishOptions& options, std::ostream& out, std::ostream& err) {
  try {
    return Run(options, out);
  } catch (const std::exception& e) {
    err << "zelnar-release publish: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace release
