/*
 * Makes, loads and uses the Ed25519 key that signs releases, on top of OpenSSL. A VendorKey comes
 * from Generate or Load and owns its key; Sign and PublicBase64 turn raw results into base64 text,
 * and PrivatePem gives the text that WriteNewPrivateFile stores. Failures are thrown as
 * std::runtime_error.
 */
#include "tools/release/ReleaseKey.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <stdexcept>

namespace release {
namespace {

// Lets unique_ptr free the BIO on each way out, also when Fail throws.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

}  // namespace

// Defined here so that the header can do with a forward declaration of the key type.
void VendorKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

VendorKey VendorKey::Generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) Fail("cannot make an Ed25519 key");
  return VendorKey(key);
}

VendorKey VendorKey::Load(const std::string& path) {
  // O_NOFOLLOW refuses a path whose last component is a link. The checks below use fstat on this
  // descriptor, so they concern the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Fail(path + ": cannot read the private key: " + strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(path + ": the private key is not a file");
  }
  // Any group or other bit refuses the key: 0640 & 077 is 040, while 0600 and 0400 give 0.
  if (st.st_mode & 077) {
    ::close(fd);
    Fail(path + ": others than its owner may read or change the private key (chmod 600 it)");
  }
  std::string pem;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && pem.size() < (1 << 20)) pem.append(buf, n);
  ::close(fd);
  // The BIO reads pem in place without copying, so pem has to outlive it.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!key) Fail(path + ": holds no private key in PEM");
  // Ownership is taken before the type check, so a key of another type is freed when Fail throws.
  VendorKey held(key);
  if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) Fail(path + ": the private key is not Ed25519");
  return held;
}

rtl::Text VendorKey::PrivatePem() const {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are given, so the PEM is unencrypted and the file's mode is its
  // protection.
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    Fail("cannot write the private key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return rtl::Text(data, static_cast<size_t>(size));
}

rtl::Text VendorKey::PublicBase64() const {
  unsigned char raw[32];
  size_t size = sizeof raw;
  // size goes in as the buffer's capacity and comes back as the key's length. The 32 bytes become
  // 44 base64 characters.
  if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &size) != 1 || size != sizeof raw)
    Fail("cannot read the public key");
  return QByteArray(reinterpret_cast<const char*>(raw), sizeof raw).toBase64().toStdString();
}

rtl::Text VendorKey::Sign(const rtl::Text& bytes) const {
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[64];
  size_t size = sizeof sig;
  // The digest argument is null because Ed25519 hashes internally, and it signs the whole message
  // in one call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size()) != 1 ||
      size != sizeof sig)
    Fail("cannot sign");
  // 64 bytes give 88 base64 characters, 89 with the line break.
  return QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64().toStdString() + "\n";
}

void WriteNewPrivateFile(const std::string& path, const rtl::Text& text) {
  // O_EXCL makes creation fail if anything has this name, so the file is this call's own.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    Fail(path + (errno == EEXIST ? ": exists already; a key is never written over"
                                 : ": cannot create: " + std::string(strerror(errno))));
  // Whatever the umask, the owner alone.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // Removing the half-written file cannot lose an older key, since this call created it.
  if (!ok) {
    ::unlink(path.c_str());
    Fail(path + ": cannot write the private key");
  }
}

}  // namespace release
