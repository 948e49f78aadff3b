// The marketplace addresses and which addresses may reach the browser.
#include "zelnar2/popup/MarketplaceUrls.h"

#include <gtest/gtest.h>

#include <string>

#include "zelnar_settings.h"

namespace {

using namespace popup;

// "卖家 a-b" in GBK: 0xC2F4 0xBCD2, a blank, a hyphen.
const std::string kNick = "\xC2\xF4\xBC\xD2 a-b";
// Each GBK byte gets its own escape, the blank becomes "+", and the hyphen is escaped too, so of
// the ASCII here only the letters stay as they are.
const std::string kEncodedNick = "%C2%F4%BC%D2+a%2Db";

TEST(EncodeQueryParam, Table) {
  // The zero-byte case passes its length, 3, because a std::string made from the bare literal
  // would end at the first byte and test an empty input.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"abcXYZ019", "abcXYZ019"},
      {" ", "+"},
      {"-_.~*", "%2D%5F%2E%7E%2A"},
      {"\xB5\xEA", "%B5%EA"},
      {"a&b=c/d?", "a%26b%3Dc%2Fd%3F"},
      {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
      {kNick, kEncodedNick},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EncodeQueryParam(in), out) << in;
}

TEST(MarketplaceUrls, Table) {
  const std::string item = zelnar_settings::kItemHost;
  const std::string main = zelnar_settings::kMainHost;
  const std::string shop = zelnar_settings::kShopHost;
  EXPECT_EQ(BuildItemPageUrl("", "520001"), item + "/item.htm?id=520001");
  // A feed address is opened unchanged, whatever num_iid holds.
  EXPECT_EQ(BuildItemPageUrl("http://x.test/a?b=1", "999"), "http://x.test/a?b=1");
  // The nick follows the "cntaobao" prefix with no separator and the item id goes into gid; the
  // doubled "&&" and the empty portalId and itemsId are part of the exact text.
  EXPECT_EQ(BuildChatUrl(kNick, "520001"),
            main + "/webww/?ver=1&&touid=cntaobao" + kEncodedNick +
                "&siteid=cntaobao&status=2&portalId=&gid=520001&itemsId=");
  EXPECT_EQ(
      BuildChatUrl("", "7"),
      main + "/webww/?ver=1&&touid=cntaobao&siteid=cntaobao&status=2&portalId=&gid=7&itemsId=");
  EXPECT_EQ(BuildShopUrl(kNick), shop + "/view_shop.htm?shop_nick=" + kEncodedNick);
  EXPECT_EQ(BuildShopUrl(""), shop + "/view_shop.htm?shop_nick=");
}

TEST(IsBrowsableUrl, OnlyHttpAndHttpsWithoutControlCharacters) {
  const std::pair<std::string, bool> cases[] = {
      {"http://detail.test/item.htm?id=1", true},
      {"https://detail.test/", true},
      {"HTTP://DETAIL.TEST/", true},
      {"hTtPs://x.test", true},
      {"", false},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://x.test/", false},
      {"mailto:a@b.test", false},
      {"httpx://x.test/", false},
      {" http://x.test/", false},
      {"http://x.test/\r\nX: y", false},
      {"http://x.test/\ta", false},
      {std::string("http://x.test/\x00", 15), false},
      {"http://x.test/\x7F", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(IsBrowsableUrl(address), ok) << address;
}

// Ties the builders to the filter: the raw bytes and blank of kNick must be escaped, and the
// configured hosts must carry an http or https scheme.
TEST(IsBrowsableUrl, EveryBuiltAddressIsBrowsable) {
  EXPECT_TRUE(IsBrowsableUrl(BuildItemPageUrl("", "1")));
  EXPECT_TRUE(IsBrowsableUrl(BuildChatUrl(kNick, "1")));
  EXPECT_TRUE(IsBrowsableUrl(BuildShopUrl(kNick)));
}

}  // namespace
