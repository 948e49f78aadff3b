// Helpers shared by the updater's tests: a vendor key pair made when the test runs (no private
// key is ever stored), signed manifests, and a byte-exact picture of a folder.
#pragma once

#include <openssl/evp.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "updates/UpdateRecord.h"

namespace torvektest {

// A fresh Ed25519 key pair.
class VendorKey {
 public:
  VendorKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1)
      throw std::runtime_error("cannot make an Ed25519 key");
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key);
  }

  // The public key as the build setting holds it.
  std::string PublicBase64() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
    return QByteArray(reinterpret_cast<const char*>(raw), static_cast<int>(len))
        .toBase64()
        .toStdString();
  }

  // The raw signature of bytes, standard base64.
  std::string Sign(const std::string& bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1)
      throw std::runtime_error("cannot sign");
    EVP_MD_CTX_free(ctx);
    return QByteArray(reinterpret_cast<const char*>(sig), static_cast<int>(len))
        .toBase64()
        .toStdString();
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

inline std::string Sha256Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// A FILE element that states the size and digest of content.
inline std::string FileElement(const std::string& source, const std::string& target,
                               const std::string& content) {
  return "<FILE SOURCEFILE=\"" + source + "\" TARGETFILE=\"" + target + "\" SHA256=\"" +
         Sha256Hex(content) + "\" SIZE=\"" + std::to_string(content.size()) + "\"/>";
}

// A manifest of the version after the built-in one, unless told otherwise.
inline std::string Manifest(const std::string& children,
                            const std::string& versionAttribute = " VERSION=\"3.0.0.1\"") {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<UPDATE" + versionAttribute + ">" + children +
         "</UPDATE>\n";
}

// Every entry below a folder: kind, permission bits, and the bytes of files or the target of
// links. Two equal snapshots mean the folder did not change. The folder's lock file, which the
// programs create the first time they lock the folder and never change, is left out.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  QDirIterator it(QString::fromStdString(folder),
                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const std::string p = path.toStdString();
    if (p.substr(folder.size()) == updates::kFolderLockName) continue;
    struct stat st;
    ::lstat(p.c_str(), &st);
    std::string entry = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      entry += " -> " + QFileInfo(path).symLinkTarget().toStdString();
    } else if (S_ISREG(st.st_mode)) {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      entry += " " + f.readAll().toStdString();
    }
    out[p.substr(folder.size())] = entry;
  }
  return out;
}

}  // namespace torvektest
