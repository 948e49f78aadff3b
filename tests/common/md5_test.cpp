/*
 * Checks the MD5 digest of a text against known hex strings. One parameterised test hashes the
 * text with TextDigest, renders it with DigestHex and compares; the suites below only feed it
 * cases, and a separate test covers a long input.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  std::string text;
  const char* hex;
};

class Md5Test : public ::testing::TestWithParam<Case> {};

TEST_P(Md5Test, DigestHex) {
  EXPECT_EQ(common::DigestHex(common::TextDigest(GetParam().text)), GetParam().hex);
}

// The suite of RFC 1321 (A.5), then the padding boundaries (55, 56, 63, 64, 65 bytes) against
// digests made by md5sum, and GBK bytes hashed as bytes.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Test,
    ::testing::Values(
        Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
        Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
        Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
             "d174ab98d277d9f5a5611c2c9f419d9f"},
        Case{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
             "57edf4a22be3c955ac49da2e2107b67a"}));

// Padding adds one byte and an eight-byte length, then fills up to a multiple of 64. So 55 bytes
// still fit one block (55 + 9 = 64) while 56 need a second; likewise 119 fill two blocks exactly
// and 120 spill into a third.
INSTANTIATE_TEST_SUITE_P(
    PaddingBoundaries, Md5Test,
    ::testing::Values(Case{std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
                      Case{std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
                      Case{std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
                      Case{std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
                      Case{std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
                      Case{std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
                      Case{std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"}));

INSTANTIATE_TEST_SUITE_P(
    Bytes, Md5Test,
    ::testing::Values(
        // "系统" in GBK, and a picture address as the cache names it.
        Case{"\xCF\xB5\xCD\xB3", "297debe5e832b43cab190129fe09737c"},
        Case{"http://127.0.0.1:18480/pic/1.jpg", "25bf0de901279f6bd8580823b629eb64"}));

TEST(Md5, LargeInputSpanningManyBlocks) {
  // 1000000 is 15625 * 64, so the data ends on a block boundary and the padding takes a block of
  // its own.
  std::string million(1000000, 'a');
  EXPECT_EQ(common::DigestHex(common::TextDigest(million)), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
