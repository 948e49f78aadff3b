#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/Text.h"

namespace common {

// The 16 bytes of an MD5 digest, in the output order of RFC 1321.
using TDigest = std::array<uint8_t, 16>;

// MD5 over exactly the bytes given.
TDigest Md5(const void* data, size_t size);
// MD5 over the text's bytes, no terminating zero, no character-set conversion.
TDigest TextDigest(const rtl::Text& text);
// 32 lower-case hexadecimal digits.
rtl::Text DigestHex(const TDigest& digest);

}  // namespace common
