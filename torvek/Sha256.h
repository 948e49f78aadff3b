#pragma once

#include <cstddef>
#include <memory>

#include "platform/rtl/Text.h"

struct evp_md_ctx_st;

namespace torvek {

// SHA-256 fed piece by piece as bytes arrive (libcrypto picks the CPU's SHA instructions).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const char* data, size_t size);
  // The digest as 64 lower-case hex digits. Ends the hashing.
  rtl::Text FinalHex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

}  // namespace torvek
