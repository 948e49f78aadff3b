#pragma once

#include "platform/rtl/Text.h"

namespace torvek {

// Whether signature (the standard base64 of a raw 64-byte Ed25519 signature; white space around it
// and the line breaks of base64(1) ignored) is the signature of manifest's exact bytes under
// publicKey (the standard base64 of a raw 32-byte Ed25519 public key). A key or signature that does
// not decode, or has the wrong length, verifies nothing; so a build without a key accepts no
// manifest.
bool ManifestSignatureValid(const rtl::Text& manifest, const rtl::Text& signature,
                            const rtl::Text& publicKey);

// True when publicKey decodes to a usable Ed25519 public key.
bool UpdateKeyUsable(const rtl::Text& publicKey);

}  // namespace torvek
