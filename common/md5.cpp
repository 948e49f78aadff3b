/*
 * Computes MD5 digests of memory and renders them as hexadecimal. Md5 takes one context through
 * Update, Final and Wipe, in that order. Update gathers bytes into 64-byte blocks for Transform,
 * which mixes them into the state words; Final sends the padding and the length through Update as
 * well, so the digest is read after the last block is mixed in. The context is local to each call,
 * so calls share no state.
 */
#include "common/md5.h"

#include <algorithm>
#include <cstring>

namespace common {
namespace {

// The working context of one digest: state words, bit count and the pending block.
struct Md5Context {
  uint32_t a = 0x67452301u, b = 0xefcdab89u, c = 0x98badcfeu, d = 0x10325476u;
  // Wraps modulo 2^64, which is how MD5 defines the length.
  uint64_t bits = 0;
  uint8_t buffer[64] = {};
  // Stays below 64 between calls of Update, since a filled block is processed at once.
  size_t buffered = 0;
};

// n must be 1 to 31, because a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so neither host byte order nor alignment of p matters: 01 02 03 04 gives
// 0x04030201.
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Takes the bit of y where x is set and that of z elsewhere.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice steered by z: x where z is set, otherwise y.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements, so it must not be the unbraced body of an if or a loop.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);   \
  (a) = Rotl((a), (s)) + (b)

// Processes whole 64-byte blocks.
void Transform(Md5Context& ctx, const uint8_t* p, size_t blocks) {
  uint32_t a = ctx.a, b = ctx.b, c = ctx.c, d = ctx.d;
  for (; blocks > 0; --blocks, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(p + 4 * i);
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // The four variables swap roles from step to step instead of their values being moved; after
    // four steps the roles are back where they began.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // Step i of this round reads word (5i + 1) mod 16: 1, 6, 11, 0 and so on.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // Here the word is (3i + 5) mod 16: 5, 8, 11, 14.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // Here it is 7i mod 16: 0, 7, 14, 5.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // The state from before the block is added back, modulo 2^32, and carries into the next block.
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  ctx.a = a;
  ctx.b = b;
  ctx.c = c;
  ctx.d = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

void Update(Md5Context& ctx, const uint8_t* p, size_t n) {
  ctx.bits += static_cast<uint64_t>(n) * 8;
  if (ctx.buffered > 0) {
    const size_t take = std::min(n, 64 - ctx.buffered);
    std::memcpy(ctx.buffer + ctx.buffered, p, take);
    ctx.buffered += take;
    p += take;
    n -= take;
    // Still short of a block, so the input was used up entirely.
    if (ctx.buffered < 64) return;
    Transform(ctx, ctx.buffer, 1);
    ctx.buffered = 0;
  }
  // Whole blocks are read straight from the input, without a copy through the buffer.
  if (n >= 64) {
    Transform(ctx, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  // The buffer is empty at this point, so the remaining 0 to 63 bytes go to its start.
  std::memcpy(ctx.buffer, p, n);
  ctx.buffered = n;
}

TDigest Final(Md5Context& ctx) {
  // One 0x80 byte, zeros up to 56 modulo 64, then the bit count as 64-bit little-endian.
  const uint64_t bits = ctx.bits;
  uint8_t pad[72] = {0x80};
  // Leaves 8 bytes of the block for the length: 3 pending bytes need 53 of padding, while 56 need
  // 64 and run into a further block. The result is 1 to 64, within pad.
  const size_t padLen = ctx.buffered < 56 ? 56 - ctx.buffered : 120 - ctx.buffered;
  Update(ctx, pad, padLen);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  // Fills the block from 56 to 64 bytes, which triggers the last Transform.
  Update(ctx, length, 8);

  TDigest out;
  const uint32_t words[4] = {ctx.a, ctx.b, ctx.c, ctx.d};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) out[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
  return out;
}

// The context held intermediate state of the input; clear it so it does not linger on the stack.
void Wipe(Md5Context& ctx) {
  // Volatile writes must be carried out; a plain memset of an object about to die could be
  // optimised away.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&ctx);
  for (size_t i = 0; i < sizeof ctx; ++i) p[i] = 0;
}

}  // namespace

TDigest Md5(const void* data, size_t size) {
  Md5Context ctx;
  Update(ctx, static_cast<const uint8_t*>(data), size);
  const TDigest digest = Final(ctx);
  Wipe(ctx);
  return digest;
}

TDigest TextDigest(const rtl::Text& text) { return Md5(text.data(), text.size()); }

rtl::Text DigestHex(const TDigest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  rtl::Text out(32, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    // High half first: 0xa3 becomes "a3".
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return out;
}

}  // namespace common
