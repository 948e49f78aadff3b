#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Text.h"

struct evp_pkey_st;

namespace release {

// The vendor's Ed25519 private key, as the release tool holds it.
class VendorKey {
 public:
  // A new random key.
  static VendorKey Generate();
  // The key of a PKCS#8 PEM file. Raises std::runtime_error, naming the file, when it cannot be
  // read, others than its owner may read or write it, or it holds no Ed25519 private key.
  static VendorKey Load(const std::string& path);

  // The private key as PKCS#8 PEM, as `openssl genpkey` writes it.
  rtl::Text PrivatePem() const;
  // The public key in the form the build takes: standard base64 of its 32 raw bytes.
  rtl::Text PublicBase64() const;
  // The signature of the exact bytes, in the form the updater reads: standard base64 of the
  // 64 raw bytes, a line break after it.
  rtl::Text Sign(const rtl::Text& bytes) const;

 private:
  struct Free {
    void operator()(evp_pkey_st* key) const;
  };
  explicit VendorKey(evp_pkey_st* key) : key_(key) {}
  std::unique_ptr<evp_pkey_st, Free> key_;
};

// Writes the text into a new file at path, readable and writable by its owner only; never over
// an existing file or through a link. Raises std::runtime_error when it cannot.
void WriteNewPrivateFile(const std::string& path, const rtl::Text& text);

}  // namespace release
