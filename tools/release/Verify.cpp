/*
 * Checks a published release without writing anything, by fetching what the programs would ask for
 * and comparing it with what the manifest states. Source hides whether the bytes come from a
 * folder or from HTTP, and HashingSink reduces each fetched file to a size and a digest. Verify
 * first reads the version reply, the manifest and its signature, then walks the listed files. Only
 * a missing or unreadable manifest ends the walk early; other problems are reported and counted,
 * so one run shows as many as it can.
 */
#include "tools/release/Verify.h"

#include <fcntl.h>
#include <unistd.h>

#include <QIODevice>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "updates/ContainedPath.h"
#include "updates/UpdateRecord.h"
#include "updates/Version.h"
#include "platform/http/HttpClient.h"
#include "torvek/Manifest.h"
#include "torvek/ManifestSignature.h"
#include "torvek/Sha256.h"

namespace release {
namespace {

// Limits a text fetched over HTTP to 16 MiB (16 << 20 = 16777216 bytes); texts read from a folder
// are not capped.
constexpr int64_t kTextCap = 16 << 20;

// Bytes counted and hashed as they arrive, kept nowhere.
class HashingSink : public QIODevice {
 public:
  // QIODevice refuses writes to a device that is not open, so the sink opens itself.
  HashingSink() { open(QIODevice::WriteOnly); }
  uint64_t size = 0;
  torvek::Sha256 hash;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // Reports the whole block as taken, since a smaller count would tell the writer that bytes were
  // lost.
  qint64 writeData(const char* data, qint64 n) override {
    hash.Update(data, static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
    return n;
  }
};

// Where the release is read from: a site folder, or the web server in front of it.
class Source {
 public:
  // Trailing slashes go because every path appended later starts with one: "out//" becomes "out",
  // and "/" becomes empty, which still yields absolute paths.
  explicit Source(std::string site) : site_(std::move(site)) {
    while (!site_.empty() && site_.back() == '/') site_.pop_back();
    http_ = site_.rfind("http://", 0) == 0;
  }

  // The text at a path of the site; nothing when it cannot be had (why, in reason).
  std::optional<std::string> Text(const std::string& path, std::string& reason) {
    if (!http_) {
      // ReadFile feeds a sink in every case; here its count and hash are simply dropped.
      HashingSink unused;
      std::string text;
      if (!ReadFile(site_ + path, &text, unused, reason)) return std::nullopt;
      return text;
    }
    try {
      http::HttpClient client;
      client.SetMaxBodyBytes(kTextCap);
      return client.Get(site_ + path);
    } catch (const std::exception& e) {
      reason = e.what();
      return std::nullopt;
    }
  }

  // A FILE's bytes, by its address (over HTTP) or the same path in the folder.
  bool Fetch(const std::string& address, HashingSink& sink, std::string& reason) {
    // The manifest's address is requested as it stands, not joined to the site. Success is judged
    // by reason being empty, so the caller must clear reason before each call.
    if (http_) {
      try {
        http::HttpClient client;
        if (!client.Get(address, sink)) reason = "the server closed the connection early";
        return reason.empty();
      } catch (const std::exception& e) {
        reason = e.what();
        return false;
      }
    }
    // http://host[:port]/path: the path part, within the site.
    const size_t slash = address.find('/', address.find("://") + 3);
    if (address.find("://") == std::string::npos || slash == std::string::npos ||
        address.find("/../") != std::string::npos || address.find("/./") != std::string::npos) {
      reason = "not an address of this site";
      return false;
    }
    return ReadFile(site_ + address.substr(slash), nullptr, sink, reason);
  }

 private:
  static bool ReadFile(const std::string& path, std::string* text, HashingSink& sink,
                       std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      reason = "missing";
      return false;
    }
    std::vector<char> buf(1 << 20);
    ssize_t n;
    // The loop ends with n at 0 at the end of the file and negative on an error, which is how the
    // code after it tells the two apart.
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
      if (text) text->append(buf.data(), static_cast<size_t>(n));
      sink.write(buf.data(), n);
    }
    ::close(fd);
    if (n < 0) reason = "cannot be read";
    return n == 0;
  }

  std::string site_;
  bool http_ = false;
};

}  // namespace

// Returns 2 when the key itself is unusable, 1 when the release has problems and 0 when it has
// none.
int Verify(const std::string& site, const std::string& publicKey, std::ostream& out,
           std::ostream& err) {
  if (!torvek::UpdateKeyUsable(publicKey)) {
    err << "zelnar-release verify: --public-key is no Ed25519 public key in standard base64\n";
    return 2;
  }
  Source source(site);
  int problems = 0;
  const auto problem = [&](const std::string& line) {
    out << line << "\n";
    ++problems;
  };
  std::string reason;
  const std::optional<std::string> reply = source.Text(updates::kVersionPath, reason);
  if (!reply) {
    problem(std::string("version reply ") + updates::kVersionPath + ": " + reason);
  } else if (reply->size() > updates::kMaxVersionLength) {
    problem("version reply has " + std::to_string(reply->size()) + " bytes: more than " +
            std::to_string(updates::kMaxVersionLength) + " read as a failed request");
  }
  reason.clear();
  const std::optional<std::string> manifest = source.Text(torvek::kManifestPath, reason);
  if (!manifest) {
    problem(std::string("manifest ") + torvek::kManifestPath + ": " + reason);
    return 1;
  }
  reason.clear();
  const std::string sigPath = std::string(torvek::kManifestPath) + torvek::kSignatureSuffix;
  const std::optional<std::string> signature = source.Text(sigPath, reason);
  // A bad signature does not stop the run: the files are still checked against the manifest as it
  // was read.
  if (!signature)
    problem("signature " + sigPath + ": " + reason);
  else if (!torvek::ManifestSignatureValid(*manifest, *signature, publicKey))
    problem("signature " + sigPath + ": does not verify the manifest under the public key");

  torvek::ManifestContent content;
  try {
    content = torvek::ReadManifest(*manifest);
  } catch (const std::exception& e) {
    problem(std::string("manifest: ") + e.what());
    return 1;
  }
  if (reply && reply->size() <= updates::kMaxVersionLength && *reply != content.version)
    problem("version reply \"" + *reply + "\" is not the manifest's version \"" + content.version +
            "\"");

  // All targets are gathered before the loop because a clash can be with a file listed later. If
  // both "a" and "a" plus kTempSuffix are listed, the temporary file of the first would be the
  // second, so "a" is reported.
  std::set<std::string> targets;
  for (const torvek::ManifestFile& f : content.files) targets.insert(updates::WithSlashes(f.target));
  uint64_t bytes = 0;
  for (const torvek::ManifestFile& f : content.files) {
    const std::string name = "file " + f.target + ": ";
    if (!torvek::TargetAccepted(f.target) || targets.count(updates::WithSlashes(f.target) + updates::kTempSuffix))
      problem(name + "a target the updater refuses");
    const std::string digest = torvek::DigestOf(f.sha256);
    const std::optional<uint64_t> size = torvek::SizeOf(f.size);
    // Without a digest and a size there is nothing to compare with, so the file is not fetched. A
    // refused target, by contrast, is still fetched and checked.
    if (digest.empty() || !size) {
      problem(name + "SHA256 or SIZE is malformed");
      continue;
    }
    HashingSink sink;
    reason.clear();
    if (!source.Fetch(f.source, sink, reason)) {
      problem(name + f.source + ": " + reason);
      continue;
    }
    const std::string got = sink.hash.FinalHex();
    // Size is compared first, so a file cut short is reported by its byte count and not also by
    // its digest.
    if (sink.size != *size)
      problem(name + f.source + " has " + std::to_string(sink.size) + " bytes, not " + f.size);
    else if (got != digest)
      problem(name + f.source + " has another SHA-256 than the manifest's");
    bytes += sink.size;
  }
  // The byte total also includes files that failed their check, but it is printed only when there
  // were none.
  if (problems == 0)
    out << "release " << content.version << ": " << content.files.size() << " files, " << bytes
        << " bytes, all as the programs need them\n";
  return problems == 0 ? 0 : 1;
}

}  // namespace release
