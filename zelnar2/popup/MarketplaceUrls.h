#pragma once

#include "platform/rtl/Text.h"

// The marketplace pages that the popup opens in the user's web browser. Texts are GBK bytes.
namespace popup {

// A query value, byte by byte: the blank becomes "+", ASCII letters and digits stay, every other
// byte (each byte of a Chinese character included) becomes "%" and two upper-case hex digits.
rtl::Text EncodeQueryParam(const rtl::Text& text);

// The feed's item address when it has one, otherwise the item page of the marketplace's host.
rtl::Text BuildItemPageUrl(const rtl::Text& ItemUrl, const rtl::Text& num_iid);
// The marketplace's web chat with the seller about this item.
rtl::Text BuildChatUrl(const rtl::Text& Nick, const rtl::Text& num_iid);
// The seller's shop page.
rtl::Text BuildShopUrl(const rtl::Text& Nick);

// Whether an address may be handed to the browser: only http and https (in any letter case),
// with a host, and without control characters. A feed could otherwise make the buy button open a
// local file, run "javascript:" or start whatever handles another scheme.
bool IsBrowsableUrl(const rtl::Text& address);

}  // namespace popup
