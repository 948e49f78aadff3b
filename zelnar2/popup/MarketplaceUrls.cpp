/*
 * Turns deal and seller values from the feed into browser addresses and decides which addresses
 * may be opened. The builders only join text; the scheme and host check is a separate call that
 * they do not make themselves.
 */
#include "zelnar2/popup/MarketplaceUrls.h"

#include "zelnar_settings.h"

namespace popup {

// The space reserved is the worst case, three characters for a byte. For example "a 1" gives
// "a+1", and the byte 0xC4 gives "%C4": 0xC4 >> 4 is 12, "C", and the low half is 4.
rtl::Text EncodeQueryParam(const rtl::Text& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  rtl::Text out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ') {
      out += '+';
    } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

rtl::Text BuildItemPageUrl(const rtl::Text& ItemUrl, const rtl::Text& num_iid) {
  if (!ItemUrl.empty()) return ItemUrl;
  return rtl::Text(zelnar_settings::kItemHost) + "/item.htm?id=" + num_iid;
}

rtl::Text BuildChatUrl(const rtl::Text& Nick, const rtl::Text& num_iid) {
  return rtl::Text(zelnar_settings::kMainHost) + "/webww/?ver=1&&touid=cntaobao" +
         EncodeQueryParam(Nick) + "&siteid=cntaobao&status=2&portalId=&gid=" + num_iid +
         "&itemsId=";
}

rtl::Text BuildShopUrl(const rtl::Text& Nick) {
  return rtl::Text(zelnar_settings::kShopHost) +
         "/view_shop.htm?shop_nick=" + EncodeQueryParam(Nick);
}

bool IsBrowsableUrl(const rtl::Text& address) {
  for (const char c : address) {
    // Without the unsigned cast, GBK bytes from 0x80 up would be negative where char is signed,
    // and would be refused as control characters.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  // Only the address is lowered, so the prefix must be given in lower case.
  auto startsWithNoCase = [&](const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
      if (i >= address.size()) return false;
      char c = address[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    // Something must follow the scheme: the host.
    return address.size() > i && address[i] != '/';
  };
  return startsWithNoCase("http://") || startsWithNoCase("https://");
}

}  // namespace popup
