/*
 * Wraps one libcrypto digest context: the constructor starts it, Update feeds it and FinalHex
 * finishes it, so FinalHex comes last and once. A libcrypto failure is raised as
 * std::runtime_error.
 */
#include "torvek/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace torvek {

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::Update(const char* data, size_t size) {
  if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

rtl::Text Sha256::FinalHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1)
    throw std::runtime_error("SHA-256 failed");
  static const char kHex[] = "0123456789abcdef";
  rtl::Text hex;
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits come first: byte 0xa7 gives "a" then "7", and 32 bytes give 64 digits.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace torvek
