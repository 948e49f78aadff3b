#include "torvek/ManifestSignature.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <memory>

namespace torvek {
namespace {

constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

// Strict standard base64 of exactly size bytes; empty when it is anything else. White space is
// dropped first: base64(1) breaks its output into lines of 76 characters, so a signature made
// with it holds a line break.
QByteArray DecodeExactly(const rtl::Text& text, int size) {
  QByteArray trimmed;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') trimmed += c;
  const auto decoded =
      QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != size) return {};
  // The decoder forgives a missing padding; a signature that is not in its standard form is not
  // the vendor's.
  if (decoded.decoded.toBase64() != trimmed) return {};
  return decoded.decoded;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey PublicKey(const rtl::Text& publicKey) {
  const QByteArray raw = DecodeExactly(publicKey, kKeyBytes);
  if (raw.isEmpty()) return nullptr;
  return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(raw.constData()),
                                          static_cast<size_t>(raw.size())));
}

}  // namespace

bool UpdateKeyUsable(const rtl::Text& publicKey) { return PublicKey(publicKey) != nullptr; }

bool ManifestSignatureValid(const rtl::Text& manifest, const rtl::Text& signature,
                            const rtl::Text& publicKey) {
  const Pkey key = PublicKey(publicKey);
  if (!key) return false;
  const QByteArray sig = DecodeExactly(signature, kSignatureBytes);
  if (sig.isEmpty()) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  // Ed25519 signs the message itself, so no digest is named.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                          static_cast<size_t>(sig.size()),
                          reinterpret_cast<const unsigned char*>(manifest.data()),
                          manifest.size()) == 1;
}

}  // namespace torvek
